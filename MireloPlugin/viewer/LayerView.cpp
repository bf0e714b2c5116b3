/*
 * Shows a scaled layer image on a canvas and turns presses, drags, pinches and pointer moves over
 * it into selection, ruler, spot and zoom changes. Local monitors started by init catch a press;
 * unless handling cancels it, a drag and a release monitor are added for that press, and
 * draggedObject carries what was grabbed from the press to the release. Pointer positions pass
 * from the window to image points, whose y grows upward, and then to unscaled design points, whose
 * y grows downward. Each layout recomputes the view's size and the image's offset, which hit
 * testing and overlays rely on.
 */
#include "viewer/LayerView.h"

#include <algorithm>
#include <cmath>

#include "Marionet/ActionBudget.h"
#include "Marionet/AXOverlaidWindow.h"
#include "Marionet/XCIDEWindow.h"
#include "accessibility/AX.h"
#include "common/ORVAlertService.h"
#include "common/ShellResources.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/UserNotificationCenter.h"
#include "ibautomation/AXIDEService.h"
#include "ibautomation/drop/ORVProcessingWindow.h"
#include "realtime/tracking/TrackerService.h"
#include "reporting/Reporting.h"
#include "service/AuthController.h"
#include "service/MireloSpotsService.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/Window.h"
#include "utilities/Serializable.h"
#include "viewer/ArtboardImporting.h"
#include "viewer/IBViewerAdapters.h"
#include "viewer/LayerProjection.h"
#include "viewer/MireloCanvasController.h"
#include "viewer/PreviewPanelController.h"
#include "service/RequestScope.h"

namespace mirelo {

namespace {

// A NaN would come out unchanged, since it fails both comparisons, so magnify and setScale check
// for finite input before calling this.
double clampedScale(double t) { return t > kMaxCanvasScale ? kMaxCanvasScale : std::max(t, kMinCanvasScale); }

// Control is left out because handleMouseDown treats it as a right press, not as a change to the
// set of chosen layers.
bool holdsShiftOrCommand(const plat::Event& e) {
    return (e.modifierFlags() & (plat::ModifierFlags::Shift | plat::ModifierFlags::Command)) != 0;
}

constexpr plat::EventMask kPressMask =
    plat::eventMaskFor(plat::EventType::LeftMouseDown) | plat::eventMaskFor(plat::EventType::RightMouseDown);
constexpr plat::EventMask kDragMask =
    plat::eventMaskFor(plat::EventType::LeftMouseDragged) | plat::eventMaskFor(plat::EventType::RightMouseDragged);
constexpr plat::EventMask kReleaseMask =
    plat::eventMaskFor(plat::EventType::LeftMouseUp) | plat::eventMaskFor(plat::EventType::RightMouseUp);

}  // namespace

// The monitors need shared_from_this, so they start once a shared_ptr owns the view. They also run
// a first layout, so the image must be set before them; with a root layer present, that layout
// replaces the offset passed in.
std::shared_ptr<LayerView> LayerView::init(const plat::Rect& frame, const std::shared_ptr<LayerImageView>& image,
                                           std::optional<plat::Point> offset) {
    auto view = std::shared_ptr<LayerView>(new LayerView());
    view->frame_ = frame;
    view->bounds_ = plat::Rect(0, 0, frame.width(), frame.height());
    view->layerImage = image;
    view->offset = offset;
    view->startMonitors();
    return view;
}

LayerView::~LayerView() {
    // stopMonitors leaves the drag and release monitors of a press in progress alone, so they are
    // removed separately here.
    stopMonitors();
    pressMonitors_->remove();
}

void LayerView::redraw() {
    if (layerImage) layerImage->setNeedsDisplay(true);
    setNeedsDisplay(true);
}

// With a root layer present, the origin given here stays but the size does not: layoutCanvas
// replaces it with one computed from the image and the scroll view.
void LayerView::setFrame(const plat::Rect& frame) {
    plat::View::setFrame(frame);
    layoutCanvas();
}

// Sizes the canvas to leave a margin around the image, centres the image across and puts it 30
// points in on the other axis. For a 400 by 300 image in an 800 by 600 scroll view, W is 1.2 * 800
// = 960, H is max(30 + 360, 720) = 720, and the image starts at (280, 30).
void LayerView::layoutCanvas() {
    if (!layerImage || !layerImage->rootLayer) return;
    const double s = layerImage->scaleFactor;
    auto b = layerImage->rootLayer->scaledBounds(s);
    auto scroll = enclosingScrollView();
    const double scrollWidth = scroll ? scroll->frame().width() : 1;
    const double scrollHeight = 1.2 * (scroll ? scroll->frame().height() : 1);
    // A missing edge, or a pair in the wrong order, gives an extent of 0 rather than a negative
    // size.
    auto extent = [](const std::optional<double>& from, const std::optional<double>& to) {
        return from && to && *to > *from ? *to - *from : 0.0;
    };
    const double imageWidth = b ? extent(b->left, b->right) : 0;
    const double imageHeight = b ? extent(b->top, b->bottom) : 0;
    const double W = std::max(0.0, 1.2 * std::max(imageWidth, scrollWidth));
    const double H = std::max(30 + 1.2 * imageHeight, scrollHeight);
    // The view's own resize, not setFrame's relayout of it.
    plat::View::setFrame(plat::Rect(frame().origin, plat::Size{W, H}));
    const plat::Point origin{(W - imageWidth) / 2, 30};
    layerImage->setFrame(plat::Rect(origin.x, origin.y, imageWidth, imageHeight));
    // imagePoint and draw read this offset, so it has to follow the image's frame on every layout.
    offset = origin;
    redraw();
}

void LayerView::writeZoomTitle() {
    auto controller = delegate.lock();
    // Rounding matters because the product can fall just short of a whole number: 0.29 * 100 is
    // slightly under 29 in floating point, and truncation would show 28.
    if (controller && layerImage) controller->setZoomTitle(int(std::round(layerImage->scaleFactor * 100)));
}

// Adds delta to the scale, lays the canvas out again and lets the projection adjust the scroll
// position from the old and new document sizes. A null projection means no zoom at all, unlike
// setScale, which does without one.
void LayerView::magnify(const plat::Event& event, double delta) {
    // A step that is no finite number (a gesture's reading of another program) zooms nowhere.
    if (delta == 0 || !std::isfinite(delta) || !layerImage || !layerImage->projection.lock()) return;
    auto projection = layerImage->projection.lock();
    auto scroll = enclosingScrollView();
    auto document = scroll ? scroll->documentView() : nullptr;
    // The size has to be read before layoutCanvas changes it, as the anchor is worked out from
    // both sizes.
    std::optional<plat::Size> oldSize;
    if (document) oldSize = document->bounds().size;
    const double s = clampedScale(layerImage->scaleFactor + delta);
    // At either limit the clamped scale equals the current one, so further steps neither lay out
    // again nor move the scroll position.
    if (s == layerImage->scaleFactor) return;
    layerImage->scaleFactor = s;
    layoutCanvas();
    std::optional<plat::Point> location;
    auto window = event.window();
    if (window && window->contentView()) {
        plat::Point p = event.locationInWindow();
        // Events other than scroll wheel steps carry a screen position here, so the window's
        // origin is taken off first. A pinch at x 500 in a window starting at x 200 becomes 300.
        if (event.type() != plat::EventType::ScrollWheel) p = {p.x - window->frame().x(), p.y - window->frame().y()};
        location = window->contentView()->convertPointFromWindow(p);
    }
    if (oldSize && document)
        projection->keepZoomAnchor(oldSize->width, oldSize->height, document->bounds().width(),
                                   document->bounds().height(), location);
    writeZoomTitle();
}

// Sets an absolute scale, clamped to the limits. No anchor is kept, so the scroll position is not
// adjusted for the pointer.
void LayerView::setScale(double scale) {
    if (!layerImage || !std::isfinite(scale)) return;
    layerImage->scaleFactor = clampedScale(scale);
    layoutCanvas();
    writeZoomTitle();
}

void LayerView::zoomIn() {
    if (layerImage) setScale(layerImage->scaleFactor + 0.05);
}

void LayerView::zoomOut() {
    if (layerImage) setScale(layerImage->scaleFactor - 0.05);
}

void LayerView::actualSize() { setScale(1); }

// Drops both the highlighted layer and the chosen ones, and releases the ruler, which then follows
// the pointer again if it is displayed.
void LayerView::clearSelection() {
    if (layerImage) {
        if (layerImage->currentLayer) layerImage->currentLayer->selected = false;
        layerImage->currentLayer = nullptr;
        layerImage->choose({});
    }
    fixRuler = false;
    redraw();
}

// Moves a fixed ruler by design units; a loose one belongs to the pointer and is left alone. A
// moved axis lands on a whole number, so 10.4 plus 1 gives 11, while an axis with a zero step
// keeps its fraction. Positive dy moves up, as scene y counts from the bottom.
void LayerView::nudgeRuler(double dx, double dy) {
    if (!fixRuler) return;
    if (dx != 0) rulerScenePoint.x = std::round(rulerScenePoint.x + dx);
    if (dy != 0) rulerScenePoint.y = std::round(rulerScenePoint.y + dy);
    const double s = layerImage ? layerImage->scaleFactor : 0;
    hoverLayer({rulerScenePoint.x * s, rulerScenePoint.y * s});
    redraw();
}

// ---- coordinates ----------------------------------------------------------------------------

plat::Point LayerView::imagePoint(plat::Point windowLocation) const {
    const plat::Point o = offset.value_or(plat::Point{0, 0});
    // The image's offset is taken out before the conversion. It is subtracted from x but added to
    // y, because window y grows upward while the offset is measured down from the top.
    const plat::Point p = convertPointFromWindow({windowLocation.x - o.x, windowLocation.y + o.y});
    const double H = layerImage ? layerImage->frame().height() : 0;
    // The result counts y from the image's bottom edge, the form that hoverLayer, moveRuler and
    // rulerDraggingAt expect.
    return {p.x, H - p.y};
}

plat::Point LayerView::designPoint(plat::Point p) const {
    const double s = layerImage ? layerImage->scaleFactor : 1;
    const double H = layerImage ? layerImage->frame().height() : 0;
    return {p.x / s, (H - p.y) / s};
}

// The limits are the image's size in design units: a 400 point wide image at scale 2 allows x from
// 0 to 200. The upper bound is kept at 0 or more because std::clamp needs its bounds in order.
plat::Point LayerView::clampedToImage(plat::Point d) const {
    const double s = layerImage ? layerImage->scaleFactor : 1;
    const double W = layerImage ? layerImage->frame().width() : 0;
    const double H = layerImage ? layerImage->frame().height() : 0;
    return {std::clamp(d.x, 0.0, std::max(0.0, W / s)), std::clamp(d.y, 0.0, std::max(0.0, H / s))};
}

// Null stands for a miss as well as for a missing projection or root layer; callers that want the
// root as a fallback supply it themselves.
LayerPtr LayerView::layerAtDesignPoint(plat::Point d) const {
    auto projection = layerImage ? layerImage->projection.lock() : nullptr;
    if (!projection || !layerImage->rootLayer) return nullptr;
    return projection->layerAt(projection->treeMode, layerImage->rootLayer, d.x, d.y);
}

// Tests the superview's bounds instead of the view's own, since layoutCanvas makes the canvas
// larger than the scroll area and a point in a scrolled-away part must not count.
bool LayerView::isOnVisibleCanvas(const plat::Event& event) const {
    if (window() != event.window()) return false;
    const plat::View* parent = superview();
    if (!parent) return false;
    return parent->convertRectTo(parent->bounds(), nullptr).contains(event.locationInWindow());
}

// ---- selection and hover --------------------------------------------------------------------

void LayerView::selectLayer(const LayerPtr& layer, const plat::Event* event) {
    // currentLayer is the one highlighted layer, while chosenLayers is the selection and may hold
    // several. Without an event the layer replaces the selection, as in a plain press.
    if (!layerImage || !layer) return;
    if (layerImage->currentLayer && layerImage->currentLayer != layer) layerImage->currentLayer->selected = false;
    layerImage->currentLayer = layer;
    layer->selected = true;
    std::vector<LayerPtr> chosen = layerImage->chosenLayers;
    if (event && holdsShiftOrCommand(*event)) {
        // With Shift or Command the layer is toggled: from {A, B}, picking B leaves {A} and
        // picking C gives {A, B, C}. A layer toggled off still stays the highlighted one.
        auto found = std::find(chosen.begin(), chosen.end(), layer);
        if (found != chosen.end())
            chosen.erase(found);
        else
            chosen.push_back(layer);
    } else {
        chosen = {layer};
    }
    auto projection = layerImage->projection.lock();
    auto outline = projection ? projection->layerTreeController : nullptr;
    // The panel gets the list first because the call to choose below moves it away.
    if (outline)
        if (auto panel = outline->previewPanel()) panel->showLayers(chosen);
    layerImage->choose(std::move(chosen));
    redraw();
}

// Moves the highlight to the layer under an image point and leaves chosenLayers untouched. Outside
// every layer the root is highlighted, and an unchanged layer returns early without a redraw.
void LayerView::hoverLayer(plat::Point p) {
    if (!layerImage) return;
    LayerPtr layer = layerAtDesignPoint(designPoint(p));
    if (!layer) layer = layerImage->rootLayer;
    if (layer && layer == layerImage->currentLayer) return;
    if (layerImage->currentLayer) layerImage->currentLayer->selected = false;
    layerImage->currentLayer = layer;
    if (layer) layer->selected = true;
    redraw();
}

// ---- ruler ----------------------------------------------------------------------------------

void LayerView::moveRuler(const plat::Event* event, plat::Point p) {
    // p is an image point, and rulerScenePoint stores it divided by the scale with y still counted
    // from the bottom, so the ruler keeps its place in the design when the zoom changes.
    if (!hasRulerDisplayed || !layerImage || !layerImage->rootLayer) return;
    const double s = layerImage->scaleFactor;
    const double H = layerImage->frame().height();
    // Shift or Control turns snapping off, as do key events and calls without an event, so that
    // these place the ruler exactly where asked.
    const bool snaps = event &&
                       (event->modifierFlags() & (plat::ModifierFlags::Shift | plat::ModifierFlags::Control)) == 0 &&
                       event->type() != plat::EventType::KeyDown && event->type() != plat::EventType::KeyUp;
    if (!snaps) {
        rulerScenePoint = {p.x / s, p.y / s};
    } else {
        // Layer bounds count y from the top, so the pointer is flipped before it is compared with
        // corners.
        const plat::Point d{p.x / s, (H - p.y) / s};
        LayerPtr layer = layerAtDesignPoint(d);
        if (!layer) layer = layerImage->rootLayer;
        auto b = layer->displayBounds();
        // Without all four edges there is no corner to snap to: the ruler takes the plain point.
        if (!b || !b->isComplete()) {
            rulerScenePoint = {p.x / s, p.y / s};
        } else {
            const plat::Point corners[] = {{*b->left, *b->top}, {*b->left, *b->bottom}, {*b->right, *b->top},
                                           {*b->right, *b->bottom}};
            std::vector<double> distances;
            for (const auto& c : corners) distances.push_back(std::hypot(c.x - d.x, c.y - d.y));
            const plat::Point c = corners[nearestCornerIndex(distances)];
            // Each axis snaps on its own, by distance in scaled points, so the reach feels the
            // same at any zoom. With scale 2, height 300, corner (50, 40) and p (103, 218), the
            // gaps are 3 and 2; if both are under the limit, the ruler goes to (50, 110), where
            // 110 is 300 / 2 - 40.
            const double sceneX = std::abs(c.x * s - p.x) < kRulerSnapDistance ? c.x : p.x / s;
            const double sceneY = std::abs(c.y * s - (H - p.y)) < kRulerSnapDistance ? H / s - c.y : p.y / s;
            rulerScenePoint = {sceneX, sceneY};
        }
    }
    // The highlight is looked up at the ruler's final position, which may differ from p after
    // snapping.
    hoverLayer({rulerScenePoint.x * s, rulerScenePoint.y * s});
    redraw();
}

// Near ties go to the later corner. For {10, 10.4, 30, 30} the difference 0.4 rounds to 0, so
// index 1 goes ahead of index 0 and is returned. An empty list gives 0, which is a valid index
// only if the caller has at least one corner.
std::size_t LayerView::nearestCornerIndex(const std::vector<double>& distances) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < distances.size(); ++i) {
        // A corner goes ahead of every listed one it is not farther from, by whole points.
        auto place = order.end();
        while (place != order.begin() && std::round(distances[i] - distances[*std::prev(place)]) <= 0) --place;
        order.insert(place, i);
    }
    return order.empty() ? 0 : order.front();
}

// Tells which ruler lines lie within half the take zone of an image point. Near the crossing both
// bits are set, so one drag moves both lines; away from both lines the result is empty.
std::optional<RulerDragging> LayerView::rulerDraggingAt(plat::Point p) const {
    const double s = layerImage ? layerImage->scaleFactor : 0;
    const double half = RULER_TAKE_ZONE / 2;
    const double rx = s * rulerScenePoint.x, ry = s * rulerScenePoint.y;
    RulerDragging result;
    if (rx - half <= p.x && p.x <= rx + half) result.rawValue |= RulerDragging::x;
    if (ry - half <= p.y && p.y <= ry + half) result.rawValue |= RulerDragging::y;
    if (result.rawValue == 0) return std::nullopt;
    return result;
}

// ---- presses --------------------------------------------------------------------------------

std::optional<MouseEvent> LayerView::handleMouseDown(const plat::Event& e) {
    // The branches below run in order of priority: placing a spot, grabbing a spot, the ruler, a
    // right press, then ordinary selection. Returning cancelled means no drag or release monitor
    // is added for this press; an empty result starts the tracking.
    auto projection = layerImage ? layerImage->projection.lock() : nullptr;
    auto controller = delegate.lock();
    auto design = controller ? controller->currentBundleItem() : nullptr;
    if (!projection || !controller || !design) return MouseEvent::cancelled;
    const plat::Point p = imagePoint(e.locationInWindow());
    const plat::Point d = designPoint(p);
    const LayerPtr root = layerImage->rootLayer;

    if (addSpotMode) {
        // The point is clamped so that a press in the margin puts the spot on the image's edge.
        // The mode ends after one spot.
        addSpot(clampedToImage(d), design);
        addSpotMode = false;
        if (auto button = controller->addSpotButton.lock()) button->setState(plat::ControlState::Off);
        return MouseEvent::cancelled;
    }
    if (hasSpotsDisplayed) {
        if (auto spot = projection->spotAt(d.x, d.y)) {
            auto outline = projection->layerTreeController;
            auto panel = outline ? outline->previewPanel() : nullptr;
            // Selecting a spot is exclusive, so the others in the panel are cleared. The spot
            // itself is set below even when there is no panel.
            if (panel)
                for (const auto& other : panel->spots())
                    if (other) other->isSelected = other == spot;
            spot->isSelected = true;
            draggedObject = spot;
            redraw();
            return std::nullopt;
        }
    }
    if (hasRulerDisplayed && !fixRuler) {
        // A loose ruler jumps to the press and is dragged on both axes until the release fixes it.
        moveRuler(&e, p);
        draggedObject = RulerDragging{RulerDragging::x | RulerDragging::y};
        // An existing selection is kept while the ruler is placed; a layer is picked here just
        // when nothing is chosen yet.
        if (layerImage->chosenLayers.empty() && root)
            if (auto hit = layerAtDesignPoint(d)) selectLayer(hit, &e);
        redraw();
        return std::nullopt;
    }
    if (hasRulerDisplayed && fixRuler) {
        // A fixed ruler reacts near its lines only. A press elsewhere goes on to the selection
        // code below.
        if (auto lines = rulerDraggingAt(p)) {
            draggedObject = *lines;
            redraw();
            return std::nullopt;
        }
    }
    // A Control press counts as a right press. If it hits no layer, it falls through to the
    // branches below.
    const bool rightPress = e.type() == plat::EventType::RightMouseDown ||
                            (e.modifierFlags() & plat::ModifierFlags::Control) != 0;
    if (rightPress && root) {
        if (auto hit = layerAtDesignPoint(d)) {
            selectLayer(hit, &e);
            draggedObject = hit;
            redraw();
            return std::nullopt;
        }
    }
    if (holdsShiftOrCommand(e)) {
        // The selection changes at the release, so that a drag never toggles it.
        draggedObject = design;
    } else if (auto hit = layerAtDesignPoint(d)) {
        selectLayer(hit, &e);
        draggedObject = hit;
    } else {
        // A press outside every layer clears everything, which also releases the ruler, and then
        // selects the root. The empty value remains if there is no root.
        draggedObject = std::monostate{};
        clearSelection();
        if (root) {
            selectLayer(root, &e);
            draggedObject = root;
        }
    }
    redraw();
    return std::nullopt;
}

void LayerView::handleMouseDragged(const plat::Event& e) {
    if (!layerImage) return;
    const plat::Point p = imagePoint(e.locationInWindow());
    const double s = layerImage->scaleFactor;
    if (auto* spot = std::get_if<MireloSpotItemPtr>(&draggedObject); spot && *spot) {
        auto projection = layerImage->projection.lock();
        auto outline = projection ? projection->layerTreeController : nullptr;
        if (auto panel = outline ? outline->previewPanel() : nullptr) panel->closeSpotChat();
        (*spot)->center = clampedToImage(designPoint(p));
    } else if (auto* lines = std::get_if<RulerDragging>(&draggedObject)) {
        // A line that was not grabbed is given its present position, turned back into image
        // points, so the drag moves just the grabbed axis.
        const plat::Point moved{lines->contains(RulerDragging::x) ? p.x : s * rulerScenePoint.x,
                                lines->contains(RulerDragging::y) ? p.y : s * rulerScenePoint.y};
        moveRuler(&e, moved);
    }
    redraw();
}

void LayerView::handleMouseUp(const plat::Event& e) {
    // Tracking stops before the checks below, so it ends even when the projection, controller or
    // design is gone.
    stopDragTracking();
    auto projection = layerImage ? layerImage->projection.lock() : nullptr;
    auto controller = delegate.lock();
    auto design = controller ? controller->currentBundleItem() : nullptr;
    if (!projection || !controller || !design) return;
    bool selectAtRelease = true;
    if (auto* spot = std::get_if<MireloSpotItemPtr>(&draggedObject)) {
        selectAtRelease = false;
        // A click count below 1 marks the release of a drag, which saves the new position. A click
        // without a drag opens the spot's chat instead.
        if (*spot && e.clickCount() < 1) {
            if ((*spot)->center) saveSpotPosition(*spot, (*spot)->center, std::nullopt, std::nullopt, design);
        } else if (*spot) {
            auto outline = projection->layerTreeController;
            if (auto panel = outline ? outline->previewPanel() : nullptr) panel->showSpotChat(*spot, layerImage);
        }
    } else if (std::holds_alternative<LayerPtr>(draggedObject)) {
        // The press already selected this layer, and selecting again with a modifier held would
        // toggle it back.
        selectAtRelease = false;
    } else if (std::holds_alternative<RulerDragging>(draggedObject) && !fixRuler) {
        // The first release fixes a loose ruler. A press on a line that was already fixed skips
        // this branch, so a plain click there still selects the layer beneath.
        fixRuler = true;
        selectAtRelease = false;
    }
    if (selectAtRelease && e.clickCount() > 0 && layerImage->rootLayer)
        if (auto hit = layerAtDesignPoint(designPoint(imagePoint(e.locationInWindow())))) selectLayer(hit, &e);
    // The grabbed object is dropped so that nothing from this press carries over into the next
    // one.
    draggedObject = std::monostate{};
    if (fixRuler && hasRulerDisplayed) projection->showSelectedLayers(layerImage->chosenLayers);
    redraw();
}

// ---- drags onto Xcode -----------------------------------------------------------------------

std::shared_ptr<CanvasPluginHost> LayerView::windowPlugin() const {
    auto controller = delegate.lock();
    return controller ? controller->mireloPlugin.lock() : nullptr;
}

std::shared_ptr<ORVEventManager> LayerView::controlDragManager() {
    // Built on first use and kept. If the service, fonts, project, design or root is absent, null
    // is returned and not remembered, so a later call tries again.
    if (controlDragManager_) return controlDragManager_;
    auto plugin = windowPlugin();
    auto ideService = plugin ? plugin->ideService() : nullptr;
    auto controller = delegate.lock();
    auto content = controller ? controller->delegate.lock() : nullptr;
    auto fonts = content ? content->fontProvider() : nullptr;
    auto project = content ? content->openProject() : nullptr;
    auto design = content ? content->openDesign() : nullptr;
    auto root = layerImage ? layerImage->rootLayer : nullptr;
    if (!ideService || !fonts || !project || !design || !root) return nullptr;
    controlDragManager_ = std::make_shared<ORVEventManager>(ideService, fonts, project, design, root->multiplier());
    return controlDragManager_;
}

std::shared_ptr<ORVArtboardManager> LayerView::artboardManager() {
    // Unlike controlDragManager, this builds a manager even when the panel or plugin is null, so
    // callers use the result without a null check.
    if (artboardManager_) return artboardManager_;
    auto controller = delegate.lock();
    auto content = controller ? controller->delegate.lock() : nullptr;
    auto panel = content ? std::dynamic_pointer_cast<PreviewPanelController>(content->canvasPreviewPanel()) : nullptr;
    artboardManager_ = std::make_shared<ORVArtboardManager>(ibPreviewPanel(panel), windowPlugin());
    artboardManager_->makeImporter = canvasImporterMaker(controller);
    return artboardManager_;
}

void LayerView::stopDragTracking() {
    if (auto tracker = controlDragManager()) tracker->stopTracking();
}

// True when the screen point lies in the window of the plugin's IDE service. A service of another
// type, a missing window or a frame that cannot be read counts as outside.
bool LayerView::isInPluginXcodeWindow(plat::Point screenPoint) const {
    auto plugin = windowPlugin();
    auto ide = std::dynamic_pointer_cast<AXIDEService>(plugin ? plugin->ideService() : nullptr);
    if (!ide || !ide->hostWindow) return false;
    try {
        return ide->hostWindow->cgFrame().contains(screenPoint);
    } catch (const std::exception& e) {
        plat::log(std::string("LayerView: the Xcode window's frame cannot be read: ") + e.what());
        return false;
    }
}

// A copy onto the plugin's window drops either an artboard or the single dragged layer, and a copy
// elsewhere shows an alert. Any other operation, such as a cancelled drag, goes straight to the
// clean-up.
void LayerView::draggingSessionEnded(plat::Point screenPoint, plat::DragOperation operation) {
    // The drop is one user action: an Xcode that does not answer costs it one time-out.
    Marionet::ActionBudget action;
    const bool copied = (operation & plat::DragOperations::Copy) != 0;
    if (copied && isInPluginXcodeWindow(screenPoint)) {
        auto artboard = artboardManager();
        if (artboard->isArtboardMode) {
            auto& processing = ORVProcessingManager::shared();
            processing.showProcessing();
            artboard->dropArtboard();
            processing.showCompleted();
        } else if (draggedLayer && draggedLabel) {
            finishLayerDrop(draggedLayer, *draggedLabel);
        }
    } else if (copied) {
        ORVAlertService::showAlert(std::nullopt, kDropOutsideXcodeMessage, nullptr, plat::AlertStyle::Warning, {"OK"},
                                   false, nullptr);
    }
    stopDragTracking();
    // finishLayerDrop has captured its own references to the layer and label, so clearing them
    // here does not disturb a drop that is still queued.
    draggedLayer = nullptr;
    draggedLabel.reset();
    // An artboard drag that did not land leaves no labels behind for a later drop.
    if (artboardManager_) {
        artboardManager_->isArtboardMode = false;
        artboardManager_->layerIds.clear();
    }
}

void LayerView::finishLayerDrop(const LayerPtr& layer, const std::string& label) {
    // The manager is held weakly, so the pending drop does not keep it alive; if it is gone by the
    // time the main queue runs, the drop is abandoned.
    std::weak_ptr<ORVArtboardManager> weak = artboardManager();
    std::shared_ptr<XcodeProjectPlugin> plugin = windowPlugin();
    plat::DispatchQueue::global()->async([weak, plugin, layer, label] {
        // Reading the document Xcode shows waits for Xcode's answers, so not on main; a window
        // without a storyboard or XIB ends the drop here.
        {
            Marionet::ActionBudget action;
            if (!ibDocumentTarget(plugin)) return;
        }
        // The drop drives the inspector and queues Interface Builder commands: main-thread work.
        plat::DispatchQueue::main()->async([weak, layer, label] {
            auto manager = weak.lock();
            if (!manager) return;
            // The label must be registered before dropArtboard, which takes no arguments and has
            // to find the layer through the manager.
            manager->layerIds.set(label, layer);
            manager->dropArtboard();
        });
    });
}

// ---- spots ----------------------------------------------------------------------------------

void LayerView::addSpot(plat::Point d, const MireloBundleItemPtr& design) {
    std::weak_ptr<LayerView> weak = std::static_pointer_cast<LayerView>(shared_from_this());
    // Leaving the add state is queued so that it happens after the press has been handled, and
    // before the early return below so that the mode ends even if no spot can be made. The state
    // is checked again in case it changed in the meantime.
    plat::DispatchQueue::main()->async([weak] {
        auto self = weak.lock();
        auto controller = self ? self->delegate.lock() : nullptr;
        if (controller && controller->state() == MireloCanvasState::addSpot) {
            controller->setState(MireloCanvasState::spot);
            self->discardCursorRects();
        }
    });
    const auto bundle = design ? design->bundle.get() : std::nullopt;
    auto projection = layerImage ? layerImage->projection.lock() : nullptr;
    auto outline = projection ? projection->layerTreeController : nullptr;
    auto panel = outline ? outline->previewPanel() : nullptr;
    if (!bundle || !panel) return;
    // The constructor takes y before x.
    auto spot = std::make_shared<MireloSpotItem>("", "", std::nullopt, bundle, std::nullopt, MireloSpotItem::kDefaultHex,
                                                 d.y, d.x, std::nullopt, std::nullopt, std::nullopt);
    spot->isDraft = true;
    // At most one draft exists at a time: a list of A and an older draft becomes A and the new
    // draft.
    std::vector<MireloSpotItemPtr> spots;
    for (const auto& other : panel->spots())
        if (other && !other->isDraft) spots.push_back(other);
    spots.push_back(spot);
    panel->setSpots(std::move(spots));
    panel->showSpotChat(spot, layerImage);
    redraw();
}

// Sends a partial update: the id, bundle and centre go with whatever title and colour were given,
// and the rest stays empty. A drag passes neither title nor colour. Drafts are skipped.
void LayerView::saveSpotPosition(const MireloSpotItemPtr& spot, std::optional<plat::Point> center,
                                 const std::optional<std::string>& title, const std::optional<std::string>& color,
                                 const MireloBundleItemPtr& design) {
    if (!spot || spot->isDraft) return;
    MireloSpotItem update(spot->id, title, std::nullopt, design ? design->bundle.get() : std::nullopt, std::nullopt,
                          color, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    update.center = center;
    // The token of a company account belongs to the company's host, which the address in use names.
    auto address = MireloSpotsService::spotAddress(spot->id);
    auto controller = delegate.lock();
    auto plugin = controller ? controller->mireloPlugin.lock() : nullptr;
    auto auth = plugin ? plugin->auth() : nullptr;
    auto account = auth ? auth->account() : nullptr;
    std::optional<plat::URLRequest> request;
    if (address && account)
        request = MireloSpotsService::makeRequest(*address, jsonString(update), account, SpotRequestMethod::put);
    // Without an address, account or request nothing is sent, and the failure goes through the
    // same handler as a failed reply, so it is tracked and shown alike.
    if (!request) return spotUpdateHandler(ShellResources::missingAccountError());
    // Its reply (and the usage event it reports) belongs to this session: dropped once it has ended.
    sendInScope(plat::URLSession::shared(), *request,
                [](std::optional<plat::Data> data, std::shared_ptr<plat::HTTPURLResponse> response,
                   std::optional<plat::Error> error) {
                    MireloSpotsService::handleUpdateReply(data, response, error, &LayerView::spotUpdateHandler);
                });
}

// Static and independent of the view, so a reply may arrive after the canvas is gone. Both events
// are tracked on success and failure; the log and notification follow only an error.
void LayerView::spotUpdateHandler(std::optional<plat::Error> error) {
    TrackerService::shared().track(kSpotsUpdatedUsageEvent, std::nullopt, std::nullopt, std::nullopt, error);
    plat::reporting::AnalyticsClient::shared().track(kSpotsUpdatedAnalyticsEvent);
    if (!error) return;
    plat::log("LayerView: spot update failed: " + error->localizedDescription());
    plat::DispatchQueue::main()->async([] {
        plat::UserNotificationCenter::defaultCenter().deliver(
            plat::UserNotification{kSpotUpdateFailedTitle, kSpotUpdateFailedText, false, {}});
    });
}

// ---- monitors -------------------------------------------------------------------------------

void LayerView::PressMonitors::remove() {
    // The tokens are reset after removal, so calling this again does nothing. That matters as the
    // next press, the release and the destructor all call it.
    if (drag) plat::Application::shared().removeMonitor(*drag);
    if (release) plat::Application::shared().removeMonitor(*release);
    drag.reset();
    release.reset();
}

// Each monitor is created only if absent, so repeated calls do not stack them. A tap that could
// not be made leaves magnifyMonitor empty, and the next call tries again.
void LayerView::startMonitors() {
    auto self = std::static_pointer_cast<LayerView>(shared_from_this());
    if (!magnifyMonitor) {
        auto tap = ORVEventTapService::make(plat::ws::CGEventMask(1) << int(plat::EventType::Gesture),
                                            plat::EventType::Magnify);
        if (tap) {
            tap->setDelegate(std::static_pointer_cast<ORVEventTapServiceDelegate>(self));
            tap->startMonitor();
            magnifyMonitor = tap;
        }
    }
    if (!mouseDownMonitor) {
        std::weak_ptr<LayerView> weak = self;
        // The closures share these slots but hold the view weakly, so the monitors do not keep the
        // view alive and can still be removed after it is gone.
        auto slots = pressMonitors_;
        mouseDownMonitor = plat::Application::shared().addLocalMonitor(
            kPressMask, [weak, slots](const plat::EventPtr& event) -> plat::EventPtr {
                auto view = weak.lock();
                if (!view || !event || !view->isOnVisibleCanvas(*event)) return event;
                // A second button pressed during a drag would overwrite the stored tokens and
                // leave the earlier monitors with no way to remove them, so the old pair goes
                // first.
                slots->remove();
                // A result here is the cancelled case, so no tracking is set up. The event is
                // passed on in every case, so normal handling still sees it.
                if (view->handleMouseDown(*event)) return event;
                slots->drag = plat::Application::shared().addLocalMonitor(kDragMask, [weak](const plat::EventPtr& e) {
                    if (auto v = weak.lock(); v && e) v->handleMouseDragged(*e);
                    return e;
                });
                slots->release =
                    plat::Application::shared().addLocalMonitor(kReleaseMask, [weak, slots](const plat::EventPtr& e) {
                        if (auto v = weak.lock(); v && e) v->handleMouseUp(*e);
                        // Removed after handleMouseUp, and even when the view has gone, so that
                        // the tracking lasts for one press only.
                        slots->remove();
                        return e;
                    });
                return event;
            });
    }
    updateTrackingAreas();
}

void LayerView::stopMonitors() {
    // An empty mouseDownMonitor is also the sign that the canvas is inactive: updateTrackingAreas
    // and performKeyEquivalent check it.
    if (mouseDownMonitor) plat::Application::shared().removeMonitor(*mouseDownMonitor);
    mouseDownMonitor.reset();
    if (trackingArea) removeTrackingArea(trackingArea);
    trackingArea = nullptr;
    if (magnifyMonitor) magnifyMonitor->stopMonitor();
    magnifyMonitor = nullptr;
}

void LayerView::updateTrackingAreas() {
    if (!mouseDownMonitor) return;
    // A tracking area is made for the bounds of the moment, so it is replaced rather than
    // adjusted.
    if (trackingArea) removeTrackingArea(trackingArea);
    trackingArea = std::make_shared<plat::TrackingArea>(
        bounds(), plat::TrackingOptions::MouseMoved | plat::TrackingOptions::ActiveAlways, weak_from_this());
    addTrackingArea(trackingArea);
    layoutCanvas();
}

void LayerView::mouseMoved(const plat::Event& event) {
    if (!trackingArea || !isOnVisibleCanvas(event)) return;
    const plat::Point p = imagePoint(event.locationInWindow());
    // A loose ruler follows the pointer and may snap, but the hover below uses the raw pointer
    // position. Once the ruler is fixed, the highlight stays with the ruler instead.
    if (hasRulerDisplayed && !fixRuler) moveRuler(&event, p);
    if (hasRulerDisplayed && fixRuler) {
        const double s = layerImage ? layerImage->scaleFactor : 0;
        hoverLayer({rulerScenePoint.x * s, rulerScenePoint.y * s});
    } else {
        hoverLayer(p);
    }
}

void LayerView::eventTapServiceDidReceive(ORVEventTapService&, const plat::EventPtr& event) {
    if (!event || event->type() != plat::EventType::Magnify) return;
    std::weak_ptr<LayerView> weak = std::static_pointer_cast<LayerView>(shared_from_this());
    // The tap's callback waits until the main queue has handled the pinch, so it has to arrive on
    // another thread; a synchronous call from the main thread would wait for itself.
    plat::DispatchQueue::main()->sync([weak, event] {
        if (auto self = weak.lock()) self->handleMagnifyOnMain(event);
    });
}

void LayerView::handleMagnifyOnMain(const plat::EventPtr& event) {
    auto w = window();
    const plat::View* parent = superview();
    if (!w || !parent) return;
    // The superview's visible area is moved by the window's origin into screen coordinates,
    // because the tapped event reports a screen position.
    const plat::Rect inWindow = parent->convertRectTo(parent->bounds(), nullptr);
    const plat::Rect onScreen(inWindow.x() + w->frame().x(), inWindow.y() + w->frame().y(), inWindow.width(),
                              inWindow.height());
    if (!onScreen.contains(event->locationInWindow())) return;
    // Accessibility positions count y from the top of the screen, so the point is flipped before
    // the hit test.
    const plat::Point axPoint = Marionet::flipped(event->locationInWindow());
    // The pinch is one user action: the hit test asks the application in front at most that long.
    Marionet::ActionBudget action;
    try {
        auto element = plat::ax::AXUIElement::systemWide()->elementAtPosition(axPoint.x, axPoint.y);
        if (!element) return;
        auto windowElement = element->attribute("AXWindow").objectAs<plat::ax::AXUIElement>();
        // The window under the pointer must be this one; otherwise a pinch over another window
        // covering the canvas would zoom it. A failed lookup also ignores the pinch.
        if (!windowElement || windowElement->windowId() != w->windowNumber()) return;
    } catch (const std::exception&) {
        return;
    }
    magnify(*event, event->magnification());
}

void LayerView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    auto scroll = enclosingScrollView();
    if (layerImage && scroll) {
        // The shadow is confined to this saved state, so the overlays drawn afterwards do not get
        // one.
        ctx.saveGState();
        ctx.setShadow({0, 0}, 3, plat::Color::black().withAlpha(0.5));
        ctx.setFillColor(scroll->backgroundColor());
        ctx.fillRect(layerImage->frame());
        ctx.restoreGState();
    }
    auto projection = layerImage ? layerImage->projection.lock() : nullptr;
    if (projection && offset)
        projection->drawOverlays(ctx, frame(), layerImage->scaleFactor, offset->x, offset->y);
}

bool LayerView::performKeyEquivalent(const plat::Event& event) {
    // A canvas whose monitors are stopped is off screen: its shortcuts must not act.
    if (!mouseDownMonitor) return true;
    auto controller = delegate.lock();
    return controller ? controller->performKeyEquivalent(event) : false;
}

}  // namespace mirelo
