#pragma once
// Bitmap and PDF drawing targets. Pixels live in cairo's form (premultiplied ARGB32 in native
// order) and are converted to the byte layouts callers name only at the edges.
#include <memory>
#include <string>

#include "graphics/GraphicsContext.h"
#include "graphics/Image.h"

namespace plat {

// Byte layouts of 8-bit, 4-channel pixels, named by their order in memory.
enum class PixelLayout {
    RGBAPremultiplied,  // premultiplied alpha last, big-endian order (R, G, B, A)
    RGBXNoneSkipLast,   // alpha ignored, written as 255
    ARGBPremultiplied,  // premultiplied alpha first, big-endian order (A, R, G, B)
    BGRAPremultiplied,  // premultiplied alpha first, 32-bit little-endian order (B, G, R, A)
    RGBAStraight,       // unpremultiplied alpha last
};

class BitmapContext {
public:
    // Zero-filled width × height pixels; the context's user space is in pixels unless `scale`
    // says how many pixels make a point. Sizes below 1 give a 1 × 1 bitmap flagged invalid.
    BitmapContext(int width, int height, double scale = 1.0);
    // Pixels given in a layout (rows of `bytesPerRow`); short input leaves the rest transparent.
    static std::unique_ptr<BitmapContext> fromBytes(const Bytes& bytes, int width, int height, int bytesPerRow,
                                                    PixelLayout layout);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    bool isValid() const { return valid_; }
    int width() const { return width_; }
    int height() const { return height_; }
    GraphicsContext& context() { return *ctx_; }
    // The pixels in a layout, rows of 4 · width bytes, top row first.
    Bytes bytes(PixelLayout layout) const;
    // A copy of the pixels as an image whose size in points is pixels / scale.
    Image makeImage() const;

private:
    int width_, height_;
    double scale_;
    bool valid_ = true;
    cairo_surface_t* surface_;
    std::unique_ptr<GraphicsContext> ctx_;
};

// Converts between cairo's pixels and a byte layout.
Bytes pixelsToLayout(const std::uint8_t* argb32, int width, int height, int stride, PixelLayout layout);
void pixelsFromLayout(const std::uint8_t* bytes, int width, int height, int bytesPerRow, PixelLayout layout,
                      std::uint8_t* argb32, int stride);

// A one-page PDF document of a media box in points, written to memory. Shadows, having no vector
// form, are blurred in masks of `shadowPixelsPerPoint` pixels per point.
class PDFContext {
public:
    explicit PDFContext(Size mediaBox, double shadowPixelsPerPoint = 1.0);
    ~PDFContext();
    PDFContext(const PDFContext&) = delete;
    PDFContext& operator=(const PDFContext&) = delete;
    GraphicsContext& context() { return *ctx_; }
    // Ends the page and the document; the context must not be used afterwards.
    Bytes finish();

private:
    static int writeChunk(void* closure, const unsigned char* data, unsigned int length);
    Size box_;
    Bytes out_;
    cairo_surface_t* surface_;
    std::unique_ptr<GraphicsContext> ctx_;
    bool finished_ = false;
};

}  // namespace plat
