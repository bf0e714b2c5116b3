// Every control of the windows README's trial opens, worked as a person works it, through the
// run's own commands (`click`, `type`, `key`) on the run's demo project, in one process on the
// manual clock. For each shown, enabled control of a window: it lies inside the window and is not
// covered by another view (a click on its middle reaches it), it draws something, and a click (a
// field: a click, typing and Return) has an effect a person sees: a window, menu or popover
// shows, a picture changes, or the run prints a line. The few controls allowed to do nothing are
// listed below with the reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "dispatch/Dispatch.h"
#include "shell/MireloPlugin.h"
#include "testing/TestSupport.h"
#include "testing/session/DemoService.h"
#include "testing/session/DesktopSession.h"
#include "testing/session/RunCommands.h"
#include "testing/session/RunContext.h"
#include "testing/session/RunPictures.h"
#include "testing/session/TerminalPresenter.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Menu.h"
#include "ui/TableView.h"

namespace {

using namespace orvtest::run;

// Controls allowed to show no effect of their own to a click, by window and description.
const std::map<std::string, std::string>& allowedNoOps() {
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

std::string describe(const plat::ViewPtr& view) {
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

// What a person can see at once: the shown windows' pictures, the lines printed and the menus shown.
struct Seen {
    std::map<const plat::Window*, std::string> pictures;
    std::size_t printed = 0;
    std::uint64_t menus = 0;
};

std::string pixels(const plat::Image& image) {
    std::string out;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const auto p = image.pixel(x, y);
            out.append({char(p.r), char(p.g), char(p.b)});
        }
    return out;
}

class Sweep {
public:
    Sweep() {
        out_ = home_.path() + "/run.txt";
        fd_ = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        terminal_ = std::make_unique<Terminal>(fd_);
        presenter_ = std::make_shared<TerminalPresenter>(*terminal_, false, [] { return false; });
        plat::ModalPresenter::setCurrent(presenter_);
        session_ = std::make_unique<orvtest::DesktopSession>();
        if (!session_->ready()) return;
        demo_ = serveDemoProject(*session_, ORV_SOURCE_DIR, *terminal_);
        pictures_ = std::make_unique<Pictures>(home_.path() + "/windows", *terminal_);
        context_ = std::make_unique<RunContext>(
            RunContext{*session_, *terminal_, *pictures_, *presenter_, quit_, nullptr, {}, {}, {}});
    }
    ~Sweep() {
        context_.reset();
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
    }
    Seen look() {
        Seen seen;
        pictures_->refresh(false);
        for (const auto& window : plat::Application::shared().orderedWindows())
            if (window->isVisible()) seen.pictures[window.get()] = pixels(window->renderImage(1.0));
        seen.printed = printed().size();
        seen.menus = plat::Menu::showings();
        return seen;
    }
    std::vector<std::string> modalsSeen;
    // False: modal windows are left to the run (its alerts print and take their first button).
    bool closeModals = true;

    // Puts back what a click opened: menus, windows shown since `before`, modal runs.
    void putBack(const Seen& before) {
        if (auto menu = plat::Menu::trackingMenu()) menu->cancelTracking();
        auto& app = plat::Application::shared();
        for (int i = 0; i < 5 && app.modalWindow(); ++i) app.abortModal();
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
            if (auto modal = app.modalWindow()) {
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
    std::unique_ptr<Terminal> terminal_;
    std::shared_ptr<TerminalPresenter> presenter_;
    std::unique_ptr<orvtest::DesktopSession> session_;
    std::optional<DemoService> demo_;
    std::unique_ptr<Pictures> pictures_;
    std::unique_ptr<RunContext> context_;
    std::vector<std::shared_ptr<std::function<void()>>> checks_;
};

// The controls a person can use in the window: shown (not hidden, some part inside their clip
// views), enabled, and of a kind that takes clicks (labels and pictures without an action do not).
std::vector<plat::ViewPtr> usableControls(const plat::WindowPtr& window) {
    std::vector<plat::ViewPtr> found;
    // Where the window draws them: laid out as for its picture.
    window->contentView()->layoutSubtreeIfNeeded();
    std::function<void(const plat::ViewPtr&)> walk = [&](const plat::ViewPtr& view) {
        if (!view || view->isHidden() || (view->layer() && view->layer()->hidden) || view->alphaValue() <= 0.01) return;
        if (view->visibleRect().isNull() || view->visibleRect().width() <= 0) return;
        // Lists and their rows: swept by their own tests (a click on a list's middle may hit no row).
        if (std::dynamic_pointer_cast<plat::TableView>(view)) return;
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

// Sweeps the window's controls; `reach` brings the window back to the state swept (after a
// control took the page elsewhere) and returns it.
// With `returnEnds`, a field's Return itself must show an effect (beyond the typing's own).
std::vector<Finding> sweep(std::unique_ptr<Sweep>& sweeping, const std::string& stage,
                           const std::function<plat::WindowPtr()>& reach,
                           const std::function<bool(const plat::Rect&)>& part = {}, bool returnEnds = false) {
    std::vector<Finding> findings;
    plat::WindowPtr window = reach();
    if (!window) return {{stage, "not reached"}};
    // The controls of the part swept only: one outside it never brings the window back.
    auto partOf = [&](const plat::WindowPtr& w) {
        std::vector<plat::ViewPtr> inPart;
        for (const auto& control : usableControls(w))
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
        const std::string name = describe(control);
        if (!swept.insert(name).second) continue;
        const std::string key = stage + ": " + name;
        const plat::Rect frame = control->convertRectTo(control->bounds(), nullptr);
        const plat::Rect shown = control->convertRectTo(control->visibleRect(), nullptr);
        const plat::Rect content(0, 0, window->frame().width(), window->contentRectForFrameRect(window->frame()).height());
        const bool scrolled = control->enclosingScrollView() != nullptr;
        if (!scrolled && !(content.contains({frame.minX() + 0.5, frame.minY() + 0.5}) &&
                           content.contains({frame.maxX() - 0.5, frame.maxY() - 0.5}))) {
            findings.push_back({key, "lies outside the window"});
            continue;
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
            continue;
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
                bool effect = to.menus != from.menus || to.printed > from.printed ||
                              s.modalsSeen.size() > modalsFrom || to.pictures.size() != from.pictures.size();
                for (const auto& [shownWindow, picture] : to.pictures) {
                    auto it = from.pictures.find(shownWindow);
                    effect = effect || it == from.pictures.end() || it->second != picture;
                }
                return effect;
            };
            bool effect = true;
            if (auto field = std::dynamic_pointer_cast<plat::TextField>(target); field && field->isEditable()) {
                s.run("type alpha");
                const Seen typed = s.look();
                const std::size_t modalsTyped = s.modalsSeen.size();
                s.run("key return");
                if (returnEnds) effect = changed(typed, s.look(), modalsTyped);
            }
            effect = effect && changed(before, s.look(), modals);
            s.putBack(before);
            return effect;
        };
        if (works(control) || allowedNoOps().count(key)) continue;
        // What an earlier control left (a message already shown) may hide the effect: once more on
        // the window brought back afresh.
        window = reach();
        if (!window) return findings;
        plat::ViewPtr again;
        for (const auto& candidate : usableControls(window))
            if (describe(candidate) == name) again = candidate;
        if (!again || !works(again)) findings.push_back({key, "a click shows no effect"});
    }
    return findings;
}

std::string report(const std::vector<Finding>& findings) {
    std::string text;
    for (const auto& f : findings) text += "  " + f.control + ": " + f.problem + "\n";
    return text;
}

plat::WindowPtr mainWindow(Sweep& s) {
    auto plugins = s.session().plugins();
    auto controller = plugins.empty() ? nullptr : plugins[0]->existingWindowController();
    return controller ? controller->window() : nullptr;
}

// Whether the window shows a control whose text is `text`.
bool showsText(const plat::WindowPtr& window, const std::string& text) {
    bool found = false;
    if (window && window->contentView())
        window->contentView()->forEachDescendant([&](plat::View& v) {
            auto control = dynamic_cast<plat::Control*>(&v);
            if (control && !v.isHiddenOrHasHiddenAncestor() && control->stringValue() == text) found = true;
        });
    return found;
}

std::string texts(const plat::WindowPtr& window) {
    std::string out;
    window->contentView()->forEachDescendant([&](plat::View& v) {
        if (auto control = dynamic_cast<plat::Control*>(&v); control && !v.isHiddenOrHasHiddenAncestor())
            out += v.className() + " \"" + control->stringValue() + "\"\n";
        if (auto table = dynamic_cast<plat::TableView*>(&v))
            out += "rows " + std::to_string(table->numberOfRows()) + "\n";
    });
    return out;
}

// The main window on the page the steps of README's trial reach: 0 sign-in, 1 projects,
// 2 designs, 3 the design.
plat::WindowPtr reachPage(std::unique_ptr<Sweep>& s, int page) {
    // One session at a time: the one before goes first.
    s.reset();
    s = std::make_unique<Sweep>();
    if (!s->ready() || !s->session().openMainWindow(0)) return nullptr;
    auto window = mainWindow(*s);
    if (!window) return nullptr;
    if (page == 0) return window;
    const std::string w = std::to_string(s->number(window));
    // A token an earlier session of this process left in the keyring is tried first ("Sorry, your
    // session is expired"): the sign-in page settles before the typing.
    s->waitUntil([] { return false; }, 1.0);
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

}  // namespace

TEST(ControlSweep, TheSignInPage) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "sign-in", [&] { return reachPage(s, 0); });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

TEST(ControlSweep, TheProjectsPage) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "projects", [&] { return reachPage(s, 1); });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

TEST(ControlSweep, TheDesignsPage) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "designs", [&] { return reachPage(s, 2); });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The design page in three parts, each a test of its own: the window's toolbar; the layers outline
// and the canvas with its bar; the inspector and the library. (In the window's coordinates, y up.)
// The toolbar in parts: its breadcrumb's steps, whose clicks leave the page (each then brings a new
// session to sweep on), one test each, and its right end.
void sweepBreadcrumb(double fromX, double toX) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "design, toolbar", [&] { return reachPage(s, 3); },
                          [&](const plat::Rect& r) { return r.midY() > 600 - 40 && r.midX() >= fromX && r.midX() < toX; });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

TEST(ControlSweep, TheDesignPagesToolbarProjectsStep) { sweepBreadcrumb(0, 90); }

TEST(ControlSweep, TheDesignPagesToolbarProjectStep) { sweepBreadcrumb(90, 220); }

TEST(ControlSweep, TheDesignPagesToolbarDesignStep) { sweepBreadcrumb(220, 450); }

TEST(ControlSweep, TheDesignPagesToolbarRightEnd) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "design, toolbar", [&] { return reachPage(s, 3); },
                          [](const plat::Rect& r) { return r.midY() > 600 - 40 && r.midX() >= 450; });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The tags popover's field: typing and Return add the tag (here, with a connection that never
// connects, its alert shows and the field is emptied): Return itself must show an effect.
TEST(ControlSweep, TheTagsPopover) {
    std::unique_ptr<Sweep> s;
    auto reach = [&]() -> plat::WindowPtr {
        auto window = reachPage(s, 3);
        if (!window) return nullptr;
        const std::string w = std::to_string(s->number(window));  // drawn, and so laid out
        plat::ViewPtr tags;
        window->contentView()->forEachDescendant([&](plat::View& v) {
            // The toolbar's (the designs page's own tags button, on the left, is behind the design page).
            auto button = dynamic_cast<plat::Button*>(&v);
            if (button && !v.isHiddenOrHasHiddenAncestor() && button->title() == "Tags" &&
                v.convertRectTo(v.bounds(), nullptr).midX() >= 450)
                tags = v.self();
        });
        if (!tags) {
            ADD_FAILURE() << "no Tags button: " << texts(window);
            return nullptr;
        }
        std::set<const plat::Window*> before;
        for (const auto& shown : plat::Application::shared().orderedWindows())
            if (shown->isVisible()) before.insert(shown.get());
        const plat::Rect r = tags->convertRectTo(tags->visibleRect(), nullptr);
        s->run("click " + w + " " + std::to_string(r.midX()) + " " + std::to_string(window->frame().height() - r.midY()));
        for (const auto& shown : plat::Application::shared().orderedWindows())
            if (shown->isVisible() && !before.count(shown.get())) return shown;
        ADD_FAILURE() << "no popover: " << s->printed();
        return nullptr;
    };
    auto findings = sweep(s, "tags popover", reach, {}, true);
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// Every menu a click shows on the designs page and in the design page's canvas column (pop-up
// buttons, whose click must show one, and the buttons that pull a menu down): choosing another item
// than the one shown changes what the window shows (or opens a window of its own).
TEST(ControlSweep, PopUpButtonsShowTheirMenusAndAChoiceChangesTheWindow) {
    std::unique_ptr<Sweep> s;
    std::vector<Finding> findings;
    std::size_t swept = 0;
    for (int page : {2, 3}) {
        auto window = reachPage(s, page);
        ASSERT_TRUE(window) << page;
        std::string w = std::to_string(s->number(window));
        // Below the toolbar; on the design page its canvas column (the bar's menus).
        auto candidates = [&] {
            std::vector<plat::ViewPtr> found;
            for (const auto& control : usableControls(window)) {
                const plat::Rect r = control->convertRectTo(control->visibleRect(), nullptr);
                if (r.midY() <= 600 - 40 && (page == 2 || r.midX() < 450)) found.push_back(control);
            }
            return found;
        };
        const auto popUps = candidates();
        for (std::size_t i = 0; i < popUps.size(); ++i) {
            plat::ViewPtr popUp = popUps[i];
            // A control before this one took the page elsewhere (the summary): the page afresh.
            if (auto now = candidates(); std::find(now.begin(), now.end(), popUp) == now.end()) {
                const std::string name = describe(popUp);
                window = reachPage(s, page);
                ASSERT_TRUE(window) << page;
                w = std::to_string(s->number(window));
                popUp = nullptr;
                for (const auto& candidate : candidates())
                    if (describe(candidate) == name) popUp = candidate;
                if (!popUp) continue;
            }
            const std::string key = (page == 2 ? "designs: " : "design: ") + describe(popUp);
            const bool isPopUp = std::dynamic_pointer_cast<plat::PopUpButton>(popUp) || popUp->className() == "ORVByMenuButton";
            const plat::Rect r = popUp->convertRectTo(popUp->visibleRect(), nullptr);
            const Seen before = s->look();
            const std::size_t modals = s->modalsSeen.size();
            s->run("click " + w + " " + std::to_string(r.midX()) + " " + std::to_string(window->frame().height() - r.midY()));
            auto menu = plat::Menu::trackingMenu();
            if (!menu || plat::Menu::showings() == before.menus) {
                // Pop-up buttons must show their menus; other controls show one or do something else.
                if (isPopUp) findings.push_back({key, "a click shows no menu"});
                s->putBack(before);
                continue;
            }
            ++swept;
            // The first enabled item not ticked and not the title shown.
            std::string shown;
            if (auto button = std::dynamic_pointer_cast<plat::Button>(popUp)) shown = button->title();
            std::string item;
            for (const auto& candidate : menu->items())
                if (candidate && !candidate->isSeparatorItem() && !candidate->isHidden() && candidate->isEnabled() &&
                    candidate->state() == 0 && !candidate->title().empty() && candidate->title() != shown &&
                    shown.find(candidate->title()) == std::string::npos) {
                    item = candidate->title();
                    break;
                }
            if (item.empty()) {
                s->putBack(before);
                continue;  // nothing else to choose
            }
            s->run("choose " + item);
            const Seen after = s->look();
            bool changed = s->modalsSeen.size() > modals || after.pictures.size() != before.pictures.size();
            for (const auto& [shownWindow, picture] : after.pictures) {
                auto it = before.pictures.find(shownWindow);
                changed = changed || it == before.pictures.end() || it->second != picture;
            }
            if (!changed) findings.push_back({key, "choosing \"" + item + "\" changes nothing shown"});
            s->putBack(before);
        }
    }
    EXPECT_GE(swept, 3u) << "the designs' sort menu, the canvas's zoom and background menus at least";
    EXPECT_TRUE(findings.empty()) << report(findings);
}

TEST(ControlSweep, TheDesignPagesCanvas) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "design, canvas", [&] { return reachPage(s, 3); },
                          [](const plat::Rect& r) { return r.midX() < 450 && r.midY() <= 600 - 40; });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

TEST(ControlSweep, TheDesignPagesInspectorAndLibrary) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "design, inspector and library", [&] { return reachPage(s, 3); },
                          [](const plat::Rect& r) { return r.midX() >= 450 && r.midY() <= 600 - 40; });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// What a person does with the controls the sweep found dead before, through the run's commands:
// the sort button's menu shows (a window of its own, with its picture) and `choose Name` re-sorts;
// `find` finds a segment by its label; after a click on the canvas and going back, typing opens
// the projects' search.
TEST(ControlSweep, TheSortMenuAndTypingAfterTheCanvas) {
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 1);
    ASSERT_TRUE(window);
    const std::string w = std::to_string(s->number(window));
    auto find = [&](const std::string& text) -> plat::ViewPtr {
        plat::ViewPtr found;
        window->contentView()->forEachDescendant([&](plat::View& v) {
            auto control = dynamic_cast<plat::Control*>(&v);
            if (control && !v.isHiddenOrHasHiddenAncestor() && control->stringValue().rfind(text, 0) == 0) found = v.self();
        });
        return found;
    };
    auto clickOn = [&](const plat::ViewPtr& view) {
        const plat::Rect r = view->convertRectTo(view->visibleRect(), nullptr);
        s->run("click " + w + " " + std::to_string(r.midX()) + " " + std::to_string(window->frame().height() - r.midY()));
    };

    // The projects' sort menu, shown by a click with its picture, printed; Name chosen re-sorts.
    plat::ViewPtr sort;
    window->contentView()->forEachDescendant([&](plat::View& v) {
        if (v.className() == "ORVByMenuButton" && !v.isHiddenOrHasHiddenAncestor()) sort = v.self();
    });
    ASSERT_TRUE(sort) << texts(window);
    std::size_t from = s->printed().size();
    clickOn(sort);
    EXPECT_NE(s->printed().find("Menu shown: [", from), std::string::npos) << s->printed().substr(from);
    auto menu = plat::Menu::trackingMenu();
    ASSERT_TRUE(menu && menu->menuWindow() && menu->menuWindow()->isVisible()) << "the menu has its window";
    EXPECT_NE(s->number(menu->menuWindow()), 0) << "and its picture";
    s->run("choose Name");
    EXPECT_NE(s->printed().find("Chose \"Name\"", from), std::string::npos) << s->printed().substr(from);
    const std::string title = std::dynamic_pointer_cast<plat::Button>(sort)->attributedTitle().string();
    EXPECT_NE(title.find("Name"), std::string::npos) << title;

    // The project and its design, as README's trial opens them.
    s->run("click " + w + " 120 110");
    ASSERT_TRUE(s->waitUntil([&] { return find("Summary") != nullptr; }, 20));
    s->waitUntil([] { return false; }, 1.5);
    s->run("click " + w + " 90 115");
    ASSERT_TRUE(s->waitUntil([&] { return find("No Selection") != nullptr; }, 30));

    // A segmented control's segments are found by their labels: the notation switch's "HEX".
    from = s->printed().size();
    s->run("find " + w + " HEX");
    EXPECT_NE(s->printed().find("Found \"HEX\" in window " + w + " at ", from), std::string::npos) << s->printed().substr(from);

    // A layer chosen on the canvas (the red square), then back to the projects: typing searches.
    s->run("click " + w + " 262 142");
    s->run("click " + w + " 46 20");
    ASSERT_TRUE(s->waitUntil([&] { return find("Refresh") != nullptr; }, 20));
    s->run("type dem");
    EXPECT_TRUE(s->waitUntil([&] { return find("dem") != nullptr; }, 5)) << "typing opens the search: " << texts(window);
}

// The tags popover, as a person uses it: a click on Tags shows it (a window of its own, with its
// picture) with the keys in its field; `type alpha` and `key return` send the tag, or, as here
// where the stand-in service takes no WebSockets and the window's connection never connects, show
// the connection's alert; the field is emptied either way.
TEST(ControlSweep, TheTagsPopoverTakesATagTypedAndReturn) {
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 3);
    ASSERT_TRUE(window);
    const std::string w = std::to_string(s->number(window));
    plat::ViewPtr tagsButton;
    window->contentView()->forEachDescendant([&](plat::View& v) {
        auto button = dynamic_cast<plat::Button*>(&v);
        if (button && !v.isHiddenOrHasHiddenAncestor() && button->title() == "Tags" &&
            v.convertRectTo(v.bounds(), nullptr).midX() >= 450)
            tagsButton = v.self();
    });
    ASSERT_TRUE(tagsButton) << texts(window);
    std::set<const plat::Window*> before;
    for (const auto& shown : plat::Application::shared().orderedWindows())
        if (shown->isVisible()) before.insert(shown.get());
    const plat::Rect r = tagsButton->convertRectTo(tagsButton->visibleRect(), nullptr);
    const std::size_t from = s->printed().size();
    s->run("click " + w + " " + std::to_string(r.midX()) + " " + std::to_string(window->frame().height() - r.midY()));
    plat::WindowPtr popover;
    for (const auto& shown : plat::Application::shared().orderedWindows())
        if (shown->isVisible() && !before.count(shown.get())) popover = shown;
    ASSERT_TRUE(popover) << "no popover; the run printed:\n" << s->printed().substr(from);
    EXPECT_NE(s->number(popover), 0) << "the popover has its picture";
    std::shared_ptr<plat::TextField> field;
    popover->contentView()->forEachDescendant([&](plat::View& v) {
        if (auto text = std::dynamic_pointer_cast<plat::TextField>(v.self()); text && text->isEditable()) field = text;
    });
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderString(), "Add tags, separated by commas");

    s->closeModals = false;
    s->run("type alpha");
    EXPECT_EQ(field->stringValue(), "alpha") << "the popover has the keys";
    s->run("key return");
    const std::string printed = s->printed().substr(from);
    EXPECT_NE(printed.find("Alert \"Orvelt Plugin\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("Unable to perform your request."), std::string::npos) << printed;
    EXPECT_EQ(field->stringValue(), "") << "the field is emptied";
}
