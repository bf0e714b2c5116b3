// A project's design list: decoding a 999-bundle listing into records, against a bare Boost.JSON
// parse of the same bytes plus one ICU parse and format of each "updatedAt" (one formatter).
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"
#include <unicode/smpdtfmt.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "foundation/Json.h"
#include "service/MireloBundlesService.h"

namespace {

// With indices 0 to 998, those ending in 9 run from 9 to 989. That is 99 bundles marked
// "processing" and 900 marked "ready", the number BM_DecodeBundles checks.
constexpr int kBundles = 999;

// Builds the listing from the index alone, so each run gets the same bytes. The date parts stay in
// valid ranges: months 01 to 09, days 10 to 19, minutes 20 to 29. Index 12 gives
// 2023-04-12T10:22:33.512Z.
std::string listing() {
    boost::json::array data;
    for (int i = 0; i < kBundles; ++i) {
        std::string n = std::to_string(i);
        data.push_back(boost::json::object{
            {"id", "5f1b2c3d4e5f6a7b8c9d" + n},
            {"bundle", "5f1b2c3d4e5f6a7b8c00" + n},
            {"project", "5f1b2c3d4e5f6a7b8cff"},
            {"name", "Screen " + n + " / Onboarding"},
            {"updatedAt", "2023-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "T10:2" +
                              std::to_string(i % 10) + ":33.512Z"},
            {"createdAt", "2022-12-01T08:00:00.000Z"},
            {"status", i % 10 == 9 ? "processing" : "ready"},
            {"token", "tok-" + n},
            {"fileName", "design-" + n + ".sketch"},
            {"fileHash", "9a8b7c6d5e4f3a2b1c0d" + n},
            {"version", i % 7 + 1},
            {"blobUrlPrefix", "https://files.example/designs/5f1b2c3d4e5f6a7b8c9d" + n},
            {"type", i % 3 == 0   ? "ios"
                     : i % 3 == 1 ? "android"
                                  : "web"},
            {"artboardId", "art-" + n},
            {"tags", boost::json::array{"one", "two"}},
        });
    }
    return boost::json::serialize(boost::json::object{{"status", 200}, {"data", std::move(data)}});
}

// Kept after the first call, so both benchmarks parse one and the same text.
const std::string& bytes() {
    static const std::string text = listing();
    return text;
}

void BM_BareParseAndDates(benchmark::State& state) {
    // Making a formatter is costly in ICU, so it happens once, outside the timed loop, and the
    // reference pays only for parsing and formatting.
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat parser(icu::UnicodeString("yyyy-MM-dd'T'HH:mm:ss.SSSZ"), icu::Locale("en_US_POSIX"),
                                 status);
    if (U_FAILURE(status)) return state.SkipWithError("no ICU formatter");
    for (auto _ : state) {
        boost::json::value value = boost::json::parse(bytes());
        for (const auto& element : value.at("data").as_array()) {
            const auto& stamp = element.at("updatedAt").as_string();
            // ICU functions return at once when handed a status that already holds a failure, so
            // each date starts with a fresh one.
            UErrorCode s = U_ZERO_ERROR;
            UDate date =
                parser.parse(icu::UnicodeString::fromUTF8(std::string_view(stamp.data(), stamp.size())), s);
            // format appends to the string it is given, so a new one per date keeps the results
            // from piling up.
            icu::UnicodeString out;
            parser.format(date, out);
            benchmark::DoNotOptimize(out);
        }
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_BareParseAndDates);

void BM_DecodeBundles(benchmark::State& state) {
    // Holds the size from the latest iteration, so that the check can wait until timing is over.
    std::size_t count = 0;
    for (auto _ : state) {
        auto value = plat::json::parse(bytes());
        auto collection = mirelo::decodeBundles(value->as_object().at("data").as_array());
        count = collection->array()->size();
        benchmark::DoNotOptimize(collection);
    }
    // The 99 bundles still processing must be left out. A count of 999 would mean they were kept,
    // and 0 that nothing was decoded.
    if (count != 900) state.SkipWithError("the listing holds 900 ready bundles");
}
BENCHMARK(BM_DecodeBundles);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must equal the registered ones exactly, as printRatio prints nothing for a name it
    // has no time for.
    reporter.printRatio("BM_DecodeBundles", "BM_BareParseAndDates", "decodeBundles / Boost.JSON parse plus an ICU date parse and format each; target <= 3");
    benchmark::Shutdown();
    return 0;
}
