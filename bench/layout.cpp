// The layout pass of the design page's window: the main window on a generated design (--layers=N,
// 200 by default) with a layer chosen, its layout made from scratch (every view marked, the
// engine's solved systems dropped) and solved again, against drawing the same window once at
// 1 pixel a point, in the same run. The ratio is one layout pass to one draw.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "design_data_generator.h"
#include "foundation/Files.h"
#include "model/DesignFile.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltViewController.h"
#include "testing/session/DesktopSession.h"
#include "ui/Window.h"
#include "viewer/LayerProjection.h"
#include "viewer/PreviewPanelController.h"

namespace {

// Times two loops over the same window, held in gWindow: one rebuilds its layout, the other draws
// it. main brings up a desktop session, writes a generated design under a temporary home folder,
// opens it and shows one layer's details. Only then does it register the loops, which read gWindow
// directly, so they have to run while the session is up and before the pointer is reset.
constexpr int kPasses = 1000;

std::shared_ptr<plat::Window> gWindow;

// Marks the views and resets their layout caches in one walk, then lays out from the root. With
// the caches left in place, later passes could reuse solved systems and would no longer measure
// work from scratch.
void layoutFromScratch() {
    auto& root = *gWindow->contentView();
    root.forEachDescendant([](plat::View& v) {
        v.setNeedsLayout(true);
        v.layoutCache().reset();
    });
    root.layoutSubtreeIfNeeded();
}

void layoutRuns(benchmark::State& state) {
    for (auto _ : state) layoutFromScratch();
}

void drawRuns(benchmark::State& state) {
    for (auto _ : state) {
        auto picture = gWindow->renderImage(1);
        benchmark::DoNotOptimize(picture.pixelWidth());
    }
}

}  // namespace

int main(int argc, char** argv) {
    int layers = 200;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // A match at position 0 makes this a prefix test, and 9 is the length of "--layers=", so
        // "--layers=50" gives 50. Other arguments, the program name included, go on to the
        // benchmark library.
        if (arg.rfind("--layers=", 0) == 0) layers = std::atoi(arg.c_str() + 9);
        else rest.push_back(argv[i]);
    }
    const std::string home = plat::fs::makeTemporaryDirectory("layout-bench");
    // HOME is changed before the session starts, since the design is written beneath this same
    // folder.
    setenv("HOME", home.c_str(), 1);
    {
        orvtest::DesktopSession session;
        if (!session.ready() || !session.openMainWindow(0)) {
            std::fprintf(stderr, "the application did not come up: %s\n", session.failure().c_str());
            return 1;
        }
        auto controller = session.plugins()[0]->existingWindowController();
        auto content = std::dynamic_pointer_cast<mirelo::OrveltViewController>(controller->contentViewController());
        gWindow = controller->window();
        const std::string folder = home + "/.orvelt/xbundles/5c1f00ab/bundle";
        plat::fs::createDirectory(folder, true);
        if (!content || !orvbench::writeText(folder + "/data.json", orvbench::DesignDataGenerator(layers).json())) return 1;
        auto item = std::make_shared<mirelo::MireloBundleItem>();
        item->id = std::optional<std::string>("5c1f00ab");
        item->bundle = std::optional<std::string>("5c1f00ab");
        content->openBundle(item);
        session.advance(0.002);
        auto panel = std::dynamic_pointer_cast<mirelo::PreviewPanelController>(content->previewPanelController());
        if (!content->rootLayer || !panel || content->rootLayer->layers.empty()) {
            std::fprintf(stderr, "the design did not open\n");
            return 1;
        }
        // A layer chosen: the details stack holds its sections.
        panel->showLayers({content->rootLayer->layers.front()});
        // Work queued by opening the design and choosing the layer is pumped here, ahead of the
        // timed loops.
        session.pump();

        benchmark::RegisterBenchmark("LayoutPass", layoutRuns)->Unit(benchmark::kMillisecond)->Iterations(kPasses);
        benchmark::RegisterBenchmark("DrawOnce", drawRuns)->Unit(benchmark::kMillisecond);
        int restCount = static_cast<int>(rest.size());
        benchmark::Initialize(&restCount, rest.data());
        orvbench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::size_t views = 0;
        gWindow->contentView()->forEachDescendant([&](plat::View&) { ++views; });
        std::printf("views: %zu, layers: %d, layout passes: %d\n", views, layers, kPasses);
        // The library appends the fixed iteration count to the benchmark's name, so the 1000 in
        // this string has to change together with kPasses.
        reporter.printRatio("LayoutPass/iterations:1000", "DrawOnce",
                            "one layout pass from scratch / one draw of the window; target <= 0.2");
        gWindow.reset();
        benchmark::Shutdown();
    }
    plat::fs::removeItem(home);
    return 0;
}
