/*
 * Turns a layer tree into a zoomable canvas and answers questions about it in design coordinates.
 * makeScrollView starts it: the root is rendered into one bitmap, which goes into an image view
 * inside a layer view inside the scroll view. The projection holds these views weakly, so methods
 * that need them return early or use a default once they are gone. Later drawing reuses the bitmap
 * and adds grid, selection, ruler and spots on top. Panel and spot work needs
 * setLayerTreeController to have been called first.
 */
#include "viewer/LayerProjection.h"

#include <algorithm>
#include <cmath>

#include "foundation/Files.h"
#include "model/LayerQueries.h"
#include "ui/Window.h"
#include "utilities/ColorUtils.h"
#include "viewer/CanvasDrawing.h"
#include "viewer/MeasurmentService.h"
#include "viewer/RulerService.h"
#include "viewer/MireloCanvasController.h"

namespace mirelo {

namespace {

constexpr double kCanvasTopMargin = 30;
constexpr unsigned kFlexibleMargins = 45;  // left, right, top and bottom margins
constexpr unsigned kFillsSuperview = 63;    // width, height and all margins

// Whether a layer of this type holds other layers on the canvas.
bool isContainer(const Layer& layer) {
    // A layer without a type counts as a leaf, so drawChildren does not walk its children.
    return layer.type && (*layer.type == layerkeys::kLayerSection || *layer.type == layerkeys::kPage ||
                          *layer.type == layerkeys::kArtboard);
}

bool hasType(const Layer& layer, std::string_view type) { return layer.type && *layer.type == type; }

}  // namespace

// Callers cast the size to int for a bitmap, so NaN, infinity and negative numbers are refused
// first; zero passes. Both limits count: 8192 by 8192 is exactly 2^26 pixels and passes, while
// 20000 by 4000 has allowed sides but 80,000,000 pixels and fails.
bool isDrawableBitmapSize(double width, double height) {
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0) return false;
    if (width > plat::Image::kMaxPixelsPerSide || height > plat::Image::kMaxPixelsPerSide) return false;
    return std::ceil(width) * std::ceil(height) <= double(std::int64_t(1) << 26);
}

// ---- the scroll view --------------------------------------------------------------------------

void MagnifyingScrollView::scrollWheel(const plat::Event& event) {
    const auto zoomKeys = plat::ModifierFlags::Option | plat::ModifierFlags::Control;
    auto zoomer = magnificationDelegate.lock();
    // The wheel delta becomes a small zoom step of opposite sign: a deltaY of 5 gives -0.05.
    // Without a live delegate the event scrolls as usual, even with a key held.
    if ((event.modifierFlags() & zoomKeys) && zoomer) {
        zoomer->magnify(event, event.deltaY() * -0.01);
        return;
    }
    plat::ScrollView::scrollWheel(event);
}

// ---- building the canvas ----------------------------------------------------------------------

std::shared_ptr<LayerImageView> LayerProjection::imageView() const {
    auto canvas = canvasView.lock();
    return canvas ? canvas->layerImage : nullptr;
}

// canvasBuilt_ is cleared first, so the early return and a failed build both report false. In both
// cases the caller still gets a scroll view, without a design in it.
std::shared_ptr<plat::ScrollView> LayerProjection::makeScrollView(const LayerPtr& root, const plat::Rect& frame) {
    if (auto previous = scrollView.lock()) previous->removeFromSuperview();
    canvasBuilt_ = false;
    if (!root || root->layers.empty()) {
        auto plain = std::make_shared<plat::ScrollView>(frame);
        scrollView = plain;
        return plain;
    }
    auto scroll = std::make_shared<MagnifyingScrollView>(frame);
    canvasBuilt_ = buildCanvas(scroll, root, frame);
    return scroll;
}

bool LayerProjection::buildCanvas(const std::shared_ptr<MagnifyingScrollView>& scroll, const LayerPtr& root,
                                  const plat::Rect& frame) {
    auto shown = root->actualBounds();
    if (!shown || !shown->isComplete()) return false;
    const double W = *shown->right - *shown->left, H = *shown->bottom - *shown->top;
    // A size the renderer cannot draw leaves the scroll view empty: nothing of the old canvas
    // is torn down for it.
    if (!isDrawableBitmapSize(W, H)) return false;
    auto image = renderLayer(root, true, false, W, H);
    if (!image) return false;

    auto imageView = std::make_shared<LayerImageView>();
    imageView->setFrame(plat::Rect(0, 0, W, H));
    // weak_from_this needs an object owned by a shared_ptr, which make() ensures; the weak link
    // keeps the view from holding the projection alive.
    imageView->projection = weak_from_this();
    imageView->rootLayer = root;
    imageView->addTrackingArea(std::make_shared<plat::TrackingArea>(
        plat::Rect(0, 0, W, H), plat::TrackingOptions::MouseMoved | plat::TrackingOptions::ActiveAlways,
        imageView));

    // The design starts a tenth of its width from the left. With the 1.2 W frame set at the end, a
    // 1000-wide design sits at x 100 in a 1200-wide view, leaving 100 on each side.
    const plat::Point origin{0.1 * W, kCanvasTopMargin};
    auto layerView = LayerView::init(frame, imageView, origin);
    if (auto previous = canvasView.lock()) previous->removeFromSuperview();
    canvasView = layerView;
    layerView->delegate = delegate;
    scroll->magnificationDelegate = layerView;

    imageView->setBounds(plat::Rect(0, 0, W, H));
    imageView->setAutoresizingMask(kFlexibleMargins);
    // The bitmap has whole pixels but the design may not: a width of 100.5 is rendered into 101
    // pixels and shown at 100.5 points.
    image->setSize({W, H});
    imageView->setImage(*image);
    imageView->setImageScaling(plat::ImageView::Scaling::ProportionallyUpOrDown);
    imageView->setImageAlignment(plat::ImageView::Alignment::TopLeft);
    imageView->setFrameOrigin(origin);
    layerView->addSubview(imageView);

    scrollView = std::static_pointer_cast<plat::ScrollView>(scroll);
    scroll->setHasVerticalScroller(true);
    scroll->setHasHorizontalScroller(true);
    scroll->setAutoresizesSubviews(true);
    scroll->setAutoresizingMask(kFillsSuperview);
    scroll->setDocumentView(layerView);
    scroll->setBackgroundColor(plat::Color::deviceRGB(246.0 / 255, 246.0 / 255, 246.0 / 255, 1));

    const plat::Size content = scroll->contentSize();
    // The layer view is at least as large as the visible area. With 1000 by 700 visible, a 300 by
    // 200 design gives max(360, 1000) by max(240, 730), so 1000 by 730.
    layerView->setFrameSize({std::max(1.2 * W, content.width), std::max(1.2 * H, content.height + kCanvasTopMargin)});
    return true;
}

// ---- rendering --------------------------------------------------------------------------------

std::optional<plat::Image> LayerProjection::renderLayer(const LayerPtr& layer, bool skipClearing, bool passOn,
                                                        double width, double height) {
    if (!layer || !isDrawableBitmapSize(width, height)) return std::nullopt;
    const int w = int(std::ceil(width)), h = int(std::ceil(height));
    // A zero width or height counts as drawable, so each side gets at least one pixel.
    plat::BitmapContext bitmap(std::max(w, 1), std::max(h, 1));
    auto& ctx = bitmap.context();
    if (!skipClearing && width >= 1 && height >= 1) {
        ctx.clearRect(plat::Rect(0, 0, width, height));
        if (inContext) inContext->clearRect(plat::Rect(0, 0, width, height));
    }
    // Flips the y axis so that layers are placed by their distance from the top: in an 800-high
    // bitmap, design y 100 lands at 700.
    ctx.translate(0, height);
    ctx.scaleBy(1, -1);
    // Flattened sources carry the document image under their layers.
    if (isFlattenedSource(layer->source) || (layer->source && *layer->source == layerkeys::kSketch))
        drawLayer(ctx, layer, layer, true);
    // Children are painted in list order, so a later one covers an earlier one. The rendered layer
    // goes down as the render root, whose source drawLayer checks.
    drawChildren(Layer::outlineChildren(treeMode, nullptr, layer, true, true), layer, ctx, passOn, true);
    return bitmap.makeImage();
}

void LayerProjection::drawChildren(const std::vector<LayerPtr>& children, const LayerPtr& renderRoot,
                                   plat::GraphicsContext& ctx, bool passOn, bool visible) {
    for (const auto& child : children) {
        if (!child) continue;
        if (isContainer(*child)) {
            // A smart object is painted from its own picture. If it is a section its children are
            // then skipped; an artboard or page is walked as well.
            if (child->isSmartObject) {
                drawLayer(ctx, child, renderRoot, visible);
                if (hasType(*child, layerkeys::kLayerSection)) continue;
            }
            if (child->isPsArtboard) drawLayer(ctx, child, renderRoot, visible);
            // Visibility is carried down, so one hidden container hides everything below it, even
            // layers that are themselves marked visible.
            drawChildren(Layer::outlineChildren(treeMode, nullptr, child, true, true), renderRoot, ctx, passOn,
                         visible && child->visible);
            continue;
        }
        if ((child->boundsActual() || child->bounds) && (child->image() || child->imagePath))
            drawLayer(ctx, child, renderRoot, visible);
    }
}

void LayerProjection::drawLayer(plat::GraphicsContext& ctx, const LayerPtr& layer, const LayerPtr& renderRoot,
                                bool visible) {
    if (!visible || !layer->visible) return;
    // Under a Sketch root, asset layers are left out; for such a source renderLayer paints the
    // root's own picture first.
    if (layer->isAsset() && renderRoot && renderRoot->source && *renderRoot->source == layerkeys::kSketch) return;
    std::optional<plat::Image> image;
    if (layer->image())
        image = *layer->image();
    else
        image = loadLayerImage(layer);
    if (!image || !*image) return;
    auto shown = layer->actualBounds();
    // A missing edge counts as 0. The picture is drawn at its pixel size, one pixel to a design
    // point, not stretched to the bounds.
    const double left = shown && shown->left ? *shown->left : 0;
    const double top = shown && shown->top ? *shown->top : 0;
    ctx.drawImage(plat::Rect(left, top, image->pixelWidth(), image->pixelHeight()), *image);
}

std::optional<plat::Image> LayerProjection::loadLayerImage(const LayerPtr& layer) {
    auto shown = layer->actualBounds();
    if (!shown || shown->area() <= 0) return std::nullopt;
    if (!layer->name || *layer->name != "document") return layerBitmap(*shown, layer);
    auto screen = plat::Screen::mainScreen();
    auto controller = delegate.lock();
    auto design = controller ? controller->currentBundleItem() : nullptr;
    // The double-size file is sought only for a @1x layer, on a screen with a scale above 1 and
    // with a design open. The first name that exists wins, and its path stays set on the layer for
    // later calls.
    if (layer->baseline && *layer->baseline == "@1x" && screen && screen->backingScaleFactor() > 1.0 && design) {
        // Only a safe design id names a folder of the cache.
        if (auto folder = design->localPath())
            for (const char* name : {"document@2x.png", "document@@2x.png"}) {
                std::string file = *folder + "/bundle/" + name;
                if (plat::fs::exists(file)) {
                    layer->imagePath = file;
                    break;
                }
            }
    }
    return layerBitmap(*shown, layer);
}

// Stretches the picture to the layer's bounds: a 200 by 100 picture of a 100 by 50 layer comes out
// as 100 by 50 pixels. Unlike renderLayer, it refuses sides under one point instead of padding
// them.
std::optional<plat::Image> LayerProjection::layerBitmap(const Bounds& bounds, const LayerPtr& layer) {
    auto picture = documentImage(layer, false, plat::PictureKind::canvasLayer);
    if (!picture) return std::nullopt;
    const double width = bounds.width(), height = bounds.height();
    // A layer bitmap beyond the cap is not drawn.
    if (!isDrawableBitmapSize(width, height) || width < 1 || height < 1) return std::nullopt;
    plat::BitmapContext bitmap(int(std::ceil(width)), int(std::ceil(height)));
    auto& ctx = bitmap.context();
    ctx.translate(0, height);
    ctx.scaleBy(1, -1);
    ctx.drawImage(plat::Rect(0, 0, width, height), *picture);
    return bitmap.makeImage();
}

bool LayerProjection::showLayerImage(const LayerPtr& layer) {
    auto imageView = this->imageView();
    if (!layer || !layer->bounds || !layer->bounds->isComplete() || !imageView) return false;
    const double W = *layer->bounds->right - *layer->bounds->left, H = *layer->bounds->bottom - *layer->bounds->top;
    auto image = renderLayer(layer, false, true, W, H);
    // Nothing on the view has been touched yet, so a false return leaves the old picture in place.
    if (!image) return false;
    image->setSize({W, H});
    // The full-size picture kept for zooming is the old rendering: kept, it would bring a hidden
    // layer back at the next zoom. The next drawing keeps the new one, at any scale.
    imageView->originalImage.reset();
    // No valid zoom equals -1, so the next draw runs the large-image rule again even at an
    // unchanged scale.
    imageView->prevScaleFactor = -1;
    imageView->setImage(*image);
    imageView->setNeedsDisplay(true);
    return true;
}

// ---- hit testing ------------------------------------------------------------------------------

LayerPtr LayerProjection::smallerLayer(const LayerPtr& current, const LayerPtr& challenger) {
    // A missing layer loses to the other, and on equal areas the current one stays, so the first
    // found wins. A 40 by 20 button (800) beats the 300 by 200 card (60000) it lies on.
    if (!current) return challenger;
    if (!challenger) return current;
    return challenger->area() < current->area() ? challenger : current;
}

// Finds the smallest visible, listed layer under a design point. A nested section or artboard is
// entered only if its own rectangle holds the point, so parts of a child outside it are not found.
LayerPtr LayerProjection::layerAt(std::string_view mode, const LayerPtr& layer, double x, double y) {
    if (!layer) return nullptr;
    LayerPtr result;
    // The outline's direct children, walked in place: this runs at every pointer move.
    // The point test first: most layers are not under the point, and it is cheaper than the
    // listing rules.
    for (const auto& candidate : layer->layers) {
        const Layer& c = *candidate;
        // The display bounds, read without taking a reference; a layer without the record of what
        // most layers lack (nearly every one) displays its bounds.
        const Bounds* rect = !c.hasExtras()                                            ? c.bounds.get()
                             : c.selectionBounds()                                     ? c.selectionBounds().get()
                             : c.boundsActual() && c.boundsActual()->isComplete() ? c.boundsActual().get()
                                                                                  : c.bounds.get();
        // Across first: nearly every layer lies beside the point, told by two of its edges.
        if (!rect || !rect->left || !rect->right || !(*rect->left <= x && x <= *rect->right)) continue;
        if (!rect->top || !rect->bottom || !(*rect->top <= y && y <= *rect->bottom)) continue;
        if (!c.visible || !Layer::isListed(mode, c)) continue;
        // A section or artboard with children is not a hit itself: over its empty area the
        // recursion gives null, which smallerLayer ignores.
        const bool descends =
            (hasType(c, layerkeys::kLayerSection) || hasType(c, layerkeys::kArtboard)) && !c.layers.empty();
        result = smallerLayer(result, descends ? layerAt(mode, candidate, x, y) : candidate);
    }
    return result;
}

MireloSpotItemPtr LayerProjection::spotAt(double x, double y) {
    auto panel = layerTreeController ? layerTreeController->previewPanel() : nullptr;
    if (!panel) return nullptr;
    auto imageView = this->imageView();
    const double s = imageView ? imageView->scaleFactor : 1.0;
    // Keeps the square 20 view points wide at any zoom, as its side is 20 / s design points. At
    // scale 2 the inset is 5 and the side 10; at 0.5 the inset is -10 and the side 40.
    const double inset = (0.5 - 0.5 / s) * 20;
    for (const auto& spot : panel->spots()) {
        if (!spot) continue;
        const plat::Point c = spot->center.value_or(plat::Point{0, 0});
        const plat::Rect square(c.x - 10 + inset, c.y - 10 + inset, 20 - 2 * inset, 20 - 2 * inset);
        if (square.contains({x, y})) return spot;
    }
    return nullptr;
}

// ---- selection --------------------------------------------------------------------------------

void LayerProjection::setLayerTreeController(const std::shared_ptr<CanvasLayersOutline>& outline) {
    // Passing null only detaches the outline. A new one has its panel and library list emptied, so
    // both start without a selection.
    layerTreeController = outline;
    if (!outline) return;
    if (auto panel = outline->previewPanel()) panel->showLayers({});
    if (auto library = outline->libraryController()) library->selectLayers({});
}

// Drops the current layer but chooses the layers given, so an empty list clears everything. The
// old layer's selected flag is reset while currentLayer still points to it, and the redraw comes
// last to show the new choice.
void LayerProjection::clearSelection(const std::vector<LayerPtr>& layers) {
    auto canvas = canvasView.lock();
    auto imageView = this->imageView();
    // A list marking the canvas's own choice chooses nothing anew.
    if (!imageView || imageView->isChoosing()) return;
    if (imageView->currentLayer) imageView->currentLayer->selected = false;
    imageView->currentLayer = nullptr;
    imageView->choose(layers);
    if (canvas) canvas->redraw();
}

void LayerProjection::showSelectedLayers(const std::vector<LayerPtr>& layers) {
    auto panel = layerTreeController ? layerTreeController->previewPanel() : nullptr;
    if (layers.empty() || !panel) return;
    panel->selectLayer(layers.front());
}

// ---- zoom -------------------------------------------------------------------------------------

void LayerProjection::keepZoomAnchor(double oldWidth, double oldHeight, double newWidth, double newHeight,
                                     std::optional<plat::Point> pointer) {
    auto scroll = scrollView.lock();
    if (!scroll) return;
    auto clip = scroll->contentView();
    const plat::Rect visible = scroll->documentVisibleRect();
    const double x0 = visible.x(), y0 = visible.y(), V = visible.height();
    // The design point under the pointer stays under it. From width 1000 to 2000, with x0 100 and
    // pointer x 50, the point at 150 moves to 300, so the scroll goes to 250. Pointer y counts up
    // from the bottom, hence V - y as the distance from the top.
    if (pointer && scroll->frame().contains(*pointer) && pointer->x > 0 && oldWidth > 0 && oldHeight > 0) {
        const double x = pointer->x, y = pointer->y;
        clip->scrollToPoint({(x0 + x) / oldWidth * newWidth - x, (y0 + (V - y)) / oldHeight * newHeight - (V - y)});
        return;
    }
    // Without a usable pointer the horizontal centre is held and y is kept: with x0 0, 400 visible
    // and growth from 1000 to 2000, the scroll goes to 1000 / (1000 / 200) = 200, following the
    // centre from 200 to 400.
    const double centre = x0 + visible.width() * 0.5;
    if (visible.width() <= newWidth && oldWidth > 0 && centre > 0) {
        clip->scrollToPoint({x0 + (newWidth - oldWidth) / (oldWidth / centre), y0});
        return;
    }
    clip->scrollToPoint({x0, y0});
}

int LayerProjection::fitToView(CanvasFitMode mode) {
    auto canvas = canvasView.lock();
    auto imageView = this->imageView();
    auto scroll = scrollView.lock();
    if (!canvas || !imageView || !imageView->rootLayer) return 100;
    auto shown = imageView->rootLayer->actualBounds();
    if (!shown) return 100;
    const double W = shown->width(), H = shown->height();
    const plat::Rect visible = scroll ? scroll->documentVisibleRect() : plat::Rect();
    const double visW = visible.width(), visH = visible.height();
    // A 1000 by 2000 design in a 500 by 800 view gives 0.5 for width, 0.4 for height and the
    // smaller, 0.4, for the whole.
    double s = mode == CanvasFitMode::width    ? visW / W
               : mode == CanvasFitMode::height ? visH / H
                                               : std::min(visW / W, visH / H);
    // A design without extent fits at any zoom: keep 100 %.
    if (!std::isfinite(s)) s = 1;
    imageView->scaleFactor = std::clamp(s, kMinCanvasScale, kMaxCanvasScale);
    // The new scale is laid out before scrolling, because the target x is computed from the canvas
    // frame.
    canvas->layoutCanvas();
    const double D = mode == CanvasFitMode::height ? H : W;
    if (scroll)
        scroll->contentView()->scrollToPoint(
            {std::max(0.0, (canvas->frame().width() - std::max(visW, D * s)) * 0.5), kCanvasTopMargin});
    return int(std::round(s * 100));
}

// ---- drawing over the design ------------------------------------------------------------------

void LayerProjection::drawLayoutGrid(plat::GraphicsContext& ctx, double scale, const plat::Rect& frame) {
    auto controller = delegate.lock();
    if (!controller || !controller->showLayoutGrid || !controller->layoutGrid) return;
    const auto& grid = *controller->layoutGrid;
    // An unset direction counts as off; with both on, rows are drawn over columns.
    if (grid.drawVertical.value_or(false)) LayoutRenderService::drawColumns(ctx, grid, scale, frame);
    if (grid.drawHorizontal.value_or(false)) LayoutRenderService::drawRows(ctx, grid, scale, frame);
}

void LayerProjection::drawOverlays(plat::GraphicsContext& ctx, std::optional<plat::Rect> frame, double scale,
                                   double offsetX, double offsetY) {
    auto canvas = canvasView.lock();
    auto imageView = this->imageView();
    if (!canvas || !imageView) return;
    const plat::Point offset{offsetX, offsetY};
    // Framed by the image view's pass only, then emptied: the layer view's pass runs first and
    // lies under the design, so taking the list there would leave nothing to see.
    if (offset == imageView->offset) {
        MeasurmentService::drawHighlightedLayers(ctx, imageView->highlightedLayers, scale, offsetX, offsetY);
        imageView->highlightedLayers.clear();
    }
    // The ruler counts as moving when it is shown and either not fixed or being dragged.
    const bool rulerMoving = canvas->hasRulerDisplayed && !(canvas->fixRuler && !canvas->isDraggingRuler());
    MeasurmentService::drawSelection(ctx, imageView->currentLayer, &imageView->chosenLayers, canvas->hasRulerDisplayed,
                                     rulerMoving, imageView->rootLayer, offset == imageView->offset, scale, offsetX,
                                     offsetY);
    if (!frame || !imageView->rootLayer) return;
    auto panel = layerTreeController ? layerTreeController->previewPanel() : nullptr;
    // The ruler point is kept in design units and scaled to view points here, with y turned to
    // count from the bottom: y 100 at scale 2 in a 1600-high frame becomes 1400.
    auto ruler = RulerService::drawRuler(ctx, frame, imageView->chosenLayers, canvas->hasRulerDisplayed,
                                         imageView->rootLayer, scale, offsetX, offsetY, canvas->rulerScenePoint.x * scale,
                                         imageView->frame().height() - canvas->rulerScenePoint.y * scale);
    // The measurement is passed on before the spot check, so hiding the spots does not stop it.
    if (panel) panel->showRulerMeasurement(ruler, imageView->rootLayer->multiplier());
    if (!canvas->hasSpotsDisplayed || !panel) return;
    for (const auto& spot : panel->spots()) {
        if (!spot || !spot->center) continue;
        const plat::Color fill = spot->color ? NSColor::fromHexString(*spot->color) : plat::Color::white();
        AnnotationRenderService::drawAnnotation(fill, spot->spotNumber, ctx, *spot->center, scale, offset);
    }
}

}  // namespace mirelo
