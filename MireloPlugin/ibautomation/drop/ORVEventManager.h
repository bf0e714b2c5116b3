#pragma once
// The drag-tracking state a canvas view keeps for a layer dragged onto its Xcode window. It is
// tracking exactly while `startPoint` is set; stopTracking always returns it to idle, with no
// event monitor installed, no overlay window and the drag's views cleared. Nothing here begins a
// tracked drag, so a manager stays idle unless a caller sets the fields itself. Main thread only.
#include <memory>
#include <optional>

#include "foundation/Object.h"
#include "graphics/Geometry.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "ibautomation/drop/ORVDragViews.h"
#include "model/FontInspectorDelegate.h"
#include "model/Layer.h"
#include "service/BundleItem.h"
#include "service/ProjectItem.h"
#include "snippets/CodeGeneratorPopover.h"
#include "ui/Application.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace mirelo {

class ORVEventManager final : public plat::Object {
public:
    ORVEventManager(std::shared_ptr<ORVIDEService> ideService, const std::shared_ptr<FontInspectorDelegate>& fontProvider,
                    MireloProjectItemPtr projectItem, MireloBundleItemPtr bundleItem, double baseline);
    // Removes a monitor still installed.
    ~ORVEventManager() override;
    std::string className() const override { return "ORVEventManager"; }

    std::optional<plat::Application::MonitorToken> mouseMoveMonitor;
    std::optional<plat::Application::MonitorToken> mouseUpMonitor;
    plat::WindowPtr overlayWindow;
    std::weak_ptr<ORVConnectionLineView> connectionLineView;
    std::weak_ptr<plat::View> codeHighlightSuperview;
    std::weak_ptr<ORVCodeHighlightView> codeHighlightView;
    std::optional<plat::Point> startPoint;
    LayerPtr targetLayer;
    // The inspector's apply-all controller of the drag, when one is chosen.
    std::shared_ptr<plat::ViewController> applyAllController;
    MireloBundleItemPtr bundleItem;
    MireloProjectItemPtr projectItem;
    std::weak_ptr<FontInspectorDelegate> fontProvider;
    std::shared_ptr<ORVIDEService> ideService;
    double baseline;

    bool isTracking() const { return startPoint.has_value(); }

    // The code generator of a drop on the code editor: made on the first read with this manager's
    // font provider, design version, IDE service and baseline, then kept until the manager goes.
    // Nothing in the drag asks for it yet.
    std::shared_ptr<CodeGeneratorManager> codeGenerator();
    bool hasCodeGenerator() const { return codeGenerator_ != nullptr; }

    // Removes both monitors, leaves tracking, clears the target line, hides the highlight, then
    // clearConnection. Safe at any time.
    void stopTracking();
    // Clears the line view's bubble and end points, hides the highlight, orders the overlay
    // window out and lets it go.
    void clearConnection();

private:
    std::shared_ptr<CodeGeneratorManager> codeGenerator_;
};

}  // namespace mirelo
