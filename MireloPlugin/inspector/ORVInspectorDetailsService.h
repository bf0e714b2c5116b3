#pragma once
// Builds one section of the inspector column for one kind of value of a layer: the section with
// its title, its panels made by the inspector service and configured, laid out under the header.
// Values a panel cannot be made for (a fill or shadow without colour, a border without fill) are
// left out; the section is returned all the same.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inspector/ORVInspectorService.h"
#include "inspector/PanelInterfaces.h"

namespace mirelo {

class ORVInspectorDetailsService {
public:
    using PluginPtr = std::shared_ptr<InspectorPlugin>;
    using SectionPtr = std::shared_ptr<ORVDisclosureViewController>;

    SectionPtr viewSection(const LayerPtr& layer, const LayerPtr& rootLayer, const std::string& bundleId,
                           const PluginPtr& plugin);
    SectionPtr constraintsSection(const LayerPtr& layer, const PluginPtr& plugin);
    // The preview panel's "Dimensions" section around the dimensions panel.
    SectionPtr dimensionsSection(const PluginPtr& plugin);
    SectionPtr cornersSection(const LayerPtr& layer, const std::shared_ptr<CornerRadiusConverter>& converter,
                              int unitIndex, bool useUnitTable, const PluginPtr& plugin);
    SectionPtr assetSection(const LayerPtr& layer, const std::shared_ptr<ImageInspectorDelegate>& delegate,
                            const MireloBundleItemPtr& bundle, const PluginPtr& plugin);
    // One gradient fill.
    SectionPtr gradientFillsSection(const std::shared_ptr<Gradient>& gradient, const ColorNames& names,
                                    const PluginPtr& plugin);
    // The plain fills, one colour panel per fill that has a colour.
    SectionPtr fillsSection(const std::vector<std::shared_ptr<Fills>>& fills, const ColorNames& names,
                            const PluginPtr& plugin);
    // Untitled: the caller names it "Shadows" or "Inner Shadows".
    SectionPtr shadowsSection(const std::vector<std::shared_ptr<Shadow>>& shadows, const ColorNames& names,
                              const PluginPtr& plugin, const LayerPtr& rootLayer);
    SectionPtr bordersSection(const std::vector<std::shared_ptr<Border>>& borders, const ColorNames& names,
                              const PluginPtr& plugin, const LayerPtr& rootLayer, const CodeUnit& unit);

    InspectorPanelPtr makeGradientPanel(const Gradient& gradient, const ColorNames& names, const PluginPtr& plugin);
    InspectorPanelPtr makeGradientColorPanel(const RGBAColorModelPtr& color, const std::optional<std::string>& name,
                                             std::optional<std::int64_t> location, const PluginPtr& plugin);
    // The border panel of one border, holding the colour or gradient panel of its fill.
    InspectorPanelPtr makeBorderPanel(const std::shared_ptr<Border>& border, const ColorNames& names,
                                      const PluginPtr& plugin, const LayerPtr& rootLayer, const CodeUnit& unit);

private:
    SectionPtr makeSection(const std::optional<std::string>& title);
    // A stack section: the stack first among the panels, each panel's view added from the top.
    std::shared_ptr<ORVStackViewController> addStack(const SectionPtr& section, const PluginPtr& plugin);
    void addToStack(const SectionPtr& section, const std::shared_ptr<ORVStackViewController>& stack,
                    const InspectorPanelPtr& panel);
    void finish(const SectionPtr& section, const plat::ViewPtr& content);
    InspectorPanelPtr makeColourPanel(const RGBAColorModelPtr& color, const ColorNames& names,
                                      const PluginPtr& plugin, FillInspectorState state);
};

}  // namespace mirelo
