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
    auto mention = MireloRegex::create("\\B@\\w+");
    ASSERT_TRUE(mention);
    EXPECT_EQ(mention->pattern(), "\\B@\\w+");
    EXPECT_EQ(found(*mention, "Hi @QA, ask @team"), (std::vector<std::string>{"@QA", "@team"}));
    EXPECT_TRUE(found(*mention, "a@b").empty());

    auto named = MireloRegex::create("@qa");
    EXPECT_EQ(found(*named, "@QA @Qa"), (std::vector<std::string>{"@QA", "@Qa"}));
    auto exact = MireloRegex::create("@qa", 0);
    EXPECT_TRUE(found(*exact, "@QA").empty());

    // Positions count UTF-16 units, as the platform's do.
    auto matches = mention->internalExpression()->matchesInString("\xC3\xA9\xF0\x9F\x98\x80 @x");
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].range, (MatchRange{4, 2}));
}

TEST(MireloRegex, BadPatternGivesNothingAndLogsNothing) {
    plat::LogCapture log;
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
        EXPECT_EQ(found(*regex, "xx" + text + "a-b"), std::vector<std::string>{text}) << options;
        EXPECT_TRUE(found(*regex, "aXb*(c)[d]{2}^$|?+\\/#-e\t\xC3\xA9\xF0\x9F\x8E\xA8").empty()) << options;
    }
}
