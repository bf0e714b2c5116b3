/*
 * Connects the layer inspector to each plugin window. installInspector registers two callbacks:
 * one makes an Xcode service for a host window, the other turns a panel plugin into a set of
 * section makers. inspectorMakersFor builds that set as closures which, where they need the
 * plugin, hold it weakly and lock it at each call. A maker typically checks its input and the
 * scenes it needs, then hands over to a section builder or wraps a panel under a title; null means
 * no section. WindowInspectorPlugin answers the panels' questions from the window's plugin, with a
 * fallback for when that plugin is gone.
 */
#include "shell/InspectorInstall.h"

#include <initializer_list>

#include "ibautomation/AXIDEService.h"
#include "inspector/CSSInspectorViewController.h"
#include "inspector/MultipleLayerSelectionViewController.h"
#include "inspector/ORVApplyAllViewController.h"
#include "inspector/ORVInspectorDetailsService.h"
#include "inspector/ORVInspectorHeaderViewController.h"
#include "inspector/ORVInspectorService.h"
#include "inspector/ResizingViewController.h"
#include "inspector/TextInspectorViewController.h"
#include "service/AuthController.h"
#include "overlays/XcodeOverlayWindowController.h"
#include "shell/MireloPlugin.h"
#include "shell/ShellHooks.h"

namespace mirelo {

// The locked pointer lives until the return, so the plugin cannot vanish between the three checks.
// An account with an expired token still counts here; MireloPlugin::hasValidAccount is the
// stricter test.
bool WindowInspectorPlugin::hasAccount() const {
    auto plugin = plugin_.lock();
    return plugin && plugin->auth() && plugin->auth()->account();
}

MireloColorMode WindowInspectorPlugin::colorMode() const {
    auto plugin = plugin_.lock();
    return plugin ? plugin->colorMode() : MireloColorMode::rgba;
}

// Goes through MireloPlugin::setColorMode, which also stores the mode and passes it to the
// window's content. With the plugin gone the change is dropped and nothing is stored.
void WindowInspectorPlugin::setColorMode(MireloColorMode mode) {
    if (auto plugin = plugin_.lock()) plugin->setColorMode(mode);
}

std::shared_ptr<ORVIDEService> WindowInspectorPlugin::ideService() const {
    auto plugin = plugin_.lock();
    // The cast is checked at run time: a service of another kind, or none at all, comes back as
    // null.
    return plugin ? std::dynamic_pointer_cast<ORVIDEService>(plugin->ideService()) : nullptr;
}

std::shared_ptr<Account> WindowInspectorPlugin::account() const {
    auto plugin = plugin_.lock();
    return plugin && plugin->auth() ? plugin->auth()->account() : nullptr;
}

std::shared_ptr<LocalStorage> WindowInspectorPlugin::localStorage() const {
    auto plugin = plugin_.lock();
    return plugin ? plugin->localStorage() : nullptr;
}

std::shared_ptr<FontInspectorDelegate> WindowInspectorPlugin::fontProvider() const {
    auto plugin = plugin_.lock();
    // Asks for the existing controller, because orveltWindowController would make the main window
    // just to look up fonts. The result is also null while the window has no content, or when its
    // content is not a FontInspectorDelegate.
    auto window = plugin ? plugin->existingWindowController() : nullptr;
    return window ? std::dynamic_pointer_cast<FontInspectorDelegate>(window->contentViewController()) : nullptr;
}

namespace {

using Section = InspectorMakers::Section;

// True only if each named scene is present; the search stops at the first missing one, and an
// empty list gives true.
bool inspectorHasScenes(std::initializer_list<const char*> identifiers) {
    for (const char* identifier : identifiers)
        if (!ORVInspectorService::hasScene(identifier)) return false;
    return true;
}

// The unit of the design's numbers in code: dp for "android", px for "web", pt otherwise.
CodeUnit codeUnitOfRoot(const LayerPtr& root) {
    // Lifting the type into an optional string makes a missing root or a missing type unequal to
    // both literals, so either case falls through to points.
    const auto type = root && root->type ? std::optional<std::string>(*root->type) : std::nullopt;
    if (type == "android") return CodeUnit::dp();
    if (type == "web") return CodeUnit::px();
    return CodeUnit::pt();
}

// A titled section whose one panel is its disclosed content.
Section panelSection(const char* title, const std::shared_ptr<ORVInspectorViewController>& panel) {
    // A null panel passes through as "no section", so a caller need not guard for the title and
    // layout steps below.
    if (!panel) return nullptr;
    // The panel and the section are placed by Auto Layout. Left on, the translated autoresizing
    // mask would add constraints of its own that can conflict with the section's.
    panel->view()->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto section = ORVInspectorService::makeDisclosureView();
    section->view()->setTranslatesAutoresizingMaskIntoConstraints(false);
    section->setTitle(title);
    // The header label is a separate view, so it gets the title as well; it is held weakly and
    // skipped if it no longer exists.
    if (auto label = section->headerLabel.lock()) label->setStringValue(title);
    section->appendViewController(panel);
    section->setDisclosedView(panel->view());
    // Layout comes last, when the panel has been appended and its view is set as the disclosed
    // content.
    section->layoutDisclosedView();
    return section;
}

// Only a WindowInspectorPlugin is asked for fonts; any other InspectorPlugin, or null, gives no
// provider.
std::shared_ptr<FontInspectorDelegate> fontProviderOf(const std::shared_ptr<InspectorPlugin>& plugin) {
    auto window = std::dynamic_pointer_cast<WindowInspectorPlugin>(plugin);
    return window ? window->fontProvider() : nullptr;
}

// Renames a section that is already built, changing both the controller's title and its label. A
// null section, or one that is not a disclosure view, is left alone, so a builder's result can be
// passed in unchecked.
void setSectionTitle(const Section& section, const std::string& title) {
    auto disclosure = std::dynamic_pointer_cast<ORVDisclosureViewController>(section);
    if (!disclosure) return;
    disclosure->setTitle(title);
    if (auto label = disclosure->headerLabel.lock()) label->setStringValue(title);
}

}  // namespace

// A null plugin is accepted: the weak pointer is then empty and each lock gives null, which most
// makers pass on to their builder as it is.
InspectorMakers inspectorMakersFor(const std::shared_ptr<InspectorPlugin>& plugin) {
    InspectorMakers m;
    // The closures copy this weak pointer, so a stored set of makers does not keep the window's
    // plugin alive.
    std::weak_ptr<InspectorPlugin> weak = plugin;
    m.makeHeaderViewController = [weak]() -> Section {
        return ORVInspectorService::makeHeaderViewController(weak.lock());
    };
    m.makeApplyAllViewController = [weak]() -> Section {
        return ORVInspectorService::makeApplyAllViewController(weak.lock());
    };
    // Gives the header and the apply-all controller the sections they act on, replacing any
    // earlier list. Null sections and those that are not Inspectable are dropped and the order is
    // kept: from three sections, one null and one not Inspectable, a list of one remains. A
    // controller of neither kind is left untouched.
    m.setControllers = [](const Section& controller, const std::vector<Section>& sections) {
        std::vector<InspectablePtr> inspectables;
        for (const auto& section : sections)
            if (auto inspectable = std::dynamic_pointer_cast<Inspectable>(section)) inspectables.push_back(inspectable);
        if (auto header = std::dynamic_pointer_cast<ORVInspectorHeaderViewController>(controller))
            header->controllers = inspectables;
        if (auto applyAll = std::dynamic_pointer_cast<ORVApplyAllViewController>(controller))
            applyAll->controllers = inspectables;
    };
    m.makeDimensionsSection = [weak]() -> Section {
        // The scene is checked before the builder runs, so an application without it gets no
        // section instead of a failed load.
        if (!inspectorHasScenes({"DimensionsInspector"})) return nullptr;
        return ORVInspectorDetailsService().dimensionsSection(weak.lock());
    };
    m.makeMultipleSelection = [](const std::vector<LayerPtr>& layers, const std::string& bundleId,
                                 const LayerPtr& root) -> Section {
        return MultipleLayerSelectionViewController::make(layers, bundleId, root);
    };
    m.viewSection = [weak](const LayerPtr& layer, const LayerPtr& root, const std::string& bundleId) -> Section {
        if (!inspectorHasScenes({"SizeInspector"})) return nullptr;
        return ORVInspectorDetailsService().viewSection(layer, root, bundleId, weak.lock());
    };
    m.constraintsSection = [weak](const LayerPtr& layer) -> Section {
        if (!inspectorHasScenes({"ConstraintsViewController"})) return nullptr;
        return ORVInspectorDetailsService().constraintsSection(layer, weak.lock());
    };
    m.cornersSection = [weak](const LayerPtr& layer, double rootMultiplier) -> Section {
        // The order of the tests matters: the layer must exist before its shape is asked for, and
        // the shape is dereferenced for the converter below.
        if (!layer || !layer->shape() || !inspectorHasScenes({"RadiusViewController"})) return nullptr;
        // The converter takes its unit from the layer's own root, since no root is passed in: a
        // root of type "web" gives px, and a layer without a root gives pt.
        auto converter =
            CornerRadiusConverter::make(*layer->shape(), codeUnitOfRoot(layer->root()), rootMultiplier);
        return ORVInspectorDetailsService().cornersSection(layer, converter, 1, true, weak.lock());
    };
    m.assetSection = [weak](const LayerPtr& layer, const std::shared_ptr<PreviewPanelDelegate>& delegate,
                            const MireloBundleItemPtr& design) -> Section {
        if (!inspectorHasScenes({"ImageInspector"})) return nullptr;
        // A delegate that is not an ImageInspectorDelegate becomes null here, and the section is
        // still requested.
        return ORVInspectorDetailsService().assetSection(layer, std::dynamic_pointer_cast<ImageInspectorDelegate>(delegate),
                                                         design, weak.lock());
    };
    m.fillsSection = [weak](const std::shared_ptr<Gradient>& gradient, const InspectorMakers::Colors& colors) -> Section {
        // Both scenes are required; if just one is present the whole section is left out.
        if (!inspectorHasScenes({"GradientInspector", "GradientColorViewController"})) return nullptr;
        return ORVInspectorDetailsService().gradientFillsSection(gradient, colors, weak.lock());
    };
    m.textFillsSection = [weak](const std::vector<std::shared_ptr<Fills>>& fills,
                                const InspectorMakers::Colors& colors) -> Section {
        if (!inspectorHasScenes({"FillViewController"})) return nullptr;
        return ORVInspectorDetailsService().fillsSection(fills, colors, weak.lock());
    };
    m.shadowsSection = [weak](const std::vector<std::shared_ptr<Shadow>>& shadows, const InspectorMakers::Colors& colors,
                              const LayerPtr& root) -> Section {
        if (!inspectorHasScenes({"FillViewController", "ShadowInspector"})) return nullptr;
        auto section = ORVInspectorDetailsService().shadowsSection(shadows, colors, weak.lock(), root);
        // The panel lists drop and inner shadows apart, each list of one kind.
        const bool inner = !shadows.empty() && shadows.front() && shadows.front()->type &&
                           *shadows.front()->type == "innerShadow";
        // The title follows the first shadow alone: "innerShadow" there gives "Inner Shadows",
        // while an empty list, a null first entry or a missing type gives "Shadows". The section
        // may be null at this point, which setSectionTitle accepts.
        setSectionTitle(section, inner ? "Inner Shadows" : "Shadows");
        return section;
    };
    m.bordersSection = [weak](const std::vector<std::shared_ptr<Border>>& borders, const InspectorMakers::Colors& colors,
                              const LayerPtr& root) -> Section {
        // A border section needs all five scenes, those for colours and gradients included, even
        // if the borders at hand would use fewer.
        if (!inspectorHasScenes({"BorderInspector", "FillViewController", "ColorInspector", "GradientInspector",
                                 "GradientColorViewController"}))
            return nullptr;
        return ORVInspectorDetailsService().bordersSection(borders, colors, weak.lock(), root, codeUnitOfRoot(root));
    };
    m.cssSection = [weak](const LayerPtr& layer, const std::shared_ptr<PreviewPanelDelegate>& delegate,
                          const LayerPtr& root) -> Section {
        // The delegate is required even though it is only used below as a possible source of
        // fonts.
        if (!layer || !delegate) return nullptr;
        auto plugin = weak.lock();
        auto fonts = std::dynamic_pointer_cast<FontInspectorDelegate>(delegate);
        // The delegate itself is preferred as font source; if it cannot provide fonts, the content
        // controller of the plugin's window is used, which may also be none.
        auto panel = CSSInspectorViewController::make(plugin, fonts ? fonts : fontProviderOf(plugin));
        if (!panel) return nullptr;
        // The layer is set before panelSection takes the panel's view and lays it out.
        panel->setLayer(layer, root);
        return panelSection("CSS", panel);
    };
    m.resizingSection = [](const LayerPtr& layer) -> Section {
        auto panel = ResizingViewController::make(layer);
        if (!panel) return nullptr;
        // The view is loaded explicitly, because setupViews would otherwise run on a panel whose
        // view may not exist yet.
        panel->loadViewIfNeeded();
        panel->setupViews();
        return panelSection("Resizing", panel);
    };
    m.attributedTextPanel = [weak](const LayerPtr& layer, const MireloBundleItemPtr& design,
                                   const MireloProjectItemPtr& project) -> Section {
        auto plugin = weak.lock();
        // Every input is mandatory, a live plugin included, whereas cssSection goes on with a null
        // plugin. The panel is returned bare, without a titled section around it.
        if (!layer || !layer->textModel() || !plugin || !design || !project) return nullptr;
        return AttributedTextInspectorViewController::make(layer, fontProviderOf(plugin), design, project, plugin);
    };
    m.textPanel = [weak](const TextPanelInputs& in) -> Section {
        TextInspectorViewController::Inputs inputs;
        inputs.plugin = weak.lock();
        inputs.projectItem = in.projectItem;
        inputs.bundleItem = in.bundleItem;
        inputs.textStyleItem = in.textStyleItem;
        inputs.paragraphStyleItem = in.paragraphStyleItem;
        inputs.textStyleName = in.textStyleName;
        inputs.postscriptName = in.postscriptName;
        inputs.namesOfColors = in.namesOfColors;
        inputs.layer = in.layer;
        // Uses the pointer locked above, so the plugin and the font provider in these inputs
        // belong to the same window.
        inputs.fontProvider = fontProviderOf(inputs.plugin);
        inputs.rootLayer = in.rootLayer;
        inputs.isAttributed = in.isAttributed;
        inputs.baseline = in.baseline;
        // A text without bounds has no panel.
        if (!in.containerSize) return nullptr;
        // The size is optional in the incoming struct but a plain value here, so this line relies
        // on the check just above.
        inputs.containerSize = *in.containerSize;
        // The inputs are moved into the panel and must not be read after this call.
        auto panel = TextInspectorViewController::make(TextInspectorViewController::kNibName, std::move(inputs));
        if (panel) panel->updateView();
        return panel;
    };
    return m;
}

// Has to run before the first MireloPlugin is made, since MireloPlugin::start reads makeIDEService
// once: a plugin made earlier would stay without a service. An existing makeIDEService is kept,
// but bind is always overwritten.
void installInspector() {
    auto& hooks = shellHooks();
    if (!hooks.makeIDEService)
        hooks.makeIDEService = [](const std::shared_ptr<Marionet::XCIDEWindow>& window) -> std::shared_ptr<plat::Object> {
            if (!window) return nullptr;
            return std::make_shared<AXIDEService>(window);
        };
    InspectorMakers::shared().bind = [](const std::shared_ptr<PreviewPanelPlugin>& panelPlugin) {
        // PreviewPanelPlugin and InspectorPlugin are separate bases, so this is a run-time
        // cross-cast. It succeeds for a WindowInspectorPlugin; for an object with only the first
        // base the makers are built around a null plugin.
        auto bound = inspectorMakersFor(std::dynamic_pointer_cast<InspectorPlugin>(panelPlugin));
        // Makers a test registered on the shared set stand in for the window's own.
        const auto& shared = InspectorMakers::shared();
        // Only these four makers can be replaced. The shared set is read at the time of binding,
        // so a maker registered later does not reach a set that is already bound.
        if (shared.cssSection) bound.cssSection = shared.cssSection;
        if (shared.resizingSection) bound.resizingSection = shared.resizingSection;
        if (shared.attributedTextPanel) bound.attributedTextPanel = shared.attributedTextPanel;
        if (shared.textPanel) bound.textPanel = shared.textPanel;
        return bound;
    };
}

}  // namespace mirelo
