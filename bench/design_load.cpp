// Opening a design: loadDesign on two generated files, a realistic data.json of 50,000 layers
// (--layers=N to change) and one of 200,000 small layers (--small-layers=N), each against a bare
// Boost.JSON parse of the same file in the same run (the realistic one also against simdjson's
// DOM parse); and loadDesign's peak memory, measured in a fresh child process, against the size.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "design_data_generator.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "model/DesignFile.h"
#include "model/Layer.h"

namespace {

// The two files: a realistic design, and one of many small layers.
struct DesignFileCase {
    const char* label;
    std::string path;
    double bytes = 0;
};
DesignFileCase gRealistic{"realistic", {}}, gSmall{"small layers", {}};

std::string readWhole(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes.resize(static_cast<std::size_t>(std::ftell(f)));
        std::rewind(f);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    return bytes;
}

// Kilobytes of a /proc/self/status line ("VmRSS", "VmHWM").
long statusKB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
    return -1;
}

void loadDesignRuns(benchmark::State& state, const DesignFileCase* file) {
    for (auto _ : state) {
        auto design = mirelo::loadDesign(file->path);
        benchmark::DoNotOptimize(design.root.get());
    }
}

void boostJsonRuns(benchmark::State& state, const DesignFileCase* file) {
    for (auto _ : state) {
        std::string bytes = readWhole(file->path);
        boost::json::value v = boost::json::parse(bytes);
        benchmark::DoNotOptimize(&v);
    }
}

// One parser for every run, its buffers made by a first parse before the timing starts.
simdjson::dom::parser& simdParser() {
    static simdjson::dom::parser parser;
    return parser;
}

void simdjsonRuns(benchmark::State& state, const DesignFileCase* file) {
    auto& parser = simdParser();
    for (auto _ : state) {
        auto padded = simdjson::padded_string::load(file->path);
        simdjson::dom::element doc;
        auto error = parser.parse(padded.value_unsafe()).get(doc);
        if (error) state.SkipWithError("simdjson could not parse the file");
        benchmark::DoNotOptimize(&doc);
    }
}

int countLayers(const mirelo::LayerPtr& root) {
    int n = 0;
    std::vector<const mirelo::Layer*> pending{root.get()};
    while (!pending.empty()) {
        const mirelo::Layer* layer = pending.back();
        pending.pop_back();
        ++n;
        for (const auto& child : layer->layers) pending.push_back(child.get());
    }
    return n;
}

std::string benchName(const char* what, const DesignFileCase& file) {
    return std::string(what) + "/" + file.label + "/iterations:5";
}

void registerRuns(DesignFileCase& file, bool withSimdjson) {
    benchmark::RegisterBenchmark((std::string("LoadDesign/") + file.label).c_str(), loadDesignRuns, &file)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark((std::string("BoostJsonParse/") + file.label).c_str(), boostJsonRuns, &file)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    if (withSimdjson)
        benchmark::RegisterBenchmark((std::string("SimdjsonParse/") + file.label).c_str(), simdjsonRuns, &file)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
}

// Prints the figures of one file: the time ratios, one-shot times in fresh processes
// (alternating, the median of three of each), and the peak memory of a fresh process.
void printFigures(const DesignFileCase& file, int generated, const orvbench::RatioReporter& reporter,
                  double memoryTarget) {
    auto child = plat::runProcess("/proc/self/exe", {"--measure-memory=" + file.path});
    long peakKB = -1;
    int decoded = 0;
    if (child && child->exitStatus == 0) std::sscanf(child->output.c_str(), "%ld %d", &peakKB, &decoded);

    auto once = [&file](const std::string& what) {
        auto child = plat::runProcess("/proc/self/exe", {"--time-once=" + what + ":" + file.path});
        return child && child->exitStatus == 0 ? std::atof(child->output.c_str()) : -1.0;
    };
    std::vector<double> loads, parses;
    for (int i = 0; i < 3; ++i) {
        parses.push_back(once("parse"));
        loads.push_back(once("load"));
    }
    std::sort(loads.begin(), loads.end());
    std::sort(parses.begin(), parses.end());

    std::printf("%s file: %d layers generated, %.1f MB, %d decoded\n", file.label, generated, file.bytes / 1e6,
                decoded);
    reporter.printRatio(benchName("LoadDesign", file), benchName("BoostJsonParse", file),
                        "loadDesign / Boost.JSON parse of the same file; target <= 1.6");
    if (loads[1] > 0 && parses[1] > 0)
        std::printf(
            "ratio: %.2f (one loadDesign / one Boost.JSON parse, each in a fresh process, %.0f / %.0f ms)\n",
            loads[1] / parses[1], loads[1], parses[1]);
    reporter.printRatio(benchName("LoadDesign", file), benchName("SimdjsonParse", file),
                        "loadDesign / simdjson DOM parse of the same file; reference, no target");
    if (peakKB >= 0)
        std::printf("ratio: %.2f (loadDesign peak memory / file size, fresh process; target <= %.0f)\n",
                    peakKB * 1024.0 / file.bytes, memoryTarget);
}

}  // namespace

int main(int argc, char** argv) {
    int layers = 50000;
    int smallLayers = 200000;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--layers=", 0) == 0) {
            layers = std::atoi(arg.c_str() + 9);
        } else if (arg.rfind("--small-layers=", 0) == 0) {
            smallLayers = std::atoi(arg.c_str() + 15);
        } else if (arg.rfind("--generate=", 0) == 0) {
            return orvbench::DesignDataGenerator(layers).write(arg.substr(11)) ? 0 : 1;
        } else if (arg.rfind("--generate-small=", 0) == 0) {
            return orvbench::SmallLayerGenerator(smallLayers).write(arg.substr(17)) ? 0 : 1;
        } else if (arg.rfind("--time-once=", 0) == 0) {
            // The child: one loadDesign ("load") or one bare parse ("parse") in a fresh process, as
            // a user opening a design meets it, fresh memory included.
            auto spec = arg.substr(12);
            auto colon = spec.find(':');
            auto what = spec.substr(0, colon), path = spec.substr(colon + 1);
            auto start = std::chrono::steady_clock::now();
            if (what == "load") {
                auto design = mirelo::loadDesign(path);
                benchmark::DoNotOptimize(design.root.get());
            } else {
                std::string bytes = readWhole(path);
                boost::json::value v = boost::json::parse(bytes);
                benchmark::DoNotOptimize(&v);
            }
            std::printf(
                "%f\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            return 0;
        } else if (arg.rfind("--measure-memory=", 0) == 0) {
            // The child: resident size before, peak after, in one fresh process.
            long before = statusKB("VmRSS");
            auto design = mirelo::loadDesign(arg.substr(17));
            long peak = statusKB("VmHWM");
            std::printf("%ld %d\n", peak - before, design.root ? countLayers(design.root) : 0);
            return 0;
        } else {
            rest.push_back(argv[i]);
        }
    }

    const std::string folder = plat::fs::makeTemporaryDirectory("design-load");
    gRealistic.path = folder + "/data.json";
    gSmall.path = folder + "/small.json";
    if (!orvbench::DesignDataGenerator(layers).write(gRealistic.path) ||
        !orvbench::SmallLayerGenerator(smallLayers).write(gSmall.path)) {
        std::fprintf(stderr, "could not write the design files in %s\n", folder.c_str());
        return 1;
    }
    gRealistic.bytes = static_cast<double>(readWhole(gRealistic.path).size());
    gSmall.bytes = static_cast<double>(readWhole(gSmall.path).size());

    {
        auto padded = simdjson::padded_string::load(gRealistic.path);
        simdjson::dom::element doc;
        if (simdParser().parse(padded.value_unsafe()).get(doc)) std::fprintf(stderr, "simdjson: parse failed\n");
    }

    registerRuns(gRealistic, true);
    registerRuns(gSmall, false);
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printFigures(gRealistic, layers, reporter, 6);
    printFigures(gSmall, smallLayers, reporter, 10);
    plat::fs::removeItem(folder);
    benchmark::Shutdown();
    return 0;
}
