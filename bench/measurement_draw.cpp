// The canvas overlays of one redraw with two chosen layers and the ruler (the selection overlay
// with its outlines, guides and measurement, the ruler with its tags and distances), against
// bare cairo strokes of the same lines and one reused pango layout drawing the same texts.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "graphics/AttributedString.h"
#include "graphics/BitmapContext.h"
#include "viewer/MeasurmentService.h"
#include "viewer/RulerService.h"

namespace {

// Times drawing the selection and ruler overlays against replaying their lines, outlines, tags and
// texts with plain cairo and pango. The replay list comes from recording one pass of the same
// drawOverlays call that is timed, so a change to the overlays carries over to the reference.
// Scene and recording are each built once and kept, and main forces the recording before any
// benchmark runs. Both loops draw on a square bitmap with its y axis turned upwards.
constexpr int kSize = 800;
constexpr double kScale = 1.5, kDx = 12, kDy = 9;

struct Scene {
    mirelo::LayerPtr root, first, second;
    std::vector<mirelo::LayerPtr> chosen;
};

// Takes an origin and a size, but Bounds is given both x edges and then both y edges: 40, 60, 120,
// 90 becomes 40, 160, 60, 150.
mirelo::LayerPtr benchLayer(double x, double y, double w, double h, const char* id) {
    auto l = std::make_shared<mirelo::Layer>();
    l->bounds = std::make_shared<mirelo::Bounds>(x, x + w, y, y + h);
    l->identifier = std::string(id);
    return l;
}

// The static local lives until the program ends, so the pointer to chosen handed to the selection
// overlay stays valid across calls.
const Scene& scene() {
    static const Scene s = [] {
        Scene made;
        made.root = benchLayer(0, 0, 500, 500, "root");
        made.root->type = std::string("ios");
        made.root->baseline = std::string("@2x");
        made.first = benchLayer(40, 60, 120, 90, "first");
        made.second = benchLayer(260, 230, 80, 70, "second");
        made.chosen = {made.first, made.second};
        return made;
    }();
    return s;
}

// Moves the origin to the bottom edge and turns y upwards: with a height of 800, y = 0 lands on
// device row 800 and y = 800 on row 0. The flag tells the context about the flip.
void flip(plat::GraphicsContext& ctx) {
    ctx.translate(0, kSize);
    ctx.scaleBy(1, -1);
    ctx.setFlipped(true);
}

void drawOverlays(plat::GraphicsContext& ctx) {
    const Scene& s = scene();
    mirelo::MeasurmentService::drawSelection(ctx, s.second, &s.chosen, true, false, s.root, true, kScale, kDx, kDy);
    auto result = mirelo::RulerService::drawRuler(ctx, plat::Rect(0, 0, kSize, kSize), s.chosen, true, s.root, kScale,
                                                  kDx, kDy, 150, 120);
    // Keeps the ruler's result in use, so its computation cannot be dropped from the timed loop.
    benchmark::DoNotOptimize(result);
}

// What one redraw puts on the canvas, taken from a recorded pass.
struct Replay {
    // Coordinates are those passed to the drawing calls, before the flip, so the replay needs the
    // same transform. The dash setting is stored with each line because the recording has it as
    // separate state.
    struct Line { double x0, y0, x1, y1; bool dashed; };
    struct Text { std::string text; double x, y; };
    std::vector<Line> lines;
    std::vector<plat::Rect> outlines, tags;
    std::vector<Text> texts;
};

const Replay& replay() {
    static const Replay r = [] {
        plat::BitmapContext bitmap{kSize, kSize};
        auto recorder = std::make_shared<plat::GraphicsContext::Recorder>();
        flip(bitmap.context());
        // The recorder is attached after the flip, which keeps the flip's own calls out of the
        // list.
        bitmap.context().setRecorder(recorder);
        drawOverlays(bitmap.context());
        Replay out;
        const auto& calls = recorder->calls;
        bool dashed = false;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const auto& c = calls[i];
            // Dashing stays in force until the next setLineDash, so the flag carries over from
            // call to call. A pattern of fewer than two numbers counts as solid.
            if (c.name == "setLineDash") dashed = c.numbers.size() > 1;
            if (c.name == "moveTo" && i + 1 < calls.size() && calls[i + 1].name == "lineTo")
                out.lines.push_back(
                    {c.numbers[0], c.numbers[1], calls[i + 1].numbers[0], calls[i + 1].numbers[1], dashed});
            else if (c.name == "addRect" || c.name == "strokeEllipse")
                out.outlines.emplace_back(c.numbers[0], c.numbers[1], c.numbers[2], c.numbers[3]);
            else if (c.name == "drawText") {
                out.texts.push_back({c.text, c.numbers[0], c.numbers[1]});
                // A distance's text (an origin alone) sits in a red tag 2 points wider on either side.
                if (c.numbers.size() == 2) {
                    // The text is measured in bold 10 point to size its tag: a 30 x 12 text at
                    // (100, 50) gives a tag at (98, 50), 34 wide and 12 high.
                    plat::AttributedString text(c.text, plat::TextAttributes::withFont(plat::Font::boldSystemFont(10)));
                    plat::Size size = text.size();
                    out.tags.emplace_back(c.numbers[0] - 2, c.numbers[1], size.width + 4, size.height);
                }
            }
        }
        return out;
    }();
    return r;
}

void BM_CairoAndOneLayout(benchmark::State& state) {
    const Replay& r = replay();
    plat::BitmapContext bitmap{kSize, kSize};
    cairo_t* cr = bitmap.context().cairo();
    // The same flip as in flip(), made on the cairo context itself because this loop draws without
    // the GraphicsContext.
    cairo_translate(cr, 0, kSize);
    cairo_scale(cr, 1, -1);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans Bold 10");
    pango_layout_set_font_description(layout, font);
    const double dash[2] = {2, 4};
    for (auto _ : state) {
        cairo_set_line_width(cr, 1);
        // Set again on each pass, since the texts at the end of the previous pass leave the colour
        // white.
        cairo_set_source_rgba(cr, 0.933, 0.271, 0.22, 1);
        for (const auto& l : r.lines) {
            // The pattern is 2 on and 4 off, and the offset of 2 starts each dashed line at the
            // beginning of a gap. Solid lines have to clear the dash, which cairo otherwise keeps.
            if (l.dashed)
                cairo_set_dash(cr, dash, 2, 2);
            else
                cairo_set_dash(cr, nullptr, 0, 0);
            cairo_move_to(cr, l.x0, l.y0);
            cairo_line_to(cr, l.x1, l.y1);
            cairo_stroke(cr);
        }
        cairo_set_dash(cr, nullptr, 0, 0);
        for (const auto& o : r.outlines) {
            cairo_rectangle(cr, o.x(), o.y(), o.size.width, o.size.height);
            cairo_stroke(cr);
        }
        for (const auto& t : r.tags) {
            cairo_rectangle(cr, t.x(), t.y(), t.size.width, t.size.height);
            cairo_fill(cr);
        }
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        for (const auto& t : r.texts) {
            // One layout takes each text in turn, so its font is set up once. The length is passed
            // in bytes, as pango expects.
            pango_layout_set_text(layout, t.text.data(), int(t.text.size()));
            int w = 0, h = 0;
            // Asking for the size makes pango lay the text out, as measuring a text before drawing
            // it would.
            pango_layout_get_size(layout, &w, &h);
            benchmark::DoNotOptimize(w + h);
            cairo_save(cr);
            // Moves to the text's origin first and then turns y back, so glyphs stand upright at
            // their place. The save and restore around it keep these transforms from adding up
            // from text to text.
            cairo_translate(cr, t.x, t.y);
            cairo_scale(cr, 1, -1);
            cairo_move_to(cr, 0, 0);
            pango_cairo_show_layout(cr, layout);
            cairo_restore(cr);
        }
        cairo_surface_flush(cairo_get_target(cr));
    }
    pango_font_description_free(font);
    g_object_unref(layout);
}
BENCHMARK(BM_CairoAndOneLayout)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// The bitmap and its flip are set up once, outside the timing; each pass paints over the last. The
// flush matches the one in the reference loop.
void BM_MeasurementDraw(benchmark::State& state) {
    plat::BitmapContext bitmap{kSize, kSize};
    flip(bitmap.context());
    for (auto _ : state) {
        drawOverlays(bitmap.context());
        cairo_surface_flush(cairo_get_target(bitmap.context().cairo()));
    }
}
BENCHMARK(BM_MeasurementDraw)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orvbench::RatioReporter reporter;
    replay();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Fixed iteration counts become part of the benchmark names, so these suffixes have to follow
    // the Iterations calls above.
    reporter.printRatio("BM_MeasurementDraw/iterations:1000", "BM_CairoAndOneLayout/iterations:1000",
                        "selection and ruler overlays of two chosen layers / bare cairo strokes and one reused "
                        "pango layout of the same lines and texts; target <= 2");
    benchmark::Shutdown();
    return 0;
}
