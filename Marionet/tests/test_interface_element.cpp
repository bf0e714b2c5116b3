/*
 * Checks the basic services of a wrapped element: finding children by role and position, process
 * and window number, focus, value and frame. A child is handed out without any request and is
 * looked up through its parent when it is used. It can therefore outlive a rebuild of the window's
 * group, but not the release of its parent wrapper. Counters on desktop show which requests were
 * really made.
 */
#include "XcodeTest.h"

namespace marionet_test {
namespace {

using Location = AXInterfaceElement::ChildLocation;
using orvtest::desktop::textField;

class InterfaceElementTest : public XcodeTest {
protected:
    // The "Details" group of the basic window, found again after it is rebuilt.
    std::shared_ptr<XCInspectorGroup> details() {
        return std::make_shared<XCInspectorGroup>(finder("AXGroup", "AXDescription", "Details"));
    }
};

TEST_F(InterfaceElementTest, FindersNameTheChildTheyMissed) {
    textField(ui.group, "first", std::nullopt, "", {550, 220, 100, 22});
    textField(ui.group, "second", std::nullopt, "", {550, 250, 100, 22});
    auto group = details();
    struct Case {
        std::shared_ptr<AXInterfaceElement> child;
        AXElementError error;
    };
    // The group holds two text fields, so the valid indexes are 0 and 1. Index 2 is the first one
    // past the end, and -1 is refused, not counted from the end. The number after the bracket in
    // the message is the count of fields found. A role with no children at all gets a message of
    // its own.
    const Case cases[] = {
        {group->textField(Location::index(2)),
         AXElementError::notFound(
             "XCInspectorGroup children with role AXTextField: index 2 is out of scope (2")},
        {group->textField(Location::index(-1)),
         AXElementError::notFound(
             "XCInspectorGroup children with role AXTextField: index -1 is out of scope (2")},
        {group->slider(Location::last()),
         AXElementError::notFound("XCInspectorGroup: no children with role AXSlider")},
        {group->popUpButton(Location::first()),
         AXElementError::notFound("XCInspectorGroup: no children with role AXPopUpButton")},
    };
    // This has to come before the loop, since value() makes the first requests.
    EXPECT_EQ(desktop->calls(), 0u);  // handing out children asks nothing
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.text());
        expectError([&] { c.child->value(); }, c.error);
    }
}

TEST_F(InterfaceElementTest, AFoundChildFollowsItsParentAndFailsOnceTheParentIsReleased) {
    textField(ui.group, "first", std::nullopt, "", {550, 220, 100, 22});
    textField(ui.group, "second", std::nullopt, "", {550, 250, 100, 22});
    auto group = details();
    auto second = group->textField(Location::index(1));
    auto last = group->textField(Location::last());
    // Only second is used before the rebuild. Afterwards it must be found anew, while last is
    // looked up for the first time, so both situations are covered.
    EXPECT_EQ(second->identifier(), "second");
    ui.group = ui.group->rebuild();
    EXPECT_EQ(second->identifier(), "second");
    EXPECT_EQ(last->identifier(), "second");

    group.reset();
    // Rebuilding once more makes the element held by second stale; finding it again would need the
    // group released above.
    ui.group = ui.group->rebuild();
    expectError([&] { second->value(); }, AXElementError::parentGone("inspector group"));
}

TEST_F(InterfaceElementTest, ProcessAndWindowNumberAreAskedOnce) {
    auto window = on<AXInterfaceElement>(xcode.window);
    EXPECT_EQ(window->pid(), xcode.app.pid);
    EXPECT_EQ(window->pid(), xcode.app.pid);
    EXPECT_EQ(window->windowId(), *xcode.window->windowNumber());
    EXPECT_EQ(window->windowId(), *xcode.window->windowNumber());
    // Two calls of pid and two of windowId led to one request each, so the wrapper keeps the
    // answers. The counts are taken before other wrappers are asked.
    EXPECT_EQ(desktop->calls(Call::pid), 1u);
    EXPECT_EQ(desktop->calls(Call::windowId), 1u);

    auto running = window->runningApplication();
    // Stops the test here if there is no application, because the next line dereferences the
    // result.
    ASSERT_TRUE(running);
    EXPECT_EQ(running->bundleIdentifier, "com.apple.dt.Xcode");
    // The basic application is not among the workspace's running applications.
    EXPECT_FALSE(on<AXInterfaceElement>(ui.window)->runningApplication());
}

TEST_F(InterfaceElementTest, FocusIsWrittenAsAnIntegerAndChildrenAreTestedByRole) {
    auto area = on<AXInterfaceElement>(ui.textArea);
    area->setFocused(true);
    EXPECT_EQ(ui.textArea->get("AXFocused"), plat::Value(1));
    // Taking the focus away writes 0; the attribute is not removed.
    area->setFocused(false);
    EXPECT_EQ(ui.textArea->get("AXFocused"), plat::Value(0));

    auto window = on<AXInterfaceElement>(ui.window);
    EXPECT_TRUE(window->hasChild("AXToolbar"));
    EXPECT_FALSE(window->hasChild("AXSlider"));
    EXPECT_EQ(window->subgroups().size(), 1u);
    EXPECT_EQ(on<AXInterfaceElement>(ui.label)->value(), "Details");
    EXPECT_EQ(on<AXInterfaceElement>(ui.okButton)->frame(), plat::Rect(880, 650, 80, 24));
}

}  // namespace
}  // namespace marionet_test
