#pragma once
// A gradient fill of a shape or a border: a left-to-right preview strip over one stop panel per
// colour, each with its swatch, name, colour text, position and a copy button. Gradients cannot be
// applied to Interface Builder views yet: the apply button only says so.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inspector/InspectorButtons.h"
#include "inspector/InspectorViews.h"
#include "inspector/PanelInterfaces.h"

namespace mirelo {

inline constexpr const char* kGradientComingSoon = "Support for gradient fill is coming soon, please stay tuned!";

class ORVGradientViewController : public ORVInspectorViewController, public GradientPanel, public BorderedPanel {
public:
    std::string className() const override { return "ORVGradientViewController"; }
    void loadView() override;

    std::weak_ptr<ORVBorderedView> borderedViewOutlet;
    std::weak_ptr<ORVColorView> colorView;
    std::weak_ptr<ORVStackView> stackView;
    std::weak_ptr<ORVInspectorButton> applyGradientButton;
    std::vector<InspectorPanelPtr> colorViewControllers;

    std::shared_ptr<ORVBorderedView> borderedView() const override { return borderedViewOutlet.lock(); }
    void addStopPanel(const InspectorPanelPtr& stop) override;
    // The strip: a gradient layer over the preview's bounds from (0, 0.5) to (1, 0.5), whatever the
    // gradient's own kind and points, one colour per stop at its location (within 0...1). A stop
    // whose colour no XIB can hold (see applicableColor) or whose location is not finite is left
    // out, and the apply button stays hidden.
    void showPreview(const Gradient& gradient) override;
    // Alerts that gradients cannot be applied yet; sends nothing.
    void applyGradientAction(const plat::ObjectPtr& sender);
    void showApplyButton(bool show) override;
    bool stopRefused() const { return stopRefused_; }

private:
    bool stopRefused_ = false;
};

class ORVGradientColorViewController : public ORVInspectorViewController,
                                       public GradientColorPanel,
                                       public BorderedPanel {
public:
    std::string className() const override { return "ORVGradientColorViewController"; }
    void loadView() override;
    // "Copy" in the brand colour; the location and name labels hidden while absent.
    void viewDidLoad() override;

    std::weak_ptr<ORVBorderedView> borderedViewOutlet;
    std::weak_ptr<plat::TextField> locationLabel, nameLabel, rgbaLabel;
    std::weak_ptr<ORVColorView> colorView;
    std::weak_ptr<ORVInspectorCopyButton> copyButton;
    std::weak_ptr<ORVInspectorHoverView> copyView;
    // The stop's colour as shown and copied: the design's, clamped into the XIB's ranges; none
    // when no XIB can hold it (see applicableColor).
    RGBAColorModelPtr color;
    std::optional<std::string> name;
    std::optional<std::int64_t> location;

    std::shared_ptr<ORVBorderedView> borderedView() const override { return borderedViewOutlet.lock(); }
    // A colour no XIB can hold is shown as none: no text, no swatch, nothing copied.
    void configure(const RGBAColorModelPtr& color, const std::optional<std::string>& name,
                   std::optional<std::int64_t> location) override;
    void updateColor();
    void updateName();
    void updateLocation();
    // The stop's colour as hex in hex mode, else as code in the stored notation; without a plugin
    // as in rgba mode. Nothing without a colour.
    void copyAction(const plat::ObjectPtr& sender);
};

}  // namespace mirelo
