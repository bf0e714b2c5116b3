#pragma once
// The tokens of an Android skin layout file. Not part of the interface.
#include <string_view>
#include <vector>

namespace Marionet::detail {

inline bool isBrace(char32_t c) { return c == U'{' || c == U'}'; }

// The layout's tokens, each the match that the pattern \}|\s*[^{}\s]+\s*(?:\{|\S+) would find
// next, in one pass, with isPatternSpace as \s. Searching with the pattern itself backtracks over every run
// of white space from each of its positions, which takes quadratic time on a long run of spaces.
template <class IsSpace>
std::vector<std::u32string_view> layoutTokens(std::u32string_view s, IsSpace isPatternSpace) {
    std::vector<std::u32string_view> tokens;
    const std::size_t n = s.size();
    auto skip = [&](std::size_t i, auto keep) {
        while (i < n && keep(s[i])) ++i;
        return i;
    };
    auto isWord = [&](char32_t c) { return !isBrace(c) && !isPatternSpace(c); };
    std::size_t i = 0;
    while (i < n) {
        if (s[i] == U'}') {
            tokens.push_back(s.substr(i, 1));
            ++i;
            continue;
        }
        const std::size_t word = skip(i, isPatternSpace);
        if (word == n) break;   // only white space is left
        if (s[word] == U'{') {  // no key in front of it: no token starts before or at it
            i = word + 1;
            continue;
        }
        if (s[word] == U'}') {
            i = word;
            continue;
        }
        const std::size_t wordEnd = skip(word, isWord);
        const std::size_t next = skip(wordEnd, isPatternSpace);
        if (next < n) {
            const std::size_t end =
                s[next] == U'{' ? next + 1 : skip(next, [&](char32_t c) { return !isPatternSpace(c); });
            tokens.push_back(s.substr(i, end - i));
            i = end;
            continue;
        }
        // The text ends after a lone word: the pattern takes its last character as the value
        // when there are two, and has no match when there is one.
        if (wordEnd - word >= 2) tokens.push_back(s.substr(i, wordEnd - i));
        break;
    }
    return tokens;
}

}  // namespace Marionet::detail
