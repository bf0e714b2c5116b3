#include "viewer/LayerView.h"

#include <algorithm>
#include <cmath>

#include "ui/Containers.h"
#include "ui/Window.h"
#include "viewer/LayerProjection.h"
#include "viewer/MireloCanvasController.h"

namespace mirelo {

namespace {
double clampedScale(double t) { return t > kMaxCanvasScale ? kMaxCanvasScale : std::max(t, kMinCanvasScale); }
}  // namespace

std::shared_ptr<LayerView> LayerView::init(const plat::Rect& frame, const std::shared_ptr<LayerImageView>& image,
                                           std::optional<plat::Point> offset) {
    auto view = std::shared_ptr<LayerView>(new LayerView());
    view->frame_ = frame;
    view->bounds_ = plat::Rect(0, 0, frame.width(), frame.height());
    view->layerImage = image;
    view->offset = offset;
    return view;
}

void LayerView::redraw() {
    if (layerImage) layerImage->setNeedsDisplay(true);
    setNeedsDisplay(true);
}

void LayerView::setFrame(const plat::Rect& frame) {
    plat::View::setFrame(frame);
    layoutCanvas();
}

void LayerView::layoutCanvas() {
    if (!layerImage || !layerImage->rootLayer) return;
    const double s = layerImage->scaleFactor;
    auto b = layerImage->rootLayer->scaledBounds(s);
    auto scroll = enclosingScrollView();
    const double scrollWidth = scroll ? scroll->frame().width() : 1;
    const double scrollHeight = 1.2 * (scroll ? scroll->frame().height() : 1);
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
    offset = origin;
    redraw();
}

void LayerView::writeZoomTitle() {
    auto controller = delegate.lock();
    if (controller && layerImage) controller->setZoomTitle(int(std::round(layerImage->scaleFactor * 100)));
}

void LayerView::magnify(const plat::Event& event, double delta) {
    if (delta == 0 || !layerImage || !layerImage->projection.lock()) return;
    auto projection = layerImage->projection.lock();
    auto scroll = enclosingScrollView();
    auto document = scroll ? scroll->documentView() : nullptr;
    std::optional<plat::Size> oldSize;
    if (document) oldSize = document->bounds().size;
    const double s = clampedScale(layerImage->scaleFactor + delta);
    if (s == layerImage->scaleFactor) return;
    layerImage->scaleFactor = s;
    layoutCanvas();
    std::optional<plat::Point> location;
    auto window = event.window();
    if (window && window->contentView()) {
        plat::Point p = event.locationInWindow();
        if (event.type() != plat::EventType::ScrollWheel) p = {p.x - window->frame().x(), p.y - window->frame().y()};
        location = window->contentView()->convertPointFromWindow(p);
    }
    if (oldSize && document)
        projection->keepZoomAnchor(oldSize->width, oldSize->height, document->bounds().width(),
                                   document->bounds().height(), location);
    writeZoomTitle();
}

void LayerView::setScale(double scale) {
    if (!layerImage) return;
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

void LayerView::clearSelection() {
    if (layerImage) {
        layerImage->chosenLayers.clear();
        if (layerImage->currentLayer) layerImage->currentLayer->selected = false;
        layerImage->currentLayer = nullptr;
    }
    fixRuler = false;
    redraw();
}

void LayerView::nudgeRuler(double dx, double dy) {
    if (!fixRuler) return;
    if (dx != 0) rulerScenePoint.x = std::round(rulerScenePoint.x + dx);
    if (dy != 0) rulerScenePoint.y = std::round(rulerScenePoint.y + dy);
    redraw();
}

void LayerView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    auto scroll = enclosingScrollView();
    if (layerImage && scroll) {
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
    auto controller = delegate.lock();
    return controller ? controller->performKeyEquivalent(event) : false;
}

}  // namespace mirelo
