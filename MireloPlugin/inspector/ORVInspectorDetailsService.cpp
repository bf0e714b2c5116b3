/*
 * Turns a layer's values into finished inspector sections. A section method makes a disclosure
 * section, gets its panels from ORVInspectorService with their views already loaded, configures
 * each through the interface it adopts, appends it to the section and ends in `finish`. Sections
 * that can hold several panels, such as fills, shadows and borders, go through a stack whose view
 * becomes the disclosed content; the others disclose their one panel's view directly. Nothing is
 * kept between calls, so whatever a panel needs comes in as an argument. The casts to panel
 * interfaces are used without a null check because the service aborts on a scene of the wrong
 * kind.
 */
#include "inspector/ORVInspectorDetailsService.h"

#include "utilities/ColorUtils.h"

namespace mirelo {

// Looks the colour up by its hex code in three steps: the design's own names first, then the known
// named colours, then whatever ColorUtils derives from the code. A design name therefore wins over
// a common name for the same hex, and two colours with equal hex codes get the same name.
std::optional<std::string> colorName(const RGBAColorModel& color, const ColorNames& designNames) {
    const std::string hex = color.hexCode();
    if (auto it = designNames.find(hex); it != designNames.end()) return it->second;
    if (auto named = ColorUtils::namedColors().nameForKey(hex)) return named;
    return ColorUtils::colorName(hex);
}

// Does nothing for a panel that does not adopt BorderedPanel or whose bordered view is gone, so
// callers need not know which panels have a border.
void setBorderedStyle(const std::shared_ptr<ORVInspectorViewController>& panel, BorderedViewStyle style) {
    auto bordered = std::dynamic_pointer_cast<BorderedPanel>(panel);
    if (!bordered) return;
    if (auto view = bordered->borderedView()) view->style = style;
}

namespace {
// Without this the view's autoresizing mask would be translated into constraints of its own, which
// can conflict with explicit ones.
void useConstraints(const std::shared_ptr<plat::ViewController>& controller) {
    controller->view()->setTranslatesAutoresizingMaskIntoConstraints(false);
}

// Falls back to hex when there is no plugin to ask.
MireloColorMode colorModeOf(const ORVInspectorDetailsService::PluginPtr& plugin) {
    return plugin ? plugin->colorMode() : MireloColorMode::hex;
}
}  // namespace

// Without a title the header label keeps the text its scene gave it; shadowsSection relies on this
// to leave the naming to its caller.
ORVInspectorDetailsService::SectionPtr ORVInspectorDetailsService::makeSection(const std::optional<std::string>& title) {
    auto section = ORVInspectorService::makeDisclosureView();
    useConstraints(section);
    if (title)
        if (auto label = section->headerLabel.lock()) label->setStringValue(*title);
    return section;
}

// Call once per section and before any addToStack, which takes the stack returned here. Appending
// it at once puts the stack ahead of its panels.
std::shared_ptr<ORVStackViewController> ORVInspectorDetailsService::addStack(const SectionPtr& section,
                                                                            const PluginPtr& plugin) {
    auto stack = ORVInspectorService::makeStackView(plugin);
    useConstraints(stack);
    section->appendViewController(stack);
    return stack;
}

// The panel's controller goes to the section while its view goes into the stack's view. Code that
// walks the section's controllers therefore meets stacked panels directly and need not look inside
// the stack.
void ORVInspectorDetailsService::addToStack(const SectionPtr& section,
                                            const std::shared_ptr<ORVStackViewController>& stack,
                                            const InspectorPanelPtr& panel) {
    useConstraints(panel);
    section->appendViewController(panel);
    if (auto view = stack->stackView.lock()) view->addViewAtTop(panel->view());
}

// Sets the content before laying it out, since the layout works on the disclosed view. Stacked
// sections call this only after their last panel is added, so the layout sees the complete
// content.
void ORVInspectorDetailsService::finish(const SectionPtr& section, const plat::ViewPtr& content) {
    section->setDisclosedView(content);
    section->layoutDisclosedView();
}

// The layer, root layer and shape file are all set before updateView, so that the refresh shows
// them together.
ORVInspectorDetailsService::SectionPtr ORVInspectorDetailsService::viewSection(const LayerPtr& layer,
                                                                               const LayerPtr& rootLayer,
                                                                               const std::string& bundleId,
                                                                               const PluginPtr& plugin) {
    auto section = makeSection("View");
    auto panel = ORVInspectorService::makeSizeInspector(plugin, bundleId);
    useConstraints(panel);
    auto size = std::dynamic_pointer_cast<SizePanel>(panel);
    size->configure(layer, rootLayer);
    // A null layer is allowed here: it passes no URL instead of being asked for one.
    size->setShapeFileURL(layer ? layer->svgURL(bundleId) : std::nullopt);
    size->updateView();
    section->appendViewController(panel);
    finish(section, panel->view());
    return section;
}

// The layer has to be set before `update`, which refreshes the panel from it.
ORVInspectorDetailsService::SectionPtr ORVInspectorDetailsService::constraintsSection(const LayerPtr& layer,
                                                                                      const PluginPtr& plugin) {
    auto section = makeSection("Constraints");
    auto panel = ORVInspectorService::makeConstraintsViewController(plugin);
    useConstraints(panel);
    auto constraints = std::dynamic_pointer_cast<ConstraintsPanel>(panel);
    constraints->setLayer(layer);
    constraints->update();
    section->appendViewController(panel);
    finish(section, panel->view());
    return section;
}

// Takes no layer: the panel gets the plugin and nothing else from here.
ORVInspectorDetailsService::SectionPtr ORVInspectorDetailsService::dimensionsSection(const PluginPtr& plugin) {
    auto section = makeSection("Dimensions");
    auto panel = ORVInspectorService::makeDimensionsInspector(plugin);
    useConstraints(panel);
    section->appendViewController(panel);
    finish(section, panel->view());
    return section;
}

// The converter and unit choice are handed to the panel unchanged; no radius is computed here.
ORVInspectorDetailsService::SectionPtr ORVInspectorDetailsService::cornersSection(
    const LayerPtr& layer, const std::shared_ptr<CornerRadiusConverter>& converter, int unitIndex, bool useUnitTable,
    const PluginPtr& plugin) {
    auto section = makeSection("Corners");
    auto panel = ORVInspectorService::makeRadiusViewController(plugin);
    useConstraints(panel);
    std::dynamic_pointer_cast<RadiusPanel>(panel)->configure(layer, converter, unitIndex, useUnitTable);
    section->appendViewController(panel);
    finish(section, panel->view());
    return section;
}

// The bundle goes through the service because it must be in the panel before its view loads. The
// delegate and layer are set on the loaded panel, and `update` then brings its view up to date
// with them.
ORVInspectorDetailsService::SectionPtr ORVInspectorDetailsService::assetSection(
    const LayerPtr& layer, const std::shared_ptr<ImageInspectorDelegate>& delegate, const MireloBundleItemPtr& bundle,
    const PluginPtr& plugin) {
    auto section = makeSection("Asset");
    auto panel = ORVInspectorService::makeImageInspector(plugin, bundle);
    useConstraints(panel);
    auto image = std::dynamic_pointer_cast<ImagePanel>(panel);
    image->setDelegate(delegate);
    image->setLayer(layer);
    setBorderedStyle(panel, BorderedViewStyle::none);
    image->update();
    section->appendViewController(panel);
    finish(section, panel->view());
    return section;
}

// A null gradient still gives a titled section, with an empty stack.
ORVInspectorDetailsService::SectionPtr ORVInspectorDetailsService::gradientFillsSection(
    const std::shared_ptr<Gradient>& gradient, const ColorNames& names, const PluginPtr& plugin) {
    auto section = makeSection("Fills");
    auto stack = addStack(section, plugin);
    if (gradient) addToStack(section, stack, makeGradientPanel(*gradient, names, plugin));
    finish(section, stack->stackView.lock());
    return section;
}

// The colour must not be null, since it is dereferenced for its name; the callers test it first.
// `state` tells the panel whether it stands for a shape's fill, a shadow or a border.
InspectorPanelPtr ORVInspectorDetailsService::makeColourPanel(const RGBAColorModelPtr& color, const ColorNames& names,
                                                              const PluginPtr& plugin, FillInspectorState state) {
    auto panel = ORVInspectorService::makeFillViewController(plugin);
    setBorderedStyle(panel, BorderedViewStyle::none);
    std::dynamic_pointer_cast<FillPanel>(panel)->configure(color, colorName(*color, names), colorModeOf(plugin), state);
    return panel;
}

// Panels follow the order of the fills and equal colours are not merged: three fills, one of them
// without a colour, give two panels.
ORVInspectorDetailsService::SectionPtr ORVInspectorDetailsService::fillsSection(
    const std::vector<std::shared_ptr<Fills>>& fills, const ColorNames& names, const PluginPtr& plugin) {
    auto section = makeSection("Fills");
    auto stack = addStack(section, plugin);
    for (const auto& fill : fills)
        if (fill && fill->color)
            addToStack(section, stack, makeColourPanel(fill->color, names, plugin, FillInspectorState::shape));
    finish(section, stack->stackView.lock());
    return section;
}

// Each shadow with a colour adds two panels, its colour and then its settings, so two such shadows
// give four panels in one section.
ORVInspectorDetailsService::SectionPtr ORVInspectorDetailsService::shadowsSection(
    const std::vector<std::shared_ptr<Shadow>>& shadows, const ColorNames& names, const PluginPtr& plugin,
    const LayerPtr& rootLayer) {
    auto section = makeSection(std::nullopt);
    auto stack = addStack(section, plugin);
    for (const auto& shadow : shadows) {
        if (!shadow || !shadow->color) continue;
        auto colour = makeColourPanel(shadow->color, names, plugin, FillInspectorState::shadow);
        // Hides the colour panel's own apply button, as this colour is part of a shadow and not a
        // fill by itself.
        colour->showApplyButton(false);
        addToStack(section, stack, colour);
        auto panel = ORVInspectorService::makeShadowInspector(plugin);
        setBorderedStyle(panel, BorderedViewStyle::bottomLineWithIndent);
        auto shadowPanel = std::dynamic_pointer_cast<ShadowPanel>(panel);
        shadowPanel->setShadow(shadow, rootLayer);
        // The shadow panel gets the very controller that was just stacked, not a copy, so both
        // work with the same colour panel.
        shadowPanel->setColorViewController(colour);
        addToStack(section, stack, panel);
    }
    finish(section, stack->stackView.lock());
    return section;
}

// For each border the fill's panel comes first and the border's own panel after it. A gradient
// takes precedence: a fill that has both a gradient and a colour shows only the gradient here.
ORVInspectorDetailsService::SectionPtr ORVInspectorDetailsService::bordersSection(
    const std::vector<std::shared_ptr<Border>>& borders, const ColorNames& names, const PluginPtr& plugin,
    const LayerPtr& rootLayer, const CodeUnit& unit) {
    auto section = makeSection("Borders");
    auto stack = addStack(section, plugin);
    for (const auto& border : borders) {
        if (!border || !border->fills) continue;
        const auto& fill = *border->fills;
        if (fill.gradient) {
            addToStack(section, stack, makeGradientPanel(*fill.gradient, names, plugin));
        } else if (fill.color) {
            auto colour = makeColourPanel(fill.color, names, plugin, FillInspectorState::border);
            colour->showApplyButton(false);
            addToStack(section, stack, colour);
        }
        // Added even when the fill has neither gradient nor colour. makeBorderPanel creates its
        // own colour or gradient controller, separate from the one stacked above.
        addToStack(section, stack, makeBorderPanel(border, names, plugin, rootLayer, unit));
    }
    finish(section, stack->stackView.lock());
    return section;
}

// Adds one stop panel per stop that has a colour, in the gradient's order, each with its own
// resolved name. The preview gets the whole gradient, including stops that were passed over: of
// three stops with one lacking a colour, two get panels.
InspectorPanelPtr ORVInspectorDetailsService::makeGradientPanel(const Gradient& gradient, const ColorNames& names,
                                                                const PluginPtr& plugin) {
    auto panel = ORVInspectorService::makeGradientInspector(plugin);
    setBorderedStyle(panel, BorderedViewStyle::bottomLineWithIndent);
    useConstraints(panel);
    auto gradientPanel = std::dynamic_pointer_cast<GradientPanel>(panel);
    for (const auto& stop : gradient.colors) {
        if (!stop || !stop->color) continue;
        gradientPanel->addStopPanel(
            makeGradientColorPanel(stop->color, colorName(*stop->color, names), stop->locationPercentage, plugin));
    }
    gradientPanel->showPreview(gradient);
    return panel;
}

// Both the name and the location may be absent and are passed on as they are, leaving their
// display to the panel.
InspectorPanelPtr ORVInspectorDetailsService::makeGradientColorPanel(const RGBAColorModelPtr& color,
                                                                     const std::optional<std::string>& name,
                                                                     std::optional<std::int64_t> location,
                                                                     const PluginPtr& plugin) {
    auto panel = ORVInspectorService::makeGradientColorViewController(plugin);
    setBorderedStyle(panel, BorderedViewStyle::none);
    useConstraints(panel);
    std::dynamic_pointer_cast<GradientColorPanel>(panel)->configure(color, name, location);
    return panel;
}

// Chooses the inner panel by the fill's class, unlike bordersSection, which goes by which value is
// present. Class and value must agree: a fill of class "gradient" that holds only a colour gets no
// inner panel. The inner controller is set before setBorder, so the panel already has it when it
// receives the border.
InspectorPanelPtr ORVInspectorDetailsService::makeBorderPanel(const std::shared_ptr<Border>& border,
                                                              const ColorNames& names, const PluginPtr& plugin,
                                                              const LayerPtr& rootLayer, const CodeUnit& unit) {
    auto panel = ORVInspectorService::makeBorderInspector(plugin);
    auto borderPanel = std::dynamic_pointer_cast<BorderPanel>(panel);
    const auto& fill = border->fills;
    // A missing fill or class becomes an empty string, which matches neither branch, so the border
    // panel is made without an inner one.
    const std::string kind = fill && fill->fillClass ? *fill->fillClass : "";
    if (kind == "solidColor" && fill->color) {
        auto colour = ORVInspectorService::makeColorInspector();
        // Done by hand because makeColorInspector returns a plain view controller, which
        // setBorderedStyle does not accept.
        if (auto bordered = std::dynamic_pointer_cast<BorderedPanel>(colour))
            if (auto view = bordered->borderedView()) view->style = BorderedViewStyle::none;
        std::dynamic_pointer_cast<ColorPanel>(colour)->setColor(fill->color, colorName(*fill->color, names));
        borderPanel->setColorViewController(colour);
    } else if (kind == "gradient" && fill->gradient) {
        borderPanel->setGradientViewController(makeGradientPanel(*fill->gradient, names, plugin));
    }
    setBorderedStyle(panel, BorderedViewStyle::bottomLineWithIndent);
    borderPanel->setBorder(border, rootLayer, unit);
    return panel;
}

}  // namespace mirelo
