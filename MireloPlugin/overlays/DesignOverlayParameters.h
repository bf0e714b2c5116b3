#pragma once
// The parameters window's content: a split view of the design chooser and the parameters pane,
// which hands the overlay model to every pane. The pane's own code handles the four blending radio
// buttons and the five reset buttons; its other controls are bound to the model's keys.
#include <memory>
#include <vector>

#include "overlays/DesignOverlayModel.h"
#include "runtime/KeyValue.h"
#include "ui/Controls.h"
#include "ui/SplitViewController.h"
#include "ui/TableView.h"

namespace mirelo {

class SimulatorOverlayParametersSplitViewController : public plat::SplitViewController {
public:
    std::string className() const override { return "SimulatorOverlayParametersSplitViewController"; }
    // Stored, then given to every child in child order.
    void setRepresentedObject(plat::Value object) override;
};

class DesignOverlayParametersViewController : public plat::ViewController,
                                              public plat::runtime::KeyValueObserver {
public:
    ~DesignOverlayParametersViewController() override;
    std::string className() const override { return "DesignOverlayParametersViewController"; }

    std::shared_ptr<plat::Button> appButton, designButton, invertButton, differenceButton;
    std::shared_ptr<plat::Slider> alphaSlider, portionSlider, xAdjustmentSlider, yAdjustmentSlider, zoomSlider;
    std::shared_ptr<plat::PopUpButton> stretchingPopUp, alignPopUp, valignPopUp;
    std::shared_ptr<plat::Button> resetAlphaButton, resetPortionButton, resetXAdjustmentButton, resetYAdjustmentButton,
        resetZoomButton;

    // Position = blending choice = tag.
    std::vector<std::shared_ptr<plat::Button>> blendingButtons() const {
        return {appButton, designButton, invertButton, differenceButton};
    }
    std::shared_ptr<DesignOverlayModelProtocol> overlayModel() const;

    void blendingRadioButtonAction(const plat::ObjectPtr& sender);
    void resetAlphaClick(const plat::ObjectPtr& sender);
    void resetPortionClick(const plat::ObjectPtr& sender);
    void resetXAdjustmentClick(const plat::ObjectPtr& sender);
    void resetYAdjustmentClick(const plat::ObjectPtr& sender);
    void resetZoomClick(const plat::ObjectPtr& sender);

    void loadView() override;
    void setRepresentedObject(plat::Value object) override;
    void setView(const plat::ViewPtr& view) override;
    void observeValueForKeyPath(const std::string& keyPath, plat::Object& object,
                                const plat::runtime::KeyValueChange& change, void* context) override;

private:
    // One registration per model at most, so the one removal balances it.
    void observe(const std::shared_ptr<DesignOverlayModelProtocol>& model);
    void stopObserving();
    void bindControls();
    std::shared_ptr<DesignOverlayModelProtocol> observed_;
};

// A table that never takes the keyboard focus from another control.
class NSTableViewWithAcceptingNoFirstResponder : public plat::TableView {
public:
    using plat::TableView::TableView;
    std::string className() const override { return "NSTableViewWithAcceptingNoFirstResponder"; }
    bool acceptsFirstResponder() const override { return false; }
};

}  // namespace mirelo
