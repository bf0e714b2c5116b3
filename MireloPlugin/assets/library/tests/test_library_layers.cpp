// The library's Layers tab: the tree without assets, search with the match marked and ancestors
// opened a moment later, row looks, selection in both directions and the visibility switch.
#include "assets/library/tests/LibraryFixture.h"
#include "assets/library/tests/LibraryRender.h"

namespace {

using librarytest::LibraryDesign;
using librarytest::LibraryPanel;
using mirelo::LayerPtr;
using mirelo::ORVLibraryLayerCellView;
using mirelo::ORVLibraryLayersViewController;
using mirelo::ORVLibraryVisibleCellView;

// The layer must have a row, so a test has to open its group before asking for the cell. Column 0
// holds the name, column 1 the visibility switch.
std::shared_ptr<ORVLibraryLayerCellView> libraryNameCell(LibraryPanel& p, const LayerPtr& layer) {
    auto outline = p.outline();
    return std::dynamic_pointer_cast<ORVLibraryLayerCellView>(
        outline->viewAt(0, outline->rowForItem(layer), true));
}

// Every layer the outline lists, all rows expanded.
std::vector<LayerPtr> libraryListedLayers(plat::OutlineView& outline) {
    // numberOfRows() is read again on each turn because opening a row adds its children right
    // below it. One pass therefore reaches every depth, and the limit of 1000 ends the loop if the
    // tree never stops growing.
    for (long row = 0; row < outline.numberOfRows() && row < 1000; ++row)
        outline.expandItem(outline.itemAtRow(row));
    // A second pass collects the rows only after the tree has stopped changing.
    std::vector<LayerPtr> listed;
    for (long row = 0; row < outline.numberOfRows(); ++row)
        listed.push_back(std::dynamic_pointer_cast<mirelo::Layer>(outline.itemAtRow(row)));
    return listed;
}

// The clock is the test's own, so the delay is stepped through and not waited for: two steps of
// 0.05 s reach 0.1 s, and draining the run loop lets the work that is due run.
TEST(LibraryLayers, AMatchInAnotherCaseIsMarkedAndItsAncestorsOpenATenthOfASecondLater) {
    LibraryPanel p;
    LibraryDesign d;
    p.open(d);
    p.settle();
    auto outline = p.outline();
    ASSERT_EQ(outline->numberOfRows(), 2) << "blue and the header; no asset rows";

    // search() answers at once whether something matched; the opening of the ancestors follows
    // later.
    EXPECT_TRUE(p.layers->search("title"));
    p.clock->advance(0.05);
    plat::RunLoop::drain();
    EXPECT_FALSE(outline->isItemExpanded(d.header)) << "not before 0.1 s";
    p.clock->advance(0.05);
    plat::RunLoop::drain();
    ASSERT_TRUE(outline->isItemExpanded(d.header));
    // The count is 2 as before the search, but the rows are others: blue is gone and the title now
    // stands below its header.
    ASSERT_EQ(outline->numberOfRows(), 2) << "only the match and its ancestor";
    EXPECT_EQ(outline->itemAtRow(1), d.title);

    auto label = libraryNameCell(p, d.title)->nameLabel.lock();
    ASSERT_TRUE(label && label->attributedStringValue());
    const auto& marked = *label->attributedStringValue();
    EXPECT_EQ(marked.string(), "Header Title");
    // "Header " takes positions 0 to 6, so "Title" covers 7 to 11. Position 6, the space, is
    // checked below to show that the mark doesn't begin early.
    for (std::size_t at = 7; at < 12; ++at) {
        const auto a = marked.attributesAt(at);
        EXPECT_EQ(a.backgroundColor, plat::Color::yellow()) << at;
        EXPECT_EQ(a.underlineStyle, 1);
        auto underline = a.other.find("NSUnderlineColor");
        ASSERT_NE(underline, a.other.end());
        EXPECT_EQ(underline->second, plat::Value(plat::Color::orange().description()));
    }
    EXPECT_FALSE(marked.attributesAt(6).backgroundColor);
    EXPECT_FALSE(marked.attributesAt(6).underlineStyle);
}

// The expected place of the mark is worked out from text widths and compared with the yellow
// pixels of the rendered outline.
TEST(LibraryLayers, TheRenderedTabMarksTheMatchAndNothingElse) {
    LibraryPanel p;
    LibraryDesign d;
    p.open(d);
    ASSERT_TRUE(p.layers->search("title"));
    p.settle();
    auto outline = p.outline();
    auto label = libraryNameCell(p, d.title)->nameLabel.lock();
    ASSERT_TRUE(label && label->attributedStringValue());
    // The attributes at position 0 belong to the unmarked part. Measuring with them gives the
    // widths in the label's own font.
    const plat::TextAttributes attributes = label->attributedStringValue()->attributesAt(0);
    const double before = plat::AttributedString("Header ", attributes).size().width;
    const double through = plat::AttributedString("Header Title", attributes).size().width;
    const std::string file = plat::fs::homeFolder() + "/layers-tab.png";
    ASSERT_TRUE(outline->renderImage().writePNG(file));
    // The label draws its text 2 points in; a point either side for the text's rounding.
    const plat::Rect frame = librarytest::renderedFrame(*label, *outline);
    // The width of "Title" is the full text's width less that of "Header ". The 1 point taken off
    // the left is why 2 are added to the width.
    const plat::Rect mark(frame.minX() + 2 + before - 1, frame.minY(), through - before + 2, frame.height());
    const long marked = librarytest::renderedPixelsOf(file, mark, "255,255,0");
    // The threshold grows with the mark: 30 points wide asks for more than 120 yellow pixels,
    // which a thin line would hardly reach.
    EXPECT_GT(marked, long(mark.width()) * 4) << "yellow behind \"Title\"";
    // The whole outline must hold exactly as many yellow pixels as the mark's rectangle, so a
    // single one elsewhere fails the test.
    EXPECT_EQ(librarytest::renderedPixelsOf(file, librarytest::renderedWhole(*outline), "255,255,0"), marked)
        << "and nowhere else";
    std::remove(file.c_str());
}

TEST(LibraryLayers, NoMatchShowsTheWholeTreeAndAssetsNeverAppear) {
    LibraryPanel p;
    LibraryDesign d;
    p.open(d);
    // A search without a match answers false, yet the list isn't emptied: the full tree stays and
    // the names go back to plain strings.
    EXPECT_FALSE(p.layers->search("zebra"));
    p.settle();
    auto listed = libraryListedLayers(*p.outline());
    EXPECT_EQ(listed, (std::vector<LayerPtr>{d.blue, d.header, d.title}));
    EXPECT_FALSE(libraryNameCell(p, d.title)->nameLabel.lock()->attributedStringValue()) << "nothing to mark";
}

TEST(LibraryLayers, GroupsAreBoldBlackAt4AndLeavesCarryTheirIconAt32) {
    LibraryPanel p;
    LibraryDesign d;
    p.open(d);
    p.settle();
    // The title only has a row, and so a cell, once its header is open.
    p.outline()->expandItem(d.header);
    struct Case {
        LayerPtr layer;
        bool group;
        std::string icon;
    };
    for (const auto& c :
         {Case{d.header, true, ""}, Case{d.title, false, "tab-fonts"}, Case{d.blue, false, "layer-shape"}}) {
        auto cell = libraryNameCell(p, c.layer);
        ASSERT_TRUE(cell) << *c.layer->name;
        auto label = cell->nameLabel.lock();
        auto icon = cell->typeImageView.lock();
        EXPECT_EQ(cell->indentConstraint.lock()->constant, c.group ? 4 : 32) << *c.layer->name;
        EXPECT_EQ(label->font(), c.group ? plat::Font::boldSystemFont(12) : plat::Font::systemFont(12));
        EXPECT_EQ(label->textColor(), c.group ? plat::Color::black() : plat::Color::darkGray());
        EXPECT_EQ(icon->isHidden(), c.group);
        if (!c.group) {
            // The icon is recognised by its width in pixels, compared with that of the named
            // image.
            EXPECT_EQ(icon->image().pixelWidth(), librarytest::imageWidthOf(c.icon)) << c.icon;
        }
    }
    EXPECT_EQ(p.layers->heightOfRowByItem(*p.outline(), d.blue), 27);
}

// The range counts UTF-16 units in the name as shown, while the search ignores case. Lowering can
// change the length of the text, so a position found in the lowered name may not fit the shown
// one.
TEST(LibraryLayers, TheMarkFollowsTheSearchPositionOntoTheNameAsShown) {
    struct Case {
        std::string name, text;
        std::optional<plat::Range> range;
    };
    // In the lowered "İstanbul Title" the match begins at 10, but in the name as shown at 9. The
    // emoji's four units and the space put "Title" at 5. An empty search text and one that isn't
    // found both give no range.
    const Case cases[] = {
        {"Header Title", "title", plat::Range{7, 5}},
        {"Header Title", "TITLE", plat::Range{7, 5}},
        {"Header Title", "", std::nullopt},
        {"Header Title", "footer", std::nullopt},
        // "İ" lowers to two code points, one character: the mark keeps to "Title" as shown.
        {"\xC4\xB0stanbul Title", "title", plat::Range{9, 5}},
        // An emoji with a skin tone is one character of four UTF-16 units.
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD Title", "title", plat::Range{5, 5}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ORVLibraryLayersViewController::highlightRange(c.name, c.text), c.range)
            << c.name << " / " << c.text;
}

TEST(LibraryLayers, TwoSelectedRowsGoToThePreviewPanelAndBecomeTheCanvasChoice) {
    LibraryPanel p;
    LibraryDesign d;
    p.open(d);
    p.settle();
    auto outline = p.outline();
    outline->selectRowIndexes({0, 1}, false);
    // Stops the test before back() is called on an empty list.
    ASSERT_FALSE(d.panel->shown.empty());
    // One selection of two rows reaches the panel as one entry holding both layers, in row order.
    EXPECT_EQ(d.panel->shown.back(), (std::vector<LayerPtr>{d.blue, d.header}));
    EXPECT_EQ(d.image()->chosenLayers, (std::vector<LayerPtr>{d.blue, d.header}));

    // A selection change of another outline, or with no object, is not this list's.
    const auto shown = d.panel->shown.size();
    auto other = std::make_shared<plat::OutlineView>();
    // The list must compare the outline that changed with its own, and the notification below has
    // no object to compare. Neither may add an entry to the panel.
    p.layers->selectionDidChange(*other);
    plat::NotificationCenter::defaultCenter().post(plat::kOutlineViewSelectionDidChangeNotification, nullptr);
    EXPECT_EQ(d.panel->shown.size(), shown);

    // The canvas's choice is taken over when the list appears.
    d.image()->chosenLayers = {d.title};
    // The title sits in a closed group, so the list has to open the header before there is a row
    // to select.
    p.layers->viewDidAppear();
    EXPECT_EQ(outline->selectedRowIndexes(), (plat::IndexSet{outline->rowForItem(d.title)}));
    EXPECT_TRUE(outline->isItemExpanded(d.header));
}

TEST(LibraryLayers, TogglingVisibilityTwiceGivesTheFirstCanvasImageAgain) {
    LibraryPanel p;
    LibraryDesign d("lib-photoshop");
    p.open(d);
    // The canvas draws its shapes in layer mode.
    p.switchBar->layersAction(nullptr);
    p.settle();
    ASSERT_EQ(d.projection->treeMode, "layer");
    auto cell = std::dynamic_pointer_cast<ORVLibraryVisibleCellView>(p.outline()->viewAt(1, 0, true));
    ASSERT_TRUE(cell);
    auto button = cell->visibleButton.lock();
    EXPECT_EQ(button->state(), plat::ControlState::On);
    EXPECT_EQ(button->image().pixelWidth(), librarytest::imageWidthOf("layer-visible"));
    // The encoded picture is kept so that later states can be compared byte for byte. It must not
    // be empty, or two failed encodings would count as equal.
    const plat::Bytes first = librarytest::pngOf(d.image()->image());
    ASSERT_FALSE(first.empty());
    // This point lies inside the blue shape. Once blue is hidden the same point has alpha 0, so
    // nothing else is drawn there.
    EXPECT_EQ(d.image()->image().pixel(150, 50).b, 255);

    button->performClick();
    EXPECT_FALSE(d.blue->visible);
    EXPECT_EQ(button->state(), plat::ControlState::Off);
    EXPECT_EQ(button->image().pixelWidth(), librarytest::imageWidthOf("layer-invisible"));
    EXPECT_EQ(d.image()->image().pixel(150, 50).a, 0) << "blue is gone from the canvas";
    EXPECT_NE(librarytest::pngOf(d.image()->image()), first);

    button->performClick();
    EXPECT_TRUE(d.blue->visible);
    EXPECT_EQ(button->state(), plat::ControlState::On);
    // Showing the layer again must restore the whole picture exactly, not only the point tested
    // above.
    EXPECT_EQ(librarytest::pngOf(d.image()->image()), first);
}

}  // namespace
