// The canvas controller: the info label, the contrast colour of the backgrounds, zoom steps and
// titles, and the keys.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/Files.h"
#include "testing/TestSupport.h"
#include "ui/Event.h"
#include "utilities/ColorUtils.h"
#include "viewer/MireloCanvasController.h"
#include "viewer/tests/CanvasHostDoubles.h"
#include "viewer/tests/ViewerFixtures.h"

namespace {

using mirelo::MireloCanvasController;
using mirelo::MireloCanvasState;
using viewertest::makeLayer;

// A canvas controller configured with a design of the size, its canvas built.
struct Canvas {
    std::shared_ptr<MireloCanvasController> controller = MireloCanvasController::make();
    std::shared_ptr<mirelo::LayerProjection> projection = mirelo::LayerProjection::make();
    mirelo::LayerPtr root;
    std::shared_ptr<plat::View> pane = std::make_shared<plat::View>(plat::Rect(0, 0, 500, 500));

    // makeLayer() sets no baseline, so it is filled in before configure() receives the root. The
    // shape layer attaches itself to the root through its parent argument. The pane is in no
    // window here, so these tests call the controller directly instead of sending events.
    Canvas(double width = 200, double height = 200, const std::string& type = "ios", const std::string& baseline = "@1x") {
        root = makeLayer(type, 0, 0, width, height);
        root->baseline = baseline;
        makeLayer("shapeLayer", 10, 10, 50, 50, root);
        controller->view();
        controller->configure(projection, pane, nullptr, std::nullopt, root);
        pane->addSubview(projection->makeScrollView(root, pane->frame()));
    }
    // The controller holds the label weakly, so this works only as long as the view tree that
    // contains it is alive.
    std::string info() const { return controller->mainInfoLabel.lock()->stringValue(); }
    std::string zoom() const { return controller->percentSizeMenu->title(); }
    // The event has empty characters and no window, so a key can be told only by its code and
    // flags. The result says whether the controller handled it.
    bool key(int code, std::uint64_t flags = 0) {
        return controller->performKeyEquivalent(*plat::Event::key(plat::EventType::KeyDown, code, "", nullptr, flags));
    }
};

TEST(CanvasInfo, PlatformAndSizeInTheDesignsUnits) {
    // Sizes are divided by the density: at @3x 1125 / 3 = 375 and 2436 / 3 = 812, at xxhdpi 1080 /
    // 3 = 360 and 1920 / 3 = 640. The web design at @1x keeps its numbers and is given in px.
    struct Case {
        double width, height;
        std::string type, baseline, expected;
    } cases[] = {{1125, 2436, "ios", "@3x", "iOS@3x\n375pt x 812pt"},
                 {1080, 1920, "android", "xxhdpi", "360dp x 640dp"},
                 {100, 50, "web", "@1x", "100px x 50px"}};
    for (const auto& c : cases) {
        Canvas canvas(c.width, c.height, c.type, c.baseline);
        // Searches for the text instead of comparing the whole label, so the label may hold more
        // around it.
        EXPECT_NE(canvas.info().find(c.expected), std::string::npos) << canvas.info();
    }
}

TEST(CanvasInfo, TheGridSwitchShowsOnlyWithAGrid) {
    Canvas canvas;
    EXPECT_TRUE(canvas.controller->showGridButton.lock()->isHidden());
    // A second configure() on the same controller replaces the first one's missing grid; a default
    // grid is enough, since its presence decides and not its values.
    canvas.controller->configure(canvas.projection, canvas.pane, nullptr, mirelo::MireloLayoutGrid{}, canvas.root);
    EXPECT_FALSE(canvas.controller->showGridButton.lock()->isHidden());
}

TEST(CanvasBackground, TheInfoLabelContrastsWithTheBackground) {
    const plat::Color gray = plat::Color::gray(), darkGray = plat::Color::darkGray();
    // Greys go to black or white, as inverting 0.4 would give a 0.6 that is hard to read on it;
    // the switch lies somewhere between 0.4 and 0.6. A real colour is inverted by channel: (0.2,
    // 0.5, 0.9) gives (0.8, 0.5, 0.1). White and the 246 grey are exceptions with their own greys.
    struct Case {
        plat::Color background, expected;
    } cases[] = {{mirelo::checkerboardColor(10), plat::Color::black()},
                 {plat::Color::deviceRGB(246.0 / 255, 246.0 / 255, 246.0 / 255, 1), darkGray},
                 {plat::Color::white(), gray},
                 {plat::Color::black(), plat::Color::white()},
                 {plat::Color::deviceRGB(0.4, 0.4, 0.4), plat::Color::white()},
                 {plat::Color::deviceRGB(0.6, 0.6, 0.6), plat::Color::black()},
                 {plat::Color::deviceRGB(0.2, 0.5, 0.9), plat::Color::deviceRGB(0.8, 0.5, 0.1)}};
    for (const auto& c : cases) {
        auto got = MireloCanvasController::contrastColor(c.background);
        // Compared with a tolerance because an inverted channel such as 1 - 0.9 is not exactly 0.1
        // in floating point.
        EXPECT_NEAR(got.redComponent(), c.expected.redComponent(), 1e-9) << c.background.description();
        EXPECT_NEAR(got.greenComponent(), c.expected.greenComponent(), 1e-9);
        EXPECT_NEAR(got.blueComponent(), c.expected.blueComponent(), 1e-9);
    }
}

TEST(CanvasBackground, APresetBecomesTheBackgroundAndClosesItsMenu) {
    Canvas canvas;
    canvas.controller->showColorChoiceAction(nullptr);  // no sender: no menu
    EXPECT_FALSE(canvas.controller->lastMenu);
    auto swatches = canvas.controller->colorChoiceView->subviews();
    // Fatal on a mismatch, because swatches[2] is indexed below.
    ASSERT_EQ(swatches.size(), 4u);
    auto menu = std::make_shared<plat::Menu>();
    auto row = std::make_shared<plat::MenuItem>("Background Color");
    // The swatches have to sit in a row of an open menu, or the click would have no menu to close.
    row->setView(canvas.controller->colorChoiceView);
    menu->addItem(row);
    auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 100, 100));
    plat::Menu::popUpContextMenu(menu, plat::Event::mouse(plat::EventType::LeftMouseDown, {1, 1}, window),
                                 window->contentView());
    // Checked before the click: without an open menu the later check that tracking has ended would
    // pass for nothing.
    ASSERT_TRUE(menu->isTracking());
    std::static_pointer_cast<plat::Button>(swatches[2])->performClick();  // "mireloBlack"
    EXPECT_EQ(canvas.projection->scrollView.lock()->backgroundColor(), plat::Color::black());
    EXPECT_FALSE(menu->isTracking());
    // White on black.
    auto label = canvas.controller->mainInfoLabel.lock()->attributedStringValue();
    // The text colour is carried by the attributed string's runs, so a label without one has to
    // stop the test before it is read.
    ASSERT_TRUE(label);
    EXPECT_EQ(label->runs().front().attributes.foregroundColor, plat::Color::white());
}

TEST(CanvasZoom, StepsStayWithinTheLimitsAndTheTitleIsAWholePercentage) {
    Canvas canvas;
    auto image = canvas.projection->imageView();
    // The limits are the factors 0.05 and 100, shown as 5% and 10000%: a step out from the lower
    // or in from the upper leaves the factor there. From 0.96 a step in gives a title without
    // decimals.
    struct Case {
        double from;
        bool in;
        std::string title;
    } cases[] = {{0.05, false, "5%"}, {100, true, "10000%"}, {0.96, true, "101%"}};
    for (const auto& c : cases) {
        // Written straight to the image, past the controller, so the title read below comes from
        // the zoom action that follows, even when a limit stops the step.
        image->scaleFactor = c.from;
        if (c.in)
            canvas.controller->zoomInCanvas(nullptr);
        else
            canvas.controller->zoomOutCanvas(nullptr);
        EXPECT_EQ(canvas.zoom(), c.title);
    }
    // Starts from the factor the last case left, so the return to exactly 1 and to the design's
    // own width of 200 is a real change.
    canvas.controller->asIsCanvas(nullptr);
    EXPECT_EQ(canvas.zoom(), "100%");
    EXPECT_EQ(image->scaleFactor, 1.0);
    EXPECT_EQ(image->frame().size.width, 200);
}

// One press undoes one thing: the first ends the ruler state and keeps the layer, the second drops
// the layer, and the third finds nothing to undo and returns false.
TEST(CanvasKeys, EscapeLeavesTheStateThenDeselectsThenIsNotHandled) {
    Canvas canvas;
    canvas.controller->setState(MireloCanvasState::ruler);
    auto image = canvas.projection->imageView();
    image->currentLayer = canvas.root->layers.front();
    EXPECT_TRUE(canvas.key(plat::KeyCode::Escape));
    EXPECT_EQ(canvas.controller->state(), MireloCanvasState::none);
    EXPECT_TRUE(image->currentLayer);
    EXPECT_TRUE(canvas.key(plat::KeyCode::Escape));
    EXPECT_FALSE(image->currentLayer);
    EXPECT_FALSE(canvas.key(plat::KeyCode::Escape));
}

TEST(CanvasKeys, ZoomKeysAndArrowsThatNudgeOnlyAPinnedRuler) {
    Canvas canvas;
    auto image = canvas.projection->imageView();
    EXPECT_TRUE(canvas.key(24));
    EXPECT_DOUBLE_EQ(image->scaleFactor, 1.05);
    // Code 28 is refused without Shift and zooms out with it, which takes 1.05 back to 1.0.
    EXPECT_FALSE(canvas.key(28));
    EXPECT_TRUE(canvas.key(28, plat::ModifierFlags::Shift));
    EXPECT_DOUBLE_EQ(image->scaleFactor, 1.0);
    EXPECT_FALSE(canvas.key(29));
    // The ruler is not pinned yet, so a plain arrow is left unhandled.
    EXPECT_FALSE(canvas.key(plat::KeyCode::LeftArrow));
    auto layerView = canvas.projection->canvasView.lock();
    layerView->fixRuler = true;
    // The fractional start shows that a nudge lands on whole pixels: Right takes x from 10.5 to
    // 12, not 11.5. Up takes y from 3 to 4, so it adds to y.
    layerView->rulerScenePoint = {10.5, 3};
    EXPECT_TRUE(canvas.key(plat::KeyCode::RightArrow));
    EXPECT_TRUE(canvas.key(plat::KeyCode::UpArrow));
    EXPECT_EQ(layerView->rulerScenePoint, (plat::Point{12, 4}));
}

TEST(CanvasState, EachStateSetsItsSwitchesAndTheLayerViewsFlags) {
    Canvas canvas;
    auto layerView = canvas.projection->canvasView.lock();
    canvas.controller->setState(MireloCanvasState::ruler);
    // Entering spot from ruler keeps the ruler on, so both flags are expected together; none is
    // what clears them.
    canvas.controller->setState(MireloCanvasState::spot);
    EXPECT_TRUE(canvas.controller->isShowRuler);
    EXPECT_TRUE(layerView->hasRulerDisplayed && layerView->hasSpotsDisplayed && !layerView->addSpotMode);
    canvas.controller->setState(MireloCanvasState::addSpot);
    EXPECT_TRUE(layerView->addSpotMode);
    // The special cursor belongs to addSpot alone among the states tried here; the count is fatal
    // because element 0 is read next.
    ASSERT_EQ(layerView->cursorRects().size(), 1u);
    EXPECT_EQ(layerView->cursorRects()[0].cursor, plat::Cursor::dragCopy());
    canvas.controller->setState(MireloCanvasState::none);
    EXPECT_TRUE(layerView->cursorRects().empty());
    // The current cursor is shared by the whole application, so leaving addSpot has to put the
    // arrow back besides dropping the cursor rectangle.
    EXPECT_EQ(plat::Cursor::current(), plat::Cursor::arrow());
    EXPECT_FALSE(layerView->hasRulerDisplayed || layerView->hasSpotsDisplayed || canvas.controller->isShowRuler);
    EXPECT_TRUE(canvas.controller->addSpotButton.lock()->isHidden());
}

}  // namespace

namespace {

// The window's content with the browser's list; it records the designs it is asked to open.
struct BrowsingContent : viewertest::OpenDesignContent {
    // No value means that there is no browser list at all, which differs from an empty list.
    std::optional<std::vector<mirelo::MireloBundleItemPtr>> list;
    bool chatVisible = false;
    mutable std::vector<std::string> opened;
    std::optional<std::vector<mirelo::MireloBundleItemPtr>> browserDesigns() const override { return list; }
    // Reads the id without a check, so a bundle passed here needs one; listed() sets it. Opening
    // leaves the current design unchanged.
    void openBundle(const mirelo::MireloBundleItemPtr& bundle) override { opened.push_back(*bundle->id.get()); }
    bool isSpotChatVisible() const override { return chatVisible; }
};

struct OfflineHost : viewertest::XcodeWindowHost {
    bool isServiceReachable() const override { return false; }
};

// Makes just the bundle folder, without a data file, so the folder's presence is what counts as
// cached here.
mirelo::MireloBundleItemPtr listed(const std::string& id, bool cached) {
    auto item = std::make_shared<mirelo::MireloBundleItem>();
    item->id = std::optional<std::string>(id);
    if (cached) plat::fs::createDirectory(plat::fs::homeFolder() + "/.orvelt/xbundles/" + id + "/bundle", true);
    return item;
}

}  // namespace

// The toolbar's buttons and Shift or Command with an arrow step through the browser's list, round
// its ends; offline, designs not in the cache are passed over.
TEST(CanvasNeighbours, PreviousAndNextOpenTheListsNeighboursRoundItsEnds) {
    // Declared first because listed() creates folders under the home folder; as the first local it
    // is also destroyed last.
    orvtest::TempHome home;
    Canvas canvas;
    auto content = std::make_shared<BrowsingContent>();
    auto host = std::make_shared<OfflineHost>();
    canvas.controller->delegate = content;
    canvas.controller->mireloPlugin = host;
    content->list = std::vector{listed("a", true), listed("b", false), listed("c", true), listed("d", true)};
    // A copy, because the content's own list is replaced and then reset at the end while these
    // items are still needed.
    const auto list = *content->list;
    // Opened in this window: the buttons show for a list of two or more.
    canvas.controller->configure(canvas.projection, canvas.pane, nullptr, std::nullopt, canvas.root);
    // The Canvas constructor configured the controller before it had a delegate, so it takes the
    // second configure() to bring the buttons up.
    ASSERT_FALSE(canvas.controller->goLeftButton.lock()->isHidden());
    ASSERT_FALSE(canvas.controller->goRightButton.lock()->isHidden());
    enum Step { previousButton, nextButton, shiftLeft, commandRight };
    struct Case {
        std::size_t current;
        Step step;
        std::string opened;  // empty: nothing
    };
    // With b the one design not cached, Command and Right from a (0) skips index 1 and opens c,
    // while Shift and Left from d (3) reaches c in one step.
    const Case cases[] = {
        {2, nextButton, "d"},   {3, nextButton, "a"},    // the last's next is the first
        {0, previousButton, "d"},                        // the first's previous is the last
        {2, previousButton, "a"},                        // b is not cached: passed over offline
        {0, commandRight, "c"}, {3, shiftLeft, "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " " + std::to_string(int(c.step)));
        content->opened.clear();
        // Set anew for each case, since the recording content does not move on to the design it
        // was asked to open.
        canvas.controller->currentBundleItemValue = list[c.current];
        switch (c.step) {
            case previousButton:
                canvas.controller->goLeftButton.lock()->performClick();
                break;
            case nextButton:
                canvas.controller->goRightButton.lock()->performClick();
                break;
            case shiftLeft:
                EXPECT_TRUE(canvas.key(plat::KeyCode::LeftArrow, plat::ModifierFlags::Shift));
                break;
            case commandRight:
                EXPECT_TRUE(canvas.key(plat::KeyCode::RightArrow, plat::ModifierFlags::Command));
                break;
        }
        // Compares the whole list, so a step that opens two designs fails as well as one that
        // opens the wrong one.
        EXPECT_EQ(content->opened, std::vector<std::string>{c.opened});
    }

    // Nothing while a spot's chat is open, with one design, or without a list.
    canvas.controller->currentBundleItemValue = list[2];
    content->opened.clear();
    // Each obstacle is tested alone: the chat is closed again before the list shrinks to one. From
    // c (2) the next button would otherwise open d, as in the first case.
    content->chatVisible = true;
    canvas.controller->goRightButton.lock()->performClick();
    content->chatVisible = false;
    // With one design, stepping round the end would come back to the design already open.
    content->list = std::vector{list[2]};
    canvas.controller->goRightButton.lock()->performClick();
    content->list.reset();
    canvas.controller->goLeftButton.lock()->performClick();
    EXPECT_TRUE(content->opened.empty());
}
