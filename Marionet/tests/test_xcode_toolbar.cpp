/*
 * Checks how toolbar parts are found, shared and kept alive across several Xcode releases. A part
 * object asks nothing when it is fetched; its element is searched for at the first operation,
 * which is also where a missing part fails. Tests therefore count attribute reads and calls around
 * an operation, and drop strong references to see which object keeps which alive.
 */
#include "XcodeReleaseTest.h"

namespace marionet_test {
namespace {

class XcodeToolbarTest : public XcodeReleaseTest {
protected:
    // The count runs on over the whole test, so callers take a value before an operation and
    // compare the difference.
    std::size_t reads(const char* attribute) const {
        return release->viewGroup->calls(Call::copyAttribute, attribute);
    }
};

TEST_F(XcodeToolbarTest, ViewGroupItemsShareOneReadOfTheChildren) {
    auto toolbar = open("11.3")->toolbar();
    auto group = toolbar->viewGroup();
    EXPECT_EQ(toolbar->viewGroup(), group);
    desktop->resetCalls();
    auto third = group->item(2);
    // While the caller holds the button, the group hands out the same object again.
    EXPECT_EQ(group->item(2), third);
    EXPECT_EQ(desktop->calls(), 0u);  // nothing asked before the first operation

    const std::size_t before = reads("AXChildrenInNavigationOrder");
    EXPECT_EQ(group->item(0)->title(), "Hide or show the Navigator");
    // The one read brought three children. Serving item 0 used up its entry, which leaves 2, and
    // item 1 below leaves 1.
    EXPECT_EQ(group->children()->size(), 2u);
    EXPECT_EQ(group->item(1)->title(), "Hide or show the Debug area");
    EXPECT_EQ(reads("AXChildrenInNavigationOrder") - before, 1u);
    EXPECT_EQ(group->children()->size(), 1u);  // each child read ahead serves one fetch
    EXPECT_EQ(group->items().size(), 1u);      // only the third button is still held

    // The button keeps its group; the group does not keep the button.
    std::weak_ptr<XCToolbarViewGroup> weakGroup = group;
    group.reset();
    // The toolbar's reference is the last one outside the button, so from here only the button
    // keeps the group alive.
    toolbar->setViewGroup(nullptr);
    EXPECT_FALSE(weakGroup.expired());
    EXPECT_TRUE(third->isSelected());
    third.reset();
    EXPECT_TRUE(weakGroup.expired());

    // The toolbar makes a new group after the old one was cleared. Index 7 is past the end, yet
    // item() accepts it and only press() fails.
    expectError([&] { toolbar->viewGroup()->item(7)->press(); },
                AXElementError::notFound("toolbar viewGroup item at 7"));
}

TEST_F(XcodeToolbarTest, BeforeAppKit1404_13TheViewGroupReadsItsPlainChildren) {
    // The two versions sit on either side of the limit: 1404.13 itself already uses the navigation
    // order.
    const std::pair<double, const char*> versions[] = {{1404.13, "AXChildrenInNavigationOrder"},
                                                       {1404.12, "AXChildren"}};
    auto toolbar = open("9.4.1")->toolbar();
    for (const auto& [appKit, attribute] : versions) {
        SCOPED_TRACE(attribute);
        SystemSettings::setAppKitVersionNumber(appKit);
        // Clears the group kept from the round before, so the children are read anew under the
        // version just set.
        toolbar->setViewGroup(nullptr);
        const std::size_t plain = reads("AXChildren"), ordered = reads("AXChildrenInNavigationOrder");
        EXPECT_EQ(toolbar->viewGroup()->item(1)->title(), "Hide or show the Debug area");
        EXPECT_EQ(reads("AXChildren") - plain, std::string(attribute) == "AXChildren" ? 1u : 0u);
        EXPECT_EQ(reads("AXChildrenInNavigationOrder") - ordered,
                  std::string(attribute) == "AXChildren" ? 0u : 1u);
    }
}

TEST_F(XcodeToolbarTest, PartsAreFoundByExactDescriptionsAndTheWindowNumberIsAskedEachTime) {
    auto toolbar = open("12.5")->toolbar();
    // Only a group described "View Options" from 12.0 on.
    expectError([&] { toolbar->viewGroup()->role(); }, AXElementError::notFound("toolbar viewGroup"));
    expectError([&] { toolbar->radioGroup()->role(); }, AXElementError::notFound("toolbar radioGroup"));
    EXPECT_EQ(toolbar->toggleInspectorButton()->title(), "Hide the Inspectors");

    desktop->resetCalls();
    EXPECT_EQ(toolbar->windowId(), *release->window->windowNumber());
    EXPECT_EQ(toolbar->windowId(), *release->window->windowNumber());
    // Two questions make two calls: the window number is not remembered between them.
    EXPECT_EQ(desktop->calls(Call::windowId), 2u);

    // Both parts are fetched while the toolbar lives and used after it is gone. The button had
    // found its element, so that element must go stale before it needs its parent again; the view
    // group never found one and needs the parent at once.
    auto orphan = toolbar->toggleInspectorButton();
    auto viewGroup = toolbar->viewGroup();
    toolbar.reset();
    ide.reset();
    release->toolbar->rebuild();  // the button's element goes stale
    expectError([&] { orphan->press(); }, AXElementError::parentGone("for toolbar.toggleInspectorButton"));
    expectError([&] { viewGroup->role(); }, AXElementError::parentGone("toolbar viewGroup"));
}

TEST_F(XcodeToolbarTest, EditorModesAreNamedExactly) {
    EXPECT_EQ(ToolbarEditorRadioButton::fromRawValue("Assistant editor"),
              ToolbarEditorRadioButton::assistant);
    EXPECT_FALSE(ToolbarEditorRadioButton::fromRawValue("assistant editor"));
    EXPECT_EQ(ToolbarEditorRadioButton::version.rawValue(), "Version editor");

    auto toolbar = open("10.3")->toolbar();
    auto modes = toolbar->radioGroup();
    auto assistant = modes->item(ToolbarEditorRadioButton::assistant);
    // As with the view group's items, a button still held is returned again for the same mode.
    EXPECT_EQ(modes->item(ToolbarEditorRadioButton::assistant), assistant);
    assistant->press();
    EXPECT_TRUE(assistant->isSelected());
    EXPECT_EQ(journal(), std::vector<std::string>{"select Assistant editor"});
    // This release's toolbar has no such button to find. Fetching the part still succeeds, and the
    // error comes with the press.
    expectError([&] { toolbar->toggleInspectorButton()->press(); },
                AXElementError::notFound("toolbar.toggleInspectorButton"));
}

}  // namespace
}  // namespace marionet_test
