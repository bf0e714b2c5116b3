// Fills, borders, drop and inner shadows and the frame: exact calls through the recorder, pixels
// of the rendered page through pdftoppm.
#include <Pictavo/DrawService.h>
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>

#include "PdfPeers.h"
#include "TestStyle.h"
#include "graphics/BitmapContext.h"

using namespace pictavotest;
using plat::Color;
using plat::Path;
using plat::Rect;

namespace {

using RGB = std::array<int, 3>;

// A PDF page whose context records every call.
struct RecordedPage {
    // Owns the context that the renderers draw into, so a RecordedPage must outlive any reference
    // taken from context().
    plat::PDFContext pdf{{200, 200}};
    std::shared_ptr<plat::GraphicsContext::Recorder> recorder =
        std::make_shared<plat::GraphicsContext::Recorder>();
    RecordedPage() { pdf.context().setRecorder(recorder); }
    plat::GraphicsContext& context() { return pdf.context(); }
    // Returns the calls of one name in the order they were made, written out with their arguments,
    // so a test can check both their number and their values.
    std::vector<std::string> lines(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& call : recorder->named(name)) out.push_back(call.description());
        return out;
    }
};

std::shared_ptr<Gradient> radial(plat::Point from, double radius) {
    auto g = std::make_shared<Gradient>();
    g->type_ = StyleGradientType::radial;
    g->gradient_ = plat::Gradient(Color::red(), Color::blue());
    g->from_ = from;
    // A decoy: a radial gradient must not read its end point, so these numbers must not turn up in
    // a recorded call.
    g->to_ = {999, 999};
    g->angle_ = radius;
    return g;
}

// Compares channel by channel, for places where blending or smoothing may round a value by a
// little.
void expectNear(RGB actual, RGB expected, int tolerance, const std::string& where) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[std::size_t(i)], expected[std::size_t(i)], tolerance) << where;
}

}  // namespace

// Calls the renderer directly with a different zoom on each axis, so a mix-up of the two would
// show. The offset (1, 1) becomes (2, -4) and the blur 3 becomes 3 * 4 = 12.
TEST(Renderers, ShadowOffsetAndBlurAreZoomedIntoThePagesSpace) {
    RecordedPage page;
    BorderOptions options;
    StyleShadowRenderer().render(*shadow(1, 1, 3), options, true, false, Path::rect({0, 0, 10, 10}), {2, 4},
                                 page.context());
    ASSERT_EQ(page.lines("setShadow").size(), 1u);
    // rfind with position 0 tests for a prefix; the text of the colour follows the numbers and is
    // left out of the comparison.
    EXPECT_EQ(page.lines("setShadow")[0].rfind("setShadow 2 -4 12 ", 0), 0u) << page.lines("setShadow")[0];
}

// The silhouette must be filled and stroked as the shape would be, with the stroke taken from the
// options, since this renderer is not given any border.
TEST(Renderers, SilhouetteHasTheFillsAreaAndTheOptionsStroke) {
    RecordedPage page;
    BorderOptions options;
    options.lineWidth_ = 1;
    options.dashes_ = {4, 2};
    options.dashed_ = true;
    StyleShadowRenderer().render(*shadow(0, 0, 0), options, true, true, Path::rect({0, 0, 10, 10}), {1, 1},
                                 page.context());
    // The 1 is how the recorder writes the even-odd rule.
    EXPECT_EQ(page.lines("fillPath"), (std::vector<std::string>{"fillPath 1"}));
    EXPECT_EQ(page.lines("setLineWidth"), (std::vector<std::string>{"setLineWidth 1"}));
    // The phase comes first, then the pattern's lengths.
    EXPECT_EQ(page.lines("setLineDash"), (std::vector<std::string>{"setLineDash 0 4 2"}));
    EXPECT_EQ(page.lines("strokePath").size(), 1u);

    // With neither fills nor borders the silhouette is empty, so there is nothing to cast a
    // shadow.
    RecordedPage nothing;
    StyleShadowRenderer().render(*shadow(0, 0, 0), options, false, false, Path::rect({0, 0, 10, 10}), {1, 1},
                                 nothing.context());
    EXPECT_TRUE(nothing.lines("fillPath").empty());
    EXPECT_TRUE(nothing.lines("strokePath").empty());
}

// The options' line width is 1 and the border's thickness 4, so the recorded width shows which of
// them was used. The loop keeps the pattern in place and changes just the flag, which must decide
// alone.
TEST(Renderers, BorderUsesItsThicknessAndDashesOnlyWhenDashed) {
    BorderOptions options;
    options.lineWidth_ = 1;
    options.dashes_ = {4, 2};
    options.phase_ = 1;
    options.cap_ = plat::LineCap::Round;
    options.join_ = plat::LineJoin::Bevel;
    for (bool dashed : {false, true}) {
        options.dashed_ = dashed;
        RecordedPage page;
        StyleBorderRenderer().render(*border(4, Color::blue()), options, Path::rect({0, 0, 10, 10}), {},
                                     page.context());
        EXPECT_EQ(page.lines("setLineWidth"), (std::vector<std::string>{"setLineWidth 4"}));
        EXPECT_EQ(page.lines("setLineCap"), (std::vector<std::string>{"setLineCap 1"}));
        // Round caps are written as 1 and bevel joins as 2; both differ from the defaults in
        // BorderOptions, so the values must have come from the options.
        EXPECT_EQ(page.lines("setLineJoin"), (std::vector<std::string>{"setLineJoin 2"}));
        EXPECT_EQ(page.lines("setLineDash"),
                  dashed ? std::vector<std::string>{"setLineDash 1 4 2"} : std::vector<std::string>{});
        // This renderer leaves the context's miter limit alone; the options' limit goes into the
        // frame calculation instead.
        EXPECT_TRUE(page.lines("setMiterLimit").empty());
        EXPECT_EQ(page.lines("strokePath").size(), 1u);
    }
}

TEST(Renderers, RadialGradientCentresOnTheBoxCorner) {
    RecordedPage page;
    auto fill = std::make_shared<Fill>();
    fill->type_ = StyleFillType::gradient;
    fill->gradient_ = radial({10, 10}, 5);
    // The box origin (100, 0) is added to the gradient's centre (10, 10), giving (110, 10).
    StyleFillRenderer().render(*fill, Path::rect({100, 0, 50, 50}), {100, 0}, page.context());
    EXPECT_EQ(page.lines("clip"), (std::vector<std::string>{"clip 1"}));
    // The arguments are the start circle with radius 0, the end circle with radius 5 around the
    // same point, and 3 for the two extension flags together.
    EXPECT_EQ(page.lines("drawRadialGradient"),
              (std::vector<std::string>{"drawRadialGradient 110 10 0 110 10 5 3"}));
}

// The order of the calls matters here: the stroke has to become a path before it can be a clip,
// and the clip has to stand before the gradient is painted, or the colours would flood the page.
TEST(Renderers, GradientBorderClipsToTheStrokedOutline) {
    RecordedPage page;
    auto b = std::make_shared<Border>();
    b->thickness_ = 3;
    auto fill = std::make_shared<Fill>();
    fill->type_ = StyleFillType::gradient;
    auto linear = std::make_shared<Gradient>();
    linear->gradient_ = plat::Gradient(Color::red(), Color::blue());
    linear->from_ = {0, 0};
    linear->to_ = {10, 0};
    fill->gradient_ = linear;
    b->fill_ = fill;
    BorderOptions options;
    StyleBorderRenderer().render(*b, options, Path::rect({5, 5, 10, 10}), {5, 5}, page.context());
    auto calls = page.recorder->lines();
    auto at = [&](const std::string& line) {
        // A line that was not recorded gives the size of the list, one past the last valid
        // position.
        return std::find(calls.begin(), calls.end(), line) - calls.begin();
    };
    EXPECT_LT(at("replacePathWithStrokedPath"), at("clip 1"));
    // The points (0, 0) and (10, 0) are moved by the box origin (5, 5), which gives (5, 5) and
    // (15, 5).
    EXPECT_LT(at("clip 1"), at("drawLinearGradient 5 5 15 5 3"));
    // Proves that the gradient call was found at all. With the two comparisons above, it follows
    // that the other two calls were found as well.
    EXPECT_LT(at("drawLinearGradient 5 5 15 5 3"), std::ptrdiff_t(calls.size()));
}

// The empty gradient fill comes after the red one, so it would show if it painted anything or
// spoiled the drawing state. The border with the same empty fill is drawn last and must leave the
// red alone too.
TEST(Renderers, GradientFillWithoutAGradientPaintsNothingAndTheOthersPaint) {
    auto style = std::make_shared<TestStyle>();
    auto empty = std::make_shared<Fill>();
    empty->type_ = StyleFillType::gradient;
    auto emptyBorder = std::make_shared<Border>();
    emptyBorder->fill_ = empty;
    style->fills_ = {solid(Color::red()), empty};
    style->borders_ = {emptyBorder};
    auto pdf = DrawServiceImp().draw({DrawItem(Path::rect({0, 0, 10, 10}), style)}, std::nullopt,
                                     Color::white(), false);
    ASSERT_TRUE(pdf);
    Pixels page = rasterise(*pdf);
    EXPECT_EQ(page.at(5, 5), (RGB{255, 0, 0}));
}

// The squares overlap between 10 and 20 on both axes. A point there is covered twice, an even
// count, so (15, 15) stays white, while (5, 5) and (25, 25) are covered once and are filled. The
// style's own fill rule setting must make no difference.
TEST(Renderers, OverlappingSubpathsLeaveAHoleWhateverTheFillRuleSays) {
    Path twoSquares;
    twoSquares.addRect({0, 0, 20, 20});
    twoSquares.addRect({10, 10, 20, 20});
    for (bool evenOdd : {false, true}) {
        auto style = std::make_shared<TestStyle>();
        style->fills_ = {solid(Color::red())};
        style->options().evenOdd_ = evenOdd;
        auto pdf = DrawServiceImp().draw({DrawItem(twoSquares, style)}, std::nullopt, Color::white(), false);
        ASSERT_TRUE(pdf);
        Pixels page = rasterise(*pdf, "hole");
        EXPECT_EQ(page.at(5, 5), (RGB{255, 0, 0}));
        EXPECT_EQ(page.at(15, 15), (RGB{255, 255, 255}));
        EXPECT_EQ(page.at(25, 25), (RGB{255, 0, 0}));
    }
}

TEST(Renderers, DropShadowLiesBelowRightWithItsSilhouetteUnderTheFill) {
    struct Case {
        double alpha;
        RGB overSilhouette;
    };
    // Over the opaque black silhouette a half-transparent red gives 255 * 0.5, about 128; an
    // opaque red hides the silhouette.
    for (const auto& c : {Case{1.0, {255, 0, 0}}, Case{0.5, {128, 0, 0}}}) {
        auto style = std::make_shared<TestStyle>();
        style->fills_ = {solid(Color::rgb(1, 0, 0, c.alpha))};
        style->shadows_ = {shadow(5, 5, 0, Color::blue())};
        DrawServiceImp service;
        DrawItem item(Path::rect({10, 10, 20, 20}), style);
        // The square spans 10 to 30 and its shadow 15 to 35, so together they span 25 units from
        // 10. Page pixel (x, y) is therefore drawing point (x + 10, y + 10).
        EXPECT_EQ(service.frame(item.path(), *style, true), Rect(10, 10, 25, 25));
        auto pdf = service.draw({item}, std::nullopt, Color::white(), true);
        ASSERT_TRUE(pdf);
        Pixels page = rasterise(*pdf, "shadow");
        ASSERT_EQ(page.width, 25);
        std::string alpha = "alpha " + std::to_string(c.alpha);
        expectNear(page.at(2, 2), c.overSilhouette, 2, alpha + " over the silhouette");
        // This is drawing point (32, 32), outside the square but inside the shadow. The next two
        // samples, at (32, 12) and (12, 32), miss the shadow by 3 units, which pins down its
        // direction.
        expectNear(page.at(22, 22), {0, 0, 255}, 2, alpha + " shadow 5 right and 5 below");
        expectNear(page.at(22, 2), {255, 255, 255}, 2, alpha + " beside");
        expectNear(page.at(2, 22), {255, 255, 255}, 2, alpha + " below");
    }
}

// Checks the calls for a half-transparent shadow first, then the pixels of an opaque one.
TEST(Renderers, InnerShadowDrawsTheBandAlongTheEdgesWithTheColoursAlpha) {
    RecordedPage page;
    auto inner = shadow(4, 4, 0, Color::rgb(0, 0, 1, 0.5));
    // The null entry must be skipped without ending the loop, so the calls below are expected
    // once.
    StyleInnerShadowRenderer().render({inner, nullptr}, Path::rect({0, 0, 20, 20}), {1, 1}, page.context());
    // The colour's alpha of 0.5 moves to the layer, and the fill colour recorded below is the same
    // blue at full alpha.
    EXPECT_EQ(page.lines("setAlpha"), (std::vector<std::string>{"setAlpha 0.5"}));
    // The 4 stands for SourceOut, which keeps the shape's paint just where its shadow does not
    // lie.
    EXPECT_EQ(page.lines("setBlendMode"), (std::vector<std::string>{"setBlendMode 4"}));
    // The 0 is the winding rule; the even-odd rule is written as 1.
    EXPECT_EQ(page.lines("fillPath"), (std::vector<std::string>{"fillPath 0"}));
    EXPECT_EQ(page.lines("setFillColor"),
              (std::vector<std::string>{"setFillColor " + Color::rgb(0, 0, 1, 1).description()}));

    auto style = std::make_shared<TestStyle>();
    style->fills_ = {solid(Color::white())};
    style->innerShadows_ = {shadow(4, 4, 0, Color::blue())};
    // The page is given as 20 x 20, so pixels match the drawing's units one to one.
    auto pdf = DrawServiceImp().draw({DrawItem(Path::rect({0, 0, 20, 20}), style)}, plat::Size{20, 20},
                                     Color::white(), true);
    ASSERT_TRUE(pdf);
    Pixels pixels = rasterise(*pdf, "inner");
    // The shadow, moved 4 right and 4 down, leaves the top and left band of the shape uncovered.
    expectNear(pixels.at(1, 10), {0, 0, 255}, 2, "left band");
    // The shadow covers 4 to 24 on both axes, so points with x or y below 4 lie in the band. The
    // samples at (10, 10) and (18, 18) are covered by the shadow and keep the white fill.
    expectNear(pixels.at(10, 1), {0, 0, 255}, 2, "top band");
    expectNear(pixels.at(10, 10), {255, 255, 255}, 2, "inside");
    expectNear(pixels.at(18, 18), {255, 255, 255}, 2, "bottom right");
}

TEST(Renderers, AnInnerShadowIsAnImageOfTheShadowsDensityNotThreeHundredAnInch) {
    // PDF has no knock-out, so the inner shadow's band lands in the document as an image: at the
    // density of the shadows (2 pixels a point), not the PDF library's 300 an inch, which is four
    // times the pixels and gigabytes for a page thousands of points across.
    auto style = std::make_shared<TestStyle>();
    style->fills_ = {solid(Color::white())};
    style->innerShadows_ = {shadow(4, 4, 2, Color::blue())};
    auto pdf = DrawServiceImp().draw({DrawItem(Path::rect({0, 0, 100, 100}), style)}, std::nullopt,
                                     Color::white(), true);
    ASSERT_TRUE(pdf);
    // Lists the images inside the document, one row for each, rather than extracting them.
    auto run = plat::runProcess("pdfimages", {"-list", writePdf(*pdf, "inner-density")});
    ASSERT_TRUE(run && run->exitStatus == 0);
    std::istringstream lines(run->output);
    std::string line;
    int images = 0;
    // The limit keeps a document broken into a great many images from flooding the test with
    // checks.
    while (std::getline(lines, line) && images < 100) {
        std::istringstream fields(line);
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        // The heading and the rule under it do not start with page number 1, and a short row lacks
        // the columns read below.
        if (f.size() < 14 || f[0] != "1") continue;
        ++images;
        // Columns 12 and 13 are the horizontal and vertical pixels per inch. Two pixels a point at
        // 72 points an inch make 144.
        EXPECT_LE(std::stod(f[12]), 144) << line;
        EXPECT_LE(std::stod(f[13]), 144) << line;
    }
    // Without this the test would pass with no check made, if the list held no images.
    EXPECT_GT(images, 0) << run->output;
    // Still the band along the top and left edges.
    Pixels pixels = rasterise(*pdf, "inner-density");
    // The blur softens the band near the edge, hence the wide tolerance; the middle of the square
    // is far from it and must stay white.
    expectNear(pixels.at(1, 50), {0, 0, 255}, 40, "left band");
    expectNear(pixels.at(50, 50), {255, 255, 255}, 2, "inside");
}

// The pattern {0} has a length of 0 and would put a cairo context into an error state, after which
// nothing more is drawn. The red square comes second, so its colour shows that the page went on.
TEST(Renderers, AnUndrawableDashPatternStrokesSolidAndTheRestOfThePageDraws) {
    auto dashedWrong = std::make_shared<TestStyle>();
    dashedWrong->borders_ = {border(2, Color::blue())};
    dashedWrong->options().dashed_ = true;
    dashedWrong->options().dashes_ = {0};  // what an empty dash attribute reads as
    auto after = std::make_shared<TestStyle>();
    after->fills_ = {solid(Color::red())};
    Path line;
    line.moveTo({0, 5});
    line.lineTo({20, 5});
    auto pdf =
        DrawServiceImp().draw({DrawItem(line, dashedWrong), DrawItem(Path::rect({0, 10, 20, 10}), after)},
                              plat::Size{20, 20}, Color::white(), false);
    ASSERT_TRUE(pdf);
    Pixels page = rasterise(*pdf, "dash");
    // The frame of the line alone has no height: the first item's page space starts at its y.
    EXPECT_EQ(page.at(10, 15), (RGB{255, 0, 0}));
}

// A stroke of width 1 reaches 0.5 beyond the path on each side: 10 - 0.5 = 9.5 and 100 + 1 = 101.
// The border's thickness of 4 would have given (8, 8, 104, 54).
TEST(Frame, StrokeOfTheOptionsLineWidthNotTheBordersThickness) {
    auto style = std::make_shared<TestStyle>();
    style->options().lineWidth_ = 1;
    style->borders_ = {border(4, Color::blue())};
    StyleFrameCalculator frames;
    EXPECT_EQ(frames.frame(Path::rect({10, 10, 100, 50}), *style, false), Rect(9.5, 9.5, 101, 51));

    // Width 0: the box of every point, control points included.
    style->options().lineWidth_ = 0;
    Path curve;
    curve.moveTo({0, 0});
    curve.curveTo({0, 20}, {10, 20}, {10, 0});
    // The curve itself rises just to y = 15; the height of 20 comes from its control points.
    EXPECT_EQ(frames.frame(curve, *style, false), Rect(0, 0, 10, 20));
}

// The inner shadow is large on purpose: if it counted, the frame would grow far beyond the numbers
// expected here.
TEST(Frame, DropShadowsGrowItOnlyWhenDrawn) {
    auto style = std::make_shared<TestStyle>();
    style->options().lineWidth_ = 2;
    style->shadows_ = {shadow(0, 10, 2)};
    style->innerShadows_ = {shadow(50, 50, 50)};
    StyleFrameCalculator frames;
    Path square = Path::rect({0, 0, 20, 20});
    Rect outline = frames.frame(square, *style, false);
    // A line width of 2 adds 1 on each side of the square.
    EXPECT_EQ(outline, Rect(-1, -1, 22, 22));
    Rect withShadow = frames.frame(square, *style, true);
    // The shadow lies 10 lower and its blur reaches 2 further, so the bottom moves by 12 and the
    // left edge by the blur alone.
    EXPECT_EQ(withShadow.maxY(), outline.maxY() + 12);
    EXPECT_EQ(withShadow.minX(), outline.minX() - 2);
    // The shadow's top is at -1 + 10 - 2 = 7, below the top of the outline, so that edge stays
    // where it was.
    EXPECT_EQ(withShadow.minY(), outline.minY());
    // The service must report the same frame as the calculator, as its pages are sized by it.
    EXPECT_EQ(DrawServiceImp().frame(square, *style, true), withShadow);
}

TEST(Renderers, ShadowBlurMatchesAGaussianOfHalfTheRadius) {
    // A square whose shadow falls clear of it, blurred by 4: ImageMagick blurs the same square with
    // sigma 2 for comparison.
    auto style = std::make_shared<TestStyle>();
    style->fills_ = {solid(Color::white())};
    style->shadows_ = {shadow(40, 0, 4, Color::blue())};
    DrawItem item(Path::rect({0, 0, 20, 20}), style);
    DrawServiceImp service;
    // The shadow spans 40 to 60 across and 0 to 20 down, and the blur adds 4 on each side. The
    // frame thus starts at y = -4, and page rows lie 4 above the drawing's y values.
    ASSERT_EQ(service.frame(item.path(), *style, true), Rect(0, -4, 64, 28));
    auto pdf = service.draw({item}, std::nullopt, Color::white(), true);
    ASSERT_TRUE(pdf);
    Pixels ours = rasterise(*pdf, "blur");
    ASSERT_EQ(ours.width, 64);
    ASSERT_EQ(ours.height, 28);

    std::string reference = scratchPath("blur-reference.ppm");
    // Draws the shadow where the page has it: columns 40 to 59 and rows 4 to 23, both ends
    // included. The 0x2 asks for a standard deviation of 2, half the blur radius.
    auto run =
        plat::runProcess("convert", {"-size", "64x28", "xc:white", "-fill", "blue", "-draw",
                                     "rectangle 40,4 59,23", "-blur", "0x2", "-depth", "8", reference});
    ASSERT_TRUE(run && run->exitStatus == 0) << (run ? run->errorOutput : "convert did not start");
    std::ifstream in(reference, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // One whitespace byte separates the header from the pixel data; left in place, it would shift
    // all the channels by one.
    in.get();
    ASSERT_EQ(width, 64);
    std::vector<unsigned char> expected(std::size_t(width * height * 3));
    in.read(reinterpret_cast<char*>(expected.data()), std::streamsize(expected.size()));
    // Across the left edge of the shadow (row 14, its middle) the change of strength is the blur's
    // profile: its centre is the edge, its spread the blur's standard deviation.
    auto edge = [](auto strength) {
        // The steps between neighbouring pixels act as weights. Their weighted mean is the
        // position of the edge, and the root of their weighted variance is the standard deviation
        // of the blur.
        double total = 0, centre = 0, spread = 0;
        // The range starts well right of the white square, which ends at 20, and runs past the
        // shadow's edge at 40, so it takes in that one edge and not the far one at 60.
        for (int x = 26; x < 52; ++x)
            total += strength(x + 1) - strength(x), centre += (x + 1) * (strength(x + 1) - strength(x));
        centre /= total;
        for (int x = 26; x < 52; ++x)
            spread += (x + 1 - centre) * (x + 1 - centre) * (strength(x + 1) - strength(x));
        return std::pair{centre, std::sqrt(spread / total)};
    };
    // White has a red channel of 255 and blue has 0, so 255 minus red is the shadow's strength.
    auto [ourCentre, ourSigma] = edge([&](int x) { return 255.0 - ours.at(x, 14)[0]; });
    auto [theirCentre, theirSigma] =
        edge([&](int x) { return 255.0 - expected[std::size_t(14 * width + x) * 3]; });
    // Checks the yardstick first: the reference must measure about 2 by this method before our
    // blur is compared with it.
    EXPECT_NEAR(theirSigma, 2, 0.3);
    // The allowed difference is a share of the reference, about 0.7 for a deviation of 2, while
    // the edge itself may be off by one pixel at most.
    EXPECT_NEAR(ourSigma, theirSigma, 0.35 * theirSigma);
    EXPECT_NEAR(ourCentre, theirCentre, 1);
}
