// Swift 3 drawing code of a many-element path, as the shape window shows it, coloured by the
// highlighter, against bare ICU scans of the same seven patterns over the same UTF-16 text (what a
// highlighter of these rules' patterns alone would cost). Then the CSS, Swift 3, Swift 2 and
// Objective-C highlighters on 100 KB of hostile text (unterminated strings and comments, runs of
// one character, deep nesting, a word list's longest reads) and on 1 MB of ordinary code, each
// against one linear pass over the same text: one ICU search for the digits ("[0-9]"). Last, chat
// messages of 1 MB packed with mentions, with links holding mentions, and with links each
// different, highlighted as the chat shows them, against the same pass.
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
#include "realtime/spots/MessageHighlighter.h"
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

std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
}

struct Input {
    std::string name;
    std::string text;
    mirelo::SnippetLanguage language;
    // A chat message, highlighted as the chat shows it (the language is not used).
    bool chat = false;
};

// Chat text of addresses each different, with mentions inside them, to about `bytes`.
std::string distinctAddresses(std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; out.size() < bytes; ++i)
        out += "see www.x" + std::to_string(i) + ".io/@ann/@bob/ and http://y.org/" + std::to_string(i) + " @cy ";
    return out;
}

std::vector<Input> inputs() {
    constexpr std::size_t kHostile = 100 * 1024, kOrdinary = 1024 * 1024;
    const std::string css = "#main .card {\n  background-color: #FF00AA;\n  border: 1px solid rgba(0, 0, 0, 0.5);\n"
                            "  font-family: \"Helvetica Neue\", sans-serif;\n  width: 120px; /* wide */\n}\n";
    using mirelo::SnippetLanguage;
    using Quillary::CodeGeneratorLang;
    std::vector<Input> out = {
        {"css_unterminated_string", "\"" + repeated("\\\"", kHostile), SnippetLanguage::css},
        {"css_short_comments", repeated("/*", kHostile), SnippetLanguage::css},
        {"css_unclosed_comments", repeated("/* ", kHostile), SnippetLanguage::css},
        {"css_one_character", std::string(kHostile, 'a'), SnippetLanguage::css},
        {"css_nesting", repeated("{", kHostile / 2) + repeated("}", kHostile / 2), SnippetLanguage::css},
        {"css_ordinary_1MB", repeated(css, kOrdinary), SnippetLanguage::css},
        {"swift3_unterminated_string", "\"" + repeated("\\\"", kHostile), SnippetLanguage::swift3},
        {"swift3_one_character", std::string(kHostile, 'C'), SnippetLanguage::swift3},
        {"swift3_nesting", repeated("(", kHostile / 2) + repeated(")", kHostile / 2), SnippetLanguage::swift3},
        // Where each word list reads furthest: the start of its longest word at every place.
        {"swift3_word_starts", repeated("UIGraphicsGetImageFromCurrentImageContex", kHostile), SnippetLanguage::swift3},
        {"swift3_ordinary_1MB", repeated(gCode, kOrdinary), SnippetLanguage::swift3},
        {"swift2_one_character", std::string(kHostile, 'C'), SnippetLanguage::swift},
        {"swift2_ordinary_1MB",
         repeated(mirelo::highlight_fixtures::starCode(CodeGeneratorLang::swift2, false, 200), kOrdinary),
         SnippetLanguage::swift},
        {"objc_one_character", std::string(kHostile, 'C'), SnippetLanguage::objC},
        {"objc_word_starts", repeated("CGContextSetStrokeColorWithColo", kHostile), SnippetLanguage::objC},
        {"objc_ordinary_1MB",
         repeated(mirelo::highlight_fixtures::starCode(CodeGeneratorLang::objc, false, 200), kOrdinary),
         SnippetLanguage::objC},
        {"chat_mentions_1MB", repeated("@designer_number_one said the long line is fine, ", kOrdinary),
         SnippetLanguage::css, true},
        {"chat_links_holding_mentions_1MB", repeated("see www.x.io/@ann/@bob/ and http://y.org/ok @cy ", kOrdinary),
         SnippetLanguage::css, true},
        {"chat_distinct_links_1MB", distinctAddresses(kOrdinary), SnippetLanguage::css, true},
    };
    return out;
}

void registerLinearComparisons(std::vector<std::pair<std::string, std::string>>& pairs) {
    static const std::vector<Input> all = inputs();
    static std::unique_ptr<icu::RegexPattern> digits = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError error{};
        return std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(u"[0-9]", 0, error, status));
    }();
    for (const auto& input : all) {
        const std::string pass = "BM_LinearPass/" + input.name, highlight = "BM_Highlight/" + input.name;
        benchmark::RegisterBenchmark(pass.c_str(), [&input](benchmark::State& state) {
            for (auto _ : state) {
                const std::u16string units = plat::text::toUTF16(input.text);
                const icu::UnicodeString view(false, units.data(), int32_t(units.size()));
                UErrorCode status = U_ZERO_ERROR;
                std::unique_ptr<icu::RegexMatcher> matcher(digits->matcher(view, status));
                std::size_t found = 0;
                while (matcher->find(status)) ++found;
                benchmark::DoNotOptimize(found);
            }
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(highlight.c_str(), [&input](benchmark::State& state) {
            for (auto _ : state) {
                auto text = input.chat ? mirelo::MessageHighlighter::highlight(input.text)
                                       : mirelo::syntaxHighlighter(input.language)->highlight(input.text, kNames);
                benchmark::DoNotOptimize(text.runs().size());
            }
        })->Unit(benchmark::kMillisecond);
        pairs.emplace_back(highlight, pass);
    }
}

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
    std::vector<std::pair<std::string, std::string>> pairs;
    registerLinearComparisons(pairs);
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_Swift3SyntaxHighlighter", "BM_BareICUScans",
                        "highlighting Swift 3 drawing code / bare ICU scans of its seven patterns");
    for (const auto& [highlight, pass] : pairs) {
        const std::string note = highlight.substr(highlight.find('/') + 1) + ": highlighting / one linear pass (target at most 20)";
        reporter.printRatio(highlight, pass, note.c_str());
    }
    benchmark::Shutdown();
    return 0;
}
