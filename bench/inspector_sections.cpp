// The View, Fills, Shadows and Borders sections of a layer with 30 colours (10 fills, 10 shadows,
// 10 solid borders) that the design does not name, so that each is named by the nearest of the
// named colours, against the same sections when the design names all 30.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "inspector/ORVInspectorDetailsService.h"
#include "inspector/tests/StandInPanels.h"

namespace {

mirelo::LayerPtr gLayer, gRoot;
std::vector<std::shared_ptr<mirelo::Shadow>> gShadows;
std::vector<std::shared_ptr<mirelo::Border>> gBorders;
mirelo::ColorNames gAllNamed;

// Colours off the named table's values: odd components that no entry holds exactly.
mirelo::RGBAColorModelPtr colourNumber(int i) {
    return mirelo::RGBAColorModel::make(double((i * 37 + 3) % 251), double((i * 91 + 7) % 253), double((i * 53 + 11) % 249),
                                        1.0);
}

void prepare() {
    gRoot = mirelo::Layer::makePrepared();
    gRoot->type = std::string("ios");
    gLayer = mirelo::Layer::makePrepared();
    gLayer->name = std::string("Card");
    for (int i = 0; i < 30; ++i) {
        auto colour = colourNumber(i);
        gAllNamed[colour->hexCode()] = "Design colour " + std::to_string(i);
        if (i < 10) {
            auto fill = std::make_shared<mirelo::Fills>();
            fill->color = colour;
            gLayer->extras().fills.push_back(fill);
        } else if (i < 20) {
            auto shadow = std::make_shared<mirelo::Shadow>();
            shadow->color = colour;
            gShadows.push_back(shadow);
        } else {
            auto border = std::make_shared<mirelo::Border>();
            border->fills = std::make_shared<mirelo::Fills>();
            border->fills->fillClass = "solidColor";
            border->fills->color = colour;
            border->thickness = 1;
            gBorders.push_back(border);
        }
    }
}

std::size_t buildSections(const mirelo::ColorNames& names) {
    mirelo::ORVInspectorDetailsService details;
    std::size_t panels = 0;
    panels += details.viewSection(gLayer, gRoot, "bundle", nullptr)->viewControllers().size();
    panels += details.fillsSection(gLayer->fills(), names, nullptr)->viewControllers().size();
    panels += details.shadowsSection(gShadows, names, nullptr, gRoot)->viewControllers().size();
    panels += details.bordersSection(gBorders, names, nullptr, gRoot, mirelo::CodeUnit::pt())->viewControllers().size();
    return panels;
}

void measureSections(benchmark::State& state, const mirelo::ColorNames& names) {
    std::size_t panels = 0;
    for (auto _ : state) {
        panels = buildSections(names);
        benchmark::DoNotOptimize(panels);
    }
    state.counters["panels"] = double(panels);
}

void BM_SectionsAllNamedByTheDesign(benchmark::State& state) { measureSections(state, gAllNamed); }
BENCHMARK(BM_SectionsAllNamedByTheDesign)->Unit(benchmark::kMicrosecond);

void BM_SectionsNamedByNearestColour(benchmark::State& state) { measureSections(state, {}); }
BENCHMARK(BM_SectionsNamedByNearestColour)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    inspector_test::TestPanelScenes scenes;
    prepare();
    if (buildSections({}) != 1 + 11 + 21 + 21) {
        std::fprintf(stderr, "the sections did not hold the expected panels\n");
        return 1;
    }
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_SectionsNamedByNearestColour", "BM_SectionsAllNamedByTheDesign",
                        "sections of 30 colours named by the nearest named colour / named by the design");
    benchmark::Shutdown();
    return 0;
}
