#pragma once
// The canvas of an opened design: the document view of the canvas scroll view, holding the image
// view of the design. It turns the user's input on the design into viewer actions: hover, layer
// selection, the ruler, zoom and spots. Presses come through a local event monitor while the canvas
// is on screen; the magnify gesture through a system-wide event tap. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Error.h"
#include "graphics/Geometry.h"
#include "ibautomation/ORVEventTapService.h"
#include "ibautomation/drop/ORVArtboardManager.h"
#include "ibautomation/drop/ORVEventManager.h"
#include "service/BundleItem.h"
#include "service/MireloSpotItem.h"
#include "ui/Application.h"
#include "ui/Dragging.h"
#include "ui/Event.h"
#include "ui/View.h"
#include "viewer/LayerImageView.h"

namespace mirelo {

class CanvasPluginHost;
class MireloCanvasController;

// Which ruler lines a press grabbed.
struct RulerDragging {
    int rawValue = 0;
    static constexpr int x = 1, y = 2;
    bool contains(int line) const { return (rawValue & line) != 0; }
    friend bool operator==(RulerDragging a, RulerDragging b) { return a.rawValue == b.rawValue; }
};

// A press that ends without tracking its drag and release.
enum class MouseEvent { cancelled };

// What the scroll view hands its zoom to.
class MagnificationDelegate {
public:
    virtual ~MagnificationDelegate() = default;
    virtual void magnify(const plat::Event& event, double delta) = 0;
};

class LayerView : public plat::View,
                  public MagnificationDelegate,
                  public ORVEventTapServiceDelegate,
                  public plat::DraggingSource {
public:
    static constexpr double RULER_TAKE_ZONE = 30;
    // Canvas points within which a ruler coordinate snaps to a layer corner.
    static constexpr double kRulerSnapDistance = 8;
    static constexpr const char* kSpotUpdateFailedTitle = "Orvelt Plugin";
    static constexpr const char* kSpotUpdateFailedText = "Error updating annotation. Check the network connection.";
    static constexpr const char* kSpotsUpdatedUsageEvent = "updated-spots-xc";
    static constexpr const char* kSpotsUpdatedAnalyticsEvent = "UpdateSpots";
    static constexpr const char* kDropOutsideXcodeMessage =
        "Orvelt Plugin can't drag layers outside of the Xcode window it's opened from.\nSorry for the inconvenience.";

    // The only way to make one: with its image view and the image view's place in it.
    static std::shared_ptr<LayerView> init(const plat::Rect& frame, const std::shared_ptr<LayerImageView>& image,
                                           std::optional<plat::Point> offset);
    ~LayerView() override;
    std::string className() const override { return "LayerView"; }
    bool isFlipped() const override { return true; }

    std::shared_ptr<LayerImageView> layerImage;
    bool addSpotMode = false;
    bool hasSpotsDisplayed = false;
    bool hasRulerDisplayed = false;
    std::variant<std::monostate, MireloSpotItemPtr, LayerPtr, MireloBundleItemPtr, RulerDragging> draggedObject;
    std::optional<plat::Point> offset;
    bool fixRuler = false;
    plat::Point rulerScenePoint;
    std::weak_ptr<MireloCanvasController> delegate;
    std::shared_ptr<ORVEventTapService> magnifyMonitor;
    std::optional<plat::Application::MonitorToken> mouseDownMonitor;
    plat::TrackingAreaPtr trackingArea;

    // The drag-tracking state of a layer dragged onto Xcode, made on the first read that finds the
    // plugin's Xcode service, the window's fonts, the open project and design and the root layer's
    // multiplier (none while one is missing), then kept.
    std::shared_ptr<ORVEventManager> controlDragManager();
    std::shared_ptr<ORVEventManager> existingControlDragManager() const { return controlDragManager_; }
    // The finishing of an artboard dropped on Interface Builder, made on first read with the
    // window's preview panel and plugin, then kept.
    std::shared_ptr<ORVArtboardManager> artboardManager();
    // The layer of a drag onto Xcode and the document label Interface Builder gives its new view:
    // set by whoever starts such a drag, cleared when it ends.
    LayerPtr draggedLayer;
    std::optional<std::string> draggedLabel;
    // A drag onto Xcode ended. Taken by the plugin's Xcode window (a copy within its frame): an
    // artboard is finished under the processing box, a single layer from a background queue; a
    // copy elsewhere tells the user it cannot go there. Tracking stops and the drag is forgotten.
    void draggingSessionEnded(plat::Point screenPoint, plat::DragOperation operation) override;

    // The ruler's line moves only while a press drags it.
    bool isDraggingRuler() const { return std::holds_alternative<RulerDragging>(draggedObject); }

    // Sizes the canvas around the zoomed design and places the image view.
    void layoutCanvas();
    // Zoom anchored at the pointer; `delta` is added to the scale factor.
    void magnify(const plat::Event& event, double delta) override;
    void zoomIn();
    void zoomOut();
    void actualSize();
    // Empties the selection, drops the current layer, unpins the ruler.
    void clearSelection();
    // Moves a pinned ruler by whole scene units.
    void nudgeRuler(double dx, double dy);

    // The gesture tap and the press monitor, when not running; then the tracking area.
    void startMonitors();
    void stopMonitors();
    // Selection by click rules: shift or command toggles the layer in the chosen layers.
    void selectLayer(const LayerPtr& layer, const plat::Event* event);
    // The current layer becomes the one under the image point (the root when none).
    void hoverLayer(plat::Point imagePoint);
    // Moves the ruler to the image point, snapping to the nearest corner of the layer under it.
    void moveRuler(const plat::Event* event, plat::Point imagePoint);
    // The corner the ruler snaps to, of corners at these distances in order: each goes ahead of
    // the listed ones while the distance difference, rounded, is 0 or less.
    static std::size_t nearestCornerIndex(const std::vector<double>& distances);
    // Which ruler lines the image point grabs; none for none.
    std::optional<RulerDragging> rulerDraggingAt(plat::Point imagePoint) const;
    // Press rules; a cancelled press installs no drag or release tracking.
    std::optional<MouseEvent> handleMouseDown(const plat::Event& event);
    void handleMouseDragged(const plat::Event& event);
    void handleMouseUp(const plat::Event& event);

    // Adds a draft spot at the design point (replacing an earlier draft) and opens its chat.
    void addSpot(plat::Point designPoint, const MireloBundleItemPtr& design);
    // Sends the spot's new place to the service; a draft is never sent.
    void saveSpotPosition(const MireloSpotItemPtr& spot, std::optional<plat::Point> center,
                          const std::optional<std::string>& title, const std::optional<std::string>& color,
                          const MireloBundleItemPtr& design);
    // The outcome of a spot update, from any thread: an error tells the user on the main queue.
    static void spotUpdateHandler(std::optional<plat::Error> error);

    // Window location to image point (origin bottom left of the image view, y up) and to design
    // coordinates.
    plat::Point imagePoint(plat::Point windowLocation) const;
    plat::Point designPoint(plat::Point imagePoint) const;

    void setFrame(const plat::Rect& frame) override;
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
    bool performKeyEquivalent(const plat::Event& event) override;
    void updateTrackingAreas() override;
    void mouseMoved(const plat::Event& event) override;
    void eventTapServiceDidReceive(ORVEventTapService& service, const plat::EventPtr& event) override;
    // Marks the image view and the canvas for redisplay.
    void redraw();

private:
    LayerView() = default;
    void setScale(double scale);
    void writeZoomTitle();
    // The event comes from this view's window and lies within the visible canvas.
    bool isOnVisibleCanvas(const plat::Event& event) const;
    LayerPtr layerAtDesignPoint(plat::Point d) const;
    plat::Point clampedToImage(plat::Point designPoint) const;
    void handleMagnifyOnMain(const plat::EventPtr& event);
    // The window's plugin, through the canvas controller.
    std::shared_ptr<CanvasPluginHost> windowPlugin() const;
    // Whether the screen point lies in the frame of the plugin's Xcode window.
    bool isInPluginXcodeWindow(plat::Point screenPoint) const;
    // Finishes a single layer's drop as an artboard of one: found by its label, its asset or text
    // imported, named after the layer, its panels applied.
    void finishLayerDrop(const LayerPtr& layer, const std::string& label);
    void stopDragTracking();

    std::shared_ptr<ORVEventManager> controlDragManager_;
    std::shared_ptr<ORVArtboardManager> artboardManager_;

    // The drag and release monitors of the press being tracked.
    struct PressMonitors {
        std::optional<plat::Application::MonitorToken> drag, release;
        void remove();
    };
    std::shared_ptr<PressMonitors> pressMonitors_ = std::make_shared<PressMonitors>();
};

}  // namespace mirelo
