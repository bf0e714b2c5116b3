// The page: its size and transforms, the background, the order of items and of each item's passes,
// read back through pdfinfo and pdftoppm and through the graphics recorder.
#include <Pictavo/DrawService.h>
#include <gtest/gtest.h>

#include "PdfPeers.h"
#include "TestStyle.h"
#include "graphics/BitmapContext.h"

using namespace pictavotest;
using plat::Color;
using plat::Path;
using plat::Rect;

namespace {

using RGB = std::array<int, 3>;
// Exact channel values, compared without tolerance; sample points are therefore kept away from
// slanted edges, where smoothing would mix colours.
const RGB kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0}, kWhite{255, 255, 255};

// Makes a new style on each call, with the line width left at 0, so an item's frame equals the box
// of its path.
std::shared_ptr<TestStyle> filled(Color color) {
    auto style = std::make_shared<TestStyle>();
    style->fills_ = {solid(std::move(color))};
    return style;
}

// A right triangle whose right angle is at the top-left corner of (x, y, w, h).
Path corner(double x, double y, double w, double h) {
    // The shape has no symmetry between top and bottom or left and right, so a page drawn flipped
    // or mirrored puts the colour in the wrong corner. A rectangle would hide that.
    Path p;
    p.moveTo({x, y});
    p.lineTo({x + w, y});
    p.lineTo({x, y + h});
    p.closeSubpath();
    return p;
}

}  // namespace

// The page must take its size from the frame and move the frame's corner (10, 20) to pixel (0, 0).
// A pixel is red where x/100 + y/50 stays below 1: (90, 2) gives 0.94 and (2, 45) gives 0.92,
// while (99, 49) lies far outside.
TEST(DrawService, PageHasTheDrawingsSizeWithItsTopLeftAtTheCorner) {
    DrawServiceImp service;
    std::vector<DrawItem> items{DrawItem(corner(10, 20, 100, 50), filled(Color::red()))};
    EXPECT_EQ(service.frame(items[0].path(), *items[0].style(), false), Rect(10, 20, 100, 50));
    auto pdf = service.draw(items, std::nullopt, Color::white(), false);
    ASSERT_TRUE(pdf);
    std::string info = pdfInfo(*pdf);
    EXPECT_NE(info.find("Pages: 1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size: 100 x 50 pts"), std::string::npos) << info;
    Pixels page = rasterise(*pdf);
    ASSERT_EQ(page.width, 100);
    ASSERT_EQ(page.height, 50);
    EXPECT_EQ(page.at(0, 0), kRed);
    EXPECT_EQ(page.at(90, 2), kRed);
    EXPECT_EQ(page.at(2, 45), kRed);
    EXPECT_EQ(page.at(99, 49), kWhite);
}

// A 100 x 50 frame on a 200 x 200 page is scaled by 2 across and 4 down, each axis by itself. The
// slanted edge then runs where x + y = 200, so (90, 90) is red and (110, 110) is background.
TEST(DrawService, AGivenSizeStretchesTheDrawing) {
    DrawServiceImp service;
    auto pdf = service.draw({DrawItem(corner(10, 20, 100, 50), filled(Color::red()))}, plat::Size{200, 200},
                            Color::white(), false);
    ASSERT_TRUE(pdf);
    EXPECT_NE(pdfInfo(*pdf).find("Page size: 200 x 200 pts"), std::string::npos);
    Pixels page = rasterise(*pdf);
    ASSERT_EQ(page.width, 200);
    EXPECT_EQ(page.at(190, 3), kRed);
    EXPECT_EQ(page.at(3, 190), kRed);
    EXPECT_EQ(page.at(110, 110), kWhite);
    EXPECT_EQ(page.at(90, 90), kRed);
}

TEST(DrawService, TransformsOfThePage) {
    plat::PDFContext pdf({200, 200});
    RenderingContext rendering(pdf.context(), Rect(10, 20, 200, 200), plat::CompositeOp::SourceOver, {2, 4},
                               plat::ColorSpace::DeviceRGB, Color::white());
    EXPECT_EQ(rendering.zoomTransform, plat::AffineTransform::scale(2, 4));
    EXPECT_EQ(rendering.flipTransform, (plat::AffineTransform{1, 0, 0, -1, 0, 200}));
    // The frame's origin is zoomed before it is negated: 10 * 2 = 20 and 20 * 4 = 80.
    EXPECT_EQ(rendering.translateTransform, plat::AffineTransform::translation(-20, -80));

    auto recorder = std::make_shared<plat::GraphicsContext::Recorder>();
    // Attached after the RenderingContext is built, so the expected list holds drawPage's own
    // calls and nothing from the set-up.
    pdf.context().setRecorder(recorder);
    DrawServiceImp().drawPage(rendering, {}, false);
    // The background is filled before the state is saved, in plain page space. The transforms
    // follow as flip, translate, zoom, and the last one added acts first on a point: (10, 20) is
    // zoomed to (20, 80), moved to (0, 0) and flipped to (0, 200), the page's top left with y
    // upwards.
    EXPECT_EQ(recorder->lines(),
              (std::vector<std::string>{"setFillColor " + Color::white().description(),
                                        "fillRect 0 0 200 200", "saveGState", "concat 1 0 0 -1 0 200",
                                        "concat 1 0 0 1 -20 -80", "concat 2 0 0 4 0 0", "restoreGState"}));
}

// The items' joint frame is 100 x 50, reaching from the first square to the second. The third
// square overlaps the first between 5 and 10 on both axes, where the later item must win.
TEST(DrawService, BackgroundEverywhereUncoveredAndLaterItemsOnTop) {
    DrawServiceImp service;
    std::vector<DrawItem> items{DrawItem(Path::rect({0, 0, 10, 10}), filled(Color::red())),
                                DrawItem(Path::rect({90, 40, 10, 10}), filled(Color::blue())),
                                DrawItem(Path::rect({5, 5, 10, 10}), filled(Color::blue()))};
    auto pdf = service.draw(items, std::nullopt, Color::green(), false);
    ASSERT_TRUE(pdf);
    Pixels page = rasterise(*pdf);
    ASSERT_EQ(page.width, 100);
    ASSERT_EQ(page.height, 50);
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            bool first = x < 10 && y < 10, second = x >= 90 && y >= 40,
                 third = x >= 5 && x < 15 && y >= 5 && y < 15;
            // The order of the tests mirrors the drawing order: the blue squares are asked first
            // because they are drawn after the red one.
            RGB expected = third || second ? kBlue : first ? kRed : kGreen;
            ASSERT_EQ(page.at(x, y), expected) << x << "," << y;
        }
}

// Gives one item a part of each kind and reads the order of the passes from the recorded calls,
// with shadows switched on and then off.
TEST(DrawService, EachItemDrawsShadowsFillsInnerShadowsThenBorders) {
    auto style = filled(Color::red());
    style->shadows_ = {shadow(1, 1, 0)};
    style->innerShadows_ = {shadow(1, 1, 0)};
    style->borders_ = {border(2, Color::blue())};
    plat::PDFContext pdf({20, 20});
    RenderingContext rendering(pdf.context(), Rect(0, 0, 20, 20), plat::CompositeOp::SourceOver, {1, 1},
                               plat::ColorSpace::DeviceRGB, Color::white());
    auto recorder = std::make_shared<plat::GraphicsContext::Recorder>();
    pdf.context().setRecorder(recorder);
    DrawServiceImp service;
    // A drop shadow is set outside its layer, an inner shadow inside its own.
    auto pass = [&] {
        std::vector<std::string> passes;
        // Depth tells a pass from the work inside it: silhouettes and knock-outs fill inside a
        // layer and are not counted, while real fills and borders draw at depth 0. The background
        // is a fillRect, so it does not count either.
        int depth = 0;
        for (const auto& call : recorder->calls) {
            if (call.name == "beginTransparencyLayer") ++depth;
            if (call.name == "endTransparencyLayer") --depth;
            if (call.name == "setShadow") passes.push_back(depth == 0 ? "shadow" : "inner shadow");
            if (call.name == "fillPath" && depth == 0) passes.push_back("fill");
            if (call.name == "strokePath" && depth == 0) passes.push_back("border");
        }
        return passes;
    };
    service.drawPage(rendering, {DrawItem(Path::rect({2, 2, 10, 10}), style)}, true);
    EXPECT_EQ(pass(), (std::vector<std::string>{"shadow", "fill", "inner shadow", "border"}));
    // Without this the second list would start with the passes of the first drawing.
    recorder->clear();
    // Switching shadows off removes the inner shadow as well as the drop shadow.
    service.drawPage(rendering, {DrawItem(Path::rect({2, 2, 10, 10}), style)}, false);
    EXPECT_EQ(pass(), (std::vector<std::string>{"fill", "border"}));
    EXPECT_TRUE(recorder->named("setShadow").empty());
}


// Coordinates the drawing library cannot hold exactly are refused with no document, never a page
// without the shape; a wide shape inside the limit still draws to both of its ends.
TEST(DrawService, DrawingsBeyondTheLibrarysCoordinatesGiveNoDocument) {
    DrawServiceImp service;
    auto style = filled(Color::red());
    // Covers a clearly oversized width, one near the top of the double range, and one just past
    // the stated limit.
    for (double wide : {1e7, 1e308, DrawServiceImp::maxCoordinate + 1})
        EXPECT_FALSE(service.draw({DrawItem(Path::rect({0, 0, wide, 50}), style)}, std::nullopt, Color::white(), false))
            << wide;
    // The shape is small but lies far out, so its position has to be checked and not just its
    // size.
    EXPECT_FALSE(service.draw({DrawItem(Path::rect({-2e6, 0, 10, 10}), style)}, std::nullopt, Color::white(), false));
    // The page size asked for is held to the limit too, even when the drawing itself is small.
    EXPECT_FALSE(service.draw({DrawItem(Path::rect({0, 0, 10, 10}), style)}, plat::Size{2e6, 10}, Color::white(), false));
    auto pdf = service.draw({DrawItem(Path::rect({0, 0, 20000, 40}), style)}, std::nullopt, Color::white(), false);
    ASSERT_TRUE(pdf);
    Pixels page = rasterise(*pdf, "wide");
    ASSERT_EQ(page.width, 20000);
    EXPECT_EQ(page.at(1, 20), kRed);
    // Sampling next to the far end shows that the right edge was neither cut off nor moved.
    EXPECT_EQ(page.at(19998, 20), kRed);
}

// Each refused case leaves the page without a usable area: no items, a line of height 0, an empty
// path, an infinite box, a zero width and a width that is not a number.
TEST(DrawService, NothingToLayOutGivesNoDocument) {
    DrawServiceImp service;
    auto style = filled(Color::red());
    Path flat;
    flat.moveTo({0, 5});
    flat.lineTo({10, 5});
    EXPECT_FALSE(service.draw({}, std::nullopt, Color::white(), false));
    EXPECT_FALSE(service.draw({DrawItem(flat, style)}, std::nullopt, Color::white(), false));
    EXPECT_FALSE(service.draw({DrawItem(Path(), style)}, std::nullopt, Color::white(), false));
    // Scaling 1e308 by 10 overflows a double to infinity, which gives a box that cannot be laid
    // out.
    EXPECT_FALSE(service.draw(
        {DrawItem(Path::rect({0, 0, 1e308, 1e308}).transformed(plat::AffineTransform::scale(10, 10)), style)},
        std::nullopt, Color::white(), false));
    EXPECT_FALSE(
        service.draw({DrawItem(Path::rect({0, 0, 5, 5}), style)}, plat::Size{0, 10}, Color::white(), false));
    EXPECT_FALSE(service.draw({DrawItem(Path::rect({0, 0, 5, 5}), style)}, plat::Size{NAN, 10},
                              Color::white(), false));
    // The same line with a stroke width has an area.
    style->options().lineWidth_ = 2;
    // The items share the style through its pointer, so the new width applies here: the line at y
    // = 5 now covers y from 4 to 6.
    EXPECT_TRUE(service.draw({DrawItem(flat, style)}, std::nullopt, Color::white(), false));
}
