// What the overlay view paints: the design's source and destination rectangles for the model's
// settings, the pixels ImageMagick reads back, and redraws asked for on main after a change.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <utility>

#include "graphics/BitmapContext.h"
#include "overlays/DesignLayerOverlayView.h"
#include "overlays/tests/SimOverlaySupport.h"
#include "testing/TestSupport.h"
#include "ui/Application.h"

using namespace mirelo;
using plat::Rect;

namespace {

// Makes a w by h picture of one colour. The current graphics context belongs to the new image only
// between lockFocus and unlockFocus, so both drawing calls have to stay between them.
plat::Image filled(double w, double h, plat::Color color) {
    auto image = plat::Image::blank({w, h});
    image.lockFocus();
    plat::GraphicsContext::current()->setFillColor(color);
    plat::GraphicsContext::current()->fillRect(Rect(0, 0, w, h));
    image.unlockFocus();
    return image;
}

struct Drawn {
    std::vector<plat::GraphicsContext::Call> images;
    plat::Image picture;
};

// Runs the real drawing function on a fresh bitmap, so nothing from an earlier draw can show
// through. The recorder keeps the numbers of each drawImageInRect call while the bitmap keeps the
// pixels, which lets a test check geometry and colour from one run.
Drawn draw(DesignOverlayModel& model, plat::Size view) {
    plat::BitmapContext bc(int(view.width), int(view.height));
    auto recorder = std::make_shared<plat::GraphicsContext::Recorder>();
    bc.context().setRecorder(recorder);
    drawDesignOverlay(bc.context(), view, model);
    return {recorder->named("drawImageInRect"), bc.makeImage()};
}

// Sets the picture through the model's own loader: a cached design of that size.
class OverlayDrawing : public ::testing::Test {
protected:
    // The id is built from the width alone: a 750 wide design is cached as "d750" whatever its
    // height. The picture arrives later through the run loop, hence the pumping. The helper
    // returns void because ASSERT_TRUE leaves the function with a plain return.
    void select(int w, int h, plat::Color color = plat::Color::red()) {
        simtest::writeCachedDesign("d" + std::to_string(w), w, h, color);
        auto item = std::make_shared<MireloBundleItem>();
        item->id = std::optional<std::string>("d" + std::to_string(w));
        model->setSelectedBundleItem(item);
        ASSERT_TRUE(orvtest::pumpUntil([&] { return bool(model->layerImage()); }));
    }
    // Declared before the model, so the temporary home is set up first and outlives it.
    orvtest::TempHome home;
    std::shared_ptr<DesignOverlayModel> model = std::make_shared<DesignOverlayModel>();
};

// Each case sets the model up, draws once into a 375 x 667 view and compares the recorded call
// with rectangles worked out by hand.
TEST_F(OverlayDrawing, SourceAndDestinationRectangles) {
    constexpr auto fitWidth = OverlayStretchingMode::fitWidth, unscaled = OverlayStretchingMode::unscaled;
    struct Case {
        const char* name;
        OverlayStretchingMode stretching;
        plat::Size image;
        double zoom, portion;
        bool scrolling;
        plat::Size content;
        plat::Point offset;
        // Source is in the design's own units, destination in points of the view. In both, y runs
        // upwards, so the top of a 2668 high design starts at y 1334.
        Rect source, destination;
    };
    // Fit width maps 750 units onto 375 points. Zoom 2 halves the source to 375 x 667, centred at
    // (750 - 375) / 2 = 187.5 and held to the top at 1334 - 667 = 667. Portion 0.25 cuts a quarter
    // off the left, 187.5 units or 93.75 points; -0.25 cuts it off the right. Scrolling down by
    // 667 of 1334 points moves the source from the upper half to the lower one. Unscaled, x is
    // (375 - 200) / 2 = 87.5 and y is 667 - 400 = 267.
    const Case cases[] = {
        {"zoom 1", fitWidth, {750, 1334}, 1, 0, false, {}, {}, {0, 0, 750, 1334}, {0, 0, 375, 667}},
        {"zoom 2", fitWidth, {750, 1334}, 2, 0, false, {}, {}, {187.5, 667, 375, 667}, {0, 0, 375, 667}},
        {"portion 0.25", fitWidth, {750, 1334}, 1, 0.25, false, {}, {}, {187.5, 0, 562.5, 1334}, {93.75, 0, 281.25, 667}},
        {"portion -0.25", fitWidth, {750, 1334}, 1, -0.25, false, {}, {}, {0, 0, 562.5, 1334}, {0, 0, 281.25, 667}},
        {"scrolled top", fitWidth, {750, 2668}, 1, 0, true, {375, 1334}, {0, 0}, {0, 1334, 750, 1334}, {0, 0, 375, 667}},
        {"scrolled down", fitWidth, {750, 2668}, 1, 0, true, {375, 1334}, {0, 667}, {0, 0, 750, 1334}, {0, 0, 375, 667}},
        // One unit per point, centred and at the top, not stretched over the view.
        {"unscaled narrower", unscaled, {200, 400}, 1, 0, false, {}, {}, {0, 0, 200, 400}, {87.5, 267, 200, 400}},
    };
    // Choice 1 paints the design alone, which is why exactly one image call is expected below.
    model->setBlendingModeButtonIndex(1);
    for (const auto& c : cases) {
        select(int(c.image.width), int(c.image.height));
        // One model serves all the cases, so every setting is written each round; otherwise the
        // zoom of 2 would carry over into the portion cases.
        model->setStretchingMode(c.stretching);
        model->setZoomLevel(c.zoom);
        model->setPortion(c.portion);
        model->setScrolling(c.scrolling);
        model->setOriginalContentSize(c.content);
        model->setScrollOffset(c.offset);
        auto calls = draw(*model, {375, 667}).images;
        ASSERT_EQ(calls.size(), 1u) << c.name;
        const auto& n = calls[0].numbers;  // destination, source, operation, fraction
        // Halves and quarters are exact in binary floating point, so the rectangles can be
        // compared without a tolerance.
        EXPECT_EQ(Rect(n[0], n[1], n[2], n[3]), c.destination) << c.name;
        EXPECT_EQ(Rect(n[4], n[5], n[6], n[7]), c.source) << c.name;
        EXPECT_EQ(n[8], double(int(plat::CompositeOp::Copy))) << c.name;
        EXPECT_EQ(n[9], 1.0) << c.name;
    }
}

TEST_F(OverlayDrawing, EmptySidesAndBadNumbersOnlyClear) {
    select(750, 1334);
    // Choice 3 needs the app's snapshot as well as the design, so this test can also see whether
    // the getter is called for a drawing that cannot happen.
    model->setBlendingModeButtonIndex(3);
    bool snapshotAsked = false;
    model->setSnapshotGetter([&] {
        snapshotAsked = true;
        return std::optional<plat::Image>(filled(375, 667, plat::Color::blue()));
    });
    // Scrolling is on so that the content size takes part in the geometry; the bad sizes below
    // would otherwise not be put to use.
    model->setScrolling(true);
    for (plat::Size content : {plat::Size{0, 667}, plat::Size{375, 0}, plat::Size{0, 0},
                               plat::Size{std::nan(""), 667}, plat::Size{375, INFINITY}}) {
        model->setOriginalContentSize(content);
        auto drawn = draw(*model, {375, 667});
        EXPECT_TRUE(drawn.images.empty()) << content.width << " x " << content.height;
        // Alpha 0 shows that the view was left cleared.
        EXPECT_EQ(drawn.picture.pixel(100, 100).a, 0);
    }
    model->setOriginalContentSize({375, 667});
    // With good content again, an empty view and then an infinite adjustment must each stop the
    // drawing by themselves.
    EXPECT_TRUE(draw(*model, {0, 667}).images.empty());
    model->setXAdjustment(INFINITY);
    EXPECT_TRUE(draw(*model, {375, 667}).images.empty());
    // Checked before the adjustment is repaired, because the next draw is valid and does ask for
    // the snapshot.
    EXPECT_FALSE(snapshotAsked);
    model->setXAdjustment(0);
    EXPECT_EQ(draw(*model, {375, 667}).images.size(), 2u);  // the snapshot, then the design
    EXPECT_TRUE(snapshotAsked);
}

TEST_F(OverlayDrawing, PixelsAsImageMagickReadsThem) {
    select(750, 1334);
    model->setBlendingModeButtonIndex(1);
    model->setPortion(0.25);
    auto split = draw(*model, {375, 667}).picture;
    // A portion of 0.25 leaves the first 93.75 points clear, so x 40 is transparent while x 200
    // lies on the red design. The text gives red, green, blue and alpha from 0 to 255.
    EXPECT_EQ(simtest::magickPixel(split, 40, 300), "0,0,0,0");
    EXPECT_EQ(simtest::magickPixel(split, 200, 300), "255,0,0,255");

    model->setPortion(0);
    model->setBlendingModeButtonIndex(2);
    EXPECT_EQ(simtest::magickPixel(draw(*model, {375, 667}).picture, 200, 300), "0,255,255,255");  // inverted red

    model->setBlendingModeButtonIndex(3);
    // Snapshot and design are both pure red, so the difference is 0 in each channel, while alpha
    // stays at 255.
    model->setSnapshotGetter([] { return std::optional<plat::Image>(filled(375, 667, plat::Color::red())); });
    EXPECT_EQ(simtest::magickPixel(draw(*model, {375, 667}).picture, 200, 300), "0,0,0,255");  // equal: black

    model->setBlendingModeButtonIndex(0);  // the app alone: the design's rectangle is cleared
    EXPECT_EQ(simtest::magickPixel(draw(*model, {375, 667}).picture, 200, 300), "0,0,0,0");
}

// One colour per quarter: a design drawn mirrored, upside down or from the wrong part shows a
// wrong colour somewhere, which a one-coloured design never does.
TEST_F(OverlayDrawing, AManyColouredDesignShowsEachPartInItsPlace) {
    auto design = plat::Image::blank({750, 1334});
    design.lockFocus();
    const plat::Color colours[] = {plat::Color::red(), plat::Color::rgb(0, 1, 0, 1), plat::Color::blue(),
                                   plat::Color::rgb(1, 1, 0, 1)};
    for (int i = 0; i < 4; ++i) {
        plat::GraphicsContext::current()->setFillColor(colours[i]);
        // Column i % 2 and row i / 2 place the quarters: i = 3 fills the rectangle at (375, 667).
        plat::GraphicsContext::current()->fillRect(Rect((i % 2) * 375, (i / 2) * 667, 375, 667));
    }
    design.unlockFocus();
    // Written under its own id, since select() can only cache designs of one colour.
    simtest::writeCachedDesign("quarters", design);
    auto item = std::make_shared<MireloBundleItem>();
    item->id = std::optional<std::string>("quarters");
    model->setSelectedBundleItem(item);
    ASSERT_TRUE(orvtest::pumpUntil([&] { return bool(model->layerImage()); }));
    model->setBlendingModeButtonIndex(1);
    model->setPortion(0);

    // The view is half the design's size in pixels: view (x, y) shows design (2x, 2y).
    const auto picture = draw(*model, {375, 667}).picture;
    std::set<std::string> seen;
    // One point well inside each quarter: the view's quarters meet at (187.5, 333.5), and (90,
    // 160) stands for design pixel (180, 320).
    for (auto [x, y] : {std::pair{90, 160}, {280, 160}, {90, 500}, {280, 500}}) {
        const std::string shown = simtest::magickPixel(picture, x, y);
        EXPECT_EQ(shown, simtest::magickPixel(design, 2 * x, 2 * y)) << x << ", " << y;
        seen.insert(shown);
    }
    // Guards the comparison above: if both pictures read back as one and the same colour
    // everywhere, each pair would still match.
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(OverlayDrawing, ChangesAskForRedrawsOnMain) {
    auto controller = std::make_shared<DesignLayerOverlayViewController>();
    controller->setRepresentedObject(plat::Value(model));
    auto view = std::dynamic_pointer_cast<DesignLayerOverlayView>(controller->view());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->model, model);
    // Exactly one registration per key; a second one would ask for every redraw twice.
    EXPECT_EQ(plat::runtime::observationCount(*model, "alpha"), 1u);
    plat::RunLoop::drain();
    // Redraws asked for during the setup are run and then forgotten, so that a set flag further
    // down can only come from the change under test.
    view->setNeedsDisplay(false);

    std::thread writer([&] { model->setAlpha(0.5); });
    // Joined first, so the write is known to be complete when the flag is still found unset. The
    // drain then runs the queued request on this thread.
    writer.join();
    EXPECT_FALSE(view->needsDisplay());  // the writing thread only queued it
    plat::RunLoop::drain();
    EXPECT_TRUE(view->needsDisplay());

    view->setNeedsDisplay(false);
    model->setScrolling(true);  // not drawn from by itself
    plat::RunLoop::drain();
    EXPECT_FALSE(view->needsDisplay());

    // A second model moves the one set of registrations; a non-model keeps the view's model.
    auto other = std::make_shared<DesignOverlayModel>();
    controller->setRepresentedObject(plat::Value(other));
    EXPECT_EQ(plat::runtime::observationCount(*model, "alpha"), 0u);
    EXPECT_EQ(plat::runtime::observationCount(*other, "alpha"), 1u);
    // An empty value holds no model, so the view goes on with the second one.
    controller->setRepresentedObject(plat::Value());
    EXPECT_EQ(view->model, other);
    // The test's own reference would keep the view alive, so it goes before the controller. Once
    // the queue is drained too, the registration on the second model must have gone with them.
    view.reset();
    controller.reset();
    plat::RunLoop::drain();
    EXPECT_EQ(plat::runtime::observationCount(*other, "alpha"), 0u);
}

}  // namespace
