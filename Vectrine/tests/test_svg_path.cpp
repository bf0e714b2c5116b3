// Path data: commands, numbers and the built path, and agreement with an independent reader
// (npm svgpath) on the grammar both share.
#include <Vectrine/SVGPath.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "foundation/Process.h"
#include "testing/TestSupport.h"

using Vectrine::SVGCommand;
using Vectrine::SVGPath;
using Kind = SVGCommand::Kind;
using plat::Point;

namespace {

// Marks a value that must be NaN in the expected lists. NaN equals nothing, itself included, so
// ParseNumbers tests for it with isnan.
constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();

// Text form of a command for exact comparison: kind and the points that kind uses.
std::string describe(const SVGCommand& c) {
    // The default stream format writes 10.0 as "10" and NaN as "nan", and the expected strings are
    // spelled that way.
    std::ostringstream out;
    auto point = [&](Point p) { out << " (" << p.x << "," << p.y << ")"; };
    switch (c.type) {
        case Kind::move:
            out << "move";
            point(c.point);
            break;
        case Kind::line:
            out << "line";
            point(c.point);
            break;
        case Kind::quadCurve:
            out << "quad";
            point(c.control1);
            point(c.point);
            break;
        case Kind::cubeCurve:
            out << "cubic";
            point(c.control1);
            point(c.control2);
            point(c.point);
            break;
        case Kind::close:
            out << "close";
            break;
    }
    return out.str();
}

// Parses the whole text and gives one string per command, in order, so a test compares the count,
// the kinds and the points at once.
std::vector<std::string> describe(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& c : SVGPath(text).commands) out.push_back(describe(c));
    return out;
}

struct CommandCase {
    std::string text;
    std::vector<std::string> expected;
};

}  // namespace

TEST(SVGPath, CommandsOfEachLetter) {
    // Numbers are taken in groups of the size the letter needs, and an incomplete last group is
    // dropped: "L 10" draws nothing. That is also why the space before a letter shows up after H
    // and V but not after M or L, where the extra NaN has no partner. A smooth curve mirrors the
    // last control point: (5,5) about (10,0) gives (15,-5). "A" is no command letter here, so its
    // seven numbers stay with the move as three pairs, and the last 10 is left over.
    const std::vector<CommandCase> cases = {
        {"M10 10L20 10L20 20Z", {"move (10,10)", "line (20,10)", "line (20,20)", "close"}},
        {"m 10 10 l 10 0 l 0 10 z", {"move (10,10)", "line (20,10)", "line (20,20)", "close"}},
        // The space before the next letter ends the numbers with one that is not a number, which
        // makes one more horizontal line; it is no current point for what follows.
        {"M0 0 H 5 V 7", {"move (0,0)", "line (5,0)", "line (nan,0)", "line (5,7)"}},
        {"M1 2 h 3 v 4", {"move (1,2)", "line (4,2)", "line (nan,2)", "line (4,6)"}},
        {"M0 0H5V7", {"move (0,0)", "line (5,0)", "line (5,7)"}},
        {"M0 0 Q 5 5 10 0 T 20 0", {"move (0,0)", "quad (5,5) (10,0)", "quad (15,-5) (20,0)"}},
        {"M0 0 C 0 5 5 5 5 0 S 10 -5 10 0",
         {"move (0,0)", "cubic (0,5) (5,5) (5,0)", "cubic (5,-5) (10,-5) (10,0)"}},
        // Relative smooth forms reflect about the current point as well.
        {"M0 0 q 5 5 10 0 t 10 0", {"move (0,0)", "quad (5,5) (10,0)", "quad (15,-5) (20,0)"}},
        {"M0 0 c 0 5 5 5 5 0 s 5 -5 5 0",
         {"move (0,0)", "cubic (0,5) (5,5) (5,0)", "cubic (5,-5) (10,-5) (10,0)"}},
        // A smooth curve after another kind mirrors the current point onto itself.
        {"M1 1 L 4 4 S 5 5 6 6", {"move (1,1)", "line (4,4)", "cubic (4,4) (5,5) (6,6)"}},
        {"M 10 20 30 40", {"move (10,20)", "move (30,40)"}},
        {"M0 0 L 10", {"move (0,0)"}},
        {"M0 0 A 5 5 0 0 1 10 10", {"move (0,0)", "move (5,5)", "move (0,0)", "move (1,10)"}},
        {"10 20", {"move (10,20)"}},
        {"m 5 5", {"move (5,5)"}},
        // After a close a relative command starts from (0, 0).
        {"M5 5 L 6 6 z l 1 1", {"move (5,5)", "line (6,6)", "close", "line (1,1)"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.text), c.expected) << c.text;
}

TEST(SVGPath, ShortGroupWithSeparatorAtTheEndGivesNaN) {
    // The space after 30 yields a NaN, which completes the pair (30, NaN). Without that space 30
    // would have no partner and would be dropped.
    SVGPath parsed("M0 0 L 10 20 30 ");
    ASSERT_EQ(parsed.commands.size(), 3u);
    EXPECT_EQ(parsed.commands[2].point.x, 30);
    EXPECT_TRUE(std::isnan(parsed.commands[2].point.y));
}

TEST(SVGPath, ParseNumbers) {
    struct Case {
        std::string text;
        std::vector<double> expected;
    };
    // A minus starts a new number except right after an exponent letter, so "10-5" is two numbers
    // and "1e-5" is one. Text with a numeric beginning keeps that part: "1.5.5" gives 1.5 and "1e"
    // gives 1. The non-breaking space literal is split in two because a hex escape would otherwise
    // take the 6 as one more digit.
    const std::vector<Case> cases = {
        {"10,20", {10, 20}},
        {"10 20", {10, 20}},
        {"10-5", {10, -5}},
        {"1e-5", {1e-5}},
        {"1.5.5", {1.5}},
        {"2E3", {2000}},
        {"-.5", {-0.5}},
        {"1e", {1}},
        {"", {nan_}},
        {"7 ", {7, nan_}},
        {"-", {nan_}},
        {"3 x4", {3, 4}},
        {"1e999", {INFINITY}},
        {"5\xC2\xA0"
         "6",
         {5, 6}},
    };
    for (const auto& c : cases) {
        auto values = SVGPath::parseNumbers(c.text);
        // Stops the test on a different count, since the loop below indexes both lists by the same
        // i.
        ASSERT_EQ(values.size(), c.expected.size()) << c.text;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (std::isnan(c.expected[i]))
                EXPECT_TRUE(std::isnan(values[i])) << c.text;
            else
                EXPECT_DOUBLE_EQ(values[i], c.expected[i]) << c.text;
        }
    }
}

TEST(SVGPath, NumbersIgnoreTheUserLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // A copy is needed: a later setlocale call may overwrite the string that the returned pointer
    // refers to.
    std::string saved = previous ? previous : "C";
    // In these locales the decimal sign is a comma, so a reader that follows the locale would stop
    // at the point and read "1.5" as 1. If neither is installed the locale stays as it was, and
    // the checks run without that challenge.
    bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    auto values = SVGPath::parseNumbers("1.5,2");
    // Restored before the first assertion, so that a failure cannot leave the changed locale to
    // later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(values.size(), 2u) << (switched ? "comma locale" : "no comma locale installed");
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], 2);
}

TEST(SVGPath, LettersCountOnlyAsWholeCharacters) {
    // "L" with a combining acute accent is not a line letter: its numbers stay with the move.
    EXPECT_EQ(describe("M1 2 L\xCC\x81 3 4"), (std::vector<std::string>{"move (1,2)", "move (3,4)"}));
    // Here the accented letter is a character of its own in front of the L, so the L still counts
    // and 3 4 becomes a line.
    EXPECT_EQ(describe("M1 2 \xC3\xA9L 3 4"), (std::vector<std::string>{"move (1,2)", "line (3,4)"}));
    // Bytes that are not UTF-8 separate numbers and break nothing.
    EXPECT_EQ(describe("M1\xFF"
                       "2 L3 4"),
              (std::vector<std::string>{"move (1,2)", "line (3,4)"}));
}

TEST(SVGPath, BuildPathLeavesOutNonFinitePointsAndSegmentsBeforeTheFirstMove) {
    using Type = plat::PathElement::Type;
    // Reduces a text to the element types of its built path, which is enough to see what was left
    // out.
    auto types = [](const std::string& text) {
        std::vector<Type> out;
        auto path = SVGPath(text).buildPath();
        for (const auto& e : path->elements()) out.push_back(e.type);
        return out;
    };
    EXPECT_EQ(types("M0 0 L 10 20 30 "), (std::vector<Type>{Type::MoveToPoint, Type::AddLineToPoint}));
    // The line, curve and close in front of the first move have no subpath to belong to, so the
    // result starts at M1 1.
    EXPECT_EQ(types("L 5 5 Q 1 1 2 2 Z M1 1 L 2 2"),
              (std::vector<Type>{Type::MoveToPoint, Type::AddLineToPoint}));
    // 1e999 overflows to infinity and its move is left out. The line to (1,1) then has no start
    // and goes as well, and the path begins at M 0 0.
    EXPECT_EQ(types("M 1e999 0 L 1 1 M 0 0 C 1 1 2 2 3 3 z"),
              (std::vector<Type>{Type::MoveToPoint, Type::AddCurveToPoint, Type::CloseSubpath}));
    EXPECT_TRUE(SVGPath("").buildPath()->isEmpty());
    // Parsing gives four commands, one of them a line to (NaN,2). Building drops that one, so the
    // line to (4,6) moves up to index 2.
    auto lines = SVGPath("M1 2 h 3 v 4").buildPath();
    ASSERT_EQ(lines->elements().size(), 3u);
    EXPECT_EQ(lines->elements()[2].points, (std::vector<Point>{{4, 6}}));

    auto path = SVGPath("M0 0 Q 5 5 10 0 C 1 2 3 4 5 6 Z").buildPath();
    ASSERT_TRUE(path);
    ASSERT_EQ(path->elements().size(), 4u);
    // An element lists its control points first and its end point last.
    EXPECT_EQ(path->elements()[1].points, (std::vector<Point>{{5, 5}, {10, 0}}));
    EXPECT_EQ(path->elements()[2].points, (std::vector<Point>{{1, 2}, {3, 4}, {5, 6}}));
}

TEST(SVGPath, StopsAtTheCommandCap) {
    std::string text;
    text.reserve(SVGPath::maxCommands + 2);
    text.append("M0 0");
    // With the move this makes maxCommands + 1 commands, one more than the cap, so the last close
    // is cut off and the flag is set.
    text.append(SVGPath::maxCommands, 'Z');
    SVGPath parsed(text);
    EXPECT_TRUE(parsed.isTruncated());
    EXPECT_EQ(parsed.commands.size(), SVGPath::maxCommands);
    EXPECT_FALSE(SVGPath("M0 0 Z").isTruncated());
}

namespace {

// Path texts in the grammar both readers share: no arcs, no extra pairs after a move, only an
// absolute move after a close, and numbers that never run into each other with a second point.
std::string randomPath(std::mt19937& random) {
    std::uniform_int_distribution<int> pick(0, 1000);
    auto number = [&] {
        // Gives whole parts from -100 to 99. The optional "e-1" divides by ten, which brings
        // exponents into the comparison.
        int whole = pick(random) % 200 - 100;
        std::string text = std::to_string(whole);
        if (pick(random) % 3 == 0) text.append(".").append(std::to_string(pick(random) % 100 + 1));
        if (pick(random) % 10 == 0) text += "e-1";
        return text;
    };
    auto separator = [&](const std::string& next) {
        int s = pick(random) % 3;
        // Two numbers may touch when the second starts with a minus, as in "10-5". Before a digit
        // this choice falls through to a space, because "10" and "5" would merge into 105.
        if (s == 0 && next[0] == '-') return std::string();
        return std::string(s == 1 ? "," : " ");
    };
    const std::string letters = "LlHhVvCcSsQqTt";
    // How many numbers one group of each letter takes. M and Z are missing because the code below
    // writes them itself.
    const std::map<char, int> counts = {{'L', 2}, {'H', 1}, {'V', 1}, {'C', 6}, {'S', 4}, {'Q', 4}, {'T', 2}};
    std::string text = pick(random) % 2 ? "M" : "m";
    auto appendNumbers = [&](int count) {
        for (int i = 0; i < count; ++i) {
            std::string n = number();
            text += (i == 0 ? std::string(pick(random) % 2 ? " " : "") : separator(n)) + n;
        }
    };
    appendNumbers(2);
    int commands = 3 + pick(random) % 12;
    for (int i = 0; i < commands; ++i) {
        // About one turn in eight closes the subpath and opens the next with an absolute M, the
        // one form allowed after a close.
        if (pick(random) % 8 == 0) {
            text += pick(random) % 2 ? " Z M" : "zM";
            appendNumbers(2);
            continue;
        }
        char letter = letters[std::size_t(pick(random)) % letters.size()];
        text += " ";
        text += letter;
        int groups = 1 + pick(random) % 2;
        // Clearing bit 0x20 makes an ASCII letter upper case, so 'l' finds the entry of 'L'. With
        // two groups "L" gets four numbers, which tests that a letter repeats without being
        // written again.
        appendNumbers(counts.at(char(letter & ~0x20)) * groups);
    }
    return text;
}

}  // namespace

TEST(SVGPath, AgreesWithSvgpathOnTheCommonGrammar) {
    // The fixed seed produces the same texts on each run with a given standard library, so a
    // failure can be repeated.
    std::mt19937 random(20261214);
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) texts.push_back(randomPath(random));
    std::string input = std::string(getenv("HOME")) + "/paths.txt";
    {
        // The inner block closes the stream, which flushes the file before node opens it.
        std::ofstream out(input);
        for (const auto& t : texts) out << t << "\n";
    }
    auto run = plat::runProcess("node", {orvtest::sourceDir() + "/testing/svgpath-peer/absolute.js", input});
    ASSERT_TRUE(run);
    ASSERT_EQ(run->exitStatus, 0) << run->errorOutput;

    std::istringstream lines(run->output);
    std::string line;
    for (const auto& text : texts) {
        ASSERT_TRUE(std::getline(lines, line)) << text;
        std::vector<SVGCommand> expected;
        // H and V carry a single coordinate, so the other one must come from the current point.
        // The start is kept for the return after a close.
        Point current, start;
        std::istringstream segments(line);
        std::string segment;
        // Each output line belongs to the text at the same position. Segments are split at ';',
        // each a letter followed by its numbers in absolute coordinates.
        while (std::getline(segments, segment, ';')) {
            std::istringstream fields(segment);
            char letter;
            fields >> letter;
            std::vector<double> v;
            for (double d; fields >> d;) v.push_back(d);
            switch (letter) {
                case 'M':
                    expected.emplace_back(v[0], v[1], Kind::move), start = {v[0], v[1]};
                    break;
                case 'L':
                    expected.emplace_back(v[0], v[1], Kind::line);
                    break;
                case 'H':
                    expected.emplace_back(v[0], current.y, Kind::line);
                    break;
                case 'V':
                    expected.emplace_back(current.x, v[0], Kind::line);
                    break;
                case 'Q':
                    expected.emplace_back(v[0], v[1], v[2], v[3]);
                    break;
                case 'C':
                    expected.emplace_back(v[0], v[1], v[2], v[3], v[4], v[5]);
                    break;
                case 'Z':
                    expected.emplace_back();
                    break;
                default:
                    FAIL() << "segment " << segment;
            }
            // Must follow the switch, because it reads the command just added. After "M5 5 L6 6 Z"
            // the current point is (5,5) again, not (6,6).
            current = letter == 'Z' ? start : expected.back().point;
        }
        // Numbers that are not numbers (a separator before the next letter) draw nothing.
        std::vector<SVGCommand> ours;
        for (const auto& c : SVGPath(text).commands)
            if (std::isfinite(c.point.x) && std::isfinite(c.point.y)) ours.push_back(c);
        ASSERT_EQ(ours.size(), expected.size()) << text << "\n" << line;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i].type, expected[i].type) << text;
            if (ours[i].type == Kind::close) continue;
            // Compares the control points of lines and moves as well, so both sides must leave
            // unused ones alike. The tolerance absorbs rounding from summed relative offsets and
            // from the passage through text.
            for (auto [a, b] : {std::pair{ours[i].point, expected[i].point},
                                {ours[i].control1, expected[i].control1},
                                {ours[i].control2, expected[i].control2}}) {
                EXPECT_NEAR(a.x, b.x, 1e-9) << text << " command " << i;
                EXPECT_NEAR(a.y, b.y, 1e-9) << text << " command " << i;
            }
        }
    }
}
