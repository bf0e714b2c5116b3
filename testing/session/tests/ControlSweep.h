#pragma once
// The controls' sweep: the application's windows, their controls worked as a person works them,
// through the run's own commands (`click`, `type`, `key`, `choose`, `scroll`) on the run's demo
// project, in one process on the manual clock. For each shown, enabled control of a window
// (scrolled into view where it lies below a panel's fold): it lies inside the window and is not
// covered by another view (a click on its middle reaches it), it draws something, and a click has
// an effect a person sees beyond the control's own frame: another view or window changes, a
// window, menu or popover shows or closes, the run prints a line, a file of the user's changes,
// Xcode's document changes or the pasteboard does. A toggle's own redraw and a field's echo are no
// effect; a field's effect is what typing and Return do beyond it (a search field is given a
// word of its list's last row, so that the filtering shows), and a slider is clicked away from
// its knob, as a person moves it. Every item of every menu a
// click shows is chosen (the menu shown again for each), an item's own view must be drawn in the
// menu and its controls are swept there; every list's shown rows are clicked (a row's effect lies
// beyond its list, or changes the list's rows). The few controls allowed to do nothing are listed
// below with the reason. A `Mode` says how Xcode and the Simulator answer meanwhile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "dispatch/Dispatch.h"
#include "foundation/Process.h"
#include "foundation/XMLDocument.h"
#include "service/AuthController.h"
#include "shell/MireloPlugin.h"
#include "testing/TestSupport.h"
#include "testing/desktop/RunningDesktop.h"
#include "testing/session/DemoDesktop.h"
#include "testing/session/DemoService.h"
#include "testing/session/DesktopSession.h"
#include "testing/session/RunCommands.h"
#include "testing/session/RunContext.h"
#include "testing/session/RunPictures.h"
#include "testing/session/TerminalPresenter.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/Menu.h"
#include "ui/Pasteboard.h"
#include "ui/TableView.h"

namespace sweeptest {

using namespace orvtest::run;

// How Xcode and the Simulator answer the application's accessibility requests while a window is
// swept, as the run's `slow` and `hang` commands make them: at once, each after 2 s, or never.
struct Mode {
    enum class Answering { quick, slow, hung };
    Answering xcode = Answering::quick, simulator = Answering::quick;

    bool quick() const { return xcode == Answering::quick && simulator == Answering::quick; }

    // The run's commands that make it so.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        auto add = [&](Answering answering, const char* application) {
            if (answering == Answering::slow) out.push_back(std::string("slow ") + application + " 2");
            else if (answering == Answering::hung) out.push_back(std::string("hang ") + application);
        };
        add(xcode, "xcode");
        add(simulator, "simulator");
        return out;
    }
};

// The mode the sweep tests run in: ORV_SWEEP_MODE "slow" (both applications answer each request
// after 2 s) or "hung" (neither answers); quick otherwise. CTest runs the sweep program once in
// each mode, so every window is swept three ways.
inline Mode sweepMode() {
    const char* chosen = std::getenv("ORV_SWEEP_MODE");
    const std::string name = chosen ? chosen : "";
    Mode mode;
    if (name == "slow") mode.xcode = mode.simulator = Mode::Answering::slow;
    else if (name == "hung") mode.xcode = mode.simulator = Mode::Answering::hung;
    return mode;
}

// The refusals that come from what Xcode answered (its selection, its project's catalogs and
// groups): with Xcode hung the application cannot know them, so showing one there names the wrong
// cause; the refusal must say that Xcode did not answer.
inline const std::vector<std::string>& refusalsFromXcodesAnswers() {
    static const std::vector<std::string> refusals{"Please select views", "Please choose assets catalog.",
                                                   "Please select a group in the project tree"};
    return refusals;
}

// What a person can do to a control that shows no effect of its own, by window and control (a
// menu's item after " › "), with the reason it is allowed.
inline const std::map<std::string, std::string>& allowedNoOps() {
    static const std::map<std::string, std::string> allowed{
        // The breadcrumb's last step names the page shown: going to it changes nothing.
        {"projects: NSButton \"Projects\"", "the breadcrumb's step of the page already shown"},
        {"designs: NSButton \"Demo project\"", "the breadcrumb's step of the page already shown"},
        // The page's own chooser button, already chosen.
        {"designs: NSButton \"Designs\"", "the chooser's button of the list already shown"},
        {"summary: NSButton \"Summary\"", "the chooser's button of the page already shown"},
        {"summary: NSButton \"Demo project\"", "the breadcrumb's step of the project, whose page shows its summary"},
        // A synced project's designs are downloaded into the data folder and kept up to date:
        // nothing of it shows beyond the switch until the designs are opened offline.
        {"projects: NSButton \"Sync\"", "it downloads the project's designs into the data folder, which shows nowhere"},
        // A choice read by what follows (an import, a size typed next, a code window): its own
        // mark is all it shows.
        {"Export: NSButton \"Keep aspect ratio\"", "it keeps the width and height in proportion as they are typed next"},
        {"Merge assets: NSButton \"1x\"", "a size Import writes: its tick is all it shows"},
        // Opened while Xcode did not answer, the window lists no catalog (it says so): a row pairs
        // with no image set to choose or rename, and is imported or not by its box alone.
        {"Merge assets: row \"No image New image set red 60 x 60\"", "no catalog to pair it with: its box is all it has"},
        {"Merge assets: row \"No image New image set blue 60 x 60\"", "no catalog to pair it with: its box is all it has"},
        {"Merge fonts: NSButton \"\"", "a font Import copies: its tick is all it shows"},
        {"Merge fonts: NSButton \"Demo\"", "a group Import adds the font to: its tick is all it shows"},
        // The CSS options are read by Apply, which writes the layer's CSS with them and keeps them.
        {"CSS options: NSButton \"Include position\"", "a choice Apply reads: its tick is all it shows"},
        {"CSS options: NSTextField \"17\"", "the em base Apply reads: the field keeps it until then"},
        {"versions popover: NSButton \"\"", "one version ticked is marked; a second one ticked shows the two compared"},
        {"versions popover: NSButton \"\" (2)", "one version ticked is marked; a second one ticked shows the two compared"},
        // The tab already shown, and a design list of one design sorted otherwise.
        {"design, library tab 1: NSButton \"tip: Assets\"", "the tab already shown"},
        {"designs: ORVByMenuButton \"\" \u203a \"   Name\"", "one design: every order shows the same"},
        {"projects: ORVByMenuButton \"\" \u203a \"   Name\"", "one project: every order shows the same"},
        {"projects: ORVByMenuButton \"\" \u203a \"\u2193 Date\"", "one project: every order shows the same"},
        {"designs: ORVByMenuButton \"\" \u203a \"   Natural\"", "one design: every order shows the same"},
        {"designs: ORVByMenuButton \"\" \u203a \"\u2193 Date\"", "one design: every order shows the same"},
        // With no layer chosen the inspector holds no section: there is nothing to apply.
        {"design, inspector (no layer): ORVInspectorButton \"Apply All\"", "no layer is chosen: nothing to apply"},
        // The notation of the colours the inspector writes: with no layer, or a picture, none shows.
        {"design, inspector (no layer): NSSegmentedControl \"RGBA|HEX\"", "no colour shows to write in the other notation"},
        {"design, inspector (picture): NSSegmentedControl \"RGBA|HEX\"", "a picture's sections show no colour to write in the other notation"},
        {"design, inspector (group): NSSegmentedControl \"RGBA|HEX\"", "a group's sections show no colour to write in the other notation"},
    };
    return allowed;
}

// The same, in whatever window or part: a pattern of what follows the window's name (a control,
// or a control and its item), with the reason.
inline const std::map<std::string, std::string>& allowedAnywhere() {
    static const std::map<std::string, std::string> allowed{
        // The inspector's language and a view section's type are read by what follows: the code
        // a code window or a copy writes, the type the section's Apply gives the view.
        {"ORVInspectorButton \"Swift\" \u203a \"Obj-C\"", "the language the code windows and copies write: it shows there"},
        {"NSButton \"IBUI[A-Za-z]+\" \u203a .+", "the type the section's Apply gives the chosen view: it shows once applied"},
    };
    return allowed;
}

// Whether the control (or item) of that key may show no effect of its own.
inline bool allowedNoOp(const std::string& key) {
    if (allowedNoOps().count(key)) return true;
    const std::size_t colon = key.find(": ");
    const std::string part = colon == std::string::npos ? key : key.substr(colon + 2);
    for (const auto& [pattern, reason] : allowedAnywhere())
        if (std::regex_match(part, std::regex(pattern))) return true;
    return false;
}

inline std::string describe(const plat::ViewPtr& view) {
    std::string text;
    if (auto segmented = std::dynamic_pointer_cast<plat::SegmentedControl>(view)) {
        for (std::size_t i = 0; i < segmented->segmentCount(); ++i) text += (i ? "|" : "") + segmented->label(i);
    } else if (auto button = std::dynamic_pointer_cast<plat::Button>(view)) {
        // A button without a title by what its tool tip or identifier says of it.
        text = button->title();
        if (text.empty() && !view->toolTip().empty()) text = "tip: " + view->toolTip();
        if (text.empty() && view->identifier()) text = "#" + *view->identifier();
    } else if (auto field = std::dynamic_pointer_cast<plat::TextField>(view)) {
        text = field->placeholderString().empty() ? field->stringValue() : field->placeholderString();
    } else if (auto control = std::dynamic_pointer_cast<plat::Control>(view)) {
        text = control->stringValue();
    }
    return view->className() + " \"" + text + "\"";
}

// A window's picture as its pixels.
struct Picture {
    std::string pixels;
    int width = 0, height = 0;
};

// What a person can see at once: the shown windows' pictures, the lines printed, the menus shown,
// the user's files and Xcode's document; and what a paste would give.
struct Seen {
    // The windows' pictures, and those of the whole documents of their scroll views whose lines lie
    // partly out of view (a change there shows once scrolled to).
    std::map<const void*, Picture> pictures;
    std::map<const void*, std::weak_ptr<plat::View>> documents;
    std::size_t printed = 0, modals = 0;
    std::uint64_t menus = 0;
    long pasteboard = 0;
    std::string files, xcode;
};

// A rect of a window (its own coordinates, y up) in the window's picture (from its top left).
inline plat::Rect inPicture(const plat::Window& window, const plat::Rect& r) {
    return plat::Rect(r.minX(), window.frame().height() - r.maxY(), r.width(), r.height());
}

// Where the pixels of two pictures differ outside `mask` (picture coordinates): the rows and
// columns that hold a difference, as a rect; none when they are alike there. Pictures of two sizes
// differ everywhere.
inline std::optional<plat::Rect> differenceOutside(const Picture& a, const Picture& b, const plat::Rect& mask) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size())
        return plat::Rect(0, 0, std::max(a.width, b.width), std::max(a.height, b.height));
    if (a.pixels == b.pixels || a.height <= 0 || a.width <= 0) return std::nullopt;
    const std::size_t stride = a.pixels.size() / std::size_t(a.height);
    const int x0 = mask.isNull() ? 0 : std::clamp(int(std::floor(mask.minX())), 0, a.width);
    const int x1 = mask.isNull() ? 0 : std::clamp(int(std::ceil(mask.maxX())), 0, a.width);
    const int y0 = mask.isNull() ? 0 : int(std::floor(mask.minY())), y1 = mask.isNull() ? 0 : int(std::ceil(mask.maxY()));
    int left = a.width, right = -1, top = a.height, bottom = -1;
    for (int y = 0; y < a.height; ++y) {
        const char* p = a.pixels.data() + std::size_t(y) * stride;
        const char* q = b.pixels.data() + std::size_t(y) * stride;
        if (std::memcmp(p, q, std::size_t(a.width) * 4) == 0) continue;
        const bool masked = y >= y0 && y < y1;
        for (int x = 0; x < a.width; ++x) {
            if (masked && x >= x0 && x < x1) continue;
            if (std::memcmp(p + std::size_t(x) * 4, q + std::size_t(x) * 4, 4) == 0) continue;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return std::nullopt;
    return plat::Rect(left, top, right - left + 1, bottom - top + 1);
}

class Sweep {
public:
    // With `withProject`, the run's demo project open in the simulated Xcode, with the Simulator
    // beside it (the Simulator overlay's button shows). Alerts and panels take their first button
    // (panels: Cancel) until `waitForAnswers`.
    explicit Sweep(bool withProject = false, Mode mode = {}) : mode_(std::move(mode)) {
        out_ = home_.path() + "/run.txt";
        fd_ = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        terminal_ = std::make_unique<Terminal>(fd_);
        presenter_ = std::make_shared<TerminalPresenter>(*terminal_, false, [this] {
            const auto giveUp = giveUp_.load();
            return giveUp && std::chrono::steady_clock::now().time_since_epoch().count() > giveUp;
        });
        plat::ModalPresenter::setCurrent(presenter_);
        // With the project, as the run starts: the permission is granted once the project and the
        // Simulator are open, and the application then finds the Simulator's window.
        orvtest::DesktopSession::Options options;
        options.trusted = !withProject;
        session_ = std::make_unique<orvtest::DesktopSession>(options);
        if (!session_->ready()) return;
        demo_ = serveDemoProject(*session_, orvtest::sourceDir(), *terminal_);
        if (withProject) {
            const std::string folder = home_.path() + "/Demo";
            auto made = plat::runProcess("/usr/bin/python3", {orvtest::sourceDir() + "/testing/session/make_demo_project.py", folder});
            if (!made || made->exitStatus != 0 || !(desktop_ = openDemoProject(*session_, folder, *terminal_))) return;
            session_->grantTrust();
        }
        pictures_ = std::make_unique<Pictures>(home_.path() + "/windows", *terminal_);
        presenter_->setWindowNumbers([this](const plat::WindowPtr& window) { return pictures_->numberFor(window); });
        context_ = std::make_unique<RunContext>(
            RunContext{*session_, *terminal_, *pictures_, *presenter_, quit_, desktop_.get(), {}, {}, {}});
    }
    ~Sweep() {
        // With Xcode hung, every message shown must name the application that did not answer.
        if (context_ && mode_.xcode == Mode::Answering::hung) {
            std::string everything = printed();
            for (const auto& modal : modalsSeen) everything += modal + "\n";
            std::istringstream lines(everything);
            for (std::string line; std::getline(lines, line);)
                for (const auto& refusal : refusalsFromXcodesAnswers())
                    if (line.find(refusal) != std::string::npos)
                        ADD_FAILURE() << "with Xcode hung the run showed another cause: " << line;
        }
        // The token stays in the keyring otherwise, and the next session of this process would
        // start signed in with it, or with an expired session, rather than on the sign-in page.
        if (session_ && session_->ready())
            for (const auto& plugin : session_->plugins())
                if (plugin && plugin->auth()) plugin->auth()->logout();
        context_.reset();
        desktop_.reset();
        session_.reset();
        plat::ModalPresenter::setCurrent(nullptr);
        if (fd_ >= 0) ::close(fd_);
    }
    bool ready() const { return context_ && demo_; }
    // The manual clock moves on and the main queue runs until `done` (bounded in real time): the
    // service answers on its own threads.
    bool waitUntil(const std::function<bool()>& done, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            session_->advance(0.1);
            session_->pumpUntil(done, 0.05);
            // As at each pass of the run: a menu shown or a link opened meanwhile is printed, so
            // that a wait for its line sees it whenever it came.
            reportShownMenus(*context_);
            reportOpenedLinks(*context_);
        }
        return true;
    }
    orvtest::DesktopSession& session() { return *session_; }
    RunContext& context() { return *context_; }
    TerminalPresenter& presenter() { return *presenter_; }
    const std::string& home() const { return home_.path(); }
    DemoDesktop* demoDesktop() { return desktop_.get(); }
    // From now on alerts and panels wait for `answer` or `file`, as at a terminal, for a minute at
    // most.
    void waitForAnswers() {
        giveUp_ = (std::chrono::steady_clock::now() + std::chrono::seconds(60)).time_since_epoch().count();
        presenter_->setInteractive(true);
    }
    // Xcode and the Simulator answer as the mode says, from now on.
    void applyMode() {
        for (const auto& line : mode_.commands()) run(line);
    }

    std::string printed() {
        std::ifstream in(out_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int number(const plat::WindowPtr& window) {
        prepare();
        return pictures_->numberFor(window);
    }
    // A command as typed, then the time a person waits to look (modal windows shown meanwhile are
    // seen and closed, so that the sweep goes on).
    void run(const std::string& line) {
        prepare();
        closeModalsAsTheyShow();
        runCommand(*context_, line);
        settle();
    }
    void settle() {
        closeModalsAsTheyShow();
        session_->advance(0.3);
        session_->pumpUntil([] { return false; }, 0.05);
        reportShownMenus(*context_);
        reportOpenedLinks(*context_);
    }
    Seen look() {
        Seen seen;
        for (const auto& window : plat::Application::shared().orderedWindows()) {
            if (!window->isVisible()) continue;
            pictures_->numberFor(window);
            const plat::Image image = window->renderImage(1.0);
            seen.pictures[window.get()] = {orvtest::desktop::pixelBytes(image), image.pixelWidth(), image.pixelHeight()};
            if (!window->contentView()) continue;
            window->contentView()->forEachDescendant([&](plat::View& v) {
                auto* scroll = dynamic_cast<plat::ScrollView*>(&v);
                auto document = scroll ? scroll->documentView() : nullptr;
                if (!document || v.isHiddenOrHasHiddenAncestor() || !scroll->contentView()) return;
                const plat::Rect shown = scroll->contentView()->bounds();
                if (document->frame().height() <= shown.height() + 1 && document->frame().width() <= shown.width() + 1) return;
                const plat::Image whole = document->renderImage(1.0);
                seen.pictures[document.get()] = {orvtest::desktop::pixelBytes(whole), whole.pixelWidth(), whole.pixelHeight()};
                seen.documents[document.get()] = document;
            });
        }
        seen.printed = printed().size();
        seen.modals = modalsSeen.size();
        seen.menus = plat::Menu::showings();
        seen.pasteboard = plat::Pasteboard::general()->changeCount();
        seen.files = userFiles();
        if (desktop_ && desktop_->ib)
            if (auto document = desktop_->ib->document()) seen.xcode = document->data();
        return seen;
    }
    // The effect of what was just done, as `effect` says it against a fresh look; where nothing
    // shows yet, looked at again after the application had more time (a reply, a link's opener or
    // a worker's result lands in its own time on a slow machine), up to 5 s of real time.
    std::string effectInTime(const Seen& before, const plat::Window* ownWindow = nullptr, const plat::Rect& own = {},
                             const std::set<const plat::Window*>& besides = {}, const plat::ViewPtr& ownView = nullptr) {
        std::string what = effect(before, look(), ownWindow, own, besides, ownView);
        // With Xcode or the Simulator slow or hung, what a control does may come only once the
        // application's answer, or the action's 6 s deadline, has come.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(mode_.quick() ? 5 : 15);
        while (what.empty() && std::chrono::steady_clock::now() < until) {
            settle();
            what = effect(before, look(), ownWindow, own, besides, ownView);
        }
        return what;
    }
    // What changed from `before` to `after` that a person sees beyond `own` (a rect of window
    // `ownWindow`'s picture, from its top left, widened by 4 points for its focus ring) and beyond
    // the windows `besides` (a menu that closes as it is chosen from): said; empty when nothing.
    // `ownView`, when given, is masked in the documents' pictures too.
    std::string effect(const Seen& before, const Seen& after, const plat::Window* ownWindow = nullptr,
                       const plat::Rect& own = {}, const std::set<const plat::Window*>& besides = {},
                       const plat::ViewPtr& ownView = nullptr) {
        auto widened = [](const plat::Rect& r) { return plat::Rect(r.minX() - 4, r.minY() - 4, r.width() + 8, r.height() + 8); };
        for (const auto& [shown, picture] : after.pictures) {
            if (besides.count(static_cast<const plat::Window*>(shown))) continue;
            auto was = before.pictures.find(shown);
            const auto document = after.documents.find(shown);
            const bool isDocument = document != after.documents.end();
            // A document shown now and not before is a scroll view's that grew: its window says so.
            if (was == before.pictures.end()) {
                if (isDocument) continue;
                return "a window shows";
            }
            plat::Rect mask;
            if (!isDocument && shown == ownWindow) mask = widened(own);
            if (auto view = isDocument ? document->second.lock() : nullptr; view && ownView && ownView->isDescendantOf(view.get())) {
                const plat::Rect r = ownView->convertRectTo(ownView->bounds(), view.get());
                mask = widened(view->isFlipped() ? r : plat::Rect(r.minX(), view->bounds().height() - r.maxY(), r.width(), r.height()));
            }
            if (auto at = differenceOutside(was->second, picture, mask)) {
                std::ostringstream where;
                if (isDocument) where << "a panel's lines change at ";
                else where << "window " << pictures_->number(*static_cast<const plat::Window*>(shown)) << " changes at ";
                where << at->minX() << " " << at->minY() << " " << at->width() << " " << at->height();
                return where.str();
            }
        }
        for (const auto& [shown, picture] : before.pictures)
            if (!before.documents.count(shown) && !besides.count(static_cast<const plat::Window*>(shown)) &&
                !after.pictures.count(shown))
                return "a window closes";
        if (after.menus != before.menus) return "a menu shows";
        if (after.modals != before.modals) return "a modal window shows";
        if (after.pasteboard != before.pasteboard) return "the pasteboard changes";
        if (after.files != before.files) return "a file changes";
        if (after.xcode != before.xcode) return "Xcode's document changes";
        // A line the run prints, its pictures' own lines aside.
        const std::string text = printed();
        std::istringstream lines(text.substr(std::min(before.printed, text.size()), after.printed - std::min(after.printed, before.printed)));
        const std::string pictures = home_.path() + "/windows/";
        for (std::string line; std::getline(lines, line);) {
            // The commands' own answers (what was chosen) are no effect either.
            if (line.empty() || line.rfind(pictures, 0) == 0 || line.rfind("removed " + pictures, 0) == 0 ||
                line.rfind("The main thread was blocked", 0) == 0 || line.rfind("Chose ", 0) == 0 ||
                line.rfind("No window ", 0) == 0)
                continue;
            return "the run prints \"" + line + "\"";
        }
        return {};
    }
    // The modal windows the sweep closed as they showed: each one's title and texts.
    std::vector<std::string> modalsSeen;
    // Whether a modal window closed as it showed, or a printed line, holds the text.
    bool shown(const std::string& text) {
        for (const auto& modal : modalsSeen)
            if (modal.find(text) != std::string::npos) return true;
        return printed().find(text) != std::string::npos;
    }
    // False: modal windows are left to the run (its alerts print and take their first button).
    bool closeModals = true;
    // The modal window being swept: neither closed as it shows nor put back.
    const plat::Window* keepModal = nullptr;

    // Puts back what a click opened: menus, windows shown since `before`, modal runs.
    void putBack(const Seen& before) {
        if (auto menu = plat::Menu::trackingMenu()) menu->cancelTracking();
        auto& app = plat::Application::shared();
        for (int i = 0; i < 5 && app.modalWindow() && app.modalWindow().get() != keepModal; ++i) app.abortModal();
        for (const auto& window : app.orderedWindows())
            if (window->isVisible() && !before.pictures.count(window.get())) window->close();
        settle();
    }

private:
    // As the run's periodic look does before a command: every shown window numbered and laid out.
    void prepare() {
        for (const auto& window : plat::Application::shared().orderedWindows()) {
            if (!window->isVisible()) continue;
            pictures_->numberFor(window);
            if (window->contentView()) window->contentView()->layoutSubtreeIfNeeded();
        }
    }
    // The user's files (the demo project, what a panel or an import writes), as names, sizes and
    // times; the application's data folder, the pictures and the run's own lines aside.
    std::string userFiles() const {
        std::string out;
        std::error_code ec;
        std::filesystem::recursive_directory_iterator it(home_.path(), ec), end;
        for (int seen = 0; !ec && it != end && seen < 5000; it.increment(ec), ++seen) {
            const std::string name = it->path().filename().string();
            if (it.depth() == 0 && (name == "windows" || name == "run.txt" || name.rfind('.', 0) == 0)) {
                if (it->is_directory(ec)) it.disable_recursion_pending();
                continue;
            }
            std::error_code sizeError, timeError;
            const auto size = it->is_regular_file(ec) ? it->file_size(sizeError) : 0;
            const auto time = it->last_write_time(timeError).time_since_epoch().count();
            out += it->path().string() + " " + std::to_string(size) + " " + std::to_string(time) + "\n";
        }
        return out;
    }
    // A modal run (an import window, Export) nests the run loop inside the click: seen there and
    // closed, a few passes of the main queue long, so that the click returns.
    void closeModalsAsTheyShow() {
        if (!closeModals) return;
        auto passes = std::make_shared<int>(40);
        auto self = this;
        auto check = std::make_shared<std::function<void()>>();
        *check = [self, passes, weak = std::weak_ptr<std::function<void()>>(check)] {
            auto& app = plat::Application::shared();
            if (auto modal = app.modalWindow(); modal && modal.get() != self->keepModal) {
                // Its title and texts (an alert's message and informative text), as a person reads it.
                std::string seen = modal->title();
                if (auto content = modal->contentView())
                    content->forEachDescendant([&](plat::View& v) {
                        auto* field = dynamic_cast<plat::TextField*>(&v);
                        if (field && !v.isHiddenOrHasHiddenAncestor() && !field->stringValue().empty())
                            seen += "\n" + field->stringValue();
                    });
                self->modalsSeen.push_back(seen);
                modal->performClose();
                if (app.modalWindow() == modal) app.abortModal();
                return;
            }
            if (--*passes > 0)
                if (auto again = weak.lock()) plat::DispatchQueue::main()->async(*again);
        };
        plat::DispatchQueue::main()->async(*check);
        checks_.push_back(check);
    }

    Mode mode_;
    orvtest::TempHome home_;
    std::string out_;
    int fd_ = -1;
    std::atomic<bool> quit_{false};
    // When waiting alerts and panels give up (steady clock ticks); 0: they do not wait.
    std::atomic<std::chrono::steady_clock::rep> giveUp_{0};
    std::unique_ptr<Terminal> terminal_;
    std::shared_ptr<TerminalPresenter> presenter_;
    std::unique_ptr<orvtest::DesktopSession> session_;
    std::optional<DemoService> demo_;
    std::unique_ptr<DemoDesktop> desktop_;
    std::unique_ptr<Pictures> pictures_;
    std::unique_ptr<RunContext> context_;
    std::vector<std::shared_ptr<std::function<void()>>> checks_;
};

// The row of `table` a view of its lies in; -1 for none.
inline long rowOf(plat::TableView& table, plat::View& view) {
    const plat::Rect r = view.convertRectTo(view.bounds(), &table);
    return table.rowAtPoint({r.midX(), r.midY()});
}

// The controls a person can use in the window: shown (not hidden; some part inside their clip
// views, or in a scroll view's document, where scrolling brings them into view), enabled, and of a
// kind that takes clicks (labels and pictures without an action do not). Of a list, the controls
// of its first `rowsPerList` rows (its rows themselves are clicked by sweepRows).
inline std::vector<plat::ViewPtr> usableControls(const plat::WindowPtr& window, int rowsPerList = 3) {
    std::vector<plat::ViewPtr> found;
    // Where the window draws them: laid out as for its picture.
    if (!window || !window->isVisible() || !window->contentView()) return found;
    window->contentView()->layoutSubtreeIfNeeded();
    std::function<void(const plat::ViewPtr&, plat::TableView*)> walk = [&](const plat::ViewPtr& view, plat::TableView* list) {
        if (!view || view->isHidden() || (view->layer() && view->layer()->hidden) || view->alphaValue() <= 0.01) return;
        if (view->frame().width() <= 0 || view->frame().height() <= 0) return;
        const bool inScroll = view->enclosingScrollView() != nullptr;
        if (!inScroll && (view->visibleRect().isNull() || view->visibleRect().width() <= 0)) return;
        if (list && rowOf(*list, *view) >= rowsPerList) return;
        auto table = std::dynamic_pointer_cast<plat::TableView>(view);
        if (auto control = std::dynamic_pointer_cast<plat::Control>(view); control && control->isEnabled() && !table) {
            auto field = std::dynamic_pointer_cast<plat::TextField>(view);
            auto image = std::dynamic_pointer_cast<plat::ImageView>(view);
            const bool label = field && !field->isEditable();
            if (!label && !(image && !control->hasAction())) {
                found.push_back(view);
                return;  // a control's parts are its own
            }
        }
        for (const auto& child : view->subviews()) walk(child, table ? table.get() : list);
    };
    walk(window->contentView(), nullptr);
    return found;
}

// The `ordinal`-th usable control of the window described as `name` (first: 0); none when none.
inline plat::ViewPtr findControl(const plat::WindowPtr& window, const std::string& name, int ordinal = 0) {
    if (!window || !window->isVisible()) return nullptr;
    for (const auto& candidate : usableControls(window))
        if (describe(candidate) == name && ordinal-- == 0) return candidate;
    return nullptr;
}

struct Finding {
    std::string control, problem;
};

// What the sweep types into a text field: "alpha"; into a search field over a list of two rows or
// more, the first word of its last row, so that the filtering narrows what the list shows. (A
// search text that matches nothing may rightly leave a list whole, as the layers outline does.)
inline std::string textToType(const plat::WindowPtr& window, const std::shared_ptr<plat::TextField>& field) {
    std::string typed = "alpha";
    if (!std::dynamic_pointer_cast<plat::SearchField>(field) || !window->contentView()) return typed;
    const plat::Rect at = field->convertRectTo(field->bounds(), nullptr);
    bool found = false;
    window->contentView()->forEachDescendant([&](plat::View& v) {
        auto table = dynamic_cast<plat::TableView*>(&v);
        if (found || !table || v.isHiddenOrHasHiddenAncestor() || table->numberOfRows() < 2) return;
        // The list under the field, in the same column of the window.
        const plat::Rect list = table->convertRectTo(table->visibleRect(), nullptr);
        if (list.isNull() || at.midX() < list.minX() || at.midX() > list.maxX() || list.maxY() > at.minY() + 1) return;
        const std::string last = rowText(*table, table->numberOfRows() - 1);
        const std::string word = last.substr(0, last.find(' '));
        if (word.empty() || last.rfind("row ", 0) == 0) return;
        typed = word;
        found = true;
    });
    return typed;
}

// With ORV_SWEEP_TRACE set, each control, menu item and row swept and what it did, on standard
// error: where a sweep passes or fails without saying why.
inline void trace(const std::string& key, const std::string& what) {
    static const bool on = std::getenv("ORV_SWEEP_TRACE") != nullptr;
    if (on) std::fprintf(stderr, "sweep: %s: %s\n", key.c_str(), what.empty() ? "no effect" : what.c_str());
}

// Scrolls the control's scroll view (the run's `scroll`) until the control shows whole, where it
// lies beyond the scroll view's visible part.
inline void bringIntoView(Sweep& s, const plat::WindowPtr& window, const plat::ViewPtr& control) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto scroll = control->enclosingScrollView();
        auto clip = scroll ? scroll->contentView() : nullptr;
        if (!clip) return;
        const plat::Rect visible = clip->convertRectTo(clip->bounds(), nullptr);
        const plat::Rect at = control->convertRectTo(control->bounds(), nullptr);
        double dy = 0;
        if (at.minY() < visible.minY() - 0.5) dy = std::min(visible.minY() - at.minY(), visible.minY() - at.maxY() + visible.height()) + 8;
        else if (at.maxY() > visible.maxY() + 0.5) dy = -(at.maxY() - visible.maxY() + 8);
        if (dy == 0) return;
        const plat::Rect middle = inPicture(*window, visible);
        s.run("scroll " + std::to_string(s.number(window)) + " " + std::to_string(std::lround(middle.midX())) + " " +
              std::to_string(std::lround(middle.midY())) + " " + std::to_string(std::lround(dy)));
    }
}

// A click at the middle of the view's shown part, as the run's `click` sends it.
inline void clickMiddle(Sweep& s, const plat::WindowPtr& window, const plat::ViewPtr& view) {
    const plat::Rect part = inPicture(*window, view->convertRectTo(view->visibleRect(), nullptr));
    s.run("click " + std::to_string(s.number(window)) + " " + std::to_string(part.midX()) + " " + std::to_string(part.midY()));
}

// A click on its middle; on a slider, a click a quarter of its length from the far end from its
// knob, as a person moves it: its middle may be where it already stands (a shift at zero).
inline void clickToMove(Sweep& s, const plat::WindowPtr& window, const plat::ViewPtr& view) {
    auto slider = std::dynamic_pointer_cast<plat::Slider>(view);
    if (!slider || slider->maxValue() <= slider->minValue()) return clickMiddle(s, window, view);
    const plat::Rect part = inPicture(*window, view->convertRectTo(view->visibleRect(), nullptr));
    const double at = (slider->doubleValue() - slider->minValue()) / (slider->maxValue() - slider->minValue());
    const double to = at < 0.5 ? 0.75 : 0.25;
    double x = part.midX(), y = part.midY();
    // A vertical one's minimum at its bottom.
    if (part.width() >= part.height()) x = part.minX() + part.width() * to;
    else y = part.maxY() - part.height() * to;
    s.run("click " + std::to_string(s.number(window)) + " " + std::to_string(x) + " " + std::to_string(y));
}

// Its picture alone is not one colour.
inline bool drawsSomething(const plat::ViewPtr& view) {
    const plat::Image alone = view->renderImage(1.0);
    const auto first = alone.pixel(0, 0);
    for (int y = 0; y < alone.pixelHeight(); ++y)
        for (int x = 0; x < alone.pixelWidth(); ++x) {
            const auto p = alone.pixel(x, y);
            if (p.r != first.r || p.g != first.g || p.b != first.b || p.a != first.a) return true;
        }
    return false;
}

// Chooses every item of the menu the control `name` of the window shows (shown anew for each; the
// window brought back by `reach` where a choice took it elsewhere), each of which must change what
// a person sees beyond the control and the menu; an item's own view must be drawn in the menu, and
// its controls are clicked there.
inline void sweepMenu(std::unique_ptr<Sweep>& sweeping, const std::string& key, plat::WindowPtr& window,
                      const std::string& name, int ordinal, const std::function<plat::WindowPtr()>& reach,
                      std::vector<Finding>& findings) {
    // The session may be a new one once `reach` has run.
    auto current = [&]() -> Sweep& { return *sweeping; };
    plat::ViewPtr control;
    // The control as it stays (a pop-up's title follows the choice), else found again by what it
    // showed at first, on the window brought back.
    auto find = [&]() -> plat::ViewPtr {
        if (control && window && window->isVisible()) {
            const auto now = usableControls(window);
            if (std::find(now.begin(), now.end(), control) != now.end()) return control;
        }
        return findControl(window, name, ordinal);
    };
    // The menu shown afresh by a click on the control; `before` is what showed before the click.
    auto show = [&](Seen& before) -> std::shared_ptr<plat::Menu> {
        control = find();
        if (!control && reach) {
            window = reach();
            control = findControl(window, name, ordinal);
        }
        if (!control) return nullptr;
        Sweep& s = current();
        bringIntoView(s, window, control);
        before = s.look();
        const auto showings = before.menus;
        clickMiddle(s, window, control);
        auto menu = plat::Menu::trackingMenu();
        if (!menu || plat::Menu::showings() == showings) return nullptr;
        // The menu's own showing, and its lines, are not a choice's effect.
        before.menus = plat::Menu::showings();
        before.printed = s.printed().size();
        return menu;
    };
    Seen before;
    auto menu = show(before);
    if (!menu) return findings.push_back({key, "its menu shows only once"});
    std::string shownTitle;
    if (auto button = std::dynamic_pointer_cast<plat::Button>(control)) shownTitle = button->title();
    // A pop-up button's chosen item is the choice already made.
    plat::MenuItemPtr chosen;
    if (auto popUp = std::dynamic_pointer_cast<plat::PopUpButton>(control); popUp && popUp->indexOfSelectedItem() >= 0 &&
                                                                          std::size_t(popUp->indexOfSelectedItem()) < menu->items().size())
        chosen = menu->items()[std::size_t(popUp->indexOfSelectedItem())];
    std::vector<std::string> titles;
    std::vector<std::pair<std::string, std::size_t>> viewControls;  // an item's title, a control of its view
    for (const auto& item : menu->items()) {
        // An item without an action is a line of information (the run prints it dimmed).
        if (!item || item->isSeparatorItem() || item->isHidden() || !item->isEnabled()) continue;
        if (!item->hasAction() && !item->submenu() && !item->view()) continue;
        if (auto view = item->view()) {
            const bool drawn = view->window() && view->window() == menu->menuWindow() && !view->isHiddenOrHasHiddenAncestor();
            if (!drawn) {
                findings.push_back({key + " \u203a \"" + item->title() + "\"", "its own view is not drawn in the menu"});
                continue;
            }
            const auto inView = usableControls(view->window());
            for (std::size_t i = 0; i < inView.size(); ++i)
                if (inView[i]->isDescendantOf(view.get())) viewControls.emplace_back(item->title(), i);
            continue;
        }
        // The item shown, or ticked, is the choice already made.
        if (item == chosen || item->state() == plat::ControlState::On || item->title().empty() || item->title() == shownTitle)
            continue;
        titles.push_back(item->title());
    }
    current().putBack(before);
    auto judge = [&](const std::string& what, const Seen& from, const plat::Window* menuWindow) {
        Sweep& s = current();
        const plat::Rect own = control && window ? inPicture(*window, control->convertRectTo(control->bounds(), nullptr)) : plat::Rect();
        const std::string itemKey = key + " \u203a " + what;
        const std::string effect =
            allowedNoOp(itemKey) ? s.effect(from, s.look(), window.get(), own, {menuWindow}, control)
                                 : s.effectInTime(from, window.get(), own, {menuWindow}, control);
        trace(itemKey, effect);
        if (effect.empty() && !allowedNoOp(itemKey)) findings.push_back({itemKey, "choosing it changes nothing shown"});
        s.putBack(from);
    };
    for (const auto& title : titles) {
        auto shown = show(before);
        if (!shown) return findings.push_back({key, "its menu does not show again"});
        const plat::Window* menuWindow = shown->menuWindow().get();
        current().run("choose " + title);
        judge("\"" + title + "\"", before, menuWindow);
    }
    for (const auto& [title, index] : viewControls) {
        auto shown = show(before);
        if (!shown || !shown->menuWindow()) return findings.push_back({key, "its menu does not show again"});
        auto menuWindow = shown->menuWindow();
        const auto inView = usableControls(menuWindow);
        if (index >= inView.size()) continue;
        clickMiddle(current(), menuWindow, inView[index]);
        judge("\"" + title + "\" " + describe(inView[index]), before, menuWindow.get());
    }
}

// Checks one control of the window as a person works it; `reach` brings the window back to the
// state swept for a second try (none: no second try), and may change `window`.
// With `returnEnds`, a field's Return itself must show an effect (beyond the typing's own).
inline void sweepControl(std::unique_ptr<Sweep>& sweeping, const std::string& stage, plat::WindowPtr& window,
                         const plat::ViewPtr& control, const std::function<plat::WindowPtr()>& reach, bool returnEnds,
                         std::vector<Finding>& findings, int ordinal = 0) {
    const std::string name = describe(control);
    const std::string key = stage + ": " + name + (ordinal ? " (" + std::to_string(ordinal + 1) + ")" : std::string());
    bringIntoView(*sweeping, window, control);
    const plat::Rect frame = control->convertRectTo(control->bounds(), nullptr);
    const plat::Rect shown = control->convertRectTo(control->visibleRect(), nullptr);
    const plat::Rect content(0, 0, window->frame().width(), window->contentRectForFrameRect(window->frame()).height());
    const bool scrolled = control->enclosingScrollView() != nullptr;
    if (!scrolled && !(content.contains({frame.minX() + 0.5, frame.minY() + 0.5}) &&
                       content.contains({frame.maxX() - 0.5, frame.maxY() - 0.5}))) {
        findings.push_back({key, "lies outside the window"});
        return;
    }
    if (shown.isNull() || shown.width() <= 0 || shown.height() <= 0) {
        findings.push_back({key, "does not come into view"});
        return;
    }
    const plat::Point middle{shown.midX(), shown.midY()};
    plat::View* hit = window->contentView()->hitTest(middle);
    if (!hit || !hit->isDescendantOf(control.get())) {
        std::ostringstream where;
        where << " at " << middle.x << "," << middle.y;
        if (hit) {
            const plat::Rect h = hit->convertRectTo(hit->bounds(), nullptr);
            where << " (its frame " << h.minX() << "," << h.minY() << " " << h.width() << "x" << h.height() << ")";
        }
        findings.push_back({key, "covered by " + (hit ? describe(hit->self()) : std::string("nothing")) + where.str()});
        return;
    }
    if (!drawsSomething(control)) findings.push_back({key, "draws nothing"});
    // A click on its middle, as the run's `click` sends it; a field also takes typing and Return.
    bool showedMenu = false;
    auto works = [&](const plat::ViewPtr& target) {
        Sweep& s = *sweeping;
        bringIntoView(s, window, target);
        const plat::Rect own = inPicture(*window, target->convertRectTo(target->bounds(), nullptr));
        // A segmented control: each segment not chosen, clicked in its middle, must show an effect.
        if (auto segmented = std::dynamic_pointer_cast<plat::SegmentedControl>(target)) {
            const std::size_t count = segmented->segmentCount();
            bool all = count > 1;
            for (std::size_t i = 0; i < count; ++i) {
                if (long(i) == segmented->selectedSegment()) continue;
                const Seen before = s.look();
                const plat::Rect part = inPicture(*window, target->convertRectTo(target->visibleRect(), nullptr));
                const double w = part.width() / double(count);
                s.run("click " + std::to_string(s.number(window)) + " " + std::to_string(part.minX() + w * (double(i) + 0.5)) +
                      " " + std::to_string(part.midY()));
                const std::string what = s.effect(before, s.look(), window.get(), own, {}, target);
                trace(key + " \u203a " + segmented->label(i), what);
                all = all && !what.empty();
                s.putBack(before);
            }
            return all;
        }
        const Seen before = s.look();
        clickToMove(s, window, target);
        showedMenu = showedMenu || (plat::Menu::showings() != before.menus && plat::Menu::trackingMenu());
        bool effect = true;
        if (auto field = std::dynamic_pointer_cast<plat::TextField>(target); field && field->isEditable()) {
            // A number's field takes digits (its formatter turns letters away, as it should).
            const std::string current = field->stringValue();
            char* end = nullptr;
            std::strtod(current.c_str(), &end);
            const bool numeric = !current.empty() && end && *end == '\0';
            s.run(numeric ? "type 12" : "type " + textToType(window, field));
            const Seen typed = s.look();
            s.run("key return");
            if (returnEnds) effect = !s.effect(typed, s.look(), window.get(), own, {}, target).empty();
        }
        const std::string what = allowedNoOp(key) ? s.effect(before, s.look(), window.get(), own, {}, target)
                                                  : s.effectInTime(before, window.get(), own, {}, target);
        trace(key, what);
        effect = effect && !what.empty();
        s.putBack(before);
        return effect;
    };
    if (!works(control) && !allowedNoOp(key)) {
        // What an earlier control left (a message already shown) may hide the effect: once more on
        // the window brought back afresh.
        window = reach ? reach() : nullptr;
        plat::ViewPtr again = findControl(window, name, ordinal);
        if (!again || !works(again)) findings.push_back({key, "a click shows no effect beyond its own frame"});
    }
    if (showedMenu && window) sweepMenu(sweeping, key, window, name, ordinal, reach, findings);
}

// Clicks each shown row of each list of the window (at most 8 a list, where no control of the row
// takes the click): each must change what shows beyond its list, or the list's rows.
inline void sweepRows(std::unique_ptr<Sweep>& s, const std::string& stage, plat::WindowPtr& window,
                      const std::function<bool(const plat::Rect&)>& part, std::vector<Finding>& findings) {
    std::vector<std::shared_ptr<plat::TableView>> tables;
    window->contentView()->forEachDescendant([&](plat::View& v) {
        auto table = std::dynamic_pointer_cast<plat::TableView>(v.self());
        if (!table || v.isHiddenOrHasHiddenAncestor() || v.visibleRect().isNull()) return;
        if (part && !part(v.convertRectTo(v.visibleRect(), nullptr))) return;
        tables.push_back(table);
    });
    for (const auto& table : tables) {
        for (long row = 0; row < std::min(table->numberOfRows(), 8L); ++row) {
            if (!window->isVisible() || !table->window()) return;
            const plat::Rect rowRect = table->convertRectTo(table->rectOfRow(row), nullptr)
                                           .intersection(table->convertRectTo(table->visibleRect(), nullptr));
            if (rowRect.isNull() || rowRect.height() < 2) continue;
            // Where the row takes the click itself, as a person clicks a row: on its text where the
            // click goes to the row (not to a control of its cells), else on a free spot of it. A
            // row without cells of its own is no list's row (a grid's line of cards).
            std::vector<plat::Point> spots;
            bool cells = false;
            for (long column = 0; column < long(table->tableColumns().size()); ++column)
                if (auto cell = table->viewAt(column, row, false)) {
                    cells = true;
                    cell->forEachDescendant([&](plat::View& v) {
                        auto field = dynamic_cast<plat::TextField*>(&v);
                        if (!field || v.isHiddenOrHasHiddenAncestor() || field->stringValue().empty()) return;
                        const plat::Rect r = v.convertRectTo(v.bounds(), nullptr);
                        spots.push_back({r.minX() + std::min(8.0, r.width() / 2), r.midY()});
                    });
                }
            if (!cells) continue;
            for (double x = rowRect.minX() + 4; x < rowRect.maxX(); x += 8) spots.push_back({x, rowRect.midY()});
            std::optional<plat::Point> at;
            for (const auto& spot : spots)
                if (!at && rowRect.contains(spot) && window->contentView()->hitTest(spot) == table.get()) at = spot;
            if (!at) continue;
            const std::string key = stage + ": row \"" + rowText(*table, row) + "\"";
            const long rowsBefore = table->numberOfRows();
            const Seen before = s->look();
            const plat::Rect list = inPicture(*window, table->convertRectTo(table->visibleRect(), nullptr));
            s->run("click " + std::to_string(s->number(window)) + " " + std::to_string(at->x) + " " +
                   std::to_string(window->frame().height() - at->y));
            const std::string what = table->numberOfRows() != rowsBefore ? "its list's rows change"
                                                                          : s->effectInTime(before, window.get(), list, {}, table);
            trace(key, what);
            const bool effect = !what.empty();
            if (!effect && !allowedNoOp(key)) findings.push_back({key, "a click on it shows no effect beyond its list"});
            // A window it opened goes; the row stays chosen.
            if (auto menu = plat::Menu::trackingMenu()) menu->cancelTracking();
            for (const auto& shown : plat::Application::shared().orderedWindows())
                if (shown->isVisible() && !before.pictures.count(shown.get())) shown->close();
        }
    }
}

// Sweeps the window's controls, then clicks its lists' rows; `reach` brings the window back to the
// state swept (after a control took the page elsewhere) and returns it; `part`, when given, says
// which controls (by their place in the window, or their scroll view's) are swept.
inline std::vector<Finding> sweep(std::unique_ptr<Sweep>& sweeping, const std::string& stage,
                                  const std::function<plat::WindowPtr()>& reach,
                                  const std::function<bool(const plat::Rect&)>& part = {}, bool returnEnds = false) {
    std::vector<Finding> findings;
    plat::WindowPtr window = reach();
    if (!window) return {{stage, "not reached"}};
    auto placeOf = [](const plat::ViewPtr& control) {
        if (auto* scroll = control->enclosingScrollView()) return scroll->convertRectTo(scroll->visibleRect(), nullptr);
        return control->convertRectTo(control->visibleRect(), nullptr);
    };
    // The controls of the part swept only: one outside it never brings the window back.
    auto partOf = [&](const plat::WindowPtr& w) {
        std::vector<plat::ViewPtr> inPart;
        for (const auto& control : usableControls(w))
            if (!part || part(placeOf(control))) inPart.push_back(control);
        return inPart;
    };
    const auto controls = partOf(window);
    EXPECT_FALSE(controls.empty()) << stage;
    std::set<std::string> swept;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        auto control = controls[i];
        // Still shown where it was? Else the window is brought back to the state swept.
        auto now = partOf(window);
        if (std::find(now.begin(), now.end(), control) == now.end()) {
            window = reach();
            if (!window) return findings;
            now = partOf(window);
            if (i >= now.size()) break;
            control = now[i];
        }
        // Controls described alike (the sections' Apply buttons) by their order among them.
        const std::string name = describe(control);
        int alike = 0;
        for (std::size_t j = 0; j < i && j < now.size(); ++j) alike += describe(now[j]) == name;
        if (!swept.insert(name + "#" + std::to_string(alike)).second) continue;
        sweepControl(sweeping, stage, window, control, reach, returnEnds, findings, alike);
        if (!window) return findings;
    }
    window = reach();
    if (window) sweepRows(sweeping, stage, window, part, findings);
    return findings;
}

// Sweeps a modal window (an import window), which holds the application while it is open: each
// pass reaches its owner afresh (`reachOwner`), and `open` sends the command that opens it, which
// returns only once its modal run has ended. Inside that run the controls not swept yet are swept
// until one closes the window; the next pass opens it again for the rest. `inside`, when given,
// takes the modal window to the state swept first (a click in it) and returns the window swept.
inline std::vector<Finding> sweepModal(std::unique_ptr<Sweep>& s, const std::string& stage,
                                       const std::function<plat::WindowPtr()>& reachOwner,
                                       const std::function<void(Sweep&, const plat::WindowPtr&)>& open,
                                       const std::function<plat::WindowPtr(Sweep&, const plat::WindowPtr&)>& inside = {}) {
    std::vector<Finding> findings;
    std::set<std::string> swept;
    bool finished = false;
    for (int pass = 0; pass < 10 && !finished; ++pass) {
        auto owner = reachOwner();
        if (!owner) return {{stage, "not reached"}};
        bool opened = false;
        // Looked for at each pass of the main queue until it shows (the window may first fetch what
        // it lists), for a minute of real time at most.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Ends with this pass: a look still queued then does nothing.
        auto alive = std::make_shared<bool>(true);
        auto candidate = std::make_shared<plat::WindowPtr>();
        auto look = std::make_shared<std::function<void()>>();
        *look = [&, giveUp, alive, candidate, weak = std::weak_ptr<std::function<void()>>(look)] {
            if (!*alive) return;
            auto& app = plat::Application::shared();
            plat::WindowPtr modal = app.modalWindow();
            // A modal window seen at two passes in a row: an alert the run answers (with Xcode
            // slow, one saying that it did not answer) ends at the next pass, before the window
            // the step opens.
            const bool seenBefore = modal && modal.get() == candidate->get();
            *candidate = modal;
            if (!seenBefore) {
                if (std::chrono::steady_clock::now() < giveUp)
                    if (auto again = weak.lock()) plat::DispatchQueue::main()->async(*again);
                return;
            }
            opened = true;
            s->keepModal = modal.get();
            s->closeModals = true;
            s->settle();
            plat::WindowPtr swept_window = inside ? inside(*s, modal) : modal;
            auto stillOpen = [&]() -> plat::WindowPtr {
                const bool open = app.modalWindow() == modal && modal->isVisible();
                if (!open) return nullptr;
                return inside ? inside(*s, modal) : modal;
            };
            // Until a control closes the window or leaves another hidden: the rest in a new pass.
            std::size_t left = 0, sweptNow = 0;
            const auto all = swept_window ? usableControls(swept_window) : std::vector<plat::ViewPtr>{};
            for (std::size_t i = 0; i < all.size(); ++i) {
                const auto& control = all[i];
                // Controls described alike (a list's rows' check boxes) by their order among them.
                const std::string name = describe(control);
                int alike = 0;
                for (std::size_t j = 0; j < i; ++j) alike += describe(all[j]) == name;
                const std::string key = name + "#" + std::to_string(alike);
                if (swept.count(key)) continue;
                const auto now = swept_window && swept_window->isVisible() && app.modalWindow() == modal
                                     ? usableControls(swept_window)
                                     : std::vector<plat::ViewPtr>{};
                if (left || std::find(now.begin(), now.end(), control) == now.end()) {
                    ++left;
                    continue;
                }
                swept.insert(key);
                ++sweptNow;
                plat::WindowPtr window = swept_window;
                sweepControl(s, stage, window, control, stillOpen, false, findings, alike);
            }
            if (!left && swept_window && swept_window->isVisible() && app.modalWindow() == modal)
                sweepRows(s, stage, swept_window, {}, findings);
            if (left && !sweptNow) {
                findings.push_back({stage, std::to_string(left) + " controls never usable when the window opens"});
                left = 0;
            }
            finished = left == 0;
            s->keepModal = nullptr;
            if (app.modalWindow() == modal && modal->isVisible()) {
                modal->performClose();
                if (app.modalWindow() == modal) app.abortModal();
            }
        };
        s->closeModals = false;
        plat::DispatchQueue::main()->async(*look);
        open(*s, owner);
        *alive = false;
        s->closeModals = true;
        if (!opened) {
            findings.push_back({stage, "no modal window shows"});
            break;
        }
    }
    if (!finished) findings.push_back({stage, "not every control swept"});
    return findings;
}

inline std::string report(const std::vector<Finding>& findings) {
    std::string text;
    for (const auto& f : findings) text += "  " + f.control + ": " + f.problem + "\n";
    return text;
}

inline plat::WindowPtr mainWindow(Sweep& s) {
    auto plugins = s.session().plugins();
    auto controller = plugins.empty() ? nullptr : plugins[0]->existingWindowController();
    return controller ? controller->window() : nullptr;
}

// Whether the window shows a control whose text is `text`.
// With `laidOut`, the window is laid out first, as the run does before each command: a list makes
// its rows' views only then.
inline bool showsText(const plat::WindowPtr& window, const std::string& text, bool laidOut = false) {
    bool found = false;
    if (laidOut && window && window->contentView()) window->contentView()->layoutSubtreeIfNeeded();
    if (window && window->contentView())
        window->contentView()->forEachDescendant([&](plat::View& v) {
            auto control = dynamic_cast<plat::Control*>(&v);
            if (control && !v.isHiddenOrHasHiddenAncestor() && control->stringValue() == text) found = true;
        });
    return found;
}

// The Simulator overlay's button, shown beside the Simulator's window once the application found it.
inline plat::WindowPtr simulatorOverlayButton() {
    for (const auto& window : plat::Application::shared().orderedWindows())
        if (window->isVisible() && window->title().rfind("Orvelt Simulator Overlay", 0) == 0) return window;
    return nullptr;
}

// The sign-in page takes typing: the first responder is a text field or a field editor, and no
// field of the window is disabled (a check still running disables them).
inline bool signInTakesKeys(const plat::WindowPtr& window) {
    plat::View* responder = window ? window->firstResponder() : nullptr;
    if (!responder || (!dynamic_cast<plat::TextField*>(responder) && !dynamic_cast<plat::TextView*>(responder))) return false;
    bool enabled = true;
    window->contentView()->forEachDescendant([&](plat::View& v) {
        auto* field = dynamic_cast<plat::TextField*>(&v);
        if (field && field->isEditable() && !v.isHiddenOrHasHiddenAncestor() && !field->isEnabled()) enabled = false;
    });
    return enabled;
}

inline std::string texts(const plat::WindowPtr& window) {
    std::string out;
    window->contentView()->forEachDescendant([&](plat::View& v) {
        if (auto control = dynamic_cast<plat::Control*>(&v); control && !v.isHiddenOrHasHiddenAncestor())
            out += v.className() + " \"" + control->stringValue() + "\"\n";
        if (auto table = dynamic_cast<plat::TableView*>(&v))
            out += "rows " + std::to_string(table->numberOfRows()) + "\n";
    });
    return out;
}

// Clicks the middle of the first shown control of the window whose title is `title`, as the run's
// `click` does; false when there is none.
inline bool clickTitled(Sweep& s, const plat::WindowPtr& window, const std::string& title) {
    for (const auto& control : usableControls(window)) {
        auto button = std::dynamic_pointer_cast<plat::Button>(control);
        // A button without a title by its tool tip ("tip: Layers").
        if (!button || (button->title() != title && "tip: " + control->toolTip() != title)) continue;
        bringIntoView(s, window, control);
        clickMiddle(s, window, control);
        return true;
    }
    ADD_FAILURE() << "no \"" << title << "\" in the window:\n" << texts(window);
    return false;
}

// The windows shown now.
inline std::set<const plat::Window*> shownWindows() {
    std::set<const plat::Window*> shown;
    for (const auto& window : plat::Application::shared().orderedWindows())
        if (window->isVisible()) shown.insert(window.get());
    return shown;
}

// The window the commands show (the newest shown that was not shown before), or none.
inline plat::WindowPtr shownBy(Sweep& s, const std::vector<std::string>& lines) {
    const auto before = shownWindows();
    for (const auto& line : lines) s.run(line);
    plat::WindowPtr shown;
    for (const auto& window : plat::Application::shared().orderedWindows())
        if (window->isVisible() && !before.count(window.get())) shown = window;
    return shown;
}

// The main window on the page the steps of README's trial reach: 0 sign-in, 1 projects,
// 2 designs, 3 the design; Xcode and the Simulator then answer as `mode` says. `setUp` seeds the
// new session's service first.
inline plat::WindowPtr reachPage(std::unique_ptr<Sweep>& s, int page, bool withProject = false, Mode mode = {},
                                 const std::function<void(Sweep&)>& setUp = {}) {
    // One session at a time: the one before goes first.
    s.reset();
    s = std::make_unique<Sweep>(withProject, mode);
    if (s->ready() && setUp) setUp(*s);
    if (!s->ready() || !s->session().openMainWindow(0)) return nullptr;
    auto window = mainWindow(*s);
    if (!window) return nullptr;
    auto reached = [&] {
        s->applyMode();
        return window;
    };
    if (page == 0) return reached();
    const std::string w = std::to_string(s->number(window));
    // The sign-in page settles before the typing (its fields take the keys: one of them is the
    // first responder, or its field editor, and none is disabled by a check still running); a
    // window behind Xcode's gets the keys by a click below the sign-in panel.
    if (!s->waitUntil([&] { return signInTakesKeys(window); }, 120)) {
        ADD_FAILURE() << "the sign-in page never takes the keys; the window shows:\n" << texts(window);
        return nullptr;
    }
    // With the project, the desktop settles once the application has found the Simulator's window
    // and shows the overlay's button beside it (the keys move meanwhile).
    if (withProject && !s->waitUntil([] { return simulatorOverlayButton() != nullptr; }, 120)) {
        ADD_FAILURE() << "no Simulator overlay button; the run printed:\n" << s->printed();
        return nullptr;
    }
    if (!window->isKeyWindow()) s->run("click " + w + " 450 550");
    for (const char* line : {"type demo@orvelt.local", "key tab", "type orvelt", "key return"}) s->run(line);
    if (!s->waitUntil([&] { return showsText(window, "Refresh"); }, 120)) {
        ADD_FAILURE() << "not signed in; the run printed:\n" << s->printed() << "\nthe window shows:\n" << texts(window);
        return nullptr;
    }
    // The project's card once the list has loaded.
    if (!s->waitUntil([&] { return showsText(window, "Demo project", true); }, 120)) {
        ADD_FAILURE() << "no project card; the window shows:\n" << texts(window);
        return nullptr;
    }
    s->settle();
    if (page == 1) return reached();
    s->run("click " + w + " 120 110");
    if (!s->waitUntil([&] { return showsText(window, "Summary"); }, 120)) {
        ADD_FAILURE() << "no designs page; the window shows:\n" << texts(window) << s->printed();
        return nullptr;
    }
    // The design's card once the designs have loaded.
    if (!s->waitUntil([&] { return showsText(window, "Fixture", true); }, 120)) {
        ADD_FAILURE() << "no design card; the window shows:\n" << texts(window);
        return nullptr;
    }
    s->settle();
    if (page == 2) return reached();
    s->run("click " + w + " 90 115");
    if (!s->waitUntil([&] { return showsText(window, "No Selection"); }, 120)) {
        ADD_FAILURE() << "no design page; the window shows:\n" << texts(window);
        return nullptr;
    }
    s->settle();
    return reached();
}

}  // namespace sweeptest
