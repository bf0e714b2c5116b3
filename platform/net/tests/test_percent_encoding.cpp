/*
 * Runs a table of inputs through addingPercentEncodingForURLQuery, where an expected nullopt means
 * that the bytes are not well-formed UTF-8 and the text is refused whole.
 */
#include <gtest/gtest.h>

#include "net/PercentEncoding.h"

namespace {

TEST(PercentEncoding, URLQueryAllowedSet) {
    // Non-ASCII text is escaped byte by byte: é is C3 A9 and gives %C3%A9. The refused rows are a
    // cut-off sequence, an overlong slash and a surrogate.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://h/fonts/Roboto-Bold.ttf?x=1&y=2", "https://h/fonts/Roboto-Bold.ttf?x=1&y=2"},
        {"https://h/a b.ttf", "https://h/a%20b.ttf"},
        // Every percent sign, also one that already begins an escape.
        {"https://h/a%20b.ttf", "https://h/a%2520b.ttf"},
        {"!$&'()*+,-./:;=?@_~", "!$&'()*+,-./:;=?@_~"},
        {"#[]{}\"<>\\^`| ", "%23%5B%5D%7B%7D%22%3C%3E%5C%5E%60%7C%20"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {std::string("a\0b", 3), "a%00b"},
        {"\xC3", std::nullopt},
        {"\xC0\xAF", std::nullopt},
        {"\xED\xA0\x80", std::nullopt},
    };
    for (const auto& [text, encoded] : cases) EXPECT_EQ(plat::addingPercentEncodingForURLQuery(text), encoded) << text;
}

}  // namespace
