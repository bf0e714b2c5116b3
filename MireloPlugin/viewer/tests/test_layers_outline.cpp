// The layers outline: listing by tree mode, search with marked matches, row views, the
// visibility switch and row selection.
#include <gtest/gtest.h>

#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "ui/Controls.h"
#include "viewer/LayersTreeController.h"
#include "viewer/tests/LayerViewFixture.h"

namespace {

using mirelo::LayerPtr;
using viewertest::makeLayer;

// A five-layer design wired to a real tree controller, an image view and a recording panel. Under
// the root sit a section with two named shapes and one shape without a name. The tests read rows
// through the outline, and need reloadData() before the first read, since the constructor stops
// after setup().
struct OutlineDesign {
    LayerPtr root = makeLayer("ios", 0, 0, 200, 200);
    LayerPtr form = makeLayer("layerSection", 0, 0, 200, 100, root);
    LayerPtr submit = makeLayer("shapeLayer", 10, 10, 90, 40, form);
    LayerPtr button = makeLayer("shapeLayer", 100, 10, 190, 40, form);
    // No name is given on purpose: the row for this layer has to read "unknown".
    LayerPtr unnamed = makeLayer("shapeLayer", 10, 120, 50, 160, root);
    std::shared_ptr<mirelo::LayerProjection> projection = mirelo::LayerProjection::make();
    std::shared_ptr<viewertest::RecordingPanel> panel = std::make_shared<viewertest::RecordingPanel>();
    std::shared_ptr<mirelo::LayersTreeController> tree = std::make_shared<mirelo::LayersTreeController>();
    std::shared_ptr<plat::OutlineView> outline;
    std::shared_ptr<plat::ScrollView> canvas;

    // Names and tree mode are in place before setup() hands the layers and the projection to the
    // controller.
    explicit OutlineDesign(const std::string& mode = "layer") {
        form->name = std::string("Form");
        submit->name = std::string("Submit Button");
        button->name = std::string("Button");
        projection->treeMode = mode;
        canvas = projection->makeScrollView(root, plat::Rect(0, 0, 400, 400));
        tree->view();
        // The controller's reference is weak, so it is locked only after view() has run; the
        // fixture then owns the outline for the rest of the test.
        outline = tree->outlineView.lock();
        tree->setup(root, projection, panel);
    }
    // Text shown in column 1. Marked text wins over the plain string, so the result is what a
    // search displays. An empty result means the cell has another type or has no text field.
    std::string nameAt(long row) {
        auto cell = std::dynamic_pointer_cast<mirelo::OutlineCellView>(outline->viewAt(1, row, true));
        if (!cell || !cell->textField) return "";
        const auto& marked = cell->textField->attributedStringValue();
        return marked ? marked->string() : cell->textField->stringValue();
    }
};

TEST(LayersOutline, SearchListsByMatchPlaceMarksItAndExpandsTheGroupLater) {
    // Time moves only through advance() here, so the delay before the group opens can be tested
    // from both sides.
    plat::ManualClock::Scope clock;
    OutlineDesign d;
    // Capitals in the query don't matter: "BUT" is found in "Button" at 0 and in "Submit Button"
    // at 7.
    EXPECT_TRUE(d.tree->search("BUT"));
    d.outline->reloadData();
    // Reloading alone leaves the group closed. It is still closed after 0.05 and opens once 0.1
    // has passed in total.
    EXPECT_FALSE(d.outline->isItemExpanded(d.form));
    clock->advance(0.05);
    plat::RunLoop::drain();
    EXPECT_FALSE(d.outline->isItemExpanded(d.form));
    clock->advance(0.05);
    plat::RunLoop::drain();
    ASSERT_TRUE(d.outline->isItemExpanded(d.form));
    // Form, Button and Submit Button remain. The unnamed layer has no match and drops out, and the
    // order follows the place of the match, not the tree, where Submit Button stands first.
    ASSERT_EQ(d.outline->numberOfRows(), 3);
    EXPECT_EQ(d.outline->itemAtRow(1), d.button) << "a match at the start comes first";
    EXPECT_EQ(d.outline->itemAtRow(2), d.submit);
    EXPECT_EQ(d.nameAt(2), "submit button");
    auto cell = std::dynamic_pointer_cast<mirelo::OutlineCellView>(d.outline->viewAt(1, 2, true));
    const auto marked = *cell->textField->attributedStringValue();
    // "submit " takes places 0 to 6, so the three matched letters cover 7 to 9. Places 6 and 10
    // are the nearest neighbours and must stay plain.
    EXPECT_EQ(marked.attributesAt(7).backgroundColor, plat::Color::yellow());
    EXPECT_EQ(marked.attributesAt(7).underlineStyle, 1);
    EXPECT_FALSE(marked.attributesAt(6).backgroundColor);
    EXPECT_FALSE(marked.attributesAt(10).backgroundColor);

    // An empty query returns false and ends the search. The relisting is checked after the same
    // 0.1 delay.
    EXPECT_FALSE(d.tree->search(""));
    clock->advance(0.1);
    plat::RunLoop::drain();
    ASSERT_EQ(d.outline->numberOfRows(), 4) << "everything listed again, the group still open";
    EXPECT_EQ(d.nameAt(1), "Submit Button") << "no search: the name as stored";
    EXPECT_EQ(d.nameAt(3), "unknown");
}

TEST(LayersOutline, AssetModeIsFlatWithoutDisclosureAndFolderRowsOtherwise) {
    // Counts the disclosure buttons over the visible rows, recognised by the identifier of a row
    // view's subview.
    auto disclosures = [](OutlineDesign& d) {
        int count = 0;
        for (long row = 0; row < d.outline->numberOfRows(); ++row)
            for (const auto& sub : d.outline->rowViewAtRow(row, true)->subviews())
                if (sub->identifier() == std::string(plat::OutlineView::kDisclosureButtonKey)) ++count;
        return count;
    };
    OutlineDesign assets("asset");
    for (const auto& layer : {assets.submit, assets.button}) layer->type = std::string("asset");
    // Even with this flag and two children, the section brings no disclosure button into the asset
    // list, which stays at two rows.
    assets.form->mixedAssetType = true;
    assets.outline->reloadData();
    EXPECT_EQ(assets.outline->numberOfRows(), 2);
    EXPECT_EQ(disclosures(assets), 0);

    OutlineDesign layers;
    layers.outline->reloadData();
    // Of the two top rows, only Form has children and so a disclosure button.
    EXPECT_EQ(disclosures(layers), 1);
    auto row = std::dynamic_pointer_cast<mirelo::FolderNSTableRowView>(layers.outline->rowViewAtRow(0, true));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->identifier(), std::string("NSTableViewRowViewKey"));
    auto triangle = std::dynamic_pointer_cast<plat::Button>(row->subviews().front());
    EXPECT_EQ(triangle->imageScaling(), 0);
}

TEST(LayersOutline, SelectionAndTheVisibilitySwitch) {
    OutlineDesign d;
    d.outline->reloadData();
    auto image = d.projection->imageView();
    // Selecting a row has to reach four places: the image view's chosen layers, its current layer,
    // the layer's own flag and the panel.
    d.outline->selectItemRow(d.unnamed);
    EXPECT_EQ(image->chosenLayers, std::vector<LayerPtr>{d.unnamed});
    EXPECT_EQ(image->currentLayer, d.unnamed);
    // The flag is optional, and unset counts as not selected.
    EXPECT_TRUE(d.unnamed->selected.value_or(false));
    d.outline->selectItemRow(d.form);
    EXPECT_EQ(image->currentLayer, d.form) << d.outline->rowForItem(d.form);
    // A new selection clears the flag of the layer chosen before.
    EXPECT_FALSE(d.unnamed->selected.value_or(false));
    // The panel hears of each selection once, in the order made.
    EXPECT_EQ(d.panel->inspected, (std::vector<LayerPtr>{d.unnamed, d.form}));

    // Column 0 carries the visibility switch as the first subview of its cell; row 0 is Form.
    auto cell = std::dynamic_pointer_cast<mirelo::OutlineCellView>(d.outline->viewAt(0, 0, true));
    ASSERT_TRUE(cell);
    auto eye = std::dynamic_pointer_cast<plat::Button>(cell->subviews().front());
    EXPECT_EQ(eye->state(), plat::ControlState::On);
    eye->performClick();
    EXPECT_FALSE(d.form->visible);
    eye->performClick();
    EXPECT_TRUE(d.form->visible);
}

}  // namespace
