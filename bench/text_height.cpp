// textHeight of 500 row names at the list width, against a bare pango measurement of the same
// texts (a new layout per text over one cached context).
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"
#include <pango/pangocairo.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "graphics/Font.h"
#include "utilities/WindowingExtensions.h"

namespace {

// Times the measuring of wrapped text through the application's routine and through Pango
// directly. Both benchmarks walk the same static names in the same font and add up the heights, so
// that the results count as used. The names and the font are made before the run starts, which
// keeps their cost out of the timings.
constexpr double kWidth = 183;

const std::vector<std::string>& names() {
    static const std::vector<std::string> list = [] {
        const char* words[] = {"Rectangle", "Copy", "Group", "Header", "Background", "Icon", "Label", "Button",
                               "Shadow", "Mask", "Avatar", "Title", "Subtitle", "Card", "Divider", "Overlay"};
        std::mt19937 gen(7);
        std::vector<std::string> out;
        for (int i = 0; i < 500; ++i) {
            std::string s;
            // One to nine words, so short names and names that need several lines are both
            // measured. The fixed seed gives the same list in every run.
            int n = 1 + int(gen() % 9);
            for (int w = 0; w < n; ++w) s += std::string(w ? " " : "") + words[gen() % 16];
            // The index makes the names distinct, so no text comes up twice within a pass.
            s += " " + std::to_string(i);
            out.push_back(s);
        }
        return out;
    }();
    return list;
}

const plat::Font& font() {
    static const plat::Font f = *plat::Font::named("DejaVu Sans", 12);
    return f;
}

void BM_BarePango(benchmark::State& state) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* ctx = pango_font_map_create_context(map);
    // At 72 dots per inch one point is one unit, so the 12 point font is laid out 12 units large.
    pango_cairo_context_set_resolution(ctx, 72);
    double total = 0;
    for (auto _ : state) {
        for (const auto& s : names()) {
            PangoLayout* layout = pango_layout_new(ctx);
            pango_layout_set_font_description(layout, font().pangoDescription());
            pango_layout_set_text(layout, s.data(), int(s.size()));
            // Pango takes widths in 1/1024 of a unit: 183 - 10 is 173, passed as 177152.
            pango_layout_set_width(layout, int((kWidth - 10) * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            PangoRectangle logical;
            // Pango puts the layout off until a result is asked for, so this call is where the
            // wrapping is done. The logical height spans all the wrapped lines.
            pango_layout_get_extents(layout, nullptr, &logical);
            total += logical.height;
            g_object_unref(layout);
        }
    }
    benchmark::DoNotOptimize(total);
    g_object_unref(ctx);
}
BENCHMARK(BM_BarePango)->Unit(benchmark::kMillisecond);

void BM_TextHeight(benchmark::State& state) {
    double total = 0;
    for (auto _ : state)
        for (const auto& s : names()) total += mirelo::textHeight(font(), s, kWidth);
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_TextHeight)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orvbench::RatioReporter reporter;
    names();
    mirelo::textHeight(font(), "warm", kWidth);  // fonts and contexts made before timing
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_TextHeight", "BM_BarePango", "textHeight / bare pango layout, 500 names at width 183; target <= 1.5");
    benchmark::Shutdown();
    return 0;
}
