// The library's Assets tab reloading a design: saved names, the project's image set entries,
// every exported 2x PNG decoded (off the main thread, the reload waiting for the last) and
// thumbnailed, against decoding the same PNGs (already in
// memory) with plat::Image::fromPNG. A generated iOS design of 500 asset layers whose 2x PNGs are
// up to 600 pixels a side (shapes over noise, fixed seed), and a project whose catalog holds 500
// image sets, half of them the design's assets.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "assets/import/AssetConfiguration.h"
#include "assets/library/ORVLibraryAssetsViewController.h"
#include "bench/BenchFixture.h"
#include "bench/RatioReporter.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "graphics/Image.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "viewer/LayerProjection.h"
#include "viewer/PreviewPanelController.h"

namespace {

int layerCount = 500;
int setCount = 500;

// Hands the fixture's project to the code under test; paths is filled once the project has been
// written to disk.
struct BenchProjects : mirelo::ORVIDEService {
    std::vector<std::string> paths;
    std::vector<std::string> projectPaths() const override { return paths; }
};

// One object serves both plugin interfaces, so the panel reaches the generated project through
// ideService().
struct BenchPlugin : mirelo::PreviewPanelPlugin, mirelo::XcodeProjectPlugin {
    std::shared_ptr<BenchProjects> ide = std::make_shared<BenchProjects>();
    bool hasAccount() const override { return false; }
    mirelo::MireloColorMode colorMode() const override { return mirelo::MireloColorMode::rgba; }
    void setColorMode(mirelo::MireloColorMode) override {}
    std::shared_ptr<mirelo::ORVIDEService> ideService() const override { return ide; }
};

// Gives the projection a route to the preview panel; there is no library controller behind it, so
// that getter returns null.
struct BenchOutline : mirelo::CanvasLayersOutline {
    std::shared_ptr<mirelo::CanvasPreviewPanel> panel;
    std::shared_ptr<mirelo::CanvasPreviewPanel> previewPanel() const override { return panel; }
    std::shared_ptr<mirelo::CanvasLibrary> libraryController() const override { return nullptr; }
};

// An asset's picture: a background, a few discs and a patch of noise.
plat::Data assetPNG(std::mt19937& random, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    std::uniform_real_distribution<double> unit(0, 1);
    // The background's alpha falls between 0.5 and 1, so the pictures carry real transparency.
    cairo_set_source_rgba(cr, unit(random), unit(random), unit(random), 0.5 + unit(random) / 2);
    cairo_paint(cr);
    for (int disc = 0; disc < 4; ++disc) {
        cairo_set_source_rgba(cr, unit(random), unit(random), unit(random), 1);
        // The radius runs from 0.1 to about 0.43 of the shorter side: 30 to 130 pixels for a 600 x
        // 300 picture. Centres may lie near an edge, where the disc is clipped.
        cairo_arc(cr, unit(random) * width, unit(random) * height, (0.1 + unit(random) / 3) * std::min(width, height), 0,
                  6.2832);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    // Cairo has to finish its pending drawing before the pixels are written directly, and has to
    // be told afterwards, through the mark_dirty call below, that they changed.
    cairo_surface_flush(surface);
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    // The stride comes in bytes and a pixel takes 4, so this is the row step in pixels.
    const int stride = cairo_image_surface_get_stride(surface) / 4;
    // The noise covers a quarter of each side, a sixteenth of the area. Setting the top byte makes
    // each pixel opaque, which keeps any colour value valid in cairo's premultiplied format.
    for (int y = 0; y < height / 4; ++y)
        for (int x = 0; x < width / 4; ++x) pixels[y * stride + x] = random() | 0xFF000000u;
    cairo_surface_mark_dirty(surface);
    plat::Data png = plat::Image::fromSurface(surface).pngData();
    cairo_surface_destroy(surface);
    return png;
}

// Builds the design, its files and the project in the constructor, before any timing. The layers,
// root->layers and pngs share one order, so index i means the same asset in each.
struct Fixture {
    Fixture() {
        root = std::make_shared<mirelo::Layer>();
        root->type = std::string("ios");

        // The constant seed makes the generator's sequence the same on each run, so results can be
        // compared between runs.
        std::mt19937 random(2024);
        std::uniform_int_distribution<int> side(16, 600);
        for (int i = 0; i < layerCount; ++i) {
            const std::string name = "asset" + std::to_string(i);
            auto layer = std::make_shared<mirelo::Layer>();
            layer->type = std::string("asset");
            layer->name = name;
            layer->originalName = name;
            // The renaming step below builds the same "id-asset<i>" strings, so the two formats
            // have to stay in step.
            layer->identifier = "id-" + name;
            layer->ancestor = root;
            root->layers.push_back(layer);
            layers.push_back(layer);
            pngs.push_back(assetPNG(random, side(random), side(random)));
            // The file gets the very bytes kept in pngs, so the reload and the reference decode
            // identical data.
            plat::fs::writeAtomically(*home.bundle->assetPath(name, mirelo::ORVAssetScaleFormat::png2x), pngs.back());
        }
        // One asset in ten renamed in the import window.
        for (int i = 0; i < layerCount; i += 10)
            mirelo::ORVAssetNameConfiguration::editName("renamed" + std::to_string(i), "id-asset" + std::to_string(i),
                                                        "bench");

        // The project: one catalog referenced from the root group.
        const std::string folder = home.path + "/App";
        const std::string catalog = folder + "/Assets.xcassets";
        plat::fs::createDirectory(catalog, true);
        plat::fs::createDirectory(folder + "/App.xcodeproj", true);
        // A minimal project: rootObject names the project, its mainGroup names the group, and the
        // group's only child is the catalog reference. The path is relative to the group, so it
        // resolves to App/Assets.xcassets. Each object ID has to match where it is referred to.
        plat::fs::writeAtomically(
            folder + "/App.xcodeproj/project.pbxproj",
            std::string("// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tobjectVersion = 56;\n\tobjects = {\n"
                        "\t\tAB0000000000000000000001 = {isa = PBXFileReference; lastKnownFileType = folder.assetcatalog; "
                        "path = Assets.xcassets; sourceTree = \"<group>\"; };\n"
                        "\t\tAA100000000000000000000A = {isa = PBXGroup; children = (\n\t\t\t\tAB0000000000000000000001,\n"
                        "\t\t\t); sourceTree = \"<group>\"; };\n"
                        "\t\tAA100000000000000000000B = {isa = PBXProject; mainGroup = AA100000000000000000000A; "
                        "targets = (\n\t\t\t); };\n\t};\n\trootObject = AA100000000000000000000B;\n}\n"));
        // With 500 sets, the 250 even ones carry the names of assets 0, 2, 4 up to 498, and the
        // odd ones match no asset.
        for (int i = 0; i < setCount; ++i) {
            // Even sets hold a design asset, odd ones something else.
            const std::string name = i % 2 == 0 ? "asset" + std::to_string(i) : "other" + std::to_string(i);
            const std::string set = catalog + "/" + name + ".imageset";
            plat::fs::createDirectory(set);
            for (const char* suffix : {".png", "@2x.png", "@3x.png"}) plat::fs::writeAtomically(set + "/" + name + suffix, "");
            plat::fs::writeAtomically(set + "/Contents.json", "{\"images\":[],\"info\":{\"version\":1,\"author\":\"xcode\"}}");
        }

        // The project path is set before the list is made, and the list then gets the projection,
        // panel and root that the reload benchmark passes through setCanvas.
        plugin->ide->paths = {folder + "/App.xcodeproj"};
        panel->mireloPlugin = plugin;
        outline->panel = panel;
        projection->setLayerTreeController(outline);
        list = mirelo::ORVLibraryAssetsViewController::make();
        list->layerProjection = projection;
        list->previewPanelController = panel;
        list->rootLayer = root;
    }
    // Members are initialised in this order before the constructor's body runs, so the home folder
    // and its bundle exist by the time asset files are written.
    orvbench::DesignHome home;
    mirelo::LayerPtr root;
    std::vector<mirelo::LayerPtr> layers;
    std::vector<plat::Data> pngs;
    std::shared_ptr<BenchPlugin> plugin = std::make_shared<BenchPlugin>();
    std::shared_ptr<mirelo::PreviewPanelController> panel = std::make_shared<mirelo::PreviewPanelController>();
    std::shared_ptr<BenchOutline> outline = std::make_shared<BenchOutline>();
    std::shared_ptr<mirelo::LayerProjection> projection = mirelo::LayerProjection::make();
    std::shared_ptr<mirelo::ORVLibraryAssetsViewController> list;
};

// Shared by the three benchmarks, so the generated files are made once. Its size is taken from
// layerCount and setCount at construction; later changes to them would also upset the check of the
// rows.
orvbench::LazyFixture<Fixture> gAssetsReloadFixture;

// The reference: decodes straight from memory on the calling thread, with no file reads and no
// thumbnails. The summed widths give the decoding a result that has to be kept.
void BM_DecodeThePNGs(benchmark::State& state) {
    auto& f = gAssetsReloadFixture.get();
    for (auto _ : state) {
        long pixels = 0;
        for (const auto& png : f.pngs) pixels += plat::Image::fromPNG(png).pixelWidth();
        benchmark::DoNotOptimize(pixels);
    }
}
BENCHMARK(BM_DecodeThePNGs)->Unit(benchmark::kMillisecond);

// The thumbnails of a reload, decoded off the main thread, arrived on it (bounded in time).
void awaitThumbnails(const Fixture& f) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (f.list->thumbnailsPending() > 0 && std::chrono::steady_clock::now() < end) {
        if (plat::RunLoop::drain() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// The rows' check after each reload.
bool assetsTabAsGenerated(const Fixture& f) {
    int installed = 0;
    for (const auto& layer : f.layers) installed += layer->isInstalled;
    // Even assets have a set, less the renamed ones (every tenth).
    int expected = 0;
    // With the default 500 and 500, there are 250 even assets, 50 of them multiples of ten and so
    // renamed, which leaves 200 expected. With 100 sets the bound is 100, giving 50 less 10, or
    // 40.
    for (int i = 0; i < std::min(layerCount, setCount); i += 2) expected += i % 10 != 0;
    return int(f.list->assets.size()) == layerCount && installed == expected;
}

// A design opened: a list that has read none of its files yet.
void BM_ReloadTheAssetsTab(benchmark::State& state) {
    auto& f = gAssetsReloadFixture.get();
    for (auto _ : state) {
        state.PauseTiming();
        // Making the list and attaching its canvas stays outside the timing, so the measured part
        // is the reload and the wait for its thumbnails.
        f.list = mirelo::ORVLibraryAssetsViewController::make();
        f.list->setCanvas(f.projection, f.panel, f.root);
        state.ResumeTiming();
        f.list->reload(f.layers, f.home.bundle, f.root);
        awaitThumbnails(f);
        if (!assetsTabAsGenerated(f)) state.SkipWithError("the rows or their installed marks are not as generated");
    }
}
BENCHMARK(BM_ReloadTheAssetsTab)->Unit(benchmark::kMillisecond);

// A keystroke in the search field: the same list reloaded with every asset matching.
void BM_FilterTheAssetsTab(benchmark::State& state) {
    auto& f = gAssetsReloadFixture.get();
    // One untimed reload first, so the loop measures a list that has already been through these
    // files, even when this benchmark is run alone and the list is fresh from the fixture.
    f.list->reload(f.layers, f.home.bundle, f.root);
    awaitThumbnails(f);
    for (auto _ : state) {
        f.list->reload(f.layers, f.home.bundle, f.root);
        awaitThumbnails(f);
        if (!assetsTabAsGenerated(f)) state.SkipWithError("the rows or their installed marks are not as generated");
    }
}
BENCHMARK(BM_FilterTheAssetsTab)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The library takes out the flags it knows and leaves the rest in argv for the loop below.
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The lower bound also catches text that is not a number: atoi gives 0 for it, which
        // becomes 10 layers here and 2 sets below.
        if (arg.rfind("--layers=", 0) == 0) layerCount = std::max(10, std::atoi(arg.c_str() + 9));
        if (arg.rfind("--sets=", 0) == 0) setCount = std::max(2, std::atoi(arg.c_str() + 7));
    }
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ReloadTheAssetsTab", "BM_DecodeThePNGs",
                        "assets tab reload / fromPNG of the same PNGs; target <= 3");
    reporter.printRatio("BM_FilterTheAssetsTab", "BM_DecodeThePNGs",
                        "assets tab filtered (files read before) / fromPNG of the same PNGs");
    benchmark::Shutdown();
    // Released while main is still running, rather than left to the destruction of globals.
    gAssetsReloadFixture.release();
    return 0;
}
