// HTML read as the text it shows: tags gone, entities read, blocks on lines of their own, scripts
// and styles left out, nothing fetched.
#include <gtest/gtest.h>

#include "foundation/HTMLText.h"

TEST(HTMLText, ShowsTheTextOfTheDocument) {
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>Fixes <b>crash</b></p>", "Fixes crash"},
        {"<h1>2.3</h1><ul><li>One</li><li>Two &amp; three</li></ul>", "2.3\nOne\nTwo & three"},
        {"Line<br>next   line\n\twith space", "Line\nnext line with space"},
        {"<style>p{color:red}</style><script>alert(1)</script><p>Shown</p>", "Shown"},
        {"<img src=\"http://127.0.0.1:1/x.png\"><p>No fetch</p>", "No fetch"},
        {"<p>caf\xc3\xa9</p>", "caf\xc3\xa9"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::htmlText(c.html).value_or("(none)"), c.text) << c.html;
}

TEST(HTMLText, DeepAndLargeDocumentsEnd) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<div>";
    deep += "bottom";
    auto text = plat::htmlText(deep);
    if (text) {
        EXPECT_LE(text->size(), deep.size());
    }
    EXPECT_FALSE(plat::htmlText(std::string(plat::kMaxHTMLTextBytes + 1, 'a')));
}
