#pragma once
// Shown instead of the inspector's sections while several layers are selected: their names, how
// many there are, the size of the area they cover in design pixels, and an export button when one
// of them is a vector shape.
#include <memory>
#include <string>
#include <vector>

#include "inspector/InspectorViews.h"
#include "model/Layer.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace mirelo {

class MultipleLayerSelectionViewController : public plat::ViewController,
                                             public plat::TableViewDataSource,
                                             public plat::TableViewDelegate {
public:
    // Loads its view (the layout "MultipleLayerSelectionViewController") at once.
    static std::shared_ptr<MultipleLayerSelectionViewController> make(std::vector<LayerPtr> layers,
                                                                      std::string bundleId, LayerPtr rootLayer);
    std::string className() const override { return "MultipleLayerSelectionViewController"; }
    void loadView() override;

    std::weak_ptr<ORVConstraintsScrollView> layersScrollView;
    std::weak_ptr<plat::TableView> layersTableView;
    std::weak_ptr<plat::LayoutConstraint> contentViewHeightConstraint;
    std::weak_ptr<plat::TextField> selectedTitleLabel, outputWidthLabel, outputHeightLabel;
    std::weak_ptr<plat::Button> exportButton;
    std::vector<LayerPtr> layers;
    std::string bundleId;
    double kHeightOfRow = 17;
    LayerPtr rootLayer;

    // Fills the labels, the content height and the export button.
    void updateSummary();
    // Opens the export window with the layers in reverse selection order.
    void actionExport(const plat::ObjectPtr& sender);

    long numberOfRows(plat::TableView&) override { return long(layers.size()); }
    plat::Value objectValue(plat::TableView&, const plat::TableColumnPtr&, long row) override;
    // The row's text cell: the layer's name, as the list's text column draws it.
    plat::ViewPtr viewFor(plat::TableView& table, const plat::TableColumnPtr& column, long row) override;
    std::optional<double> heightOfRow(plat::TableView&, long) override { return kHeightOfRow; }

private:
    MultipleLayerSelectionViewController() = default;
    std::shared_ptr<plat::LayoutConstraint> heightConstraint_;
};

}  // namespace mirelo
