#pragma once
// The View section's panel: the layer's name, the view class it is marked as (with a menu to
// change it), its opacity and blending, and its position and size in the design's units; applies
// position, size and opacity to the views selected in Interface Builder and, from apply-all, their
// accessibility identifier; offers the export window and the drawing code of a vector shape. The
// dimensions panel applies two width/height pairs to the layout constraint selected there.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "inspector/InspectorButtons.h"
#include "inspector/InspectorViews.h"
#include "inspector/PanelInterfaces.h"
#include "ui/Menu.h"

namespace mirelo {

class ORVSizeViewController : public ORVInspectorViewController,
                              public AppliableInspectorViewController,
                              public CheckingInspectorViewController,
                              public SizePanel,
                              public BorderedPanel {
public:
    static constexpr double kHeightWithShape = 170;
    static constexpr double kHeightWithoutShape = 150;

    std::string className() const override { return "ORVSizeViewController"; }
    std::string description() const override { return "Opacity"; }
    void loadView() override;
    // The medium interface font on the captions and values.
    void viewDidLoad() override;

    std::weak_ptr<plat::LayoutConstraint> heightConstraint;
    std::weak_ptr<plat::Button> exportButton;
    std::weak_ptr<ORVInspectorButton> snippetButton;
    std::weak_ptr<plat::TextField> namePlaceholder, typePlaceholder, opacityPlaceholder, blendingPlaceholder;
    std::weak_ptr<plat::TextField> opacityLabel, blendingLabel;
    std::weak_ptr<ORVInspectorButton> applyOpacityButton;
    std::weak_ptr<plat::TextField> xPlaceholder, yPlaceholder, wPlaceholder, hPlaceholder;
    std::weak_ptr<ORVBorderedView> borderedViewOutlet;
    std::weak_ptr<plat::TextField> xLabel, yLabel, widthLabel, heightLabel, nameLabel;
    std::weak_ptr<ORVInspectorButton> applyPositionButton, applySizeButton;
    std::weak_ptr<plat::Button> typeButton;

    std::optional<double> x, y, width, height;
    // The layer's opacity as a fraction; none without blend options.
    std::optional<double> alpha;
    std::string bundleId;
    LayerPtr rootLayer;
    LayerPtr layer;

    const std::optional<std::string>& svgUrl() const { return svgUrl_; }
    // 170 points high with the export and snippet buttons for a shape, else 150 without them.
    void setSvgUrl(const std::optional<std::string>& url);

    std::shared_ptr<ORVBorderedView> borderedView() const override { return borderedViewOutlet.lock(); }
    // SizePanel.
    void setBundleIdentifier(const std::string& id) override { bundleId = id; }
    void configure(const LayerPtr& layer, const LayerPtr& rootLayer) override;
    void setShapeFileURL(const std::optional<std::string>& url) override { setSvgUrl(url); }
    void updateView() override {}

    // The type menu over the sender, for the event being handled; nothing without one.
    void chooseTypeAction(const plat::ObjectPtr& sender);
    // Marks the layer, titles the type button and saves the design's markers.
    void chooseMarker(MarkerType type);
    // The menu of the last chooseTypeAction (tests).
    std::shared_ptr<plat::Menu> typeMenu() const { return typeMenu_; }

    void applyOpacityAction(const plat::ObjectPtr& sender);
    void applyPositionAction(const plat::ObjectPtr& sender);
    void applySizeAction(const plat::ObjectPtr& sender);
    void actionExport(const plat::ObjectPtr& sender);
    void snippetAction(const plat::ObjectPtr& sender);
    void showApplyButton(bool show) override;

    // Size, position and opacity without a button, then every selected view's accessibility
    // identifier.
    void applyToSelection() override;
    // Identifier, size, position and alpha (each when known), without callbacks.
    void apply(const std::shared_ptr<ORVIBView>& view, bool showResult) override;
    // The view's alpha against the panel's opacity (1.0 without one), to two decimals.
    void checkApplied(const std::shared_ptr<ORVIBView>& view, std::function<void(bool)> completion) override;

    // Saves the markers of a design after the user marked one of its layers
    // (ORVMarkerService::saveMarkers unless replaced).
    static std::function<void(const LayerPtr& rootLayer, const std::string& bundleId)>& markerSaver();
    // The Swift version of the window's Xcode project handed to the drawing-code window
    // (projectSwiftVersion unless replaced).
    static std::function<std::optional<double>(const std::shared_ptr<ORVIDEService>& ide)>& swiftVersionReader();

private:
    void queueForSelection(const plat::ObjectPtr& sender,
                           const std::function<void(const std::shared_ptr<AXIBViewProxy>&,
                                                    const std::function<void(BubbleState)>&)>& queue);

    // Values no view can hold (not finite, beyond kMaxPanelValue, an opacity outside 0 to 100 %):
    // shown as absent, their Apply hidden and never queued.
    void hideRefusedApplies();
    bool positionRefused_ = false, sizeRefused_ = false, opacityRefused_ = false;
    std::optional<std::string> svgUrl_;
    std::shared_ptr<plat::LayoutConstraint> heightConstraint_;
    std::shared_ptr<plat::Menu> typeMenu_;
};

class ORVDimensionsViewController : public ORVInspectorViewController, public BorderedPanel {
public:
    std::string className() const override { return "ORVDimensionsViewController"; }
    void loadView() override;
    void viewDidLoad() override;

    std::weak_ptr<ORVBorderedView> borderedViewOutlet;
    std::weak_ptr<plat::TextField> width1Label, height1Label, width2Label, height2Label;
    std::weak_ptr<ORVInspectorButton> applyWidth1Button, applyHeight1Button, applyWidth2Button, applyHeight2Button;
    std::weak_ptr<plat::View> secondSection;
    std::optional<double> width1, height1, width2, height2;

    std::shared_ptr<ORVBorderedView> borderedView() const override { return borderedViewOutlet.lock(); }
    void applyWidth1Action(const plat::ObjectPtr& sender) { applyDimension(width1, sender); }
    void applyHeight1Action(const plat::ObjectPtr& sender) { applyDimension(height1, sender); }
    void applyWidth2Action(const plat::ObjectPtr& sender) { applyDimension(width2, sender); }
    void applyHeight2Action(const plat::ObjectPtr& sender) { applyDimension(height2, sender); }
    void showApplyButton(bool show) override;

private:
    // The value into the constant of the layout constraint selected in Interface Builder.
    void applyDimension(std::optional<double> value, const plat::ObjectPtr& sender);
};

}  // namespace mirelo
