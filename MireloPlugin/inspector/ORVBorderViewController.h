#pragma once
// One border of the selected layer under its colour or gradient panel: its position and
// thickness, applied to the views selected in Interface Builder as a stroke, checked against
// them, and the "CALayer+Extensions" helper file as a snippet. Each shown result scrolls the
// panel into view and flashes its snippet area once.
#include <functional>
#include <memory>
#include <string>

#include "inspector/InspectorButtons.h"
#include "inspector/InspectorViews.h"
#include "inspector/PanelInterfaces.h"
#include "inspector/ValuePanelSupport.h"

namespace mirelo {

inline constexpr const char* kBorderScrollViewMissing = "Couldn't find scrollview in BorderViewController.view superviews!";

class ORVBorderViewController : public ORVInspectorViewController,
                                public AppliableInspectorViewController,
                                public CheckingInspectorViewController,
                                public BorderPanel,
                                public BorderedPanel,
                                public FlashingSnippetArea {
public:
    std::string className() const override { return "ORVBorderViewController"; }
    std::string description() const override { return "Border"; }
    void loadView() override;

    std::weak_ptr<plat::TextField> thicknessPlaceholder;
    std::weak_ptr<ORVBorderedView> borderedViewOutlet;
    std::weak_ptr<plat::TextField> thicknessLabel;
    // The converted thickness shown and applied.
    double thickness = 0;
    // The design's thickness was not finite or beyond any view's size: shown as absent, never applied.
    bool thicknessRefused() const { return thicknessRefused_; }
    // The thickness or the colour panel's colour was refused: the apply stays hidden.
    bool valuesRefused() const;
    std::weak_ptr<plat::LayoutConstraint> heightConstraint;
    std::weak_ptr<plat::View> separator;
    // A solid border's colour panel (its colour is the one applied), or a gradient border's panel.
    std::shared_ptr<plat::ViewController> colorViewController;
    InspectorPanelPtr gradientViewController;
    std::weak_ptr<ORVInspectorButton> applyBorderButton;

    std::shared_ptr<ORVBorderedView> borderedView() const override { return borderedViewOutlet.lock(); }
    void setBorder(const std::shared_ptr<Border>& border, const LayerPtr& rootLayer, const CodeUnit& unit) override;
    void setColorViewController(const std::shared_ptr<plat::ViewController>& panel) override;
    void setGradientViewController(const InspectorPanelPtr& panel) override { gradientViewController = panel; }
    // The colour applied: the colour panel's; none for a gradient border.
    std::optional<plat::Color> strokeColor() const;

    void applyBorderAction(const plat::ObjectPtr& sender);
    void snippetAction(const plat::ObjectPtr& sender);
    void showApplyButton(bool show) override;
    void apply(const std::shared_ptr<ORVIBView>& view, bool showResult) override;
    void applyToSelection() override { applyBorderAction(nullptr); }
    void checkApplied(const std::shared_ptr<ORVIBView>& view, std::function<void(bool)> completion) override;

protected:
    void scrollIntoView() override;

private:
    std::shared_ptr<plat::LayoutConstraint> heightConstraint_;
    bool thicknessRefused_ = false;
};

}  // namespace mirelo
