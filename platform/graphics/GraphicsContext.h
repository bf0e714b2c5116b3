#pragma once
// A drawing context with the platform's model: user space starts with its origin at the bottom
// left and y up (flip it for flipped views), the path is not part of the graphics state, shadows
// and global alpha apply to each drawing operation, transparency layers composite as one.
// Backed by cairo; shadow blur is approximated by three box blurs.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "graphics/Gradient.h"
#include "graphics/Image.h"
#include "graphics/Path.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace plat {

class GraphicsContext {
public:
    // One call as a recorder sees it: the operation's name, its numbers, and its text (colours).
    struct Call {
        std::string name;
        std::vector<double> numbers;
        std::string text;
        std::string description() const;
    };
    // Keeps every drawing call made while attached, for tests that check exact operations.
    class Recorder {
    public:
        std::vector<Call> calls;
        std::vector<std::string> lines() const;
        std::vector<Call> named(const std::string& name) const;
        void clear() { calls.clear(); }
    };

    // Draws on `target` (a cairo surface) whose size in points is `size` and whose device has
    // `scale` pixels per point.
    GraphicsContext(cairo_surface_t* target, Size size, double scale = 1.0);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // The current context of this thread (lockFocus, view drawing), or null.
    static GraphicsContext* current();
    class CurrentScope {
    public:
        explicit CurrentScope(GraphicsContext& ctx);
        ~CurrentScope();
        CurrentScope(const CurrentScope&) = delete;
        CurrentScope& operator=(const CurrentScope&) = delete;
    };

    void setRecorder(std::shared_ptr<Recorder> recorder) { recorder_ = std::move(recorder); }
    const std::shared_ptr<Recorder>& recorder() const { return recorder_; }
    cairo_t* cairo() const { return cr_; }
    Size size() const { return size_; }
    double scale() const { return scale_; }
    // Pixels per point of the masks that shadows are blurred in: the device's own by default. A
    // vector target (PDF) has no pixels of its own, so its shadows are rasterised at this density.
    void setShadowMaskScale(double pixelsPerPoint) { shadowMaskScale_ = pixelsPerPoint; }
    double shadowMaskScale() const { return shadowMaskScale_ > 0 ? shadowMaskScale_ : scale_; }

    // Whether the drawing code should treat y as growing downward (text and images are then
    // drawn upright by their own drawing methods).
    bool isFlipped() const;
    void setFlipped(bool flipped);

    void saveGState();
    void restoreGState();
    void translate(double dx, double dy);
    void scaleBy(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& t);
    // User space to base space (points, y up from the bottom left).
    AffineTransform ctm() const;

    void setFillColor(const Color& c);
    void setStrokeColor(const Color& c);
    Color fillColor() const;
    Color strokeColor() const;
    void setLineWidth(double w);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(double limit);
    void setLineDash(double phase, const std::vector<double>& lengths);
    void setAlpha(double alpha);
    void setBlendMode(CompositeOp op);
    // Offset in base space (not scaled by the transform), blur radius; no colour: one third
    // opaque black, as the platform's default shadow.
    void setShadow(Size offset, double blur, std::optional<Color> color = std::nullopt);
    void clearShadow();
    void setInterpolation(Interpolation q);
    Interpolation interpolation() const;

    // The current path (not saved with the graphics state).
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point c1, Point c2, Point end);
    void quadCurveTo(Point c, Point end);
    void closePath();
    void addRect(const Rect& r);
    void addEllipse(const Rect& r);
    void addPath(const Path& path);
    bool isPathEmpty() const;
    // The following use and then clear the current path.
    void fillPath(FillRule rule = FillRule::Winding);
    void strokePath();
    void clip(FillRule rule = FillRule::Winding);
    // Makes the current path stand for the area its stroke (current line settings) covers; a
    // following clip then clips to that area.
    void replacePathWithStrokedPath();

    void clipToRect(const Rect& r);
    // Keeps what is drawn from here on only as far as the image's alpha reaches, the image
    // stretched upright over the rect; nothing outside the rect (nor anything at all without an
    // image) stays. Applied when the state is restored.
    void clipToMask(const Rect& r, const Image& mask);
    Rect clipBoundingBox() const;
    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void clearRect(const Rect& r);
    void fillEllipse(const Rect& r);
    void strokeEllipse(const Rect& r);
    void fill(const Path& path, FillRule rule = FillRule::Winding);
    void stroke(const Path& path);

    // Core Graphics' image drawing: the image's top row lands at the rect's max y of user space.
    void drawImage(const Rect& rect, const Image& image);
    void drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options);
    void drawRadialGradient(const Gradient& g, Point startCentre, double startRadius, Point endCentre,
                            double endRadius, unsigned options);

    void beginTransparencyLayer();
    void endTransparencyLayer();

    // Internal, for image and text drawing: paints the current cairo source through `op` with
    // the context's alpha, shadow and blend mode. `op` runs with the cairo context set up.
    template <class F>
    void drawWithEffects(F&& op) { drawEffects([&] { op(); }); }
    void record(std::string name, std::vector<double> numbers = {}, std::string text = {});

private:
    struct State;
    void drawEffects(const std::function<void()>& op);
    void setSource(const Color& c);
    void strokePathWith(const Color& c);
    State& state();
    const State& state() const;
    void compositeGroup(cairo_pattern_t* content, const State& st);
    void drawShadow(cairo_pattern_t* content, const State& st);

    cairo_t* cr_;
    Size size_;
    double scale_;
    double shadowMaskScale_ = 0;
    std::vector<State> states_;
    std::shared_ptr<Recorder> recorder_;
};

}  // namespace plat
