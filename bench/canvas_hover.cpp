// The canvas hover: LayerView::hoverLayer at 1,000 points over a design of 3,000 layers (the hit
// test and the current-layer bookkeeping, no drawing), against a plain loop testing the same
// layers' rectangles for each point and keeping the smallest hit.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/RatioReporter.h"
#include "viewer/LayerProjection.h"
#include "viewer/LayerView.h"

namespace {

constexpr int kLayers = 3000, kPoints = 1000;
constexpr double kSide = 2000;

// Holds the same layers twice: as a layer tree behind the view for hoverLayer, and as bare
// rectangles for the reference loop. Both must come from the same numbers or the two sides would
// test different designs.
struct HoverScene {
    mirelo::LayerPtr root;
    std::shared_ptr<mirelo::LayerProjection> projection = mirelo::LayerProjection::make();
    std::shared_ptr<mirelo::LayerImageView> image = std::make_shared<mirelo::LayerImageView>();
    std::shared_ptr<mirelo::LayerView> view;
    std::vector<plat::Point> points;  // image points
    std::vector<plat::Rect> rects;    // the layers' rectangles, for the reference
};

HoverScene& scene() {
    static HoverScene s = [] {
        HoverScene made;
        made.root = std::make_shared<mirelo::Layer>();
        made.root->type = std::string("ios");
        made.root->bounds = std::make_shared<mirelo::Bounds>(0, kSide, 0, kSide);
        unsigned seed = 7;
        // A small generator with a fixed seed, so every run has the same scene. Unsigned overflow
        // wraps by definition, and the shift drops the low bits, which repeat after short periods.
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        for (int i = 0; i < kLayers; ++i) {
            auto layer = std::make_shared<mirelo::Layer>();
            layer->type = std::string("shapeLayer");
            // The four draws happen in this order, so reordering them changes the scene. Corners
            // fall in 0 to 1899 and sides in 10 to 109.
            const double x = next() % 1900, y = next() % 1900, w = 10 + next() % 100, h = 10 + next() % 100;
            // Bounds takes both x edges and then both y edges, while Rect takes a corner and a
            // size: x 100, y 50, w 20, h 30 becomes (100, 120, 50, 80) here and (100, 50, 20, 30)
            // below.
            layer->bounds = std::make_shared<mirelo::Bounds>(x, x + w, y, y + h);
            layer->ancestor = made.root;
            made.root->layers.push_back(layer);
            made.rects.emplace_back(x, y, w, h);
        }
        for (int i = 0; i < kPoints; ++i) made.points.push_back({double(next() % 2000), double(next() % 2000)});
        made.projection->treeMode = "layer";
        made.image->rootLayer = made.root;
        made.image->projection = made.projection;
        made.image->setFrame(plat::Rect(0, 0, kSide, kSide));
        made.view = mirelo::LayerView::init(plat::Rect(0, 0, kSide * 1.2, kSide + 30), made.image, plat::Point{0, 30});
        made.view->stopMonitors();
        return made;
    }();
    return s;
}

void BM_PlainRectangles(benchmark::State& state) {
    HoverScene& s = scene();
    for (auto _ : state) {
        for (const auto& p : s.points) {
            // Points count y from the bottom edge and rectangles from the top, so y is turned
            // over: 1990 becomes 10.
            const plat::Point d{p.x, kSide - p.y};
            // An index one past the end stands for "no hit yet".
            std::size_t best = s.rects.size();
            double bestArea = 0;
            for (std::size_t i = 0; i < s.rects.size(); ++i) {
                const plat::Rect& r = s.rects[i];
                // All four edges count as inside.
                if (d.x < r.x() || d.x > r.maxX() || d.y < r.y() || d.y > r.maxY()) continue;
                const double area = r.width() * r.height();
                // The first hit is taken whatever its area. After that only a strictly smaller one
                // replaces it, so of two equal areas the earlier layer stays.
                if (best == s.rects.size() || area < bestArea) best = i, bestArea = area;
            }
            benchmark::DoNotOptimize(best);
        }
    }
}
// The fixed iteration count becomes part of the benchmark's name as "/iterations:20". Changing it
// means changing the names given to printRatio in main too, or no ratio is printed.
BENCHMARK(BM_PlainRectangles)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_HoverLayer(benchmark::State& state) {
    HoverScene& s = scene();
    for (auto _ : state) {
        // The points are visited in the same order each time, and every call starts from the
        // current layer the one before it left.
        for (const auto& p : s.points) s.view->hoverLayer(p);
        benchmark::DoNotOptimize(s.image->currentLayer);
    }
}
BENCHMARK(BM_HoverLayer)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_HoverLayer/iterations:20", "BM_PlainRectangles/iterations:20",
                        "hoverLayer over 3,000 layers against a plain rectangle loop; target <= 3");
    return 0;
}
