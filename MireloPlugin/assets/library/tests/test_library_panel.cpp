// The library panel: building it, opening designs, the switch bar and the canvas's tree mode,
// colour names, brand-book marks, the colour notation and the canvas selection.
#include "assets/library/tests/LibraryFixture.h"
#include "model/Brandbook.h"
#include "utilities/ColorUtils.h"

namespace {

using librarytest::LibraryDesign;
using librarytest::LibraryPanel;
using mirelo::LayerPtr;
using mirelo::LibraryState;
using PanelSwitch = mirelo::ORVLibrarySwitchViewController;

// Only the hex is filled in, so a name that a test later reads on the colour was put there by the
// panel.
mirelo::ColorItemPtr panelHexColor(const std::string& hex) {
    auto color = std::make_shared<mirelo::ColorItem>();
    color->hex = hex;
    return color;
}

// The PostScript name is what the brand book is matched against; the title repeats it so the font
// also has something to show.
mirelo::FontItemPtr panelFont(const std::string& name) {
    auto font = std::make_shared<mirelo::FontItem>();
    font->postScriptName = name;
    font->title = name;
    return font;
}

// Everything but the id is empty, so the project has no brand book until a test gives it one.
mirelo::MireloProjectItemPtr panelProject() {
    return std::make_shared<mirelo::MireloProjectItem>("p1", std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt);
}

// One panel opens the same design three times with a different source. Photoshop comes first, so
// the later zeros prove that the column is taken away again and not merely that it starts out
// hidden.
TEST(LibraryPanel, TheVisibilityColumnIsShownForPhotoshopDesignsOnly) {
    LibraryPanel p;
    LibraryDesign d;
    struct Case {
        std::optional<std::string> source;
        double width;
    };
    for (const auto& c : {Case{"photoshop", 25}, Case{"sketch", 0}, Case{std::nullopt, 0}}) {
        d.root->source = c.source;
        p.open(d);
        auto column = p.layers->visibleColumn.lock();
        EXPECT_EQ(column->width(), c.width) << c.source.value_or("none");
        EXPECT_EQ(column->isHidden(), c.width == 0);
    }
}

// The first design is left in the most changed state, on Layers with a search running, and the
// second must show none of it: tab, buttons, field, found layers and search string all go back.
TEST(LibraryPanel, ASecondDesignOpenedOnLayersBringsBackAssetsAnEmptyFieldAndWholeLists) {
    LibraryPanel p;
    LibraryDesign first("lib1"), second("lib2");
    p.open(first);
    p.settle();
    p.switchBar->layersAction(nullptr);
    p.type("title");
    p.settle();
    // These two checks make sure there is something to reset; with no search results here, the
    // expectation of empty results below would prove nothing.
    ASSERT_EQ(p.tabs->libraryState(), LibraryState::layers);
    ASSERT_FALSE(p.layers->foundNodes.empty());

    p.open(second);
    p.settle();
    EXPECT_EQ(p.tabs->libraryState(), LibraryState::assets);
    EXPECT_EQ(p.tabs->libraryTabView.lock()->selectedTabViewItem(), p.tabs->assetsTabViewItem.lock());
    EXPECT_EQ(p.searchBar->libraryState, LibraryState::assets);
    EXPECT_EQ(p.field()->stringValue(), "");
    struct Button {
        std::shared_ptr<plat::Button> button;
        int state;
        std::string image;
    };
    // An image is recognised by its pixel width, which tells the tabs apart as long as their
    // images differ in width. Only the Assets button may be on and carry its active image.
    for (const auto& b : {Button{p.switchBar->assetsButton.lock(), 1, "tab-assets-active"},
                          Button{p.switchBar->colorsButton.lock(), 0, "tab-colors"},
                          Button{p.switchBar->fontsButton.lock(), 0, "tab-fonts"},
                          Button{p.switchBar->layersButton.lock(), 0, "tab-layers"}}) {
        EXPECT_EQ(b.button->state(), b.state) << b.image;
        EXPECT_EQ(b.button->image().pixelWidth(), librarytest::imageWidthOf(b.image));
    }
    EXPECT_TRUE(p.layers->foundNodes.empty());
    EXPECT_EQ(p.layers->searchString, "");
    EXPECT_EQ(p.layers->rootLayer, second.root);
    // Two rows is the outline without a filter, the same count the search tests expect when
    // nothing matches.
    EXPECT_EQ(p.outline()->numberOfRows(), 2);
    EXPECT_EQ(p.assetsList->reloads.back(), (std::vector<LayerPtr>{second.red, second.logoMark, second.logo}))
        << "every asset, one nested in another before it";
    EXPECT_EQ(p.assetsList->projection, second.projection);
}

// Layers puts the canvas in "layer" mode and the other three tabs put it in "asset" mode. The
// steps depend on their order: Fonts draws nothing in the third step, coming from Assets, but
// draws once in the fifth, coming from Layers.
TEST(LibraryPanel, TabsSetTheCanvasTreeModeAndDrawItOnlyWhenTheModeMayChange) {
    LibraryPanel p;
    LibraryDesign d;
    p.open(d);
    struct Step {
        void (PanelSwitch::*action)(const plat::ObjectPtr&);
        std::string mode;
        int renders;
    };
    // Colors and Fonts leave an asset canvas alone; Assets draws it again even then.
    const Step steps[] = {
        {&PanelSwitch::colorsAction, "asset", 0}, {&PanelSwitch::assetsAction, "asset", 1},
        {&PanelSwitch::fontsAction, "asset", 0},  {&PanelSwitch::layersAction, "layer", 1},
        {&PanelSwitch::fontsAction, "asset", 1},  {&PanelSwitch::layersAction, "layer", 1},
        {&PanelSwitch::colorsAction, "asset", 1},
    };
    for (const auto& step : steps) {
        // The render counter runs on through all steps, so each step is judged by the difference
        // it makes.
        const int before = d.projection->renders;
        ((*p.switchBar).*step.action)(nullptr);
        EXPECT_EQ(d.projection->treeMode, step.mode);
        EXPECT_EQ(d.projection->renders - before, step.renders) << step.mode;
    }
}

// Each colour takes another path: one is named by the project, one has a hex close to a known
// colour, one differs from the project's key only in case, and one has no hex at all and keeps the
// name it came with.
TEST(LibraryPanel, ColourNamesComeFromTheProjectThenTheTableThenTheNearestName) {
    LibraryPanel p;
    LibraryDesign d;
    auto projectRed = panelHexColor("#ff0000"), odd = panelHexColor("#fe0101"),
         upper = panelHexColor("#FF0000"), none = std::make_shared<mirelo::ColorItem>();
    none->name = std::string("Kept");
    // The list shares its items with the test, so names given by the panel can be read straight
    // from these variables.
    d.root->extras().colors = std::vector<mirelo::ColorItemPtr>{projectRed, odd, upper, none};
    p.open(d, {{"#ff0000", "Brand red"}});
    EXPECT_EQ(projectRed->name, "Brand red");
    const auto nearest = mirelo::ColorUtils::colorName("#fe0101");
    // Without this check a missing name on both sides would compare equal and the next expectation
    // would pass for nothing.
    ASSERT_TRUE(nearest);
    EXPECT_EQ(odd->name, nearest);
    EXPECT_EQ(upper->name, mirelo::ColorUtils::colorName("#FF0000")) << "keys compare with their case";
    EXPECT_EQ(none->name, "Kept");
    // The panel keeps the project's own map as it was given; names found in the table or by
    // nearness are not added to it.
    EXPECT_EQ(p.tabs->namesOfColors, (mirelo::LibraryColorNames{{"#ff0000", "Brand red"}}));

    // Without the project's name, the table's entry for the exact hex.
    const auto tableName = mirelo::ColorUtils::namedColors().nameForKey("#ff0000");
    ASSERT_TRUE(tableName);
    // Names are worked out anew on each call, so "Brand red" is replaced once the project no
    // longer supplies it, even though the colour already has a name.
    p.tabs->applyColorNames({});
    EXPECT_EQ(projectRed->name, tableName);
}

// Colours are matched by hex and fonts by PostScript name. The design holds one of each that must
// be marked and one that must not, and then a project without a book has to take the marks off.
TEST(LibraryPanel, BrandBookMarksAreExactAndAProjectWithoutABrandBookClearsThem) {
    LibraryPanel p;
    LibraryDesign d;
    auto orange = panelHexColor("#ff8000"), green = panelHexColor("#00ff00");
    auto bold = panelFont("Roboto-Bold"), thin = panelFont("Roboto-Thin");
    d.root->extras().colors = std::vector<mirelo::ColorItemPtr>{orange, green};
    d.root->extras().fonts = std::vector<mirelo::FontItemPtr>{bold, thin};
    auto project = panelProject();
    auto book = std::make_shared<mirelo::MireloProjectBrandbook>();
    // The first hex is in upper case while the design has "#ff8000", so it must not match; the
    // second is spelled the same on both sides and must.
    for (const char* hex : {"#FF8000", "#00ff00"}) {
        auto brand = std::make_shared<mirelo::MireloProjectBrandColor>();
        brand->hex = std::string(hex);
        book->colors.push_back(brand);
    }
    auto brandFont = std::make_shared<mirelo::MireloProjectBrandFont>();
    brandFont->postScriptName = std::string("Roboto-Bold");
    book->fonts.push_back(brandFont);
    project->projectBrandbook = book;
    // The project has to be in place before the design is opened, because the marks are read right
    // after opening with no further call.
    p.content->project = project;
    p.open(d);
    EXPECT_FALSE(orange->isBrandbook) << "the brand's hex differs in case";
    EXPECT_TRUE(green->isBrandbook);
    EXPECT_TRUE(bold->isBrandbook);
    EXPECT_FALSE(thin->isBrandbook);
    // The counts are taken after opening, so the single extra reload below belongs to the marking
    // call alone.
    const auto colourReloads = p.colorsList->reloads.size();
    const int fontReloads = p.fontList->outlineReloads;

    p.tabs->markBrandbookItems(panelProject());
    EXPECT_FALSE(green->isBrandbook);
    EXPECT_FALSE(bold->isBrandbook);
    EXPECT_EQ(p.colorsList->reloads.size(), colourReloads + 1);
    EXPECT_EQ(p.fontList->outlineReloads, fontReloads + 1);
}

// The notation arrives by two ways: setColorMode pushes it to both lists, while reloadFonts asks
// the content for it. The font list records the mode of each build, so the last entry tells which
// one was used.
TEST(LibraryPanel, TheColourNotationReachesTheColoursAndRebuildsTheFonts) {
    LibraryPanel p;
    LibraryDesign d;
    d.root->extras().fonts = std::vector<mirelo::FontItemPtr>{panelFont("Inter")};
    p.open(d);
    ASSERT_EQ(p.fontList->builtWith.back(), mirelo::MireloColorMode::hex);
    EXPECT_EQ(p.fontList->projection, d.projection);
    p.tabs->setColorMode(mirelo::MireloColorMode::rgba);
    EXPECT_EQ(p.colorsList->modes.back(), mirelo::MireloColorMode::rgba);
    EXPECT_EQ(p.fontList->builtWith.back(), mirelo::MireloColorMode::rgba);
    // No window to ask: rgba.
    p.content->mode.reset();
    p.tabs->reloadFonts({});
    EXPECT_EQ(p.fontList->builtWith.back(), mirelo::MireloColorMode::rgba);
    // Going back to hex shows that the reload asks for the mode each time and does not hold on to
    // the rgba set earlier.
    p.content->mode = mirelo::MireloColorMode::hex;
    p.tabs->reloadFonts({});
    EXPECT_EQ(p.fontList->builtWith.back(), mirelo::MireloColorMode::hex);
}

// A canvas selection goes to the tab on show: the asset list on Assets, the outline on Layers, and
// nowhere on Colors or Fonts.
TEST(LibraryPanel, TheCanvasSelectionReachesTheLayersOrAssetsTabOnly) {
    LibraryPanel p;
    LibraryDesign d;
    p.open(d);
    p.settle();
    auto outline = p.outline();
    p.library->selectLayers({d.red});
    ASSERT_EQ(p.assetsList->selections.size(), 1u);
    EXPECT_EQ(p.assetsList->selections[0], std::vector<LayerPtr>{d.red});

    p.switchBar->layersAction(nullptr);
    // The title can only be selected once its header is expanded and it has a row, so the
    // selection has to open the header first.
    p.library->selectLayers({d.title, d.blue});
    EXPECT_TRUE(outline->isItemExpanded(d.header));
    EXPECT_EQ(outline->selectedRowIndexes(),
              (plat::IndexSet{outline->rowForItem(d.title), outline->rowForItem(d.blue)}));
    p.library->selectLayers({});
    EXPECT_TRUE(outline->selectedRowIndexes().empty());

    // Blue's row serves as a marker: selecting the title while Colors or Fonts is shown must leave
    // it selected.
    p.library->selectLayers({d.blue});
    for (auto action : {&PanelSwitch::colorsAction, &PanelSwitch::fontsAction}) {
        ((*p.switchBar).*action)(nullptr);
        p.library->selectLayers({d.title});
        EXPECT_EQ(outline->selectedRowIndexes(), (plat::IndexSet{outline->rowForItem(d.blue)}));
    }
    // The one entry is the selection made on Assets at the start; neither the later selections nor
    // the tab changes added another.
    EXPECT_EQ(p.assetsList->selections.size(), 1u);
}

// The panel never opens a design here, yet reload gets a full set of arguments. Colors is chosen
// first so that the return to Assets can be seen, while the root layer and the lists stay
// untouched.
TEST(LibraryPanel, WithoutAnOpenDesignTheReloadOnlyResetsTheSwitchBar) {
    LibraryPanel p;
    LibraryDesign d;
    p.switchBar->colorsAction(nullptr);
    p.library->reload(d.root, d.projection, d.panel, {});
    EXPECT_EQ(p.switchBar->assetsButton.lock()->state(), plat::ControlState::On);
    EXPECT_EQ(p.switchBar->colorsButton.lock()->state(), plat::ControlState::Off);
    EXPECT_FALSE(p.tabs->rootLayer);
    EXPECT_TRUE(p.assetsList->reloads.empty());
}

// The file has to be gone before loadImages reads the folder. Only the inactive image is missed;
// the active one still loads, and after a reset the unselected button has a null image.
TEST(LibraryPanel, AMissingTabImageLeavesItsButtonWithoutOne) {
    LibraryPanel p;
    auto bundle = librarytest::libraryBundle();
    plat::fs::removeItem(bundle->resourcePath() + "/tab-colors.png");
    p.switchBar->loadImages(bundle);
    EXPECT_FALSE(p.switchBar->tabColorsImage);
    EXPECT_TRUE(p.switchBar->tabColorsActiveImage);
    p.switchBar->resetButtons();
    EXPECT_TRUE(p.switchBar->colorsButton.lock()->image().isNull());
}

}  // namespace
