// Distances between rectangles and from the ruler, their texts in the design's units, and one
// distance drawn as a dimension line with its tag.
#include <gtest/gtest.h>

#include "viewer/MeasurmentService.h"
#include "viewer/tests/MeasurementFixtures.h"

using namespace mirelo;
using measurefixtures::FlippedCanvas;

// Margins as plain numbers, before any drawing. Positive values are gaps outside a rectangle; a
// ruler inside the rectangle gives negative ones, and the drawing tests below use the same signs.
TEST(Measurements, MarginsOfTwoRectanglesAndOfTheRuler) {
    struct Case {
        const char* name;
        // The four numbers run left, right, top, bottom. Between two rectangles they belong to the
        // sides of the second one; for a ruler, to the sides of the rectangle it is held against.
        RectMargins got, want;
    };
    const plat::Rect a(0, 0, 100, 100);
    // In the first case the second rectangle spans x 120 to 140 and y 10 to 30. Its left gap is
    // 120 - 100 = 20, the right one is 0, and inside vertically it is 10 from the top and 100 - 30
    // = 70 from the bottom. A ruler exactly on an edge gives 0 for both sides of that axis: at x =
    // 100, y = 20 the result is 0, 0, -20, -80.
    const Case cases[] = {
        {"gap right, inside vertically", Measurment{a, {120, 10, 20, 20}}.margins(), {20, 0, 10, 70}},
        {"equal rectangles", Measurment{a, a}.margins(), {0, 0, 0, 0}},
        {"left of and above", Measurment{a, {-30, -40, 20, 10}}.margins(), {0, 10, 0, 30}},
        {"touching edges", Measurment{a, {100, 100, 10, 10}}.margins(), {0, 0, 0, 0}},
        {"ruler inside", RulerMeasurment{a, {50, 50}}.margins(), {-50, -50, -50, -50}},
        {"ruler left", RulerMeasurment{a, {-10, 50}}.margins(), {10, 0, -50, -50}},
        {"ruler on the left edge", RulerMeasurment{a, {0, 50}}.margins(), {0, 0, -50, -50}},
        {"ruler right and below", RulerMeasurment{a, {130, 160}}.margins(), {0, 30, 0, 60}},
        {"ruler on the right edge", RulerMeasurment{a, {100, 20}}.margins(), {0, 0, -20, -80}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(Measurements, DistanceTextsInTheDesignsUnits) {
    // Decimal point and thousands comma depend on the locale, so it is fixed while the texts are
    // compared.
    measurefixtures::EnglishLocale english;
    auto ios = measurefixtures::rootLayer(100, 100, "ios", "@2x");
    auto android = measurefixtures::rootLayer(100, 100, "android", "xxhdpi");
    auto web = measurefixtures::rootLayer(100, 100, "web", "@1x");
    auto other = measurefixtures::rootLayer(100, 100, "sketch", "@1x");
    // Canvas distances go through the zoom and then the density.
    auto drawnText = [](double distance, double scale, const LayerPtr& unit) {
        // A new canvas for every call, so the texts found belong to this distance alone. Any count
        // other than one yields "?", which matches no expected text.
        FlippedCanvas canvas;
        drawDistance(RectEdge::MinX, distance, {200, 200, 50, 50}, scale, unit->multiplier(), canvas.context(), unit.get());
        auto texts = canvas.texts();
        return texts.size() == 1 ? texts[0] : "?";
    };
    // 40 on the canvas at zoom 2 is 20, and "@2x" halves that to 10.
    EXPECT_EQ(drawnText(40, 2, ios), "10pt");
    // The sign is dropped from the text, and "xxhdpi" divides by 3: 60 / 3 = 20.
    EXPECT_EQ(drawnText(-60, 1, android), "20dp");
    EXPECT_EQ(drawnText(3, 1, web), "3px");
    // A root type without a unit of its own leaves the bare number.
    EXPECT_EQ(drawnText(3, 1, other), "3");
    // One decimal at most, with halves going to the even digit: 12.25 falls to 12.2 while 12.35
    // rises to 12.4. Whole numbers show no decimal, as 7.0 does below.
    EXPECT_EQ(measurementText(12.25, 1, nullptr), "12.2");
    EXPECT_EQ(measurementText(12.35, 1, nullptr), "12.4");
    EXPECT_EQ(measurementText(7.0, 1, web.get()), "7px");
    EXPECT_EQ(measurementText(12345.6, 1, nullptr), "12,345.6");
}

TEST(Measurements, ALeftDistanceIsALineTwoTicksAndATagFivePointsOut) {
    measurefixtures::EnglishLocale english;
    FlippedCanvas canvas;
    // Stands 20 to the right of a reference that ends at x = 100. Its middle height is 10 + 20 / 2
    // = 20, which is the y of the line.
    const plat::Rect measured(120, 10, 20, 20);
    drawDistance(RectEdge::MinX, 20, measured, 1, 1, canvas.context(), nullptr);
    auto segments = canvas.segments();
    // Stops here on a wrong count, as the segments are indexed below.
    ASSERT_EQ(segments.size(), 3u);
    // The line from the reference's edge to the measured one, then a tick across each end.
    EXPECT_EQ(segments[0].from, (plat::Point{100, 20}));
    EXPECT_EQ(segments[0].to, (plat::Point{120, 20}));
    // Each tick crosses the line at a right angle and reaches 2 points to either side, from y 18
    // to 22.
    EXPECT_EQ(segments[1].from, (plat::Point{100, 18}));
    EXPECT_EQ(segments[1].to, (plat::Point{100, 22}));
    EXPECT_EQ(segments[2].from, (plat::Point{120, 18}));
    EXPECT_EQ(segments[2].to, (plat::Point{120, 22}));
    for (const auto& c : canvas.named("setStrokeColor")) EXPECT_EQ(c.text, measurementColor().description());
    // The tag ends 5 points before the anchor at the measured edge, centred on the line; its text
    // sits 2 points inside it.
    auto tags = canvas.named("drawText");
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].text, "20");
    plat::Rect tag = measurefixtures::distanceTag(tags[0]);
    // The anchor is the left edge of the measured rectangle, x = 120, so the tag ends at 115, over
    // the line.
    EXPECT_DOUBLE_EQ(tag.maxX(), 120 - 5);
    EXPECT_DOUBLE_EQ(tag.minY() + tag.height() / 2, 20);
    EXPECT_EQ(canvas.named("fillPath").size(), 1u);
    // Every saved graphics state must be restored, or the settings made here would leak into
    // whatever is drawn next.
    EXPECT_EQ(canvas.named("saveGState").size(), canvas.named("restoreGState").size());
}

TEST(Measurements, TagsSitOnTheSideOfTheirDistance) {
    // Ruler inside: the line runs inward and the tag sits at the crossing's end.
    struct Case {
        RectEdge edge;
        double distance;
        plat::Point lineEnd;  // the end that is not on the rectangle's edge
    };
    // Centred on 150, 150, so a distance of -50 from any edge ends at the centre. With +30 the
    // line leaves the rectangle, for example from x = 200 to 230 at the right edge.
    const plat::Rect rect(100, 100, 100, 100);
    const Case cases[] = {
        {RectEdge::MinX, -50, {150, 150}}, {RectEdge::MaxX, -50, {150, 150}},
        {RectEdge::MinY, -50, {150, 150}}, {RectEdge::MaxY, -50, {150, 150}},
        {RectEdge::MaxX, 30, {230, 150}},  {RectEdge::MaxY, 30, {150, 230}},
        {RectEdge::MinY, 30, {150, 70}},
    };
    for (const auto& c : cases) {
        FlippedCanvas canvas;
        drawDistance(c.edge, c.distance, rect, 1, 1, canvas.context(), nullptr);
        auto segments = canvas.segments();
        ASSERT_EQ(segments.size(), 3u);
        // Either direction of the line will do; only its far end matters.
        bool reachesEnd = segments[0].from == c.lineEnd || segments[0].to == c.lineEnd;
        EXPECT_TRUE(reachesEnd) << int(c.edge) << " " << c.distance;
        plat::Rect tag = measurefixtures::distanceTag(canvas.named("drawText").at(0));
        // For a negative distance the tag hangs on the inner end of the line, otherwise on the
        // middle of the rectangle's own edge. The last branch serves the top edge; the left edge
        // appears in the table with a negative distance only.
        plat::Point anchor = c.distance < 0 ? c.lineEnd
                             : (c.edge == RectEdge::MaxX ? plat::Point{200, 150}
                                : c.edge == RectEdge::MaxY ? plat::Point{150, 200}
                                                           : plat::Point{150, 100});
        // The tag keeps 5 points from the anchor, towards the side its edge names. A left distance
        // of -50 puts its right end at 145; a right distance of 30 puts its left end at 205.
        switch (c.edge) {
        case RectEdge::MinX: EXPECT_DOUBLE_EQ(tag.maxX(), anchor.x - 5); break;
        case RectEdge::MaxX: EXPECT_DOUBLE_EQ(tag.minX(), anchor.x + 5); break;
        case RectEdge::MinY: EXPECT_DOUBLE_EQ(tag.maxY(), anchor.y - 5); break;
        case RectEdge::MaxY: EXPECT_DOUBLE_EQ(tag.minY(), anchor.y + 5); break;
        }
    }
}

TEST(Measurements, NothingIsDrawnForZeroOrBrokenDistances) {
    // One canvas collects all the calls of this test, so the single check at the end covers every
    // case.
    FlippedCanvas canvas;
    // Zero, not-a-number and infinity in turn.
    for (double d : {0.0, std::nan(""), HUGE_VAL})
        drawDistance(RectEdge::MinY, d, {0, 0, 10, 10}, 1, 1, canvas.context(), nullptr);
    auto a = measurefixtures::layer(0, 0, 100, 100, "a");
    // Another layer with the same bounds: all four margins are 0, so there is nothing to draw.
    auto same = measurefixtures::layer(0, 0, 100, 100, "b");
    MeasurmentService::drawMeasurement(canvas.context(), a, same, a, 1, 0, 0);
    auto partial = measurefixtures::layer(0, 0, 100, 100, "c");
    // Without its right edge the layer has no complete rectangle to measure.
    partial->bounds->right.reset();
    MeasurmentService::drawMeasurement(canvas.context(), a, partial, a, 1, 0, 0);
    // The streamed text is evaluated only when the check fails, and then at least one call was
    // recorded, so front() has an element.
    EXPECT_TRUE(canvas.recorder->calls.empty()) << canvas.recorder->lines().front();
}
