/*
 * Checks MireloRegex and the RegularExpression beneath it: compiling, matching, escaping and
 * replacing. The helper found() reduces matches to their texts, so most tests compare plain lists
 * of strings, while ranges and replacements are checked in UTF-16 terms.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Log.h"
#include "utilities/MireloRegex.h"

using namespace mirelo;

namespace {
std::vector<std::string> found(const MireloRegex& regex, const std::string& text) {
    std::vector<std::string> texts;
    for (const auto& match : regex.internalExpression()->matchesInString(text)) texts.push_back(match.text);
    return texts;
}
}  // namespace

TEST(MireloRegex, MentionPatternFindsMentionsWithoutRegardToCase) {
    // \B before the @ demands that no word character stands in front of it, so "a@b" gives no
    // mention while one after a space or at the start does.
    auto mention = MireloRegex::create("\\B@\\w+");
    ASSERT_TRUE(mention);
    EXPECT_EQ(mention->pattern(), "\\B@\\w+");
    EXPECT_EQ(found(*mention, "Hi @QA, ask @team"), (std::vector<std::string>{"@QA", "@team"}));
    EXPECT_TRUE(found(*mention, "a@b").empty());

    auto named = MireloRegex::create("@qa");
    EXPECT_EQ(found(*named, "@QA @Qa"), (std::vector<std::string>{"@QA", "@Qa"}));
    // Passing 0 turns off the default, which ignores case.
    auto exact = MireloRegex::create("@qa", 0);
    EXPECT_TRUE(found(*exact, "@QA").empty());

    // Positions count UTF-16 units, as the platform's do.
    auto matches = mention->internalExpression()->matchesInString("\xC3\xA9\xF0\x9F\x98\x80 @x");
    ASSERT_EQ(matches.size(), 1u);
    // The accented letter takes one unit, the emoji two and the space one, so "@x" starts at 4 and
    // is 2 long.
    EXPECT_EQ(matches[0].range, (MatchRange{4, 2}));
}

TEST(MireloRegex, BadPatternGivesNothingAndLogsNothing) {
    plat::LogCapture log;
    // A pattern that does not compile yields a null result, which callers have to test before use.
    EXPECT_FALSE(MireloRegex::create("("));
    EXPECT_TRUE(log.messages().empty());
}

TEST(MireloRegex, EscapedTextMatchesItselfOnlyUnderAnyOptions) {
    // White space and "#" would be dropped by the comments-and-whitespace option if left bare.
    std::string text = "a.b*(c)[d]{2}^$|?+\\/#- e\t\xC3\xA9\xF0\x9F\x8E\xA8";
    for (unsigned options : {0u, unsigned(RegularExpression::AllowCommentsAndWhitespace),
                             unsigned(RegularExpression::CaseInsensitive | RegularExpression::DotMatchesLineSeparators)}) {
        auto regex = MireloRegex::create(RegularExpression::escapedPattern(text), options);
        ASSERT_TRUE(regex) << options;
        // Text on both sides makes sure the match covers the escaped text exactly and takes in
        // nothing around it.
        EXPECT_EQ(found(*regex, "xx" + text + "a-b"), std::vector<std::string>{text}) << options;
        // Differs by an X in place of the dot and by the missing space before the "e".
        EXPECT_TRUE(found(*regex, "aXb*(c)[d]{2}^$|?+\\/#-e\t\xC3\xA9\xF0\x9F\x8E\xA8").empty()) << options;
    }
}

TEST(MireloRegex, ReplacingMatchesTakesTheReplacementLiterally) {
    struct Case {
        const char* pattern;
        std::u16string text, with, replaced;
    };
    // In the first row \s* also swallows the second newline and the tab, so a run of blank lines
    // collapses into one break. The fourth strips trailing spaces behind a surrogate pair, which
    // must come through whole.
    const Case cases[] = {
        {"\\n\\s*", u"a\n   b\n\n\tc", u"\n", u"a\nb\nc"},
        {"x*", u"ab", u"-", u"-a-b-"},              // empty matches advance
        {"b", u"abcb", u"$1\\", u"a$1\\c$1\\"},     // no group references, no escapes
        {"\\p{Z}+$", u"\u00e9\U0001F600  ", u"", u"\u00e9\U0001F600"},
        {"q", u"", u"z", u""},
    };
    for (const auto& c : cases) {
        auto expression = RegularExpression::compile(c.pattern);
        ASSERT_TRUE(expression) << c.pattern;
        EXPECT_EQ(expression->replacingMatches(c.text, c.with), c.replaced) << c.pattern;
    }
}
