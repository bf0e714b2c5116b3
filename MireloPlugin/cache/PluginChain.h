#pragma once
// What the active-designs manager reads of the application: the plugin objects of the Xcode
// windows, in the controller's order, and the design each window's canvas shows. The application
// controller, the plugin and the canvas controller implement these; a plugin reaches its canvas
// through its main window controller and that window's content controller.
#include <memory>
#include <vector>

#include "service/BundleItem.h"

namespace mirelo {

class MireloCanvasControllerInterface {
public:
    virtual ~MireloCanvasControllerInterface() = default;
    // The design shown on the canvas, or null.
    virtual MireloBundleItemPtr currentBundleItem() const = 0;
};

class MireloPluginInterface {
public:
    virtual ~MireloPluginInterface() = default;
    // Null when the plugin has no main window, content controller or canvas controller.
    virtual std::shared_ptr<MireloCanvasControllerInterface> mireloCanvasController() = 0;
};

class OrveltPluginControllerInterface {
public:
    virtual ~OrveltPluginControllerInterface() = default;
    // One per Xcode workspace window, in the controller's order.
    virtual std::vector<std::shared_ptr<MireloPluginInterface>> plugins() const = 0;
};

}  // namespace mirelo
