// CSS of one layer: a CodeGenerator made from the bundle's codegen resource and run for a layer of
// 12 properties, as the CSS inspector does for every generation, against the Mustache engine
// rendering the same templates from data maps built beforehand (the floor of any such renderer).
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <kainjow/mustache.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "snippets/CodeGenerator.h"
#include "snippets/CodeProperties.h"
#include "snippets/tests/SnippetFixtures.h"

namespace {

namespace mstch = kainjow::mustache;
using mirelo::LayerPropertyType;

// Times CodeGenerator writing css for twelve properties against a Mustache engine rendering the
// same templates from finished data. The steps in main depend on each other: the bundle is opened
// into gBundle, a trial generator shows that it is usable, and prepare() then fills gProperties
// and gReady. Both benchmarks only read these globals.
std::shared_ptr<plat::Bundle> gBundle;
// Runs parallel to gReady: the entry at an index there holds the template and values for the
// property at the same index here.
std::vector<mirelo::CodeGenerationProperty> gProperties;
// The reference: each property's css template and its values, ready.
std::vector<std::pair<std::string, mstch::data>> gReady;

mstch::data color(const char* rgba) {
    mstch::data d;
    d.set("rgbaString", rgba);
    return d;
}

mstch::data gradient() {
    mstch::data stops{mstch::data::type::list};
    // The first element is spelled as std::pair because the list's type is deduced from it; the
    // bare braces after it then convert to that type.
    for (auto [rgba, percent] : {std::pair{"rgba(255, 0, 0, 1.0)", "0"}, {"rgba(0, 0, 255, 0.5)", "100"}}) {
        mstch::data stop;
        stop.set("color", color(rgba));
        stop.set("locationPercentage", percent);
        stops.push_back(stop);
    }
    mstch::data g;
    g.set("isLinear", mstch::data::type::bool_true);
    g.set("angle", "26.56505117707799");
    g.set("colors", stops);
    return g;
}

// The twelve css entries of the fixture layer (its text as a plain one) and their values as the
// templates read them.
void prepare() {
    using namespace mirelo;
    const CodeUnit unit = CodeUnit::px();
    auto layer = fixtures::richLayer();
    layer->extras().fills.pop_back();           // one gradient fill
    layer->layerEffects()->borders.pop_back();  // one colour border
    layer->layerEffects()->shadows.pop_back();  // one drop shadow
    auto text = fixtures::plainTextLayer("T1");
    // Static, so the pointer handed to textProperties stays valid after prepare() returns, when
    // the benchmarks use the entries.
    static fixtures::FontWindow window;
    window.fonts = {fixtures::usedFont("Avenir-Heavy", "T1")};
    // The order of the three lists is the order in which both benchmarks render the properties.
    for (auto list : {geometryProperties(*layer, unit, true, 2), effectProperties(*layer, unit, MireloColorMode::rgba, 2),
                      textProperties(*text, &window, unit, MireloColorMode::rgba)})
        for (auto& entry : list)
            if (entry.type != LayerPropertyType::initialization && entry.type != LayerPropertyType::numberOfLines &&
                entry.type != LayerPropertyType::text)
                gProperties.push_back(entry);

    // Needed only for its plist, and used without a null check because main has already made one
    // from the same bundle.
    auto generator = CodeGenerator::make(gBundle);
    // The template is found in two steps: UILabel's table turns the property's raw value into a
    // name, and that name's entry under Code holds the css text. UILabel serves for the shape's
    // properties too.
    const plat::Dictionary& label = *generator->plist().at("Classes").dictionary()->at("UILabel").dictionary();
    const plat::Dictionary& code = *generator->plist().at("Code").dictionary();
    auto css = [&](LayerPropertyType type) {
        return *code.at(*label.at(rawValue(type)).string()).dictionary()->at("css").string();
    };
    for (const auto& property : gProperties) {
        mstch::data d;
        d.set("units", "px");
        mstch::data value;
        // The form of value follows the type: a plain string for rotation, opacity and blend mode,
        // a list for gradients and shadows, an object with named fields for the others.
        switch (property.type) {
        case LayerPropertyType::frame:
            for (auto [k, v] : {std::pair{"x", "5"}, {"y", "10"}, {"width", "50"}, {"height", "25"}}) value.set(k, v);
            break;
        case LayerPropertyType::radius: value.set("topLeft", "2"); break;
        case LayerPropertyType::rotation: value = mstch::data("15"); break;
        case LayerPropertyType::opacity: value = mstch::data("80"); break;
        case LayerPropertyType::blendMode: value = mstch::data("multiply"); break;
        case LayerPropertyType::border:
            value.set("thickness", "1");
            // The border's colour goes beside value, in the outer data, while its thickness goes
            // inside value.
            d.set("color", color("rgba(200, 128, 0, 1.0)"));
            break;
        case LayerPropertyType::fill: value = color("rgba(255, 128, 0, 0.5)"); break;
        case LayerPropertyType::gradientFill: value = mstch::data::type::list; value.push_back(gradient()); break;
        case LayerPropertyType::shadows: {
            mstch::data shadow;
            shadow.set("isInner", mstch::data::type::bool_false);
            for (auto [k, v] : {std::pair{"offsetX", "1"}, {"offsetY", "2"}, {"blurRadius", "3"}, {"spreadRadius", "1"}})
                shadow.set(k, v);
            shadow.set("color", color("rgba(10, 20, 30, 0.75)"));
            // A list even for a single shadow, since a Mustache section repeats its body for each
            // element.
            value = mstch::data::type::list;
            value.push_back(shadow);
            break;
        }
        case LayerPropertyType::font: value.set("family", "Family"); value.set("size", "17"); break;
        case LayerPropertyType::textAlign: value.set("cssAlignment", "center"); break;
        case LayerPropertyType::textColor: value.set("rgbaString", "rgba(0, 255, 0, 1.0)"); break;
        default: break;
        }
        d.set("value", value);
        // Reached for every property, also one that falls to the default case, so gReady ends up
        // as long as gProperties.
        gReady.emplace_back(css(property.type), d);
    }
}

void BM_MustacheFromReadyData(benchmark::State& state) {
    size_t size = 0;
    for (auto _ : state) {
        std::string result;
        for (const auto& [text, data] : gReady) {
            // The template is parsed here, inside the timed loop, so the reference pays for
            // parsing as well as rendering.
            mstch::mustache engine(text);
            // The engine escapes HTML by default, turning & into &amp;; returning the text as it
            // came leaves the css values unchanged.
            engine.set_custom_escape([](const std::string& s) { return s; });
            result += engine.render(data);
            result += '\n';
        }
        size = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    // The length of the last result; the other benchmark reports the same counter, so the two
    // outputs can be compared in size.
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_MustacheFromReadyData)->Unit(benchmark::kMicrosecond);

void BM_CodeGeneratorCss(benchmark::State& state) {
    size_t size = 0;
    for (auto _ : state) {
        // Made anew in each iteration, so the cost of building the generator is part of the
        // measured time.
        auto generator = mirelo::CodeGenerator::make(gBundle);
        auto text = generator ? generator->generate(gProperties, std::nullopt, std::nullopt, "px", mirelo::SnippetLanguage::css)
                              : std::nullopt;
        size = text ? text->size() : 0;
        benchmark::DoNotOptimize(text);
    }
    // A generator that could not be made, a missing text and an empty text all leave size at 0,
    // and each is reported as an error instead of a time.
    if (size == 0) state.SkipWithError("no css: codegen.plist was not found in the bundle");
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_CodeGeneratorCss)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The bundle this build made, unless ORV_BUNDLE_DIR names another.
    const char* dir = std::getenv("ORV_BUNDLE_DIR");
    // An empty ORV_BUNDLE_DIR counts as unset. If the chosen directory does not open, the main
    // bundle is tried next.
    gBundle = plat::Bundle::open(dir && *dir ? dir : ORV_BUNDLE_DIR_OF_BUILD);
    if (!gBundle) gBundle = plat::Bundle::main();
    benchmark::Initialize(&argc, argv);
    // Must come before prepare(), which dereferences the generator it makes.
    if (!mirelo::CodeGenerator::make(gBundle)) {
        std::fprintf(stderr, "codegen.plist not found in %s\n", gBundle->bundlePath().c_str());
        return 1;
    }
    prepare();
    // With any other count the ratio would describe a different amount of work from the one its
    // label names, so the program stops before timing.
    if (gProperties.size() != 12 || gReady.size() != 12) {
        std::fprintf(stderr, "expected 12 css properties, have %zu\n", gProperties.size());
        return 1;
    }
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_CodeGeneratorCss", "BM_MustacheFromReadyData",
                        "making the generator and rendering 12 css properties / rendering them from ready data");
    benchmark::Shutdown();
    return 0;
}
