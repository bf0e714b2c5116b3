// The canvas's drags onto Xcode, its conflicts switch, and the asset and text import of a drop,
// beside a simulated Xcode "9.4.1" showing a XIB whose image view and label carry the labels a
// drop gave them ("drop-1", "drop-2"). Batches take the XML route and xmllint reads the file back.
#include <gtest/gtest.h>

#include <atomic>

#include "Marionet/ActionBudget.h"
#include "assets/fonts/FontImporter.h"
#include "assets/fonts/tests/FontFixtures.h"
#include "assets/import/MireloImportCoordinator.h"
#include "assets/import/tests/AssetFixtures.h"
#include "cache/ContentPages.h"
#include "ibautomation/conflicts/ORVConflictList.h"
#include "ibautomation/document/tests/DocumentTest.h"
#include "ibautomation/drop/ORVProcessingWindow.h"
#include "inspector/InspectorHost.h"
#include "model/Brandbook.h"
#include "model/FontItem.h"
#include "model/MireloTextModel.h"
#include "ui/Alert.h"
#include "viewer/LayerProjection.h"
#include "viewer/tests/CanvasHostDoubles.h"
#include "viewer/tests/LayerViewFixture.h"

namespace canvas_drop_test {
namespace {

using namespace mirelo;
using ibdocument_test::commandOutput;
using orvtest::desktop::InterfaceBuilderEditor;
using plat::DragOperations::Copy;

// The alert's text is compared with this whole string, line break included, so a change of wording
// in the canvas has to be made here too.
constexpr const char* kOutsideMessage =
    "Orvelt Plugin can't drag layers outside of the Xcode window it's opened from.\nSorry for the "
    "inconvenience.";

// Stands in for Xcode's main window in the application's own window list. The artboard test
// expects the processing box to become a child of this window.
class IDEWorkspaceMainWindow : public plat::Window {
public:
    using plat::Window::Window;
    // The reported name is that of Xcode's class and differs from the C++ type's name, so code
    // that goes by class name sees a workspace window.
    std::string className() const override { return "IDEWorkspaceWindow"; }
};

// The font import window as a test plays it: records the fonts it must import and closes with
// `answer`.
class ScriptedFontsWindow final : public plat::ViewController, public FontImportWindow {
public:
    // The answer is scripted, so the service is not needed.
    void setIDEService(std::shared_ptr<ORVIDEService>) override {}
    // Kept rather than called, because the answer is due when the window is shown. The callback
    // therefore has to be set before show().
    void setCloseCallback(std::function<void(const FontsImportResult&)> callback) override {
        closeCallback = std::move(callback);
    }
    // Records the forced fonts and answers in the same call: the callback has already run when
    // show() returns, so no test has to close a window. The other two arguments play no part in
    // the answer.
    void show(std::vector<FontItemPtr>, std::shared_ptr<MireloProjectBrandbook>,
              std::vector<FontItemPtr> forced) override {
        // A font without a PostScript name is recorded as "?", so it still counts in the list.
        for (const auto& f : forced) forcedFonts.push_back(f->postScriptName.value_or("?"));
        if (closeCallback) closeCallback(answer);
    }
    std::function<void(const FontsImportResult&)> closeCallback;
    // Cancelled unless a test sets something else, so a window opened by mistake imports nothing.
    FontsImportResult answer{FontsImportResult::Cancelled{}};
    std::vector<std::string> forcedFonts;
};

// Replaces the first occurrence of `from` and leaves later ones alone. If `from` does not occur,
// the text comes back unchanged and no error is raised, so a changed fixture document shows up
// later, in the attribute checks.
std::string relabelled(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Ties three things together for each test: the canvas window `w`, the simulated Xcode with the
// document at `filePath`, and the host and content doubles through which the canvas reaches both.
// A test sets up a drag, ends it at a point on the screen and reads the resulting file.
class CanvasDropTest : public ibdocument_test::DocumentTest {
protected:
    // The order matters. The document has to be open before its text is replaced, and the editor
    // attaches after the reload, when the file already carries the drop labels.
    void SetUp() override {
        openDocument("9.4.1", "xib");
        std::string text = ibautomation_test::ibTestDocumentText();
        // The match takes in the element name, so a "Twin" label on another kind of view is not
        // the one replaced.
        text = relabelled(text, "<imageView userLabel=\"Twin\"", "<imageView userLabel=\"drop-1\"");
        text = relabelled(text, "userLabel=\"Title\"", "userLabel=\"drop-2\"");
        std::ofstream(filePath, std::ios::binary) << text;
        // The file was written behind the simulated Interface Builder's back. Without the reload
        // it would go on showing the old labels.
        ib->reload();
        editor = InterfaceBuilderEditor::attach(*release);
        // A document opened again is read from disk again, so the editor shows what a batch has
        // written to the XML.
        editor->onOpen = [this](const std::string&) { ib->reload(); };
        host->service = std::make_shared<AXIDEService>(window);
        // The content double hands out the same outline panel and design that the window's
        // controller uses, so that a check or a drag manager made through the content works on the
        // design on screen.
        content->panel = w.outline->panel;
        content->design = w.controller->currentBundleItemValue;
        w.controller->mireloPlugin = host;
        w.controller->delegate = content;
    }
    // The flag is global to the process. Clearing it keeps a test that stopped in the middle of a
    // batch from making the next test look busy.
    void TearDown() override { isRunningIBCommands() = false; }

    // Where Xcode's window lies, read by an action of the test's own: the window asks Xcode for its
    // number, which the main thread may do only within an action.
    plat::Rect xcodeFrame() {
        Marionet::ActionBudget read;
        return window->cgFrame();
    }
    // The middle of the window, well away from its edges, so that rounding cannot put the point
    // outside.
    plat::Point inXcode() {
        const auto f = xcodeFrame();
        return {f.x() + f.width() / 2, f.y() + f.height() / 2};
    }
    // Just right of the window: for a frame that starts at x 100 and is 640 wide, the point lies
    // at x 780. The y stays within the window's height, so x alone puts it outside.
    plat::Point besideXcode() {
        const auto f = xcodeFrame();
        return {f.x() + f.width() + 40, f.y() + 10};
    }
    // Reads one attribute of the element with this id from the file on disk, not from the editor's
    // memory. XPath's string() gives an empty string for a missing element or attribute, so "" can
    // mean absent as well as empty. The id and the path stand between single quotes in a shell
    // command and must contain none.
    std::string attribute(const std::string& id, const std::string& name) {
        return commandOutput("xmllint --xpath \"string(//*[@id='" + id + "']/@" + name + ")\" '" + filePath +
                             "' 2>/dev/null");
    }
    // The journal lines that begin with "write ". An empty result is how the tests show that a
    // drop changed nothing in Xcode.
    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        for (const auto& line : journal())
            if (line.rfind("write ", 0) == 0) out.push_back(line);
        return out;
    }
    // A layer with a name and a type but no text and no asset, so that a drop of it is expected to
    // change the label alone.
    static LayerPtr plainLayer(const std::string& name) {
        auto l = std::make_shared<Layer>();
        l->name = name;
        l->type = std::string("layer");
        return l;
    }

    // Declared before the window and the doubles, so it is built first and destroyed last, and
    // covers alerts raised while they exist. Its handler does nothing; the tests read presented().
    plat::AlertScript alerts{[](const std::string&) {}};
    // The name tells this fixture design from "drop2", which a later test writes beside it.
    viewertest::CanvasWindow w{"drop1"};
    std::shared_ptr<viewertest::XcodeWindowHost> host = std::make_shared<viewertest::XcodeWindowHost>();
    std::shared_ptr<viewertest::OpenDesignContent> content =
        std::make_shared<viewertest::OpenDesignContent>();
};

TEST_F(CanvasDropTest, AnArtboardDroppedOnXcodeIsNamedUnderTheProcessingBox) {
    auto main = std::make_shared<IDEWorkspaceMainWindow>(plat::Rect{100, 100, 640, 480});
    // The window has to be on screen and key before the drop, as the box is expected to attach
    // itself to it.
    main->makeKeyAndOrderFront();
    auto artboard = w.canvas->artboardManager();
    ASSERT_TRUE(artboard);
    EXPECT_EQ(w.canvas->artboardManager(), artboard) << "made once, then kept";
    artboard->isArtboardMode = true;
    // The key is the label the dropped view carries in the XIB, and the layer's name is what that
    // label must become: the view labelled "drop-1" ends up as "Logo".
    artboard->layerIds.set("drop-1", plainLayer("Logo"));
    artboard->layerIds.set("drop-2", plainLayer("Caption"));

    w.canvas->draggingSessionEnded(inXcode(), Copy);
    auto& processing = ORVProcessingManager::shared();
    auto box = processing.processingWindow;
    ASSERT_TRUE(box);
    EXPECT_EQ(box->parentWindow(), main);
    auto view = std::dynamic_pointer_cast<ORVProcessingView>(box->contentView());
    ASSERT_TRUE(view);
    // Checked before waitForBatches(), so the box says "Completed!" while the file may still be
    // unchanged.
    EXPECT_EQ(view->statusLabel->stringValue(), "Completed!") << "the drop's commands are queued on return";
    EXPECT_FALSE(artboard->isArtboardMode);
    EXPECT_TRUE(artboard->layerIds.empty());

    // The labels are written by batches, so the file can be read for the result only after this
    // wait.
    waitForBatches();
    EXPECT_EQ(attribute("Img-aa-003", "userLabel"), "Logo");
    EXPECT_EQ(attribute("Lbl-aa-001", "userLabel"), "Caption");
    EXPECT_TRUE(alerts.presented().empty());
    // The box fades and leaves the workspace window (bounded: the fade takes 2 s of the clock).
    for (int i = 0; i < 10 && processing.processingWindow; ++i) {
        // Each turn moves the clock half a second and then lets the run loop do what has come due.
        // Ten turns make 5 s, more than the fade's 2 s.
        clock->advance(0.5);
        plat::RunLoop::drain();
    }
    EXPECT_FALSE(processing.processingWindow);
    EXPECT_TRUE(main->childWindows().empty());
    // The manager is shared by the whole process. If the fade check above failed, the box would
    // otherwise still be there in the next test.
    processing.processingWindow.reset();
    main->close();
}

TEST_F(CanvasDropTest, ASingleLayerIsFinishedFromABackgroundQueueAndTheDragIsForgotten) {
    // A single layer travels in these two fields instead of the artboard manager's map: the layer
    // and the label its view got in Xcode.
    w.canvas->draggedLayer = plainLayer("Badge");
    w.canvas->draggedLabel = "drop-1";
    // The operation is a set of flags, so a drop reported as Copy together with Generic still has
    // to count as taken.
    w.canvas->draggingSessionEnded(inXcode(), Copy | plat::DragOperations::Generic);
    // The fields are empty as soon as the call returns, while the label is written later. The
    // pending work therefore has to carry its own layer and label and cannot read them from the
    // canvas.
    EXPECT_FALSE(w.canvas->draggedLayer);
    EXPECT_FALSE(w.canvas->draggedLabel);
    EXPECT_FALSE(ORVProcessingManager::shared().processingWindow) << "no box for one layer";
    // The drop comes back to main once Xcode's document has been read off it.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return log.contains("Starting sendCommands operation"); }, 30));
    // Waiting for batches makes sense only after the log line above: before it, there may be no
    // batch yet to wait for.
    waitForBatches();
    EXPECT_EQ(attribute("Img-aa-003", "userLabel"), "Badge");
    // The other view keeps its label, which shows that the rename goes by the dragged label and
    // not to all labelled views.
    EXPECT_EQ(attribute("Lbl-aa-001", "userLabel"), "drop-2");
    EXPECT_TRUE(alerts.presented().empty());
}

// Both kinds of drag are left pending at once, an artboard and a single layer, to show that one
// miss gives one alert and clears both.
TEST_F(CanvasDropTest, ADropBesideTheXcodeWindowTellsTheUserAndLeavesNothingForALaterDrop) {
    auto artboard = w.canvas->artboardManager();
    artboard->isArtboardMode = true;
    artboard->layerIds.set("drop-1", plainLayer("Logo"));
    w.canvas->draggedLayer = plainLayer("Badge");
    w.canvas->draggedLabel = "drop-1";
    w.canvas->draggingSessionEnded(besideXcode(), Copy);
    // Lets an alert that was put off to the main run loop appear before the alerts are counted.
    plat::RunLoop::drain();
    const auto shown = alerts.presented();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].informativeText, kOutsideMessage);
    EXPECT_FALSE(artboard->isArtboardMode);
    EXPECT_TRUE(artboard->layerIds.empty());
    EXPECT_FALSE(w.canvas->draggedLayer);

    // A drag nothing took, even over Xcode, is neither a drop nor a mistake.
    w.canvas->draggingSessionEnded(inXcode(), plat::DragOperations::None);
    w.canvas->draggingSessionEnded(besideXcode(), plat::DragOperations::None);
    plat::RunLoop::drain();
    waitForBatches();
    // presented() keeps growing, so the count of 1 is the alert from the first half of the test:
    // the two refused drags added none.
    EXPECT_EQ(alerts.presented().size(), 1u);
    EXPECT_TRUE(writes().empty());
    // The label from SetUp is still in the file, so neither the miss nor the refused drags reached
    // the document.
    EXPECT_EQ(attribute("Img-aa-003", "userLabel"), "drop-1");
}

TEST_F(CanvasDropTest, TrackingStopsAtTheReleaseAndAtEscapeWhichGoesNoFurther) {
    // The missing manager must not be remembered: the same call has to give one as soon as a
    // project is set below.
    content->project = nullptr;
    EXPECT_FALSE(w.canvas->controlDragManager()) << "no project open";
    content->project = std::make_shared<MireloProjectItem>("p1", std::nullopt, std::nullopt, std::nullopt,
                                                           std::nullopt, std::nullopt, std::nullopt,
                                                           std::nullopt, std::nullopt, std::nullopt);
    auto tracker = w.canvas->controlDragManager();
    ASSERT_TRUE(tracker);
    EXPECT_EQ(w.canvas->controlDragManager(), tracker);
    EXPECT_EQ(tracker->ideService, host->service);
    EXPECT_EQ(tracker->projectItem, content->project);
    EXPECT_EQ(tracker->bundleItem, content->design);
    // The manager refers to the provider weakly, so the content has to stay alive for as long as
    // fonts are looked up.
    EXPECT_EQ(tracker->fontProvider.lock(), content->fonts);
    EXPECT_EQ(tracker->baseline, 1.0) << "the fixture's @1x";

    // A tracked drag, as whoever begins one would leave it: a start point and a monitor.
    int moves = 0;
    // Sets the two pieces of state that the release and Escape have to clear. The monitor counts
    // moves in a local variable, so it must be gone before the test returns.
    const auto track = [&] {
        tracker->startPoint = plat::Point{10, 10};
        tracker->mouseMoveMonitor = plat::Application::shared().addLocalMonitor(
            plat::EventMasks::MouseMoved, [&moves](const plat::EventPtr& e) {
                ++moves;
                // Handing the event back lets it travel on to the window; the monitor only counts.
                return e;
            });
    };
    const auto moveMouse = [&] {
        // Beside the canvas, so that nothing is hovered.
        plat::Application::shared().sendEvent(
            plat::Event::mouse(plat::EventType::MouseMoved, {700, 550}, w.window));
    };
    track();
    moveMouse();
    // Proves that the monitor works while tracking. Without this, the unchanged count after the
    // release would show nothing.
    ASSERT_EQ(moves, 1);
    // The click does two jobs: its release ends the tracking, and it selects the red layer, which
    // the Escape steps below need as a selection to keep or clear.
    w.click(50, 50);
    EXPECT_FALSE(tracker->startPoint) << "the release stops it";
    EXPECT_FALSE(tracker->mouseMoveMonitor);
    moveMouse();
    EXPECT_EQ(moves, 1) << "its monitor is gone";
    ASSERT_EQ(w.image->currentLayer, w.red);

    // The result says whether the key was handled. It is true in both uses below, so the selection
    // is what tells the two apart.
    const auto escape = [&] {
        return w.controller->performKeyEquivalent(
            *plat::Event::key(plat::EventType::KeyDown, plat::KeyCode::Escape, "\x1b", w.window));
    };
    track();
    EXPECT_TRUE(escape());
    EXPECT_FALSE(tracker->startPoint);
    EXPECT_FALSE(tracker->mouseMoveMonitor);
    EXPECT_EQ(w.image->currentLayer, w.red) << "the key went no further";
    EXPECT_TRUE(escape()) << "idle: Escape clears the selection";
    EXPECT_FALSE(w.image->currentLayer);
}

// The toolbar's conflicts switch on the canvas of the window: the check runs through the canvas's
// own plugin and design, the count shows in the conflict area, and off selects the root layer.
TEST_F(CanvasDropTest, TheConflictsSwitchChecksTheDesignAndOffSelectsTheRoot) {
    // Registers the storyboard from which the conflict list is made. The registration outlives the
    // test, so it is taken back at the end.
    ORVConflictViewController::install();
    // The controller holds its controls weakly; these locals keep them alive and show at once if
    // one is missing.
    auto toggle = w.controller->findConflictsButton.lock();
    auto area = w.controller->conflictView.lock();
    auto button = w.controller->conflictButton.lock();
    ASSERT_TRUE(toggle && area && button);
    EXPECT_TRUE(area->isHidden()) << "nothing checked yet";
    EXPECT_TRUE(std::dynamic_pointer_cast<ORVConflictButton>(button));

    toggle->performClick();
    ASSERT_EQ(toggle->state(), plat::ControlState::On);
    // The check runs as batches and its result reaches the controls through the run loop, so both
    // waits are needed before the area and the title are read.
    waitForBatches();
    plat::RunLoop::drain();
    EXPECT_FALSE(area->isHidden());
    EXPECT_EQ(button->title(), "No conflicts");
    EXPECT_FALSE(button->isEnabled());
    auto canvas = w.controller->conflictsCanvas();
    auto manager = versionControlManager(*canvas);
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->rootLayer, w.design.root);
    auto list = conflictViewController(*canvas);
    ASSERT_TRUE(list);
    EXPECT_EQ(w.controller->conflictPopover->contentViewController(), list);
    // The three parts have to belong together: the popover shows this list, the list reports to
    // this manager, and the list knows the button it hangs from.
    EXPECT_EQ(list->delegate.lock(), manager);
    EXPECT_EQ(list->conflictButton.lock(), button);

    toggle->performClick();
    EXPECT_TRUE(area->isHidden());
    EXPECT_EQ(w.image->currentLayer, w.design.root);
    EXPECT_EQ(w.image->chosenLayers, std::vector<LayerPtr>{w.design.root});
    EXPECT_EQ(versionControlManager(*canvas), manager) << "kept with the canvas";
    // Takes the list and the manager off the canvas again, so that neither stays behind when the
    // window of this test goes.
    setConflictViewController(*canvas, nullptr);
    setVersionControlManager(*canvas, nullptr);
    plat::Storyboard::unregisterStoryboard(kConflictStoryboard);
}

// The check's manager is made for the design open at the first check; once another design is
// open, a check compares that design, not the first one.
TEST_F(CanvasDropTest, ACheckAfterAnotherDesignOpenedComparesThatDesign) {
    ORVConflictViewController::install();
    auto toggle = w.controller->findConflictsButton.lock();
    auto area = w.controller->conflictView.lock();
    toggle->performClick();
    waitForBatches();
    auto canvas = w.controller->conflictsCanvas();
    ASSERT_TRUE(versionControlManager(*canvas));
    EXPECT_EQ(versionControlManager(*canvas)->rootLayer, w.design.root);

    // Another design on the same canvas, as the content controller opens one.
    ASSERT_TRUE(viewertest::writeFixtureDesign("drop2"));
    auto other = loadDesign(viewertest::fixtureDataPath("drop2"));
    ASSERT_TRUE(other.root);
    auto projection = LayerProjection::make();
    auto pane = std::make_shared<plat::View>(plat::Rect(0, 0, 500, 500));
    // Opening the design goes through configure() on the same controller, so the canvas that holds
    // the old manager stays while the projection is replaced.
    w.controller->configure(projection, pane, host, std::nullopt, other.root);
    pane->addSubview(projection->makeScrollView(other.root, pane->frame()));
    projection->setLayerTreeController(w.outline);
    // The switch has to be off again here, or the next click would turn it off instead of starting
    // a check.
    EXPECT_EQ(toggle->state(), plat::ControlState::Off);
    EXPECT_TRUE(area->isHidden()) << "the first design's count is gone";

    toggle->performClick();
    waitForBatches();
    // Fetched again after the second check, since this may be another object than the first
    // manager. The list's delegate must follow it.
    auto manager = versionControlManager(*canvas);
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->rootLayer, other.root);
    EXPECT_EQ(conflictViewController(*canvas)->delegate.lock(), manager);
    EXPECT_FALSE(area->isHidden());
    toggle->performClick();
    // The root is selected in the new projection's image view; `w.image` belongs to the first
    // design.
    EXPECT_EQ(projection->imageView()->currentLayer, other.root);
    setConflictViewController(*canvas, nullptr);
    setVersionControlManager(*canvas, nullptr);
    plat::Storyboard::unregisterStoryboard(kConflictStoryboard);
}

TEST_F(CanvasDropTest, WithoutAPluginTheConflictsSwitchDoesNothing) {
    // SetUp has already connected the host, so it is taken away here before the first click.
    w.controller->mireloPlugin.reset();
    auto toggle = w.controller->findConflictsButton.lock();
    toggle->performClick();
    EXPECT_FALSE(versionControlManager(*w.controller->conflictsCanvas()));
    EXPECT_TRUE(w.controller->conflictView.lock()->isHidden());
    // The title stays empty rather than "No conflicts", which would claim that a check had run.
    EXPECT_EQ(w.controller->conflictButton.lock()->title(), "");
}

// The import of an artboard drop through the asset library's coordinator: the asset the project's
// catalog holds is set at once; the text's brand font is looked for in the workspace's projects by
// the real check, and only a font the workspace lacks opens the font window.
class DropImportTest : public CanvasDropTest {
protected:
    // The base SetUp comes first, because the folder, the simulated Xcode and the service used
    // here are ready only after it.
    void SetUp() override {
        CanvasDropTest::SetUp();
        plat::fs::createDirectory(plat::fs::homeFolder() + "/.orvelt");
        // A workspace of an app project with a catalog and a project whose target T1 may hold the font.
        const std::string ws = folder + "/ws";
        assettest::projectWithCatalog(ws + "/App", "App");
        catalog = ws + "/App/Assets.xcassets";
        // The project lists the font file in its Info.plist but has no resource for it, so the
        // font counts as lacking until a test adds the resource.
        fonts = fonttest::writeFixtureProject(ws, "Fonts", 1, {"Brand-Bold.otf"});
        assettest::writeAll(
            ws + "/All.xcworkspace/contents.xcworkspacedata",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workspace version = \"1.0\">\n"
            "   <FileRef location = \"group:App/App.xcodeproj\"></FileRef>\n"
            "   <FileRef location = \"group:Fonts/Fonts.xcodeproj\"></FileRef>\n</Workspace>\n");
        // Makes the simulated Xcode window report this workspace, through which both projects are
        // found.
        release->workspaceSplitGroup->set("AXFilename", ws + "/All.xcworkspace");

        assettest::imageset(catalog, "logo.imageset", assettest::contentsListing({{"1x", "logo.png"}}));
        assettest::writeAll(catalog + "/logo.imageset/logo.png", "pixels of logo");
        // The design's 1x PNG has the same bytes as the file in the catalog, so the asset is one
        // the project already holds.
        design.bytes("logo", ORVAssetScaleFormat::png1x, "pixels of logo");
        w.controller->currentBundleItemValue = design.bundle;

        auto brandbook = std::make_shared<MireloProjectBrandbook>();
        brandFont->postScriptName = "Brand-Bold";
        brandFont->family = "Brand";
        brandFont->subfamily = "Bold";
        brandFont->fileName = "Brand-Bold.otf";
        brandbook->fonts.push_back(brandFont);
        content->project->projectBrandbook.set(brandbook);
        // The design's font shares only its PostScript name with the brand font, and that name
        // links the two.
        auto designFont = std::make_shared<FontItem>();
        designFont->postScriptName = "Brand-Bold";
        designFont->usages = std::vector<std::string>{"d1"};
        content->project->fonts.set(std::vector<FontItemPtr>{designFont});

        // The storyboard hands out the fixture's own window, so a test can read what was recorded.
        // The lambda captures `this` and has to be unregistered before the fixture is destroyed.
        plat::Storyboard::registerInitialController(kFontsFile, [this] { return fontsWindow; });
        // Leaves an artboard drop ready, so that a test only has to end the drag. The map ties
        // "drop-1" to the asset and "drop-2" to the text.
        auto artboard = w.canvas->artboardManager();
        artboard->isArtboardMode = true;
        artboard->layerIds.set("drop-1", assettest::layer("logo"));
        artboard->layerIds.set("drop-2", textLayer());
    }
    void TearDown() override {
        plat::Storyboard::unregisterStoryboard(kFontsFile);
        CanvasDropTest::TearDown();
    }
    // A text layer of 200 x 100 design pixels at 2x whose one style is the brand font.
    static LayerPtr textLayer() {
        // The range 0 to 4 spans the whole of "text", so the layer uses no font but the brand
        // font.
        auto style = std::make_shared<TextStyleModel>("text", TextRange{0, 4}, nullptr);
        style->postScriptName = "Brand-Bold";
        style->fontFamily = "Brand";
        style->fontStyleName = "Bold";
        auto l = assettest::layer("Caption", "textLayer");
        l->bounds = std::make_shared<Bounds>(0, 200, 0, 100);
        l->setMultiplier(2);
        // The model has to be in place before the next line, which reaches it through textModel().
        l->extras().textModel = std::make_shared<MireloTextModel>("text");
        l->textModel()->textStyleItems = std::vector<std::shared_ptr<TextStyleModel>>{style};
        return l;
    }
    // Asks a fresh importer on each call, so an answer from before the font was added cannot
    // linger.
    bool workspaceHoldsTheFont() {
        FontImporter importer;
        importer.ideService = host->service;
        return std::holds_alternative<FontPresence::PresentIn>(importer.presence(*brandFont).answer);
    }

    assettest::Design design;
    std::string catalog;
    fonttest::FixtureProject fonts;
    std::shared_ptr<MireloProjectBrandFont> brandFont = std::make_shared<MireloProjectBrandFont>();
    std::shared_ptr<ScriptedFontsWindow> fontsWindow = std::make_shared<ScriptedFontsWindow>();
};

TEST_F(DropImportTest, AHeldAssetAndAnInstalledFontAreAppliedWithoutAWindow) {
    // The import depends on this hook. If it were empty, the test would fail further down for a
    // reason that is hard to see.
    ASSERT_TRUE(InspectorHost::shared().makeImportCoordinator) << "the asset library fills it when loaded";
    const std::string source = folder + "/Brand-Bold.otf";
    assettest::writeAll(source, "font bytes");
    // The Info.plist already names the file; the resource in T1 is the half that was lacking.
    fonttest::addFontResource(fonts.xcodeproj, "Fonts", source, "Brand-Bold.otf", {"T1"});
    ASSERT_TRUE(workspaceHoldsTheFont());

    w.canvas->draggingSessionEnded(inXcode(), Copy);
    waitForBatches();
    EXPECT_TRUE(fontsWindow->forcedFonts.empty());
    EXPECT_EQ(attribute("Img-aa-003", "image"), "logo");
    EXPECT_EQ(attribute("Img-aa-003", "userLabel"), "logo");
    // The set text is a child element with the key "text", so attribute() would not find it.
    EXPECT_EQ(commandOutput("xmllint --xpath \"string(//*[@id='Lbl-aa-001']/string[@key='text'])\" '" +
                            filePath + "'"),
              "text")
        << "the text written as Interface Builder writes a set text";
    EXPECT_EQ(attribute("Lbl-aa-001", "userLabel"), "Caption");
    EXPECT_TRUE(alerts.presented().empty());
}

TEST_F(DropImportTest, AFontTheWorkspaceLacksOpensTheFontWindowWhoseCancelSendsNothing) {
    ASSERT_FALSE(workspaceHoldsTheFont()) << "listed in T1's Info.plist but no resource";
    w.canvas->draggingSessionEnded(inXcode(), Copy);
    waitForBatches();
    EXPECT_EQ(fontsWindow->forcedFonts, std::vector<std::string>{"Brand-Bold"});
    // Cancelling holds back the whole drop: even the image, whose asset the catalog holds, is not
    // set, and both views keep what they had.
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(attribute("Img-aa-003", "image"), "");
    EXPECT_EQ(attribute("Img-aa-003", "userLabel"), "drop-1");
    EXPECT_EQ(attribute("Lbl-aa-001", "text"), "Hello");
}

}  // namespace
}  // namespace canvas_drop_test
