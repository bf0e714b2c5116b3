// The layout grid, spot markers and checkerboard, read from the drawing calls and the pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "graphics/BitmapContext.h"
#include "viewer/CanvasDrawing.h"

namespace {

using mirelo::LayoutRenderService;
using mirelo::MireloLayoutGrid;

// The x offsets of the columns (or y of rows and lines) drawn: each band is one translate by
// (x, 0) or (0, y) inside its own saved state, after the grid's own translate(s).
struct Bands {
    // Translates and rectangles are collected separately, so entry i of the offsets matches entry
    // i of the sizes only while each band makes one of each.
    std::vector<double> xs, ys, widths, heights;
};

Bands bandsOf(const plat::GraphicsContext::Recorder& recorder, int skipTranslates) {
    Bands bands;
    int seen = 0;
    for (const auto& call : recorder.calls) {
        // The counter moves on translate calls alone, as the name is tested first; the first
        // skipTranslates of them place the grid and are left out.
        if (call.name == "translate" && seen++ >= skipTranslates) {
            bands.xs.push_back(call.numbers[0]);
            bands.ys.push_back(call.numbers[1]);
        }
        if (call.name == "addRect") {
            bands.widths.push_back(call.numbers[2]);
            bands.heights.push_back(call.numbers[3]);
        }
    }
    return bands;
}

MireloLayoutGrid twelveColumns() {
    MireloLayoutGrid grid;
    grid.numberOfColumns = 12;
    grid.columnWidth = 60;
    grid.gutterWidth = 20;
    grid.horizontalOffset = 0;
    grid.guttersOutside = true;
    return grid;
}

// Returns a copy of the recorder, so the calls can still be read after the bitmap and its context
// are gone.
template <class Draw>
plat::GraphicsContext::Recorder record(Draw draw, double width = 2000, double height = 100) {
    plat::BitmapContext bitmap{int(width), int(height)};
    auto recorder = std::make_shared<plat::GraphicsContext::Recorder>();
    bitmap.context().setRecorder(recorder);
    draw(bitmap.context(), plat::Rect(0, 0, width, height));
    return *recorder;
}

TEST(LayoutGrid, ColumnsStartAfterHalfAGutterAndStepByColumnAndGutter) {
    // With gutters outside, the first column starts at 20 / 2 = 10 and each step is 60 + 20 = 80,
    // giving 10, 90, 170; scale 0.5 halves these and the width. Without them the first column
    // starts at 0. The twelfth starts at 10 + 11 * 80 = 890, well within the 2000 wide frame.
    struct Case {
        double scale;
        bool outside;
        std::vector<double> firstXs;
        double width;
    } cases[] = {{1, true, {10, 90, 170}, 60}, {0.5, true, {5, 45, 85}, 30}, {1, false, {0, 80, 160}, 60}};
    for (const auto& c : cases) {
        auto grid = twelveColumns();
        grid.guttersOutside = c.outside;
        auto calls = record([&](plat::GraphicsContext& ctx, plat::Rect rect) {
            LayoutRenderService::drawColumns(ctx, grid, c.scale, rect);
        });
        auto bands = bandsOf(calls, 1);
        ASSERT_EQ(bands.xs.size(), 12u) << c.scale;
        for (std::size_t i = 0; i < c.firstXs.size(); ++i) EXPECT_DOUBLE_EQ(bands.xs[i], c.firstXs[i]);
        EXPECT_DOUBLE_EQ(bands.widths[0], c.width);
        EXPECT_DOUBLE_EQ(bands.heights[0], 100);
    }
}

TEST(LayoutGrid, RulerDataMovesTheGridAndShortensTheColumns) {
    auto grid = twelveColumns();
    grid.rulerData = {8, 16};
    auto calls = record([&](plat::GraphicsContext& ctx, plat::Rect rect) {
        LayoutRenderService::drawColumns(ctx, grid, 2, rect);
    });
    auto translates = calls.named("translate");
    // The offsets are scaled like the grid: 8 * 2 = 16 across and 16 * 2 = 32 down. The columns
    // lose the same 32 in height, so they still end at the frame's bottom edge.
    EXPECT_DOUBLE_EQ(translates[0].numbers[0], 16);
    EXPECT_DOUBLE_EQ(translates[0].numbers[1], 32);
    EXPECT_DOUBLE_EQ(calls.named("addRect")[0].numbers[3], 100 - 32);
}

// Rows three gutters high with lines on.
MireloLayoutGrid rowGrid(double gutter) {
    MireloLayoutGrid grid;
    grid.gutterHeight = gutter;
    grid.rowHeightMultiplication = 3;
    grid.totalWidth = 100;
    grid.horizontalOffset = 0;
    grid.drawHorizontalLines = true;
    return grid;
}

TEST(LayoutGrid, ARowGridDrawsRowsAndHalfUnitLines) {
    auto grid = rowGrid(8);
    auto calls = record([&](plat::GraphicsContext& ctx, plat::Rect rect) {
        LayoutRenderService::drawRows(ctx, grid, 1, rect);
    }, 200, 64);
    // Two translates are skipped here, against one for columns, since a row grid is placed by two
    // of its own.
    auto bands = bandsOf(calls, 2);
    // Rows at 0, 32, 64 (24 high), then lines every 8 from 8 to 64 (0.5 high).
    std::vector<double> rows(bands.ys.begin(), bands.ys.begin() + 3);
    // A row is 3 * 8 = 24 high and the next starts a gutter later, at 32. The frame is 64 high, so
    // a row or line starting exactly on its bottom edge is still drawn.
    EXPECT_EQ(rows, (std::vector<double>{0, 32, 64}));
    EXPECT_DOUBLE_EQ(bands.heights[0], 24);
    std::vector<double> lines(bands.ys.begin() + 3, bands.ys.end());
    EXPECT_EQ(lines, (std::vector<double>{8, 16, 24, 32, 40, 48, 56, 64}));
    EXPECT_DOUBLE_EQ(bands.heights.back(), 0.5);
}

TEST(LayoutGrid, StepsFromTheFileThatDoNotAdvanceEndTheDrawing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A gutter of 0 gives a step of 0, and -4 a step back of 16, so neither would ever reach the
    // frame's end. NaN needs care of its own, because every ordered comparison with it is false.
    for (double gutter : {0.0, -4.0, nan}) {
        auto grid = rowGrid(gutter);
        auto calls = record([&](plat::GraphicsContext& ctx, plat::Rect rect) {
            LayoutRenderService::drawRows(ctx, grid, 1, rect);
        }, 200, 64);
        // The first row only, no lines.
        EXPECT_EQ(calls.named("addRect").size(), 1u) << gutter;
    }
    auto grid = twelveColumns();
    // The shift is done in 64 bits, as 1 << 40 does not fit an int. In a frame 300 wide, columns
    // start at 10, 90, 170 and 250; the next would start at 330, so four are drawn.
    grid.numberOfColumns = std::int64_t(1) << 40;  // a count from the file: no column past the frame
    auto calls = record([&](plat::GraphicsContext& ctx, plat::Rect rect) {
        LayoutRenderService::drawColumns(ctx, grid, 1, rect);
    }, 300, 10);
    EXPECT_EQ(calls.named("addRect").size(), 4u);
}

TEST(ChessView, SquaresAreATwelfthOfTheWidthStartingWhite) {
    // 120 / 12 gives squares of 10, and the samples below are taken at their middles, away from
    // the edges.
    auto chess = std::make_shared<mirelo::ChessView>(plat::Rect(0, 0, 120, 120));
    auto image = chess->renderImage(1);
    auto at = [&](int x, int y) { return image.pixel(x, y); };
    // Columns 0 and 1 of the bottom row (the view is not flipped): white, then light grey.
    EXPECT_EQ(at(5, 115).r, 255);
    EXPECT_EQ(at(15, 115).r, 230);
    // One square up in the same column is white again, so the colours alternate by row as well as
    // by column.
    EXPECT_EQ(at(15, 105).r, 255);
}

TEST(SpotMarker, ACircleWithTheNumberOrAQuestionMark) {
    for (std::optional<std::int64_t> number : {std::optional<std::int64_t>(12), std::optional<std::int64_t>()}) {
        auto calls = record([&](plat::GraphicsContext& ctx, plat::Rect) {
            mirelo::AnnotationRenderService::drawAnnotation(plat::Color::red(), number, ctx, {10, 20}, 2, {5, 5});
        }, 100, 100);
        auto ellipse = calls.named("fillEllipse");
        ASSERT_EQ(ellipse.size(), 1u);
        // The centre is (10 * 2 + 5, 20 * 2 + 5) = (25, 45); a circle 24 across therefore has its
        // corner 12 before that, at (13, 33).
        EXPECT_EQ(ellipse[0].numbers, (std::vector<double>{13, 33, 24, 24}));
        bool drewText = false;
        // Looks through the text of each recorded call, so it does not matter which drawing call
        // the marker uses.
        for (const auto& call : calls.calls)
            if (call.text.find(number ? "12" : "?") != std::string::npos) drewText = true;
        EXPECT_TRUE(drewText);
    }
}

}  // namespace
