#include <gtest/gtest.h>

#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "ibarchive/xcodeproject/FileSnippetViewController.h"
#include "ibarchive/xcodeproject/ProjectGroupChooserViewController.h"
#include "ibarchive/xcodeproject/XCStructureOutlineDataSource.h"
#include "ibarchive/xcodeproject/XCTargetSelectorDataSource.h"
#include "ibarchive/xcodeproject/tests/XcodeProjectTestSupport.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Pasteboard.h"
#include "ui/Popover.h"

using namespace mirelo;
using namespace xcodetest;
namespace FileType = plat::xcode::FileType;

namespace {

// Adds an entry to the project without putting a file on disk. That lets a test decide separately
// whether the file exists: Brand.TTF is created afterwards with folder.file, Missing.otf is not.
plat::xcode::XCSourceFileDefinition reference(const std::string& name, int type) {
    return {name, {}, type, plat::xcode::XCSourceFileDefinition::FileOperation::ReferenceOnly};
}

// The three identifiers share one factory, so a row looks the same whichever one is asked for. The
// label is both assigned to textField, where the tests read the tooltip, and added as a subview,
// without which it would not be part of the drawn cell.
std::shared_ptr<plat::OutlineView> makeOutline() {
    auto outline = std::make_shared<plat::OutlineView>(plat::Rect(0, 0, 300, 400));
    outline->addTableColumn(std::make_shared<plat::TableColumn>("Name"));
    outline->tableColumns().front()->setWidth(300);
    for (const char* id : {"ProjectCell", "DataCell", "FontCell"})
        outline->registerViewFactory(id, [] {
            auto cell = std::make_shared<plat::TableCellView>(plat::Rect(0, 0, 300, 17));
            cell->textField = plat::TextField::label("", plat::Rect(0, 0, 300, 17));
            cell->textField->setFont(plat::Font::systemFont(13));
            cell->addSubview(cell->textField);
            return cell;
        });
    return outline;
}

// Walks the rows the outline currently has, so an item inside a collapsed parent gives -1 just
// like one that is absent. Expand the parent before relying on a -1. With duplicate names the
// lowest row wins.
long rowNamed(plat::OutlineView& outline, const std::string& name) {
    for (long r = 0; r < outline.numberOfRows(); ++r) {
        auto item = outline.itemAtRow(r);
        // Stays empty for an item that is neither a group nor a source file, and an empty optional
        // equals no string, so such a row is passed over even when the name asked for is "".
        std::optional<std::string> n;
        if (auto g = std::dynamic_pointer_cast<XCGroup>(item)) n = g->displayName();
        if (auto f = std::dynamic_pointer_cast<XCSourceFile>(item)) n = f->name();
        if (n == name) return r;
    }
    return -1;
}

struct CountingOutlineDelegate : XCStructureOutlineDelegate {
    int calls = 0;
    void outlineSelectionDidChange(XCStructureOutlineDataSource&) override { ++calls; }
};

struct CountingTargetDelegate : XCTargetSelectorDelegate {
    int calls = 0;
    void targetSelectionDidChange(XCTargetSelectorDataSource&) override { ++calls; }
};

// Plays both the plugin and its IDE service, so a test sets one list of paths and passes one
// object.
struct Workspace : ORVIDEService, XcodeProjectPlugin {
    std::vector<std::string> paths;
    std::vector<std::string> projectPaths() const override { return paths; }
    std::shared_ptr<ORVIDEService> ideService() const override {
        // The pointer is built on an empty owner: it refers to this object but does not keep it
        // alive, and a weak_ptr made from it would be expired at once. The test's own shared_ptr
        // must therefore outlive whatever uses the service. The cast is needed because the method
        // is const while the service type is not.
        return std::shared_ptr<ORVIDEService>(std::shared_ptr<const Workspace>(), const_cast<Workspace*>(this));
    }
};

// The snippet text carries the language's number, so a test can tell from the view which language
// was asked for: "code 1" for swift3, "code 2" for objC.
struct Snippets : SnippetProviderProtocol, FileNameProtocol {
    plat::AttributedString snippet(SnippetLanguage l) override {
        plat::AttributedString s("code " + std::to_string(int(l)));
        // Colours the word "code", so the text shown has attributes while the copy test expects
        // the bare characters.
        s.addAttributes(plat::TextAttributes::withColor(plat::Color::red()), {0, 4});
        return s;
    }
    std::string fileName(SnippetLanguage l) override {
        return l == SnippetLanguage::objC ? "CALayer+Extensions.m" : "CALayer+Extensions.swift";
    }
    std::string path(SnippetLanguage l) override { return "/res/" + fileName(l); }
};

}  // namespace

// Both fonts are registered with the type Nil, so they can be recognised by their names alone, and
// the upper-case .TTF shows that the case of the extension does not matter.
TEST(StructureOutline, ShowsGroupsAndFontFilesExpandsToTheSelectedGroupAndColoursMissingFonts) {
    Folder folder;
    auto project = openXcodeProject(folder.project("OneTarget.pbxproj"));
    auto app = groupNamed(*project, "App");
    app->addSourceFile(reference("Brand.TTF", FileType::Nil));
    app->addSourceFile(reference("Missing.otf", FileType::Nil));
    app->addSourceFile(reference("notes.txt", FileType::Text));
    // The one difference between the two added fonts: this one now exists in the group's folder,
    // which the tooltip and colour checks below depend on.
    folder.file("App/Brand.TTF");
    auto outline = makeOutline();
    auto source = std::make_shared<XCStructureOutlineDataSource>();
    auto delegate = std::make_shared<CountingOutlineDelegate>();
    source->outlineView = outline;
    source->delegate = delegate;
    outline->setDataSource(std::static_pointer_cast<plat::OutlineViewDataSource>(source));
    outline->setDelegate(std::static_pointer_cast<plat::OutlineViewDelegate>(source));
    outline->reloadData();
    EXPECT_EQ(outline->numberOfRows(), 0);  // no projects
    source->projects = std::vector<XCProjectPtr>{project};
    source->selectedGroup = app;
    outline->reloadData();
    ASSERT_EQ(outline->numberOfRows(), 1);
    source->selectGroup();  // expands the collapsed project
    long appRow = rowNamed(*outline, "App");
    ASSERT_EQ(appRow, 1);
    EXPECT_EQ(outline->selectedRow(), appRow);
    EXPECT_EQ(delegate->calls, 1);  // the outline announces the selection as it does a user's
    outline->expandItem(app);
    EXPECT_GE(rowNamed(*outline, "Brand.TTF"), 0);
    EXPECT_GE(rowNamed(*outline, "Brand-Bold.ttf"), 0);
    EXPECT_EQ(rowNamed(*outline, "notes.txt"), -1);
    EXPECT_EQ(rowNamed(*outline, "AppDelegate.swift"), -1);
    // Only groups select; a group tells the delegate once.
    outline->performClickOnRow(0);
    outline->performClickOnRow(rowNamed(*outline, "Brand.TTF"));
    EXPECT_EQ(outline->selectedRow(), appRow);
    EXPECT_EQ(delegate->calls, 1);
    // A click on a row that is already selected changes nothing, so the selection is cleared
    // first. The count goes from 1 to 2 across both steps, which means clearing and selecting
    // together report once.
    outline->deselectAll();
    outline->performClickOnRow(appRow);
    EXPECT_EQ(delegate->calls, 2);
    EXPECT_EQ(source->selectedGroup, app);

    // Drawn: the missing font's row has red text, the present one none; the tooltip says why.
    outline->layout();
    // Looked up by name after the layout, as row numbers shift whenever something above is
    // expanded.
    long missing = rowNamed(*outline, "Missing.otf"), present = rowNamed(*outline, "Brand.TTF");
    auto missingCell = std::dynamic_pointer_cast<plat::TableCellView>(outline->viewAt(0, missing, true));
    EXPECT_EQ(missingCell->textField->toolTip(), "This font file is missing");
    EXPECT_EQ(std::dynamic_pointer_cast<plat::TableCellView>(outline->viewAt(0, present, true))->textField->toolTip(), "");
    std::string png = folder.path() + "/outline.png";
    ASSERT_TRUE(outline->renderImage(1.0).writePNG(png));
    // Tells whether a row's strip of the image holds a red pixel. The image is drawn at scale 1.0,
    // so the row's rectangle serves directly as the crop: a row 300 wide and 17 high at y 34 gives
    // 300x17+0+34. The expression is 1 for a red pixel and 0 otherwise, and the maximum over the
    // strip is returned, so one pixel is enough. Black text fails the red limit, while white and
    // light grey fail the green one. It needs ImageMagick's convert.
    auto redIn = [&](long row) {
        plat::Rect r = outline->rectOfRow(row);
        std::string crop = std::to_string(int(r.width())) + "x" + std::to_string(int(r.height())) + "+0+" + std::to_string(int(r.y()));
        return std::stod(run("convert " + shellQuote(png) + " -crop " + crop +
                             " +repage -fx '(r>0.6&&g<0.35&&b<0.35)' -format '%[fx:maxima]' info:"));
    };
    EXPECT_GT(redIn(missing), 0.5);
    EXPECT_EQ(redIn(present), 0.0);
}

// Both projects come from the same fixture, so their App groups match each other although they are
// different objects. Expanded, the rows are First 0, its App 1, Second 2, its App 3; asking for
// First's App gives 3, the higher of the two matches.
TEST(StructureOutline, RowOfTwoMatchingGroupsIsTheHigherAndSelectingWithoutRowsChangesNothing) {
    Folder folder;
    auto first = openXcodeProject(folder.project("OneTarget.pbxproj", "First"));
    auto second = openXcodeProject(folder.project("OneTarget.pbxproj", "Second"));
    auto outline = makeOutline();
    auto source = std::make_shared<XCStructureOutlineDataSource>();
    source->outlineView = outline;
    source->selectedGroup = groupNamed(*first, "App");
    // The outline has no data source at this point, so the group cannot be found and the selection
    // has to stay empty.
    source->selectGroup();  // no rows yet
    EXPECT_TRUE(outline->selectedRowIndexes().empty());
    source->projects = std::vector<XCProjectPtr>{first, second};
    outline->setDataSource(std::static_pointer_cast<plat::OutlineViewDataSource>(source));
    outline->setDelegate(std::static_pointer_cast<plat::OutlineViewDelegate>(source));
    outline->reloadData();
    outline->expandItem(first);
    outline->expandItem(second);
    EXPECT_EQ(XCStructureOutlineDataSource::row(groupNamed(*first, "App"), *outline), 3);
    EXPECT_EQ(XCStructureOutlineDataSource::row(second, *outline), 2);
    // No group gives -1, the same answer as a group without a row.
    EXPECT_EQ(XCStructureOutlineDataSource::row(nullptr, *outline), -1);
}

TEST(TargetSelector, RemembersCheckedNamesForTheProcess) {
    // The remembered names are shared by the whole process, so names left by another test would
    // change which boxes start checked.
    XCTargetSelectorDataSource::rememberedTargetNames().clear();
    Folder folder;
    writeAll(folder.path() + "/App.xcodeproj/project.pbxproj", smallProject({{"App", "App"}}, {"", ""}));
    auto project = openXcodeProject(folder.path() + "/App.xcodeproj");
    auto makeTable = [] {
        auto table = std::make_shared<plat::TableView>(plat::Rect(0, 0, 200, 200));
        table->addTableColumn(std::make_shared<plat::TableColumn>("Target"));
        table->registerViewFactory("Cell", [] {
            auto cell = std::make_shared<plat::TableCellView>(plat::Rect(0, 0, 200, 17));
            auto box = std::make_shared<plat::Button>(plat::Rect(2, 0, 150, 17));
            box->setButtonType(plat::ButtonType::Switch);
            // The tag is how the box is found inside its cell; the box helper below looks for the
            // same 10.
            box->setTag(10);
            cell->addSubview(box);
            return cell;
        });
        return table;
    };
    // Stands for opening a window. The table, delegate and project are all set before
    // reloadTargets, which fills the list and decides what starts checked.
    auto open = [&](const std::shared_ptr<plat::TableView>& table, const std::shared_ptr<CountingTargetDelegate>& delegate) {
        auto source = std::make_shared<XCTargetSelectorDataSource>();
        source->tableView = table;
        source->delegate = delegate;
        table->setDataSource(std::static_pointer_cast<plat::TableViewDataSource>(source));
        table->setDelegate(std::static_pointer_cast<plat::TableViewDelegate>(source));
        source->project = project;
        source->reloadTargets();
        return source;
    };
    // Collected into a set, so the comparisons do not depend on the order of the targets.
    auto checked = [](XCTargetSelectorDataSource& s) {
        std::set<std::string> names;
        for (auto& t : s.selectedTargets) names.insert(t->name());
        return names;
    };
    auto box = [](plat::TableView& table, long row) {
        return std::dynamic_pointer_cast<plat::Button>(table.viewAt(0, row, true)->viewWithTag(10));
    };
    auto table = makeTable();
    auto delegate = std::make_shared<CountingTargetDelegate>();
    auto first = open(table, delegate);
    // Nothing is remembered yet, so both targets start checked.
    EXPECT_EQ(checked(*first), (std::set<std::string>{"T1", "T2"}));
    EXPECT_EQ(delegate->calls, 0);  // not on reload
    EXPECT_EQ(box(*table, 1)->title(), "T2");
    EXPECT_EQ(box(*table, 1)->state(), plat::ControlState::On);
    box(*table, 1)->performClick();  // uncheck T2
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_EQ(checked(*first), std::set<std::string>{"T1"});
    EXPECT_FALSE(table->isRowSelected(1));
    // The next window of this process starts with T1 only.
    auto table2 = makeTable();
    auto second = open(table2, delegate);
    EXPECT_EQ(checked(*second), std::set<std::string>{"T1"});
    // T1 was the last checked target. Unchecking it is allowed and leaves the selection empty,
    // which sets up the fallback tested by the reload.
    box(*table2, 0)->performClick();
    EXPECT_TRUE(checked(*second).empty());
    second->reloadTargets();  // nothing checked: all again, and remembered
    EXPECT_EQ(checked(*second), (std::set<std::string>{"T1", "T2"}));
    EXPECT_EQ(XCTargetSelectorDataSource::rememberedTargetNames(), (std::set<std::string>{"T1", "T2"}));
}

TEST(GroupChooser, ListsGroupsImportsAndReportsFailure) {
    Folder folder;
    writeAll(folder.path() + "/App/App.xcodeproj/project.pbxproj", smallProject({{"App", "App"}, {"Resources", "Resources"}}, {""}));
    writeAll(folder.path() + "/Kit/Kit.xcodeproj/project.pbxproj", smallProject({{"Kit", "Kit"}}));
    auto workspace = std::make_shared<Workspace>();
    // The middle project does not exist. It must add no entry and must not stop Kit, which comes
    // after it, from being listed.
    workspace->paths = {folder.path() + "/App/App.xcodeproj", folder.path() + "/Gone.xcodeproj", folder.path() + "/Kit/Kit.xcodeproj"};
    std::string source = folder.file("in/Helper.swift");
    auto host = std::make_shared<plat::ViewController>();
    host->setView(std::make_shared<plat::View>(plat::Rect(0, 0, 400, 300)));
    auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 400, 300));
    window->setContentViewController(host);
    window->orderFront();

    auto chooser = ProjectGroupChooserViewController::make(workspace, {{source, "Helper.swift"}}, FileType::SourceCodeSwift);
    auto combo = chooser->groupComboBox.lock();
    ASSERT_TRUE(combo);
    std::vector<std::string> values;
    for (long i = 0; i < combo->numberOfItems(); ++i) values.push_back(*combo->itemObjectValue(i).stringValue());
    // Entries read project, en dash, group, and follow the order of the workspace's paths.
    EXPECT_EQ(values, (std::vector<std::string>{"App \u2013 App", "App \u2013 Resources", "Kit \u2013 Kit"}));
    EXPECT_EQ(combo->indexOfSelectedItem(), 0);
    EXPECT_EQ(combo->stringValue(), "App \u2013 App");
    EXPECT_TRUE(chooser->importButton.lock()->isEnabled());

    // Success with nothing selected: the first group; dismissed, then onCompletion once.
    int completions = 0;
    chooser->onCompletion = [&] { ++completions; };
    host->presentAsPopover(chooser, host->view()->bounds(), host->view(), plat::RectEdge::MinX, plat::PopoverBehavior::Transient);
    // The typed text matches no entry, which leaves the combo box without a selection when the
    // button is pressed.
    combo->setStringValue("typed");
    chooser->importButton.lock()->performClick();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(host->presentedViewControllers().empty());
    EXPECT_TRUE(plat::fs::exists(folder.path() + "/App/App/Helper.swift"));
    // The project is opened again from disk, so this proves that the reference was saved and not
    // just added in memory.
    EXPECT_TRUE(groupNamed(*openXcodeProject(folder.path() + "/App/App.xcodeproj"), "App")->memberWithDisplayName("Helper.swift"));

    // Failure: the alert, then dismissed, no onCompletion.
    auto failing = ProjectGroupChooserViewController::make(workspace, {{folder.path() + "/in/Nope.swift", "Nope.swift"}}, FileType::SourceCodeSwift);
    int failedCompletions = 0;
    failing->onCompletion = [&] { ++failedCompletions; };
    host->presentAsPopover(failing, host->view()->bounds(), host->view(), plat::RectEdge::MinX, plat::PopoverBehavior::Transient);
    // Has to exist before the button is clicked, as it answers the alert in place of a user. A
    // problem in the script itself fails the test through the callback.
    plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
    script.answer("OK");
    plat::LogCapture log;
    failing->importButton.lock()->performClick();
    // Dismissal after an alert may need turns of the event loop, so the loop is run until the
    // popover is gone or the time limit passes.
    orvtest::pumpUntil([&] { return host->presentedViewControllers().empty(); }, 5);
    auto shown = script.presented();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].messageText, "Import file");
    EXPECT_EQ(shown[0].informativeText, "Import error!\n" + folder.path() + "/in/Nope.swift: the file is not there");
    EXPECT_EQ(shown[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(shown[0].style, plat::AlertStyle::Critical);
    EXPECT_TRUE(log.contains("import files error: "));
    EXPECT_TRUE(host->presentedViewControllers().empty());
    EXPECT_EQ(failedCompletions, 0);
    EXPECT_TRUE(window->isVisible());

    // A different file of the same name in the group's folder stays, and the window says the file
    // was not imported instead of reporting success.
    writeAll(folder.path() + "/in2/Helper.swift", "// another helper\n");
    auto taken = ProjectGroupChooserViewController::make(workspace, {{folder.path() + "/in2/Helper.swift", "Helper.swift"}},
                                                         FileType::SourceCodeSwift);
    int takenCompletions = 0;
    taken->onCompletion = [&] { ++takenCompletions; };
    host->presentAsPopover(taken, host->view()->bounds(), host->view(), plat::RectEdge::MinX, plat::PopoverBehavior::Transient);
    // Read before the import, so the last check can show that the file in the group's folder kept
    // its contents.
    const auto before = plat::fs::readFile(folder.path() + "/App/App/Helper.swift");
    script.answer("OK");
    taken->importButton.lock()->performClick();
    orvtest::pumpUntil([&] { return host->presentedViewControllers().empty(); }, 5);
    shown = script.presented();
    // The script keeps its earlier alerts: the first is from the missing file, so this one is at
    // index 1.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].informativeText, "Import error!\nNot imported: Helper.swift");
    EXPECT_EQ(takenCompletions, 0);
    EXPECT_EQ(plat::fs::readFile(folder.path() + "/App/App/Helper.swift"), before);
}

TEST(SnippetWindow, LanguagesFilesCopyAndClosing) {
    // Comes before the first instantiate, which looks the controller up by its identifier.
    FileSnippetViewController::registerInStoryboard();
    auto make = [] {
        return plat::Storyboard::named("ORVInspector")->instantiate<FileSnippetViewController>("FileSnippetViewController");
    };
    auto snippets = std::make_shared<Snippets>();
    auto workspace = std::make_shared<Workspace>();

    auto swift = make();
    ASSERT_TRUE(swift);
    swift->language = SnippetLanguage::swift3;
    swift->enableLanguageChooser = true;
    swift->snippetProvider = snippets;
    swift->fileNameProvider = snippets;
    swift->plugin = workspace;
    // Called once the language, providers and plugin are set, since the pop-up, the buttons and
    // the text are checked right after it.
    swift->prepare();
    auto popUp = swift->langPopUpButton.lock();
    EXPECT_EQ(popUp->itemTitles(), (std::vector<std::string>{"Swift 2", "Swift 3/4", "Obj-C"}));
    EXPECT_EQ(popUp->indexOfSelectedItem(), 1);
    EXPECT_FALSE(swift->addFileButton.lock()->isHidden());
    EXPECT_EQ(swift->sourceTextView->string(), "code 1");

    // "Obj-C" then add file: the Objective-C file is offered, whatever the window opened with.
    auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 560, 420));
    window->setContentViewController(swift);
    window->orderFront();
    popUp->performSelectItem(2);
    EXPECT_EQ(swift->sourceTextView->string(), "code 2");
    swift->addFileButton.lock()->performClick();
    auto presented = swift->presentedViewControllers();
    ASSERT_EQ(presented.size(), 1u);
    auto chooser = std::dynamic_pointer_cast<ProjectGroupChooserViewController>(presented[0]);
    ASSERT_TRUE(chooser);
    ASSERT_EQ(chooser->files.size(), 1u);
    EXPECT_EQ(chooser->files[0].fileName, "CALayer+Extensions.m");
    EXPECT_EQ(chooser->files[0].sourcePath, "/res/CALayer+Extensions.m");
    EXPECT_EQ(chooser->fileType, FileType::SourceCodeObjC);
    // The pop-up's choice does not write back to language: it still holds the value the window was
    // opened with, while the text and the offered file follow the pop-up.
    EXPECT_EQ(swift->language, SnippetLanguage::swift3);

    // Copy: the plain text.
    swift->actionCopy(nullptr);
    EXPECT_EQ(plat::Pasteboard::general()->stringForType(), "code 2");

    auto css = make();
    css->language = SnippetLanguage::css;
    css->enableLanguageChooser = false;
    css->snippetProvider = snippets;
    // This controller has neither a file name provider nor a plugin, and the add button is
    // expected to be hidden.
    css->prepare();
    EXPECT_TRUE(css->langPopUpButton.lock()->isHidden());
    EXPECT_TRUE(css->languageLabel.lock()->isHidden());
    EXPECT_EQ(css->langPopUpButton.lock()->itemTitles().back(), "CSS");
    EXPECT_TRUE(css->addFileButton.lock()->isHidden());

    // The close box ends the modal session.
    auto modal = make();
    modal->language = SnippetLanguage::swift3;
    modal->enableLanguageChooser = true;
    // The queued block holds the controller weakly, so it does not extend its life.
    std::weak_ptr<FileSnippetViewController> weak = modal;
    std::string title;
    // Queued before runModal because that call does not return until the session ends; the block
    // runs inside the modal loop and closes the window. Capturing title by reference works because
    // this function is still waiting in runModal when the block writes to it.
    plat::DispatchQueue::main()->async([weak, &title] {
        if (auto m = weak.lock()) {
            title = m->snippetWindow()->title();
            m->snippetWindow()->performClose();
        }
    });
    modal->runModal();
    EXPECT_EQ(title, "Snippet");
    EXPECT_FALSE(plat::Application::shared().modalWindow());
    // The observer must be gone once the session has ended, as well as the application's modal
    // window.
    EXPECT_FALSE(modal->windowObserver.has_value());
}
