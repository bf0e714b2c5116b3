// The safe query's own cost: one AXTitle read through SafeAXElement::safely against the same read
// on the bare element handle, in the same run. Prints "ratio: X" (safely / bare; target <= 3).
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Marionet/BasicControls.h"
#include "accessibility/Desktop.h"
#include "testing/desktop/SimulatedDesktop.h"

namespace {

// Each member is made from the ones above it: the window within the desktop scope, the handle from
// the window's text field, the object from the handle. Reordering them would break construction,
// and destruction runs the other way.
struct Setup {
    plat::ax::Desktop::Scope desktop;
    orvtest::desktop::BasicWindowFixture ui = orvtest::desktop::BasicWindowFixture::make();
    plat::ax::ElementRef field = ui.textField->handle();
    // The function returns the very handle the bare benchmark reads, so both sides query one
    // element and differ only in the wrapper.
    std::shared_ptr<Marionet::AXTextField> object =
        std::make_shared<Marionet::AXTextField>([h = field] { return h; });
};

// Built on the first call and kept, so the extra turns of printRatio reuse the same window.
Setup& setup() {
    static Setup s;
    return s;
}

void BM_BareTitleRead(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(s.field->attribute("AXTitle"));
}
BENCHMARK(BM_BareTitleRead);

void BM_SafelyTitleRead(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            s.object->safely([](const Marionet::Element& e) { return e->attribute("AXTitle"); }));
    }
}
BENCHMARK(BM_SafelyTitleRead);


}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // An argument left over after Initialize ends the program before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_SafelyTitleRead", "BM_BareTitleRead", "safely around one AXTitle read / bare stand-in read; target <= 3");
    benchmark::Shutdown();
    return 0;
}
