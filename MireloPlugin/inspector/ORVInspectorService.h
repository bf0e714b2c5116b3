#pragma once
// The only maker of inspector controllers: each comes from the "ORVInspector" storyboard by its
// identifier, with the plugin set and its view loaded. A missing scene, or a scene of another kind,
// is a programming error that stops the program.
#include <memory>
#include <string>

#include "inspector/InspectorHost.h"
#include "inspector/ORVDisclosureViewController.h"
#include "service/BundleItem.h"
#include "ui/ViewController.h"

namespace mirelo {

class ORVApplyAllViewController;
class ORVInspectorHeaderViewController;

inline constexpr const char* kInspectorStoryboard = "ORVInspector";

class ORVInspectorService {
public:
    ORVInspectorService() = delete;
    using PluginPtr = std::shared_ptr<InspectorPlugin>;

    static std::shared_ptr<ORVDisclosureViewController> makeDisclosureView();
    static std::shared_ptr<ORVStackViewController> makeStackView(const PluginPtr& plugin);
    static std::shared_ptr<ORVInspectorHeaderViewController> makeHeaderViewController(const PluginPtr& plugin);
    static std::shared_ptr<ORVApplyAllViewController> makeApplyAllViewController(const PluginPtr& plugin);
    // The summary chooser of the projects browser: its scene belongs to the browser.
    static std::shared_ptr<plat::ViewController> makeSummaryChooserController();

    // The panels; each scene's controller must adopt the panel's interface (PanelInterfaces.h).
    static InspectorPanelPtr makeSizeInspector(const PluginPtr& plugin, const std::string& bundleId);
    static InspectorPanelPtr makeDimensionsInspector(const PluginPtr& plugin);
    static InspectorPanelPtr makeConstraintsViewController(const PluginPtr& plugin);
    static InspectorPanelPtr makeRadiusViewController(const PluginPtr& plugin);
    static InspectorPanelPtr makeImageInspector(const PluginPtr& plugin, const MireloBundleItemPtr& bundle);
    static InspectorPanelPtr makeGradientInspector(const PluginPtr& plugin);
    static InspectorPanelPtr makeGradientColorViewController(const PluginPtr& plugin);
    static InspectorPanelPtr makeFillViewController(const PluginPtr& plugin);
    static InspectorPanelPtr makeShadowInspector(const PluginPtr& plugin);
    static InspectorPanelPtr makeBorderInspector(const PluginPtr& plugin);
    static std::shared_ptr<plat::ViewController> makeColorInspector();

    // Registers the scenes of the inspector's own controllers (section, stack, header, apply-all
    // and the value panels); the text, asset and effect panels' owners register theirs. Done when
    // the library loads.
    static void registerOwnScenes();
    // Whether the storyboard has a scene of that identifier (a panel not built into this
    // application has none, and its section is left out).
    static bool hasScene(const std::string& identifier);
};

}  // namespace mirelo
