// Opening a downloaded design in a plugin window: the date check against the downloaded copy,
// the page built (canvas and panel side by side, the scroll view a moment later), a design that
// cannot be read, the import commands, the rendered canvas, and the canvas's spots switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "foundation/Files.h"
#include "foundation/Notification.h"
#include "service/BundleCollection.h"
#include "service/OrveltNetworking.h"
#include "shell/tests/ContentFixture.h"
#include "testing/TestSupport.h"
#include "ui/Alert.h"
#include "utilities/ColorUtils.h"
#include "viewer/MireloCanvasController.h"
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

// A pixel of the window's picture saved at the scale, at a point of a view: "r,g,b,a".
std::string windowPixel(const std::string& png, const plat::Window& window, const plat::View& view, plat::Point p,
                        double scale) {
    const plat::Point inWindow = view.convertPointToWindow(p);
    return orvtest::pngPixel(png, int(inWindow.x * scale), int((window.frame().height() - inWindow.y) * scale));
}

TEST(DesignCanvas, TheMainWindowShowsTheDesignAtActualSize) {
    DesignWindow w;
    ASSERT_TRUE(w.content) << w.session->failure();
    w.content->openBundle(designItem("d1", std::nullopt));
    w.session->advance(0.002);
    auto canvas = w.canvas();
    canvas->asIsCanvas(nullptr);
    auto image = w.content->projection->imageView();
    auto window = w.content->view()->window();
    ASSERT_TRUE(image && window);
    const std::string png = plat::fs::homeFolder() + "/canvas.png";
    ASSERT_TRUE(window->savePNG(png, 2));
    EXPECT_EQ(windowPixel(png, *window, *image, {50, 50}, 2), "255,0,0,255");
    EXPECT_EQ(windowPixel(png, *window, *image, {150, 50}, 2), "0,0,255,255");

    // The checkerboard background shows through the transparent part of the design.
    auto grid = std::find_if(canvas->colorChoiceView->subviews().begin(), canvas->colorChoiceView->subviews().end(),
                             [](const plat::ViewPtr& v) { return v->identifier() == "mireloGrid"; });
    ASSERT_NE(grid, canvas->colorChoiceView->subviews().end());
    std::static_pointer_cast<plat::Button>(*grid)->performClick();
    ASSERT_TRUE(window->savePNG(png, 2));
    std::set<std::string> seen{windowPixel(png, *window, *image, {105, 155}, 2),
                               windowPixel(png, *window, *image, {115, 155}, 2)};
    EXPECT_EQ(seen, (std::set<std::string>{"255,255,255,255", "170,170,170,255"}));

    // Both squares chosen: the red dimension line between them starts just right of the red one.
    w.content->projection->clearSelection(w.content->rootLayer->layers);
    ASSERT_TRUE(window->savePNG(png, 2));
    std::set<std::string> line;
    for (double y = 45; y <= 55; y += 0.5) line.insert(windowPixel(png, *window, *image, {84, y}, 2));
    EXPECT_TRUE(line.count("238,69,56,255")) << ::testing::PrintToString(line);
}

TEST(DesignCanvas, TheSpotsSwitchLoadsTheDesignsSpotsWhileOnline) {
    DesignWindow w(false);
    ASSERT_TRUE(w.content) << w.session->failure();
    ASSERT_TRUE(w.session->signIn());
    w.session->bundleRoutes()->setReply("spots", "d1", {200, R"({"status":200,"data":[{"id":"a"},{"id":"b"}]})"});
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

}  // namespace
