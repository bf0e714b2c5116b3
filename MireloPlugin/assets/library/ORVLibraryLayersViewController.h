#pragma once
// The Layers tab of the library panel: the open design's layer tree without its asset layers,
// names with an icon for leaves and the search match marked, and a column of visibility switches
// (shown for Photoshop designs only). Its selection and the canvas's follow each other. Main
// thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "graphics/Image.h"
#include "model/Layer.h"
#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"
#include "viewer/CanvasCollaborators.h"

namespace mirelo {

class LayerProjection;

// A name row: the name, the leaf icon and the name's leading offset.
class ORVLibraryLayerCellView : public plat::TableCellView {
public:
    static constexpr const char* kIdentifier = "LayerCell";
    using plat::TableCellView::TableCellView;
    std::string className() const override { return "ORVLibraryLayerCellView"; }
    std::weak_ptr<plat::TextField> nameLabel;
    std::weak_ptr<plat::ImageView> typeImageView;
    std::weak_ptr<plat::LayoutConstraint> indentConstraint;
    // Moves the name to the offset (the constraint's constant and the label's place).
    void setIndent(double indent);
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

// A visibility row: a switch over the `visible` flag of its layer, which the canvas also reads.
class ORVLibraryVisibleCellView : public plat::TableCellView {
public:
    static constexpr const char* kIdentifier = "VisibleCell";
    using plat::TableCellView::TableCellView;
    std::string className() const override { return "ORVLibraryVisibleCellView"; }
    std::weak_ptr<plat::Button> visibleButton;
    std::shared_ptr<LayerProjection> layerProjection;
    LayerPtr rootLayer;
    std::optional<plat::Image> visibleImage, invisibleImage;

    void visibleAction(const plat::ObjectPtr& sender);
    // Flips the flag and the switch, then draws the canvas again without (or with) the layer.
    void toggleVisibility();
    // The switch as the flag stands.
    void showVisibility(bool visible);
};

class ORVLibraryLayersViewController : public plat::ViewController,
                                       public plat::OutlineViewDataSource,
                                       public plat::OutlineViewDelegate {
public:
    static constexpr const char* kShapeImageName = "layer-shape";
    static constexpr const char* kTextImageName = "tab-fonts";
    static constexpr const char* kVisibleImageName = "layer-visible";
    static constexpr const char* kInvisibleImageName = "layer-invisible";
    static constexpr const char* kLayerColumn = "layer";
    static constexpr const char* kVisibleColumn = "visible";
    static constexpr double kRowHeight = 27;
    static constexpr double kGroupIndent = 4;
    static constexpr double kLeafIndent = 32;
    // A search is shown this long after it ran, so that typing stays quick.
    static constexpr double kSearchApplyDelay = 0.1;

    std::string className() const override { return "ORVLibraryLayersViewController"; }
    std::shared_ptr<ORVLibraryLayersViewController> selfPtr() {
        return std::static_pointer_cast<ORVLibraryLayersViewController>(shared_from_this());
    }

    std::weak_ptr<plat::ScrollView> layersScrollView;
    std::weak_ptr<plat::OutlineView> layersOutlineView;
    std::weak_ptr<plat::TableColumn> layerColumn;
    std::weak_ptr<plat::TableColumn> visibleColumn;
    std::shared_ptr<LayerProjection> layerProjection;
    std::shared_ptr<CanvasPreviewPanel> previewPanelController;
    LayerPtr rootLayer;
    LayerSet foundNodes;
    std::string searchString;
    std::optional<plat::Image> layerShapeImage, layerTextImage, layerVisibleImage, layerInvisibleImage;

    // The four icons of the bundle; a missing one stays empty.
    void loadImages(const std::shared_ptr<plat::Bundle>& bundle);
    // Filters the tree by the text (empty: the whole tree); the outline shows it 0.1 s later.
    // True when something was found.
    bool search(const std::string& text);
    void applySearchResult();
    // The layers of the selected rows, in row order.
    std::vector<LayerPtr> selectedLayers() const;
    // Selects exactly the rows of the layers, expanding their ancestors; layers without a row
    // add nothing, an empty list clears the selection.
    void selectRows(const std::vector<LayerPtr>& layers);
    // The canvas's chosen layers become the selection (the view appears).
    void selectChosenLayers();
    // The children the outline lists under an item (its own root: the root layer's).
    std::vector<LayerPtr> childLayers(const plat::ObjectPtr& item) const;
    // Where the search text is marked in the name as shown, in UTF-16 units.
    static std::optional<plat::Range> highlightRange(const std::string& name, const std::string& text);

    void loadView() override;
    void viewDidAppear() override;

    long numberOfChildren(plat::OutlineView&, const plat::ObjectPtr& item) override;
    plat::ObjectPtr child(plat::OutlineView&, long index, const plat::ObjectPtr& item) override;
    bool isItemExpandable(plat::OutlineView&, const plat::ObjectPtr& item) override;
    plat::Value objectValue(plat::OutlineView&, const plat::TableColumnPtr&,
                            const plat::ObjectPtr& item) override;
    plat::ViewPtr viewFor(plat::OutlineView& outline, const plat::TableColumnPtr& column,
                          const plat::ObjectPtr& item) override;
    std::optional<double> heightOfRowByItem(plat::OutlineView&, const plat::ObjectPtr&) override {
        return kRowHeight;
    }
    void selectionDidChange(plat::OutlineView& outline) override;

private:
    plat::ViewPtr makeCellView(plat::OutlineView& outline, const plat::TableColumnPtr& column,
                               const plat::ObjectPtr& item);
};

}  // namespace mirelo
