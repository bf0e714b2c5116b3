#pragma once
// The Constraints section's panel: the design tool's pinning of the layer as a short table of
// Auto Layout constraints (icon, name, number), added to each view selected in Interface Builder
// with one command per view.
#include <memory>
#include <string>
#include <vector>

#include "inspector/InspectorViews.h"
#include "inspector/PanelInterfaces.h"
#include "ui/TableView.h"

namespace mirelo {

class ORVConstraintsViewController : public ORVInspectorViewController,
                                     public ConstraintsPanel,
                                     public plat::TableViewDataSource,
                                     public plat::TableViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "Cell";
    static constexpr double kRowHeight = 30;
    // What the table's height grows by per row (more than a row's height).
    static constexpr double kTableHeightPerRow = 32.5;

    std::string className() const override { return "ORVConstraintsViewController"; }
    std::string description() const override { return "Constraints"; }
    void loadView() override;

    std::weak_ptr<ORVConstraintsScrollView> constraintsScrollView;
    std::weak_ptr<plat::TableView> constraintsTableView;
    std::weak_ptr<plat::LayoutConstraint> tableHeightConstraint;
    std::weak_ptr<plat::Button> applyConstraintsButton;
    std::vector<std::shared_ptr<Constraint>> constraintsArray;
    LayerPtr layer;

    // ConstraintsPanel.
    void setLayer(const LayerPtr& l) override { layer = l; }
    void update() override { updateConstraints(); }
    // The rows of the layer's pinning record, in the table's fixed order; without a record the
    // table keeps its height and rows.
    void updateConstraints();

    long numberOfRows(plat::TableView&) override { return long(constraintsArray.size()); }
    plat::ViewPtr viewFor(plat::TableView& table, const plat::TableColumnPtr& column, long row) override;
    std::optional<double> heightOfRow(plat::TableView&, long) override { return kRowHeight; }

    // One command per selected view with the whole list, also when it is empty.
    void applyConstraints(const plat::ObjectPtr& sender);
    void showApplyButton(bool show) override;

private:
    std::shared_ptr<plat::LayoutConstraint> heightConstraint_;
};

}  // namespace mirelo
