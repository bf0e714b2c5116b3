// Opening a design: a generated 3,000-layer design (--layers=N to change) with a small picture at
// every image path, from OrveltViewController::openBundle to the main window's first picture, in
// the whole application over the stand-in service; against bare cairo reading the same pictures
// and painting each into its rectangle on one surface of the design's size, in the same run.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "design_data_generator.h"
#include "foundation/Files.h"
#include "graphics/BitmapContext.h"
#include "model/DesignFile.h"
#include "model/Layer.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltViewController.h"
#include "testing/session/DesktopSession.h"
#include "viewer/LayerProjection.h"
#include "ui/Window.h"

namespace {

// The root bounds that main splices into the JSON repeat these two numbers as text, so both places
// have to change together. Otherwise the bare cairo surface no longer has the design's size.
constexpr double kRootWidth = 750, kRootHeight = 1334;

struct Picture {
    std::string path;
    double left, top, width, height;
};

// What main prepares for the two benchmark functions, which receive nothing but their State. The
// session is a plain pointer to main's local variable, so this global must be emptied before main
// returns.
struct OpenCase {
    orvtest::DesktopSession* session = nullptr;
    std::shared_ptr<mirelo::OrveltViewController> content;
    std::shared_ptr<plat::Window> window;
    mirelo::MireloBundleItemPtr item;
    std::vector<Picture> pictures;
} gCase;

// Every layer drawn on the canvas with its picture, the root's own first (a Sketch design).
void collectPictures(const mirelo::LayerPtr& layer, std::vector<Picture>& out) {
    // A parent is added before its children, so the list is in painting order, back to front. A
    // container's own picture is left out while its children are still visited. The four edges are
    // read only once isComplete() has confirmed them, and a layer without complete bounds
    // contributes no picture.
    auto shown = layer->actualBounds();
    const bool container = layer->type && (*layer->type == "page" || *layer->type == "artboard" ||
                                           *layer->type == "layerSection");
    if (!container && layer->imagePath && shown && shown->isComplete())
        out.push_back({*layer->imagePath, *shown->left, *shown->top, shown->width(), shown->height()});
    // An asset is skipped together with everything below it.
    for (const auto& child : layer->layers)
        if (!child->isAsset()) collectPictures(child, out);
}

// Each turn opens the same item again in the same running window. main has already opened it once,
// so starting the application and the very first opening are outside the measured time.
void openDesignRuns(benchmark::State& state) {
    for (auto _ : state) {
        gCase.content->openBundle(gCase.item);
        gCase.session->advance(0.002);
        auto picture = gCase.window->renderImage(1);
        benchmark::DoNotOptimize(picture.pixelWidth());
    }
}

// The surface is created and every PNG decoded anew in each turn. Nothing is carried over between
// turns, so reading the files is part of this side's time.
void bareCairoRuns(benchmark::State& state) {
    for (auto _ : state) {
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kRootWidth), int(kRootHeight));
        cairo_t* cr = cairo_create(target);
        for (const auto& p : gCase.pictures) {
            cairo_surface_t* png = cairo_image_surface_create_from_png(p.path.c_str());
            const int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
            // A PNG that can't be read yields an error surface with width and height 0. The test
            // keeps those zeros out of the divisions below, and destroying such a surface is still
            // allowed.
            if (w > 0 && h > 0) {
                cairo_save(cr);
                cairo_translate(cr, p.left, p.top);
                // Scaling comes after the translation so that left and top stay in design units.
                // An 8 by 8 picture for a layer of 200 by 100 gets the factors 25 and 12.5. The
                // save and restore around it keep them from piling up on the next picture.
                cairo_scale(cr, p.width / w, p.height / h);
                cairo_set_source_surface(cr, png, 0, 0);
                cairo_paint(cr);
                cairo_restore(cr);
            }
            cairo_surface_destroy(png);
        }
        cairo_destroy(cr);
        // Cairo requires a flush before the pixels of a surface are read directly.
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
        cairo_surface_destroy(target);
    }
}

bool writeSmallPicture(const std::string& path) {
    plat::BitmapContext bitmap(8, 8);
    bitmap.context().setFillColor(plat::Color::rgb(0.2, 0.4, 0.8));
    bitmap.context().fillRect(plat::Rect(0, 0, 8, 8));
    return bitmap.makeImage().writePNG(path);
}

}  // namespace

int main(int argc, char** argv) {
    int layers = 3000;
    std::vector<char*> rest;
    // Starts at 0 so that the program's name stays first in rest, where benchmark::Initialize
    // expects it.
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--layers=", 0) == 0)
            layers = std::atoi(arg.c_str() + 9);
        else
            rest.push_back(argv[i]);
    }
    // The application keeps its cache in the home folder: a fresh one of our own.
    const std::string home = plat::fs::makeTemporaryDirectory("design-open");
    // Has to come before the session is constructed, or the application could start with the
    // user's real home folder.
    setenv("HOME", home.c_str(), 1);

    orvtest::DesktopSession session;
    if (!session.ready() || !session.openMainWindow(0)) {
        std::fprintf(stderr, "the application did not come up: %s\n", session.failure().c_str());
        return 1;
    }
    auto window = session.plugins()[0]->existingWindowController();
    gCase.session = &session;
    // The cast gives null for another kind of controller; that is tested further down, before the
    // first use.
    gCase.content = std::dynamic_pointer_cast<mirelo::OrveltViewController>(window->contentViewController());
    gCase.window = window->window();

    // The design, its root given the size of a phone screen, and a picture at every image path.
    const std::string folder = home + "/.orvelt/xbundles/5c1f00aa/bundle";
    plat::fs::createDirectory(folder, true);
    std::string json = orvbench::DesignDataGenerator(layers).json();
    const std::string rootName = R"("name":"Generated",)";
    // In effect an insertion: the name is replaced by itself followed by the bounds. The search
    // starts at the "source" entry, so the first matching name after it is taken. If either text
    // is missing, replace throws std::out_of_range.
    json.replace(json.find(rootName, json.find(R"("source":"sketch")")), rootName.size(),
                 rootName + R"("bounds":{"left":0,"top":0,"right":750,"bottom":1334},)");
    if (!orvbench::writeText(folder + "/data.json", json)) return 1;
    // Decoded here just to learn the image paths and rectangles.
    auto design = mirelo::loadDesign(folder + "/data.json");
    if (!design.root) return 1;
    collectPictures(design.root, gCase.pictures);
    // Layers may share a path: its file is written once, but each layer keeps its own entry and is
    // painted separately by the cairo side.
    for (const auto& p : gCase.pictures)
        if (!plat::fs::exists(p.path) && !writeSmallPicture(p.path)) return 1;
    // The item is given only these ids, which must equal the folder name in the path above.
    gCase.item = std::make_shared<mirelo::MireloBundleItem>();
    gCase.item->id = std::optional<std::string>("5c1f00aa");
    gCase.item->bundle = std::optional<std::string>("5c1f00aa");
    if (!gCase.content) return 1;
    // A trial opening, so that no ratio is printed for a design that never reached the canvas.
    gCase.content->openBundle(gCase.item);
    session.advance(0.002);
    if (!gCase.content->projection || !gCase.content->projection->canvasBuilt()) {
        std::fprintf(stderr, "the design did not open\n");
        return 1;
    }

    benchmark::RegisterBenchmark("OpenDesign", openDesignRuns)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BareCairoPaint", bareCairoRuns)->Unit(benchmark::kMillisecond);
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("pictures: %zu, layers: %d\n", gCase.pictures.size(), layers);
    reporter.printRatio("OpenDesign", "BareCairoPaint",
                        "openBundle to the window's first picture / bare cairo painting the same pictures; target <= 3");
    // Releases the controller and window while the session is still alive; as a global, gCase
    // would otherwise outlive it.
    gCase = OpenCase{};
    benchmark::Shutdown();
    plat::fs::removeItem(home);
    return 0;
}
