#include "XcodeReleaseTest.h"

namespace marionet_test {
namespace {

class EditorGroupTest : public XcodeReleaseTest {};

TEST_F(EditorGroupTest, OfTwoJumpBarsTheLastIsTakenAndTheCloseButtonBesideTheEditorFirst) {
    auto editor = open("12.5")->editorGroup();
    auto second = release->editorGroup->addChild("AXGroup", {{"AXIdentifier", "jump bar"}});
    EXPECT_EQ(editor->jumpBar()->role(), "AXGroup");
    EXPECT_TRUE(stands(editor->jumpBar(), second));

    // A "Close Editor" button in a group beside the editor wins over the editor's own.
    auto beside =
        orvtest::desktop::button(release->editorGroup->parent()->addChild("AXGroup"), "Close Editor", {});
    editor->closeEditorButton()->press();
    EXPECT_TRUE(stands(editor->closeEditorButton(), beside));

    second->set("AXIdentifier", "tab bar");
    release->jumpBar->set("AXIdentifier", "jumpbar");
    ide = window();
    expectError([&] { ide->editorGroup()->jumpBar()->role(); }, AXElementError::notFound("jumpBar"));
}

TEST_F(EditorGroupTest, OpeningTheOutlineAsksTheOutlineFirstThenTheToggle) {
    auto editor = open("12.5")->editorGroup();
    const std::size_t toggleCalls = release->outlineToggle->totalCalls();
    EXPECT_FALSE(editor->openOutlineIfNeeded());  // shown: the toggle is not read
    EXPECT_EQ(release->outlineToggle->totalCalls(), toggleCalls);

    release->setOutlineShown(false);
    editor->closeOutline();  // "Show Document Outline": nothing to hide
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(editor->openOutlineIfNeeded());
    EXPECT_EQ(sleepsOf(0.1), 1u);
    editor->closeOutline();
    EXPECT_EQ(journal(), (std::vector<std::string>{"show outline", "hide outline"}));

    // Missing outline, toggle offering to hide it: nothing pressed.
    release->outlineToggle->set("AXDescription", "Hide Document Outline");
    EXPECT_FALSE(editor->openOutlineIfNeeded());
    EXPECT_EQ(journal().size(), 2u);
    EXPECT_EQ(clock->sleeps().size(), 1u);
}

// "15.0" describes its toggle "Document Outline" while the outline is hidden and by the command's
// identifier while it is shown; the toggle found while hidden keeps its element.
TEST_F(EditorGroupTest, TheFifteenToggleIsPressedByBothOfItsTexts) {
    auto editor = open("15.0")->editorGroup();
    EXPECT_EQ(editor->canvas()->outlineToggleButton()->title(), "Document Outline");
    EXPECT_TRUE(editor->openOutlineIfNeeded());
    EXPECT_EQ(sleepsOf(0.1), 1u);
    EXPECT_EQ(editor->outline()->role(), "AXOutline");
    EXPECT_EQ(editor->canvas()->outlineToggleButton()->title(),
              "Xcode.InterfaceBuilderKit.CmdDefinition.ToggleStructureArea.Hide");
    editor->closeOutline();
    EXPECT_FALSE(release->outlineShown());
    EXPECT_EQ(journal(), (std::vector<std::string>{"show outline", "hide outline"}));
    // The menu item follows.
    EXPECT_TRUE(release->menuBar->find("AXMenuItem", "AXTitle", plat::Value("Show Document Outline")));
}

// "15.0" started with the outline shown: its toggle, described by the command's identifier, is
// not found by its search, so closing the outline fails with that search's error and leaves the
// outline shown; opening it needs nothing. Once the outline has been hidden by other means, the
// toggle is found and then closes the outline too.
TEST_F(EditorGroupTest, TheFifteenStartedWithTheOutlineShownCannotCloseIt) {
    auto editor = open("15.0", true)->editorGroup();
    ASSERT_TRUE(release->outlineShown());
    EXPECT_FALSE(editor->openOutlineIfNeeded());
    expectError([&] { editor->closeOutline(); }, AXElementError::notFound("outline toggle button"));
    EXPECT_TRUE(release->outlineShown());
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(clock->sleeps().empty());  // the search's failure is not retried

    release->setOutlineShown(false);
    ide = window();
    editor = ide->editorGroup();
    EXPECT_TRUE(editor->openOutlineIfNeeded());
    editor->closeOutline();
    EXPECT_FALSE(release->outlineShown());
    EXPECT_EQ(journal(), (std::vector<std::string>{"show outline", "hide outline"}));
}

TEST_F(EditorGroupTest, CanvasPartsAndTheirAbsence) {
    auto canvas = open("11.3")->editorGroup()->canvas();
    EXPECT_EQ(canvas, ide->editorGroup()->canvas());
    EXPECT_EQ(canvas->scaleMenuButton()->title(), "100%");
    release->layoutArea->removeFromParent();
    EXPECT_FALSE(canvas->layoutArea());

    release->scaleMenuButton->set("AXHelp", "Zoom");
    release->outlineToggle->set("AXDescription", "Outline");
    canvas = window()->editorGroup()->canvas();  // its window and editor are gone at once
    expectError([&] { canvas->role(); }, AXElementError::parentGone("canvas"));
    ide = window();
    canvas = ide->editorGroup()->canvas();
    expectError([&] { canvas->outlineToggleButton()->role(); },
                AXElementError::notFound("outline toggle button"));
    expectError([&] { canvas->scaleMenuButton()->role(); }, AXElementError::notFound("scale menuButton"));
    release->canvas->set("AXTitle", "Canvas");
    ide = window();
    expectError([&] { ide->editorGroup()->canvas()->role(); }, AXElementError::notFound("canvas"));
    auto toggle = ide->editorGroup()->canvas()->outlineToggleButton();
    ide.reset();
    expectError([&] { toggle->role(); }, AXElementError::parentGone("outline toggle button"));
}

}  // namespace
}  // namespace marionet_test
