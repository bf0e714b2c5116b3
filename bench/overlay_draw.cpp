// The Simulator overlay's drawing of a 1125 x 2436 design into a 375 x 812 view (the model read,
// the rectangles computed, the view cleared and the design composited), against a bare cairo
// paint of the same picture between the same rectangles. The design is written and decoded once,
// before either timed loop: only the drawing is measured.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench/RatioReporter.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "graphics/BitmapContext.h"
#include "overlays/DesignLayerOverlayView.h"

namespace {

constexpr int kWidth = 1125, kHeight = 2436;
constexpr double kViewWidth = 375, kViewHeight = 812;

std::string& benchHome() {
    static std::string home = plat::fs::makeTemporaryDirectory("overlay-draw");
    return home;
}

// A model whose design comes from a cache in a temporary home folder.
std::shared_ptr<mirelo::DesignOverlayModel> model() {
    static const auto made = [] {
        const std::string& home = benchHome();
        ::setenv("HOME", home.c_str(), 1);
        std::string folder = home + "/.orvelt/xbundles/bench/bundle";
        plat::fs::createDirectory(folder, true);
        plat::fs::writeAtomically(folder + "/data.json",
                                  std::string_view(R"({"data": {"id": "bench", "data": {"source": "xd", "layers": []}}})"));
        auto picture = plat::Image::blank({double(kWidth), double(kHeight)});
        picture.lockFocus();
        auto* ctx = plat::GraphicsContext::current();
        for (int band = 0; band < 12; ++band) {
            ctx->setFillColor(plat::Color::rgb(band / 12.0, 0.5, 1 - band / 12.0));
            ctx->fillRect(plat::Rect(0, band * kHeight / 12.0, kWidth, kHeight / 12.0));
        }
        picture.unlockFocus();
        picture.writePNG(folder + "/document@2x.png");
        auto m = std::make_shared<mirelo::DesignOverlayModel>();
        auto item = std::make_shared<mirelo::MireloBundleItem>();
        item->id = std::optional<std::string>("bench");
        m->setSelectedBundleItem(item);
        m->setBlendingModeButtonIndex(1);
        // The picture is decoded beside the main thread and handed back on the main queue.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!m->layerImage() && std::chrono::steady_clock::now() < end) {
            plat::RunLoop::drain();
            if (!m->layerImage()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!m->layerImage()) {
            std::fprintf(stderr, "the overlay's picture did not arrive\n");
            std::exit(1);
        }
        return m;
    }();
    return made;
}

// The reference: the view cleared and the picture painted from its full rectangle into the whole
// view, upright as the overlay shows it (the context's y axis grows upwards).
__attribute__((noinline)) void bareCairoPaint(cairo_t* cr, cairo_surface_t* picture) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_rectangle(cr, 0, 0, kViewWidth, kViewHeight);
    cairo_clip(cr);
    cairo_translate(cr, 0, kViewHeight);
    cairo_scale(cr, kViewWidth / kWidth, -kViewHeight / kHeight);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(picture);
    cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, p);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint_with_alpha(cr, 1.0);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
}

void BM_CairoPaint(benchmark::State& state) {
    auto image = model()->layerImage();
    plat::BitmapContext target{int(kViewWidth), int(kViewHeight)};
    cairo_t* cr = target.context().cairo();
    for (auto _ : state) {
        bareCairoPaint(cr, image.surface());
        cairo_surface_flush(cairo_get_target(cr));
    }
}
BENCHMARK(BM_CairoPaint)->Unit(benchmark::kMillisecond);

void BM_OverlayDraw(benchmark::State& state) {
    auto m = model();
    plat::BitmapContext target{int(kViewWidth), int(kViewHeight)};
    for (auto _ : state) {
        mirelo::drawDesignOverlay(target.context(), {kViewWidth, kViewHeight}, *m);
        cairo_surface_flush(cairo_get_target(target.context().cairo()));
    }
}
BENCHMARK(BM_OverlayDraw)->Unit(benchmark::kMillisecond);

// Both loops must paint the same picture, or the ratio compares different work.
bool samePicture() {
    plat::BitmapContext overlay{int(kViewWidth), int(kViewHeight)}, bare{int(kViewWidth), int(kViewHeight)};
    mirelo::drawDesignOverlay(overlay.context(), {kViewWidth, kViewHeight}, *model());
    bareCairoPaint(bare.context().cairo(), model()->layerImage().surface());
    cairo_surface_t* a = cairo_get_target(overlay.context().cairo());
    cairo_surface_t* b = cairo_get_target(bare.context().cairo());
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    return std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                       std::size_t(cairo_image_surface_get_stride(a)) * std::size_t(kViewHeight)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orvbench::RatioReporter reporter;
    if (!samePicture()) std::printf("warning: the overlay and the reference paint different pictures\n");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_OverlayDraw", "BM_CairoPaint",
                        "overlay drawing / bare cairo paint of a 1125 x 2436 design into 375 x 812; target <= 1.3");
    benchmark::Shutdown();
    plat::fs::removeItem(benchHome());
    return 0;
}
