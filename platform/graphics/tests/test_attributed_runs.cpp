// The runs of an attributed text under edits of every kind, against a model that keeps the
// attributes of each UTF-16 unit, and the cost of styling a long text range by range.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "graphics/AttributedString.h"
#include "testing/TestSupport.h"

namespace plat {
namespace {

// The attributes of every unit, as the platform would hold them.
using UnitModel = std::vector<TextAttributes>;

// The runs cover the text in order, none empty, no two neighbours equal, and each unit has what
// the model says.
::testing::AssertionResult matches(const AttributedString& text, const UnitModel& model) {
    if (text.length() != model.size()) return ::testing::AssertionFailure() << "length " << text.length();
    std::size_t next = 0, count = 0;
    const TextAttributes* previous = nullptr;
    for (const auto run : text.runs()) {
        ++count;
        if (run.range.location != next || run.range.length == 0)
            return ::testing::AssertionFailure() << "run " << count << " at " << run.range.location << " expected " << next;
        if (previous && *previous == run.attributes)
            return ::testing::AssertionFailure() << "equal neighbours at " << run.range.location;
        for (std::size_t i = run.range.location; i < run.range.end(); ++i)
            if (!(model[i] == run.attributes)) return ::testing::AssertionFailure() << "attributes differ at " << i;
        previous = &run.attributes;
        next = run.range.end();
    }
    if (next != model.size() || count != text.runs().size())
        return ::testing::AssertionFailure() << "covers " << next << " of " << model.size();
    return ::testing::AssertionSuccess();
}

TEST(AttributedRuns, EditsOfEveryKindKeepTheRunsOfTheUnits) {
    std::mt19937 random(20261217);
    const auto pick = [&](std::size_t below) { return below ? std::size_t(random() % below) : 0; };
    // A few kinds, so that runs often meet equal neighbours and join; enough edits that the text
    // holds several blocks of runs.
    std::vector<TextAttributes> kinds(5);
    kinds[1].foregroundColor = Color::red();
    kinds[2].kern = 2;
    kinds[3].underlineStyle = 1;
    kinds[4].foregroundColor = Color::blue();
    kinds[4].kern = 2;
    AttributedString text(std::string(3000, 'x'));
    UnitModel model(3000);
    for (int step = 0; step < 4000; ++step) {
        const std::size_t location = pick(text.length() + 2), length = pick(step % 50 == 0 ? 600 : 12);
        const TextAttributes& kind = kinds[pick(kinds.size())];
        const std::size_t end = std::min(location + length, model.size());
        switch (pick(10)) {
        case 0: {  // a few characters replaced; they take the attributes of the first replaced one
            const std::size_t at = std::min(location, model.size());
            const std::string inserted(pick(4), 'y');
            const TextAttributes taken = model.empty() ? TextAttributes{} : model[at < model.size() ? at : at - 1];
            text.replaceCharacters({location, length}, inserted);
            model.erase(model.begin() + long(at), model.begin() + long(std::max(at, end)));
            model.insert(model.begin() + long(at), inserted.size(), taken);
            break;
        }
        case 1: {  // the text's own tail appended
            const auto tail = text.substring({location, length});
            text.append(tail);
            if (location < model.size()) {
                const UnitModel copied(model.begin() + long(location), model.begin() + long(end));
                model.insert(model.end(), copied.begin(), copied.end());
            }
            break;
        }
        case 2:
        case 3:
            text.setAttributes(kind, {location, length});
            for (std::size_t i = location; i < end; ++i) model[i] = kind;
            break;
        default:
            text.addAttributes(kind, {location, length});
            for (std::size_t i = location; i < end; ++i) model[i].merge(kind);
            break;
        }
        if (step % 5 == 0) {
            ASSERT_TRUE(matches(text, model)) << "after step " << step;
        }
    }
    ASSERT_TRUE(matches(text, model));
    EXPECT_GT(text.runs().size(), 600u) << "several blocks of runs";
    // Read back through the runs' indices and copied whole, the text is the same.
    EXPECT_EQ(text.runs()[text.runs().size() / 2].range, (*std::next(text.runs().begin(), long(text.runs().size() / 2))).range);
    AttributedString copy;
    copy.append(text);
    EXPECT_EQ(copy, text);
    EXPECT_TRUE(matches(text.substring({0, text.length()}), model));
}

// A text styled range by range, as a chat message's mentions and links are, in an order that
// lands every range in the middle of the runs made before: each range costs the logarithm of the
// runs, where it cost all of them (some 10 minutes of processor time for these ranges).
TEST(AttributedRuns, StylingRangeByRangeCostsTheRangesNotTheirSquare) {
    constexpr std::size_t kRanges = 100'000;
    const auto run = orvtest::runLimitedChild(
        [] {
            AttributedString text(std::string(4 * kRanges, 'a'), TextAttributes::withFont(Font::systemFont(12)));
            TextAttributes red = TextAttributes::withColor(Color::red()), blue = TextAttributes::withColor(Color::blue());
            // Every other range first, then those between: the second half splits runs inside.
            for (std::size_t pass = 0; pass < 2; ++pass)
                for (std::size_t i = pass; i < kRanges; i += 2)
                    text.addAttributes(i % 4 < 2 ? red : blue, {4 * i + 1, 2});
            return text.runs().size() == 2 * kRanges + 1 ? 0 : 3;
        },
        2 * orvtest::kCpuScale);
    EXPECT_TRUE(run.exited) << "ended by signal " << run.status << " after " << run.cpuSeconds << " s";
    EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace plat
