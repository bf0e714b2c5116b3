// Reading an Android skin layout of long runs of white space: readSkinLayout against reading the
// same bytes from the file, in the same run. Prints "ratio: X" (layout / file read; linear
// reading keeps it a small constant, a backtracking search made it grow with the runs' length).
#include <benchmark/benchmark.h>

#include <string>

#include "Marionet/AXAndroidEmulatorWindow.h"
#include "bench/RatioReporter.h"
#include "foundation/Files.h"

namespace {

struct Setup {
    Setup() {
        const std::string spaces(80000, ' ');
        text =
            "parts {" + spaces + "device {" + spaces + "display {" + spaces + "width 1080" + spaces + "}}}\n";
        folder = plat::fs::makeTemporaryDirectory("skin-bench");
        path = folder + "/layout";
        plat::fs::writeAtomically(path, text);
    }
    ~Setup() { plat::fs::removeItem(folder); }
    std::string text, folder, path;
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_ReadFile(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(plat::fs::readText(s.path));
}
BENCHMARK(BM_ReadFile);

void BM_ReadSkinLayout(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        auto text = plat::fs::readText(s.path);
        benchmark::DoNotOptimize(Marionet::AndroidFiles::readSkinLayout(*text));
    }
}
BENCHMARK(BM_ReadSkinLayout);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ReadSkinLayout", "BM_ReadFile", "layout of 320,000 spaces / reading it; linear");
    benchmark::Shutdown();
    return 0;
}
