/*
 * Registers the inspector's controllers as scenes of one storyboard and makes them on request by
 * identifier. A `make` method instantiates its scene, checks that it is of the kind needed, hands
 * it the plugin where it takes one and then loads its view, in that order, so that loading code
 * can already use the plugin. A scene that is absent or of the wrong kind ends the process with a
 * log message, so callers never receive null. Registration happens during static initialization,
 * and a later one under the same identifier takes over.
 */
#include "inspector/ORVInspectorService.h"

#include <cstdlib>
#include <typeinfo>

#include "foundation/Log.h"
#include "inspector/ORVApplyAllViewController.h"
#include "inspector/ORVBorderViewController.h"
#include "inspector/ORVConstraintsViewController.h"
#include "inspector/ORVFillViewController.h"
#include "inspector/ORVGradientViewController.h"
#include "inspector/ORVInspectorHeaderViewController.h"
#include "inspector/ORVRadiusViewController.h"
#include "inspector/ORVShadowViewController.h"
#include "inspector/ORVSizeViewController.h"
#include "inspector/PanelInterfaces.h"

namespace mirelo {

namespace {
// Being noreturn, it lets the helpers below use their result straight after the check. The message
// is logged first because abort itself says nothing about the cause.
[[noreturn]] void inspectorSceneError(const std::string& message) {
    plat::log(message);
    std::abort();
}

// The scenes are there as soon as the library is: a test's stand-ins registered later replace
// them, and nothing registered first is replaced behind its back.
const bool gInspectorOwnScenesRegistered = (ORVInspectorService::registerOwnScenes(), true);

// A missing storyboard and a missing scene are treated alike: both end in the same error.
plat::ObjectPtr instantiateInspectorScene(const std::string& identifier) {
    auto storyboard = plat::Storyboard::named(kInspectorStoryboard);
    auto controller = storyboard ? storyboard->instantiateController(identifier) : nullptr;
    if (!controller) inspectorSceneError("Storyboard \"ORVInspector\" has no scene \"" + identifier + "\"");
    return controller;
}

// The scene's controller as the kind the caller needs.
template <class Kind>
std::shared_ptr<Kind> inspectorScene(const std::string& identifier) {
    // The scene is looked up by string, so the compiler cannot check its type; this cast does it
    // at run time.
    auto controller = std::dynamic_pointer_cast<Kind>(instantiateInspectorScene(identifier));
    if (!controller) inspectorSceneError("Scene \"" + identifier + "\" of \"ORVInspector\" is not of the expected kind");
    return controller;
}

// A panel scene that adopts `Interface`, with the plugin set and the view loaded.
template <class Interface>
InspectorPanelPtr inspectorPanel(const std::string& identifier, const ORVInspectorService::PluginPtr& plugin,
                                 const std::function<void(Interface&)>& beforeLoading = {}) {
    // Two separate requirements are checked: the scene must be an inspector controller and must
    // also adopt the panel interface. `adopted` is the same object seen through that interface.
    auto panel = inspectorScene<ORVInspectorViewController>(identifier);
    auto adopted = std::dynamic_pointer_cast<Interface>(panel);
    if (!adopted) inspectorSceneError("Scene \"" + identifier + "\" of \"ORVInspector\" is not of the expected kind");
    panel->setPlugin(plugin);
    // The last chance to hand over values that the view's loading may depend on. The default is an
    // empty function, which must not be called.
    if (beforeLoading) beforeLoading(*adopted);
    panel->loadViewIfNeeded();
    return panel;
}
}  // namespace

namespace {
// The factory makes a new controller on each call, so two panels from one identifier, such as the
// colour panels of two fills, share no state.
template <class Controller>
void registerScene(const std::string& identifier) {
    plat::Storyboard::registerController(kInspectorStoryboard, identifier, [] { return std::make_shared<Controller>(); });
}
}  // namespace

// The identifiers must match the strings in the `make` methods below. A mismatch still compiles
// and shows up only as an abort when that scene is first requested.
void ORVInspectorService::registerOwnScenes() {
    plat::Storyboard::registerController(kInspectorStoryboard, "DisclosureView",
                                         [] { return std::make_shared<ORVDisclosureViewController>(); });
    plat::Storyboard::registerController(kInspectorStoryboard, "StackView",
                                         [] { return std::make_shared<ORVStackViewController>(); });
    plat::Storyboard::registerController(kInspectorStoryboard, "HeaderViewController",
                                         [] { return std::make_shared<ORVInspectorHeaderViewController>(); });
    plat::Storyboard::registerController(kInspectorStoryboard, "ApplyAllViewController",
                                         [] { return std::make_shared<ORVApplyAllViewController>(); });
    registerScene<ORVSizeViewController>("SizeInspector");
    registerScene<ORVDimensionsViewController>("DimensionsInspector");
    registerScene<ORVConstraintsViewController>("ConstraintsViewController");
    registerScene<ORVRadiusViewController>("RadiusViewController");
    registerScene<ORVGradientViewController>("GradientInspector");
    registerScene<ORVGradientColorViewController>("GradientColorViewController");
    registerScene<ORVFillViewController>("FillViewController");
    registerScene<ORVShadowViewController>("ShadowInspector");
    registerScene<ORVColorViewController>("ColorInspector");
    registerScene<ORVBorderViewController>("BorderInspector");
    registerFillPopoverNib();
}

// Answers without aborting, so it can be used to probe for a scene before making it. It
// instantiates a controller and drops it unloaded, and it does not check the controller's kind.
bool ORVInspectorService::hasScene(const std::string& identifier) {
    auto storyboard = plat::Storyboard::named(kInspectorStoryboard);
    return storyboard && storyboard->instantiateController(identifier);
}

// The view is loaded here because callers reach for its parts at once: makeSection sets the header
// label right after.
std::shared_ptr<ORVDisclosureViewController> ORVInspectorService::makeDisclosureView() {
    auto section = inspectorScene<ORVDisclosureViewController>("DisclosureView");
    section->loadViewIfNeeded();
    return section;
}

// Loaded before it is returned, as callers lock its weak stackView to add panels.
std::shared_ptr<ORVStackViewController> ORVInspectorService::makeStackView(const PluginPtr& plugin) {
    auto stack = inspectorScene<ORVStackViewController>("StackView");
    stack->setPlugin(plugin);
    stack->loadViewIfNeeded();
    return stack;
}

// The header comes back with an empty `controllers` list; until that is filled, showing or hiding
// apply buttons affects only its own button.
std::shared_ptr<ORVInspectorHeaderViewController> ORVInspectorService::makeHeaderViewController(const PluginPtr& plugin) {
    auto header = inspectorScene<ORVInspectorHeaderViewController>("HeaderViewController");
    header->setPlugin(plugin);
    header->loadViewIfNeeded();
    return header;
}

std::shared_ptr<ORVApplyAllViewController> ORVInspectorService::makeApplyAllViewController(const PluginPtr& plugin) {
    auto applyAll = inspectorScene<ORVApplyAllViewController>("ApplyAllViewController");
    applyAll->plugin = plugin;
    applyAll->loadViewIfNeeded();
    return applyAll;
}

// This identifier is not among those of registerOwnScenes, so it must be registered elsewhere
// before the call, or the call aborts. Any view controller is accepted.
std::shared_ptr<plat::ViewController> ORVInspectorService::makeSummaryChooserController() {
    auto chooser = inspectorScene<plat::ViewController>("SummaryChooserController");
    chooser->loadViewIfNeeded();
    return chooser;
}

// The bundle identifier is set after the view has loaded, so loading must not depend on it;
// viewSection calls updateView later, once it is in place. The cast cannot fail, since
// inspectorPanel has already checked the interface.
InspectorPanelPtr ORVInspectorService::makeSizeInspector(const PluginPtr& plugin, const std::string& bundleId) {
    auto panel = inspectorPanel<SizePanel>("SizeInspector", plugin);
    std::dynamic_pointer_cast<SizePanel>(panel)->setBundleIdentifier(bundleId);
    return panel;
}

InspectorPanelPtr ORVInspectorService::makeDimensionsInspector(const PluginPtr& plugin) {
    auto panel = inspectorScene<ORVInspectorViewController>("DimensionsInspector");
    panel->setPlugin(plugin);
    panel->loadViewIfNeeded();
    return panel;
}

InspectorPanelPtr ORVInspectorService::makeConstraintsViewController(const PluginPtr& plugin) {
    return inspectorPanel<ConstraintsPanel>("ConstraintsViewController", plugin);
}

InspectorPanelPtr ORVInspectorService::makeRadiusViewController(const PluginPtr& plugin) {
    return inspectorPanel<RadiusPanel>("RadiusViewController", plugin);
}

// The bundle is set through the callback so that it is there when the view loads. Capturing it by
// reference is fine, as the callback runs before inspectorPanel returns. The scene is registered
// by ORVImageViewController::registerInStoryboard, not by registerOwnScenes, so that has to run
// first.
InspectorPanelPtr ORVInspectorService::makeImageInspector(const PluginPtr& plugin, const MireloBundleItemPtr& bundle) {
    return inspectorPanel<ImagePanel>("ImageInspector", plugin, [&](ImagePanel& panel) { panel.setBundleItem(bundle); });
}

// Returned without stops; makeGradientPanel adds them and the preview afterwards.
InspectorPanelPtr ORVInspectorService::makeGradientInspector(const PluginPtr& plugin) {
    return inspectorPanel<GradientPanel>("GradientInspector", plugin);
}

InspectorPanelPtr ORVInspectorService::makeGradientColorViewController(const PluginPtr& plugin) {
    return inspectorPanel<GradientColorPanel>("GradientColorViewController", plugin);
}

InspectorPanelPtr ORVInspectorService::makeFillViewController(const PluginPtr& plugin) {
    return inspectorPanel<FillPanel>("FillViewController", plugin);
}

InspectorPanelPtr ORVInspectorService::makeShadowInspector(const PluginPtr& plugin) {
    return inspectorPanel<ShadowPanel>("ShadowInspector", plugin);
}

InspectorPanelPtr ORVInspectorService::makeBorderInspector(const PluginPtr& plugin) {
    return inspectorPanel<BorderPanel>("BorderInspector", plugin);
}

// Takes no plugin and asks only for a plain view controller, whereas inspectorPanel insists on an
// ORVInspectorViewController. It therefore checks for ColorPanel itself, which lets
// makeBorderPanel cast the result without a null check.
std::shared_ptr<plat::ViewController> ORVInspectorService::makeColorInspector() {
    auto panel = inspectorScene<plat::ViewController>("ColorInspector");
    if (!std::dynamic_pointer_cast<ColorPanel>(panel))
        inspectorSceneError("Scene \"ColorInspector\" of \"ORVInspector\" is not of the expected kind");
    panel->loadViewIfNeeded();
    return panel;
}

}  // namespace mirelo
