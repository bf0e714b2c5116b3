#pragma once
// The ruler panel of the preview panel: the ruler's crossing as x and y fields, which move the
// ruler when edited, and its distances to the first chosen layer, each of which an apply button
// sets as the constant of the layout constraints selected in Interface Builder. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Bundle.h"
#include "ibautomation/AXIBService.h"
#include "inspector/InspectorHost.h"
#include "model/BubbleState.h"
#include "model/Layer.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"
#include "viewer/Measurment.h"
#include "viewer/PreviewPanelController.h"

namespace mirelo {

class MireloCanvasController;

// The plugin window's content controller as the ruler panel reaches the canvas through it.
class RulerPanelDelegate {
public:
    virtual ~RulerPanelDelegate() = default;
    // Nothing while the window shows no canvas.
    virtual std::shared_ptr<MireloCanvasController> rulerCanvasController() const = 0;
};

class RulerMeasurmentViewController : public plat::ViewController,
                                      public plat::TextFieldDelegate,
                                      public RulerMeasurementPanel {
public:
    static constexpr const char* kNibName = "RulerMeasurmentViewController";
    static constexpr const char* kFailedMessage = "Failed to apply the dimension!";
    static constexpr const char* kFailedInformative = "Make sure a constraint is selected and try again.";

    static std::shared_ptr<RulerMeasurmentViewController> make(const std::string& nibName,
                                                               const std::shared_ptr<plat::Bundle>& bundle,
                                                               const std::shared_ptr<InspectorPlugin>& plugin,
                                                               const std::shared_ptr<RulerPanelDelegate>& delegate);
    // As an interface file builds it: the initial values, no plugin and no delegate.
    static std::shared_ptr<RulerMeasurmentViewController> makeFromArchive();
    explicit RulerMeasurmentViewController(std::string nibName);

    std::string className() const override { return kNibName; }

    // Outlets, set by the interface file.
    std::weak_ptr<plat::TextField> xTextField, yTextField;
    std::weak_ptr<plat::Button> applyLeftButton, applyRightButton, applyTopButton, applyBottomButton;
    // The labels the margin texts are shown in.
    std::weak_ptr<plat::TextField> leftMarginLabel, rightMarginLabel, topMarginLabel, bottomMarginLabel;

    std::weak_ptr<RulerPanelDelegate> delegate;
    std::weak_ptr<InspectorPlugin> plugin;
    std::shared_ptr<plat::Bundle> bundle;

    // Displayed units, one decimal; observable under their names, shown in the x and y fields.
    float rulerCenterX() const { return rulerCenterX_; }
    float rulerCenterY() const { return rulerCenterY_; }
    void setRulerCenterX(float value);
    void setRulerCenterY(float value);
    double baseline = 1.0;
    // The distances an apply button sets, in displayed units, never negative.
    std::optional<double> left, right, top, bottom;
    // The distances as shown (number and unit); observable under their names.
    const std::optional<std::string>& leftMargin() const { return leftMargin_; }
    const std::optional<std::string>& rightMargin() const { return rightMargin_; }
    const std::optional<std::string>& topMargin() const { return topMargin_; }
    const std::optional<std::string>& bottomMargin() const { return bottomMargin_; }

    // RulerMeasurementPanel: margins and point in design pixels, as the ruler service gives them.
    std::shared_ptr<plat::ViewController> controller() override;
    void updateMeasurement(const std::optional<RectMargins>& margins, const LayerPtr& rootLayer, double multiplier,
                           double x, double y) override;

    // An edit of the x or y field moves the canvas's ruler there.
    void controlTextDidEndEditing(plat::TextField& field) override;
    // The four apply buttons' action.
    void actionApply(const plat::ObjectPtr& sender);
    // The result bubble at the panel's top left, fading out.
    void showBubble(BubbleState state);

    void viewDidLoad() override;

private:
    enum class MarginSlot { left, right, top, bottom };
    void setMargin(MarginSlot slot, const std::optional<double>& value, const Layer* unitLayer);
    void showCenter();
    void applyValue(AXIBService& transaction, double value);

    float rulerCenterX_ = 0, rulerCenterY_ = 0;
    std::optional<std::string> leftMargin_, rightMargin_, topMargin_, bottomMargin_;
};

}  // namespace mirelo
