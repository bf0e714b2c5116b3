// The coordinator on a simulated Xcode ("9.4.1") showing a XIB with a label, a button and an image
// view, whose workspace is a project with an asset catalog. Batches take the XML route; what they
// did is read back from the file with xmllint.
#include <gtest/gtest.h>

#include "assets/import/AssetConfiguration.h"
#include "assets/import/MireloImportCoordinator.h"
#include "assets/import/ORVAssetController.h"
#include "assets/import/XCAssetsService.h"
#include "assets/import/tests/AssetFixtures.h"
#include "cache/ContentPages.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/document/tests/DocumentTest.h"
#include "inspector/ORVImageViewController.h"
#include "inspector/ORVInspectorViewController.h"
#include "overlays/OverlayWindowController.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "windowserver/SessionEvents.h"

namespace coordinator_test {
namespace {

using namespace mirelo;
using namespace assettest;
using F = ORVAssetScaleFormat;
using ibdocument_test::commandOutput;
using orvtest::desktop::InterfaceBuilderEditor;

// The asset import window as a test plays it: records what it was given and closes with the
// result `answer` makes (which may write image sets first).
class ScriptedAssetWindow final : public plat::ViewController, public AssetImportWindow {
public:
    // Kept so a test can check that the window was given the very service the coordinator works
    // with.
    void setIDEService(std::shared_ptr<ORVIDEService> ide) override { ideService = std::move(ide); }
    void setRootLayer(LayerPtr root) override { rootLayer = std::move(root); }
    void setCloseCallback(std::function<void(const AssetsImportResult&)> callback) override {
        closeCallback = std::move(callback);
    }
    // The names are copied before `answer` runs, so an answer that renames an asset leaves
    // `shownNames` as the window was asked. The close callback is called from within `show`, so a
    // test has the result without waiting for a modal loop. `answer` must be set by then, as
    // calling an empty function throws; the fixture fills it when it makes the window.
    void show(const MireloBundleItemPtr&, const std::vector<ORVAssetLocalPtr>& forced) override {
        for (const auto& asset : forced) shownNames.push_back(asset->name);
        if (closeCallback) closeCallback(answer(forced));
    }
    std::shared_ptr<ORVIDEService> ideService;
    LayerPtr rootLayer;
    std::function<void(const AssetsImportResult&)> closeCallback;
    std::function<AssetsImportResult(const std::vector<ORVAssetLocalPtr>&)> answer;
    std::vector<std::string> shownNames;
};

class ScriptedFontWindow final : public plat::ViewController, public FontImportWindow {
public:
    void setIDEService(std::shared_ptr<ORVIDEService>) override {}
    void setCloseCallback(std::function<void(const FontsImportResult&)> callback) override {
        closeCallback = std::move(callback);
    }
    void show(std::vector<FontItemPtr> fonts, std::shared_ptr<MireloProjectBrandbook>,
              std::vector<FontItemPtr> forced) override {
        // The lists are appended to and not cleared, so a test that opens this window more than
        // once finds the fonts of each opening one after another. A font without a PostScript name
        // is recorded as "?".
        for (const auto& f : fonts) shownFonts.push_back(f->postScriptName.value_or("?"));
        for (const auto& f : forced) forcedFonts.push_back(f->postScriptName.value_or("?"));
        if (onShow) onShow();
        if (closeCallback) closeCallback(answer);
    }
    std::function<void(const FontsImportResult&)> closeCallback;
    // By default the window reports an import without writing a font anywhere, which is enough for
    // the coordinator to go on to the texts that waited.
    FontsImportResult answer{FontsImportResult::Imported{}};
    std::function<void()> onShow;
    std::vector<std::string> shownFonts, forcedFonts;
};

class CoordinatorTest : public ibdocument_test::DocumentTest {
protected:
    void SetUp() override {
        openDocument("9.4.1", "xib");
        editor = InterfaceBuilderEditor::attach(*release);
        // Opening the file in the simulated Xcode has to read it again, or its state would lag
        // behind what a batch wrote to disk.
        editor->onOpen = [this](const std::string&) { ib->reload(); };
        plat::fs::createDirectory(plat::fs::homeFolder() + "/.orvelt");
        project = projectWithCatalog(folder + "/ws", "App");
        catalog = folder + "/ws/Assets.xcassets";
        // The workspace window names the project it shows through this attribute; it has to be set
        // before a test asks the service for anything.
        release->workspaceSplitGroup->set("AXFilename", project);
        ide = std::make_shared<AXIDEService>(window);
        // The factory runs when the window is asked for, not here. So `assetWindow` stays null
        // until one opens, which is how tests tell that none did, and each opening gets a new
        // window with the `assetAnswer` of that moment.
        plat::Storyboard::registerController(kAssetStoryboard, kAssetIdentifier, [this] {
            assetWindow = std::make_shared<ScriptedAssetWindow>();
            assetWindow->answer = assetAnswer;
            return assetWindow;
        });
        // This factory hands out one object made with the fixture, so a test can set its answer
        // and `onShow` before the window opens.
        plat::Storyboard::registerInitialController(kFontsFile, [this] { return fontWindow; });
    }
    void TearDown() override {
        // Both factories capture this fixture, so they have to go before it is destroyed.
        plat::Storyboard::unregisterStoryboard(kAssetStoryboard);
        plat::Storyboard::unregisterStoryboard(kFontsFile);
        // The flag outlives the test. Left true by a test that ended early, it would keep later
        // tests from queueing anything.
        isRunningIBCommands() = false;
    }

    // An image set "name" in the project's catalog with the design's 1x file, or other bytes.
    void projectHas(const std::string& name, const std::string& bytes) {
        // The set lists a single 1x file. For "logo" this gives logo.imageset with a Contents.json
        // naming logo.png, and the bytes are then written to that file. Bytes of "pixels of logo"
        // equal those `pair` gives the design, so the asset counts as present; other bytes make it
        // count as missing.
        imageset(catalog, name + ".imageset", contentsListing({{"1x", name + ".png"}}));
        writeAll(catalog + "/" + name + ".imageset/" + name + ".png", bytes);
    }
    // A view and a layer whose design has every scale of its asset (the window ticks them all).
    ViewLayerPair pair(const std::string& viewId, const std::string& layerName) {
        // The three scales get the same bytes, made from the layer's name. `projectHas` can
        // therefore match or miss the design by its text alone, with no real image needed.
        for (auto scale : {F::png1x, F::png2x, F::png3x}) design.bytes(layerName, scale, "pixels of " + layerName);
        return {std::make_shared<AXIBViewProxy>(viewId), layer(layerName)};
    }
    std::string imageOf(const std::string& viewId) {
        // A button keeps its image on the child element for the normal state, other views on their
        // own element, so the path is chosen by the id's prefix. XPath's string() of an absent
        // attribute is empty, so "" means that no image was set.
        const std::string path = viewId.rfind("Btn", 0) == 0 ? "//*[@id='" + viewId + "']/state[@key='normal']/@image"
                                                             : "//*[@id='" + viewId + "']/@image";
        return commandOutput("xmllint --xpath \"string(" + path + ")\" '" + filePath + "' 2>/dev/null");
    }
    std::vector<plat::PresentedModal> errorAlerts() {
        // Alerts may still be waiting on the main queue, so it is emptied before they are read.
        // Other alerts are left out by their title.
        plat::RunLoop::drain();
        std::vector<plat::PresentedModal> out;
        for (const auto& m : alerts.presented())
            if (m.messageText == "Error!") out.push_back(m);
        return out;
    }

    plat::ws::SessionEventStream::Scope keys;
    // The script's own complaints are ignored here; tests judge the alerts by reading them back
    // through `errorAlerts`.
    plat::AlertScript alerts{[](const std::string&) {}};
    std::string project, catalog;
    std::shared_ptr<AXIDEService> ide;
    Design design;
    std::shared_ptr<ScriptedAssetWindow> assetWindow;
    // Read when the window is made, so a test may change it at any time before the call that opens
    // one. Unless it does, the window is closed as skipped.
    std::function<AssetsImportResult(const std::vector<ORVAssetLocalPtr>&)> assetAnswer = [](const auto&) {
        return AssetsImportResult{AssetsImportResult::Skipped{}};
    };
    std::shared_ptr<ScriptedFontWindow> fontWindow = std::make_shared<ScriptedFontWindow>();
};

TEST_F(CoordinatorTest, AssetsTheProjectHoldsAreSetAtOnceWithoutAWindow) {
    projectHas("logo", "pixels of logo");
    auto coordinator = MireloImportCoordinator::make(nullptr, ide);
    {
        // Both views' transactions join one the caller holds, so the two commands run as one batch
        // (the simulated Xcode reloads the file after each batch).
        auto held = editableIBDocument(std::shared_ptr<ORVIDEService>(ide)).openTransaction();
        // Held open, the transaction collects the commands without running them, so they can be
        // counted before it ends with this block.
        coordinator->applyAssets({pair("Btn-aa-002", "logo"), pair("Img-aa-003", "logo")}, design.bundle);
        EXPECT_EQ(held->commands.size(), 2u);
    }
    // The coordinator goes before the batch has finished: commands already queued must not need
    // it.
    coordinator.reset();
    waitForBatches();
    EXPECT_FALSE(assetWindow);
    EXPECT_EQ(imageOf("Btn-aa-002"), "logo");
    EXPECT_EQ(imageOf("Img-aa-003"), "logo");
    EXPECT_TRUE(errorAlerts().empty());
}

TEST_F(CoordinatorTest, AMissingAssetOpensTheWindowAndCancelThrowsWhileThePresentOneStaysQueued) {
    projectHas("logo", "pixels of logo");
    projectHas("badge", "other pixels");  // differs from the design's: counts as missing
    // Cancelling is the answer that makes `applyAssets` throw. The command for "logo" is queued
    // all the same, so the image of the button is expected in the file after the exception.
    assetAnswer = [](const auto&) { return AssetsImportResult{AssetsImportResult::Cancelled{}}; };
    auto coordinator = MireloImportCoordinator::make(nullptr, ide);
    auto inGroup = pair("Img-aa-003", "badge");
    // The missing layer is two levels deep, so the window can get "page" as its root only if the
    // coordinator climbs through every parent, not just the nearest one.
    auto group = layer("artboard", "artboard", {inGroup.layer});
    auto page = layer("page", "page", {group});
    EXPECT_THROW(coordinator->applyAssets({pair("Btn-aa-002", "logo"), inGroup}, design.bundle),
                 MireloImportCoordinatorError);
    waitForBatches();
    ASSERT_TRUE(assetWindow);
    // The asset the project already holds is not passed to the window.
    EXPECT_EQ(assetWindow->shownNames, std::vector<std::string>{"badge"});
    EXPECT_EQ(assetWindow->rootLayer->name, "page");
    EXPECT_EQ(assetWindow->ideService, ide);
    EXPECT_EQ(imageOf("Btn-aa-002"), "logo");
    // The view whose asset was missing stays without an image, although the set named "badge"
    // exists in the catalog with other bytes.
    EXPECT_EQ(imageOf("Img-aa-003"), "");
}

// The window may write fewer sets than it was asked for (the user unticks one, or filters it
// out): only the written ones are set on their views, under the name the window gave them.
TEST_F(CoordinatorTest, ImportedSetsOnlyTheAssetsTheWindowWrote) {
    assetAnswer = [this](const std::vector<ORVAssetLocalPtr>& forced) {
        // The asset object is shared with the coordinator, which has to read the name after the
        // window closed. "written" becomes "renamed" here, and the view is expected to show
        // "renamed".
        forced[0]->name = "renamed";
        std::vector<ORVAssetItemPtr> rows;
        auto row = std::make_shared<ORVAssetItem>();
        // One row is made from the two forced assets, so the second is neither written nor
        // reported in the result.
        row->localAsset = forced[0];
        rows.push_back(row);
        return AssetsImportResult{AssetsImportResult::Imported{
            ORVAssetImportService::importAssets(rows, catalog, AssetFormat::png, true, true, true), catalog,
            AssetFormat::png}};
    };
    auto coordinator = MireloImportCoordinator::make(nullptr, ide);
    coordinator->applyAssets({pair("Img-aa-003", "written"), pair("Btn-aa-002", "unwritten")}, design.bundle);
    waitForBatches();
    EXPECT_EQ(assetWindow->shownNames, (std::vector<std::string>{"written", "unwritten"}));
    EXPECT_EQ(imageOf("Img-aa-003"), "renamed");
    EXPECT_EQ(imageOf("Btn-aa-002"), "");
    // The file must list one image resource as well: an entry for the unwritten asset would leave
    // the document naming an image the project lacks.
    EXPECT_EQ(commandOutput("xmllint --xpath \"count(/document/resources/image)\" '" + filePath + "'"), "1");
    EXPECT_EQ(ORVXCAssetsService::imagesets(catalog).size(), 1u);
}

TEST_F(CoordinatorTest, AnAssetAViewCannotShowGivesOneCriticalAlert) {
    // The project holds the asset, so no window comes between: the failure has to come from the
    // label, which has no image to set.
    projectHas("logo", "pixels of logo");
    auto coordinator = MireloImportCoordinator::make(nullptr, ide);
    coordinator->applyAssets({pair("Lbl-aa-001", "logo")}, design.bundle);
    coordinator.reset();  // the handler keeps it until the result has come
    waitForBatches();
    const auto shown = errorAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].informativeText, "The asset \"logo\" can't be applied to this kind of view");
    EXPECT_EQ(shown[0].style, plat::AlertStyle::Critical);
}

TEST_F(CoordinatorTest, NothingIsQueuedWhileABatchRunsOrWithoutALayerName) {
    projectHas("logo", "pixels of logo");
    auto coordinator = MireloImportCoordinator::make(nullptr, ide);
    // Each half of the test has one reason to queue nothing. The flag is set back before the
    // second call, so that call can be stopped by the missing name alone.
    isRunningIBCommands() = true;
    coordinator->applyAssets({pair("Btn-aa-002", "logo")}, design.bundle);
    isRunningIBCommands() = false;
    auto nameless = pair("Img-aa-003", "logo");
    // The name is removed after `pair` has filled the design, so the bytes are there but the layer
    // can't be matched to them.
    nameless.layer->name.reset();
    coordinator->applyAssets({nameless}, design.bundle);
    waitForBatches();
    EXPECT_EQ(imageOf("Btn-aa-002"), "");
    EXPECT_EQ(imageOf("Img-aa-003"), "");
    EXPECT_FALSE(assetWindow);
}

TEST_F(CoordinatorTest, TheImagePanelAppliesThroughTheCoordinator) {
    projectHas("logo", "pixels of logo");
    auto present = pair("Img-aa-003", "logo");
    // Asserted rather than expected, because calling an empty function in the next line would
    // throw.
    ASSERT_TRUE(ORVImageViewController::assetApplier());
    EXPECT_TRUE(ORVImageViewController::assetApplier()(nullptr, ide, {{present.view, present.layer}}, design.bundle));
    // The panel's hook reports by its return value: the cancel that makes `applyAssets` throw
    // comes back here as false. The window made for this second call picks up the new answer.
    assetAnswer = [](const auto&) { return AssetsImportResult{AssetsImportResult::Cancelled{}}; };
    auto missing = pair("Btn-aa-002", "badge");
    EXPECT_FALSE(ORVImageViewController::assetApplier()(nullptr, ide, {{missing.view, missing.layer}}, design.bundle));
    waitForBatches();
    EXPECT_EQ(imageOf("Img-aa-003"), "logo");
    EXPECT_EQ(imageOf("Btn-aa-002"), "");
}

// The registered "Merge assets" window itself, as a user plays it: the image panel's apply opens it
// with the missing asset forced; Import writes the set and the coordinator sets it on the view,
// Cancel makes the apply report failure and sets nothing.
TEST_F(CoordinatorTest, TheRealAssetWindowImportsOrCancels) {
    // Takes the place of the scripted window that `SetUp` registered under the same storyboard.
    ORVAssetController::registerInStoryboard();
    // A configuration left by an earlier run could change what the window starts with, so it is
    // removed first.
    plat::fs::removeItem(ORVAssetConfiguration::filePath());
    // Cancel has to come first. Import writes "badge" with the design's bytes into the catalog,
    // after which the asset counts as present and no window would open for the other round.
    for (bool import : {false, true}) {
        SCOPED_TRACE(import);
        auto missing = pair("Img-aa-003", "badge");
        auto page = layer("page", "page", {layer("artboard", "artboard", {missing.layer})});
        std::vector<std::string> forced;
        // Queued before the apply, which doesn't return until the modal window closes. The block
        // runs inside the window's modal loop, plays the user and closes it.
        plat::DispatchQueue::main()->async([&] {
            auto modal = plat::Application::shared().modalWindow();
            auto window = modal ? std::dynamic_pointer_cast<ORVAssetController>(modal->contentViewController()) : nullptr;
            if (!window) return ADD_FAILURE() << "the asset window is not running";
            // Collects the rows that are both ticked and forced, so the expectation below fails if
            // the missing asset is listed but not preselected.
            for (const auto& row : window->assets)
                if (row->localAsset && row->localAsset->selected && window->isForced(*row->localAsset))
                    forced.push_back(row->localAsset->name);
            if (import) window->importAction(nullptr);
            else window->cancelAction(nullptr);
        });
        EXPECT_EQ(ORVImageViewController::assetApplier()(nullptr, ide, {{missing.view, missing.layer}}, design.bundle),
                  import);
        waitForBatches();
        EXPECT_EQ(forced, std::vector<std::string>{"badge"});
        EXPECT_EQ(imageOf("Img-aa-003"), import ? "badge" : "");
        EXPECT_EQ(plat::fs::exists(catalog + "/badge.imageset/badge.png"), import);
    }
}

// The catalog holds another "badge": the user renames the forced asset in the window as its name
// field does and imports; the view gets the set written under the new name, the old set is kept.
TEST_F(CoordinatorTest, AForcedAssetRenamedInTheWindowIsSetUnderItsNewName) {
    ORVAssetController::registerInStoryboard();
    plat::fs::removeItem(ORVAssetConfiguration::filePath());
    // The name is taken by different bytes, so the asset counts as missing and the window opens,
    // while an import under the same name would touch the user's set.
    projectHas("badge", "other pixels");
    auto missing = pair("Img-aa-003", "badge");
    auto page = layer("page", "page", {layer("artboard", "artboard", {missing.layer})});
    plat::DispatchQueue::main()->async([&] {
        auto modal = plat::Application::shared().modalWindow();
        auto window = modal ? std::dynamic_pointer_cast<ORVAssetController>(modal->contentViewController()) : nullptr;
        if (!window) return ADD_FAILURE() << "the asset window is not running";
        constexpr long kDesignColumnIndex = 1;
        // Row 0 is the single asset of the design. The last argument asks the table to make the
        // cell if it hasn't been laid out yet.
        auto cell = std::dynamic_pointer_cast<ORVAssetDesignCellView>(
            window->assetTableView.lock()->viewAt(kDesignColumnIndex, 0, true));
        if (!cell) return ADD_FAILURE() << "no design cell";
        auto field = cell->assetTextField.lock();
        // The steps follow the user's order: editing starts, the text changes, and the end of
        // editing commits it. Import comes last, as a name not yet committed would leave the asset
        // under "badge".
        cell->editAction(nullptr);
        field->setStringValue("badge-new");
        field->endEditing();
        window->importAction(nullptr);
    });
    EXPECT_TRUE(ORVImageViewController::assetApplier()(nullptr, ide, {{missing.view, missing.layer}}, design.bundle));
    waitForBatches();
    EXPECT_EQ(imageOf("Img-aa-003"), "badge-new");
    EXPECT_TRUE(plat::fs::exists(catalog + "/badge-new.imageset/badge-new.png"));
    EXPECT_EQ(readAll(catalog + "/badge.imageset/badge.png"), "other pixels");
}

// Text styles and texts: the queueing of one style is the inspector's; here a stand-in records
// each call and answers as the test says.
class TextCoordinatorTest : public CoordinatorTest {
protected:
    void SetUp() override {
        // The base sets up the document and the windows, and its `project` is the path to the
        // project file; the `project` used below is this class's own member.
        CoordinatorTest::SetUp();
        auto brandbook = std::make_shared<MireloProjectBrandbook>();
        auto brandFont = std::make_shared<MireloProjectBrandFont>();
        brandFont->postScriptName = "Brand-Bold";
        brandFont->family = "Brand";
        brandFont->subfamily = "Bold";
        brandFont->fileName = "Brand-Bold.otf";
        brandbook->fonts.push_back(brandFont);
        project->projectBrandbook.set(brandbook);
        // The two fonts differ in `usages` as well as in name. The one with a usage is expected in
        // the font window, the one without is not.
        auto designFont = std::make_shared<FontItem>();
        designFont->postScriptName = "Brand-Bold";
        designFont->usages = std::vector<std::string>{"d1"};
        auto otherFont = std::make_shared<FontItem>();
        otherFont->postScriptName = "Other";
        project->fonts.set(std::vector<FontItemPtr>{designFont, otherFont});
    }
    // Makes a coordinator with both of its hooks replaced, so no font has to be installed and no
    // text command is run. The times recorded in `applied` count from this call.
    std::shared_ptr<MireloImportCoordinator> coordinator() {
        auto c = MireloImportCoordinator::make(nullptr, ide);
        start = clock->monotonic();
        // The flag is read at each call, so a test can install the font after the coordinator was
        // made. Any brand font gets the same reply.
        c->fontPresence = [this](const MireloProjectBrandFont&) {
            return fontInstalled ? FontPresence{FontPresence::PresentIn{}} : FontPresence{FontPresence::Absent{}};
        };
        // Records a line such as "Lbl-aa-001 Brand-Bold 30x10 at 0.0": the view, the font, the
        // size and the seconds since `start`. The font is the PostScript name passed in, else the
        // style's family, else "-". The callback is answered at once.
        c->applyTextStyle = [this](const std::shared_ptr<AXIBViewProxy>& view, const TextStyleModel& style,
                                   const ParagraphStyleModel*, const std::optional<std::string>& postScriptName,
                                   std::function<void(BubbleState)> callback, plat::Size size) {
            // A style has to be applied while an IB service is current, on retries too, so this is
            // checked on each call.
            EXPECT_TRUE(currentIBService());
            applied.push_back(view->id() + " " + postScriptName.value_or(style.fontFamily.value_or("-")) + " " +
                              std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)) + " at " +
                              secondsText(clock->monotonic() - start));
            callback(answer);
        };
        return c;
    }
    static std::shared_ptr<TextStyleModel> style(std::optional<std::string> postScriptName, std::optional<std::string> family,
                                                 std::optional<std::string> styleName) {
        auto s = std::make_shared<TextStyleModel>("text", TextRange{0, 4}, nullptr);
        s->postScriptName = std::move(postScriptName);
        s->fontFamily = std::move(family);
        s->fontStyleName = std::move(styleName);
        return s;
    }
    // A text layer of 200 x 100 design pixels at 2x with one style.
    static LayerPtr textLayer(const std::string& name, std::shared_ptr<TextStyleModel> textStyle) {
        auto l = layer(name, "textLayer");
        l->bounds = std::make_shared<Bounds>(0, 200, 0, 100);
        // The size passed on is in points: 200 x 100 divided by 2 gives the 100x50 the tests
        // expect.
        l->setMultiplier(2);
        l->extras().textModel = std::make_shared<MireloTextModel>("text");
        l->textModel()->textStyleItems = std::vector<std::shared_ptr<TextStyleModel>>{std::move(textStyle)};
        return l;
    }
    // One decimal is enough for steps of half a second and lets times be compared as text.
    static std::string secondsText(double seconds) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", seconds);
        return text;
    }
    static bool currentIBService() {
        // The current service is looked up on its own queue. The qualified name is needed, as the
        // plain one would find this method.
        return ibServiceQueue()->syncResult([] { return mirelo::currentIBService() != nullptr; });
    }
    // Runs queued main-queue work and due retries, 0.5 s of the manual clock at a time.
    void runRetries(int steps) {
        // Work due now runs before the clock moves, so it is recorded with the right time. The
        // drain after the loop runs what the last step made due.
        for (int i = 0; i < steps; ++i) {
            plat::RunLoop::drain();
            clock->advance(0.5);
        }
        plat::RunLoop::drain();
    }

    // Hides the base's `project`, a path string, for the tests of this class.
    std::shared_ptr<MireloProjectItem> project = std::make_shared<MireloProjectItem>(
        "p1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt);
    double start = 0;
    bool fontInstalled = false;
    BubbleState answer = BubbleState::Applied;
    std::vector<std::string> applied;
};

TEST_F(TextCoordinatorTest, AViewStillMissingAfterAFontImportIsTriedFifteenTimesMoreThenOneAlert) {
    answer = BubbleState::Missing;
    auto c = coordinator();
    c->applyTextStyles({{std::make_shared<AXIBViewProxy>("Lbl-aa-001"), style("Brand-Bold", "Brand", "Bold"), nullptr, {30, 10}}},
                       project, design.bundle);
    // The retries still ahead have to keep what they need alive without the test's pointer.
    c.reset();
    EXPECT_EQ(fontWindow->shownFonts, std::vector<std::string>{"Brand-Bold"});  // the design's fonts
    EXPECT_EQ(fontWindow->forcedFonts, std::vector<std::string>{"Brand-Bold"});
    // Twenty steps cover 10 seconds, while the last try is due at 7.5, so a try too many would be
    // seen.
    runRetries(20);
    // The first try at 0.0 and fifteen more, half a second apart: 0.5, 1.0 and so on to 7.5.
    ASSERT_EQ(applied.size(), 16u);
    for (std::size_t i = 0; i < applied.size(); ++i)
        EXPECT_EQ(applied[i], "Lbl-aa-001 Brand-Bold 30x10 at " + secondsText(0.5 * double(i)));
    const auto shown = errorAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].informativeText, "Failed to apply imported fonts, try again, please");
    waitForBatches();
}

TEST_F(TextCoordinatorTest, StylesWithoutAMissingBrandFontAreAppliedAtOnce) {
    auto c = coordinator();
    const auto brandbook = project->projectBrandbook.get();
    // Without a brand book there is no font to miss, so the style is applied although
    // `fontInstalled` is still false.
    project->projectBrandbook.set(nullptr);
    c->applyTextStyles({{std::make_shared<AXIBViewProxy>("Lbl-aa-001"), style("Brand-Bold", "Brand", "Bold"), nullptr, {30, 10}}},
                       project, design.bundle);
    project->projectBrandbook.set(brandbook);
    fontInstalled = true;
    // Matched by family and style, case aside; installed, so no window either.
    c->applyTextStyles({{std::make_shared<AXIBViewProxy>("Btn-aa-002"), style(std::nullopt, "BRAND", "bold"), nullptr, {8, 4}}},
                       project, design.bundle);
    // The second style has no PostScript name, and none is made up for it: the record falls back
    // to the family just as the style spells it.
    EXPECT_EQ(applied, (std::vector<std::string>{"Lbl-aa-001 Brand-Bold 30x10 at 0.0", "Btn-aa-002 BRAND 8x4 at 0.0"}));
    EXPECT_TRUE(fontWindow->forcedFonts.empty());
    waitForBatches();
}

TEST_F(TextCoordinatorTest, FontWindowOutcomes) {
    const std::vector<ViewTextStyleItem> items{
        {std::make_shared<AXIBViewProxy>("Lbl-aa-001"), style("Brand-Bold", std::nullopt, std::nullopt), nullptr, {1, 1}}};
    fontWindow->answer = {FontsImportResult::Cancelled{}};
    // Cancel is the outcome that throws. Skip ends quietly and a failure shows an alert, yet in
    // none of the three is a style applied.
    EXPECT_THROW(coordinator()->applyTextStyles(items, project, design.bundle), MireloImportCoordinatorError);
    fontWindow->answer = {FontsImportResult::Skipped{}};
    coordinator()->applyTextStyles(items, project, design.bundle);
    fontWindow->answer = {FontsImportResult::Failed{plat::Error{"Domain", 3, "disk full", {}}}};
    coordinator()->applyTextStyles(items, project, design.bundle);
    EXPECT_TRUE(applied.empty());
    const auto shown = errorAlerts();
    // One alert for three outcomes: it belongs to the failure, whose error text appears in the
    // brackets.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].informativeText, "Failed to apply the text (disk full)");
    waitForBatches();
}

// When one text waits for a font, the others are still applied at once (they need nothing).
TEST_F(TextCoordinatorTest, TextsThatNeedNoFontAreAppliedWhileAnotherWaitsForTheFontWindow) {
    // A count the test can't reach, so the check below fails if the window never opened.
    std::size_t appliedWhenShown = 99;
    fontWindow->onShow = [&] { appliedWhenShown = applied.size(); };
    auto c = coordinator();
    // The first two families are not in the brand book. The third matches its font by family and
    // style, and that font isn't installed, so this text alone has to wait.
    c->applyTexts({{std::make_shared<AXIBViewProxy>("Lbl-aa-001"), textLayer("a", style(std::nullopt, "Plain", std::nullopt))},
                   {std::make_shared<AXIBViewProxy>("Btn-aa-002"), textLayer("b", style(std::nullopt, "Open Sans", "Semi Bold"))},
                   {std::make_shared<AXIBViewProxy>("Inj-aa-004"), textLayer("c", style(std::nullopt, "Brand", "Bold"))}},
                  project, design.bundle);
    EXPECT_EQ(appliedWhenShown, 2u);
    EXPECT_EQ(fontWindow->forcedFonts, std::vector<std::string>{"Brand-Bold"});  // the key of family and style
    // The third follows once the window has reported its import. The clock isn't moved, so all
    // three stand at 0.0.
    EXPECT_EQ(applied, (std::vector<std::string>{"Lbl-aa-001 Plain 100x50 at 0.0", "Btn-aa-002 Open Sans 100x50 at 0.0",
                                                 "Inj-aa-004 Brand 100x50 at 0.0"}));
    waitForBatches();
}

TEST_F(TextCoordinatorTest, AppliedTextsWithoutBoundsOrStylesAreMissingAndRichTextsGoAsAttributedText) {
    std::vector<BubbleState> results;
    auto record = [&](BubbleState s) { results.push_back(s); };
    auto view = std::make_shared<AXIBViewProxy>("Lbl-aa-001");
    auto unbounded = textLayer("u", style("P", std::nullopt, std::nullopt));
    unbounded->bounds = nullptr;
    auto styleless = textLayer("s", style("P", std::nullopt, std::nullopt));
    styleless->textModel()->textStyleItems.reset();
    auto rich = textLayer("r", style("P", std::nullopt, std::nullopt));
    // A second style is what makes the text rich: a single one could be applied to the whole view.
    rich->textModel()->textStyleItems->push_back(style("Q", std::nullopt, std::nullopt));
    // Kept open so the command can be looked at before it is run.
    auto transaction = AXIBService::service(std::nullopt, window, delegate, false);
    applyText(view, *unbounded, nullptr, record, nullptr);
    applyText(view, *styleless, nullptr, record, nullptr);
    applyText(view, *rich, nullptr, record, nullptr);
    // Two results for three calls: the texts that can't be applied are answered at once, while the
    // rich one has queued a command and has no result yet.
    EXPECT_EQ(results, (std::vector<BubbleState>{BubbleState::Missing, BubbleState::Missing}));
    ASSERT_EQ(transaction->commands.size(), 1u);
    EXPECT_EQ(transaction->commands[0]->className(), "SetAttributedTextAXIBCommand");
    // Cancelled so that the queued command isn't run when the transaction ends.
    transaction->isCancelled = true;
}

}  // namespace
}  // namespace coordinator_test
