// Text from anywhere through every highlighter: none crashes, and none does more work than a
// budget linear in the text's size (a slow input is a failure, as a crash is: it would hold the
// main thread). Work is counted, not timed (the engine steps of the regular expressions and the
// steps of the scanners): the judgement is the same on a loaded machine and under the sanitizers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "snippets/HighlightRules.h"
#include "snippets/SyntaxHighlighter.h"

using namespace mirelo;

namespace {

// Ordinary code takes a few steps per byte and each language at most about 100 on its worst
// text (a word list's longest word read back at every place); a rule that backtracks takes steps
// growing with the square of the text, past this from a few kilobytes on, and the regular
// expressions' own step limit (500 per unit) lies above it.
constexpr std::uint64_t kWorkPerByte = 256;
constexpr std::uint64_t kWorkBase = 500'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string code(reinterpret_cast<const char*>(data), size);
    // The first line also names the shown layer, as a layer's variable name or a palette's colour
    // name would, however long.
    const std::string firstLine = code.substr(0, code.find('\n'));
    const std::vector<std::string> names{"context", firstLine, "demoView"};
    const std::uint64_t budget = kWorkBase + kWorkPerByte * size;
    for (auto language : {SnippetLanguage::css, SnippetLanguage::swift, SnippetLanguage::swift3, SnippetLanguage::objC}) {
        const std::uint64_t before = highlighting::workDone();
        auto text = syntaxHighlighter(language)->highlight(code, names);
        if (text.string() != code) std::abort();
        const std::uint64_t work = highlighting::workDone() - before;
        if (work > budget) {
            std::fprintf(stderr, "slow input: %zu bytes in language %d took %llu steps (budget %llu)\n", size,
                         int(language), static_cast<unsigned long long>(work),
                         static_cast<unsigned long long>(budget));
            std::abort();
        }
    }
    return 0;
}
