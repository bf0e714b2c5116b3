// The export preview's backdrop: where the framing lines go, the checkerboard, and the picture as
// ImageMagick reads it.
#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "graphics/BitmapContext.h"
#include "inspector/ExportPreviewOverlayView.h"
#include "testing/TestSupport.h"

using namespace mirelo;

namespace {

// The bitmap is at least one pixel each way, so a view with empty bounds can be drawn too. The
// recorder is shared and outlives the bitmap it listened to.
std::shared_ptr<plat::GraphicsContext::Recorder> recordOverlay(ExportPreviewOverlayView& view) {
    auto recorder = std::make_shared<plat::GraphicsContext::Recorder>();
    plat::BitmapContext bitmap(std::max(1, int(view.bounds().width())), std::max(1, int(view.bounds().height())));
    bitmap.context().setRecorder(recorder);
    view.draw(bitmap.context(), view.bounds());
    return recorder;
}

}  // namespace

TEST(ExportPreviewOverlay, TheLinesFrameTheContentHalfAPointOutsideIt) {
    ExportPreviewOverlayView view(plat::Rect{0, 0, 300, 200});
    EXPECT_EQ((std::vector<double>{view.lm, view.rm, view.tm, view.bm}), (std::vector<double>{0, 0, 0, 0}));
    // Before any margins the vertical lines run up the left edge, the horizontal ones along the bottom.
    auto moves = recordOverlay(view)->named("moveTo");
    ASSERT_EQ(moves.size(), 8u);
    EXPECT_EQ(moves[0].numbers, (std::vector<double>{0, 0}));
    EXPECT_EQ(moves[2].numbers, (std::vector<double>{0, 0}));

    view.updateMargins({300, 200});
    // Content as large as the view leaves no margin, so the lines fall half a point outside the
    // view itself.
    EXPECT_EQ((std::vector<double>{view.lm, view.rm, view.tm, view.bm}), (std::vector<double>{-0.5, 300.5, -0.5, 200.5}));
    // The content is centred: (300 - 100) / 2 = 100 gives 99.5 and 200.5, and (200 - 50) / 2 = 75
    // gives 74.5 and 125.5.
    view.updateMargins({100, 50});
    EXPECT_EQ((std::vector<double>{view.lm, view.rm, view.tm, view.bm}), (std::vector<double>{99.5, 200.5, 74.5, 125.5}));
    // Content larger than the view gives negative margins, which are kept and not cut off at zero.
    view.updateMargins({400, 300});
    EXPECT_LT(view.lm, 0);
    EXPECT_LT(view.tm, 0);
}

TEST(ExportPreviewOverlay, SquaresAreATwentiethOfTheWidthAndANarrowViewHasNone) {
    ExportPreviewOverlayView wide(plat::Rect{0, 0, 200, 200});
    auto squares = recordOverlay(wide)->named("fillRect");
    // The white bounds, then every other cell of 21 × 21.
    ASSERT_EQ(squares.size(), 1u + 220u);
    // A square is 200 / 20 = 10 wide. The corner cell stays white, so the first square sits one
    // row up, and 220 of the 441 cells are filled.
    EXPECT_EQ(squares[1].numbers, (std::vector<double>{0, 10, 10, 10}));

    // 19 / 20 is less than one whole point, so no squares are drawn; the white bounds and the
    // frame remain.
    ExportPreviewOverlayView narrow(plat::Rect{0, 0, 19, 40});
    auto calls = recordOverlay(narrow);
    EXPECT_EQ(calls->named("fillRect").size(), 1u);
    auto frames = calls->named("strokeRect");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].numbers, (std::vector<double>{0, 0, 19, 40}));
}

TEST(ExportPreviewOverlay, ThePictureAsImageMagickReadsIt) {
    auto view = std::make_shared<ExportPreviewOverlayView>(plat::Rect{0, 0, 200, 200});
    view->updateMargins({100, 100});
    const std::string folder = plat::fs::makeTemporaryDirectory("overlay");
    const std::string file = folder + "/overlay.png";
    ASSERT_TRUE(view->renderImage().writePNG(file));
    // The picture counts rows from the top and the view from the bottom, so row 195 lies in the
    // lowest row of squares: the cell at x 15 is grey and the corner cell at x 5 is white.
    EXPECT_EQ(orvtest::pngPixel(file, 15, 195), "170,170,170,255");
    EXPECT_EQ(orvtest::pngPixel(file, 5, 195), "255,255,255,255");
    // The left line's first dash, black over its white halo.
    EXPECT_EQ(orvtest::pngPixel(file, 49, 198), "0,0,0,255");
    plat::fs::removeItem(folder);
}
