// Opening a design: loadDesign on a generated data.json of 50,000 layers (--layers=N to change),
// against a bare Boost.JSON parse and simdjson's DOM parse of the same file, in the same run; and
// loadDesign's peak memory, measured in a fresh child process, against the file's size.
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

#include "design_data_generator.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "model/DesignFile.h"
#include "model/Layer.h"

namespace {

std::string gFile;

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

void BM_LoadDesign(benchmark::State& state) {
    for (auto _ : state) {
        auto design = mirelo::loadDesign(gFile);
        benchmark::DoNotOptimize(design.root.get());
    }
}
BENCHMARK(BM_LoadDesign)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BoostJsonParse(benchmark::State& state) {
    for (auto _ : state) {
        std::string bytes = readWhole(gFile);
        boost::json::value v = boost::json::parse(bytes);
        benchmark::DoNotOptimize(&v);
    }
}
BENCHMARK(BM_BoostJsonParse)->Unit(benchmark::kMillisecond)->Iterations(5);

// One parser for every run, its buffers made by a first parse before the timing starts.
simdjson::dom::parser& simdParser() {
    static simdjson::dom::parser parser;
    return parser;
}

void BM_SimdjsonParse(benchmark::State& state) {
    auto& parser = simdParser();
    for (auto _ : state) {
        auto padded = simdjson::padded_string::load(gFile);
        simdjson::dom::element doc;
        auto error = parser.parse(padded.value_unsafe()).get(doc);
        if (error) state.SkipWithError("simdjson could not parse the file");
        benchmark::DoNotOptimize(&doc);
    }
}
BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond)->Iterations(5);

int countLayers(const mirelo::LayerPtr& layer) {
    int n = 1;
    for (const auto& child : layer->layers) n += countLayers(child);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    int layers = 50000;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--layers=", 0) == 0) {
            layers = std::atoi(arg.c_str() + 9);
        } else if (arg.rfind("--generate=", 0) == 0) {
            return orvbench::DesignDataGenerator(layers).write(arg.substr(11)) ? 0 : 1;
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
    gFile = folder + "/data.json";
    if (!orvbench::DesignDataGenerator(layers).write(gFile)) {
        std::fprintf(stderr, "could not write %s\n", gFile.c_str());
        return 1;
    }
    const double fileBytes = static_cast<double>(readWhole(gFile).size());

    {
        auto padded = simdjson::padded_string::load(gFile);
        simdjson::dom::element doc;
        if (simdParser().parse(padded.value_unsafe()).get(doc))
            std::fprintf(stderr, "simdjson: parse failed\n");
    }

    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    struct Collect : benchmark::ConsoleReporter {
        std::map<std::string, double> time;
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const auto& r : runs) time[r.run_name.function_name] = r.GetAdjustedRealTime();
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto child = plat::runProcess("/proc/self/exe", {"--measure-memory=" + gFile});
    long peakKB = -1;
    int decoded = 0;
    if (child && child->exitStatus == 0) std::sscanf(child->output.c_str(), "%ld %d", &peakKB, &decoded);

    // One-shot times in fresh processes, alternating, the median of three of each.
    auto once = [](const std::string& what) {
        auto child = plat::runProcess("/proc/self/exe", {"--time-once=" + what + ":" + gFile});
        return child && child->exitStatus == 0 ? std::atof(child->output.c_str()) : -1.0;
    };
    std::vector<double> loads, parses;
    for (int i = 0; i < 3; ++i) {
        parses.push_back(once("parse"));
        loads.push_back(once("load"));
    }
    std::sort(loads.begin(), loads.end());
    std::sort(parses.begin(), parses.end());

    std::printf("file: %d layers generated, %.1f MB, %d decoded\n", layers, fileBytes / 1e6, decoded);
    auto& t = reporter.time;
    if (t.count("BM_LoadDesign") && t.count("BM_BoostJsonParse"))
        std::printf("ratio: %.2f (loadDesign / Boost.JSON parse of the same file; target <= 1.6)\n",
                    t["BM_LoadDesign"] / t["BM_BoostJsonParse"]);
    if (loads[1] > 0 && parses[1] > 0)
        std::printf(
            "ratio: %.2f (one loadDesign / one Boost.JSON parse, each in a fresh process, %.0f / %.0f ms)\n",
            loads[1] / parses[1], loads[1], parses[1]);
    if (t.count("BM_LoadDesign") && t.count("BM_SimdjsonParse"))
        std::printf("ratio: %.2f (loadDesign / simdjson DOM parse of the same file; reference, no target)\n",
                    t["BM_LoadDesign"] / t["BM_SimdjsonParse"]);
    if (peakKB >= 0)
        std::printf("ratio: %.2f (loadDesign peak memory / file size, fresh process; target <= 6)\n",
                    peakKB * 1024.0 / fileBytes);
    plat::fs::removeItem(folder);
    benchmark::Shutdown();
    return 0;
}
