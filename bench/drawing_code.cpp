// Drawing code for a long path: generate() in Swift 3 for a path of 100,000 elements (lines,
// quadratic and cubic curves; --elements=N to change) against std::to_chars of the same
// coordinates into one text, the floor of any writer of these numbers.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "Quillary/Quillary.h"
#include "Quillary/tests/TestStyle.h"

namespace {

// Counts the opening move as well as the segments. main may change it, but only before makePath
// runs.
int gElements = 100000;
std::shared_ptr<const plat::Path> gPath;
std::vector<double> gCoordinates;

// The fixed seed gives the same path on every run of one build, so results can be compared. A line
// takes one point, a quadratic curve two and a cubic three, so a segment averages two points, or
// four numbers: about 400,000 for the default path.
void makePath() {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> coordinate(0, 2000);
    auto point = [&] { return plat::Point{coordinate(random), coordinate(random)}; };
    plat::Path path;
    path.moveTo(point());
    for (int i = 1; i < gElements; ++i) {
        switch (random() % 3) {
            case 0: path.lineTo(point()); break;
            case 1: path.quadCurveTo(point(), point()); break;
            default: path.curveTo(point(), point(), point()); break;
        }
    }
    // Read back from the finished path, so both benchmarks write the numbers it really holds. This
    // must precede the move below, which empties the local path.
    for (const auto& element : path.elements())
        for (const auto& p : element.points) {
            gCoordinates.push_back(p.x);
            gCoordinates.push_back(p.y);
        }
    gPath = std::make_shared<plat::Path>(std::move(path));
}

void BM_ToCharsCoordinates(benchmark::State& state) {
    for (auto _ : state) {
        std::string text;
        char buffer[32];
        for (double v : gCoordinates) {
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // double. That is at most 24 characters, so the buffer of 32 can't overflow and the
            // error code needs no test.
            auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
            text.append(buffer, end);
            text.push_back(' ');
        }
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_ToCharsCoordinates)->Unit(benchmark::kMillisecond);

// The service, source and options are built before the loop, so only generate() and the release of
// its text are timed.
void BM_GenerateSwift3(benchmark::State& state) {
    using namespace quillary_test;
    Quillary::CodeGeneratorServiceImp service;
    Quillary::CodeGeneratorSource source(gPath, std::make_shared<Style>());
    Quillary::CodeGeneratorOptions options("shape", Quillary::CodeGeneratorLang::swift3, false,
                                           std::make_shared<BorderOptions>(), std::make_shared<ContextOptions>());
    size_t size = 0;
    for (auto _ : state) {
        std::string code = service.generate(source, options);
        size = code.size();
        benchmark::DoNotOptimize(code.data());
    }
    // Empty output would otherwise pass for a very fast generator; this marks the run as failed
    // instead.
    if (size == 0) state.SkipWithError("no code: the templates were not found beside the library");
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_GenerateSwift3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Text that is not a number reads as 0 and is raised to 1, which leaves a path of a single
        // move.
        if (arg.rfind("--elements=", 0) == 0) gElements = std::max(1, std::atoi(arg.c_str() + 11));
    }
    benchmark::Initialize(&argc, argv);
    orvbench::RatioReporter reporter;
    // Both benchmarks were registered before main began but read gPath and gCoordinates only when
    // run, so the path must be made after the options are read and before the next line.
    makePath();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("path: %d elements, %zu coordinates\n", gElements, gCoordinates.size());
    reporter.printRatio("BM_GenerateSwift3", "BM_ToCharsCoordinates", "generate swift3 / to_chars of the coordinates; target <= 3");
    benchmark::Shutdown();
    return 0;
}
