// Opening a design: loadDesign on three generated files, a realistic data.json of 50,000 layers
// (--layers=N to change), one of 200,000 small layers with bounds (--small-layers=N) and one of
// 200,000 minimal layers, a type, an id and a name each (--minimal-layers=N), each twice: its root
// layer object inside the design record, as the service sends a design, and bare, the root layer
// object the whole file (which the layer source rule reads as well); and the realistic file once
// more with its measures written as the service writes its doubles, in their shortest round-trip
// form (about half of its numbers then have 16 or 17 significant digits); --only=TEXT measures the
// files whose label holds TEXT. For each file:
// loadDesign against simdjson's DOM parse of the same file with its parser reused, in interleaved
// turns in this process (the work itself); one loadDesign against one simdjson parse, each in a
// fresh process, in interleaved turns (as a user opening a design meets it, fresh memory
// included); loadDesign's peak memory in a fresh process against the file's size; and, for
// reference, loadDesign against the former decoder over Boost.JSON values, and the user time and
// page faults of the in-process turns.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Interleaved.h"
#include "design_data_generator.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "model/DesignFile.h"
#include "model/Layer.h"

namespace {

struct DesignFileCase {
    const char* label;
    int generated;
    double inProcessTarget;  // loadDesign / simdjson, parser reused
    double freshTarget;      // one loadDesign / one simdjson parse, fresh processes; 0: none set
    double memoryTarget;     // peak memory / file size
    bool roundTrip;          // measures written in their shortest round-trip form
    std::string path;
    double bytes = 0;
};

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

// Processor time and minor page faults of each timed turn of one side (getrusage of the process,
// which runs nothing else meanwhile).
struct Usage {
    std::vector<double> user, system, faults;
    double median(std::vector<double> Usage::*of) const {
        // The first call is the untimed warm-up.
        const auto& all = this->*of;
        return orvbench::medianOf(all.size() > 1 ? std::vector<double>(all.begin() + 1, all.end()) : all);
    }
};

std::function<void()> usageOf(Usage& into, std::function<void()> work) {
    return [&into, work = std::move(work)] {
        auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        work();
        ::getrusage(RUSAGE_SELF, &after);
        into.user.push_back(ms(after.ru_utime) - ms(before.ru_utime));
        into.system.push_back(ms(after.ru_stime) - ms(before.ru_stime));
        into.faults.push_back(static_cast<double>(after.ru_minflt - before.ru_minflt));
    };
}

void load(const std::string& path) {
    auto design = mirelo::loadDesign(path);
    benchmark::DoNotOptimize(design.root.get());
}

// The file read and parsed as the reference benchmark does it: padded, by a DOM parser.
void simdjsonParse(simdjson::dom::parser& parser, const std::string& path) {
    auto padded = simdjson::padded_string::load(path);
    simdjson::dom::element doc;
    if (padded.error() || parser.parse(padded.value_unsafe()).get(doc)) std::fprintf(stderr, "simdjson: parse failed\n");
    benchmark::DoNotOptimize(&doc);
}

// The numbers of a JSON text, and those of them with 16 significant digits or more.
std::pair<long, long> numbersAndLongOnes(const std::string& text) {
    long numbers = 0, longOnes = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            // The digits before any exponent, from the first that is not 0.
            int significant = 0;
            bool leading = true, exponent = false;
            for (; i < text.size() && text[i] != '\0' && std::strchr("0123456789.-+eE", text[i]); ++i) {
                if (text[i] == 'e' || text[i] == 'E') exponent = true;
                if (exponent || text[i] < '0' || text[i] > '9') continue;
                if (text[i] != '0') leading = false;
                if (!leading) ++significant;
            }
            ++numbers;
            if (significant >= 16) ++longOnes;
        } else {
            ++i;
        }
    }
    return {numbers, longOnes};
}

void printFigures(const DesignFileCase& file, int turns) {
    std::printf("%s file: %d layers generated, %.1f MB", file.label, file.generated, file.bytes / 1e6);
    if (file.roundTrip) {
        const auto [numbers, longOnes] = numbersAndLongOnes(readWhole(file.path));
        std::printf(", %ld of its %ld numbers of 16 or 17 significant digits", longOnes, numbers);
    }
    std::printf("\n");

    simdjson::dom::parser parser;
    char note[160];
    std::snprintf(note, sizeof note, "loadDesign / simdjson DOM parse, parser reused, in this process; target <= %g",
                  file.inProcessTarget);
    Usage loadUsage, parseUsage;
    // The loaded design is let go of after each timed turn, as the parse's document stays in its
    // parser until the next parse: the ratio is loadDesign's own; the freeing is printed beside it.
    std::optional<decltype(mirelo::loadDesign(file.path))> held;
    std::vector<double> frees;
    orvbench::printInterleaved(
        orvbench::interleaved(usageOf(loadUsage, [&] { held.emplace(mirelo::loadDesign(file.path)); }),
                              usageOf(parseUsage, [&] { simdjsonParse(parser, file.path); }), turns, true,
                              [&] { frees.push_back(orvbench::timedMs([&] { held.reset(); })); }),
        note);
    // The first freeing follows the untimed warm-up.
    std::printf("  freeing the loaded design: %.1f ms (median of the same turns, after each, not in the ratio)\n",
                orvbench::medianOf(frees.size() > 1 ? std::vector<double>(frees.begin() + 1, frees.end()) : frees));
    // What the same turns cost in processor time and page faults: the work itself beside the fresh
    // memory it touches, which the reference, reusing its parser, touches less of.
    std::printf("ratio: %.2f (loadDesign / simdjson DOM parse, user time only, the same turns; no target)\n",
                loadUsage.median(&Usage::user) / std::max(parseUsage.median(&Usage::user), 1e-3));
    std::printf("  loadDesign: user %.1f ms, system %.1f ms, %.0f page faults; simdjson: user %.1f ms, system %.1f ms, "
                "%.0f page faults (medians of the same turns)\n",
                loadUsage.median(&Usage::user), loadUsage.median(&Usage::system), loadUsage.median(&Usage::faults),
                parseUsage.median(&Usage::user), parseUsage.median(&Usage::system), parseUsage.median(&Usage::faults));

    // A fresh process's own time, read from its output rather than from around its start.
    std::vector<double> loads, parses;
    auto timedChild = [&file](const char* what, std::vector<double>& into) {
        return [&file, what, &into] {
            auto child = plat::runProcess("/proc/self/exe", {std::string("--time-once=") + what + ":" + file.path});
            into.push_back(child && child->exitStatus == 0 ? std::atof(child->output.c_str()) : -1.0);
        };
    };
    orvbench::interleaved(timedChild("load", loads), timedChild("simdjson", parses), turns, false);
    orvbench::InterleavedTimes fresh{orvbench::medianOf(loads), orvbench::medianOf(parses), turns};
    if (file.freshTarget > 0)
        std::snprintf(note, sizeof note, "one loadDesign / one simdjson DOM parse, each in a fresh process; target <= %g",
                      file.freshTarget);
    else
        std::snprintf(note, sizeof note, "one loadDesign / one simdjson DOM parse, each in a fresh process; no target");
    orvbench::printInterleaved(fresh, note);

    auto child = plat::runProcess("/proc/self/exe", {"--measure-memory=" + file.path});
    long peakKB = -1;
    int decoded = 0;
    if (child && child->exitStatus == 0) std::sscanf(child->output.c_str(), "%ld %d", &peakKB, &decoded);
    if (peakKB >= 0)
        std::printf("ratio: %.2f (loadDesign peak memory / file size, fresh process, %d layers decoded; target <= %g)\n",
                    peakKB * 1024.0 / file.bytes, decoded, file.memoryTarget);

    const std::string folder = file.path.substr(0, file.path.rfind('/'));
    orvbench::printInterleaved(
        orvbench::interleaved([&] { load(file.path); },
                              [&] {
                                  auto design = mirelo::loadDesignFromBytesReference(readWhole(file.path), folder);
                                  benchmark::DoNotOptimize(design.root.get());
                              },
                              turns),
        "loadDesign / the former decoder over Boost.JSON values; for reference, no target");
}

}  // namespace

int main(int argc, char** argv) {
    int layers = 50000, smallLayers = 200000, minimalLayers = 200000, turns = 7;
    // Only the files whose label holds this text ("round-trip", "minimal layers").
    std::string only;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&arg](const char* prefix) { return arg.substr(std::strlen(prefix)); };
        if (arg.rfind("--layers=", 0) == 0) {
            layers = std::atoi(value("--layers=").c_str());
        } else if (arg.rfind("--small-layers=", 0) == 0) {
            smallLayers = std::atoi(value("--small-layers=").c_str());
        } else if (arg.rfind("--minimal-layers=", 0) == 0) {
            minimalLayers = std::atoi(value("--minimal-layers=").c_str());
        } else if (arg.rfind("--turns=", 0) == 0) {
            turns = std::max(1, std::atoi(value("--turns=").c_str()));
        } else if (arg.rfind("--only=", 0) == 0) {
            only = value("--only=");
        } else if (arg.rfind("--generate=", 0) == 0) {
            return orvbench::DesignDataGenerator(layers).write(value("--generate=")) ? 0 : 1;
        } else if (arg.rfind("--generate-round-trip=", 0) == 0) {
            return orvbench::DesignDataGenerator(layers, orvbench::RootShape::inRecord,
                                                 orvbench::NumberForm::roundTrip)
                           .write(value("--generate-round-trip="))
                       ? 0
                       : 1;
        } else if (arg.rfind("--generate-small=", 0) == 0) {
            return orvbench::SmallLayerGenerator(smallLayers).write(value("--generate-small=")) ? 0 : 1;
        } else if (arg.rfind("--generate-minimal=", 0) == 0) {
            return orvbench::MinimalLayerGenerator(minimalLayers).write(value("--generate-minimal=")) ? 0 : 1;
        } else if (arg.rfind("--time-once=", 0) == 0) {
            // The child: one loadDesign ("load") or one simdjson DOM parse ("simdjson") in a fresh
            // process, as a user opening a design meets it, fresh memory included.
            auto spec = value("--time-once=");
            auto colon = spec.find(':');
            auto what = spec.substr(0, colon), path = spec.substr(colon + 1);
            double ms = orvbench::timedMs([&] {
                if (what == "load") {
                    load(path);
                } else {
                    simdjson::dom::parser parser;
                    simdjsonParse(parser, path);
                }
            });
            std::printf("%f\n", ms);
            return 0;
        } else if (arg.rfind("--measure-memory=", 0) == 0) {
            // The child: resident size before, peak after, in one fresh process.
            long before = statusKB("VmRSS");
            auto design = mirelo::loadDesign(value("--measure-memory="));
            long peak = statusKB("VmHWM");
            std::printf("%ld %d\n", peak - before, design.root ? countLayers(design.root) : 0);
            return 0;
        }
        // Anything else (the test's --benchmark_min_time) is not ours.
    }

    const std::string folder = plat::fs::makeTemporaryDirectory("design-load");
    // Each kind of file in both shapes, with the same targets: a design opens at the same cost
    // whichever shape its file has.
    using orvbench::RootShape;
    std::vector<DesignFileCase> files{{"realistic", layers, 3, 1.5, 4.4, false, {}},
                                      {"realistic, bare root", layers, 3, 1.5, 4.4, false, {}},
                                      {"small layers", smallLayers, 6, 0, 10, false, {}},
                                      {"small layers, bare root", smallLayers, 6, 0, 10, false, {}},
                                      {"minimal layers", minimalLayers, 6, 2, 6, false, {}},
                                      {"minimal layers, bare root", minimalLayers, 6, 2, 6, false, {}},
                                      {"realistic, round-trip numbers", layers, 3, 1.5, 2.5, true, {}}};
    const char* names[] = {"data.json",    "data-bare.json",    "small.json",          "small-bare.json",
                           "minimal.json", "minimal-bare.json", "data-round-trip.json"};
    bool written = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].path = folder + "/" + names[i];
        if (std::string(files[i].label).find(only) == std::string::npos) continue;
        const RootShape shape = i % 2 ? RootShape::bare : RootShape::inRecord;
        using orvbench::NumberForm;
        written = written &&
                  (i < 2   ? orvbench::DesignDataGenerator(layers, shape).write(files[i].path)
                   : i < 4 ? orvbench::SmallLayerGenerator(smallLayers, shape).write(files[i].path)
                   : i < 6 ? orvbench::MinimalLayerGenerator(minimalLayers, shape).write(files[i].path)
                           : orvbench::DesignDataGenerator(layers, RootShape::inRecord, NumberForm::roundTrip)
                                 .write(files[i].path));
    }
    if (!written) {
        std::fprintf(stderr, "could not write the design files in %s\n", folder.c_str());
        return 1;
    }
    for (auto& file : files) {
        if (std::string(file.label).find(only) == std::string::npos) continue;
        file.bytes = static_cast<double>(readWhole(file.path).size());
        printFigures(file, turns);
    }
    plat::fs::removeItem(folder);
    return 0;
}
