// Text from anywhere through every highlighter: none crashes, and none takes longer than a budget
// linear in the text's size (a slow input is a failure, as a crash is: it would hold the main
// thread).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "snippets/SyntaxHighlighter.h"

using namespace mirelo;

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string code(reinterpret_cast<const char*>(data), size);
    // The first line, when short, also names the shown layer, as a layer's variable name would.
    const std::string firstLine = code.substr(0, std::min<std::size_t>(code.find('\n'), 40));
    const std::vector<std::string> names{"context", firstLine, "demoView"};
    // Sanitized code runs several times slower than a release build: 0.5 s and 20 us per byte
    // (65 KB: 1.8 s) is far above a linear pass and far below a backtracking one.
    const double budget = 0.5 + 20e-6 * double(size);
    // Each highlighter compiles its patterns on first use, which under the sanitizers can take a
    // second of its own: that cost is paid once, untimed, and is no property of any input.
    static const bool warmed = [&] {
        for (auto language : {SnippetLanguage::css, SnippetLanguage::swift, SnippetLanguage::swift3, SnippetLanguage::objC})
            syntaxHighlighter(language)->highlight("a { color: \"b\"; } // c\n/* d */ let e = 1", names);
        return true;
    }();
    (void)warmed;
    for (auto language : {SnippetLanguage::css, SnippetLanguage::swift, SnippetLanguage::swift3, SnippetLanguage::objC}) {
        const double before = threadSeconds();
        auto text = syntaxHighlighter(language)->highlight(code, names);
        if (text.string() != code) std::abort();
        const double took = threadSeconds() - before;
        if (took > budget) {
            std::fprintf(stderr, "slow input: %zu bytes in language %d took %.2f s (budget %.2f s)\n", size,
                         int(language), took, budget);
            std::abort();
        }
    }
    return 0;
}
