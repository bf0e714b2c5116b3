#include "viewer/LayerImageView.h"

#include "viewer/LayerProjection.h"

namespace mirelo {

void LayerImageView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::ImageView::draw(ctx, dirty);
    auto owner = projection.lock();
    if (!owner) return;
    owner->drawLayoutGrid(ctx, scaleFactor, frame());
    owner->drawOverlays(ctx, frame(), scaleFactor, offset.x, offset.y);
}

}  // namespace mirelo
