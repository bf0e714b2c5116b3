// applyTextStyle of 200 runs of 300 characters (half in an installed font, half in "SF" fonts
// measured through an "SF-UI-Text-" resource) queued in one transaction, against pango laying
// out the same texts in the same fonts at the same widths and counting their lines.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "foundation/Bundle.h"
#include "foundation/Files.h"
#include "graphics/Font.h"
#include "ibautomation/AXIBService.h"
#include "ibautomation/AXIBViewProxy.h"
#include "inspector/ApplyTextStyle.h"

namespace {

// Times the styling of text runs for a view against the bare Pango layout of the same runs. main
// first puts a font file into a temporary bundle and makes that the main bundle, then fills the
// shared samples, and only then starts the run. Each sample carries the models that applyTextStyle
// takes as well as the font and width that the Pango loop needs, so the two sides stay matched.
constexpr int kRuns = 200;
constexpr std::size_t kCharacters = 300;

// Discards the commands handed to it, so no sending is timed and no receiver is needed.
class DroppedBatches final : public mirelo::AXIBServiceDelegate {
public:
    void sendCommands(mirelo::AXIBCommandList, bool) override {}
};

// One run with the input of both benchmarks: the models and the container go to applyTextStyle,
// while the Pango loop takes the text, the font and the container's width.
struct Sample {
    mirelo::TextStyleModelPtr run;
    mirelo::ParagraphStyleModelPtr paragraph;
    plat::Size container;
    plat::Font font;  // what the routine measures with
};

std::vector<Sample>& samples() {
    static std::vector<Sample> list;
    return list;
}

void makeSamples(const std::string& sfResourcePath) {
    const char* words[] = {"design", "layer",   "text",      "style",   "label", "button",
                           "colour", "spacing", "Interface", "Builder", "font",  "weight",
                           "wrap",   "line",    "inspector", "apply"};
    std::mt19937 gen(11);
    const auto sf = plat::Font::fromFile(sfResourcePath, 17);
    for (int i = 0; i < kRuns; ++i) {
        std::string text;
        while (text.size() < kCharacters) text += std::string(text.empty() ? "" : " ") + words[gen() % 16];
        // The loop stops at the first word that reaches 300 characters, so the last word may be
        // cut here. The words are ASCII, so bytes and characters agree and the range 0 to 300
        // covers the whole text.
        text.resize(kCharacters);
        auto run = std::make_shared<mirelo::TextStyleModel>(
            text, mirelo::TextRange{0, std::int64_t(kCharacters)}, nullptr);
        // Odd runs take the system font and even ones the installed font, 100 of each.
        const bool system = i % 2 == 1;
        run->fontName = system ? "System Font" : "DejaVu Sans";
        run->fontStyleName = system ? std::optional<std::string>("Medium") : std::nullopt;
        // Sizes run from 13 to 20. As i % 8 has the parity of i, the installed font gets 13, 15,
        // 17 and 19 and the system font 14, 16, 18 and 20.
        run->sizeInDp = 13 + double(i % 8);
        run->color = mirelo::RGBAColorModel::make(gen() % 256, gen() % 256, gen() % 256, 1);
        auto paragraph = std::make_shared<mirelo::ParagraphStyleModel>(text, run->range, nullptr);
        // Widths are whole numbers from 150 to 399, so the same length of text wraps into
        // differing numbers of lines.
        const plat::Size container{150 + double(gen() % 250), 40};
        const plat::Font font =
            system ? sf->withSize(*run->sizeInDp) : *plat::Font::named("DejaVu Sans", *run->sizeInDp);
        samples().push_back({run, paragraph, container, font});
    }
}

void BM_PangoLayout(benchmark::State& state) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* ctx = pango_font_map_create_context(map);
    pango_cairo_context_set_resolution(ctx, 72);
    long total = 0;
    for (auto _ : state) {
        for (const auto& s : samples()) {
            const std::string& text = s.run->textKey;
            PangoLayout* layout = pango_layout_new(ctx);
            pango_layout_set_font_description(layout, s.font.pangoDescription());
            pango_layout_set_text(layout, text.data(), int(text.size()));
            pango_layout_set_width(layout, int(s.container.width * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            // Counting the lines forces Pango to do the layout, which it otherwise leaves undone.
            total += pango_layout_get_line_count(layout);
            g_object_unref(layout);
        }
    }
    benchmark::DoNotOptimize(total);
    g_object_unref(ctx);
}
BENCHMARK(BM_PangoLayout)->Unit(benchmark::kMillisecond);

void BM_ApplyTextStyle(benchmark::State& state) {
    auto delegate = std::make_shared<DroppedBatches>();
    auto view = std::make_shared<mirelo::AXIBViewProxy>("lbl");
    for (auto _ : state) {
        // Taken anew in each iteration and held in a variable until the iteration ends.
        // applyTextStyle is not passed the transaction, yet its commands are read from there after
        // the last sample.
        auto transaction = mirelo::AXIBService::service(std::nullopt, nullptr, delegate, false);
        for (const auto& s : samples())
            mirelo::applyTextStyle(view, s.run, s.paragraph, std::nullopt, nullptr, s.container);
        benchmark::DoNotOptimize(transaction->commands.size());
    }
}
BENCHMARK(BM_ApplyTextStyle)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The application ships no "SF-UI-Text-" faces: a bundle of its own lends one.
    const std::string folder = plat::fs::makeTemporaryDirectory("text-style-bench");
    std::filesystem::create_directories(folder + "/Contents/Resources");
    // The Medium in the file name is the style name that makeSamples gives the system font runs.
    // The glyphs come from DejaVu Sans ExtraLight, which has to be installed.
    const std::string resource = folder + "/Contents/Resources/SF-UI-Text-Medium.ttf";
    std::filesystem::copy_file(plat::Font::named("DejaVuSans-ExtraLight", 12)->filePath(), resource);
    plat::Bundle::setMain(plat::Bundle::open(folder));
    // Has to follow the copy, because it loads the font from that path.
    makeSamples(resource);
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio(
        "BM_ApplyTextStyle", "BM_PangoLayout",
        "applyTextStyle / pango layout, 200 runs of 300 characters in one transaction; target <= 1.5");
    benchmark::Shutdown();
    // Removed only after the run, since the main bundle points into this folder while the
    // benchmarks work.
    std::filesystem::remove_all(folder);
    return 0;
}
