#pragma once
// What the inspector needs of the parts of the application above it: the window's plugin object
// (its Xcode service, account, colour notation and CSS options) and the application-wide services
// the shell registers (usage events, the layer export window). The inspector only calls these; the
// shell and the asset library implement them. Each may be missing (tests, a window without them):
// the inspector then leaves that part alone. Alerts, the copy bubble (BubbleView), images and the
// interface fonts come from common/ directly.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/PluginDefaultsLocalStorage.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "inspector/ImportCoordination.h"
#include "model/ColorItem.h"
#include "model/Layer.h"

namespace mirelo {

class Account;

// The plugin of one Xcode workspace window, as panels hold it (weakly).
class InspectorPlugin : public virtual XcodeProjectPlugin {
public:
    // How colours are written: hex or rgba.
    virtual MireloColorMode colorMode() const = 0;
    // The signed-in account; null while signed out.
    virtual std::shared_ptr<Account> account() const = 0;
    // The window's stored preferences (the CSS options); null when the window has none.
    virtual std::shared_ptr<LocalStorage> localStorage() const { return nullptr; }
};

// The CSS options of the plugin's window; their defaults without a plugin or a store.
CSSConfig inspectorCSSConfig(const std::shared_ptr<InspectorPlugin>& plugin);

struct InspectorHost {
    // Records a usage event ("ApplyAllPressed") with the analytics client.
    std::function<void(const std::string& event)> recordUsageEvent;
    // Opens the layer export window for the layers of a design bundle, modally; false when the
    // window cannot be made.
    std::function<bool(const std::vector<LayerPtr>& layers, const std::string& bundleId)> showLayerExport;
    // The asset library's import coordinator (ImportCoordination.h); without it the text and
    // asset panels' applies do nothing.
    ImportCoordinatorMaker makeImportCoordinator;

    // The one host of the process, set by the application at start (main thread).
    static InspectorHost& shared();
};

}  // namespace mirelo
