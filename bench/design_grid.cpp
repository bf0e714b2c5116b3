// The designs grid of a project: a 2,000-design listing decoded, set as the list and sorted by
// date (newest first) until the table has laid out its visible rows, against a bare Boost.JSON
// parse of the same bytes plus one ICU parse of each date (one formatter) and a sort on them.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "browser/BundleManagerController.h"
#include "foundation/Json.h"
#include "service/MireloBundlesService.h"

namespace {

// Times filling the designs table from a JSON listing against the bare work beneath it: parsing,
// reading the dates and sorting them. Both benchmarks parse the same generated text, which is
// built on first use and kept. The table's benchmark also checks at its end that every design was
// listed and that rows were laid out.
constexpr int kDesigns = 2000;

std::string listing() {
    std::mt19937 random(20240607);
    boost::json::array data;
    for (int i = 0; i < kDesigns; ++i) {
        std::string n = std::to_string(i);
        boost::json::object design{
            {"id", "5f1b2c3d4e5f6a7b8c9d" + n},
            {"bundle", "5f1b2c3d4e5f6a7b8c00" + n},
            {"project", "5f1b2c3d4e5f6a7b8cff"},
            {"name", "Screen " + std::to_string(random() % 10000) + " / Onboarding"},
            {"createdAt", "2022-12-01T08:00:00.000Z"},
            {"status", "ready"},
            {"fileName", "design-" + n + ".sketch"},
            {"version", i % 7 + 1},
            {"blobUrlPrefix", "https://files.example/designs/5f1b2c3d4e5f6a7b8c9d" + n},
            {"type", "ios"},
            {"artboardId", "art-" + n},
        };
        // One design in twenty has no date.
        if (random() % 20 != 0) {
            char stamp[40];
            // Years run from 2018 to 2024, and days stop at 28 so that every month has them. The
            // result is 24 characters long, well within the buffer.
            std::snprintf(stamp, sizeof stamp, "20%02u-%02u-%02uT%02u:%02u:%02u.%03uZ", 18 + unsigned(random() % 7),
                          1 + unsigned(random() % 12), 1 + unsigned(random() % 28), unsigned(random() % 24),
                          unsigned(random() % 60), unsigned(random() % 60), unsigned(random() % 1000));
            // Set only for a dated design; the others lack the key altogether, which the reference
            // looks for.
            design["updatedAt"] = stamp;
        }
        data.push_back(std::move(design));
    }
    return boost::json::serialize(boost::json::object{{"status", 200}, {"data", std::move(data)}});
}

const std::string& bytes() {
    static const std::string text = listing();
    return text;
}

void BM_BareParseDatesAndSort(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    // Made once, outside the loop, so the reference pays for parsing dates but not for building a
    // formatter.
    icu::SimpleDateFormat parser(icu::UnicodeString("yyyy-MM-dd'T'HH:mm:ss.SSSZ"), icu::Locale("en_US_POSIX"),
                                 status);
    if (U_FAILURE(status)) return state.SkipWithError("no ICU formatter");
    for (auto _ : state) {
        boost::json::value value = boost::json::parse(bytes());
        std::vector<double> dates;
        for (const auto& element : value.at("data").as_array()) {
            const auto* stamp = element.as_object().if_contains("updatedAt");
            if (!stamp) {
                // Stands for no date. Real ones are milliseconds since 1970, far above zero here,
                // so in descending order the undated designs come last.
                dates.push_back(-1);
                continue;
            }
            // Fresh for each date, because ICU calls do nothing when handed a status that already
            // holds a failure.
            UErrorCode s = U_ZERO_ERROR;
            const auto& text = stamp->as_string();
            dates.push_back(parser.parse(icu::UnicodeString::fromUTF8(std::string_view(text.data(), text.size())), s));
        }
        std::sort(dates.begin(), dates.end(), std::greater<>());
        benchmark::DoNotOptimize(dates);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_BareParseDatesAndSort);

void BM_DesignGrid(benchmark::State& state) {
    auto list = std::make_shared<mirelo::BundleManagerController>();
    // The table needs a size and columns before it can lay out rows, and neither changes between
    // iterations, so both are set up untimed.
    list->view()->setFrame(plat::Rect(0, 0, 600, 600));
    list->layoutColumns();
    auto& table = *list->bundlesTable();
    std::size_t shown = 0;
    for (auto _ : state) {
        auto value = plat::json::parse(bytes());
        list->mireloBundlesList = mirelo::decodeBundles(value->as_object().at("data").as_array());
        // Cleared so that an array found after the layout was built in this iteration and not left
        // over from the previous one.
        list->mireloBundlesSearchArray.reset();
        table.reloadData();
        table.layout();
        // A missing array counts as 0, which fails the check after the loop.
        shown = list->mireloBundlesSearchArray ? list->mireloBundlesSearchArray->size() : 0;
        benchmark::DoNotOptimize(table.viewAt(0, 0, false));
    }
    if (shown != kDesigns) state.SkipWithError("the grid shows every design");
    // Looks beyond the first cell, so a table that laid out nothing but that one is reported as an
    // error.
    if (!table.viewAt(2, 2, false)) state.SkipWithError("the visible rows are laid out");
}
BENCHMARK(BM_DesignGrid);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_DesignGrid", "BM_BareParseDatesAndSort",
                        "decode, list, date sort and visible rows / Boost.JSON parse, an ICU date parse each and a "
                        "sort; target <= 3");
    benchmark::Shutdown();
    return 0;
}
