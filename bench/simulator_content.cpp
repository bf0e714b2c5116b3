// The older Simulator window's content measurement: content(cgRect:) against the bare reads of
// the accessibility stand-in that it makes (the window's and scroll area's frames, the scroll
// bars with their sizes, knobs and values, the contents' frames), in the same run. Prints
// "ratio: X" (content / bare; target <= 3).
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Marionet/AXSimulatorWindow.h"
#include "accessibility/Desktop.h"
#include "testing/desktop/SimulatorFixtures.h"

namespace {

using plat::ax::ElementRef;

struct Setup {
    Setup() {
        plat::Screen::setScreens({std::make_shared<plat::Screen>(plat::Rect(0, 0, 1440, 900),
                                                                 plat::Rect(0, 0, 1440, 877), 2.0, 1)});
        xcode.addDeviceType("iPhone 6", 750, 1334);
        xcode.addDeviceType("iPhone X", 1125, 2436);
    }
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    orvtest::desktop::FakeXcode xcode;
    orvtest::desktop::OlderSimulatorWindowFixture sim =
        orvtest::desktop::OlderSimulatorWindowFixture::make(xcode);
    std::shared_ptr<Marionet::AXSimulatorWindow> window =
        Marionet::AXWindow::create<Marionet::AXSimulatorWindow>(sim.window->handle());
    ElementRef windowElement = sim.window->handle();
    ElementRef area = sim.scrollArea->handle();
};

Setup& setup() {
    static Setup s;
    return s;
}

// What the measurement reads, straight from the handles.
void bareReads(const Setup& s) {
    benchmark::DoNotOptimize(s.windowElement->attribute("AXFrame"));
    benchmark::DoNotOptimize(s.area->attribute("AXFrame"));
    for (const char* bar : {"AXHorizontalScrollBar", "AXVerticalScrollBar"}) {
        auto b = s.area->attribute(bar).objectAs<plat::ax::AXUIElement>();
        benchmark::DoNotOptimize(b->attribute("AXSize"));
        auto knobs = b->children("AXValueIndicator");
        benchmark::DoNotOptimize(knobs->front()->attribute("AXSize"));
    }
    benchmark::DoNotOptimize(s.area->attribute("AXFrame"));
    auto contents = s.area->attribute("AXContents");
    for (const auto& c : *contents.array()) {
        benchmark::DoNotOptimize(c.objectAs<plat::ax::AXUIElement>()->attribute("AXFrame"));
    }
    for (const char* bar : {"AXHorizontalScrollBar", "AXVerticalScrollBar"}) {
        benchmark::DoNotOptimize(
            s.area->attribute(bar).objectAs<plat::ax::AXUIElement>()->attribute("AXValue"));
    }
}

void BM_BareReads(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) bareReads(s);
}
BENCHMARK(BM_BareReads);

void BM_Content(benchmark::State& state) {
    auto& s = setup();
    s.window->content(plat::Rect(100, 900, 400, 480));  // profiles read and elements found once
    for (auto _ : state) benchmark::DoNotOptimize(s.window->content(plat::Rect(100, 900, 400, 480)));
}
BENCHMARK(BM_Content);


}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_Content", "BM_BareReads", "content / bare; target <= 3");
    benchmark::Shutdown();
    return 0;
}
