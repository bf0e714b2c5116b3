// The two-layer distance panel: its rows in the design's unit, its height, and its diagram.
#include <gtest/gtest.h>

#include "viewer/MeasurmentViewController.h"
#include "viewer/tests/MeasurementFixtures.h"

using namespace mirelo;
using measurefixtures::FlippedCanvas;

namespace {

// Measures the two rectangles first and hands the panel the four margins together with the root's
// multiplier, which turns design pixels into the unit shown. The view is loaded before returning
// because the tests read its table, height constraint and drawing view straight away.
std::shared_ptr<MeasurmentViewController> panelFor(const plat::Rect& first, const plat::Rect& second,
                                                   const LayerPtr& root) {
    RectMargins m = Measurment{first, second}.margins();
    auto vc = MeasurmentViewController::make(MeasurmentViewController::kNibName, nullptr, nullptr, root, m.minX, m.maxX,
                                             m.minY, m.maxY, root->multiplier());
    vc->loadViewIfNeeded();
    return vc;
}

// "Left: 10pt" for each row as the table's cells show it.
std::vector<std::string> rows(MeasurmentViewController& vc) {
    // The controller holds the table weakly, so a table that is gone gives an empty list, which
    // then fails the caller's comparison instead of crashing here.
    auto table = vc.constraintsTableView.lock();
    std::vector<std::string> out;
    if (!table) return out;
    for (long row = 0; row < vc.numberOfRows(*table); ++row) {
        // A cell of another type is skipped rather than reported, so it shows up as a missing row
        // in the comparison. The column is null, so the row alone picks the cell.
        auto cell = std::dynamic_pointer_cast<AutoLayoutItemTableCellView>(vc.viewFor(*table, nullptr, row));
        if (cell) out.push_back(cell->typeField->stringValue() + " " + cell->valueField->stringValue());
        EXPECT_EQ(vc.heightOfRow(*table, row), 17.0);
    }
    return out;
}

}  // namespace

TEST(DistancePanel, RowsHeightAndUnits) {
    measurefixtures::EnglishLocale english;
    struct Case {
        const char* name;
        plat::Rect first, second;
        std::string type, baseline;
        std::vector<std::string> rows;
    };
    // Rectangles are x, y, width, height in pixels. In the first case the gap is 120 - 100 = 20,
    // or 10pt at @2x, and the bottom is (100 - 30) / 2 = 35. The second rectangle lies beyond the
    // first one's right edge, so there is no Right row. At xxhdpi the same pixels are divided by
    // 3: 20 / 3 gives 6.7 and 70 / 3 gives 23.3.
    const Case cases[] = {
        {"gap right on @2x", {0, 0, 100, 100}, {120, 10, 20, 20}, "ios", "@2x",
         {"Left: 10pt", "Top: 5pt", "Bottom: 35pt"}},
        {"four sides", {0, 0, 100, 100}, {10, 20, 30, 40}, "web", "@1x",
         {"Left: 10px", "Right: 60px", "Top: 20px", "Bottom: 40px"}},
        {"below the formatter's digits", {0, 0, 100, 100}, {0.04, 0, 99.96, 100}, "ios", "@1x", {"Left: 0pt"}},
        {"android", {0, 0, 100, 100}, {120, 10, 20, 20}, "android", "xxhdpi",
         {"Left: 6.7dp", "Top: 3.3dp", "Bottom: 23.3dp"}},
    };
    for (const auto& c : cases) {
        auto vc = panelFor(c.first, c.second, measurefixtures::rootLayer(100, 100, c.type, c.baseline));
        EXPECT_EQ(rows(*vc), c.rows) << c.name;
        // One row gives 153, three give 191 and four give 210. The constraint and the loaded
        // view's frame must both have that height.
        const double height = 19.0 * double(c.rows.size()) + 134;
        EXPECT_EQ(vc->heightConstraint.lock()->constant, height) << c.name;
        EXPECT_EQ(vc->view()->frame().height(), height) << c.name;
        ASSERT_EQ(vc->items.size(), c.rows.size());
        // The item keeps the unrounded number: 0.04 is above zero and earns a row although its
        // text reads 0pt.
        EXPECT_GT(vc->items.front()->value, 0);
    }
}

TEST(DistancePanel, DiagramDrawsMeasuredSidesBlueWithLabelsAndTheRestDashedGrey) {
    measurefixtures::EnglishLocale english;
    auto vc = panelFor({0, 0, 100, 100}, {120, 10, 20, 20}, measurefixtures::rootLayer(100, 100, "android", "xxhdpi"));
    auto diagram = vc->constraintDrawView.lock();
    ASSERT_TRUE(diagram && diagram->margins);
    // The expected coordinates below depend on this size: the vertical lines run at x = 100 and
    // the horizontal ones at y = 50, the middle of the view.
    diagram->setFrame({0, 0, 200, 100});
    FlippedCanvas canvas(200, 100);
    diagram->draw(canvas.context(), diagram->bounds());
    // Sides in the order top, left, right, bottom, each one path of its line and two ticks.
    std::vector<std::string> strokes;
    std::vector<std::vector<double>> dashes;
    std::string colour;
    std::vector<double> dash;
    // Colour and dash are drawing state that stays set until changed, so the replay remembers the
    // latest of each and notes them when a path is stroked.
    for (const auto& call : canvas.recorder->calls) {
        if (call.name == "setStrokeColor") colour = call.text;
        if (call.name == "setLineDash") dash = call.numbers;
        if (call.name == "strokePath") {
            strokes.push_back(colour);
            dashes.push_back(dash);
        }
    }
    const std::string blue = ConstraintDrawView::lineColor().description();
    const std::string grey = plat::Color::lightGray().description();
    EXPECT_EQ(strokes, (std::vector<std::string>{blue, blue, grey, blue}));
    // Index 2 is the right side, which has no margin here. It is also the grey one, and it has no
    // label in the texts below.
    EXPECT_EQ(dashes[2], (std::vector<double>{0, 2, 1}));
    EXPECT_EQ(canvas.texts(), (std::vector<std::string>{"3.3pt", "6.7pt", "23.3pt"}));
    auto segments = canvas.segments();
    // Four sides of three segments make 12, so the top side starts at 0 and the right side at 6.
    // The top's tick reaches 4 to either side of its line, and the right line ends 3 short of the
    // view's edge.
    ASSERT_EQ(segments.size(), 12u);
    EXPECT_EQ(segments[0].from, (plat::Point{100, 3}));
    EXPECT_EQ(segments[0].to, (plat::Point{100, 32}));
    EXPECT_EQ(segments[1].from, (plat::Point{96, 3}));
    EXPECT_EQ(segments[1].to, (plat::Point{104, 3}));
    EXPECT_EQ(segments[6].from, (plat::Point{118, 50}));
    EXPECT_EQ(segments[6].to, (plat::Point{197, 50}));
}

TEST(DistancePanel, RowsAreObservableItemsUnderTheirIdentifier) {
    EXPECT_EQ(MeasurmentViewController::cellIdentifier(), "io.orvelt.MeasurmentViewController.Cell");
    auto item = std::make_shared<AutoLayoutItem>(3, "3pt", "Left:");
    int seen = 0;
    // The count is checked directly after the setter, so the observer has to be called during
    // setValueString and not on a later turn of the run loop.
    plat::runtime::Observation watch(item, "valueString", plat::runtime::ObservingOptionNew,
                                     [&](plat::Object&, const plat::runtime::KeyValueChange& change) {
                                         EXPECT_EQ(change.newValue, plat::Value("4pt"));
                                         ++seen;
                                     });
    item->setValueString("4pt");
    EXPECT_EQ(seen, 1);
    // A panel made from an archive gets no margins or layer from its caller, yet must still have a
    // root layer and a baseline of 1.
    auto archived = MeasurmentViewController::makeFromArchive();
    EXPECT_TRUE(archived->rootLayer);
    EXPECT_EQ(archived->baseline, 1.0);
}
