/*
 * Carries out drawing calls on a cairo context while keeping a second stack of states for what
 * cairo does not hold in this form: colours, alpha, blend mode, shadow and pending masks. Fills,
 * strokes, images and gradients go through drawEffects, which draws straight to the target or,
 * when there is a shadow or reduced alpha, into a group that compositeGroup lays down. Clips that
 * need a mask open a group that stays open until their state ends, when applyMasks closes it. The
 * cairo saves and groups and the states_ entries must therefore be opened and closed in strictly
 * nested order.
 */
#include "graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "graphics/CairoSupport.h"

namespace plat {

namespace {
// A stack, so that nested scopes on one thread bring back the outer context when they end. The
// pointers are not owned: a context must outlive its scope.
thread_local std::vector<GraphicsContext*> tlsCurrent;

// Six significant digits at most. Values within 1e-12 of zero print as "0", so that rounding
// residue such as 6e-17 from a quarter turn, or a negative zero, does not change a recorded line.
std::string fmt(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", std::fabs(v) < 1e-12 ? 0.0 : v);
    return buf;
}

// Re-expresses a pattern made in the current user space so that it is valid with an identity
// matrix (device space).
void patternToDevice(cairo_t* cr, cairo_pattern_t* p) {
    cairo_matrix_t ctm, pm, inv;
    cairo_get_matrix(cr, &ctm);
    inv = ctm;
    // A singular matrix, for example after scaling by 0, has no inverse; the pattern then keeps
    // its matrix.
    if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) return;
    cairo_pattern_get_matrix(p, &pm);
    cairo_matrix_t out;
    // cairo applies the left factor first: a device point goes back to user space through inv,
    // then on to the pattern through its old matrix. The matrix in force must be the one the
    // pattern was made under.
    cairo_matrix_multiply(&out, &inv, &pm);
    cairo_pattern_set_matrix(p, &out);
}

// Ends the groups opened for clip masks, innermost first, drawing each through its mask.
void applyMasks(cairo_t* cr, std::vector<cairo_pattern_t*> masks) {
    for (auto it = masks.rbegin(); it != masks.rend(); ++it) {
        // Popping also restores the cairo state from when the group was pushed, so matrix and clip
        // changes made after the masking clip end here. Groups nest, hence the reverse order.
        cairo_pattern_t* content = cairo_pop_group(cr);
        patternToDevice(cr, content);
        cairo_save(cr);
        // Content and mask are both in device space by now, so they line up only under the
        // identity matrix.
        cairo_identity_matrix(cr);
        cairo_set_source(cr, content);
        cairo_mask(cr, *it);
        cairo_restore(cr);
        cairo_pattern_destroy(content);
        cairo_pattern_destroy(*it);
    }
}

// Blurs an 8-bit alpha plane in place with three passes of a box 2 * radius + 1 wide, first along
// rows and then along columns. A running sum makes the cost per pixel independent of the radius.
// Pixels beyond the edges count as zero, so the alpha fades there. With radius 1, the row 0 255 0
// becomes 85 85 85 after one horizontal pass.
void boxBlurAlpha(unsigned char* data, int w, int h, int stride, int radius) {
    if (radius <= 0) return;
    std::vector<unsigned char> tmp(std::size_t(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {  // horizontal
            unsigned char* row = data + std::size_t(y) * stride;
            int sum = 0, span = 2 * radius + 1;
            for (int x = -radius; x <= radius; ++x) sum += (x >= 0 && x < w) ? row[x] : 0;
            for (int x = 0; x < w; ++x) {
                // Results go to tmp first, because the sum still has to subtract the unblurred
                // value of pixels already passed.
                tmp[std::size_t(x)] = (unsigned char)(sum / span);
                int out = x - radius, in = x + radius + 1;
                sum += (in < w ? row[in] : 0) - (out >= 0 ? row[out] : 0);
            }
            std::memcpy(row, tmp.data(), std::size_t(w));
        }
        for (int x = 0; x < w; ++x) {  // vertical
            int sum = 0, span = 2 * radius + 1;
            for (int y = -radius; y <= radius; ++y) sum += (y >= 0 && y < h) ? data[std::size_t(y) * stride + x] : 0;
            for (int y = 0; y < h; ++y) {
                tmp[std::size_t(y)] = (unsigned char)(sum / span);
                int out = y - radius, in = y + radius + 1;
                sum += (in < h ? data[std::size_t(in) * stride + x] : 0) - (out >= 0 ? data[std::size_t(out) * stride + x] : 0);
            }
            for (int y = 0; y < h; ++y) data[std::size_t(y) * stride + x] = tmp[std::size_t(y)];
        }
    }
}
}  // namespace

cairo_operator_t cairoOperator(CompositeOp op) {
    switch (op) {
    case CompositeOp::Clear: return CAIRO_OPERATOR_CLEAR;
    case CompositeOp::Copy: return CAIRO_OPERATOR_SOURCE;
    case CompositeOp::SourceOver: return CAIRO_OPERATOR_OVER;
    case CompositeOp::SourceIn: return CAIRO_OPERATOR_IN;
    case CompositeOp::SourceOut: return CAIRO_OPERATOR_OUT;
    case CompositeOp::SourceAtop: return CAIRO_OPERATOR_ATOP;
    case CompositeOp::DestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case CompositeOp::DestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case CompositeOp::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case CompositeOp::DestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case CompositeOp::XOR: return CAIRO_OPERATOR_XOR;
    case CompositeOp::PlusDarker: return CAIRO_OPERATOR_DARKEN;
    case CompositeOp::PlusLighter: return CAIRO_OPERATOR_ADD;
    case CompositeOp::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case CompositeOp::Screen: return CAIRO_OPERATOR_SCREEN;
    case CompositeOp::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    }
    // Reached only by a value outside the enumerators.
    return CAIRO_OPERATOR_OVER;
}

cairo_filter_t cairoFilter(Interpolation q) {
    switch (q) {
    case Interpolation::None: return CAIRO_FILTER_NEAREST;
    case Interpolation::Low: return CAIRO_FILTER_FAST;
    case Interpolation::High: return CAIRO_FILTER_BEST;
    default: return CAIRO_FILTER_GOOD;
    }
}

// Sets the image as source with its top left pixel at the user space origin, one pixel per unit.
// Callers set up the matrix first and must bound the area they paint.
void cairoSetImageSource(cairo_t* cr, cairo_surface_t* image, cairo_filter_t filter) {
    cairo_pattern_t* p = cairo_pattern_create_for_surface(image);
    cairo_pattern_set_filter(p, filter);
    // When the image is scaled, samples just past its border repeat the edge pixel instead of
    // fading to transparent. Beyond the image this would smear the edge outwards, so clipToMask
    // clips and drawImage fills just the image's rectangle.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, p);
    // The context holds its own reference to the source, so this one can go.
    cairo_pattern_destroy(p);
}

// The part of the graphics state that is applied at drawing time. Matrix, clip and line settings
// live in cairo's own state, so a push or pop here must go with the matching cairo_save or
// cairo_restore.
struct GraphicsContext::State {
    Color fill = Color::black();
    Color stroke = Color::black();
    double alpha = 1;
    CompositeOp op = CompositeOp::SourceOver;
    bool hasShadow = false;
    Size shadowOffset;
    double shadowBlur = 0;
    Color shadowColor = Color::black().withAlpha(1.0 / 3);
    Interpolation interpolation = Interpolation::Default;
    bool flipped = false;
    bool strokedPath = false;
    // True for an entry pushed by beginTransparencyLayer. It holds an extra cairo group, so
    // endTransparencyLayer must end it and restoreGState refuses to.
    bool layer = false;
    // Clips to stroke outlines made in this state: each pushed a group that is painted through
    // its mask when the state ends.
    std::vector<cairo_pattern_t*> masks;
};

// Joins the parts with spaces, so a translate by 10 and 2.5 reads "translate 10 2.5".
std::string GraphicsContext::Call::description() const {
    std::string s = name;
    for (double n : numbers) s += " " + fmt(n);
    if (!text.empty()) s += " " + text;
    return s;
}

std::vector<std::string> GraphicsContext::Recorder::lines() const {
    std::vector<std::string> out;
    for (auto& c : calls) out.push_back(c.description());
    return out;
}

std::vector<GraphicsContext::Call> GraphicsContext::Recorder::named(const std::string& name) const {
    std::vector<Call> out;
    for (auto& c : calls)
        if (c.name == name) out.push_back(c);
    return out;
}

GraphicsContext::GraphicsContext(cairo_surface_t* target, Size size, double scale)
    : cr_(cairo_create(target)), size_(size), scale_(scale) {
    cairo_matrix_t base;
    // Maps points with y up to device pixels with y down. At height 100 and scale 2, the point
    // (10, 30) lands on pixel (20, 140), since 200 - 2 * 30 = 140.
    cairo_matrix_init(&base, scale, 0, 0, -scale, 0, size.height * scale);
    cairo_set_matrix(cr_, &base);
    cairo_set_line_width(cr_, 1);
    cairo_set_miter_limit(cr_, 10);
    cairo_set_font_options(cr_, sharedFontOptions());
    // The base state. restoreGState leaves it in place, so state() has an entry to return for the
    // whole life of the context.
    states_.emplace_back();
}

GraphicsContext::~GraphicsContext() {
    // Unwinds states left open. A layer has to be ended by its own method: restoreGState ignores
    // it, and the loop would not finish.
    while (states_.size() > 1) {
        if (states_.back().layer)
            endTransparencyLayer();
        else
            restoreGState();
    }
    for (auto* m : states_.back().masks) {
        cairo_pattern_t* content = cairo_pop_group(cr_);
        cairo_pattern_destroy(content);
        cairo_pattern_destroy(m);
    }
    cairo_surface_flush(cairo_get_target(cr_));
    cairo_destroy(cr_);
}

GraphicsContext* GraphicsContext::current() { return tlsCurrent.empty() ? nullptr : tlsCurrent.back(); }
GraphicsContext::CurrentScope::CurrentScope(GraphicsContext& ctx) { tlsCurrent.push_back(&ctx); }
// Removes whichever entry is on top, so scopes must end in reverse order and on the thread that
// began them.
GraphicsContext::CurrentScope::~CurrentScope() { tlsCurrent.pop_back(); }

// Does nothing without a recorder, but the arguments have been built by then; frequent callers
// test recorder_ first to avoid that cost.
void GraphicsContext::record(std::string name, std::vector<double> numbers, std::string text) {
    if (recorder_) recorder_->calls.push_back({std::move(name), std::move(numbers), std::move(text)});
}

// The reference points into states_, and pushing or popping a state can invalidate it.
GraphicsContext::State& GraphicsContext::state() { return states_.back(); }
const GraphicsContext::State& GraphicsContext::state() const { return states_.back(); }

bool GraphicsContext::isFlipped() const { return state().flipped; }
void GraphicsContext::setFlipped(bool f) { state().flipped = f; }

void GraphicsContext::saveGState() {
    record("saveGState");
    cairo_save(cr_);
    State s = state();
    // Pending masks belong to the outer state, which still has to close their groups. A copy of
    // the list would pop them twice.
    s.masks.clear();
    s.layer = false;
    states_.push_back(std::move(s));
}

void GraphicsContext::restoreGState() {
    // The early return comes before record, so an ignored call leaves no trace in the recorder.
    if (states_.size() <= 1 || state().layer) return;  // unbalanced: ignored as the platform does
    record("restoreGState");
    // The mask groups were pushed after this state's cairo_save, so they must be closed before
    // cairo_restore; cairo reports an error for a restore that would cross an open group.
    applyMasks(cr_, std::move(state().masks));
    cairo_restore(cr_);
    states_.pop_back();
}

void GraphicsContext::translate(double dx, double dy) { record("translate", {dx, dy}); cairo_translate(cr_, dx, dy); }
void GraphicsContext::scaleBy(double sx, double sy) { record("scale", {sx, sy}); cairo_scale(cr_, sx, sy); }
void GraphicsContext::rotate(double r) { record("rotate", {r}); cairo_rotate(cr_, r); }

void GraphicsContext::concat(const AffineTransform& t) {
    record("concat", {t.a, t.b, t.c, t.d, t.tx, t.ty});
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    // The new transform acts on coordinates before the existing matrix does, as with translate,
    // scaleBy and rotate.
    cairo_transform(cr_, &m);
}

// Takes the base matrix set by the constructor back out of cairo's matrix. A fresh context thus
// yields the identity, and after translate(5, 0) the result has tx = 5, whatever the scale.
AffineTransform GraphicsContext::ctm() const {
    cairo_matrix_t m, base, invBase, out;
    cairo_get_matrix(cr_, &m);
    cairo_matrix_init(&base, scale_, 0, 0, -scale_, 0, size_.height * scale_);
    invBase = base;
    cairo_matrix_invert(&invBase);
    cairo_matrix_multiply(&out, &m, &invBase);
    return {out.xx, out.yx, out.xy, out.yy, out.x0, out.y0};
}

// The overlays set colours and draw lines many times a redraw: a call is described only for a recorder.
void GraphicsContext::setFillColor(const Color& c) {
    if (recorder_) record("setFillColor", {}, c.description());
    state().fill = c;
}
void GraphicsContext::setStrokeColor(const Color& c) {
    if (recorder_) record("setStrokeColor", {}, c.description());
    state().stroke = c;
}
Color GraphicsContext::fillColor() const { return state().fill; }
Color GraphicsContext::strokeColor() const { return state().stroke; }
void GraphicsContext::setLineWidth(double w) { record("setLineWidth", {w}); cairo_set_line_width(cr_, w); }
// The cast needs LineCap to be numbered as cairo numbers its caps: butt, round, square.
void GraphicsContext::setLineCap(LineCap c) { record("setLineCap", {double(int(c))}); cairo_set_line_cap(cr_, cairo_line_cap_t(int(c))); }

void GraphicsContext::setLineJoin(LineJoin j) {
    record("setLineJoin", {double(int(j))});
    cairo_set_line_join(cr_, j == LineJoin::Miter ? CAIRO_LINE_JOIN_MITER : j == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_BEVEL);
}

void GraphicsContext::setMiterLimit(double l) { record("setMiterLimit", {l}); cairo_set_miter_limit(cr_, l); }

void GraphicsContext::setLineDash(double phase, const std::vector<double>& lengths) {
    if (recorder_) {
        std::vector<double> nums{phase};
        nums.insert(nums.end(), lengths.begin(), lengths.end());
        record("setLineDash", nums);
    }
    // An empty list turns dashing off.
    cairo_set_dash(cr_, lengths.data(), int(lengths.size()), phase);
}

// The recorder gets the value as passed and the state the clamped one: 1.5 is recorded as 1.5 and
// drawn as 1.
void GraphicsContext::setAlpha(double a) { record("setAlpha", {a}); state().alpha = std::clamp(a, 0.0, 1.0); }
void GraphicsContext::setBlendMode(CompositeOp op) { record("setBlendMode", {double(int(op))}); state().op = op; }

void GraphicsContext::setShadow(Size offset, double blur, std::optional<Color> color) {
    record("setShadow", {offset.width, offset.height, blur}, color ? color->description() : "default");
    auto& s = state();
    // A fully transparent colour switches the shadow off, which spares drawEffects the group;
    // leaving the colour out asks for the default shadow.
    s.hasShadow = !color || color->alphaComponent() > 0;
    s.shadowOffset = offset;
    s.shadowBlur = std::max(0.0, blur);
    s.shadowColor = color ? *color : Color::black().withAlpha(1.0 / 3);
}

void GraphicsContext::clearShadow() { record("clearShadow"); state().hasShadow = false; }
void GraphicsContext::setInterpolation(Interpolation q) { record("setInterpolation", {double(int(q))}); state().interpolation = q; }
Interpolation GraphicsContext::interpolation() const { return state().interpolation; }

// A new path starts without the mark left by replacePathWithStrokedPath.
void GraphicsContext::beginPath() { record("beginPath"); cairo_new_path(cr_); state().strokedPath = false; }
void GraphicsContext::moveTo(Point p) {
    if (recorder_) record("moveTo", {p.x, p.y});
    cairo_move_to(cr_, p.x, p.y);
}

void GraphicsContext::lineTo(Point p) {
    if (recorder_) record("lineTo", {p.x, p.y});
    // With no current point the line begins at p itself, which leaves a zero-length segment there.
    if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, p.x, p.y);
    cairo_line_to(cr_, p.x, p.y);
}

void GraphicsContext::curveTo(Point a, Point b, Point e) {
    record("curveTo", {a.x, a.y, b.x, b.y, e.x, e.y});
    cairo_curve_to(cr_, a.x, a.y, b.x, b.y, e.x, e.y);
}

void GraphicsContext::quadCurveTo(Point c, Point e) {
    record("quadCurveTo", {c.x, c.y, e.x, e.y});
    double x0 = c.x, y0 = c.y;
    if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &x0, &y0);
    // Raises the quadratic curve to an equal cubic, whose control points lie two thirds of the way
    // from each end to c. From (0, 0) with c (3, 3) and e (6, 0) they are (2, 2) and (4, 2).
    // Without a current point the curve starts at c.
    cairo_curve_to(cr_, x0 + 2.0 / 3 * (c.x - x0), y0 + 2.0 / 3 * (c.y - y0), e.x + 2.0 / 3 * (c.x - e.x),
                   e.y + 2.0 / 3 * (c.y - e.y), e.x, e.y);
}

void GraphicsContext::closePath() { record("closePath"); cairo_close_path(cr_); }

void GraphicsContext::addRect(const Rect& r) {
    record("addRect", {r.x(), r.y(), r.size.width, r.size.height});
    Rect s = r.standardized();
    cairo_rectangle(cr_, s.minX(), s.minY(), s.width(), s.height());
}

void GraphicsContext::addEllipse(const Rect& r) {
    record("addEllipse", {r.x(), r.y(), r.size.width, r.size.height});
    cairoAppendPath(cr_, Path::ellipse(r));
}

void GraphicsContext::addPath(const Path& p) {
    record("addPath", {double(p.elements().size())});
    cairoAppendPath(cr_, p);
}

bool GraphicsContext::isPathEmpty() const {
    cairo_path_t* p = cairo_copy_path(cr_);
    bool empty = p->num_data == 0;
    cairo_path_destroy(p);
    return empty;
}

void GraphicsContext::setSource(const Color& c) {
    if (c.isPattern() && c.patternImage() && *c.patternImage()) {
        // Tiles start at the base space origin, upright: user -> device (ctm) -> base -> tile pixels.
        const Image& img = *c.patternImage();
        double s = img.scale();
        cairo_matrix_t tile, base, ctm, toBase, out;
        // Turns base points into tile pixels, top row first. For an image 8 points high at scale
        // 2, base y 8 gives row 0 and y 0 gives row 16, so the tile's bottom edge rests on the
        // base origin.
        cairo_matrix_init(&tile, s, 0, 0, -s, 0, img.size().height * s);
        cairo_matrix_init(&base, scale_, 0, 0, -scale_, 0, size_.height * scale_);
        cairo_matrix_invert(&base);
        // Including the current matrix cancels later user transforms: the tiles stay fixed to the
        // page while the shape moves over them.
        cairo_get_matrix(cr_, &ctm);
        cairo_matrix_multiply(&toBase, &ctm, &base);
        cairo_matrix_multiply(&out, &toBase, &tile);
        cairo_pattern_t* p = cairo_pattern_create_for_surface(img.surface());
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_matrix(p, &out);
        cairo_set_source(cr_, p);
        cairo_pattern_destroy(p);
        return;
    }
    cairo_set_source_rgba(cr_, c.redComponent(), c.greenComponent(), c.blueComponent(), c.alphaComponent());
}

// Lays a finished group on the target with the shadow, blend mode and alpha of st. The content
// pattern stays the caller's to destroy, though its matrix is rewritten for device space.
void GraphicsContext::compositeGroup(cairo_pattern_t* content, const State& st) {
    // Must come before the identity matrix is set, because it reads the current matrix.
    patternToDevice(cr_, content);
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    // The shadow goes first so that the content covers it.
    if (st.hasShadow) drawShadow(content, st);
    cairo_set_operator(cr_, cairoOperator(st.op));
    cairo_set_source(cr_, content);
    cairo_paint_with_alpha(cr_, st.alpha);
    cairo_restore(cr_);
}

// Renders the alpha of the group into an 8-bit mask, blurs it, and paints the shadow colour
// through the mask, moved by the offset. It expects content in device space and relies on
// compositeGroup to undo the operator and source it sets.
void GraphicsContext::drawShadow(cairo_pattern_t* content, const State& st) {
    // Device space here (identity matrix): the page in device units, the offset y-down.
    double pageW = size_.width * scale_, pageH = size_.height * scale_;
    // Base space has y up and the device y down, hence the sign: at scale 2 an offset of (0, -3)
    // moves the shadow 6 device units down.
    double dx = st.shadowOffset.width * scale_, dy = -st.shadowOffset.height * scale_;
    double ms = shadowMaskScale() / scale_;  // mask pixels per device unit
    // The platform's blur radius is about two standard deviations of a Gaussian; three box passes
    // of width w give a standard deviation of sqrt((w² − 1) / 4).
    double sigma = st.shadowBlur * shadowMaskScale() / 2;
    // The area to blur, in device units: the whole page, unless the group can tell what it drew.
    double x0 = 0, y0 = 0, x1 = pageW, y1 = pageH;
    cairo_surface_t* source = nullptr;
    if (cairo_pattern_get_surface(content, &source) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(source) == CAIRO_SURFACE_TYPE_RECORDING) {
        // A vector group: blur only around what it drew, and only what can land on the page.
        double ix, iy, iw, ih;
        cairo_recording_surface_ink_extents(source, &ix, &iy, &iw, &ih);
        // From the group's own space to device space: the inverse of the pattern's matrix.
        cairo_matrix_t toDevice;
        cairo_pattern_get_matrix(content, &toDevice);
        // Without an inverse the ink cannot be placed, so the shadow is left out; compositeGroup
        // still paints the content.
        if (cairo_matrix_invert(&toDevice) != CAIRO_STATUS_SUCCESS) return;
        double ax = ix, ay = iy, bx = ix + iw, by = iy + ih;
        cairo_matrix_transform_point(&toDevice, &ax, &ay);
        cairo_matrix_transform_point(&toDevice, &bx, &by);
        // A flip swaps the two corners, so the box is rebuilt from the smaller coordinates and
        // absolute sizes.
        ix = std::min(ax, bx), iy = std::min(ay, by), iw = std::fabs(bx - ax), ih = std::fabs(by - ay);
        // Sigma is in mask pixels, and dividing by ms brings it to device units. With blur 4 and
        // both scales 1, sigma is 2 and the margin 3 * 3 + 1 = 10, more than the 6 pixels that
        // three passes of radius 2 can spread.
        double margin = 3 * (sigma + 1) / ms + 1;
        // The shadow of a point x falls at x + dx, so what can land on the page runs from -dx to
        // pageW - dx. Ink off the page still counts if its shadow reaches it.
        x0 = std::max(ix - margin, -dx), y0 = std::max(iy - margin, -dy);
        x1 = std::min(ix + iw + margin, pageW - dx), y1 = std::min(iy + ih + margin, pageH - dy);
        x0 = std::floor(x0), y0 = std::floor(y0), x1 = std::ceil(x1), y1 = std::ceil(y1);
        // Nothing to blur. Written as a negation so that NaN extents also end here.
        if (!(x1 > x0 && y1 > y0)) return;
        // Masks stay within 64 million pixels; a larger one is made coarser.
        constexpr double kMaxMaskPixels = 64.0 * 1024 * 1024;
        double pixels = (x1 - x0) * ms * (y1 - y0) * ms;
        // Both sides shrink by the square root of the excess: 16384 by 16384 pixels is four times
        // the limit, so ms is halved. Sigma counts mask pixels and must follow, or the blur would
        // look twice as wide.
        if (pixels > kMaxMaskPixels) ms *= std::sqrt(kMaxMaskPixels / pixels), sigma = st.shadowBlur * scale_ * ms / 2;
    }
    int w = std::max(1, int(std::ceil((x1 - x0) * ms))), h = std::max(1, int(std::ceil((y1 - y0) * ms)));
    cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* t = cairo_create(a8);
    cairo_scale(t, ms, ms);
    // The translation acts on points before the scale, so device point (x0, y0) becomes mask pixel
    // (0, 0).
    cairo_translate(t, -x0, -y0);
    cairo_set_source(t, content);
    cairo_paint(t);
    cairo_destroy(t);
    // Pending drawing must reach memory before the bytes are read directly; mark_dirty afterwards
    // tells cairo that they changed.
    cairo_surface_flush(a8);
    // A radius wider than the mask blurs no further.
    double boxRadius = std::min((std::sqrt(4 * sigma * sigma + 1) - 1) / 2, double(std::max(w, h)));
    // The radius solves sigma² = (w² − 1) / 4 for w = 2r + 1. Blur 4 at scale 1 gives sigma 2, r =
    // 1.56 and a rounded radius of 2. Blur 0 gives radius 0, which leaves the mask sharp.
    boxBlurAlpha(cairo_image_surface_get_data(a8), w, h, cairo_image_surface_get_stride(a8), int(std::lround(boxRadius)));
    cairo_surface_mark_dirty(a8);
    const Color& c = st.shadowColor;
    cairo_set_operator(cr_, cairoOperator(st.op));
    cairo_set_source_rgba(cr_, c.redComponent(), c.greenComponent(), c.blueComponent(), c.alphaComponent() * st.alpha);
    cairo_pattern_t* mask = cairo_pattern_create_for_surface(a8);
    cairo_matrix_t toMask;
    cairo_matrix_init_scale(&toMask, ms, ms);
    // Pattern matrices map from the target to the pattern, so the offset is subtracted. With x0 =
    // 10, dx = 5 and ms = 1, device x 15 reads mask column 0.
    cairo_matrix_translate(&toMask, -dx - x0, -dy - y0);
    cairo_pattern_set_matrix(mask, &toMask);
    cairo_mask(cr_, mask);
    cairo_pattern_destroy(mask);
    cairo_surface_destroy(a8);
}

// Runs op so that its drawing gets the current shadow, alpha and blend mode as a unit. Op may
// change the matrix, source and operator, since either route restores them, but it must not push
// or pop states because st refers into states_.
void GraphicsContext::drawEffects(const std::function<void()>& op) {
    const State& st = state();
    // Without shadow or reduced alpha no group is needed, and the blend mode can act on the
    // drawing directly.
    if (!st.hasShadow && st.alpha >= 1) {
        cairo_save(cr_);
        cairo_set_operator(cr_, cairoOperator(st.op));
        op();
        cairo_restore(cr_);
        return;
    }
    cairo_push_group(cr_);
    // Inside the group the drawing is plain; compositeGroup applies the blend mode once, to the
    // finished result.
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    op();
    cairo_pattern_t* content = cairo_pop_group(cr_);
    compositeGroup(content, st);
    cairo_pattern_destroy(content);
}

void GraphicsContext::fillPath(FillRule rule) {
    record("fillPath", {double(rule == FillRule::EvenOdd)});
    // Filling a path marked as stroked means stroking it with the fill colour. The fill rule plays
    // no part then.
    if (state().strokedPath) {
        state().strokedPath = false;
        return strokePathWith(state().fill);
    }
    // Takes the path out of the context and puts it back inside op. The copy is in user space, so
    // op must append it under the same matrix.
    cairo_path_t* path = cairo_copy_path(cr_);
    cairo_new_path(cr_);
    drawEffects([&] {
        setSource(state().fill);
        cairo_new_path(cr_);
        cairo_append_path(cr_, path);
        cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr_);
    });
    cairo_path_destroy(path);
}

void GraphicsContext::strokePathWith(const Color& color) {
    cairo_path_t* path = cairo_copy_path(cr_);
    cairo_new_path(cr_);
    drawEffects([&] {
        setSource(color);
        cairo_new_path(cr_);
        cairo_append_path(cr_, path);
        cairo_stroke(cr_);
    });
    cairo_path_destroy(path);
}

void GraphicsContext::strokePath() {
    record("strokePath");
    state().strokedPath = false;
    strokePathWith(state().stroke);
}

// Leaves the path as it is and only sets a mark, which fillPath and clip act on by stroking.
void GraphicsContext::replacePathWithStrokedPath() {
    record("replacePathWithStrokedPath");
    state().strokedPath = true;
}

void GraphicsContext::clip(FillRule rule) {
    record("clip", {double(rule == FillRule::EvenOdd)});
    if (state().strokedPath) {
        state().strokedPath = false;
        // cairo clips to filled areas, so a stroke's area is drawn as an alpha mask instead.
        // Drawing from here on collects in a new group, which applyMasks paints through the mask
        // when the state ends.
        cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
        cairo_set_source_rgba(cr_, 0, 0, 0, 1);
        cairo_stroke(cr_);
        cairo_pattern_t* mask = cairo_pop_group(cr_);
        // Fixes the mask in device space now, as the user matrix may differ when the mask is
        // applied.
        patternToDevice(cr_, mask);
        cairo_push_group(cr_);
        state().masks.push_back(mask);
        return;
    }
    cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // Also clears the current path, as cairo_stroke does on the other route.
    cairo_clip(cr_);
}

void GraphicsContext::clipToMask(const Rect& r0, const Image& image) {
    record("clipToMask", {r0.x(), r0.y(), r0.size.width, r0.size.height});
    Rect r = r0.standardized();
    // The rectangle below would replace the current path, which this method has to leave as it
    // was.
    cairo_path_t* saved = cairo_copy_path(cr_);
    cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
    // Otherwise the mask stays transparent, and what is drawn until the state ends disappears.
    if (image && image.pixelWidth() > 0 && image.pixelHeight() > 0 && !r.isEmpty()) {
        cairo_save(cr_);
        cairo_new_path(cr_);
        cairo_rectangle(cr_, r.minX(), r.minY(), r.width(), r.height());
        // Needed because the image source extends its edge pixels and cairo_paint would cover
        // everything.
        cairo_clip(cr_);
        // Row 0 of the image goes to the visual top of the rect: its min y when y grows downward,
        // else its max y with a negative scale. Unflipped, 20 rows over y 0 to 10 put row 0 at y
        // 10 and row 20 at y 0.
        if (isFlipped()) {
            cairo_translate(cr_, r.minX(), r.minY());
            cairo_scale(cr_, r.width() / image.pixelWidth(), r.height() / image.pixelHeight());
        } else {
            cairo_translate(cr_, r.minX(), r.maxY());
            cairo_scale(cr_, r.width() / image.pixelWidth(), -r.height() / image.pixelHeight());
        }
        cairoSetImageSource(cr_, image.surface(), cairoFilter(state().interpolation));
        cairo_paint(cr_);
        cairo_restore(cr_);
    }
    cairo_pattern_t* mask = cairo_pop_group(cr_);
    patternToDevice(cr_, mask);
    cairo_push_group(cr_);
    state().masks.push_back(mask);
    cairo_new_path(cr_);
    cairo_append_path(cr_, saved);
    cairo_path_destroy(saved);
}

void GraphicsContext::clipToRect(const Rect& r) {
    record("clipToRect", {r.x(), r.y(), r.size.width, r.size.height});
    cairo_path_t* saved = cairo_copy_path(cr_);
    cairo_new_path(cr_);
    Rect s = r.standardized();
    // Clipping to this zero-sized rectangle leaves no area to draw on.
    if (s.isNull()) s = Rect(0, 0, 0, 0);
    cairo_rectangle(cr_, s.minX(), s.minY(), s.width(), s.height());
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
    // cairo_clip used up the path, so the caller's path is put back.
    cairo_append_path(cr_, saved);
    cairo_path_destroy(saved);
}

Rect GraphicsContext::clipBoundingBox() const {
    double x0, y0, x1, y1;
    // The extents come in current user space, so the same clip gives other numbers after a
    // translate.
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

void GraphicsContext::fillRect(const Rect& r) {
    record("fillRect", {r.x(), r.y(), r.size.width, r.size.height});
    fill(Path::rect(r));
}

void GraphicsContext::strokeRect(const Rect& r) {
    record("strokeRect", {r.x(), r.y(), r.size.width, r.size.height});
    stroke(Path::rect(r));
}

// Works on the target without drawEffects, so shadow, alpha and blend mode have no influence; the
// clip still limits it.
void GraphicsContext::clearRect(const Rect& r) {
    record("clearRect", {r.x(), r.y(), r.size.width, r.size.height});
    cairo_save(cr_);
    cairo_new_path(cr_);
    Rect s = r.standardized();
    cairo_rectangle(cr_, s.minX(), s.minY(), s.width(), s.height());
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void GraphicsContext::fillEllipse(const Rect& r) { record("fillEllipse", {r.x(), r.y(), r.size.width, r.size.height}); fill(Path::ellipse(r)); }
void GraphicsContext::strokeEllipse(const Rect& r) { record("strokeEllipse", {r.x(), r.y(), r.size.width, r.size.height}); stroke(Path::ellipse(r)); }

// Fills p through fillPath while keeping the caller's current path.
void GraphicsContext::fill(const Path& p, FillRule rule) {
    cairo_path_t* saved = cairo_copy_path(cr_);
    bool stroked = state().strokedPath;
    // A mark left on the caller's path would make fillPath stroke p; it is put back at the end.
    state().strokedPath = false;
    // Hides the recorder so that fillPath adds no entry of its own: fillRect appears as one call.
    auto rec = std::move(recorder_);
    cairo_new_path(cr_);
    cairoAppendPath(cr_, p);
    fillPath(rule);
    recorder_ = std::move(rec);
    cairo_append_path(cr_, saved);
    cairo_path_destroy(saved);
    state().strokedPath = stroked;
}

void GraphicsContext::stroke(const Path& p) {
    cairo_path_t* saved = cairo_copy_path(cr_);
    cairo_new_path(cr_);
    cairoAppendPath(cr_, p);
    // strokePathWith records nothing, so the recorder needs no hiding here, unlike in fill.
    strokePathWith(state().stroke);
    cairo_append_path(cr_, saved);
    cairo_path_destroy(saved);
}

void GraphicsContext::drawImage(const Rect& r0, const Image& image) {
    record("drawImage", {r0.x(), r0.y(), r0.size.width, r0.size.height});
    // Also keeps the divisions below from dividing by zero. The call has been recorded by then.
    if (!image || image.pixelWidth() <= 0 || image.pixelHeight() <= 0) return;
    Rect r = r0.standardized();
    drawEffects([&] {
        // Moves the origin to the rect's top left corner and turns y down, so that image pixels
        // serve as units. In contrast to clipToMask this ignores isFlipped, and drawEffects undoes
        // the matrix.
        cairo_translate(cr_, r.minX(), r.maxY());
        cairo_scale(cr_, r.width() / image.pixelWidth(), -r.height() / image.pixelHeight());
        cairoSetImageSource(cr_, image.surface(), cairoFilter(state().interpolation));
        cairo_new_path(cr_);
        cairo_rectangle(cr_, 0, 0, image.pixelWidth(), image.pixelHeight());
        cairo_fill(cr_);
    });
}

namespace {
// Reads a location for each colour by index, so the gradient must hold at least as many locations
// as colours.
void addStops(cairo_pattern_t* p, const Gradient& g) {
    for (std::size_t i = 0; i < g.colors().size(); ++i) {
        const Color& c = g.colors()[i];
        cairo_pattern_add_color_stop_rgba(p, g.locations()[i], c.redComponent(), c.greenComponent(), c.blueComponent(), c.alphaComponent());
    }
}
}  // namespace

void GraphicsContext::drawLinearGradient(const Gradient& g, Point a, Point b, unsigned options) {
    record("drawLinearGradient", {a.x, a.y, b.x, b.y, double(options)});
    if (g.isEmpty()) return;
    cairo_pattern_t* p = cairo_pattern_create_linear(a.x, a.y, b.x, b.y);
    addStops(p, g);
    cairo_pattern_set_extend(p, options ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    drawEffects([&] {
        cairo_set_source(cr_, p);
        // Paints the whole clip area; callers confine a gradient by clipping first.
        cairo_paint(cr_);
    });
    cairo_pattern_destroy(p);
}

void GraphicsContext::drawRadialGradient(const Gradient& g, Point c0, double r0, Point c1, double r1, unsigned options) {
    record("drawRadialGradient", {c0.x, c0.y, r0, c1.x, c1.y, r1, double(options)});
    if (g.isEmpty()) return;
    cairo_pattern_t* p = cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1);
    addStops(p, g);
    cairo_pattern_set_extend(p, options ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    // As in the linear case, op runs before drawEffects returns, so p can be destroyed right after
    // it.
    drawEffects([&] {
        cairo_set_source(cr_, p);
        cairo_paint(cr_);
    });
    cairo_pattern_destroy(p);
}

// Redirects drawing to a group that endTransparencyLayer composites as a whole. At alpha 0.5, two
// overlapping opaque shapes thus come out as one half-transparent picture, without a darker
// overlap.
void GraphicsContext::beginTransparencyLayer() {
    record("beginTransparencyLayer");
    cairo_save(cr_);
    cairo_push_group(cr_);
    State inner = state();
    inner.masks.clear();
    inner.layer = true;
    // Shadow, alpha and blend mode stay with the outer state, which applies them to the finished
    // layer. Left set here, they would also act on the drawing inside it. Colours and
    // interpolation carry over.
    inner.hasShadow = false;
    inner.alpha = 1;
    inner.op = CompositeOp::SourceOver;
    states_.push_back(std::move(inner));
}

void GraphicsContext::endTransparencyLayer() {
    while (states_.size() > 1 && !state().layer) restoreGState();
    if (states_.size() <= 1) return;
    record("endTransparencyLayer");
    // Masks made inside the layer hold groups above the layer's own, so they must close before it
    // is popped.
    applyMasks(cr_, std::move(state().masks));
    cairo_pattern_t* content = cairo_pop_group(cr_);
    // Pairs with the cairo_save made just before the group was pushed, so the matrix is unchanged
    // and still fits the popped content, as compositeGroup needs.
    cairo_restore(cr_);
    states_.pop_back();
    // With the layer's entry gone, state() is the outer state, whose effects were held back.
    compositeGroup(content, state());
    cairo_pattern_destroy(content);
}

}  // namespace plat
