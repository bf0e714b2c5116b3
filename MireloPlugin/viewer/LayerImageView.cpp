/*
 * Keeps the chosen layers in step with the outline and library lists, and paints the design. Each
 * draw first lets the large-image rule pick a picture for the zoom, then paints it, then has the
 * projection add grid and overlays. Once the projection is gone, the design is still painted,
 * without them.
 */
#include "viewer/LayerImageView.h"

#include "foundation/Log.h"
#include "graphics/GraphicsContext.h"
#include "model/LayerQueries.h"
#include "utilities/ColorUtils.h"
#include "viewer/LayerProjection.h"

namespace mirelo {

namespace {
double imageArea(const plat::Image& image) { return image.size().width * image.size().height; }
}  // namespace

void LayerImageView::choose(std::vector<LayerPtr> layers) {
    // Marking the lists below may call back here; the flag makes that nested call return before it
    // replaces the choice.
    if (choosing_) return;
    chosenLayers = std::move(layers);
    auto shown = projection.lock();
    auto outline = shown ? shown->layerTreeController : nullptr;
    if (!outline) return;
    choosing_ = true;
    // The lists get a copy: marking rows may tell the canvas again, which must leave this one be.
    const std::vector<LayerPtr> chosen = chosenLayers;
    outline->markChosen(chosen);
    if (auto library = outline->libraryController()) library->selectLayers(chosen);
    choosing_ = false;
}

void LayerImageView::applyLargeImageRule() {
    if (!image() || scaleFactor == prevScaleFactor) return;
    prevScaleFactor = scaleFactor;
    // The first oversized picture is kept, so that later zooms scale from it and not from an
    // already reduced copy.
    if (!originalImage && imageArea(image()) > kLargeImageArea) originalImage = image();
    if (!originalImage || imageArea(*originalImage) <= kLargeImageArea || originalImage->pixelWidth() <= 0) return;
    if (scaleFactor > kLargeImageMaxScale) {
        // Zooming back in shows the full image, never the blurred copy.
        setImage(*originalImage);
        return;
    }
    plat::log("LayerImageView: draw");
    plat::Image scaled = scaledCIImage(*originalImage, scaleFactor).image;
    // One point per pixel, so the view does not treat the reduced copy as a denser picture.
    scaled.setSize({double(scaled.pixelWidth()), double(scaled.pixelHeight())});
    setImage(scaled);
}

void LayerImageView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    applyLargeImageRule();
    plat::ImageView::draw(ctx, dirty);
    auto owner = projection.lock();
    if (!owner) return;
    owner->drawLayoutGrid(ctx, scaleFactor, frame());
    owner->drawOverlays(ctx, frame(), scaleFactor, offset.x, offset.y);
}

PreviewView::PreviewView(plat::Rect frame) : plat::View(frame), bgColor(checkerboardColor(10)) {}

void PreviewView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    ctx.saveGState();
    ctx.setFillColor(bgColor);
    ctx.fillRect(frame());
    ctx.restoreGState();
    plat::View::draw(ctx, dirty);
}

}  // namespace mirelo
