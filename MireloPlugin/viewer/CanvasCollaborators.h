#pragma once
// What the canvas asks of the window's other parts: the plugin, the layers outline with its
// preview panel, and the library. Their owners implement these on their own classes; until one
// is there, its step does nothing.
#include <memory>
#include <optional>
#include <vector>

#include "graphics/Geometry.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "model/Layer.h"
#include "service/MireloSpotItem.h"
#include "service/ProjectItem.h"
#include "viewer/RulerService.h"
#include "ui/Window.h"

namespace mirelo {

class AuthController;
class CanvasLayersOutline;
class LayerProjection;

// What the canvas needs of the window's plugin. As an XcodeProjectPlugin it is the plugin the
// canvas's drops and conflict checks work on.
class CanvasPluginHost : public XcodeProjectPlugin {
public:
    virtual ~CanvasPluginHost() = default;
    // The Xcode service of the plugin's workspace window; none without one.
    std::shared_ptr<ORVIDEService> ideService() const override { return nullptr; }
    virtual std::shared_ptr<AuthController> auth() const = 0;
    // The service counts as reachable (the networking service's test).
    virtual bool isServiceReachable() const = 0;
    // The window of the plugin's main window controller.
    virtual std::shared_ptr<plat::Window> mainWindow() const = 0;
};

// The right-hand panel of the open design, as the canvas reaches it.
class CanvasPreviewPanel : public MireloSpotItemProvider {
public:
    virtual ~CanvasPreviewPanel() = default;
    // Shows the selection: the inspector of one layer, the distances of two, a list of more.
    virtual void showLayers(const std::vector<LayerPtr>& layers) = 0;
    // Puts the layer into the inspector unless it is already `selectedLayer`.
    virtual void selectLayer(const LayerPtr& layer) = 0;
    virtual LayerPtr selectedLayer() const = 0;
    virtual void setSelectedLayer(const LayerPtr& layer) = 0;
    // The spots of the open design shown on the canvas: the panel is their MireloSpotItemProvider.
    // Opens the spot's chat next to its marker on the view; closes an open chat (a spot is dragged).
    virtual void showSpotChat(const MireloSpotItemPtr&, const std::shared_ptr<plat::View>&) {}
    virtual void closeSpotChat() {}
    // A design opens: the window's plugin and the design's outline, then no selection shown (the
    // no-selection label, an empty inspector stack and list).
    virtual void prepareForDesign(const std::shared_ptr<CanvasPluginHost>&, const std::shared_ptr<CanvasLayersOutline>&) {}
    // The project changed: its colour names (the brand book's win), then the selected layer
    // shown again with one outline-selection notification.
    virtual void updateProject(const MireloProjectItemPtr&) {}
    // The ruler's distances of the last drawing, with the root's density factor.
    virtual void showRulerMeasurement(const std::optional<RulerResult>&, double) {}
};

// The library's layer list, which follows the canvas selection.
class CanvasLibrary {
public:
    virtual ~CanvasLibrary() = default;
    virtual void selectLayers(const std::vector<LayerPtr>& layers) = 0;
    // A design opened: its tree, projection and the panel's colour names.
    virtual void reload(const LayerPtr&, const std::shared_ptr<LayerProjection>&,
                        const std::shared_ptr<CanvasPreviewPanel>&) {}
};

// The layers outline of the open design.
class CanvasLayersOutline {
public:
    virtual ~CanvasLayersOutline() = default;
    virtual std::shared_ptr<CanvasPreviewPanel> previewPanel() const = 0;
    // The library of the window, through the outline's delegate (the content controller).
    virtual std::shared_ptr<CanvasLibrary> libraryController() const = 0;
    // Marks the rows of the layers chosen on the canvas, wherever they were chosen.
    virtual void markChosen(const std::vector<LayerPtr>&) {}
    // A design opened: the outline shows its tree and follows the projection.
    virtual void setup(const LayerPtr&, const std::shared_ptr<LayerProjection>&,
                       const std::shared_ptr<CanvasPreviewPanel>&) {}
};

}  // namespace mirelo
