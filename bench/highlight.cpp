// Swift 3 drawing code of a many-element path, as the shape window shows it, coloured by the
// highlighter, against bare ICU scans of the same seven patterns over the same UTF-16 text (the
// floor of any highlighter built on these rules).
#include <benchmark/benchmark.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "foundation/Text.h"
#include "snippets/HighlightRules.h"
#include "snippets/SyntaxHighlighter.h"
#include "snippets/tests/HighlightFixtures.h"

namespace {

const std::vector<std::string> kNames = {"context", "star_1", "demoView"};
std::string gCode;
std::u16string gUnits;
std::vector<std::unique_ptr<icu::RegexPattern>> gPatterns;

bool prepare(int points) {
    gCode = mirelo::highlight_fixtures::starCode(Quillary::CodeGeneratorLang::swift3, false, points);
    gUnits = plat::text::toUTF16(gCode);
    for (const auto& rule : mirelo::highlighting::drawingCodeRules(mirelo::SnippetLanguage::swift3, kNames)) {
        uint32_t flags = 0;
        if (rule.options & mirelo::RegularExpression::CaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
        if (rule.options & mirelo::RegularExpression::AllowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
        UErrorCode status = U_ZERO_ERROR;
        UParseError error{};
        gPatterns.emplace_back(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(rule.pattern), flags, error, status));
        if (U_FAILURE(status)) return false;
    }
    return gPatterns.size() == 7 && !gCode.empty();
}

void BM_BareICUScans(benchmark::State& state) {
    std::size_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        const icu::UnicodeString input(false, gUnits.data(), int32_t(gUnits.size()));
        for (const auto& pattern : gPatterns) {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
            while (matcher->find(status)) ++matches;
        }
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = double(matches);
}
BENCHMARK(BM_BareICUScans)->Unit(benchmark::kMillisecond);

void BM_Swift3SyntaxHighlighter(benchmark::State& state) {
    std::size_t runs = 0;
    for (auto _ : state) {
        auto text = mirelo::Swift3SyntaxHighlighter().highlight(gCode, kNames);
        runs = text.runs().size();
        benchmark::DoNotOptimize(runs);
    }
    state.counters["runs"] = double(runs);
    state.counters["bytes"] = double(gCode.size());
}
BENCHMARK(BM_Swift3SyntaxHighlighter)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // --points=N: tips of the star (about 150 bytes of code each); 1,400 give about 200 KB.
    int points = 1400;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::string(argv[i]).rfind("--points=", 0) == 0)
            points = std::atoi(argv[i] + 9);
        else
            rest.push_back(argv[i]);
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (points < 3 || !prepare(points)) {
        std::fprintf(stderr, "no drawing code or patterns to measure\n");
        return 1;
    }
    std::printf("code: %zu bytes\n", gCode.size());
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_Swift3SyntaxHighlighter", "BM_BareICUScans",
                        "highlighting Swift 3 drawing code / bare ICU scans of its seven patterns");
    benchmark::Shutdown();
    return 0;
}
