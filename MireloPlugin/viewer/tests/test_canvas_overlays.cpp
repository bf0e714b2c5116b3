// The selection overlay's choice of measurement, its outlines and guides, and the ruler.
#include <gtest/gtest.h>

#include "viewer/MeasurmentService.h"
#include "viewer/RulerService.h"
#include "viewer/tests/MeasurementFixtures.h"

using namespace mirelo;
using measurefixtures::FlippedCanvas;
using measurefixtures::layer;

namespace {

// Draws on a fresh canvas and keeps the lines for moves, strokes and texts. Colours, dashes and
// other state are dropped, so two drawings are equal when their geometry and labels are.
std::vector<std::string> measurementLines(const std::function<void(plat::GraphicsContext&)>& draw) {
    FlippedCanvas canvas;
    draw(canvas.context());
    std::vector<std::string> out;
    for (const auto& line : canvas.recorder->lines())
        if (line.rfind("moveTo", 0) == 0 || line.rfind("lineTo", 0) == 0 || line.rfind("drawText", 0) == 0)
            out.push_back(line);
    return out;
}

}  // namespace

TEST(CanvasOverlays, SelectionMeasuresThePairItsTableGives) {
    // The labels contain formatted numbers, so the locale is fixed for the whole test.
    measurefixtures::EnglishLocale english;
    auto root = measurefixtures::rootLayer(400, 400, "ios", "@2x");
    auto a = layer(50, 50, 100, 100, "a");
    // Shares the identifier "a" but not the rectangle, so the table shows that hovering is
    // compared by identifier.
    auto sameAsA = layer(60, 60, 10, 10, "a");
    auto b = layer(200, 220, 50, 50, "b");
    auto rectless = std::make_shared<Layer>();
    // Two different layers without an identifier: hovering one while the other is chosen is
    // treated as hovering the chosen one.
    auto anonA = layer(50, 50, 100, 100);
    auto anonB = layer(200, 220, 50, 50);
    using List = std::vector<LayerPtr>;
    const List none, justA{a}, justAnonA{anonA}, aAndB{a, b}, three{a, b, root};
    struct Case {
        const char* name;
        // A pointer, because a missing list and an empty list behave differently: only the empty
        // one measures the hovered layer against the root.
        const List* chosen;
        bool ruler;
        LayerPtr hovered;
        LayerPtr reference, measured;  // none: nothing measured
    };
    // With nothing chosen, the hovered layer is measured from the root, even while the ruler
    // shows. With one chosen, the ruler stops the measurement, a different hovered layer is
    // measured from the chosen one, and otherwise the chosen one is measured from the root. With
    // two chosen, the pair is measured whatever the ruler and the mouse do.
    const Case cases[] = {
        {"no chosen list", nullptr, false, b, nullptr, nullptr},
        {"nothing chosen, hovering", &none, true, b, root, b},
        {"nothing chosen, not hovering", &none, false, nullptr, nullptr, nullptr},
        {"nothing chosen, hovering a layer without rectangle", &none, false, rectless, nullptr, nullptr},
        {"one chosen, ruler shown", &justA, true, b, nullptr, nullptr},
        {"one chosen, not hovering", &justA, false, nullptr, root, a},
        {"one chosen, hovering a rectless layer", &justA, false, rectless, root, a},
        {"one chosen, hovering its identifier", &justA, false, sameAsA, root, a},
        {"one chosen, both without identifier", &justAnonA, false, anonB, root, anonA},
        {"one chosen, hovering the root", &justA, false, root, root, a},
        {"one chosen, hovering another", &justA, false, b, a, b},
        {"two chosen, ruler and hover", &aAndB, true, root, a, b},
        {"three chosen", &three, false, b, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // Two horizontal offsets, so an offset lost on the way to the measurement would show as a
        // difference.
        for (double dx : {0.0, 7.0}) {
            auto got = measurementLines([&](plat::GraphicsContext& ctx) {
                // Outlines are switched off, which also drops the guides. Their moves would
                // otherwise pass the filter and spoil the comparison.
                MeasurmentService::drawSelection(ctx, c.hovered, c.chosen, c.ruler, false, root, false, 2, dx, 3);
            });
            auto want = measurementLines([&](plat::GraphicsContext& ctx) {
                MeasurmentService::drawMeasurement(ctx, c.reference, c.measured, root, 2, dx, 3);
            });
            EXPECT_EQ(got, want) << c.name;
            // Two empty drawings are equal too, so a case that names a pair must also have drawn
            // something.
            if (c.reference) {
                EXPECT_FALSE(want.empty()) << c.name;
            }
        }
    }
}

TEST(CanvasOverlays, OutlinesAndGuidesOnlyInTheImageViewsPassAndNotWhileTheRulerMoves) {
    auto root = measurefixtures::rootLayer(400, 400, "ios", "@1x");
    // The fractions in 50.4 and 80.6 are there to exercise the rounding to whole pixels.
    auto a = layer(50.4, 60, 100, 80.6, "a");
    auto b = layer(300, 300, 20, 20, "b");
    const std::vector<LayerPtr> chosen{a, b};
    // With two layers chosen, the distance between them is drawn as well, so guides are told from
    // measurement lines by their stroke colour.
    const std::string grey = MeasurmentService::guideColor().description();
    struct Case {
        bool rulerMoving, drawsOutlines;
        std::size_t outlines, guides;
    };
    // The outlines follow the number of chosen layers, but the guides do not: two layers give 8,
    // as does the single layer below. A moving ruler removes the guides and keeps the outlines.
    for (Case c : {Case{false, true, 2, 8}, Case{true, true, 2, 0}, Case{false, false, 0, 0}}) {
        FlippedCanvas canvas;
        MeasurmentService::drawSelection(canvas.context(), nullptr, &chosen, false, c.rulerMoving, root, c.drawsOutlines,
                                         1, 0, 0);
        EXPECT_EQ(canvas.named("addRect").size(), c.outlines);
        std::size_t guides = 0;
        bool greyStroke = false;
        for (const auto& call : canvas.recorder->calls) {
            // The colour stays in force until the next setStrokeColor, so it is remembered for the
            // moves that follow.
            if (call.name == "setStrokeColor") greyStroke = call.text == grey;
            if (call.name == "moveTo" && greyStroke) ++guides;
        }
        EXPECT_EQ(guides, c.guides) << c.rulerMoving << c.drawsOutlines;
    }

    // The guides' placement on whole pixels, and the outline of the first chosen layer.
    FlippedCanvas canvas;
    const std::vector<LayerPtr> one{a};
    // One chosen layer with the ruler shown measures nothing, so all the segments on this canvas
    // are guides.
    MeasurmentService::drawSelection(canvas.context(), nullptr, &one, true, false, root, true, 1, 0, 0);
    auto segments = canvas.segments();
    ASSERT_EQ(segments.size(), 8u);
    // The guides run along the outline's edges: 50.5 on the left and 50.5 + 99 = 149.5 on the
    // right, 60.5 at the top and 60.5 + 80 = 140.5 at the bottom.
    const plat::Point want[8][2] = {
        {{50.5, -1}, {50.5, 59}},    {{149.5, 1}, {149.5, 61}},    {{50.5, 140}, {50.5, 399}},
        {{149.5, 142}, {149.5, 401}}, {{-1, 60.5}, {49, 60.5}},     {{1, 140.5}, {51, 140.5}},
        {{149, 60.5}, {399, 60.5}},   {{151, 140.5}, {401, 140.5}},
    };
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(segments[i].from, want[i][0]) << "guide " << i + 1;
        EXPECT_EQ(segments[i].to, want[i][1]) << "guide " << i + 1;
    }
    auto outlines = canvas.named("addRect");
    ASSERT_EQ(outlines.size(), 1u);
    // The left edge 50.4 falls on pixel 50, and half a pixel centres the line at 50.5. The height
    // 80.6 rounds to 81, and the stroke takes one off, which leaves 80.
    EXPECT_EQ(outlines[0].numbers, (std::vector<double>{50.5, 60.5, 99, 80}));
    auto dashes = canvas.named("setLineDash");
    ASSERT_FALSE(dashes.empty());
    EXPECT_EQ(dashes.front().numbers, (std::vector<double>{2, 2, 4}));
}

TEST(CanvasOverlays, HighlightedLayersAreDashedOutlines) {
    FlippedCanvas canvas;
    auto partial = layer(10, 10, 5, 5);
    partial->bounds->right.reset();
    auto noTop = layer(10, 10, 5, 5);
    noTop->bounds->top.reset();
    MeasurmentService::drawHighlightedLayers(canvas.context(), {layer(10, 20, 30, 40), partial, noTop}, 2, 1, 1);
    auto outlines = canvas.named("addRect");
    // Three layers give two outlines: the one without a top is skipped, while the one without a
    // right edge is still drawn.
    ASSERT_EQ(outlines.size(), 2u);
    // At zoom 2 and offset 1, x is 10 * 2 + 1 + 0.5 = 21.5 and y is 20 * 2 + 1 + 0.5 = 41.5. The
    // size is 60 x 80 less one pixel each way.
    EXPECT_EQ(outlines[0].numbers, (std::vector<double>{21.5, 41.5, 59, 79}));
    // The missing right edge counts as a width of 0, which becomes -1 once the pixel is taken off.
    // The height is 5 * 2 - 1 = 9.
    EXPECT_EQ(outlines[1].numbers, (std::vector<double>{21.5, 21.5, -1, 9}));
    EXPECT_EQ(canvas.named("setStrokeColor").at(0).text, MeasurmentService::outlineColor().description());
    FlippedCanvas empty;
    MeasurmentService::drawHighlightedLayers(empty.context(), {}, 1, 0, 0);
    // An empty list must not even set a colour or a dash.
    EXPECT_TRUE(empty.recorder->calls.empty());
}

TEST(CanvasOverlays, RulerLinesTagsAndResult) {
    measurefixtures::EnglishLocale english;
    auto root = measurefixtures::rootLayer(400, 400, "android", "@2x");
    const std::optional<plat::Rect> frame = plat::Rect(0, 0, 300, 200);

    // At the canvas corner both lines sit on pixel 0, not -1.
    {
        FlippedCanvas canvas;
        auto result = RulerService::drawRuler(canvas.context(), frame, {}, true, root, 1, 0, 0, 0, 0);
        auto segments = canvas.segments();
        ASSERT_GE(segments.size(), 2u);
        EXPECT_EQ(segments[0].from, (plat::Point{0.5, 0}));
        // Each line stops 2 short of the frame: 198 of 200 down and 298 of 300 across.
        EXPECT_EQ(segments[0].to, (plat::Point{0.5, 198}));
        EXPECT_EQ(segments[1].from, (plat::Point{0, 0.5}));
        EXPECT_EQ(segments[1].to, (plat::Point{298, 0.5}));
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->margins);
        EXPECT_EQ(result->point, (plat::Point{0, 0}));
    }
    // 100 and 50 design pixels from the root's corner on "@2x": "pt" and one decimal whatever
    // the platform; nothing chosen gives the point alone.
    {
        FlippedCanvas canvas;
        auto result = RulerService::drawRuler(canvas.context(), frame, {}, true, root, 2, 10, 20, 200, 100);
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->margins);
        // The mouse position is divided by the zoom alone: 200 / 2 = 100 and 100 / 2 = 50. The
        // canvas offset of 10 and 20 moves the drawing, not the result.
        EXPECT_EQ(result->point, (plat::Point{100, 50}));
        EXPECT_EQ(canvas.texts(), (std::vector<std::string>{"50.0pt", "25.0pt"}));
        // The circle is 30 wide around the offset point: 200 + 10 - 15 - 0.5 = 194.5 and 100 + 20
        // - 15 - 0.5 = 104.5.
        EXPECT_EQ(canvas.named("strokeEllipse").at(0).numbers, (std::vector<double>{194.5, 104.5, 30, 30}));
    }
    // A chosen layer: the four distances drawn, handed back in design pixels.
    {
        FlippedCanvas canvas;
        auto chosen = layer(50, 50, 100, 100, "a");
        auto result = RulerService::drawRuler(canvas.context(), frame, {chosen}, true, root, 2, 0, 0, 200, 20);
        ASSERT_TRUE(result && result->margins);
        // The point is (100, 10) in design pixels. It lies between the layer's sides at 50 and
        // 150, so both horizontal distances are -50, and it is 40 above the top at 50.
        EXPECT_EQ(*result->margins, (RectMargins{-50, -50, 40, 0}));
        auto texts = canvas.texts();
        // The ruler's own tags stay in "pt", while the distances use Android's "dp", halved for
        // "@2x": 50 gives 25dp and 40 gives 20dp. The margin of 0 gets no label.
        EXPECT_EQ(texts, (std::vector<std::string>{"50.0pt", "5.0pt", "25dp", "25dp", "20dp"}));
    }
    // Hidden, without a frame, or a chosen layer without rectangle.
    {
        FlippedCanvas canvas;
        // Both calls share one canvas, so the empty record below holds for the hidden ruler and
        // for the missing frame.
        EXPECT_FALSE(RulerService::drawRuler(canvas.context(), frame, {}, false, root, 1, 0, 0, 5, 5));
        EXPECT_FALSE(RulerService::drawRuler(canvas.context(), std::nullopt, {}, true, root, 1, 0, 0, 5, 5));
        EXPECT_TRUE(canvas.recorder->calls.empty());
        auto result = RulerService::drawRuler(canvas.context(), frame, {std::make_shared<Layer>()}, true, root, 1, 0, 0, 5, 5);
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->margins);
    }
}

TEST(CanvasOverlays, DimLabelsAreSmallerAndTheTextStandsOnItsBaseline) {
    FlippedCanvas canvas;
    auto font = plat::Font::boldSystemFont(10);
    MeasurmentService::drawText(canvas.context(), "x: 12 ↔ 4", plat::TextAttributes::withFont(font), {10.3, 20.6}, true);
    MeasurmentService::drawText(canvas.context(), "x: 12 ↔ 4", plat::TextAttributes::withFont(font), {10.3, 20.6}, false);
    auto drawn = canvas.named("drawText");
    ASSERT_EQ(drawn.size(), 2u);
    // Both coordinates go to a whole pixel plus a half: 10.3 gives 10.5 and 20.6 gives 21.5. The
    // font's descender is then added to y.
    EXPECT_DOUBLE_EQ(drawn[0].numbers[0], 10.5);
    EXPECT_DOUBLE_EQ(drawn[0].numbers[1], 21.5 + font.descender());
    EXPECT_LT(drawn[0].numbers[2], drawn[1].numbers[2]);
}

// The bubble of an apply result is the inspector's: a red pill "Font is not installed" for a
// missing font, the text's width plus 10 wide.
TEST(CanvasOverlays, TheBubbleIsTheInspectorsPillSizedToItsText) {
    plat::BitmapContext bitmap(400, 40);
    auto recorder = std::make_shared<plat::GraphicsContext::Recorder>();
    bitmap.context().setRecorder(recorder);
    // The rectangle offered is 300 wide, but it gives only the position and the height; the checks
    // below expect the pill to end where its text does.
    MeasurmentService::drawBubble(bitmap.context(), BubbleState::Missing, plat::Rect{10, 12, 300, 16});
    const double textWidth =
        plat::AttributedString("Font is not installed", plat::TextAttributes::withFont(plat::Font::boldSystemFont(11)))
            .size()
            .width;
    const auto bytes = bitmap.bytes(plat::PixelLayout::RGBAStraight);
    auto pixel = [&](double x) {
        // Four bytes a pixel in rows of 400, read in row 20, which is the middle of a pill that
        // spans 12 to 28.
        const std::size_t at = (std::size_t(20) * 400 + std::size_t(x)) * 4;
        return std::vector<int>{bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
    };
    // The pill starts at x 10 and is the text's width plus 10 wide, hence the two tens.
    const double end = 10 + textWidth + 10;
    EXPECT_EQ(pixel(12), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(end - 4), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(end + 2)[3], 0) << "the pill ends at the text width + 10";
    bool wroteText = false;
    // The pixels show the pill's colour and size but not its words, so the text is looked for in
    // the recorded calls.
    for (const auto& call : recorder->calls) wroteText |= call.text == "Font is not installed";
    EXPECT_TRUE(wroteText);
}
