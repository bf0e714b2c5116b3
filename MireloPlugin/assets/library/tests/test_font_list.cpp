/*
 * Checks how the text runs of a design become font rows, and how the outline shows those rows and
 * highlights their layers. The data source walks the layer tree for text layers, turns their runs
 * into style items, and gives each font the items and layers that match it under the rules of the
 * root's design tool. The first tests read that result directly; the outline tests hand it to a
 * view controller and drive it with clicks and mouse moves. The order there is fixed: load the
 * view, set the nodes, then reload the outline.
 */
#include <gtest/gtest.h>

#include "assets/library/FontListDataSource.h"
#include "assets/library/FontListViewController.h"
#include "assets/library/tests/FontListFixtures.h"
#include "assets/library/tests/LibraryRender.h"
#include "model/ModelRuntime.h"
#include "runtime/KeyValue.h"
#include "testing/TestSupport.h"
#include "utilities/ColorUtils.h"

using namespace mirelo;
using namespace fontlisttest;

namespace {

// A layer without an identifier comes out as "?", so the result keeps one entry per layer and a
// comparison shows order and repeats as well as names.
std::vector<std::string> fontListLayerIds(const std::vector<LayerPtr>& layers) {
    std::vector<std::string> ids;
    for (const auto& l : layers) ids.push_back(l->identifier.value_or("?"));
    return ids;
}

// A missing index throws from `at` and a child of another type throws from the reference cast, so
// a wrong row ends the test instead of reading bad memory. The reference is good only while the
// font keeps that child.
FontListStyleItem& fontListStyleRow(const FontItemPtr& font, std::size_t i) {
    return dynamic_cast<FontListStyleItem&>(*font->children.at(i));
}

FontListDataSource fontListSource(const LayerPtr& root, MireloColorMode mode = MireloColorMode::rgba,
                                  ColorNames names = {}) {
    return FontListDataSource(root, std::move(names), mode);
}

// The font items are filled in place: the list returns the same pointer it was given, with title,
// children and layers set. Order follows the design, so t1 inside the page comes before t3 on the
// root, although the unused font was passed first.
TEST(FontListRows, SketchFontsCollectTheRunsOfTheirPostScriptName) {
    auto root = makeRoot("sketch");
    auto page = addGroup(root, "page");
    addText(page, "t1", {{.fontName = "Roboto-Bold"}, {.fontName = "Roboto-Regular", .size = 12}});
    addText(page, "t2", {{.fontName = "roboto-bold", .size = 20}});
    addText(root, "t3", {{.fontName = "Roboto-Bold", .size = 18}});
    auto bold = makeFont("Roboto-Bold", "Roboto", "Bold");
    auto unused = makeFont("Lato-Black", std::nullopt, std::nullopt);

    auto fonts = fontListSource(root).fontList({unused, bold});
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0], bold);
    EXPECT_EQ(bold->title, "Roboto-Bold");
    ASSERT_EQ(bold->children.size(), 2u) << "the other font and the other case are not collected";
    EXPECT_EQ(fontListStyleRow(bold, 0).layerId, "t1");
    EXPECT_EQ(fontListStyleRow(bold, 1).layerId, "t3");
    EXPECT_EQ(fontListLayerIds(bold->childrenLayers), (std::vector<std::string>{"t1", "t3"}));
    EXPECT_EQ(unused->title, "Lato-Black") << "a font that matches nothing still gets its title";
}

TEST(FontListRows, TitlesFollowTheDesignTool) {
    struct Case {
        std::string source;
        std::optional<std::string> postScript, name, style;
        std::optional<std::string> title;
    };
    // A sketch title is the PostScript name, or the family name without one. Photoshop and
    // figma-native join family and style: "Roboto" and "Bold" give "Roboto Bold", but
    // "Roboto-Bold" already contains "bold" in another case and stays as it is, and a missing
    // family leaves just the style. The xd rows lack a style and get no title, even with a
    // PostScript name. Other tools, and an empty source, give none.
    const std::vector<Case> cases{
        {"sketch", "Roboto-Bold", "Roboto", "Bold", "Roboto-Bold"},
        {"sketch", std::nullopt, "Roboto", "Bold", "Roboto"},
        {"photoshop", "Roboto-Bold", "Roboto", "Bold", "Roboto Bold"},
        {"photoshop", std::nullopt, "Roboto-Bold", "bold", "Roboto-Bold"},
        {"photoshop-flat", std::nullopt, "Roboto", "Bold", "Roboto Bold"},
        {"figma-native", std::nullopt, std::nullopt, "Bold", "Bold"},
        {"xd", std::nullopt, "Roboto", std::nullopt, std::nullopt},
        {"xd-native", "Roboto-Bold", std::nullopt, std::nullopt, std::nullopt},
        {"zeplin", "Roboto-Bold", "Roboto", "Bold", std::nullopt},
        {"", "Roboto-Bold", "Roboto", "Bold", std::nullopt},
    };
    for (const auto& c : cases) {
        auto font = makeFont(c.postScript, c.name, c.style);
        EXPECT_EQ(fontListSource(makeRoot(c.source)).fontTitle(*font), c.title)
            << c.source << " " << c.name.value_or("-");
    }
}

// Here a run must agree with the font in both parts. The style is compared without regard to case,
// so "BOLD" in layer b meets "bold". Layer c fails on its style and d on its missing family. Layer
// b does not join "Roboto" with "Bold", since its family is "Roboto-Bold".
TEST(FontListRows, FamilyAndStyleToolsMatchRunsByFamilyAndStyle) {
    auto root = makeRoot("photoshop");
    addText(root, "a", {{.fontName = "Roboto", .fontStyleName = "Bold"}});
    addText(root, "b", {{.fontName = "Roboto-Bold", .fontStyleName = "BOLD", .size = 11}});
    addText(root, "c", {{.fontName = "Roboto", .fontStyleName = "Regular"}});
    addText(root, "d", {{.fontName = std::nullopt, .fontStyleName = "Bold"}});
    auto titled = makeFont(std::nullopt, "Roboto", "Bold");
    auto contained = makeFont(std::nullopt, "Roboto-Bold", "bold");
    auto nameOnly = makeFont("Roboto", "Roboto", std::nullopt);

    auto fonts = fontListSource(root).fontList({titled, contained, nameOnly});
    ASSERT_EQ(fonts.size(), 2u) << "without its style a font has no title in this tool";
    EXPECT_EQ(titled->title, "Roboto Bold");
    EXPECT_EQ(fontListLayerIds(titled->childrenLayers), std::vector<std::string>{"a"});
    EXPECT_EQ(contained->title, "Roboto-Bold");
    EXPECT_EQ(fontListLayerIds(contained->childrenLayers), std::vector<std::string>{"b"});
    EXPECT_FALSE(nameOnly->title);
}

// The three plain runs, two in layer one and one in layer two, fold into a single row that keeps
// the first layer's id. Layer three adds five variants, each differing from the plain run in one
// property, which makes 1 + 5 = 6 rows. The layer list is freed of repeats separately: one appears
// once despite its two runs, three once despite its five.
TEST(FontListRows, RepeatedStylesAreOneRowWithEveryLayerOnce) {
    auto root = makeRoot("sketch");
    const TextRun plain{.fontName = "Inter"};
    addText(root, "one", {plain, plain});
    addText(root, "two", {plain});
    addText(root, "three",
            {{.fontName = "Inter", .align = ParagraphStyleAlign::center},
             {.fontName = "Inter", .rgba = std::array<double, 4>{255, 0, 0, 1}},
             {.fontName = "Inter", .size = 15},
             {.fontName = "Inter", .rgba = std::nullopt},
             {.fontName = "Inter", .size = std::nullopt}});
    auto font = makeFont("Inter", std::nullopt, std::nullopt);

    ASSERT_EQ(fontListSource(root).fontList({font}).size(), 1u);
    EXPECT_EQ(fontListLayerIds(font->childrenLayers), (std::vector<std::string>{"one", "two", "three"}));
    ASSERT_EQ(font->children.size(), 6u) << "alignment, colour, size and their absence each make a row";
    EXPECT_EQ(fontListStyleRow(font, 0).layerId, "one");
    EXPECT_EQ(font->count(), "6");
}

TEST(FontListRows, TextLayersComeDepthFirstAndRunsWithoutParagraphsAreSkipped) {
    auto root = makeRoot("sketch");
    auto group = addGroup(root, "g");
    auto outer = addText(group, "outer", {{.fontName = "Inter", .size = 1}});
    addText(outer, "inner", {{.fontName = "Inter", .size = 2}});
    addText(root, "last", {{.fontName = "Inter", .size = 3}, {.fontName = "Inter", .size = 4}});
    // Runs pair with paragraph styles by position, so dropping the last paragraph leaves the run
    // of size 4 without a partner while the run of size 3 stays.
    root->layers.back()->textModel()->paragraphStyleItems->pop_back();
    auto bare = addText(root, "bare", {{.fontName = "Inter", .size = 5}});
    bare->textModel()->paragraphStyleItems.reset();
    auto anonymous = addText(root, "x", {{.fontName = "Inter", .size = 6}});
    anonymous->identifier.reset();

    // A text layer inside another comes before its parent, hence inner ahead of outer. Layers
    // without paragraphs or without an identifier are still listed here; they fall out only when
    // the style items are made.
    EXPECT_EQ(fontListLayerIds(FontListDataSource::textLayers(root)),
              (std::vector<std::string>{"inner", "outer", "last", "bare", "?"}));
    auto rows = fontListSource(root).styleItems(FontListDataSource::textLayers(root));
    std::vector<double> sizes;
    for (const auto& row : rows) sizes.push_back(*row->textStyle->sizeInDp);
    // Sizes double as labels for the runs: 4 lost its paragraph, 5 has no paragraph list at all,
    // and 6 belongs to the layer without an identifier.
    EXPECT_EQ(sizes, (std::vector<double>{2, 1, 3}));

    // A tree far deeper than any stack frame budget is walked without recursion.
    auto deep = makeRoot("sketch");
    // Each group becomes the parent of the next, so the single text layer ends up 50000 levels
    // down.
    LayerPtr at = deep;
    for (int i = 0; i < 50000; ++i) at = addGroup(at, "g" + std::to_string(i));
    addText(at, "bottom", {{.fontName = "Inter"}});
    EXPECT_EQ(fontListLayerIds(FontListDataSource::textLayers(deep)), std::vector<std::string>{"bottom"});
}

TEST(FontListStyle, TextsFollowTheNotationNamesAndLocale) {
    LocaleScope english("en_US");
    auto root = makeRoot("sketch", "android");
    addText(root, "t",
            {{.fontName = "Inter", .rgba = std::array<double, 4>{255, 128, 0, 0.5}, .size = 16.5},
             {.fontName = "Inter", .rgba = std::array<double, 4>{255, 0, 0, 1}, .size = 12.3456},
             {.fontName = "Inter", .rgba = std::array<double, 4>{1, 2, 3, 1}, .size = 12}});
    // Project names are looked up by the hex colour without its alpha: 255, 128, 0 at 0.5 becomes
    // "#ff8000" for the lookup, while the row's colour text adds the alpha after a comma.
    auto rows = fontListSource(root, MireloColorMode::hex, {{"#ff8000", "Brand Orange"}})
                    .styleItems({root->layers[0]});
    ASSERT_EQ(rows.size(), 3u);
    // Sizes are rounded to at most two decimals with no trailing zeros: 12.3456 reads 12.35 and 12
    // stays 12. The unit comes from the root's type, here android.
    EXPECT_EQ(rows[0]->size(), "16.5sp");
    EXPECT_EQ(rows[1]->size(), "12.35sp");
    EXPECT_EQ(rows[2]->size(), "12sp");
    EXPECT_EQ(rows[0]->rgba(), "#ff8000, 0.5");
    EXPECT_EQ(rows[0]->colorName(), "Brand Orange") << "the project's name comes first";
    EXPECT_EQ(rows[1]->colorName(), ColorUtils::namedColors().nameForKey("#ff0000"));
    EXPECT_EQ(rows[2]->colorName(), ColorUtils::colorName("#010203")) << "else the nearest named colour";

    // The rows made above are read again without being rebuilt, so this also pins that a row takes
    // its unit from the root at the time of the call. A type such as mac, or no type, gives the
    // bare number.
    for (auto [type, unit] :
         std::vector<std::pair<std::string, std::string>>{{"ios", "pt"}, {"web", "px"}, {"mac", ""}}) {
        root->type = type;
        EXPECT_EQ(rows[1]->size(), "12.35" + unit) << type;
    }
    root->type.reset();
    EXPECT_EQ(rows[1]->size(), "12.35");

    // This scope nests inside the English one and takes over until the test ends. Only the size
    // follows the locale, with a decimal comma; the colour notation keeps its point in "1.0".
    LocaleScope german("de_DE");
    auto germanRows = fontListSource(root).styleItems({root->layers[0]});
    EXPECT_EQ(germanRows[1]->size(), "12,35") << "the user's number format";
    EXPECT_EQ(germanRows[1]->rgba(), "rgba(255, 0, 0, 1.0)");
}

// The limit of 0.95 applies to each of red, green and blue: 250/255 is about 0.98 and passes,
// 240/255 is about 0.94 and does not. In the third run the blue of 240 alone is enough to rule the
// shadow out. A run without a colour has no sample, colour text or colour name.
TEST(FontListStyle, NearWhiteSamplesGetAShadow) {
    auto root = makeRoot("sketch");
    addText(root, "t",
            {{.fontName = "Inter", .rgba = std::array<double, 4>{250, 250, 250, 1}},
             {.fontName = "Inter", .rgba = std::array<double, 4>{240, 240, 240, 1}},
             {.fontName = "Inter", .rgba = std::array<double, 4>{255, 255, 240, 0.5}},
             {.fontName = "Inter", .rgba = std::nullopt}});
    auto rows = fontListSource(root).styleItems({root->layers[0]});
    ASSERT_EQ(rows.size(), 4u);
    // A missing sample also returns 0, which would look like a sample without a shadow, so the
    // expectation inside records a failure in that case.
    const auto shadowOf = [](const FontListStyleItem& row) {
        auto text = row.attributed();
        EXPECT_TRUE(text);
        return text ? text->attributesAt(0).other.count(FontListStyleItem::kShadowAttribute) : 0;
    };
    auto sample = rows[0]->attributed();
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->string(), "Aa");
    EXPECT_EQ(sample->attributesAt(0).foregroundColor,
              plat::Color::deviceRGB(250 / 255.0, 250 / 255.0, 250 / 255.0, 1));
    const plat::TextAttributes second = sample->attributesAt(1);
    ASSERT_TRUE(second.other.count(FontListStyleItem::kShadowAttribute));
    // The shadow is stored as a plain dictionary, with its colour as the description text of a
    // black at 0.75 alpha, not as a colour object.
    const auto* shadow = second.other.at(FontListStyleItem::kShadowAttribute).dictionary();
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->at("blurRadius"), plat::Value(1.5));
    EXPECT_EQ(shadow->at("color"), plat::Value(plat::Color::calibratedWhite(0, 0.75).description()));
    EXPECT_EQ(shadowOf(*rows[1]), 0u) << "240/255 is below 0.95";
    EXPECT_EQ(shadowOf(*rows[2]), 0u) << "every component must be near white";
    EXPECT_FALSE(rows[3]->attributed());
    EXPECT_FALSE(rows[3]->rgba());
    EXPECT_FALSE(rows[3]->colorName());
}

TEST(FontListStyle, PropertiesAreReadableByName) {
    LocaleScope english("en_US");
    auto root = makeRoot("sketch");
    addText(root, "t", {{.fontName = "Inter", .size = 9, .align = ParagraphStyleAlign::right}}, "Body");
    auto row = fontListSource(root).styleItems({root->layers[0]}).at(0);
    // Computed texts such as the size answer to their names just like stored fields, and the write
    // below must reach the field itself.
    EXPECT_EQ(plat::runtime::valueForKey(*row, "size"), plat::Value("9pt"));
    EXPECT_EQ(plat::runtime::valueForKey(*row, "rgba"), plat::Value("rgba(0, 0, 0, 1.0)"));
    EXPECT_EQ(plat::runtime::valueForKey(*row, "textStyleName"), plat::Value("Body"));
    EXPECT_EQ(row->alignImageName(), "right");
    EXPECT_TRUE(unboxed<plat::AttributedString>(plat::runtime::valueForKey(*row, "attributed")));
    plat::runtime::setValueForKey(*row, plat::Value("Caption"), "textStyleName");
    EXPECT_EQ(row->textStyleName, "Caption");
}

// ---- the outline --------------------------------------------------------------------------------

class FontOutlineTest : public ::testing::Test {
protected:
    // The plain runs of a and b share one row although only a has the text style name "Heading",
    // so Inter has two styles over two layers. Lato's single run has neither colour nor size. The
    // view must be loaded before the outline pointer is taken, because the controller holds it
    // only weakly.
    void SetUp() override {
        root = makeRoot("sketch");
        addText(root, "a", {{.fontName = "Inter"}, {.fontName = "Inter", .size = 20}}, "Heading");
        addText(root, "b", {{.fontName = "Inter"}});
        addText(root, "c", {{.fontName = "Lato", .rgba = std::nullopt, .size = std::nullopt}});
        inter = makeFont("Inter", std::nullopt, std::nullopt);
        lato = makeFont("Lato", std::nullopt, std::nullopt);
        list = FontListViewController::make();
        list->view();
        list->nodes = FontListDataSource(root, {}, MireloColorMode::rgba).fontList({inter, lato});
        list->layerProjection = canvas.projection;
        outline = list->fontsOutlineView.lock();
        ASSERT_TRUE(outline);
        outline->reloadData();
    }
    // The window location of the middle of a row, or of the space below the last row.
    std::shared_ptr<plat::Event> moveTo(long row) {
        // A negative row stands for the empty space: the point lies 30 below the bottom edge of
        // the last row, where no row can be hit. It is then converted to window coordinates, as a
        // mouse event carries them.
        plat::Rect r = outline->rectOfRow(row < 0 ? outline->numberOfRows() - 1 : row);
        plat::Point p{r.midX(), row < 0 ? r.maxY() + 30 : r.midY()};
        return plat::Event::mouse(plat::EventType::MouseMoved, outline->convertPointToWindow(p), nullptr);
    }

    // The row's own height, without the spacing between rows.
    double rowHeight(long row) const { return outline->rectOfRow(row).height() - outline->intercellSpacing().height; }

    LayerPtr root;
    FontItemPtr inter, lato;
    Canvas canvas;
    std::shared_ptr<FontListViewController> list;
    std::shared_ptr<plat::OutlineView> outline;
};

TEST_F(FontOutlineTest, HeadersFoldOnClickAndRowsHaveTheirHeights) {
    ASSERT_EQ(outline->numberOfRows(), 2);
    EXPECT_EQ(outline->itemAtRow(0), inter);
    EXPECT_EQ(rowHeight(0), 34.0);
    // Opening Inter puts its two styles at rows 1 and 2 and pushes the Lato header from row 1 to
    // row 3, which is why the next click goes there.
    outline->performClickOnRow(0);
    ASSERT_EQ(outline->numberOfRows(), 4);
    EXPECT_EQ(rowHeight(1), 56.0) << "a style with a text style name";
    EXPECT_EQ(rowHeight(3), 34.0);
    outline->performClickOnRow(3);
    ASSERT_EQ(outline->numberOfRows(), 5);
    EXPECT_EQ(rowHeight(4), 44.0) << "a style without a name";

    auto header = std::dynamic_pointer_cast<FontListHeaderCell>(outline->viewAt(0, 0, true));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->titleLabel.lock()->stringValue(), "Inter");
    EXPECT_EQ(header->countLabel.lock()->stringValue(), "2");
    auto styled = std::dynamic_pointer_cast<FontListItemCell>(outline->viewAt(0, 2, true));
    ASSERT_TRUE(styled);
    EXPECT_EQ(styled->sizeLabel.lock()->stringValue(), "20pt");
    EXPECT_EQ(styled->textStyleNameLabel.lock()->stringValue(), "Heading");
    EXPECT_TRUE(styled->alignImageView.lock()->image()) << "the application's \"left\" picture";
    EXPECT_EQ(styled->rgbaLabel.lock()->stringValue(), "rgba(0, 0, 0, 1.0)");
    // The cell reused for a row without colour, size or style name shows none of the last row's texts.
    auto bare = std::dynamic_pointer_cast<FontListStyleItem>(outline->itemAtRow(4));
    ASSERT_TRUE(bare);
    // Presenting the bare item in the cell that just showed the 20pt style imitates reuse. Each
    // label has to be cleared explicitly, or the old text would remain.
    styled->present(*bare);
    EXPECT_EQ(styled->rgbaLabel.lock()->stringValue(), "");
    EXPECT_EQ(styled->colorNameLabel.lock()->stringValue(), "");
    EXPECT_EQ(styled->sizeLabel.lock()->stringValue(), "");
    EXPECT_EQ(styled->sampleLabel.lock()->stringValue(), "");
    EXPECT_FALSE(styled->sampleLabel.lock()->attributedStringValue());
    EXPECT_TRUE(styled->textStyleNameLabel.lock()->isHidden());

    outline->performClickOnRow(0);
    // Folding Inter takes away its two rows, 5 - 2 = 3, and leaves Lato open.
    EXPECT_EQ(outline->numberOfRows(), 3);
    EXPECT_FALSE(outline->isItemExpanded(inter));
}

TEST(FontOutlineRender, TheRenderedTabDrawsEachSampleInItsColour) {
    orvtest::TempHome home;
    auto root = makeRoot("sketch");
    addText(root, "r", {{.fontName = "Inter", .rgba = std::array<double, 4>{255, 0, 0, 1}, .size = 20}});
    auto inter = makeFont("Inter", std::nullopt, std::nullopt);
    auto list = FontListViewController::make();
    list->view();
    list->nodes = FontListDataSource(root, {}, MireloColorMode::rgba).fontList({inter});
    auto outline = list->fontsOutlineView.lock();
    ASSERT_TRUE(outline);
    outline->reloadData();
    // The sample is in the style row, so the header has to be opened before the cell can be
    // fetched and drawn.
    outline->expandItem(inter);
    ASSERT_EQ(outline->numberOfRows(), 2);
    auto row = std::dynamic_pointer_cast<FontListItemCell>(outline->viewAt(0, 1, true));
    ASSERT_TRUE(row);
    auto sample = row->sampleLabel.lock();
    const std::string file = plat::fs::homeFolder() + "/fonts-tab.png";
    ASSERT_TRUE(outline->renderImage().writePNG(file));
    // Only pixels of exactly this red count, so softened glyph edges are left out. A failed
    // reading gives -1 and cannot pass the check for more than 20. The second count covers the
    // whole outline, and being equal it shows that the red lies entirely within the sample's
    // frame.
    const long red = librarytest::renderedPixelsOf(file, librarytest::renderedFrame(*sample, *outline), "255,0,0");
    EXPECT_GT(red, 20) << "the \"Aa\" sample in the style's red";
    EXPECT_EQ(librarytest::renderedPixelsOf(file, librarytest::renderedWhole(*outline), "255,0,0"), red)
        << "nothing else drawn in it";
    std::remove(file.c_str());
}

TEST_F(FontOutlineTest, HoverHighlightsTheLayersOfTheRowOnTheCanvas) {
    outline->expandItem(inter);
    ASSERT_EQ(outline->numberOfRows(), 4);
    // The flag is cleared first so that finding it set after the move proves that the hover asked
    // for a redraw.
    canvas.image->setNeedsDisplay(false);
    list->mouseMoved(*moveTo(0));
    // A header highlights the layers of the whole font, a style row only those using that style:
    // row 2 is the size 20 run, found in a alone. Row 3 is the closed Lato header.
    EXPECT_EQ(fontListLayerIds(canvas.image->highlightedLayers), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(canvas.image->needsDisplay());
    list->mouseMoved(*moveTo(2));
    EXPECT_EQ(fontListLayerIds(canvas.image->highlightedLayers), std::vector<std::string>{"a"});
    list->mouseMoved(*moveTo(3));
    EXPECT_EQ(fontListLayerIds(canvas.image->highlightedLayers), std::vector<std::string>{"c"});
    list->mouseMoved(*moveTo(-1));
    EXPECT_TRUE(canvas.image->highlightedLayers.empty()) << "no row under the mouse clears the highlight";

    // After several moves there is still one tracking area, and the controller is its owner, so
    // mouse events from the view are addressed to it.
    ASSERT_EQ(list->view()->trackingAreas().size(), 1u);
    EXPECT_EQ(list->view()->trackingAreas()[0], list->trackingArea);
    EXPECT_EQ(list->trackingArea->owner.lock(), list);

    canvas.projection.reset();
    list->mouseMoved(*moveTo(0));  // without a canvas nothing is highlighted, nothing fails
}

}  // namespace
