// Saving the view-type markers of a large design (every layer marked) against Boost.JSON
// serialising the same identifier map and writing it atomically: walking the tree and writing the
// pretty-printed text should cost little more than the bare serialise-and-write.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"
#include "bench/design_data_generator.h"

#include <boost/json.hpp>
#include <cstdlib>
#include <string>

#include "foundation/Files.h"
#include "inspector/ORVMarkerService.h"
#include "model/DesignFile.h"

namespace {

// Compares saving a design's markers with serialising and writing an equivalent identifier map.
// The fixture, built on first use, loads a generated design, marks its layers and fills the map in
// the same walk, so both loops work from the same markers. This count has to be set from the
// command line before that first use.
int gLayers = 50000;

// Owns the temporary home folder: HOME points to it from the constructor on, and the destructor
// removes it. The design file is needed just for loading and is deleted straight after.
struct Fixture {
    Fixture() {
        home = plat::fs::makeTemporaryDirectory("orvelt-bench");
        setenv("HOME", home.c_str(), 1);
        const std::string file = home + "/design.json";
        orvbench::DesignDataGenerator(gLayers).write(file);
        root = mirelo::loadDesign(file).root;
        plat::fs::removeItem(file);
        int n = 0;
        mark(*root, n);
        referencePath = home + "/reference.config";
    }
    ~Fixture() { plat::fs::removeItem(home); }
    // Numbers layers parent first, with n carried by reference through the recursion, so types
    // cycle across the whole tree: the eighth layer has n = 7 and gets type 1. Null children use
    // up no number. A layer without an identifier is marked but stays out of the map.
    void mark(mirelo::Layer& layer, int& n) {
        for (const auto& child : layer.layers) {
            if (!child) continue;
            child->marker = static_cast<mirelo::MarkerType>(n++ % 6);
            if (child->identifier) map[*child->identifier] = mirelo::markerRawValue(*child->marker);
            mark(*child, n);
        }
    }
    std::string home;
    mirelo::LayerPtr root;
    boost::json::object map;
    std::string referencePath;
};

Fixture* current = nullptr;
Fixture& fixture() {
    if (!current) current = new Fixture;
    return *current;
}

void BM_BoostSerialiseAndWrite(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        std::string text = boost::json::serialize(f.map);
        if (!plat::fs::writeAtomically(f.referencePath, std::string_view(text))) state.SkipWithError("write failed");
    }
    // Reports the map's size, which falls below the layer count if identifiers are absent or
    // repeated.
    state.counters["members"] = double(f.map.size());
}
BENCHMARK(BM_BoostSerialiseAndWrite)->Unit(benchmark::kMillisecond);

void BM_SaveMarkers(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) mirelo::ORVMarkerService::saveMarkers(f.root, "bench-bundle");
    if (!plat::fs::exists(*mirelo::ORVMarkerService::markersPath("bench-bundle"))) state.SkipWithError("no file");
}
BENCHMARK(BM_SaveMarkers)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--layers=", 0) == 0) gLayers = std::atoi(arg.c_str() + 9);
    }
    benchmark::Initialize(&argc, argv);
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_SaveMarkers", "BM_BoostSerialiseAndWrite",
                        "saveMarkers / Boost.JSON serialise and atomic write of the same map; target <= 1.5");
    benchmark::Shutdown();
    // Runs the fixture's destructor; if no benchmark asked for it, the pointer is null and this
    // does nothing.
    delete current;
    return 0;
}
