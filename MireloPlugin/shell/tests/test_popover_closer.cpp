// Popovers close through the closer: a mouse-down outside them (here or in another application),
// Escape for the latest one, never a click in the modal window.
#include <gtest/gtest.h>

#include "shell/PopoverCloser.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Event.h"
#include "ui/Popover.h"
#include "ui/ViewController.h"

using namespace mirelo;

namespace {

// A window with three popovers shown from it, in order, with transient behaviour.
struct ThreePopovers {
    std::shared_ptr<plat::Window> window = std::make_shared<plat::Window>(plat::Rect(100, 100, 400, 300));
    std::shared_ptr<plat::ViewController> presenter = std::make_shared<plat::ViewController>();
    std::vector<std::shared_ptr<plat::ViewController>> contents;
    // Member initialisers run before the constructor's body, so the closer exists before the first
    // popover is shown and can take over all three.
    std::shared_ptr<PopoverCloser> closer = PopoverCloser::make();

    ThreePopovers() {
        window->orderFront();
        presenter->setView(window->contentView());
        for (int i = 0; i < 3; ++i) {
            // The anchors start at x 20, 120 and 220 and are 80 wide, so they do not overlap and
            // the last ends at 300 in a window 400 wide.
            auto anchor = std::make_shared<plat::Button>(plat::Rect(20 + 100 * i, 20, 80, 24), "b");
            window->contentView()->addSubview(anchor);
            auto content = std::make_shared<plat::ViewController>();
            content->setView(std::make_shared<plat::View>(plat::Rect(0, 0, 120, 60)));
            // Asks for transient behaviour on purpose: the closer has to change it, and a popover
            // that is still transient was not taken over.
            presenter->presentAsPopover(content, anchor->bounds(), anchor, plat::RectEdge::MaxY,
                                        plat::PopoverBehavior::Transient);
            contents.push_back(content);
        }
    }
    // Closes what a test left open before the window goes. A content whose popover has already
    // closed may have none, hence the check.
    ~ThreePopovers() {
        for (auto& content : contents)
            if (auto popover = content->presentationPopover()) popover->close();
        window->orderOut();
    }
    std::shared_ptr<plat::Popover> popover(int i) const { return contents[i]->presentationPopover(); }
    // One flag for each popover in the order shown, the latest last. A missing popover counts as
    // not shown, so {true, true, false} means that the latest has closed.
    std::vector<bool> shown() const {
        std::vector<bool> result;
        for (int i = 0; i < 3; ++i) result.push_back(popover(i) && popover(i)->isShown());
        return result;
    }
    // A mouse-down at a fixed point: the tests vary only the window it belongs to. A null window
    // stands for a click that hit none of this application's windows.
    static plat::EventPtr click(const plat::WindowPtr& in) {
        return plat::Event::mouse(plat::EventType::LeftMouseDown, plat::Point{5, 5}, in);
    }
};

}  // namespace

TEST(PopoverCloser, ShownPopoversAreTakenOverAndAClickInsideOneClosesTheOthers) {
    ThreePopovers set;
    ASSERT_EQ(set.closer->popovers().size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(set.popover(i)->behavior(), plat::PopoverBehavior::ApplicationDefined);

    // A sheet on a child window of the middle popover's window counts as inside it.
    auto child = std::make_shared<plat::Window>(plat::Rect(0, 0, 50, 50), plat::WindowStyle::Borderless);
    // Builds two links, from the sheet to the child window and from there to the popover's window.
    // The click lands in the sheet, so the closer has to follow both to find that popover 1
    // contains it.
    set.popover(1)->window()->addChildWindow(child);
    auto sheet = std::make_shared<plat::Window>(plat::Rect(0, 0, 40, 40), plat::WindowStyle::Borderless);
    child->beginSheet(sheet);
    plat::Application::shared().sendEvent(ThreePopovers::click(sheet));
    EXPECT_EQ(set.shown(), (std::vector<bool>{false, true, false}));
    // A closed popover also leaves the closer's list, so only the middle one is still held.
    EXPECT_EQ(set.closer->popovers().size(), 1u);
    // Undone from the outermost link inwards, before the fixture's destructor closes the middle
    // popover.
    child->endSheet(sheet);
    set.popover(1)->window()->removeChildWindow(child);
}

TEST(PopoverCloser, ClicksElsewhereAndInTheModalWindow) {
    {
        ThreePopovers set;
        plat::Application::shared().postOtherApplicationEvent(ThreePopovers::click(nullptr));
        EXPECT_EQ(set.shown(), (std::vector<bool>{false, false, false})) << "another application's click";
        EXPECT_TRUE(set.closer->popovers().empty());
    }
    {
        ThreePopovers set;
        // This window holds the anchors and presents the popovers, but it lies inside none of
        // them, so a click there counts as outside for all three.
        plat::Application::shared().sendEvent(ThreePopovers::click(set.window));
        EXPECT_EQ(set.shown(), (std::vector<bool>{false, false, false})) << "a click in the popovers' own window";
    }
    {
        ThreePopovers set;
        auto modal = std::make_shared<plat::Window>(plat::Rect(0, 0, 200, 100));
        // The modal window has no tie to the popovers, so its click would otherwise close them all
        // as in the case above. Only the running modal session spares them.
        auto session = plat::Application::shared().beginModalSessionForWindow(modal);
        plat::Application::shared().sendEvent(ThreePopovers::click(modal));
        EXPECT_EQ(set.shown(), (std::vector<bool>{true, true, true})) << "a click in the modal window";
        // The application object is shared, so a session left running would carry over into the
        // tests that follow.
        plat::Application::shared().endModalSession(session);
        modal->orderOut();
    }
}

TEST(PopoverCloser, EscapeClosesTheLatestThenTheOneBeforeAndTheKeyGoesOn) {
    ThreePopovers set;
    int reached = 0;
    // Added after the fixture has made its closer, and returns the event unchanged. It counts the
    // keys that still arrive once the closer has had its turn.
    auto after = plat::Application::shared().addLocalMonitor(PopoverCloser::kKeyUpMask, [&](const plat::EventPtr& e) {
        ++reached;
        return e;
    });
    auto escape = [] { return plat::Event::key(plat::EventType::KeyUp, plat::KeyCode::Escape, "\x1b"); };
    plat::Application::shared().sendEvent(plat::Event::key(plat::EventType::KeyUp, plat::KeyCode::A, "a"));
    EXPECT_EQ(set.shown(), (std::vector<bool>{true, true, true})) << "another key";
    plat::Application::shared().sendEvent(escape());
    EXPECT_EQ(set.shown(), (std::vector<bool>{true, true, false}));
    plat::Application::shared().sendEvent(escape());
    EXPECT_EQ(set.shown(), (std::vector<bool>{true, false, false}));
    // Closed by hand, so the third Escape finds nothing to close. The count of 4 is the "a" key
    // plus three Escapes.
    set.popover(0)->close();
    plat::Application::shared().sendEvent(escape());
    EXPECT_EQ(reached, 4) << "every key-up passes on, also with nothing left to close";
    plat::Application::shared().removeMonitor(after);

    // Gone with its plugin: nothing is taken over any more.
    std::weak_ptr<PopoverCloser> weak = set.closer;
    // The fixture holds the last strong reference. If the application's monitors or observers kept
    // the closer alive, the weak pointer would not expire here.
    set.closer.reset();
    EXPECT_TRUE(weak.expired());
    auto content = std::make_shared<plat::ViewController>();
    content->setView(std::make_shared<plat::View>(plat::Rect(0, 0, 50, 50)));
    set.presenter->presentAsPopover(content, plat::Rect(), set.window->contentView(), plat::RectEdge::MaxY,
                                    plat::PopoverBehavior::Transient);
    EXPECT_EQ(content->presentationPopover()->behavior(), plat::PopoverBehavior::Transient);
    // This content is not in the fixture's list, so its destructor would not close the popover.
    content->presentationPopover()->close();
}
