#pragma once
// The backdrop of the layer export window's preview: a checkerboard, so that transparent parts of
// the drawing show, and four dashed lines half a point outside the exported content, which sits
// centred in the view.
#include "ui/View.h"

namespace mirelo {

class ExportPreviewOverlayView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ExportPreviewOverlayView"; }

    // x of the left and right lines, y of the lower and upper lines; all 0 until updateMargins.
    double lm = 0, rm = 0, tm = 0, bm = 0;

    // Frames content of this size centred in the bounds, and redraws at once.
    virtual void updateMargins(plat::Size content);
    // White, grey squares of a twentieth of the width on every other cell, a grey frame.
    virtual void drawBackground(plat::GraphicsContext& ctx);
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

}  // namespace mirelo
