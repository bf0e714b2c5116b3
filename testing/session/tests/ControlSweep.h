#pragma once
// The controls' sweep: the windows README's trial opens, their controls worked as a person works
// them, through the run's own commands (`click`, `type`, `key`) on the run's demo project, in one
// process on the manual clock. For each shown, enabled control of a window: it lies inside the
// window and is not covered by another view (a click on its middle reaches it), it draws something,
// and a click (a field: a click, typing and Return) has an effect a person sees: a window, menu or
// popover shows, a picture changes, or the run prints a line. The few controls allowed to do
// nothing are listed below with the reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "dispatch/Dispatch.h"
#include "service/AuthController.h"
#include "shell/MireloPlugin.h"
#include "testing/TestSupport.h"
#include "foundation/Process.h"
#include "testing/desktop/RunningDesktop.h"
#include "testing/session/DemoDesktop.h"
#include "testing/session/DemoService.h"
#include "testing/session/DesktopSession.h"
#include "testing/session/RunCommands.h"
#include "testing/session/RunContext.h"
#include "testing/session/RunPictures.h"
#include "testing/session/TerminalPresenter.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Menu.h"
#include "ui/Pasteboard.h"
#include "ui/TableView.h"

namespace sweeptest {

using namespace orvtest::run;

// Controls allowed to show no effect of their own to a click, by window and description.
inline const std::map<std::string, std::string>& allowedNoOps() {
    static const std::map<std::string, std::string> allowed{
        // Links open in the desktop's browser (xdg-open, silent in the tests), outside our windows.
        {"sign-in: ORVSignUpButton \"Don't have an account? Sign up\"", "opens the sign-up page in the browser"},
        // The breadcrumb's last step names the page shown: going to it changes nothing.
        {"projects: NSButton \"Projects\"", "the breadcrumb's step of the page already shown"},
        // The page's own chooser button, already chosen.
        {"designs: NSButton \"Designs\"", "the chooser's button of the list already shown"},
        {"designs: NSButton \"Demo project\"", "the breadcrumb's step of the page already shown"},
        // With no layer chosen the inspector holds no section: there is nothing to apply.
        {"design, inspector and library: ORVInspectorButton \"Apply All\"", "no layer is chosen: nothing to apply"},
    };
    return allowed;
}

inline std::string describe(const plat::ViewPtr& view) {
    std::string text;
    if (auto segmented = std::dynamic_pointer_cast<plat::SegmentedControl>(view)) {
        for (std::size_t i = 0; i < segmented->segmentCount(); ++i) text += (i ? "|" : "") + segmented->label(i);
    } else if (auto button = std::dynamic_pointer_cast<plat::Button>(view)) {
        text = button->title();
        if (text.empty() && view->identifier()) text = "#" + *view->identifier();
    } else if (auto field = std::dynamic_pointer_cast<plat::TextField>(view)) {
        text = field->placeholderString().empty() ? field->stringValue() : field->placeholderString();
    } else if (auto control = std::dynamic_pointer_cast<plat::Control>(view)) {
        text = control->stringValue();
    }
    return view->className() + " \"" + text + "\"";
}

// What a person can see at once: the shown windows' pictures, the lines printed and the menus
// shown; and what a paste would give (a "Copy" shows nothing of its own).
struct Seen {
    std::map<const plat::Window*, std::string> pictures;
    std::size_t printed = 0;
    std::uint64_t menus = 0;
    long pasteboard = 0;
};

class Sweep {
public:
    // With `withProject`, the run's demo project open in the simulated Xcode, with the Simulator
    // beside it (the Simulator overlay's button shows). Alerts and panels take their first button
    // (panels: Cancel) until `waitForAnswers`.
    explicit Sweep(bool withProject = false) {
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
        demo_ = serveDemoProject(*session_, ORV_SOURCE_DIR, *terminal_);
        if (withProject) {
            const std::string folder = home_.path() + "/Demo";
            auto made = plat::runProcess("/usr/bin/python3", {std::string(ORV_SOURCE_DIR) + "/testing/session/make_demo_project.py", folder});
            if (!made || made->exitStatus != 0 || !(desktop_ = openDemoProject(*session_, folder, *terminal_))) return;
            session_->grantTrust();
        }
        pictures_ = std::make_unique<Pictures>(home_.path() + "/windows", *terminal_);
        presenter_->setWindowNumbers([this](const plat::WindowPtr& window) { return pictures_->numberFor(window); });
        context_ = std::make_unique<RunContext>(
            RunContext{*session_, *terminal_, *pictures_, *presenter_, quit_, desktop_.get(), {}, {}, {}});
    }
    ~Sweep() {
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
        }
        return true;
    }
    orvtest::DesktopSession& session() { return *session_; }
    // From now on alerts and panels wait for `answer` or `file`, as at a terminal, for a minute at
    // most.
    void waitForAnswers() {
        giveUp_ = (std::chrono::steady_clock::now() + std::chrono::seconds(60)).time_since_epoch().count();
        presenter_->setInteractive(true);
    }
    RunContext& context() { return *context_; }
    TerminalPresenter& presenter() { return *presenter_; }
    const std::string& home() const { return home_.path(); }

    std::string printed() {
        std::ifstream in(out_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int number(const plat::WindowPtr& window) {
        pictures_->refresh(false);
        return pictures_->number(*window);
    }
    // A command as typed, then the time a person waits to look (modal windows shown meanwhile are
    // seen and closed, so that the sweep goes on).
    void run(const std::string& line) {
        // As the run's periodic look does between commands: every window drawn (and so laid out).
        pictures_->refresh(false);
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
        pictures_->refresh(false);
        for (const auto& window : plat::Application::shared().orderedWindows())
            if (window->isVisible()) seen.pictures[window.get()] = orvtest::desktop::pixelBytes(window->renderImage(1.0));
        seen.printed = printed().size();
        seen.menus = plat::Menu::showings();
        seen.pasteboard = plat::Pasteboard::general()->changeCount();
        return seen;
    }
    std::vector<std::string> modalsSeen;
    // False: modal windows are left to the run (its alerts print and take their first button).
    bool closeModals = true;
    // The controls of lists' rows are swept too.
    bool intoLists = false;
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
                self->modalsSeen.push_back(modal->title());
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

// The controls a person can use in the window: shown (not hidden, some part inside their clip
// views), enabled, and of a kind that takes clicks (labels and pictures without an action do not).
// With `intoLists`, the controls of a list's rows too (a popover that is one list).
inline std::vector<plat::ViewPtr> usableControls(const plat::WindowPtr& window, bool intoLists = false) {
    std::vector<plat::ViewPtr> found;
    // Where the window draws them: laid out as for its picture.
    window->contentView()->layoutSubtreeIfNeeded();
    std::function<void(const plat::ViewPtr&)> walk = [&](const plat::ViewPtr& view) {
        if (!view || view->isHidden() || (view->layer() && view->layer()->hidden) || view->alphaValue() <= 0.01) return;
        if (view->visibleRect().isNull() || view->visibleRect().width() <= 0) return;
        // Lists and their rows: swept by their own tests (a click on a list's middle may hit no row).
        if (!intoLists && std::dynamic_pointer_cast<plat::TableView>(view)) return;
        if (auto control = std::dynamic_pointer_cast<plat::Control>(view); control && control->isEnabled()) {
            auto field = std::dynamic_pointer_cast<plat::TextField>(view);
            auto image = std::dynamic_pointer_cast<plat::ImageView>(view);
            const bool label = field && !field->isEditable();
            if (!label && !(image && !control->hasAction())) {
                found.push_back(view);
                return;  // a control's parts are its own
            }
        }
        for (const auto& child : view->subviews()) walk(child);
    };
    walk(window->contentView());
    return found;
}

struct Finding {
    std::string control, problem;
};

// Checks one control of the window as a person works it; `reach` brings the window back to the
// state swept for a second try (none: no second try), and may change `window`.
// With `returnEnds`, a field's Return itself must show an effect (beyond the typing's own).
inline void sweepControl(std::unique_ptr<Sweep>& sweeping, const std::string& stage, plat::WindowPtr& window,
                         const plat::ViewPtr& control, const std::function<plat::WindowPtr()>& reach, bool returnEnds,
                         std::vector<Finding>& findings) {
    const std::string name = describe(control);
    const std::string key = stage + ": " + name;
    const plat::Rect frame = control->convertRectTo(control->bounds(), nullptr);
    const plat::Rect shown = control->convertRectTo(control->visibleRect(), nullptr);
    const plat::Rect content(0, 0, window->frame().width(), window->contentRectForFrameRect(window->frame()).height());
    const bool scrolled = control->enclosingScrollView() != nullptr;
    if (!scrolled && !(content.contains({frame.minX() + 0.5, frame.minY() + 0.5}) &&
                       content.contains({frame.maxX() - 0.5, frame.maxY() - 0.5}))) {
        findings.push_back({key, "lies outside the window"});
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
    // Draws something: its picture alone is not one colour.
    const plat::Image alone = control->renderImage(1.0);
    bool drawn = false;
    const auto first = alone.pixel(0, 0);
    for (int y = 0; y < alone.pixelHeight() && !drawn; ++y)
        for (int x = 0; x < alone.pixelWidth() && !drawn; ++x) {
            const auto p = alone.pixel(x, y);
            drawn = p.r != first.r || p.g != first.g || p.b != first.b || p.a != first.a;
        }
    if (!drawn) findings.push_back({key, "draws nothing"});
    // A click on its middle, as the run's `click` sends it; a field also takes typing and Return.
    auto works = [&](const plat::ViewPtr& target) {
        Sweep& s = *sweeping;
        const Seen before = s.look();
        const std::size_t modals = s.modalsSeen.size();
        const int number = s.number(window);
        const double height = window->frame().height();
        const plat::Rect part = target->convertRectTo(target->visibleRect(), nullptr);
        s.run("click " + std::to_string(number) + " " + std::to_string(part.midX()) + " " +
              std::to_string(height - part.midY()));
        auto changed = [&](const Seen& from, const Seen& to, std::size_t modalsFrom) {
            bool effect = to.menus != from.menus || to.printed > from.printed || to.pasteboard != from.pasteboard ||
                          s.modalsSeen.size() > modalsFrom || to.pictures.size() != from.pictures.size();
            for (const auto& [shownWindow, picture] : to.pictures) {
                auto it = from.pictures.find(shownWindow);
                effect = effect || it == from.pictures.end() || it->second != picture;
            }
            return effect;
        };
        bool effect = true;
        if (auto field = std::dynamic_pointer_cast<plat::TextField>(target); field && field->isEditable()) {
            // A number's field takes digits (its formatter turns letters away, as it should).
            const std::string current = field->stringValue();
            char* end = nullptr;
            std::strtod(current.c_str(), &end);
            const bool numeric = !current.empty() && end && *end == '\0';
            s.run(numeric ? "type 12" : "type alpha");
            const Seen typed = s.look();
            const std::size_t modalsTyped = s.modalsSeen.size();
            s.run("key return");
            if (returnEnds) effect = changed(typed, s.look(), modalsTyped);
        }
        effect = effect && changed(before, s.look(), modals);
        s.putBack(before);
        return effect;
    };
    if (works(control) || allowedNoOps().count(key)) return;
    // What an earlier control left (a message already shown) may hide the effect: once more on
    // the window brought back afresh.
    window = reach ? reach() : nullptr;
    plat::ViewPtr again;
    if (window)
        for (const auto& candidate : usableControls(window, sweeping->intoLists))
            if (describe(candidate) == name) again = candidate;
    if (!again || !works(again)) findings.push_back({key, "a click shows no effect"});
}

// Sweeps the window's controls; `reach` brings the window back to the state swept (after a
// control took the page elsewhere) and returns it; `part`, when given, says which controls (by
// their place in the window) are swept.
inline std::vector<Finding> sweep(std::unique_ptr<Sweep>& sweeping, const std::string& stage,
                                  const std::function<plat::WindowPtr()>& reach,
                                  const std::function<bool(const plat::Rect&)>& part = {}, bool returnEnds = false) {
    std::vector<Finding> findings;
    plat::WindowPtr window = reach();
    if (!window) return {{stage, "not reached"}};
    // The controls of the part swept only: one outside it never brings the window back.
    auto partOf = [&](const plat::WindowPtr& w) {
        std::vector<plat::ViewPtr> inPart;
        for (const auto& control : usableControls(w, sweeping->intoLists))
            if (!part || part(control->convertRectTo(control->visibleRect(), nullptr))) inPart.push_back(control);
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
        if (!swept.insert(describe(control)).second) continue;
        sweepControl(sweeping, stage, window, control, reach, returnEnds, findings);
        if (!window) return findings;
    }
    return findings;
}

// Sweeps a modal window (an import window), which holds the application while it is open: each
// pass reaches its owner afresh (`reachOwner`), and `open` sends the command that opens it, which
// returns only once its modal run has ended. Inside that run the controls not swept yet are swept
// until one closes the window; the next pass opens it again for the rest.
inline std::vector<Finding> sweepModal(std::unique_ptr<Sweep>& s, const std::string& stage,
                                       const std::function<plat::WindowPtr()>& reachOwner,
                                       const std::function<void(Sweep&, const plat::WindowPtr&)>& open) {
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
        auto inside = std::make_shared<std::function<void()>>();
        *inside = [&, giveUp, alive, weak = std::weak_ptr<std::function<void()>>(inside)] {
            if (!*alive) return;
            auto& app = plat::Application::shared();
            plat::WindowPtr modal = app.modalWindow();
            if (!modal) {
                if (std::chrono::steady_clock::now() < giveUp)
                    if (auto again = weak.lock()) plat::DispatchQueue::main()->async(*again);
                return;
            }
            opened = true;
            s->keepModal = modal.get();
            s->closeModals = true;
            auto stillOpen = [&]() -> plat::WindowPtr {
                return app.modalWindow() == modal && modal->isVisible() ? modal : nullptr;
            };
            s->settle();
            // Until a control closes the window or leaves another hidden: the rest in a new pass.
            std::size_t left = 0, sweptNow = 0;
            for (const auto& control : usableControls(modal, s->intoLists)) {
                if (swept.count(describe(control))) continue;
                const auto now = stillOpen() ? usableControls(modal, s->intoLists) : std::vector<plat::ViewPtr>{};
                if (left || std::find(now.begin(), now.end(), control) == now.end()) {
                    ++left;
                    continue;
                }
                swept.insert(describe(control));
                ++sweptNow;
                plat::WindowPtr window = modal;
                sweepControl(s, stage, window, control, stillOpen, false, findings);
            }
            if (left && !sweptNow) {
                findings.push_back({stage, std::to_string(left) + " controls never usable when the window opens"});
                left = 0;
            }
            finished = left == 0;
            s->keepModal = nullptr;
            if (stillOpen()) {
                modal->performClose();
                if (app.modalWindow() == modal) app.abortModal();
            }
        };
        s->closeModals = false;
        plat::DispatchQueue::main()->async(*inside);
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
inline bool showsText(const plat::WindowPtr& window, const std::string& text) {
    bool found = false;
    if (window && window->contentView())
        window->contentView()->forEachDescendant([&](plat::View& v) {
            auto control = dynamic_cast<plat::Control*>(&v);
            if (control && !v.isHiddenOrHasHiddenAncestor() && control->stringValue() == text) found = true;
        });
    return found;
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
        if (!button || button->title() != title) continue;
        const plat::Rect r = control->convertRectTo(control->visibleRect(), nullptr);
        s.run("click " + std::to_string(s.number(window)) + " " + std::to_string(r.midX()) + " " +
              std::to_string(window->frame().height() - r.midY()));
        return true;
    }
    ADD_FAILURE() << "no \"" << title << "\" in the window:\n" << texts(window);
    return false;
}

// The main window on the page the steps of README's trial reach: 0 sign-in, 1 projects,
// 2 designs, 3 the design.
inline plat::WindowPtr reachPage(std::unique_ptr<Sweep>& s, int page, bool withProject = false) {
    // One session at a time: the one before goes first.
    s.reset();
    s = std::make_unique<Sweep>(withProject);
    if (!s->ready() || !s->session().openMainWindow(0)) return nullptr;
    auto window = mainWindow(*s);
    if (!window) return nullptr;
    if (page == 0) return window;
    const std::string w = std::to_string(s->number(window));
    // The sign-in page settles before the typing; a window behind Xcode's gets the keys by a click
    // below the sign-in panel.
    s->waitUntil([] { return false; }, 1.0);
    if (!window->isKeyWindow()) s->run("click " + w + " 450 550");
    for (const char* line : {"type demo@orvelt.local", "key tab", "type orvelt", "key return"}) s->run(line);
    if (!s->waitUntil([&] { return showsText(window, "Refresh"); }, 20)) {
        ADD_FAILURE() << "not signed in; the run printed:\n" << s->printed() << "\nthe window shows:\n" << texts(window);
        return nullptr;
    }
    // The project's card once the list has loaded.
    s->waitUntil([] { return false; }, 1.5);
    if (page == 1) return window;
    s->run("click " + w + " 120 110");
    if (!s->waitUntil([&] { return showsText(window, "Summary"); }, 20)) {
        window->savePNG("/tmp/c1-sweep-designs.png");
        ADD_FAILURE() << "no designs page; the window shows:\n" << texts(window) << s->printed();
        return nullptr;
    }
    s->waitUntil([] { return false; }, 1.5);
    s->settle();
    if (page == 2) return window;
    s->run("click " + w + " 90 115");
    if (!s->waitUntil([&] { return showsText(window, "No Selection"); }, 30)) {
        ADD_FAILURE() << "no design page; the window shows:\n" << texts(window);
        return nullptr;
    }
    s->settle();
    return window;
}

}  // namespace sweeptest
