#pragma once
// The layer inspector in the plugin windows: each window's plugin as the preview panel and the
// inspector's panels see it, the Xcode service of each window, and the preview panel's section
// makers bound to the inspector's section builders.
#include <memory>

#include "inspector/InspectorHost.h"
#include "inspector/PanelInterfaces.h"
#include "model/FontInspectorDelegate.h"
#include "viewer/PreviewPanelController.h"

namespace mirelo {

class MireloPlugin;

// One window's plugin, held weakly by the preview panel and the panels; everything reads as
// signed out, rgba and without Xcode once the plugin is gone.
class WindowInspectorPlugin final : public PreviewPanelPlugin, public InspectorPlugin {
public:
    explicit WindowInspectorPlugin(const std::shared_ptr<MireloPlugin>& plugin) : plugin_(plugin) {}
    bool hasAccount() const override;
    MireloColorMode colorMode() const override;
    void setColorMode(MireloColorMode mode) override;
    // The plugin keeps its Xcode service as a plain object; this is it as the service it is.
    std::shared_ptr<ORVIDEService> ideService() const override;
    std::shared_ptr<Account> account() const override;
    std::shared_ptr<LocalStorage> localStorage() const override;
    // The window's content controller, which hands the open design's fonts to the text and CSS
    // panels; none once the plugin or its window is gone.
    std::shared_ptr<FontInspectorDelegate> fontProvider() const;

private:
    std::weak_ptr<MireloPlugin> plugin_;
};

// The preview panel's makers for one window: each builds its section with the inspector's
// builders; a section whose panels this application does not have is left out (null).
InspectorMakers inspectorMakersFor(const std::shared_ptr<InspectorPlugin>& plugin);

// Gives each plugin an Xcode service of its window (unless one is registered already) and binds
// the preview panel's makers to each window's plugin. At launch, on the main thread.
void installInspector();

}  // namespace mirelo
