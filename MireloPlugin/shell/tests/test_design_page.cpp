// Opening a downloaded design in a plugin window: the date check against the downloaded copy,
// the page built (canvas and panel side by side, the scroll view a moment later), a design that
// cannot be read, the import commands, the rendered canvas, and the canvas's spots switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>

#include "assets/library/ORVLibraryController.h"
#include "assets/library/ORVLibraryLayersViewController.h"
#include "assets/library/ORVLibraryViewController.h"
#include "cache/OrveltDatabaseService.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/Process.h"
#include "inspector/InspectorHost.h"
#include "realtime/socket/OrveltWSService.h"
#include "reporting/Reporting.h"
#include "service/BundleCollection.h"
#include "service/AuthController.h"
#include "service/OrveltNetworking.h"
#include "shell/OrveltPluginController.h"
#include "shell/RealtimeWindow.h"
#include "shell/tests/ContentFixture.h"
#include "testing/TestSupport.h"
#include "testing/realtime-server/RealtimeServer.h"
#include "ui/Alert.h"
#include "ui/Popover.h"
#include "utilities/ColorUtils.h"
#include "viewer/LayersTreeController.h"
#include "viewer/MireloCanvasController.h"
#include "viewer/PreviewPanelController.h"
#include "viewer/RulerMeasurmentViewController.h"
#include "viewer/tests/ViewerFixtures.h"

using namespace mirelo;
using orvtest::DesktopSession;

namespace {

// The font import window: what it was asked to show.
struct DesignTestFonts : plat::ViewController, FontImportPage {
    std::vector<FontItemPtr> shown;
    void show(const std::vector<FontItemPtr>& fonts, const std::shared_ptr<MireloProjectBrandbook>&) override {
        shown = fonts;
    }
};

MireloBundleItemPtr designItem(const std::string& id, std::optional<std::string> date,
                               std::optional<std::string> bundle = std::nullopt) {
    auto item = std::make_shared<MireloBundleItem>();
    item->id = std::optional<std::string>(id);
    item->bundle = bundle ? bundle : std::optional<std::string>(id);
    item->date = std::move(date);
    item->projectId = std::optional<std::string>("p1");
    return item;
}

// The local database written and read by python3's plistlib: the text is the whole file as sorted
// JSON, so two readings compare exactly.
std::string plistlibDatabase(const std::string& writeJson = "") {
    const char* script =
        "import json, plistlib, sys\n"
        "p = sys.argv[1]\n"
        "if len(sys.argv) > 2:\n"
        "    plistlib.dump(json.loads(sys.argv[2]), open(p, 'wb'))\n"
        "print(json.dumps(plistlib.load(open(p, 'rb')), sort_keys=True, default=str))\n";
    std::vector<std::string> args{"-c", script, OrveltDatabaseService::databasePath()};
    if (!writeJson.empty()) {
        plat::fs::createDirectory(plat::fs::homeFolder() + "/.orvelt/xbundles", true);
        args.push_back(writeJson);
    }
    auto run = plat::runProcess("/usr/bin/python3", args);
    EXPECT_TRUE(run && run->exitStatus == 0) << (run ? run->errorOutput : "python3 did not run");
    return run ? run->output : "";
}

// Project p1 with design d1 whose spots a, b and c have unread messages.
constexpr const char* kDatabaseWithSpots =
    R"({"p1": {"name": "P", "date": "N/A", "autosync": false,)"
    R"( "bundles": {"d1": {"name": "Fixture", "spots": {"a": 1, "b": 0, "c": 2}}}}})";

MireloProjectItemPtr projectP1() {
    return std::make_shared<MireloProjectItem>("p1", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// One plugin window open, with the fixture design "d1" (updated 2026-01-02) in the cache.
struct DesignWindow {
    orvtest::ContentPagesScope pages;
    std::shared_ptr<DesignTestFonts> fonts = std::make_shared<DesignTestFonts>();
    std::unique_ptr<DesktopSession> session;
    std::shared_ptr<OrveltViewController> content;
    std::shared_ptr<ControlPanelController> panel;
    std::vector<plat::ObjectPtr> notified;
    plat::NotificationCenter::Token observer = 0;

    // The system clock for requests to the service: other threads' waits would move a manual
    // clock past their time-outs on a busy machine.
    explicit DesignWindow(bool manualClock = true) {
        MireloCanvasController::install();
        PreviewPanelController::install();
        plat::Storyboard::registerInitialController(kFontsFile, [f = fonts] { return f; });
        DesktopSession::Options options;
        options.manualClock = manualClock;
        session = std::make_unique<DesktopSession>(options);
        orvtest::useServiceAPIPath();
        if (!session->ready() || !session->openMainWindow(0)) return;
        content = orvtest::contentOf(session->plugins()[0]);
        panel = content ? content->controlPanelController() : nullptr;
        EXPECT_TRUE(viewertest::writeFixtureDesign("d1", {"--updated-at", "2026-01-02T00:00:00.000Z"}));
        observer = plat::NotificationCenter::defaultCenter().addObserver(
            kCurrentBundleDidChangeNotification, nullptr, nullptr,
            [this](const plat::Notification& n) { notified.push_back(n.object); });
    }
    ~DesignWindow() {
        plat::NotificationCenter::defaultCenter().removeObserver(observer);
        plat::Storyboard::unregisterStoryboard(kFontsFile);
    }
    std::shared_ptr<MireloCanvasController> canvas() const {
        return std::dynamic_pointer_cast<MireloCanvasController>(content->mireloCanvasController());
    }
    // The fixture design opened and shown at actual size: what the rendering tests draw and read.
    struct ActualSize {
        std::shared_ptr<MireloCanvasController> canvas;
        std::shared_ptr<LayerImageView> image;
        std::shared_ptr<LayerView> layerView;
        std::shared_ptr<plat::Window> window;
        bool ready() const { return canvas && image && layerView && window; }
    };
    ActualSize openFixtureAtActualSize() {
        content->openBundle(designItem("d1", std::nullopt));
        session->advance(0.002);
        ActualSize shown{canvas(), content->projection->imageView(), content->projection->canvasView.lock(),
                         content->view()->window()};
        if (shown.canvas) shown.canvas->asIsCanvas(nullptr);
        return shown;
    }
    std::size_t events(const std::string& name) const {
        return std::count(pages.tracker->events.begin(), pages.tracker->events.end(), name);
    }
};

TEST(OpenBundle, TheDownloadedCopyOpensUnlessItIsOlderThanTheItem) {
    DesignWindow w;
    ASSERT_TRUE(w.content) << w.session->failure();
    // One day newer than the copy: downloaded again, nothing opened.
    w.content->openBundle(designItem("d1", "2026-01-03T00:00:00.000Z"));
    EXPECT_EQ(w.events("downloaded-bundle-xc"), 1u);
    EXPECT_FALSE(w.content->splitView);
    EXPECT_TRUE(w.notified.empty());
    for (std::optional<std::string> date : {std::optional<std::string>("2026-01-02T00:00:00.000Z"),
                                            std::optional<std::string>("2026-01-01T00:00:00.000Z"),
                                            std::optional<std::string>(), std::optional<std::string>("soon")}) {
        w.notified.clear();
        auto item = designItem("d1", date);
        w.content->openBundle(item);
        ASSERT_TRUE(w.content->splitView) << date.value_or("none");
        EXPECT_EQ(w.content->splitView->superviewPtr(), w.content->contentView());
        EXPECT_EQ(w.panel->state(), ControlPanelState::canvas);
        EXPECT_EQ(w.canvas()->currentBundleItem(), item);
        ASSERT_EQ(w.notified.size(), 1u);
        EXPECT_EQ(w.notified[0], std::static_pointer_cast<plat::Object>(w.session->plugins()[0]));
        // The scroll view comes a moment later.
        EXPECT_FALSE(w.content->projection->scrollView.lock());
        w.session->advance(0.002);
        auto scroll = w.content->projection->scrollView.lock();
        ASSERT_TRUE(scroll);
        EXPECT_TRUE(scroll->isDescendantOf(w.canvas()->view().get()));
    }
    EXPECT_EQ(w.events("downloaded-bundle-xc"), 1u);
    EXPECT_EQ(w.events("opened-bundle-xc"), 5u);
}

TEST(OpenBundle, TheDesignsOwnFontsAreTheOpenItemsAndStayTheRootsForTheLibrary) {
    DesignWindow w;
    ASSERT_TRUE(w.content) << w.session->failure();
    ASSERT_TRUE(viewertest::writeFixtureDesign("d2", {"--text"}));
    auto item = designItem("d2", std::nullopt);
    w.content->openBundle(item);
    ASSERT_TRUE(w.content->rootLayer);
    ASSERT_EQ(w.content->rootLayer->fonts().size(), 1u);
    EXPECT_EQ(w.content->rootLayer->fonts()[0]->originalName, "DejaVu Sans");
    EXPECT_EQ(item->fonts.get(), w.content->rootLayer->fonts());
}

TEST(OpenBundle, ADesignThatCannotBeReadIsCorruptedAndThePageStays) {
    DesignWindow w;
    ASSERT_TRUE(w.content) << w.session->failure();
    ASSERT_TRUE(viewertest::writeFixtureDesign("bad", {"--raw", "not json"}));
    auto before = orvtest::pageOf(*w.content);
    ASSERT_TRUE(before);
    std::vector<std::string> failures;
    plat::AlertScript alerts([&](const std::string& m) { failures.push_back(m); });
    for (const char* id : {"bad", "../d1", "missing"}) {
        alerts.answer("OK");
        w.content->openBundle(designItem(id, std::nullopt));
    }
    w.session->pump();
    auto presented = alerts.presented();
    ASSERT_EQ(presented.size(), 3u);
    for (const auto& alert : presented) {
        EXPECT_EQ(alert.informativeText, "Design is corrupted");
        EXPECT_EQ(alert.style, plat::AlertStyle::Informational);
    }
    EXPECT_EQ(orvtest::pageOf(*w.content), before);
    EXPECT_FALSE(w.content->splitView);
    EXPECT_TRUE(w.notified.empty());
    EXPECT_TRUE(failures.empty());
}

TEST(OpenBundle, AVersionOfTheSameDesignKeepsItsTags) {
    DesignWindow w;
    ASSERT_TRUE(w.content) << w.session->failure();
    ASSERT_TRUE(viewertest::writeFixtureDesign("d2", {"--bundle", "d1"}));
    auto first = designItem("d1", std::nullopt);
    auto tags = std::make_shared<BundleTagCollection>(std::vector<std::string>{"t"});
    first->tags = tags;
    w.content->openBundle(first);
    auto second = designItem("d2", std::nullopt, "d1");
    w.content->openBundle(second);
    EXPECT_EQ(second->tags.get(), tags);
    auto other = designItem("d1", std::nullopt, "x");
    w.content->openBundle(other);
    EXPECT_EQ(other->tags.get(), nullptr);
}

TEST(OpenBundle, OnlyADesignOpenedAsItsOwnBundleIsRecordedInTheDatabase) {
    DesignWindow w;
    ASSERT_TRUE(w.content) << w.session->failure();
    ASSERT_TRUE(viewertest::writeFixtureDesign("d2", {"--bundle", "d1"}));
    const std::string before = plistlibDatabase(kDatabaseWithSpots);
    ASSERT_NE(before.find("\"spots\""), std::string::npos) << before;
    // A version of d1: the database is left as it was.
    w.content->openBundle(designItem("d2", std::nullopt, "d1"));
    ASSERT_TRUE(w.content->splitView);
    EXPECT_EQ(plistlibDatabase(), before);
    // The design itself: its record takes the opened item's fields.
    w.content->openBundle(designItem("d1", "2026-01-02T00:00:00.000Z"));
    const std::string after = plistlibDatabase();
    EXPECT_NE(after, before);
    EXPECT_NE(after.find("\"new\": false"), std::string::npos) << after;
}

TEST(ImportCommands, FontsUsedByTheDesignOnceForEachUsageAndNoSystemFonts) {
    DesignWindow w;
    ASSERT_TRUE(w.content) << w.session->failure();
    w.content->openBundle(designItem("d1", std::nullopt));
    auto font = [](const std::string& name, std::vector<std::string> usages) {
        auto f = std::make_shared<FontItem>();
        f->fontName = name;
        f->usages = std::move(usages);
        return f;
    };
    auto project = std::make_shared<MireloProjectItem>("p1", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt);
    w.content->setMireloProjectItem(project);
    std::vector<std::string> failures;
    plat::AlertScript alerts([&](const std::string& m) { failures.push_back(m); });

    project->fonts = std::optional<std::vector<FontItemPtr>>({font("SFProText", {"d1"}), font("sfmono", {"d1"})});
    alerts.answer("OK");
    w.content->importFonts();
    project->fonts = std::optional<std::vector<FontItemPtr>>({font("Lato", {"d1", "x", "d1"}), font("Roboto", {"x"})});
    w.content->importFonts();
    w.session->pump();
    ASSERT_EQ(alerts.presented().size(), 1u);
    EXPECT_EQ(alerts.presented()[0].informativeText,
              "There are no fonts attached to the project. Please ask designer to upload them in a project's Summary tab.");
    ASSERT_EQ(w.fonts->shown.size(), 2u);
    EXPECT_EQ(w.fonts->shown[0]->fontName, "Lato");

    // With the window hidden, a design open or not.
    w.content->view()->window()->orderOut();
    alerts.answer("OK");
    w.content->importAssets();
    w.session->pump();
    ASSERT_EQ(alerts.presented().size(), 2u);
    EXPECT_EQ(alerts.presented()[1].informativeText, "Please open a design to import assets.");
    EXPECT_TRUE(failures.empty());
}

// The pixels of the window's picture saved at the scale, at points of a view: "r,g,b,a" each, read
// from the file at once.
std::vector<std::string> windowPixels(const std::string& png, const plat::Window& window, const plat::View& view,
                                      const std::vector<plat::Point>& points, double scale) {
    std::vector<std::array<int, 2>> inPicture;
    for (plat::Point p : points) {
        const plat::Point inWindow = view.convertPointToWindow(p);
        inPicture.push_back({int(inWindow.x * scale), int((window.frame().height() - inWindow.y) * scale)});
    }
    return orvtest::pngPixelsAt(png, inPicture);
}

std::string windowPixel(const std::string& png, const plat::Window& window, const plat::View& view, plat::Point p,
                        double scale) {
    return windowPixels(png, window, view, {p}, scale).front();
}

// The distinct pixels of the window's picture at points of a view.
std::set<std::string> windowPixelSet(const std::string& png, const plat::Window& window, const plat::View& view,
                                     const std::vector<plat::Point>& points, double scale) {
    const auto pixels = windowPixels(png, window, view, points, scale);
    return {pixels.begin(), pixels.end()};
}

// The pixels of a window's picture saved at scale 2 at the centres of the checkerboard cell under a
// point of a view and of the cell right of it: the 10-point cells start at the window's origin,
// and at scale 2 a cell's edge is a blend of both greys.
std::set<std::string> checkerboardCellsAt(const std::string& png, const plat::Window& window, const plat::View& view,
                                          plat::Point p) {
    const plat::Point inWindow = view.convertPointToWindow(p);
    const plat::Point centre{std::floor(inWindow.x / 10) * 10 + 5, std::floor(inWindow.y / 10) * 10 + 5};
    auto at = [&](plat::Point c) { return std::array<int, 2>{int(c.x * 2), int((window.frame().height() - c.y) * 2)}; };
    const auto pixels = orvtest::pngPixelsAt(png, {at(centre), at({centre.x + 10, centre.y})});
    return {pixels.begin(), pixels.end()};
}

// Presses the checkerboard background preset.
bool chooseCheckerboard(MireloCanvasController& canvas) {
    const auto& presets = canvas.colorChoiceView->subviews();
    auto grid = std::find_if(presets.begin(), presets.end(),
                             [](const plat::ViewPtr& v) { return v->identifier() == "mireloGrid"; });
    if (grid == presets.end()) return false;
    std::static_pointer_cast<plat::Button>(*grid)->performClick();
    return true;
}

TEST(DesignCanvas, TheMainWindowShowsTheDesignAtActualSize) {
    DesignWindow w;
    ASSERT_TRUE(w.content) << w.session->failure();
    const auto shown = w.openFixtureAtActualSize();
    ASSERT_TRUE(shown.ready());
    const auto canvas = shown.canvas;
    const auto image = shown.image;
    const auto window = shown.window;
    const std::string png = plat::fs::homeFolder() + "/canvas.png";
    ASSERT_TRUE(window->savePNG(png, 2));
    EXPECT_EQ(windowPixel(png, *window, *image, {50, 50}, 2), "255,0,0,255");
    EXPECT_EQ(windowPixel(png, *window, *image, {150, 50}, 2), "0,0,255,255");

    // The checkerboard background shows through the transparent part of the design.
    ASSERT_TRUE(chooseCheckerboard(*canvas));
    ASSERT_TRUE(window->savePNG(png, 2));
    // Two cells side by side in the transparent part below the squares.
    EXPECT_EQ(checkerboardCellsAt(png, *window, *image, {100, 155}),
              (std::set<std::string>{"255,255,255,255", "170,170,170,255"}));

    // Both squares chosen: the red dimension line between them starts just right of the red one.
    w.content->projection->clearSelection(w.content->rootLayer->layers);
    ASSERT_TRUE(window->savePNG(png, 2));
    std::vector<plat::Point> across;
    for (double y = 45; y <= 55; y += 0.5) across.push_back({84, y});
    const auto line = windowPixelSet(png, *window, *image, across, 2);
    EXPECT_TRUE(line.count("238,69,56,255")) << ::testing::PrintToString(line);
}

// The ruler over the fixture at actual size, and the distance panel of the two squares.
TEST(DesignCanvas, TheRulerDrawsInItsColourAndTheDistancePanelListsTheGapBetweenTheSquares) {
    DesignWindow w;
    ASSERT_TRUE(w.content) << w.session->failure();
    const auto shown = w.openFixtureAtActualSize();
    ASSERT_TRUE(shown.ready());
    const auto canvas = shown.canvas;
    const auto image = shown.image;
    const auto layerView = shown.layerView;
    const auto window = shown.window;
    ASSERT_TRUE(chooseCheckerboard(*canvas));
    canvas->setState(MireloCanvasState::ruler);
    layerView->rulerScenePoint = {100, 100};
    layerView->redraw();
    const std::string png = plat::fs::homeFolder() + "/ruler.png";
    ASSERT_TRUE(window->savePNG(png, 2));
    // Its vertical line runs between the squares, over the checkerboard.
    std::vector<plat::Point> across;
    for (double x = 99; x <= 101.5; x += 0.5) across.push_back({x, 170});
    const auto line = windowPixelSet(png, *window, *image, across, 2);
    EXPECT_TRUE(line.count("0,163,187,255")) << ::testing::PrintToString(line);
    EXPECT_FALSE(line.count("255,0,0,255"));

    // Both squares chosen: 40 points from the red one's right edge to the blue one's left.
    auto panel = std::dynamic_pointer_cast<PreviewPanelController>(w.content->previewPanelController());
    ASSERT_TRUE(panel);
    canvas->setState(MireloCanvasState::none);
    panel->showLayers(w.content->rootLayer->layers);
    ASSERT_TRUE(panel->measurmentVC);
    std::vector<std::string> rows;
    for (const auto& item : panel->measurmentVC->items) rows.push_back(item->typeString() + " " + item->valueString());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Left: 40pt"), rows.end()) << ::testing::PrintToString(rows);
}

// What the layer view adds to the rendered canvas, driven as the user does: a layer hidden and
// shown with its eye switch in the layers outline, a click choosing the red square, a shift-click
// adding the blue one, and a spot placed in add-spot mode.
TEST(DesignCanvas, TheOutlineSwitchChosenOutlinesTheDimensionAndASpotAreDrawn) {
    DesignWindow w;
    ASSERT_TRUE(w.content) << w.session->failure();
    const auto shown = w.openFixtureAtActualSize();
    ASSERT_TRUE(shown.ready());
    const auto canvas = shown.canvas;
    const auto image = shown.image;
    const auto layerView = shown.layerView;
    const auto window = shown.window;
    auto tree = std::dynamic_pointer_cast<LayersTreeController>(w.content->layersTreeView());
    ASSERT_TRUE(tree);
    ASSERT_TRUE(chooseCheckerboard(*canvas));
    const std::string png = plat::fs::homeFolder() + "/layers.png";
    auto at = [&](plat::Point p) { return windowPixel(png, *window, *image, p, 2); };
    // The pixels along a short line of image points.
    auto along = [&](plat::Point from, plat::Point to) {
        std::vector<plat::Point> points;
        for (int i = 0; i <= 8; ++i) points.push_back({from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8});
        return windowPixelSet(png, *window, *image, points, 2);
    };
    ASSERT_TRUE(window->savePNG(png, 2));
    EXPECT_EQ(at({150, 50}), "0,0,255,255");

    // The blue square's eye switch hides it: the checkerboard shows there; a second press shows it.
    tree->view();
    auto outline = tree->outlineView.lock();
    ASSERT_TRUE(outline);
    outline->reloadData();
    auto blue = w.content->rootLayer->layers.at(1);
    auto cell = std::dynamic_pointer_cast<OutlineCellView>(outline->viewAt(0, outline->rowForItem(blue), true));
    ASSERT_TRUE(cell && !cell->subviews().empty());
    auto eye = std::dynamic_pointer_cast<plat::Button>(cell->subviews().front());
    ASSERT_TRUE(eye);
    eye->performClick();
    ASSERT_TRUE(window->savePNG(png, 2));
    // Two cells in the blue square's place.
    EXPECT_EQ(checkerboardCellsAt(png, *window, *image, {150, 50}),
              (std::set<std::string>{"255,255,255,255", "170,170,170,255"}));
    eye->performClick();
    ASSERT_TRUE(window->savePNG(png, 2));
    EXPECT_EQ(at({150, 50}), "0,0,255,255");

    // A click on the red square outlines it; a shift-click adds the blue one and the dimension
    // line between them.
    auto send = [&](plat::EventType type, plat::Point p, std::uint64_t flags) {
        plat::Application::shared().sendEvent(plat::Event::mouse(type, image->convertPointToWindow(p), window, flags));
    };
    auto click = [&](plat::Point p, std::uint64_t flags) {
        send(plat::EventType::LeftMouseDown, p, flags);
        send(plat::EventType::LeftMouseUp, p, flags);
    };
    click({50, 50}, 0);
    ASSERT_EQ(image->chosenLayers, std::vector<LayerPtr>{w.content->rootLayer->layers.at(0)});
    ASSERT_TRUE(window->savePNG(png, 2));
    const std::string red = "238,69,56,255";
    EXPECT_TRUE(along({18, 30}, {22, 30}).count(red)) << ::testing::PrintToString(along({18, 30}, {22, 30}));
    click({150, 50}, plat::ModifierFlags::Shift);
    ASSERT_EQ(image->chosenLayers.size(), 2u);
    ASSERT_TRUE(window->savePNG(png, 2));
    EXPECT_TRUE(along({100, 45}, {100, 55}).count(red)) << ::testing::PrintToString(along({100, 45}, {100, 55}));

    // A spot placed below the squares: its marker's fill around its "?".
    layerView->hasSpotsDisplayed = true;
    layerView->addSpotMode = true;
    click({100, 150}, 0);
    w.session->pump();
    layerView->redraw();
    ASSERT_TRUE(window->savePNG(png, 2));
    const auto marker = windowPixelSet(png, *window, *image, {{91, 150}, {109, 150}, {100, 141}, {100, 159}}, 2);
    EXPECT_TRUE(marker.count("228,43,39,255")) << ::testing::PrintToString(marker);
}

TEST(DesignCanvas, TheSpotsSwitchLoadsTheDesignsSpotsWhileOnline) {
    DesignWindow w(false);
    ASSERT_TRUE(w.content) << w.session->failure();
    // The projects list that follows the sign-in keeps p1's record.
    plistlibDatabase(kDatabaseWithSpots);
    w.session->projectRoutes()->setProjects(
        boost::json::array{boost::json::object{{"id", "p1"}, {"name", "P"}, {"type", "ios"}}});
    ASSERT_TRUE(w.session->signIn());
    w.session->bundleRoutes()->setReply("spots", "d1", {200, R"({"status":200,"data":[{"id":"a"},{"id":"b"}]})"});
    w.content->setMireloProjectItem(projectP1());
    w.content->openBundle(designItem("d1", std::nullopt));
    auto canvas = w.canvas();
    ASSERT_TRUE(w.session->pumpUntil([&] { return w.content->projection->scrollView.lock() != nullptr; }, 10));
    auto button = canvas->showSpotsButton.lock();
    auto networking = w.session->plugins()[0]->networking();
    ASSERT_TRUE(w.session->pumpUntil([&] { return networking->isReachable(); }, 10));
    button->performClick();
    EXPECT_EQ(canvas->state(), MireloCanvasState::spot);
    EXPECT_EQ(canvas->spotBubbleView->color, NSColor::fromHexString("#D3A5B5"));
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(w.session->pumpUntil([&] { return button->isEnabled(); }, 15));
    EXPECT_EQ(canvas->spotBubbleView->color, plat::Color::red());
    EXPECT_EQ(canvas->state(), MireloCanvasState::spot);
    // Only the listed spots stay in the database, with their counts.
    auto spotsLeft = [] {
        auto db = OrveltDatabaseService::load();
        auto* project = db ? (*db)["p1"].dictionary() : nullptr;
        auto* bundles = project ? (*project)["bundles"].dictionary() : nullptr;
        auto* design = bundles ? (*bundles)["d1"].dictionary() : nullptr;
        auto* spots = design ? (*design)["spots"].dictionary() : nullptr;
        return spots ? spots->size() : std::size_t{0};
    };
    ASSERT_TRUE(w.session->pumpUntil([&] { return spotsLeft() == 2; }, 10));
    const std::string db = plistlibDatabase();
    EXPECT_NE(db.find(R"("spots": {"a": 1, "b": 0})"), std::string::npos) << db;

    // Offline: back to none, with the offline message.
    w.session->reachability().setFlags({false, false, false});
    ASSERT_TRUE(w.session->pumpUntil([&] { return !networking->isReachable(); }, 10));
    std::vector<std::string> failures;
    plat::AlertScript alerts([&](const std::string& m) { failures.push_back(m); });
    alerts.answer("OK");
    button->setState(plat::ControlState::Off);
    button->performClick();
    EXPECT_EQ(canvas->state(), MireloCanvasState::none);
    ASSERT_EQ(alerts.presented().size(), 1u);
    EXPECT_EQ(alerts.presented()[0].informativeText, kCanvasOfflineMessage);
    EXPECT_TRUE(failures.empty());
}


// A spot another user adds reaches the open design over the socket: the Socket.IO peer sends
// "bundleSpot:create" as the service does, and the canvas draws its marker in the spot's colour
// at its place.
TEST(DesignCanvas, ASpotCreatedByARealtimeEventIsDrawnOnTheCanvas) {
    DesignWindow w(false);
    ASSERT_TRUE(w.content) << w.session->failure();
    orvtest::RealtimeServer server;
    ASSERT_TRUE(w.session->signIn());
    w.session->bundleRoutes()->setReply("spots", "d1", {200, R"({"status":200,"data":[]})"});
    w.content->setMireloProjectItem(projectP1());
    w.content->openBundle(designItem("d1", std::nullopt));
    ASSERT_TRUE(w.session->pumpUntil([&] { return w.content->projection->scrollView.lock() != nullptr; }, 10));
    const auto canvas = w.canvas();
    const auto image = w.content->projection->imageView();
    const auto window = w.content->view()->window();
    ASSERT_TRUE(canvas && image && window);
    canvas->asIsCanvas(nullptr);
    auto networking = w.session->plugins()[0]->networking();
    ASSERT_TRUE(w.session->pumpUntil([&] { return networking->isReachable(); }, 10));
    auto button = canvas->showSpotsButton.lock();
    button->performClick();
    ASSERT_TRUE(w.session->pumpUntil([&] { return button->isEnabled(); }, 15));
    ASSERT_EQ(canvas->state(), MireloCanvasState::spot);

    auto connection = OrveltWSService::make(server.url(), makeContentRealtimeContext(w.content));
    connection->connect();
    ASSERT_TRUE(w.session->pumpUntil([&] { return !server.linesStarting("connected").empty(); }, 15));
    const std::string png = plat::fs::homeFolder() + "/realtime-spot.png";
    // Inside the 24-point marker around (100, 150), clear of its number.
    const std::vector<plat::Point> ring{{91, 150}, {109, 150}, {100, 141}, {100, 159}};
    const std::string green = "0,255,0,255";
    ASSERT_TRUE(window->savePNG(png, 2));
    EXPECT_FALSE(windowPixelSet(png, *window, *image, ring, 2).count(green));
    const auto layerView = w.content->projection->canvasView.lock();
    ASSERT_TRUE(layerView);
    w.session->pump();
    layerView->setNeedsDisplay(false);

    ASSERT_TRUE(server.command(
        R"(emit bundleSpot:create {"id":"s9","bundle":"d1","number":3,"hex":"#00FF00","position":{"left":100,"top":150}})"));
    auto panel = std::dynamic_pointer_cast<PreviewPanelController>(w.content->previewPanelController());
    ASSERT_TRUE(panel);
    ASSERT_TRUE(w.session->pumpUntil([&] { return panel->spots().size() == 1; }, 15));
    w.session->pump();
    EXPECT_TRUE(layerView->needsDisplay()) << "the canvas is asked to draw the spot";
    ASSERT_TRUE(window->savePNG(png, 2));
    const auto marker = windowPixelSet(png, *window, *image, ring, 2);
    EXPECT_EQ(marker, std::set<std::string>{green});
    connection->disconnect();
}

TEST(DesignCanvas, ANewVersionShowsOneBannerBelowTheToolbarHoweverOftenItIsAnnounced) {
    DesignWindow w;
    ASSERT_TRUE(w.content) << w.session->failure();
    w.content->openBundle(designItem("d1", std::nullopt));
    w.session->advance(0.002);
    auto canvas = w.canvas();
    auto root = canvas->view();
    auto announced = designItem("d1", "2026-02-01T00:00:00.000Z");
    announced->printVersion.set(std::optional<std::string>("4"));
    for (int i = 0; i < 3; ++i) canvas->showNewVersion(announced);
    auto banner = canvas->newVersionNotificationView;
    EXPECT_EQ(std::count(root->subviews().begin(), root->subviews().end(), banner), 1);
    const double bar = canvas->canvasMenuView->frame().height();
    EXPECT_EQ(banner->frame(), plat::Rect(0, root->frame().height() - bar - 30, root->frame().width(), 30));
    EXPECT_EQ(w.panel->versionButton->title(), "4 versions");
    EXPECT_EQ(canvas->updatedBundle, announced);

    // Closing forgets the version; a design opened afterwards starts without the banner.
    canvas->actionHideNewVersionNotificationView(nullptr);
    EXPECT_FALSE(banner->superview());
    EXPECT_FALSE(canvas->updatedBundle);
    canvas->showNewVersion(announced);
    w.content->openBundle(designItem("d1", std::nullopt));
    EXPECT_FALSE(banner->superview());
    EXPECT_FALSE(canvas->updatedBundle);
}

// A download started from the canvas that ends in an error: an account that is gone ends the
// session on the sign-in page; any other error tells the user the design did not load.
TEST(DesignCanvas, ADownloadWithoutAnAccountLeadsToTheSignInPageOtherFailuresToAnAlert) {
    DesignWindow w(false);
    ASSERT_TRUE(w.content) << w.session->failure();
    w.content->openBundle(designItem("d1", std::nullopt));
    ASSERT_TRUE(w.session->pumpUntil([&] { return w.content->projection->scrollView.lock() != nullptr; }, 10));
    auto canvas = w.canvas();
    std::vector<std::string> failures;
    plat::AlertScript alerts([&](const std::string& m) { failures.push_back(m); });

    // The unsafe id never reaches a transfer.
    alerts.answer("OK");
    canvas->downloadDesign(designItem("..", std::nullopt));
    ASSERT_TRUE(w.session->pumpUntil([&] { return alerts.presented().size() == 1; }, 10));
    EXPECT_EQ(alerts.presented()[0].messageText, kDesignLoadFailedMessage);
    EXPECT_EQ(alerts.presented()[0].style, plat::AlertStyle::Critical);
    EXPECT_NE(w.panel->state(), ControlPanelState::login);

    // Signed out, the archive arrives but there is no account to read its data with.
    auto* archives = w.session->archiveRoutes();
    ASSERT_TRUE(archives);
    archives->put("d5/bundle.tar.gz", "archive", "application/gzip");
    auto item = designItem("d5", std::nullopt);
    item->blobUrlPrefix.set(std::optional<std::string>(archives->prefix("d5")));
    canvas->downloadDesign(item);
    ASSERT_TRUE(w.session->pumpUntil([&] { return w.panel->state() == ControlPanelState::login; }, 15));
    ASSERT_TRUE(w.session->pumpUntil(
        [&] { return std::dynamic_pointer_cast<orvtest::RecordedSignInPage>(orvtest::pageOf(*w.content)) != nullptr; },
        10));
    w.session->pump();
    EXPECT_EQ(alerts.presented().size(), 1u);
    EXPECT_TRUE(failures.empty());
}

// A download started from the canvas belongs to the session it began in: one that ends after a
// log-out and the next user's sign-in neither signs that user out nor opens its design.
TEST(DesignCanvas, ADownloadOfAnEndedSessionLeavesTheNextUsersSessionAlone) {
    DesignWindow w(false);
    ASSERT_TRUE(w.content) << w.session->failure();
    auto auth = w.session->controller()->auth();
    ASSERT_TRUE(w.session->signIn());
    w.content->openBundle(designItem("d1", std::nullopt));
    ASSERT_TRUE(w.session->pumpUntil([&] { return w.content->projection->scrollView.lock() != nullptr; }, 10));
    auto canvas = w.canvas();
    plat::LogCapture log;
    plat::AlertScript alerts([](const std::string&) {});

    // The archive's transfer is held mid-way, bounded, until the test lets it go.
    auto& service = *w.session->service();
    auto* archives = w.session->archiveRoutes();
    ASSERT_TRUE(archives);
    archives->put("d6/bundle.tar.gz", "archive", "application/gzip");
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false, released = false;
    service.routePattern("GET", "/files/d6/bundle\\.tar\\.gz", [&](const httplib::Request&, httplib::Response&) {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        orvtest::StandInService::passToEarlierRoute();
    });
    auto item = designItem("d6", std::nullopt);
    item->blobUrlPrefix.set(std::optional<std::string>(archives->prefix("d6")));
    canvas->downloadDesign(item);
    ASSERT_TRUE(w.session->pumpUntil([&] {
        std::lock_guard lock(mutex);
        return arrived;
    }, 15));

    // Signed out, and another user signed in, while the transfer waits.
    w.content->renewSession();
    w.session->pump();
    w.session->authRoutes()->setAccount("u2", "second@orvelt.local");
    ASSERT_TRUE(w.session->signIn());
    const auto next = auth->session();
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // The transfer ends, with no account of its session left to read the design with.
    ASSERT_TRUE(w.session->pumpUntil([&] { return log.contains("Dropped the download of design d6") ||
                                                  w.panel->state() == ControlPanelState::login; }, 15))
        << log.text();
    w.session->advance(0.5);
    EXPECT_NE(w.panel->state(), ControlPanelState::login) << "the next user was signed out";
    EXPECT_EQ(auth->session(), next);
    EXPECT_TRUE(auth->account());
    EXPECT_NE(w.content->mireloBundleItem ? w.content->mireloBundleItem->id.get() : std::nullopt,
              std::optional<std::string>("d6"));
    EXPECT_TRUE(alerts.presented().empty()) << "nothing of the ended session is shown to the next user";
}


TEST(DesignPanel, ThePreviewPanelOpensBesideTheCanvasAndTakesTheProjectsColourNames) {
    DesignWindow w;
    ASSERT_TRUE(w.content) << w.session->failure();
    auto panel = std::dynamic_pointer_cast<PreviewPanelController>(w.content->previewPanelController());
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->delegate.lock());
    ASSERT_TRUE(panel->mireloPlugin.lock());
    w.content->openBundle(designItem("d1", std::nullopt));
    w.session->advance(0.002);
    ASSERT_TRUE(w.content->splitView);
    EXPECT_EQ(panel->view()->superviewPtr(), w.content->splitView);
    EXPECT_EQ(panel->canvasRootLayer(), w.content->rootLayer);
    EXPECT_FALSE(panel->noSelectionLabel.lock()->isHidden());

    // The layers outline shows the design and reaches the library; the ruler panel reaches the canvas.
    auto outline = std::dynamic_pointer_cast<LayersTreeController>(w.content->layersTreeView());
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->rootLayer(), w.content->rootLayer);
    EXPECT_EQ(outline->libraryController(), std::dynamic_pointer_cast<CanvasLibrary>(w.content->libraryController()));
    auto rulerHost = std::dynamic_pointer_cast<RulerPanelDelegate>(panel->delegate.lock());
    ASSERT_TRUE(rulerHost);
    EXPECT_EQ(rulerHost->rulerCanvasController(), w.canvas());

    int posted = 0;
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        PreviewPanelController::kOutlineSelectionDidChange, nullptr, nullptr,
        [&](const plat::Notification&) { ++posted; });
    auto project = projectP1();
    auto color = [](const std::string& hex, const std::string& name) {
        auto item = std::make_shared<ColorItem>();
        item->hex = hex;
        item->name = name;
        return item;
    };
    project->colors = std::optional<std::vector<ColorItemPtr>>({color("#ff0000", "Red"), color("#0000ff", "Blue")});
    auto brandbook = std::make_shared<MireloProjectBrandbook>();
    auto brand = std::make_shared<MireloProjectBrandColor>();
    brand->hex = std::string("#ff0000");
    brand->name = std::string("Brand red");
    brandbook->colors.push_back(brand);
    project->projectBrandbook = brandbook;
    w.content->updateProject(project);
    EXPECT_EQ(panel->colors, (std::map<std::string, std::string>{{"#ff0000", "Brand red"}, {"#0000ff", "Blue"}}));
    EXPECT_EQ(posted, 0) << "no selected layer";

    panel->selectLayer(w.content->rootLayer->layers[0]);
    posted = 0;
    w.content->updateProject(project);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(panel->selectedLayer(), w.content->rootLayer->layers[0]);
    plat::NotificationCenter::defaultCenter().removeObserver(token);

    // The plugin's colour notation reaches the panel.
    w.session->plugins()[0]->setColorMode(MireloColorMode::hex);
    EXPECT_EQ(panel->colorMode, MireloColorMode::hex);
    w.session->plugins()[0]->setColorMode(MireloColorMode::rgba);

    // One list of spots: the canvas's replacements and the realtime code's changes in place.
    auto spot = std::make_shared<MireloSpotItem>();
    panel->setSpots({spot});
    ASSERT_EQ(panel->spotObjects().size(), 1u);
    panel->spotObjects().push_back(std::make_shared<MireloSpotItem>());
    EXPECT_EQ(panel->spots().size(), 2u);
    EXPECT_EQ(panel->spots()[0], spot);
}

TEST(DesignPanel, TheSpotChatCountsAsVisibleOnlyInAVisibleWindow) {
    DesignWindow w;
    ASSERT_TRUE(w.content) << w.session->failure();
    w.content->openBundle(designItem("d1", std::nullopt));
    auto panel = std::dynamic_pointer_cast<PreviewPanelController>(w.content->previewPanelController());
    auto content = w.canvas()->delegate.lock();
    ASSERT_TRUE(panel && content);
    EXPECT_FALSE(content->isSpotChatVisible());
    auto chat = std::make_shared<plat::ViewController>();
    chat->setView(std::make_shared<plat::View>(plat::Rect(0, 0, 100, 100)));
    panel->chatViewController = chat;
    EXPECT_FALSE(content->isSpotChatVisible()) << "in no window";
    auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 100, 100));
    window->setContentView(chat->view());
    window->orderFront();
    EXPECT_TRUE(content->isSpotChatVisible());
    window->orderOut();
    EXPECT_FALSE(content->isSpotChatVisible());
}


TEST(DesignPanel, ASpotsChatOpensBesideItsMarkerForThePasswordUser) {
    DesignWindow w;
    ASSERT_TRUE(w.content) << w.session->failure();
    w.content->openBundle(designItem("d1", std::nullopt));
    w.session->advance(0.002);  // the scroll view comes a moment later
    auto panel = std::dynamic_pointer_cast<PreviewPanelController>(w.content->previewPanelController());
    auto image = w.content->projection ? w.content->projection->imageView() : nullptr;
    ASSERT_TRUE(panel && image && image->window());
    auto spot = std::make_shared<MireloSpotItem>("s1", "", 1, "d1", std::nullopt, std::nullopt, 20.0, 10.0, std::nullopt,
                                                 std::nullopt, std::nullopt);
    panel->setSpots({spot});
    panel->showSpotChat(spot, image);
    EXPECT_FALSE(panel->chatViewController) << "signed out: no user name, no chat";

    auto plugin = w.session->plugins()[0];
    plugin->auth()->setUser(std::make_shared<User>("password", "mirelo-ps", std::nullopt, "ann@x.io", std::nullopt));
    panel->showSpotChat(spot, image);
    auto chat = std::dynamic_pointer_cast<plat::ChatViewController>(panel->chatViewController);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->chat()->id(), "s1");
    EXPECT_EQ(chat->chat()->settings().color, "#E42B27");
    auto popover = chat->presentationPopover();
    ASSERT_TRUE(popover && popover->isShown());
    const double s = image->scaleFactor;
    EXPECT_EQ(popover->positioningRect(), plat::Rect(10 * s - 10, 20 * s - 10, 20, 20)) << "the marker's square";
    auto content = w.canvas()->delegate.lock();
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->isSpotChatVisible());
    // Dragging the spot closes it.
    panel->closeSpotChat();
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(panel->spotChat()->chatViewController(), chat) << "the chat stays current for later events";
}

// The inspector's usage events ("ApplyAllPressed") reach the analytics client.
TEST(DesignPanel, TheInspectorsUsageEventsGoToTheAnalyticsClient) {
    DesignWindow w;
    ASSERT_TRUE(w.content) << w.session->failure();
    auto& client = plat::reporting::AnalyticsClient::shared();
    client.reset();
    client.start("design-page-test");
    const auto& record = InspectorHost::shared().recordUsageEvent;
    ASSERT_TRUE(record);
    record("ApplyAllPressed");
    const auto events = client.trackedEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "ApplyAllPressed"), events.end());
    client.reset();
}

// The library's assets and colours lists, recording what the panel gives them, registered under
// their scenes for as long as the test runs.
struct DesignTestLibraryLists {
    struct Assets : plat::ViewController, LibraryAssetsList {
        std::vector<std::vector<LayerPtr>> reloads, selections;
        void setCanvas(const std::shared_ptr<LayerProjection>&, const std::shared_ptr<CanvasPreviewPanel>&,
                       const LayerPtr&) override {}
        void reload(const std::vector<LayerPtr>& assets, const MireloBundleItemPtr&, const LayerPtr&) override {
            reloads.push_back(assets);
        }
        void selectLayers(const std::vector<LayerPtr>& layers) override { selections.push_back(layers); }
    };
    struct Colors : plat::ViewController, LibraryColorsList {
        std::vector<MireloColorMode> modes;
        void reload(const std::vector<ColorItemPtr>&, const LayerPtr&, MireloColorMode) override {}
        void setColorMode(MireloColorMode mode) override { modes.push_back(mode); }
    };
    std::shared_ptr<Assets> assets = std::make_shared<Assets>();
    std::shared_ptr<Colors> colors = std::make_shared<Colors>();
    DesignTestLibraryLists() {
        plat::Storyboard::registerController(kLibraryStoryboardName, kLibraryAssetsScene, [a = assets] { return a; });
        plat::Storyboard::registerController(kLibraryStoryboardName, kLibraryColorsScene, [c = colors] { return c; });
    }
    // The panel's own scenes again, the lists' included.
    ~DesignTestLibraryLists() {
        for (const char* scene : {kLibraryAssetsScene, kLibraryColorsScene})
            plat::Storyboard::registerController(kLibraryStoryboardName, scene, [] { return plat::ObjectPtr(); });
        ORVLibraryController::install();
    }
};

// The library panel below the preview panel follows the opened design, the project's colour
// names and brand book, the plugin's colour notation and the canvas selection.
TEST(DesignLibrary, ThePanelFollowsTheDesignTheProjectTheNotationAndTheCanvas) {
    DesignTestLibraryLists lists;
    DesignWindow w;
    ASSERT_TRUE(w.content) << w.session->failure();
    auto library = std::dynamic_pointer_cast<ORVLibraryController>(w.content->libraryController());
    ASSERT_TRUE(library);
    auto tabs = library->libraryViewController;
    ASSERT_TRUE(tabs && library->librarySwitchViewController && library->librarySearchViewController);
    EXPECT_TRUE(library->delegate.lock());
    auto panel = std::dynamic_pointer_cast<PreviewPanelController>(w.content->previewPanelController());
    ASSERT_TRUE(panel);
    EXPECT_EQ(library->view()->superviewPtr(), panel->splitBottomView.lock());
    EXPECT_EQ(tabs->lists().assets, lists.assets);

    auto item = designItem("d1", std::nullopt);
    w.content->openBundle(item);
    w.session->advance(0.002);
    const auto root = w.content->rootLayer;
    EXPECT_EQ(tabs->rootLayer, root);
    EXPECT_EQ(tabs->layerProjection.lock(), w.content->projection);
    EXPECT_EQ(tabs->bundleItem, item);
    ASSERT_FALSE(lists.assets->reloads.empty());
    EXPECT_EQ(lists.assets->reloads.back(), root->layers) << "the fixture's two asset squares";
    EXPECT_EQ(tabs->layersViewController->visibleColumn.lock()->width(), 25) << "a Photoshop design";

    // The project's colour names and brand book.
    auto red = std::make_shared<ColorItem>();
    red->hex = std::string("#ff0000");
    tabs->colors = {red};
    auto project = projectP1();
    auto brandbook = std::make_shared<MireloProjectBrandbook>();
    auto brand = std::make_shared<MireloProjectBrandColor>();
    brand->hex = std::string("#ff0000");
    brand->name = std::string("Brand red");
    brandbook->colors.push_back(brand);
    project->projectBrandbook = brandbook;
    w.content->updateProject(project);
    EXPECT_EQ(tabs->namesOfColors, panel->colors);
    EXPECT_EQ(red->name, "Brand red");
    EXPECT_TRUE(red->isBrandbook);
    w.content->updateProject(projectP1());
    EXPECT_FALSE(red->isBrandbook);

    // The plugin's colour notation.
    w.session->plugins()[0]->setColorMode(MireloColorMode::hex);
    ASSERT_FALSE(lists.colors->modes.empty());
    EXPECT_EQ(lists.colors->modes.back(), MireloColorMode::hex);
    w.session->plugins()[0]->setColorMode(MireloColorMode::rgba);

    // A click on the red square selects its asset row.
    w.canvas()->asIsCanvas(nullptr);
    auto image = w.content->projection->imageView();
    auto window = w.content->view()->window();
    ASSERT_TRUE(image && window);
    for (auto type : {plat::EventType::LeftMouseDown, plat::EventType::LeftMouseUp})
        plat::Application::shared().sendEvent(
            plat::Event::mouse(type, image->convertPointToWindow({50, 50}), window, 0));
    ASSERT_FALSE(lists.assets->selections.empty());
    EXPECT_EQ(lists.assets->selections.back(), std::vector<LayerPtr>{root->layers.at(0)});
}

}  // namespace
