// Whether cached designs are downloaded (the design list asks it for every row) against a bare
// Boost.JSON parse of the same "data.json" files: reading the design record must cost little
// more than parsing, since the layer tree is never built.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "service/BundleItem.h"

namespace {

// One iteration of either benchmark goes through all of these designs, so the two times compare
// like for like.
constexpr int kDesigns = 8;
constexpr int kLayersPerDesign = 1500;
// Goes into both the data file and the bundle item made for it, so the two records carry the same
// dates.
const std::string kDate = "2021-03-15T10:00:00.000Z";

// A design data file shaped like the service's: the record, then a tree of styled layers.
std::string designFile(int seed) {
    // Every third layer is a text layer with accented letters, so the parser meets multi-byte
    // UTF-8 as well as plain ASCII. For i = 3 the bounds are left 3, top 6, right 123.5 and bottom
    // 50.25, a mix of whole and fractional numbers.
    boost::json::array layers;
    for (int i = 0; i < kLayersPerDesign; ++i) {
        boost::json::object layer{
            {"id", "layer-" + std::to_string(seed) + "-" + std::to_string(i)},
            {"name", "Rectangle " + std::to_string(i)},
            {"type", i % 3 == 0 ? "textLayer" : "layer"},
            {"bounds", {{"left", i}, {"top", i * 2}, {"right", i + 120.5}, {"bottom", i * 2 + 44.25}}},
            {"fills",
             {{"items", boost::json::array{{{"color", {{"r", 12}, {"g", 34}, {"b", 56}, {"a", 0.8}}}}}}}},
            {"shadows", boost::json::array{{{"x", 0}, {"y", 2}, {"blur", 4}, {"color", "#00000033"}}}},
            {"text", i % 3 == 0 ? "Hello \u00e9t\u00e9 " + std::to_string(i) : ""},
        };
        layers.push_back(std::move(layer));
    }
    // The layers sit two levels down, at data.data.layers, while the record's own fields are one
    // level up beside the inner "data".
    boost::json::object inner{{"type", "sketch"}, {"baseline", "@2x"}, {"layers", std::move(layers)}};
    boost::json::object data{{"id", "v" + std::to_string(seed)},
                             {"updatedAt", kDate},
                             {"createdAt", kDate},
                             {"version", 3},
                             {"data", std::move(inner)}};
    return boost::json::serialize(boost::json::object{{"data", std::move(data)}});
}

// Points HOME at a temporary folder, then writes each design there and makes the item that stands
// for it. HOME must be set before any item is asked, since the files lie under it. The destructor
// removes the folder.
struct Fixture {
    Fixture() {
        home = plat::fs::makeTemporaryDirectory("orvelt-bench");
        setenv("HOME", home.c_str(), 1);
        for (int i = 0; i < kDesigns; ++i) {
            // The same "v" plus index names the folder, the record's id and the item's id. If this
            // path stops being where isDownloaded looks, BM_IsDownloaded ends with its error
            // instead of a figure.
            std::string folder = home + "/.orvelt/xbundles/v" + std::to_string(i) + "/bundle";
            plat::fs::createDirectory(folder, true);
            plat::fs::writeAtomically(folder + "/data.json", designFile(i));
            files.push_back(folder + "/data.json");
            // The version is the text "3" here and the number 3 in the file, and both dates are
            // kDate, so the item describes the file just written.
            items.push_back(std::make_shared<mirelo::MireloBundleItem>(
                "v" + std::to_string(i), "Design", "b", std::nullopt, std::nullopt, std::nullopt, "3", kDate,
                kDate, std::nullopt, "ready", std::nullopt));
        }
    }
    ~Fixture() { plat::fs::removeItem(home); }
    std::string home;
    std::vector<std::string> files;
    std::vector<mirelo::MireloBundleItemPtr> items;
};

// A plain pointer, so that main decides when the folder goes. It stays null when no benchmark
// asked for the fixture, and deleting null does nothing.
Fixture* current = nullptr;
Fixture& fixture() {
    if (!current) current = new Fixture;
    return *current;
}

void BM_BareParse(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        for (const auto& path : f.files) {
            // The file is read again on every pass, so the reference pays for reading as well as
            // for parsing.
            auto bytes = plat::fs::readFile(path);
            boost::system::error_code error;
            // The view covers the bytes in place without copying them, and the overload with an
            // error code reports bad JSON there instead of throwing.
            auto value = boost::json::parse(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), error);
            benchmark::DoNotOptimize(value);
        }
    }
}
BENCHMARK(BM_BareParse);

void BM_IsDownloaded(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        for (const auto& item : f.items) {
            bool downloaded = item->isDownloaded();
            // A "no" could come from an early exit that costs almost nothing, which would make the
            // ratio look good for the wrong reason, so it fails the run.
            if (!downloaded) state.SkipWithError("a cached design reads as not downloaded");
            benchmark::DoNotOptimize(downloaded);
        }
    }
}
BENCHMARK(BM_IsDownloaded);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_IsDownloaded", "BM_BareParse", "isDownloaded / bare Boost.JSON parse of the same files; target <= 1.25");
    benchmark::Shutdown();
    // Comes after printRatio, which runs both benchmarks again and needs the files still in place.
    delete current;
    return 0;
}
