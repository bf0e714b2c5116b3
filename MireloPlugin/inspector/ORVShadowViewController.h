#pragma once
// One drop or inner shadow of the selected layer under its colour panel: offsets, blur and spread
// in the design's units; the colour, offsets and blur (read back from the labels) applied to the
// views selected in Interface Builder and checked against them; the "CALayer+Extensions" helper
// file as a snippet. Each shown result scrolls the panel into view and flashes its snippet area.
#include <functional>
#include <memory>
#include <string>

#include "inspector/InspectorButtons.h"
#include "inspector/InspectorViews.h"
#include "inspector/PanelInterfaces.h"
#include "inspector/ValuePanelSupport.h"

namespace mirelo {

class ORVFillViewController;

class ORVShadowViewController : public ORVInspectorViewController,
                                public AppliableInspectorViewController,
                                public CheckingInspectorViewController,
                                public ShadowPanel,
                                public BorderedPanel,
                                public FlashingSnippetArea {
public:
    std::string className() const override { return "ORVShadowViewController"; }
    std::string description() const override { return "Shadow"; }
    void loadView() override;

    std::weak_ptr<plat::TextField> offsetXPlaceholder, offsetYPlaceholder, radiusPlaceholder, blurPlaceholder;
    std::weak_ptr<ORVBorderedView> borderedViewOutlet;
    std::weak_ptr<plat::TextField> blurLabel, radiusLabel, offsetXLabel, offsetYLabel;
    std::weak_ptr<ORVInspectorButton> applyShadowButton;
    std::weak_ptr<plat::LayoutConstraint> heightConstraint;
    std::weak_ptr<plat::View> separator;
    std::shared_ptr<ORVFillViewController> colorViewController;

    std::shared_ptr<ORVBorderedView> borderedView() const override { return borderedViewOutlet.lock(); }
    // Each value the shadow has, divided by the design's multiplier and rounded to hundredths,
    // written as its shortest float text with the design's unit.
    void setShadow(const std::shared_ptr<Shadow>& shadow, const LayerPtr& rootLayer) override;
    void setColorViewController(const InspectorPanelPtr& panel) override;

    // The values applied and compared, read back from the labels: each the decimal number at the
    // start of its label (an offset shown as 2.5pt applies 2.5), 0 when it starts with none.
    plat::Point offset() const;
    double blur() const;
    // An offset or blur of the design that is not finite or beyond any view's size, or a colour no
    // XIB can hold: shown as absent, the apply hidden and nothing queued.
    bool valuesRefused() const;

    void applyShadowAction(const plat::ObjectPtr& sender);
    void snippetAction(const plat::ObjectPtr& sender);
    void showApplyButton(bool show) override;
    void apply(const std::shared_ptr<ORVIBView>& view, bool showResult) override;
    void applyToSelection() override { applyShadowAction(nullptr); }
    void checkApplied(const std::shared_ptr<ORVIBView>& view, std::function<void(bool)> completion) override;

protected:
    void scrollIntoView() override;

private:
    std::shared_ptr<plat::LayoutConstraint> heightConstraint_;
    void hideRefusedApply();
    bool valueRefused_ = false;
};

}  // namespace mirelo
