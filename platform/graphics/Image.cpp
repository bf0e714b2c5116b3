/*
 * Keeps a cairo bitmap and a size in points behind one shared block, so that copies of an image
 * see the same pixels, the same size and the same stack of focus contexts. A null image has no
 * block, and the methods answer for it with zeros, empty results or no action. Pixels are stored
 * premultiplied with the top row first, while drawing rectangles count y upwards; drawInRect turns
 * one into the other. lockFocus and unlockFocus must be paired, since each unlock undoes the
 * latest lock on the shared block.
 */
#include "graphics/Image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/CairoSupport.h"
#include "graphics/GraphicsContext.h"
#include "graphics/PictureDecoder.h"

namespace plat {

struct Image::Rep {
    cairo_surface_t* surface = nullptr;
    Size size;
    std::vector<std::unique_ptr<GraphicsContext>> focus;
    std::vector<std::unique_ptr<GraphicsContext::CurrentScope>> scopes;
    ~Rep() {
        // Members are destroyed only after this body, so without these two calls the scopes and
        // contexts would outlast the surface reference dropped below. Scopes go first because each
        // was built on a context.
        scopes.clear();
        focus.clear();
        if (surface) cairo_surface_destroy(surface);
    }
};

Image Image::blank(Size points, double scale) {
    // Sizes come from outside (design files, windows of other programs): beyond what a cairo
    // image holds, or not a number at all, there is no image rather than an undefined cast.
    auto pixels = [scale](double length) {
        // The small subtraction absorbs rounding noise: 100 points at scale 1.1 multiply to just
        // over 110 and would otherwise become 111 pixels. A real fraction still rounds up, 10.2 to
        // 11.
        double n = std::ceil(length * scale - 1e-9);
        // A zero length still gives one pixel, which leaves 0 free to mean that there is no image.
        return std::isfinite(n) && n <= kMaxPixelsPerSide ? std::max(1, int(n)) : 0;
    };
    int w = pixels(points.width), h = pixels(points.height);
    if (!w || !h) return {};
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        // cairo returns an error surface rather than null, and that too has to be released.
        cairo_surface_destroy(s);
        return {};
    }
    Image img;
    img.rep_ = std::make_shared<Rep>();
    img.rep_->surface = s;
    img.rep_->size = points;
    return img;
}

Image Image::fromSurface(cairo_surface_t* surface, double scale) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return {};
    Image img;
    img.rep_ = std::make_shared<Rep>();
    img.rep_->surface = cairo_surface_reference(surface);
    // 200 pixels at scale 2 make 100 points.
    img.rep_->size = {cairo_image_surface_get_width(surface) / scale, cairo_image_surface_get_height(surface) / scale};
    return img;
}

namespace {
cairo_status_t writeChunk(void* closure, const unsigned char* data, unsigned int length) {
    // cairo hands over the PNG in pieces, so each is appended to the byte vector that pngData
    // passes as closure.
    static_cast<Bytes*>(closure)->insert(static_cast<Bytes*>(closure)->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

Image Image::fromPNG(const Bytes& png) { return decodePNG(png, PictureKind::resource).image; }

Image Image::fromFile(const std::string& path) { return decodePNGFile(path, PictureKind::resource).image; }

Size Image::size() const { return rep_ ? rep_->size : Size{}; }
void Image::setSize(Size points) {
    if (rep_) rep_->size = points;
}
int Image::pixelWidth() const { return rep_ ? cairo_image_surface_get_width(rep_->surface) : 0; }
int Image::pixelHeight() const { return rep_ ? cairo_image_surface_get_height(rep_->surface) : 0; }
// Derived rather than stored, so setSize changes it: 200 pixels across 50 points give 4.
double Image::scale() const { return rep_ && rep_->size.width > 0 ? pixelWidth() / rep_->size.width : 1.0; }
cairo_surface_t* Image::surface() const { return rep_ ? rep_->surface : nullptr; }

Image Image::copy() const {
    if (!rep_) return {};
    cairo_surface_flush(rep_->surface);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth(), pixelHeight());
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, rep_->surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // fromSurface takes its own reference, so the creating one is released next. The scale given
    // here has no lasting effect, as the size is overwritten.
    Image img = fromSurface(s, 1.0);
    cairo_surface_destroy(s);
    img.rep_->size = rep_->size;
    return img;
}

Bytes Image::pngData() const {
    Bytes out;
    if (!rep_) return out;
    cairo_surface_flush(rep_->surface);
    cairo_surface_write_to_png_stream(rep_->surface, writeChunk, &out);
    return out;
}

bool Image::writePNG(const std::string& path) const {
    if (!rep_) return false;
    cairo_surface_flush(rep_->surface);
    return cairo_surface_write_to_png(rep_->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

RGBA8 Image::pixel(int x, int y) const {
    if (!rep_ || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return {};
    cairo_surface_flush(rep_->surface);
    const unsigned char* row = cairo_image_surface_get_data(rep_->surface) +
                               std::size_t(y) * cairo_image_surface_get_stride(rep_->surface);
    std::uint32_t v;
    // Read as one native 32-bit word, alpha is in the top eight bits whatever the machine's byte
    // order.
    std::memcpy(&v, row + 4 * x, 4);
    std::uint8_t a = v >> 24, r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
    // Undoes the premultiplication, rounding to nearest: 64 under alpha 128 gives (16320 + 64) /
    // 128 = 128. Zero alpha would divide by zero, and a channel above its alpha is capped at 255.
    auto un = [a](std::uint8_t c) { return a == 0 ? std::uint8_t(0) : std::uint8_t(std::min(255, (c * 255 + a / 2) / a)); };
    return {un(r), un(g), un(b), a};
}

void Image::drawInRect(const Rect& dst, const Rect& src, CompositeOp op, double fraction) const {
    if (auto* ctx = GraphicsContext::current()) drawInRect(*ctx, dst, src, op, fraction);
}

void Image::drawInRect(GraphicsContext& ctx, const Rect& dst0, const Rect& src0, CompositeOp op, double fraction) const {
    // Recorded before the early return, so a draw that paints nothing still leaves its entry, with
    // the rectangles as given.
    ctx.record("drawImageInRect", {dst0.x(), dst0.y(), dst0.size.width, dst0.size.height, src0.x(), src0.y(),
                                   src0.size.width, src0.size.height, double(int(op)), fraction});
    if (!rep_ || dst0.isEmpty()) return;
    Rect dst = dst0.standardized();
    Rect src = src0.isEmpty() ? Rect(Point{}, size()) : src0.standardized();
    // Each axis has its own factor, since setSize can stretch them differently. In an image 100
    // points and 200 pixels high, a source from y 10 to 30 starts at pixel row (100 - 30) * 2 =
    // 140 and is 40 rows high.
    double sx = pixelWidth() / std::max(1e-9, size().width), sy = pixelHeight() / std::max(1e-9, size().height);
    // Source in pixels from the top left.
    double px = src.minX() * sx, py = (size().height - src.maxY()) * sy, pw = src.width() * sx, ph = src.height() * sy;
    auto rec = ctx.recorder();
    // Detached until the end, so that the steps below add no entries to the one already made.
    ctx.setRecorder(nullptr);
    ctx.saveGState();
    ctx.setBlendMode(op);
    cairo_t* cr = ctx.cairo();
    cairo_filter_t filter = cairoFilter(ctx.interpolation());
    bool flipped = ctx.isFlipped();
    ctx.drawWithEffects([&] {
        cairo_new_path(cr);
        cairo_rectangle(cr, dst.minX(), dst.minY(), dst.width(), dst.height());
        cairo_clip(cr);
        if (flipped) {
            cairo_translate(cr, dst.minX(), dst.minY());
            cairo_scale(cr, dst.width() / pw, dst.height() / ph);
        } else {
            // With y pointing up, the origin goes to the top edge and the y scale is negative, so
            // that row 0 lands on top.
            cairo_translate(cr, dst.minX(), dst.maxY());
            cairo_scale(cr, dst.width() / pw, -dst.height() / ph);
        }
        // Brings the source's top left pixel to the origin; the clip set earlier cuts off the rest
        // of the bitmap.
        cairo_translate(cr, -px, -py);
        cairoSetImageSource(cr, rep_->surface, filter);
        cairo_paint_with_alpha(cr, std::clamp(fraction, 0.0, 1.0));
    });
    ctx.restoreGState();
    ctx.setRecorder(rec);
}

void Image::lockFocus() {
    if (!rep_) return;
    rep_->focus.push_back(std::make_unique<GraphicsContext>(rep_->surface, rep_->size, scale()));
    // The scope refers to the context just pushed, which stays at its address when the vector
    // grows because it is held by pointer.
    rep_->scopes.push_back(std::make_unique<GraphicsContext::CurrentScope>(*rep_->focus.back()));
}

void Image::unlockFocus() {
    if (!rep_ || rep_->focus.empty()) return;
    // The reverse of lockFocus: the scope ends while its context still exists.
    rep_->scopes.pop_back();
    rep_->focus.pop_back();
    cairo_surface_flush(rep_->surface);
}

}  // namespace plat
