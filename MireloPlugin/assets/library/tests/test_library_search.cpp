// The library's search bar: filtering the tab shown, resets by emptying the field or changing
// tabs, the import button's place and what it opens.
#include "assets/library/tests/LibraryFixture.h"

namespace {

using librarytest::LibraryDesign;
using librarytest::LibraryPanel;
using mirelo::LayerPtr;
using mirelo::LibraryState;

// The filter looks at the name, while the hex is the key by which opening a design gives the
// colour its name.
mirelo::ColorItemPtr searchColor(const std::string& name, const std::string& hex) {
    auto color = std::make_shared<mirelo::ColorItem>();
    color->name = name;
    color->hex = hex;
    return color;
}

// The title alone is enough, since it is the text the font filter is tried on.
mirelo::FontItemPtr searchFont(const std::string& title) {
    auto font = std::make_shared<mirelo::FontItem>();
    font->title = title;
    return font;
}

// The design with four colours and two fonts, opened; the project names nothing.
struct SearchablePanel : LibraryPanel {
    // The lists must be filled before the design is opened, as opening hands them to the tabs. The
    // names are chosen for the filters: two contain an "a" in different case, and one contains a
    // space.
    LibraryDesign d;
    SearchablePanel() {
        d.root->extras().colors = std::vector<mirelo::ColorItemPtr>{
            searchColor("Sand", "#c2b280"), searchColor("Ink", "#000000"), searchColor("ALMOND", "#efdecd"),
            searchColor("Off white", "#fafafa")};
        d.root->extras().fonts =
            std::vector<mirelo::FontItemPtr>{searchFont("Roboto Bold"), searchFont("Inter")};
        // Opening names the colours afresh, so the map repeats the names above; without it they
        // could be replaced from the colour table and the searches would no longer match.
        open(d, {{"#c2b280", "Sand"}, {"#000000", "Ink"}, {"#efdecd", "ALMOND"}, {"#fafafa", "Off white"}});
        settle();
    }
    // Tabs are changed through the switch bar's own action, so the search bar and the canvas
    // follow as they do for a click.
    void show(void (mirelo::ORVLibrarySwitchViewController::*action)(const plat::ObjectPtr&)) {
        ((*switchBar).*action)(nullptr);
    }
};

// "a" keeps Sand and ALMOND and drops Ink and Off white. A single space is not trimmed away and
// finds Off white, while an empty text brings back all four in their first order.
TEST(LibrarySearch, TypingFiltersColoursByNameWithoutCaseAndASpaceIsAFilter) {
    SearchablePanel p;
    p.show(&mirelo::ORVLibrarySwitchViewController::colorsAction);
    ASSERT_EQ(p.tabs->libraryState(), LibraryState::colors);
    p.type("a");
    EXPECT_EQ(p.colorsList->shownNames(), (std::vector<std::string>{"Sand", "ALMOND"}));
    EXPECT_EQ(p.colorsList->reloadModes.back(), mirelo::MireloColorMode::hex) << "the plugin's notation";
    p.type(" ");
    EXPECT_EQ(p.colorsList->shownNames(), (std::vector<std::string>{"Off white"}));
    p.type("");
    EXPECT_EQ(p.colorsList->shownNames(), (std::vector<std::string>{"Sand", "Ink", "ALMOND", "Off white"}));
}

TEST(LibrarySearch, NoMatchEmptiesAssetsColoursAndFontsButTheLayersShowTheirTree) {
    SearchablePanel p;
    p.type("zebra");
    ASSERT_FALSE(p.assetsList->reloads.empty());
    EXPECT_TRUE(p.assetsList->reloads.back().empty());
    // The match covers part of a name, so both the logo and the mark nested in it are found, the
    // nested one first.
    p.type("Logo");
    EXPECT_EQ(p.assetsList->reloads.back(), (std::vector<LayerPtr>{p.d.logoMark, p.d.logo}));

    p.show(&mirelo::ORVLibrarySwitchViewController::colorsAction);
    // The text is typed again after each tab change, because the change empties the field.
    p.type("zebra");
    EXPECT_TRUE(p.colorsList->reloads.back().empty());

    p.show(&mirelo::ORVLibrarySwitchViewController::fontsAction);
    p.type("zebra");
    EXPECT_TRUE(p.fontList->nodes.empty());
    p.type("BOLD");
    ASSERT_EQ(p.fontList->nodes.size(), 1u);
    EXPECT_EQ(p.fontList->nodes[0]->title, "Roboto Bold");

    p.show(&mirelo::ORVLibrarySwitchViewController::layersAction);
    p.type("zebra");
    // The layers are read only after settling, unlike the other lists, which are checked right
    // after typing.
    p.settle();
    EXPECT_EQ(p.layers->searchString, "zebra");
    EXPECT_EQ(p.outline()->numberOfRows(), 2) << "the whole tree";
}

// The colours must be whole again as soon as Fonts is shown, not only on the way back, so the list
// is checked while its tab is hidden.
TEST(LibrarySearch, ATabChangeEmptiesTheFieldAndTheLeftTabGetsItsFullContents) {
    SearchablePanel p;
    p.show(&mirelo::ORVLibrarySwitchViewController::colorsAction);
    p.type("ink");
    EXPECT_EQ(p.colorsList->shownNames(), (std::vector<std::string>{"Ink"}));
    p.show(&mirelo::ORVLibrarySwitchViewController::fontsAction);
    EXPECT_EQ(p.field()->stringValue(), "");
    EXPECT_EQ(p.colorsList->shownNames(), (std::vector<std::string>{"Sand", "Ink", "ALMOND", "Off white"}));
    p.show(&mirelo::ORVLibrarySwitchViewController::colorsAction);
    EXPECT_EQ(p.field()->stringValue(), "");
    EXPECT_EQ(p.colorsList->shownNames().size(), 4u);
}

// The import counters add up over the cases: Fonts brings the font count to 1, and it stays there
// when Assets opens its own window. The cases with a hidden button come first and must leave both
// at 0.
TEST(LibrarySearch, TheImportButtonShowsInAssetsAndFontsAndOpensTheirImportWindows) {
    SearchablePanel p;
    auto button = p.searchBar->libraryImportButton.lock();
    auto left = p.searchBar->leftSearchConstraint.lock();
    auto right = p.searchBar->rightSearchConstraint.lock();
    ASSERT_TRUE(button && left && right);
    struct Case {
        void (mirelo::ORVLibrarySwitchViewController::*action)(const plat::ObjectPtr&);
        bool imports;
        int assetImports, fontImports;
    };
    using S = mirelo::ORVLibrarySwitchViewController;
    for (const auto& c : {Case{&S::colorsAction, false, 0, 0}, Case{&S::layersAction, false, 0, 0},
                          Case{&S::fontsAction, true, 0, 1}, Case{&S::assetsAction, true, 1, 1}}) {
        p.show(c.action);
        EXPECT_EQ(button->isHidden(), !c.imports);
        // Without the button both margins are equal. With it the field starts one margin after the
        // button's right edge: a margin of 10 and a button ending at 40 would give 50.
        EXPECT_EQ(left->constant, c.imports ? right->constant + button->frame().maxX() : right->constant);
        // The frame is compared as well, so the new constant must already have been laid out.
        EXPECT_EQ(p.field()->frame().minX(), left->constant);
        button->performClick();
        EXPECT_EQ(p.content->assetImports, c.assetImports);
        EXPECT_EQ(p.content->fontImports, c.fontImports);
    }
}

}  // namespace
