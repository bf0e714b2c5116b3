#pragma once
// What the preview panel needs of the layer inspector: makers of its sections and panels. Each
// maker may give nothing, and the panel then leaves that section out. The inspector registers
// its makers here; until then the panel shows what it can without them.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/Layer.h"
#include "model/MireloTextModel.h"
#include "model/StyleModel.h"
#include "service/BundleItem.h"
#include "service/ProjectItem.h"
#include "ui/ViewController.h"

namespace mirelo {

class PreviewPanelDelegate;
class PreviewPanelPlugin;

// Inputs of the text panel of one style run.
struct TextPanelInputs {
    LayerPtr layer;
    LayerPtr rootLayer;
    MireloProjectItemPtr projectItem;
    MireloBundleItemPtr bundleItem;
    std::shared_ptr<TextStyleModel> textStyleItem;
    std::shared_ptr<ParagraphStyleModel> paragraphStyleItem;
    std::optional<std::string> textStyleName;
    std::optional<std::string> postscriptName;
    std::map<std::string, std::string> namesOfColors;
    bool isAttributed = false;
    double baseline = 1;
    std::optional<plat::Size> containerSize;
};

struct InspectorMakers {
    using Section = std::shared_ptr<plat::ViewController>;
    using Colors = std::map<std::string, std::string>;

    // The inspector header (code-notation and apply-all buttons) and the apply-all controller;
    // both take the current sections.
    std::function<Section()> makeHeaderViewController;
    std::function<Section()> makeApplyAllViewController;
    std::function<void(const Section& controller, const std::vector<Section>& sections)> setControllers;
    // "Dimensions": a titled section holding the dimensions panel.
    std::function<Section()> makeDimensionsSection;
    // The list panel of several layers, already sorted, its summary updated.
    std::function<Section(const std::vector<LayerPtr>& layers, const std::string& bundleId, const LayerPtr& root)>
        makeMultipleSelection;

    std::function<Section(const LayerPtr& layer, const LayerPtr& root, const std::string& bundleId)> viewSection;
    std::function<Section(const LayerPtr& layer, const std::shared_ptr<PreviewPanelDelegate>& delegate,
                          const LayerPtr& root)>
        cssSection;
    std::function<Section(const LayerPtr& layer)> resizingSection;
    std::function<Section(const LayerPtr& layer)> constraintsSection;
    std::function<Section(const LayerPtr& layer, double rootMultiplier)> cornersSection;
    std::function<Section(const LayerPtr& layer, const std::shared_ptr<PreviewPanelDelegate>& delegate,
                          const MireloBundleItemPtr& design)>
        assetSection;
    std::function<Section(const std::shared_ptr<Gradient>& gradient, const Colors& colors)> fillsSection;
    std::function<Section(const std::vector<std::shared_ptr<Fills>>& fills, const Colors& colors)> textFillsSection;
    std::function<Section(const std::vector<std::shared_ptr<Shadow>>& shadows, const Colors& colors,
                          const LayerPtr& root)>
        shadowsSection;
    std::function<Section(const std::vector<std::shared_ptr<Border>>& borders, const Colors& colors,
                          const LayerPtr& root)>
        bordersSection;
    std::function<Section(const LayerPtr& layer, const MireloBundleItemPtr& design, const MireloProjectItemPtr& project)>
        attributedTextPanel;
    std::function<Section(const TextPanelInputs& inputs)> textPanel;

    // Makes the makers of one window, bound to its plugin (the application registers it).
    std::function<InspectorMakers(const std::shared_ptr<PreviewPanelPlugin>& plugin)> bind;

    // The makers in use (all empty until the inspector registers its own).
    static InspectorMakers& shared();
    // The shared makers bound to the plugin when a binder is registered; else the shared makers.
    static InspectorMakers forPlugin(const std::shared_ptr<PreviewPanelPlugin>& plugin);
};

}  // namespace mirelo
