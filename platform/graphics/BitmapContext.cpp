/*
 * Draws through a GraphicsContext into cairo surfaces that the classes here own: an in-memory
 * premultiplied ARGB32 bitmap, or a PDF written to a byte buffer. The two conversion functions
 * translate between that bitmap and caller byte layouts, and BitmapContext uses them to load
 * pixels and to read them back. Direct pixel access is bracketed by cairo's flush and mark-dirty
 * calls. PDF output is complete once finish() has run, which also ends drawing.
 */
#include "graphics/BitmapContext.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace plat {

namespace {
// Rounds to nearest by adding half the divisor: c = 64 with a = 128 gives (16320 + 64) / 128 =
// 128. The cap covers a component larger than its alpha, which would exceed 255 and wrap in the
// cast.
inline std::uint8_t unpremultiply(std::uint8_t c, std::uint8_t a) {
    return a == 0 ? 0 : std::uint8_t(std::min(255, (c * 255 + a / 2) / a));
}
inline std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) { return std::uint8_t((c * a + 127) / 255); }
}  // namespace

// The result is tightly packed at 4 * w bytes a row, whatever padding `stride` adds to the source
// rows.
Bytes pixelsToLayout(const std::uint8_t* src, int w, int h, int stride, PixelLayout layout) {
    Bytes out(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A pixel is one native-endian 32-bit word with alpha in the top byte, so shifts
            // extract the components on either byte order.
            std::uint32_t v;
            std::memcpy(&v, src + std::size_t(y) * stride + 4 * std::size_t(x), 4);
            std::uint8_t a = v >> 24, r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
            std::uint8_t* d = &out[(std::size_t(y) * w + x) * 4];
            switch (layout) {
            case PixelLayout::RGBAPremultiplied: d[0] = r, d[1] = g, d[2] = b, d[3] = a; break;
            // Colours stay premultiplied while alpha becomes 255, so translucent pixels look as if
            // drawn over black.
            case PixelLayout::RGBXNoneSkipLast: d[0] = r, d[1] = g, d[2] = b, d[3] = 255; break;
            case PixelLayout::ARGBPremultiplied: d[0] = a, d[1] = r, d[2] = g, d[3] = b; break;
            case PixelLayout::BGRAPremultiplied: d[0] = b, d[1] = g, d[2] = r, d[3] = a; break;
            case PixelLayout::RGBAStraight:
                d[0] = unpremultiply(r, a), d[1] = unpremultiply(g, a), d[2] = unpremultiply(b, a), d[3] = a;
                break;
            }
        }
    }
    return out;
}

void pixelsFromLayout(const std::uint8_t* bytes, int w, int h, int bytesPerRow, PixelLayout layout,
                      std::uint8_t* dst, int stride) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* s = bytes + std::size_t(y) * bytesPerRow + 4 * std::size_t(x);
            std::uint8_t r = 0, g = 0, b = 0, a = 0;
            switch (layout) {
            case PixelLayout::RGBAPremultiplied: r = s[0], g = s[1], b = s[2], a = s[3]; break;
            case PixelLayout::RGBXNoneSkipLast: r = s[0], g = s[1], b = s[2], a = 255; break;
            case PixelLayout::ARGBPremultiplied: a = s[0], r = s[1], g = s[2], b = s[3]; break;
            case PixelLayout::BGRAPremultiplied: b = s[0], g = s[1], r = s[2], a = s[3]; break;
            case PixelLayout::RGBAStraight:
                // The comma operator runs left to right, so `a` is set before the three products
                // read it.
                a = s[3], r = premultiply(s[0], a), g = premultiply(s[1], a), b = premultiply(s[2], a);
                break;
            }
            // Premultiplied components above their alpha are not representable; clamp them.
            r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);
            std::uint32_t v = (std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b;
            std::memcpy(dst + std::size_t(y) * stride + 4 * std::size_t(x), &v, 4);
        }
    }
}

BitmapContext::BitmapContext(int width, int height, double scale) : width_(width), height_(height), scale_(scale) {
    // A refused size still gets a 1 by 1 surface, so the other methods have something to work on;
    // valid_ records the refusal.
    if (width < 1 || height < 1 || scale <= 0) {
        valid_ = false;
        width_ = height_ = 1;
        scale_ = 1;
    }
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    // The context's size is in points: 200 pixels at scale 2 make 100.
    ctx_ = std::make_unique<GraphicsContext>(surface_, Size{width_ / scale_, height_ / scale_}, scale_);
}

std::unique_ptr<BitmapContext> BitmapContext::fromBytes(const Bytes& bytes, int width, int height, int bytesPerRow,
                                                        PixelLayout layout) {
    auto bc = std::make_unique<BitmapContext>(width, height);
    // Testing valid_ first guarantees width >= 1, so a row length that passes is at least 4 and
    // the division below cannot be by zero.
    if (!bc->valid_ || bytesPerRow < 4 * width) return bc;
    // Whole rows alone are read: 100 bytes at 16 a row give 6 rows, and those below stay
    // transparent as cairo created them.
    int rows = int(std::min<std::size_t>(std::size_t(height), bytes.size() / std::size_t(bytesPerRow)));
    cairo_surface_flush(bc->surface_);
    pixelsFromLayout(bytes.data(), width, rows, bytesPerRow, layout, cairo_image_surface_get_data(bc->surface_),
                     cairo_image_surface_get_stride(bc->surface_));
    cairo_surface_mark_dirty(bc->surface_);
    return bc;
}

BitmapContext::~BitmapContext() {
    // Left to member destruction, the context would go after the surface reference was dropped.
    ctx_.reset();
    cairo_surface_destroy(surface_);
}

Bytes BitmapContext::bytes(PixelLayout layout) const {
    cairo_surface_flush(surface_);
    return pixelsToLayout(cairo_image_surface_get_data(surface_), width_, height_,
                          cairo_image_surface_get_stride(surface_), layout);
}

Image BitmapContext::makeImage() const {
    cairo_surface_flush(surface_);
    // Copied so that later drawing here does not change the returned image.
    Image img = Image::fromSurface(surface_, scale_).copy();
    img.setSize({width_ / scale_, height_ / scale_});
    return img;
}

int PDFContext::writeChunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<PDFContext*>(closure);
    self->out_.insert(self->out_.end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

PDFContext::PDFContext(Size box, double shadowPixelsPerPoint) : box_(box) {
    // `this` is the stream's closure, so the object must stay at its address until the surface is
    // finished.
    surface_ = cairo_pdf_surface_create_for_stream(
        [](void* c, const unsigned char* d, unsigned int n) { return cairo_status_t(writeChunk(c, d, n)); }, this,
        std::max(1.0, box.width), std::max(1.0, box.height));
    // What PDF cannot composite (an inner shadow's knock-out) cairo draws as an image, by default
    // at 300 pixels an inch: over four times the pixels of the shadows it holds, and gigabytes for
    // a page thousands of points across. The shadows' own density is enough.
    const double fallback = 72 * std::clamp(shadowPixelsPerPoint, 0.25, 4.0);
    cairo_surface_set_fallback_resolution(surface_, fallback, fallback);
    ctx_ = std::make_unique<GraphicsContext>(surface_, box, 1.0);
    ctx_->setShadowMaskScale(shadowPixelsPerPoint);
}

PDFContext::~PDFContext() { finish(); }

// The context is released before its surface, and finishing makes cairo write the rest of the
// document through writeChunk, so out_ is read last. Later calls return the same bytes.
Bytes PDFContext::finish() {
    if (!finished_) {
        finished_ = true;
        ctx_.reset();
        cairo_surface_finish(surface_);
        cairo_surface_destroy(surface_);
    }
    return out_;
}

}  // namespace plat
