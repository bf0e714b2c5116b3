/*
 * Builds a small scripted application on a simulated desktop and checks what comes back through
 * accessibility handles: attributes, actions, structure, hit tests, errors, observers and
 * time-outs. Tests change the tree through nodes and read it through handles, then use nodeOf to
 * compare the two sides. The fixture's frames are chosen so that single points tell the window,
 * the group and the button apart. Tests that need a window server or a manual clock open a scope
 * for it first, and notifications arrive only when the main run loop is drained.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include <unistd.h>

#include "accessibility/AX.h"
#include "accessibility/Desktop.h"
#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "ui/Window.h"
#include "windowserver/WindowServer.h"

using namespace plat::ax;

namespace {

// Expects the statement to throw the stand-in's error with the code.
#define EXPECT_AX_ERROR(statement, expected)                        \
    do {                                                            \
        try {                                                       \
            statement;                                              \
            ADD_FAILURE() << "no error from " #statement;           \
        } catch (const AXException& e) {                            \
            EXPECT_EQ(e.code(), expected) << e.error().description; \
        }                                                           \
    } while (0)

class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = desktop->addApplication(501, "Tool");
        window = app->addChild("AXWindow", {{"AXTitle", "Main"}});
        // In x and y the window spans 100-500 and 100-400, the group 100-300 and 150-250, the
        // button 110-160 and 160-180, and the field 320-420 and 150-170. The points used in the
        // hit tests below rely on these ranges.
        window->setFrame({100, 100, 400, 300});
        group = window->addChild("AXGroup")->setFrame({100, 150, 200, 100});
        ok = group->addChild("AXButton", {{"AXDescription", "OK"}})->setFrame({110, 160, 50, 20});
        field = window->addChild("AXTextField", {{"AXValue", "abc"}})->setFrame({320, 150, 100, 20});
    }

    // Declared before the nodes, so it is in place before SetUp uses it and is destroyed after
    // they are released.
    Desktop::Scope desktop;
    NodePtr app, window, group, ok, field;
};

TEST_F(AccessibilityTest, HandlesCompareNodesAndGoStaleWhenTheirPartIsRebuilt) {
    auto first = window->handle()->children("AXGroup");
    auto second = window->handle()->children("AXGroup");
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->size(), 1u);
    EXPECT_NE(first->front(), second->front());  // a new handle per read
    EXPECT_TRUE(*first->front() == *second->front());
    EXPECT_FALSE(*first->front() == *window->handle());

    auto oldButton = ok->handle();
    // The rebuild replaces the button along with its group, so handles taken earlier to either one
    // fail, although the new elements look the same.
    NodePtr rebuilt = group->rebuild();
    EXPECT_FALSE(group->isAlive());
    EXPECT_FALSE(ok->isAlive());
    EXPECT_AX_ERROR(first->front()->role(), AXError::invalidUIElement);
    EXPECT_AX_ERROR(oldButton->attribute("AXDescription"), AXError::invalidUIElement);

    // The path gives the elements reached by its last step, here the button in the rebuilt group.
    auto again = window->handle()->elementsAlongPath({"AXGroup", "AXButton"});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->front()->attribute("AXDescription"), plat::Value("OK"));
    EXPECT_FALSE(*again->front() == *oldButton);
    EXPECT_EQ(nodeOf(again->front()), rebuilt->children().front());
}

TEST_F(AccessibilityTest, AttributesAreTypedAbsentOrSettableAsScripted) {
    field->setSettable("AXValue");
    field->set("AXNumberOfCharacters", "three");  // wrong type: handed out as it is
    auto h = field->handle();

    // Reading an absent attribute gives nothing, while asking whether it is settable, further
    // down, is an error.
    EXPECT_TRUE(h->attribute("AXTitle").isNothing());
    EXPECT_EQ(h->attribute("AXNumberOfCharacters"), plat::Value("three"));
    EXPECT_EQ(rectValue(h->attribute("AXFrame")), plat::Rect(320, 150, 100, 20));
    EXPECT_FALSE(rangeValue(h->attribute("AXFrame")));
    EXPECT_TRUE(h->isAttributeSettable("AXValue"));
    EXPECT_FALSE(h->isAttributeSettable("AXRole"));
    EXPECT_AX_ERROR(h->isAttributeSettable("AXTitle"), AXError::attributeUnsupported);
    // AXRole exists but is not settable, and the write fails with the same code as an unsupported
    // attribute.
    EXPECT_AX_ERROR(h->setAttribute("AXRole", "AXButton"), AXError::attributeUnsupported);

    h->setAttribute("AXValue", "xyz");
    EXPECT_EQ(field->get("AXValue"), plat::Value("xyz"));

    // A hook decides what a write leaves: here focus reads back as the integer 1.
    field->set("AXFocused", false)->onSet("AXFocused", [](Node& n, const plat::Value& v) {
        // The hook replaces the plain store, so the value read back is what the hook set and not
        // the true that was written.
        n.set("AXFocused", v == plat::Value(true) ? 1 : 0);
    });
    h->setAttribute("AXFocused", true);
    EXPECT_EQ(h->attribute("AXFocused"), plat::Value(1));

    // Element-valued attributes come out as handles and go in from handles.
    field->set("AXTitleUIElement", ok);
    auto titled = h->attribute("AXTitleUIElement").objectAs<AXUIElement>();
    ASSERT_TRUE(titled);
    EXPECT_EQ(nodeOf(titled), ok);
}

TEST_F(AccessibilityTest, ActionsRunTheirScriptedEffects) {
    // addAction returns the node, so calls can be chained. An action without an effect is still
    // listed among the names.
    ok->addAction("AXPress", [this](Node&) { window->addChild("AXSheet"); })->addAction("AXShowMenu");
    auto h = ok->handle();
    EXPECT_EQ(h->actionNames(), (std::vector<std::string>{"AXPress", "AXShowMenu"}));
    h->performAction("AXPress");
    EXPECT_TRUE(window->find("AXSheet"));
    // The button does have actions, but none of this name.
    EXPECT_AX_ERROR(h->performAction("AXConfirm"), AXError::actionUnsupported);
}

TEST_F(AccessibilityTest, StructureQueries) {
    auto second = window->addChild("AXButton", {{"AXDescription", "Cancel"}});
    window->setNavigationOrder({second, field, group});
    auto w = window->handle();

    auto byRole = w->children("AXButton");
    ASSERT_TRUE(byRole);
    // Only direct children count: the OK button sits inside the group and is left out.
    ASSERT_EQ(byRole->size(), 1u);
    EXPECT_EQ(nodeOf(byRole->front()), second);
    auto nav = w->childrenInNavigationOrder();
    ASSERT_TRUE(nav);
    ASSERT_EQ(nav->size(), 3u);
    // The order given to setNavigationOrder comes back, not the order in which the children were
    // added.
    EXPECT_EQ(nodeOf(nav->front()), second);
    EXPECT_EQ(nodeOf((*w->childrenInNavigationOrder("AXGroup")).front()), group);
    // No child with the role gives an empty list, unlike a path that reaches nothing or an element
    // without children, which give no list at all.
    EXPECT_TRUE(w->children("AXTable")->empty());

    EXPECT_FALSE(w->elementsAlongPath({"AXGroup", "AXTable"}));  // nothing reached: no list
    field->set("AXChildren", plat::Value());                     // no children list at all
    EXPECT_FALSE(field->handle()->children());

    auto button = ok->handle();
    EXPECT_EQ(nodeOf(button->parent()), group);
    EXPECT_EQ(button->pid(), 501);
    EXPECT_TRUE(*button->applicationElement() == *app->handle());
    // The button has no number of its own and reports that of the window above it. The application
    // has none at or above it, so the same call fails there.
    EXPECT_EQ(button->windowId(), *window->windowNumber());
    EXPECT_AX_ERROR(app->handle()->windowId(), AXError::failure);
    // The value is kept in a variable because array() points into it; a temporary would be gone
    // before the checks below.
    const plat::Value list = app->handle()->attribute("AXWindows");
    const plat::Array* windows = list.array();
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->size(), 1u);
    EXPECT_EQ(nodeOf(button->attribute("AXWindow").objectAs<AXUIElement>()), window);
    // Making a handle for an unknown pid succeeds; the error comes with the first call on it.
    EXPECT_AX_ERROR(AXUIElement::application(999)->role(), AXError::invalidUIElement);
}

TEST_F(AccessibilityTest, HitTestsFindTheTopmostDeepestElement) {
    auto other = desktop->addApplication(502, "Other");  // now in front
    auto cover = other->addChild("AXWindow")->setFrame({0, 0, 150, 150});

    // (120, 170) lies in the window, the group and the button, and the deepest one answers. (250,
    // 200) is right of the button, which ends at x = 160, so the group does.
    EXPECT_EQ(nodeOf(app->handle()->elementAtPosition(120, 170)), ok);
    EXPECT_EQ(nodeOf(app->handle()->elementAtPosition(250, 200)), group);
    EXPECT_FALSE(app->handle()->elementAtPosition(50, 50));
    // Only an application or the system-wide element can be asked what is at a point.
    EXPECT_AX_ERROR(ok->handle()->elementAtPosition(120, 170), AXError::illegalArgument);

    auto systemWide = AXUIElement::systemWide();
    systemWide->setMessagingTimeout(0.1f);
    EXPECT_FLOAT_EQ(*desktop->systemWideMessagingTimeout(), 0.1f);
    // Both windows hold (120, 120): cover reaches to 150 each way and the tool's window starts at
    // 100. The group starts at y = 150, so once the tool is in front its window itself answers.
    EXPECT_EQ(nodeOf(systemWide->elementAtPosition(120, 120)), cover);
    desktop->bringToFront(501);
    EXPECT_EQ(nodeOf(systemWide->elementAtPosition(120, 120)), window);
    EXPECT_FALSE(systemWide->elementAtPosition(-5, -5));
}

TEST_F(AccessibilityTest, InjectedErrorsFailTheirCallsThenTheElementAnswers) {
    // The count is used up by matching calls: two reads fail and the third answers. The read of
    // AXRole before them does not use it up.
    ok->inject(Call::copyAttribute, "AXDescription", AXError::cannotComplete, 2);
    // An empty name matches any action, and a count of -1 does not run out. The button has no
    // AXPress action, yet the injected error is the one reported.
    ok->inject(Call::performAction, "", AXError::apiDisabled, -1);
    auto h = ok->handle();
    EXPECT_EQ(h->attribute("AXRole"), plat::Value("AXButton"));  // other attributes answer
    EXPECT_AX_ERROR(h->attribute("AXDescription"), AXError::cannotComplete);
    EXPECT_AX_ERROR(h->attribute("AXDescription"), AXError::cannotComplete);
    EXPECT_EQ(h->attribute("AXDescription"), plat::Value("OK"));
    for (int i = 0; i < 3; ++i) EXPECT_AX_ERROR(h->performAction("AXPress"), AXError::apiDisabled);
}

TEST_F(AccessibilityTest, CallsAreCountedByKindAndName) {
    // Clears what was counted before, so the totals below cover just the calls that follow.
    desktop->resetCalls();
    auto h = ok->handle();
    h->attribute("AXDescription");
    h->attribute("AXDescription");
    h->isAttributeSettable("AXRole");
    window->handle()->children("AXGroup");  // AXChildren, then each child's AXRole

    EXPECT_EQ(ok->calls(Call::copyAttribute, "AXDescription"), 2u);
    EXPECT_EQ(ok->calls(Call::copyAttribute), 2u);
    EXPECT_EQ(desktop->calls(Call::copyAttribute, "AXRole"), 2u);
    EXPECT_EQ(desktop->calls(Call::isAttributeSettable), 1u);
    // Two reads of AXDescription, one settable query, one read of AXChildren, and one AXRole read
    // each for the group and the field make six.
    EXPECT_EQ(desktop->calls(), 6u);
}

TEST(AccessibilityErrors, OneCasePerPlatformCode) {
    std::set<std::string> names;
    for (int code = -25214; code <= -25200; ++code) {
        AXException e{AXError(code)};
        EXPECT_EQ(e.error().domain, "AXError");
        EXPECT_EQ(e.error().code, code);
        EXPECT_EQ(e.error().description.rfind("kAXError", 0), 0u);
        names.insert(e.error().description);
    }
    // The range from -25214 to -25200 holds 15 codes, so 15 different names mean that no two codes
    // share one.
    EXPECT_EQ(names.size(), 15u);
    EXPECT_EQ(errorName(AXError::cannotComplete), "kAXErrorCannotComplete");
    EXPECT_EQ(errorName(AXError::invalidUIElement), "kAXErrorInvalidUIElement");
}

TEST_F(AccessibilityTest, ObserversHearTheirProcessOnTheMainRunLoop) {
    // Empties the main queue of blocks left from earlier, as the drain results below are compared
    // with exact counts.
    plat::RunLoop::drain();
    std::vector<std::pair<std::string, bool>> heard;  // notification, on the main thread
    NodePtr created;
    auto observer = AXObserver::create(501, [&](const ElementRef& e, const std::string& n) {
        heard.emplace_back(n, plat::isMainThread());
        if (n == "AXWindowCreated") created = nodeOf(e);
    });
    observer->addNotification(app->handle(), "AXWindowCreated");
    EXPECT_AX_ERROR(observer->addNotification(app->handle(), "AXWindowCreated"),
                    AXError::notificationAlreadyRegistered);
    EXPECT_AX_ERROR(AXObserver::create(999, [](const ElementRef&, const std::string&) {}),
                    AXError::illegalArgument);
    auto other = desktop->addApplication(502, "Other");
    other->addChild("AXWindow");  // another process: not heard

    NodePtr sheet;
    // The window is added on another thread to show that the callback still arrives on the main
    // one.
    std::thread worker([&] { sheet = app->addChild("AXWindow", {{"AXTitle", "Second"}}); });
    worker.join();
    EXPECT_TRUE(heard.empty());  // posted, not called inline
    // Just the tool's window was queued; the one from process 502 does not match the observer's
    // pid.
    EXPECT_EQ(plat::RunLoop::drain(), 1u);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, "AXWindowCreated");
    EXPECT_TRUE(heard[0].second);
    // The handle passed to the callback leads to the very node that addChild returned.
    EXPECT_EQ(created, sheet);
    EXPECT_TRUE(sheet->windowNumber());

    observer->removeNotification(app->handle(), "AXWindowCreated");
    app->addChild("AXWindow");
    EXPECT_EQ(plat::RunLoop::drain(), 0u);
    EXPECT_AX_ERROR(observer->removeNotification(app->handle(), "AXWindowCreated"),
                    AXError::notificationNotRegistered);
}

TEST_F(AccessibilityTest, TrustStaysOffUntilGrantedAndPromptsAreRecorded) {
    EXPECT_FALSE(isProcessTrusted());
    EXPECT_FALSE(isProcessTrustedWithOptions(true));
    EXPECT_FALSE(isProcessTrustedWithOptions(false));
    // Only the call that asked for a prompt is recorded; the plain query and the one with false
    // are not.
    EXPECT_EQ(desktop->trustPromptRequests(), 1u);
    desktop->setProcessTrusted(true);
    EXPECT_TRUE(isProcessTrusted());
}

TEST_F(AccessibilityTest, AQuitApplicationLeavesOnlyInvalidHandles) {
    auto h = ok->handle();
    desktop->terminate(501);
    // The handle was made while the application ran. It stays usable as an object, but its calls
    // fail once the node has gone.
    EXPECT_AX_ERROR(h->role(), AXError::invalidUIElement);
    EXPECT_AX_ERROR(AXUIElement::application(501)->role(), AXError::invalidUIElement);
    EXPECT_TRUE(desktop->applications().empty());
}

}  // namespace

TEST_F(AccessibilityTest, SlowAndHungApplicationsAnswerWithinTheTimeOutOrNotAtAll) {
    // Waiting is recorded on this clock, so the test can compare exact durations.
    plat::ManualClock::Scope clock;
    auto h = ok->handle();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        double waited;
        bool answers;
    };
    // The order matters, because the time-outs set here outlast their case. The platform's default
    // is tried before any is set, and the handle's 0.5 then also limits the last two cases. There
    // the waits of 1.0 and of a hung group are both cut to 0.5, although the system-wide time-out
    // is still 2.0.
    const Case cases[] = {
        {"slow application", [&] { app->setResponseTime(0.3); }, 0.3, true},
        {"hung application, the platform's time-out", [&] { app->hang(); }, kDefaultMessagingTimeout, false},
        {"hung application, the system-wide time-out",
         [&] {
             app->hang();
             AXUIElement::systemWide()->setMessagingTimeout(2.0f);
         },
         2.0, false},
        {"hung application, the handle's own time-out",
         [&] {
             app->hang();
             h->setMessagingTimeout(0.5f);
         },
         0.5, false},
        {"slower than the handle waits", [&] { ok->setResponseTime(1.0); }, 0.5, false},
        {"a hung element in an answering application", [&] { group->hang(); }, 0.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        clock->clearSleeps();
        // The count grows from case to case, so the difference is checked. A call that times out
        // is counted like one that answers.
        const std::size_t before = ok->calls(Call::copyAttribute, "AXDescription");
        if (c.answers) {
            EXPECT_EQ(h->attribute("AXDescription"), plat::Value("OK"));
        } else {
            EXPECT_AX_ERROR(h->attribute("AXDescription"), AXError::cannotComplete);
        }
        EXPECT_EQ(clock->sleeps(), std::vector<double>{c.waited});
        EXPECT_EQ(ok->calls(Call::copyAttribute, "AXDescription") - before, 1u);
        // What is not below the hung or slow node answers at once.
        clock->clearSleeps();
        // This holds for the first and last cases. With the slow application the field waits once
        // as well; with the hung group it does not wait, since it lies beside the group and not
        // below it.
        if (c.answers || group->responseTime() > 0) {
            EXPECT_EQ(field->handle()->attribute("AXValue"), plat::Value("abc"));
            EXPECT_EQ(clock->sleeps().size(), c.answers ? 1u : 0u);
        }
        // Undoes the delay on each node a case may have touched, so that it does not leak into the
        // next.
        app->setResponseTime(0);
        group->setResponseTime(0);
        ok->setResponseTime(0);
    }
    // The system-wide hit test waits for the application under the point, with its own time-out.
    app->hang();
    auto systemWide = AXUIElement::systemWide();
    systemWide->setMessagingTimeout(0.1f);
    clock->clearSleeps();
    EXPECT_AX_ERROR(systemWide->elementAtPosition(120, 170), AXError::cannotComplete);
    // The time-out is a float, and 0.1f widened to double differs from 0.1, so the expected value
    // is widened in the same way.
    EXPECT_EQ(clock->sleeps(), std::vector<double>{double(0.1f)});
    EXPECT_FALSE(systemWide->elementAtPosition(-5, -5));  // nothing there to ask
    // Asking for the pid does not go to the application.
    EXPECT_EQ(h->pid(), 501);
}

TEST_F(AccessibilityTest, TheSystemWideHitTestTakesTheWindowInFrontOnTheWindowServer) {
    plat::ws::Server::Scope server;
    auto other = desktop->addApplication(502, "Other");  // in front among the applications
    auto cover = other->addChild("AXWindow")->setFrame({0, 0, 150, 150});
    // Gives the window server an entry with the node's own number, pid and bounds; the hit test
    // matches the two sides by that number.
    auto publish = [&](const NodePtr& w) {
        plat::ws::WindowSpec spec;
        spec.number = plat::ws::WindowID(*w->windowNumber());
        spec.ownerPid = w->pid();
        spec.bounds = *w->frame();
        return server->addWindow(spec);
    };
    const auto mine = publish(window), theirs = publish(cover);  // the later one in front
    auto systemWide = AXUIElement::systemWide();
    EXPECT_EQ(nodeOf(systemWide->elementAtPosition(120, 120)), cover);

    server->orderFront(mine);  // the window server, not the order of the applications, decides
    EXPECT_EQ(nodeOf(systemWide->elementAtPosition(120, 120)), window);
    // The tool's window is in front but starts at x = 100, so the point falls through to cover.
    EXPECT_EQ(nodeOf(systemWide->elementAtPosition(50, 50)), cover);

    server->setOnScreen(mine, false);  // off screen: what lies behind it answers
    EXPECT_EQ(nodeOf(systemWide->elementAtPosition(120, 120)), cover);
    // Cover ends at y = 150 and does not hold this point. The tool's window does, but the server
    // knows it and is not showing it, so it is not tried as an unknown window either.
    EXPECT_EQ(nodeOf(systemWide->elementAtPosition(120, 170)), nullptr);
    server->setOnScreen(mine, true);
    server->orderFront(theirs);
    EXPECT_EQ(nodeOf(systemWide->elementAtPosition(120, 120)), cover);
    // Being in front is not enough: the point is below cover's lower edge, so the search goes on
    // to the tool's window and its button.
    EXPECT_EQ(nodeOf(systemWide->elementAtPosition(120, 170)), ok);
}

TEST_F(AccessibilityTest, TheSystemWideHitTestAnswersThisApplicationsOwnWindowsByNumber) {
    plat::ws::Server::Scope server;
    const auto published = plat::ws::WindowID(*window->windowNumber());
    plat::ws::WindowSpec spec;
    spec.number = published;
    spec.ownerPid = 501;
    spec.bounds = *window->frame();
    server->addWindow(spec);
    // Ours over the left of the tool's window: (100, 100)-(250, 250) from the top left.
    const double h = plat::Screen::primaryHeight();
    // Window frames here count y from the bottom of the screen. A lower edge 250 below the top is
    // therefore at h - 250, and with a height of 150 the upper edge lies 100 below the top.
    auto own = std::make_shared<plat::Window>(plat::Rect(100, h - 250, 150, 150));
    own->orderFront();
    auto systemWide = AXUIElement::systemWide();
    auto hit = systemWide->elementAtPosition(120, 170);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->windowId(), std::int64_t(own->windowNumber()));
    EXPECT_EQ(hit->pid(), ::getpid());
    // The element is a window itself, so its AXWindow attribute leads back to it.
    EXPECT_TRUE(*hit->attribute("AXWindow").objectAs<AXUIElement>() == *hit);
    // Ours ends at x = 250, so 260 is beside it, but still inside the group, which reaches to 300.
    EXPECT_EQ(nodeOf(systemWide->elementAtPosition(260, 200)), group) << "beside ours, the tool answers";

    // Behind the tool's window ours is covered; clicking through it, it is passed.
    server->orderFront(published);
    EXPECT_EQ(nodeOf(systemWide->elementAtPosition(120, 170)), ok);
    own->orderFront();
    // A window that lets clicks through is left out of the hit test even when it is in front, and
    // returns once the setting is taken back.
    own->setIgnoresMouseEvents(true);
    EXPECT_EQ(nodeOf(systemWide->elementAtPosition(120, 170)), ok);
    own->setIgnoresMouseEvents(false);
    EXPECT_EQ(systemWide->elementAtPosition(120, 170)->windowId(), std::int64_t(own->windowNumber()));
    own->close();
    EXPECT_EQ(nodeOf(systemWide->elementAtPosition(120, 170)), ok);
}

TEST_F(AccessibilityTest, AMovedWindowCarriesItsElementsAndAResizeLeavesThem) {
    auto bare = group->addChild("AXStaticText");  // reports no frame
    // The window moves by (50, -20) at an unchanged size, and each frame below it moves by the
    // same amount: the field goes from (320, 150) to (370, 130).
    window->setFrame({150, 80, 400, 300});
    EXPECT_EQ(group->frame(), plat::Rect(150, 130, 200, 100));
    EXPECT_EQ(ok->frame(), plat::Rect(160, 140, 50, 20));
    EXPECT_EQ(field->frame(), plat::Rect(370, 130, 100, 20));
    EXPECT_EQ(pointValue(ok->handle()->attribute("AXPosition")), (plat::Point{160, 140}));
    // The move must not invent a frame for an element that reported none.
    EXPECT_FALSE(bare->frame());

    // The origin is unchanged, so there is no offset to pass on and the button stays where it was.
    window->setFrame({150, 80, 600, 500});
    EXPECT_EQ(ok->frame(), plat::Rect(160, 140, 50, 20));
}

TEST_F(AccessibilityTest, AClosedWindowRunsItsCloseEffectOnceAndARebuiltOneHandsItOver) {
    int closed = 0, other = 0;
    window->onClose([&] { ++closed; });
    auto second = app->addChild("AXWindow")->onClose([&] { ++other; });
    // Rebuilding is not closing: the effect passes to the copy and the count stays at zero.
    NodePtr rebuilt = window->rebuild();
    EXPECT_EQ(closed, 0);
    rebuilt->removeFromParent();
    // The second removal finds a node that has gone and does nothing, so the count stays at one.
    rebuilt->removeFromParent();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(other, 0);
    // Quitting ends the windows still under the application. Repeating it finds nothing left to
    // end.
    desktop->terminate(501);  // its application quits
    desktop->terminate(501);
    EXPECT_EQ(other, 1);
}
