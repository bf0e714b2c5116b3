#pragma once
// An image: one bitmap (cairo's premultiplied ARGB32 pixels) and a size in points. Copies share
// the bitmap, as references to the platform's image object do; drawing into an image with
// lockFocus changes it for every holder.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace plat {

class GraphicsContext;
using Bytes = std::vector<std::uint8_t>;

// The compositing operations the Parts name (NSCompositingOperation values).
enum class CompositeOp { Clear = 0, Copy = 1, SourceOver = 2, SourceIn = 3, SourceOut = 4, SourceAtop = 5,
                         DestinationOver = 6, DestinationIn = 7, DestinationOut = 8, DestinationAtop = 9,
                         XOR = 10, PlusDarker = 11, PlusLighter = 13, Multiply = 14, Screen = 15, Difference = 24 };

enum class Interpolation { Default = 0, None = 1, Low = 2, Medium = 4, High = 3 };

struct RGBA8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const RGBA8&, const RGBA8&) = default;
};

class Image {
public:
    // A null image (`!image`).
    Image() = default;
    // The most pixels a side of an image may have (cairo's own limit).
    static constexpr int kMaxPixelsPerSide = 32767;
    // A transparent image of the size in points with scale·size pixels (at least one a side); null
    // when a side is not finite, is more than kMaxPixelsPerSide pixels or cannot be allocated.
    static Image blank(Size points, double scale = 1.0);
    // Adopts a cairo image surface (a reference is taken); its size in points is pixels / scale.
    static Image fromSurface(cairo_surface_t* surface, double scale = 1.0);
    // The application's own pictures (its bundle's, those it drew): null when the bytes are no
    // PNG or one over the caps of pictureCaps. A picture from outside is decoded with decodePNG of
    // its kind, off the main thread (PictureLoader).
    static Image fromPNG(const Bytes& png);
    // The largest PNG file fromFile reads.
    static constexpr std::size_t kMaxFileBytes = std::size_t(64) << 20;
    // Regular PNG files of at most kMaxFileBytes only; null otherwise or when unreadable.
    static Image fromFile(const std::string& path);

    explicit operator bool() const { return rep_ != nullptr; }
    bool isNull() const { return rep_ == nullptr; }

    Size size() const;
    // Changes the size in points; the pixels stay.
    void setSize(Size points);
    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const;  // pixels per point horizontally

    // A new image with its own copy of the pixels.
    Image copy() const;
    Bytes pngData() const;
    bool writePNG(const std::string& path) const;
    // Unpremultiplied pixel, (0, 0) at the top left; zeros outside.
    RGBA8 pixel(int x, int y) const;
    cairo_surface_t* surface() const;

    // Draws the src part (points, y up from the bottom left; empty means all) into dst of the
    // current context, upright whether the context is flipped or not.
    void drawInRect(const Rect& dst, const Rect& src = Rect(), CompositeOp op = CompositeOp::SourceOver,
                    double fraction = 1.0) const;
    void drawInRect(GraphicsContext& ctx, const Rect& dst, const Rect& src = Rect(),
                    CompositeOp op = CompositeOp::SourceOver, double fraction = 1.0) const;
    void drawAtPoint(GraphicsContext& ctx, Point p) const { drawInRect(ctx, Rect(p, size())); }

    // Makes a context over the image current on this thread (origin bottom left, y up) until
    // unlockFocus. Calls nest per thread.
    void lockFocus();
    void unlockFocus();

    bool sameImage(const Image& other) const { return rep_ == other.rep_; }

private:
    struct Rep;
    std::shared_ptr<Rep> rep_;
};

}  // namespace plat
