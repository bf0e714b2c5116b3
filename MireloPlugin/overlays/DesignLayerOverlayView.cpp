/*
 * Works out which part of a design picture lands where in the overlay, paints it, and repaints
 * when the model changes. drawDesignOverlay copies the model's values into an OverlayDrawInput,
 * gets the two rectangles from designOverlayRects and composites the picture with them. The view
 * observes the model only to learn that something changed: each notice asks for a redraw on the
 * main queue, and the drawing reads the model afresh. The view and the model may reach the
 * controller in either order, and bind joins them once both are there.
 */
#include "overlays/DesignLayerOverlayView.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>

#include "dispatch/Dispatch.h"
#include "ui/Controls.h"

namespace mirelo {

namespace kvo = plat::runtime;
using plat::Rect;

namespace {

// Private to the view's registrations.
int viewContext;

// Multiplies covered width minus picture width to give the source's left edge. With 300 units
// covered of a 400-unit picture, left gives 0, center 50 and right 100.
double alignFactor(OverlayAlignmentMode m) {
    switch (m) {
    case OverlayAlignmentMode::left: return 0.0;
    case OverlayAlignmentMode::center: return -0.5;
    case OverlayAlignmentMode::right: return -1.0;
    }
    return -0.5;
}

// The source's y runs upwards, so bottom is 0 and top is -1: with 800 units covered of 1000, top
// starts at 200 and takes the upper 800.
double valignFactor(OverlayVerticalAlignmentMode m) {
    switch (m) {
    case OverlayVerticalAlignmentMode::top: return -1.0;
    case OverlayVerticalAlignmentMode::center: return -0.5;
    case OverlayVerticalAlignmentMode::bottom: return 0.0;
    }
    return -1.0;
}

bool finite(const Rect& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

plat::CompositeOp compositeFor(long code) {
    // The model's codes are the platform's: clear 0, copy 1, difference 23.
    switch (code) {
    case OverlayBlending::clear: return plat::CompositeOp::Clear;
    case OverlayBlending::copy: return plat::CompositeOp::Copy;
    case OverlayBlending::difference: return plat::CompositeOp::Difference;
    default: return plat::CompositeOp::SourceOver;
    }
}

}  // namespace

std::optional<OverlayDrawRects> designOverlayRects(const OverlayDrawInput& in) {
    const double Wb = in.bounds.width, Hb = in.bounds.height;
    const double Wi = in.image.width, Hi = in.image.height;
    const double Wc = in.scrolling ? in.content.width : Wb, Hc = in.scrolling ? in.content.height : Hb;
    // Every side divides somewhere below: an empty one (or one that is no number) draws nothing.
    for (double side : {Wb, Hb, Wi, Hi, Wc, Hc})
        if (!(side > 0) || !std::isfinite(side)) return std::nullopt;

    // Picture units for one content point before zoom: a 750-unit picture fitted to a content
    // width of 375 gives 2.
    double kx = 1, ky = 1;
    switch (in.stretching) {
    case OverlayStretchingMode::fill: kx = Wi / Wc, ky = Hi / Hc; break;
    case OverlayStretchingMode::fitWidth: kx = ky = Wi / Wc; break;
    case OverlayStretchingMode::fitHeight: kx = ky = Hi / Hc; break;
    case OverlayStretchingMode::unscaled: break;
    }
    // Zoom is a divisor below, so zero, a negative value or NaN becomes 0.01.
    const double z = in.zoom > 0 ? in.zoom : 0.01;
    const double a = alignFactor(in.align), v = valignFactor(in.valign);
    const double sx = in.scrolling ? in.scrollOffset.x : 0, sy = in.scrolling ? in.scrollOffset.y : 0;
    const double ux = kx / z, uy = ky / z;
    // The stretch of picture the whole view would cover; it can be larger than the picture, and
    // the clipping below deals with that.
    const double srcW0 = ux * Wb, srcH0 = uy * Hb;
    const double p = in.portion;
    // A positive portion leaves the left of the view free, a negative one the right. In a view 400
    // wide, 0.25 draws from x 100 to 400 and -0.25 from 0 to 300.
    const double shift = p > 0 ? srcW0 * p : 0;

    // The way back, view points for one picture unit. Outside fill both axes share one scale, so
    // either side of the view gives the same factor.
    double fx, fy;
    switch (in.stretching) {
    case OverlayStretchingMode::fill: fx = Wb / srcW0, fy = Hb / srcH0; break;
    case OverlayStretchingMode::fitWidth: fx = fy = Wb / srcW0; break;
    case OverlayStretchingMode::fitHeight: fx = fy = Hb / srcH0; break;
    default: fx = fy = Hb >= Wb ? Hb / srcH0 : Wb / srcW0; break;
    }

    // Alignment, adjustment, scrolling and portion add up in picture units. At zoom 1, with 400
    // units covered of a 400-unit picture, an xAdjustment of 1 gives -400, which moves the design
    // just out of view on the right.
    double srcX = a * (Wc * ux - Wi) - ((Wc * ux + Wi) * in.xAdjustment * 0.5) / z + ux * sx + shift;
    // The scroll offset counts from the top but the source from the bottom. With content 2000 high
    // and a view of 600, offset 0 puts the visible part's lower edge at 1400, and offset 1400 puts
    // it at 0.
    double srcY = v * (Hc * uy - Hi) - ((Hc * uy + Hi) * in.yAdjustment * 0.5) / z + uy * (Hc - (sy + Hb));
    const double offX = srcX < 0 ? -srcX * fx : 0;
    const double offY = srcY < 0 ? -srcY * fy : 0;
    double w1 = srcW0 * (1 - std::fabs(p));
    double srcH = srcH0;
    // The overhangs need the unclipped origin and size, so they are taken before the four clips
    // below change them.
    const double overR = srcX + w1 > Wi ? (srcX + w1 - Wi) * fx : 0;
    const double overT = srcY + srcH > Hi ? (srcY + srcH - Hi) * fy : 0;
    if (srcX < 0) w1 = w1 + srcX, srcX = 0;
    if (srcY < 0) srcH = srcH + srcY, srcY = 0;
    if (srcX + w1 > Wi) w1 = Wi - srcX;
    if (srcY + srcH > Hi) srcH = Hi - srcY;

    // The destination loses what the source lost, which keeps the scale. At one point per unit,
    // srcX -50 and 500 units over a 400-unit picture give source 0 to 400 and destination 50 to
    // 450.
    Rect destination(offX + (p > 0 ? p * Wb : 0), offY, srcW0 * fx - overR - offX - std::fabs(p) * Wb,
                     srcH0 * fy - overT - offY);
    Rect source(srcX, srcY, w1, srcH);
    // Only the sides were tested at the top; an offset, adjustment or portion that is not finite
    // shows up here.
    if (!finite(source) || !finite(destination)) return std::nullopt;
    return OverlayDrawRects{source, destination};
}

plat::Image colorInverted(const plat::Image& image) {
    if (!image) return {};
    plat::Image out = image.copy();
    cairo_surface_t* surface = out.surface();
    // Cairo requires a flush before its pixels are touched directly and a mark_dirty after they
    // are changed.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int width = out.pixelWidth(), height = out.pixelHeight();
    for (int y = 0; y < height; ++y) {
        // The stride counts bytes and may include padding, so each row is found from the byte
        // pointer, not from the width.
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            // Premultiplied: inverting the plain colour c of alpha A gives A·(1 − c) = A − C.
            std::uint32_t px = row[x], alpha = px >> 24;
            // With alpha 128, a stored red of 100 becomes 28. A premultiplied channel is at most
            // its alpha, so the unsigned subtraction does not wrap.
            std::uint32_t r = alpha - ((px >> 16) & 0xff), g = alpha - ((px >> 8) & 0xff), b = alpha - (px & 0xff);
            row[x] = (alpha << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    return out;
}

void drawDesignOverlay(plat::GraphicsContext& ctx, plat::Size bounds, const DesignOverlayModelProtocol& model) {
    const Rect all(0, 0, bounds.width, bounds.height);
    ctx.saveGState();
    // Clearing comes before the early returns, so a model with no picture, or nothing to place,
    // leaves the overlay transparent instead of showing the last design.
    ctx.setBlendMode(plat::CompositeOp::Clear);
    ctx.fillRect(all);
    ctx.restoreGState();

    plat::Image image = model.layerImage();
    if (!image) return;
    OverlayDrawInput in;
    in.bounds = bounds;
    in.image = image.size();
    in.scrolling = model.scrolling();
    in.content = model.originalContentSize();
    in.scrollOffset = model.scrollOffset();
    in.stretching = model.stretchingMode();
    in.align = model.alignMode();
    in.valign = model.valignMode();
    in.zoom = model.zoomLevel();
    in.xAdjustment = model.xAdjustment();
    in.yAdjustment = model.yAdjustment();
    in.portion = model.portion();
    auto rects = designOverlayRects(in);
    if (!rects) return;

    const long mode = model.blendingMode();
    // Clear and copy go without the underlay; difference and the codes drawn as source-over get
    // it, stretched to the whole view. With no getter or no snapshot the design is drawn on the
    // cleared ground.
    if (mode >= 2) {
        if (auto getter = model.snapshotGetter())
            if (auto snapshot = getter(); snapshot && *snapshot)
                snapshot->drawInRect(ctx, all, Rect(plat::Point{}, snapshot->size()), plat::CompositeOp::Copy, 1.0);
    }
    // The conditional yields a temporary image, which the const reference keeps alive to the end
    // of the function. The inversion is done again at each redraw.
    const plat::Image& drawn = model.invert() ? colorInverted(image) : image;
    drawn.drawInRect(ctx, rects->destination, rects->source, compositeFor(mode), model.alpha());
}

// ---- View ----

DesignLayerOverlayView::~DesignLayerOverlayView() { stopObservingModel(); }

void DesignLayerOverlayView::draw(plat::GraphicsContext& ctx, const Rect&) {
    if (!model) {
        ctx.saveGState();
        ctx.setBlendMode(plat::CompositeOp::Clear);
        ctx.fillRect(bounds());
        ctx.restoreGState();
        return;
    }
    drawDesignOverlay(ctx, bounds().size, *model);
}

void DesignLayerOverlayView::startObservingModel() {
    if (!model) return;
    // Remembers which model holds the registrations, since the public model can be replaced before
    // they are removed. Stop before starting again, or the earlier model is forgotten with its
    // observers still on it.
    observed_ = model;
    // The initial option calls the observer during registration, and that call uses
    // shared_from_this, so the view must already be owned by a shared_ptr.
    for (const char* key : kObservedKeys)
        kvo::addObserver(*observed_, *this, key, kvo::ObservingOptionNew | kvo::ObservingOptionInitial, &viewContext);
}

void DesignLayerOverlayView::stopObservingModel() {
    // Makes the call harmless when nothing is registered, as on the first bind or in the
    // destructor after an earlier stop.
    if (!observed_) return;
    for (const char* key : kObservedKeys) kvo::removeObserver(*observed_, *this, key);
    observed_.reset();
}

void DesignLayerOverlayView::observeValueForKeyPath(const std::string&, plat::Object&,
                                                    const kvo::KeyValueChange&, void* context) {
    if (context != &viewContext) return;
    // Held until the redraw request has run on main; the changing thread never draws.
    auto self = std::static_pointer_cast<DesignLayerOverlayView>(shared_from_this());
    plat::DispatchQueue::main()->async([self] { self->setNeedsDisplay(true); });
}

// ---- Controllers ----

void DesignLayerOverlayViewController::loadView() {
    setView(std::make_shared<DesignLayerOverlayView>(Rect(0, 0, 375, 667)));
}

void DesignLayerOverlayViewController::bind(const plat::ViewPtr& view) {
    auto model = representedObject().objectAs<DesignOverlayModelProtocol>();
    auto overlay = std::dynamic_pointer_cast<DesignLayerOverlayView>(view);
    if (!model || !overlay) return;
    // The old registrations go first, so binding the same pair again does not register twice.
    overlay->stopObservingModel();
    overlay->model = model;
    overlay->startObservingModel();
}

void DesignLayerOverlayViewController::setRepresentedObject(plat::Value object) {
    plat::ViewController::setRepresentedObject(std::move(object));
    // Any other object ends here, before the view is asked for, and the view keeps the model it
    // had.
    if (!representedObject().objectAs<DesignOverlayModelProtocol>()) return;
    bind(view());
}

void DesignLayerOverlayViewController::setView(const plat::ViewPtr& view) {
    plat::ViewController::setView(view);
    // Covers a model that was set before the view existed; loadView comes through here too.
    bind(view);
}

void DesignOverlayButtonViewController::loadView() {
    auto root = std::make_shared<plat::View>(Rect(0, 0, 40, 30));
    button = std::make_shared<plat::Button>(Rect(0, 0, 40, 30), "Overlay");
    // The platform's mini control size: the title fits the 40-point panel whole.
    button->setFont(plat::Font::systemFont(9));
    auto self = std::static_pointer_cast<DesignOverlayButtonViewController>(shared_from_this());
    button->setTargetAction(self, &DesignOverlayButtonViewController::buttonClick);
    root->addSubview(button);
    setView(root);
}

void DesignOverlayButtonViewController::buttonClick(const plat::ObjectPtr&) {
    // The delegate is held weakly, so a click after its owner has gone does nothing.
    if (auto d = delegate.lock()) d->designOverlayButtonClicked();
}

}  // namespace mirelo
