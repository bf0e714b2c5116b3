// The Colors tab and the colour copy popover: brand-book order, the rows' texts in each notation,
// what the copy buttons put on the pasteboard, and the swatches as drawn.
#include <gtest/gtest.h>

#include <cstdio>

#include "assets/library/ColorCopyViewController.h"
#include "assets/library/ORVLibraryColorsViewController.h"
#include "assets/library/tests/LibraryFixtures.h"
#include "model/CodeGeneration.h"
#include "viewer/tests/MeasurementFixtures.h"
#include "ui/Pasteboard.h"

namespace {

using mirelo::ColorItemPtr;
using mirelo::MireloColorMode;
using mirelo::ORVLibraryColorsViewController;

// The colour is the same for each item, so tests can spell out its texts: 255, 128, 0 is ff8000 in
// hex. Channels run from 0 to 255, alpha from 0 to 1.
ColorItemPtr libraryColor(const std::string& name, bool brand = false, double alpha = 1.0) {
    auto item = std::make_shared<mirelo::ColorItem>();
    item->name = name;
    item->isBrandbook = brand;
    item->rgbColor = mirelo::RGBAColorModel::make(255, 128, 0, alpha);
    return item;
}

// The pasteboard outlives a single test, so a test that expects nothing to be copied has to put
// known text there first.
std::string pastedText() { return plat::Pasteboard::general()->stringForType().value_or("<none>"); }

// The stored code notation for the scope (none: removed, which reads as Swift).
class StoredCodeNotation {
public:
    // The notation is read when a copy button is clicked, so the scope has to be open around the
    // click, not around the reload.
    explicit StoredCodeNotation(std::optional<mirelo::CodeNotation> notation) { mirelo::setCodeNotation(notation); }
    // The setting is removed, not put back to what it was. When two scopes overlap, the end of
    // either leaves no notation stored.
    ~StoredCodeNotation() { mirelo::setCodeNotation(std::nullopt); }
};

// Reads and clicks go through the table's own cells, so the checks cover the way from the list to
// the labels and from the button to the pasteboard. The row asked for must exist, since text() and
// copy() use the cell without a check.
struct ColorsTab {
    std::shared_ptr<ORVLibraryColorsViewController> list = ORVLibraryColorsViewController::make();
    std::shared_ptr<plat::TableView> table() const { return list->colorsTableView.lock(); }
    std::shared_ptr<mirelo::LibraryColorCell> cell(long row) const {
        return std::dynamic_pointer_cast<mirelo::LibraryColorCell>(table()->viewAt(0, row, true));
    }
    std::string text(long row) const { return cell(row)->rgbaLabel.lock()->stringValue(); }
    void copy(long row) const { cell(row)->copyButton.lock()->performClick(); }
};

// Brand-book colours move to the front and both groups keep the order they were given in: A, B, C,
// D with B and D marked becomes B, D, A, C.
TEST(LibraryColors, BrandBookColoursComeFirstInTheirOwnOrder) {
    ColorsTab tab;
    std::vector<ColorItemPtr> given = {libraryColor("A"), libraryColor("B", true), libraryColor("C"), libraryColor("D", true)};
    tab.list->reload(given, nullptr, MireloColorMode::hex);
    std::vector<std::string> names;
    for (long row = 0; row < tab.table()->numberOfRows(); ++row)
        names.push_back(tab.cell(row)->colorNameLabel.lock()->stringValue());
    EXPECT_EQ(names, (std::vector<std::string>{"B", "D", "A", "C"}));
    EXPECT_EQ(given[0]->name, "A") << "the panel's list keeps its order";
    EXPECT_TRUE(tab.cell(0)->brandView.lock()->isHidden() == false);
    EXPECT_TRUE(tab.cell(2)->brandView.lock()->isHidden());

    // The same order serves fonts (the project summary).
    std::vector<std::shared_ptr<mirelo::FontItem>> fonts(3);
    for (auto& font : fonts) font = std::make_shared<mirelo::FontItem>();
    fonts[2]->isBrandbook = true;
    auto last = fonts[2];
    // This sorts the given vector in place, unlike the tab, which leaves the caller's list alone.
    mirelo::brandbookFirst(fonts);
    EXPECT_EQ(fonts[0], last);
}

TEST(LibraryColors, RowsAndCopiesFollowTheNotation) {
    // The expected texts write alpha as 0.5 with a point, which a locale with a decimal comma
    // could change.
    measurefixtures::EnglishLocale english;
    ColorsTab tab;
    tab.list->reload({libraryColor("Orange", false, 0.5)}, nullptr, MireloColorMode::hex);
    EXPECT_EQ(tab.text(0), "#ff8000, 0.5");
    tab.copy(0);
    // The copied hex differs from the row's text: capital letters, and alpha as two digits. 0.5 x
    // 255 = 127.5 is cut to 127, which is 7F.
    EXPECT_EQ(pastedText(), "#FF80007F");

    tab.list->reload(tab.list->colors, nullptr, MireloColorMode::rgba);
    EXPECT_EQ(tab.text(0), "rgba(255, 128, 0, 0.5)");
    {
        StoredCodeNotation swift(mirelo::CodeNotation::swift);
        tab.copy(0);
        // In rgba mode the row shows the rgba text, but the button copies code in the stored
        // notation.
        EXPECT_EQ(pastedText(), "UIColor(red: 255/255.0, green: 128/255.0, blue: 0/255.0, alpha: 0.5)");
    }
    {
        StoredCodeNotation objC(mirelo::CodeNotation::objC);
        tab.copy(0);
        EXPECT_EQ(pastedText(), mirelo::RGBAColorModel::make(255, 128, 0, 0.5)->objcCode());
    }

    // Before the panel has set a notation: no colour text, and copying gives code.
    ColorsTab fresh;
    // The colours are set directly and the table reloaded, without the list's reload(), so no
    // colour mode has been set.
    fresh.list->colors = {libraryColor("Orange")};
    fresh.table()->reloadData();
    EXPECT_EQ(fresh.text(0), "");
    StoredCodeNotation swift(mirelo::CodeNotation::swift);
    fresh.copy(0);
    EXPECT_EQ(pastedText(), "UIColor(red: 255/255.0, green: 128/255.0, blue: 0/255.0, alpha: 1.0)");
}

TEST(LibraryColors, AReusedCellShowsNothingOfTheColourItShowedBefore) {
    ColorsTab tab;
    tab.list->colorMode = MireloColorMode::hex;
    // One cell made outside the table is filled twice, which imitates a table handing a used cell
    // to another row.
    auto cell = mirelo::makeLibraryColorCell();
    ASSERT_TRUE(cell);
    tab.list->configureCell(*cell, *libraryColor("Orange", true));
    ASSERT_EQ(cell->colorNameLabel.lock()->stringValue(), "Orange");
    // This item has neither name nor colour, so each part of the cell has to be reset and not
    // merely skipped.
    auto bare = std::make_shared<mirelo::ColorItem>();
    tab.list->configureCell(*cell, *bare);
    EXPECT_EQ(cell->rgbaLabel.lock()->stringValue(), "");
    EXPECT_EQ(cell->colorNameLabel.lock()->stringValue(), "");
    EXPECT_TRUE(cell->brandView.lock()->isHidden());
    EXPECT_FALSE(cell->colorView.lock()->layer()->backgroundColor) << "an empty swatch";

    // Its copy button copies nothing.
    plat::Pasteboard::general()->clearContents();
    plat::Pasteboard::general()->setString("kept");
    // The button is clicked in a real row of the table, with the known text already on the
    // pasteboard. An item without a colour must leave that text as it is.
    tab.list->colors = {bare};
    tab.table()->reloadData();
    tab.copy(0);
    EXPECT_EQ(pastedText(), "kept");
}

TEST(LibraryColors, AnEmptyListHidesTheTab) {
    ColorsTab tab;
    tab.list->reload({}, nullptr, MireloColorMode::rgba);
    EXPECT_TRUE(tab.list->view()->isHidden());
    // The second reload shows that hiding is undone once there are colours again.
    tab.list->reload({libraryColor("A")}, nullptr, MireloColorMode::rgba);
    EXPECT_FALSE(tab.list->view()->isHidden());
}

TEST(LibraryColors, TheRenderedTabShowsTheSwatchInItsColour) {
    ColorsTab tab;
    tab.list->reload({libraryColor("Orange")}, nullptr, MireloColorMode::hex);
    auto view = tab.list->view();
    // Layout has to come first, because the swatch's frame is read below to find the pixel to
    // test.
    view->layoutSubtreeIfNeeded();
    auto cell = tab.cell(0);
    auto swatch = cell->colorView.lock();
    const plat::Rect frame = swatch->convertRectTo(swatch->bounds(), view.get());
    const std::string file = plat::fs::homeFolder() + "/colors-tab.png";
    ASSERT_TRUE(view->renderImage().writePNG(file));
    // The render's rows start at the top; ImageMagick counts from the top left.
    const int x = int(frame.midX()), y = int(view->isFlipped() ? frame.midY() : view->frame().height() - frame.midY());
    // The middle of the swatch is tested, away from its border and rounded corners. For a view
    // that isn't flipped y is turned over: in a view 100 high, a middle at 30 from the bottom is
    // row 70 from the top.
    EXPECT_EQ(orvtest::pngPixel(file, x, y), "255,128,0,255");
    std::remove(file.c_str());
}

TEST(LibraryColors, TheColourViewShowsATranslucentColourOverItsCheckerboard) {
    auto swatch = std::make_shared<mirelo::ORVLibraryColorView>(plat::Rect(0, 0, 40, 40));
    swatch->setBackgroundColor(plat::Color::rgb(0, 0, 1, 0.5));
    const plat::Image image = swatch->renderImage();
    // Squares of 10 points: the pattern's two shades stay apart under the colour.
    const plat::RGBA8 one = image.pixel(15, 25), other = image.pixel(25, 25);
    // The two points lie in neighbouring squares of one line, columns 15/10 = 1 and 25/10 = 2.
    // Different values show the pattern is visible, and more blue than red in both shows the
    // colour lies over it.
    EXPECT_NE(one, other);
    EXPECT_GT(one.b, one.r);
    EXPECT_GT(other.b, other.r);
    EXPECT_EQ(swatch->layer()->cornerRadius, 7.0);
    EXPECT_EQ(swatch->layer()->borderWidth, 1.0);
}

TEST(ColorCopyPopover, CopiesCodeOrHexAndCallsItsOwnerBack) {
    StoredCodeNotation swift(mirelo::CodeNotation::swift);
    auto popover = mirelo::ColorCopyViewController::make();
    ASSERT_TRUE(popover->rgbaCopyButton.lock() && popover->hexCopyButton.lock());
    // Without a colour set, and without a close function.
    popover->hexCopyButton.lock()->performClick();
    // With no colour set the popover copies opaque black.
    EXPECT_EQ(pastedText(), "#000000FF");
    popover->rgbaCopyButton.lock()->performClick();
    EXPECT_EQ(pastedText(), "UIColor(red: 0/255.0, green: 0/255.0, blue: 0/255.0, alpha: 1.0)");

    int closed = 0;
    // Set only now, so the two clicks above have shown that copying works without a callback. From
    // here each copy must call it once.
    popover->closeCallback = [&] { ++closed; };
    popover->colorModel = mirelo::RGBAColorModel::make(255, 128, 0, 0.5);
    popover->hexCopyButton.lock()->performClick();
    EXPECT_EQ(pastedText(), "#FF80007F");
    EXPECT_EQ(closed, 1);
    // Opened while the Swift scope is still alive: the later setting is the one the next click
    // reads.
    StoredCodeNotation objC(mirelo::CodeNotation::objC);
    popover->rgbaCopyButton.lock()->performClick();
    EXPECT_EQ(pastedText(), popover->colorModel->objcCode()) << "code, never the rgba text";
    EXPECT_EQ(closed, 2);
}

}  // namespace
