#pragma once
// The Corners section's panel: the corner radii of a shape in points as highlighted detail text,
// and, when all corners are equal, that radius applied to the views selected in Interface Builder.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "inspector/InspectorButtons.h"
#include "inspector/InspectorViews.h"
#include "inspector/PanelInterfaces.h"

namespace mirelo {

class ORVRadiusViewController : public ORVInspectorViewController,
                                public AppliableInspectorViewController,
                                public CheckingInspectorViewController,
                                public RadiusPanel,
                                public BorderedPanel {
public:
    std::string className() const override { return "ORVRadiusViewController"; }
    std::string description() const override { return "Corner radius"; }
    void loadView() override;

    std::weak_ptr<ORVBorderedView> borderedViewOutlet;
    std::weak_ptr<plat::TextField> radiusPlaceholder, radiusLabel;
    std::weak_ptr<ORVInspectorButton> applyButton;
    std::weak_ptr<plat::LayoutConstraint> radiusViewHeightConstraint;
    LayerPtr layer;
    // The converter's horizontal radius.
    std::optional<double> value;
    // All corners are equal.
    bool applyAvailable = true;

    std::shared_ptr<ORVBorderedView> borderedView() const override { return borderedViewOutlet.lock(); }
    // The unit after every number is the table's ("dp", "pt", "px") at the index, or "em" without
    // the table.
    void configure(const LayerPtr& layer, const std::shared_ptr<CornerRadiusConverter>& converter, int unitIndex,
                   bool useUnitTable) override;
    void applyAction(const plat::ObjectPtr& sender);
    void showApplyButton(bool show) override;
    // Queues the radius only when the corners are equal: apply-all and the drop of a layer give an
    // asymmetric shape nothing, as its hidden apply button does.
    void apply(const std::shared_ptr<ORVIBView>& view, bool showResult) override;
    void applyToSelection() override { applyAction(nullptr); }
    // True at once without a radius; else the view's radius against it, both whole numbers.
    void checkApplied(const std::shared_ptr<ORVIBView>& view, std::function<void(bool)> completion) override;

private:
    std::shared_ptr<plat::LayoutConstraint> heightConstraint_;
};

}  // namespace mirelo
