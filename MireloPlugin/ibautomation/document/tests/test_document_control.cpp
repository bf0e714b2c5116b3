/*
 * Drives one document at a time against the simulated Xcode window and looks at what each call
 * leaves behind: the selected outline rows, the state of the board, the journal of menu actions
 * and the log. The fixture opens the storyboard and makes the document before each test. Where a
 * test compares the whole journal after earlier actions, it clears the lines just before the call
 * in question. Expected failures are compared by their error case through documentErrorOf.
 */
#include "Marionet/XCEditorGroup.h"
#include "ibautomation/AXIBDocumentError.h"
#include "ibautomation/document/OutlineRowPath.h"
#include "ibautomation/document/tests/DocumentTest.h"
#include "xcodeproj/tests/XcodeFixtures.h"

namespace ibdocument_test {
namespace {

using Case = mirelo::AXIBDocumentError::Case;

// Gives nothing when the call succeeds. An exception of another type is not caught and fails the
// test.
template <class F>
std::optional<Case> documentErrorOf(F&& f) {
    try {
        f();
    } catch (const mirelo::AXIBDocumentError& e) {
        return e.errorCase();
    }
    return std::nullopt;
}

class DocumentControlTest : public DocumentTest {
protected:
    // The storyboard comes first, since the document is made from the path and window it sets.
    void SetUp() override {
        openStoryboard();
        document = documentAt(storyboardPath);
    }
    // Reads the names from the outline itself, not from the document. Each selected row must have
    // a text field; a value that is no text shows as "?".
    std::vector<std::string> selectedNames() const {
        std::vector<std::string> names;
        const auto selected = release->outline()->get("AXSelectedRows");
        for (const auto& item : *selected.array())
            names.push_back(item.objectAs<plat::ax::Node>()->find("AXTextField")->get("AXValue").stringValue().value_or("?"));
        return names;
    }
    // Sets the selection behind the document's back, as a user's click would, and replaces the one
    // before.
    void selectNamed(const std::string& name) {
        release->outline()->set("AXSelectedRows", plat::Array{release->row(name)});
    }
    std::shared_ptr<mirelo::AXIBDocument> document;
};

TEST_F(DocumentControlTest, HistoryEntriesNamingInterfaceBuilderFiles) {
    // The extension counts anywhere in the title and in either case, so "a.XIB b" matches, while
    // the bare word in "storyboard notes" does not.
    const std::vector<std::pair<std::string, bool>> cases{{"Main.storyboard", true}, {"a.XIB b", true},
                                                          {"View.xib", true},       {"AppDelegate.swift", false},
                                                          {"storyboard notes", false}};
    for (const auto& [title, expected] : cases) {
        // The second entry is no Interface Builder file, so a true answer can come just from the
        // title under test.
        editor->setHistory({title, "Other.swift"});
        EXPECT_EQ(document->previousFileIsIBDocument(), expected) << title;
        EXPECT_FALSE(editor->historyButton->find("AXMenu")) << "the history menu is closed again";
    }
    EXPECT_EQ(logged("Last open file: a.XIB b"), 1u);

    editor->setHistory({});
    // The runs above left their lines; without clearing, the comparison with an empty journal
    // would fail.
    release->journal->lines.clear();
    EXPECT_FALSE(document->previousFileIsIBDocument());
    EXPECT_EQ(logged("Menu disabled"), 1u);
    EXPECT_EQ(journal(), std::vector<std::string>{}) << "a disabled item is not pressed";
}

TEST_F(DocumentControlTest, MarkingTheInitialViewControllerGoesThroughItsScenesCheckbox) {
    EXPECT_EQ(documentErrorOf([&] { document->markInitialViewController("Detail Controller Scene", "x"); }),
              Case::noItems)
        << "only a scene row has that title";
    EXPECT_EQ(documentErrorOf([&] { document->markInitialViewController("Nobody", "x"); }), Case::noItems);
    // Both failed calls stopped before changing anything.
    EXPECT_EQ(board->initialControllerID(), "VC-1");

    // The first text finds the row and the second becomes its label, so they may differ.
    document->markInitialViewController("Detail Controller", "Details");
    EXPECT_EQ(board->initialControllerID(), "VC-2");
    EXPECT_EQ(board->object("VC-2")->label, "Details") << "the row got its text";
    // One line for three calls: the two failures never got as far as the checkbox.
    EXPECT_EQ(logged("Get \"Initial View Controller\" checkbox"), 1u);
}

TEST_F(DocumentControlTest, SelectingARowByTitleAndPath) {
    // The path holds a position for each of the three levels, controller, view and label, the same
    // form selectedRowPath reports for this row. The new text goes to the titled row, the
    // selection to the row at the path's end.
    document->selectRow("View Controller", "Renamed", {0, 0, 0});
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Title"});
    EXPECT_EQ(board->object("VC-1")->label, "Renamed");

    document->selectRow("Detail Controller", "Detail Controller", {});
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Detail Controller"}) << "an empty path: the row itself";

    // A title that is found with a path leading nowhere is a different error from a title that is
    // not found.
    EXPECT_EQ(documentErrorOf([&] { document->selectRow("Detail Controller", "D", {3, 0}); }), Case::selectedRowNotFound);
    EXPECT_EQ(documentErrorOf([&] { document->selectRow("Nobody", "D", {}); }), Case::noItems);
}

TEST_F(DocumentControlTest, TheSelectedRowPathLeadsBackToTheRow) {
    EXPECT_FALSE(mirelo::selectedRowPath(*window->editorGroup()->outline())) << "nothing selected";
    selectNamed("Title");
    auto path = mirelo::selectedRowPath(*window->editorGroup()->outline());
    ASSERT_TRUE(path);
    // The path runs from the selected row upwards and ends at the view controller; the scene row
    // above it is not part of it.
    EXPECT_EQ(path->identifiers(), (std::vector<std::string>{"Lbl-1", "View-1", "VC-1"}));
    EXPECT_EQ(path->rows.back().second, std::optional<std::string>("View Controller"));
    EXPECT_EQ(path->positions, (std::vector<std::size_t>{0, 0, 0}));

    // Emptied first, so that the selection seen next can come from restoreSelection alone.
    release->outline()->set("AXSelectedRows", plat::Array{});
    document->restoreSelection(path->identifiers());
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Title"});

    // The list is deepest first and the first id still present wins: "Gone" is missing, View-2 is
    // selected and VC-2 is not needed.
    document->restoreSelection({"Gone", "View-2", "VC-2"});
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"View"}) << "the deepest row found";
    release->journal->lines.clear();
    document->restoreSelection({"Gone", "Lost"});
    EXPECT_EQ(logged("Row not found"), 1u);
    EXPECT_EQ(journal(), std::vector<std::string>{}) << "nothing selected";
}

TEST_F(DocumentControlTest, CanvasItemsByTheirLabel) {
    EXPECT_TRUE(document->canvasHasItem("Title"));
    EXPECT_TRUE(document->canvasHasItem("View"));
    release->layoutArea->addChild("AXGroup", {{"AXDescription", "Only a group"}});
    EXPECT_FALSE(document->canvasHasItem("Only a group")) << "not a layout item";
    EXPECT_FALSE(document->canvasHasItem("View Controller")) << "the scene itself is no layout item";
    release->layoutArea->removeFromParent();
    // A missing layout area simply means no here, while readCanvasSceneFrames throws for it.
    EXPECT_FALSE(document->canvasHasItem("Title"));
}

TEST_F(DocumentControlTest, UndoPressesEditUndoAfterBringingXcodeForward) {
    selectNamed("Detail Controller");
    // The checkbox acts on the selected row's controller, which is why the row is selected first.
    // The press leaves one step for Undo to take back.
    board->initialCheckbox->handle()->performAction("AXPress");
    ASSERT_EQ(board->initialControllerID(), "VC-2");
    release->journal->lines.clear();
    document->undo();
    EXPECT_EQ(board->initialControllerID(), "VC-1");
    EXPECT_EQ(journal(), std::vector<std::string>{"undo"});
}

TEST_F(DocumentControlTest, AnyTextFileIsTheFirstOneNpmXcodeLists) {
    xcodetest::Folder project;
    const std::string xcodeproj = project.project("OneTarget.pbxproj");
    for (const char* file : {"App/AppDelegate.swift", "App/ViewController.swift", "App/Info.plist"}) project.file(file);
    release->workspaceSplitGroup->set("AXFilename", xcodeproj);

    // The first file reference npm xcode reads whose type is source code or text.
    std::string expected;
    const auto dump = xcodetest::peerDump(xcodeproj + "/project.pbxproj");
    // Works out the expected file with an independent reader, in the order the dump lists the
    // objects.
    for (const auto& [key, value] : dump.at("objects").as_object()) {
        const auto& object = value.as_object();
        if (object.at("isa") != "PBXFileReference" || !object.contains("lastKnownFileType")) continue;
        const std::string type(object.at("lastKnownFileType").as_string());
        // rfind with position 0 is a test for a prefix: "sourcecode.swift" passes, and so does a
        // type such as "text.plist.xml".
        if (type.rfind("sourcecode.", 0) != 0 && type.rfind("text", 0) != 0) continue;
        expected = std::string(object.at("path").as_string());
        break;
    }
    // Pins down the fixture, so that a changed project shows up here and not as a wrong answer of
    // the document.
    ASSERT_EQ(expected, "AppDelegate.swift");
    const std::string shown = document->openAnyTextFile();
    // The file reference holds just the file name; the "App" folder has to come from the group it
    // lies in.
    EXPECT_EQ(shown, "file://" + project.path() + "/App/" + expected);
    EXPECT_EQ(editor->opened, std::vector<std::string>{shown});

    release->workspaceSplitGroup->set("AXFilename", project.path() + "/Missing.xcodeproj");
    EXPECT_EQ(documentErrorOf([&] { document->openAnyTextFile(); }), Case::projectNotFound);
}

}  // namespace
}  // namespace ibdocument_test
