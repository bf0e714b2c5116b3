// The overlay's mask of covering windows from a 2000 × 1400 window image, against a plain cairo
// copy of the same image into a new surface.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "bench/RatioReporter.h"
#include "overlays/OverlayWindowController.h"

namespace {

// Compares building an inverted alpha mask from an image with copying that image through cairo.
// Both loops share one picture, made on first use and kept: an opaque block from (300, 200) to
// (1200, 900) on a transparent ground, so the mask meets both extremes of alpha.
const plat::Image& input() {
    static const plat::Image image = [] {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2000, 1400);
        cairo_t* cr = cairo_create(surface);
        // A popover-like window over a clear background.
        cairo_set_source_rgba(cr, 0.8, 0.8, 0.8, 1);
        cairo_rectangle(cr, 300, 200, 900, 700);
        cairo_fill(cr);
        cairo_destroy(cr);
        auto out = plat::Image::fromSurface(surface);
        cairo_surface_destroy(surface);
        return out;
    }();
    return image;
}

// Creates and destroys a surface on each pass, so allocation counts towards the reference time.
void BM_CairoCopy(benchmark::State& state) {
    const auto& image = input();
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2000, 1400);
        cairo_t* cr = cairo_create(surface);
        // SOURCE replaces the destination, alpha included, so this is a plain copy rather than a
        // blend.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, image.surface(), 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
    }
}
BENCHMARK(BM_CairoCopy)->Unit(benchmark::kMillisecond);

void BM_InvertedAlphaMask(benchmark::State& state) {
    const auto& image = input();
    for (auto _ : state) benchmark::DoNotOptimize(mirelo::OverlayWindowController::invertedAlphaMask(image));
}
BENCHMARK(BM_InvertedAlphaMask)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orvbench::RatioReporter reporter;
    // Draws the picture ahead of the run, so neither benchmark has to make it.
    input();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_InvertedAlphaMask", "BM_CairoCopy",
                        "invertedAlphaMask / cairo copy of a 2000 x 1400 image; target <= 3");
    benchmark::Shutdown();
    return 0;
}
