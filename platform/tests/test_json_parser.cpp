// The program's JSON parser: Boost.JSON's values and errors, every number that is no 64-bit
// integer read to the double nearest to it, which Boost.JSON 1.81's own reading often is not.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/JsonParser.h"
#include "foundation/Process.h"
#include "testing/TestSupport.h"

namespace {

namespace bj = boost::json;

std::string bitsOf(double value) {
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%016" PRIx64, std::bit_cast<std::uint64_t>(value));
    return buffer;
}

// The number `text` read by plat::json::parse alone, as the first element of a list followed by
// more text (Boost.JSON reads a number another way where 33 bytes or more follow it), and last in a
// list; the values must be the same.
bj::value readEveryWay(const std::string& text) {
    bj::error_code error;
    const bj::value alone = plat::json::parse(text, error);
    EXPECT_FALSE(error) << text;
    const auto first = plat::json::parse("[" + text + ", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]");
    const auto last = plat::json::parse("[1," + text + "]");
    EXPECT_TRUE(first && last) << text;
    if (!first || !last) return alone;
    for (const bj::value& other : {first->as_array().front(), last->as_array().back()}) {
        EXPECT_EQ(alone.kind(), other.kind()) << text;
        if (alone.is_double() && other.is_double()) {
            EXPECT_EQ(bitsOf(alone.get_double()), bitsOf(other.get_double())) << text;
        }
    }
    return alone;
}

TEST(JsonParser, NumbersAreReadToTheNearestDouble) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const std::pair<std::string, double> cases[] = {
        // Shortest round-trip forms Boost.JSON reads otherwise.
        {"975.7619047619047", 975.7619047619047},
        {"-56547.095238095244", -56547.095238095244},
        {"20115.047619047622", 20115.047619047622},
        {"0.30000000000000004", 0.30000000000000004},
        // A tie (to even), more digits than a double holds, more than 19 of them.
        {"9007199254740993.0", 9007199254740992.0},
        {"12345670123456789.5", 12345670123456790.0},
        {"-92233720368.54775808", -92233720368.54775808},
        {"3.14159265358979323846264338327950288", 3.141592653589793},
        // Integers beyond 64 bits are doubles.
        {"18446744073709551616", 18446744073709551616.0},
        {"-9223372036854775809", -9223372036854775808.0},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        // The edges of the doubles: beyond the largest, the smallest normal, the subnormals, below
        // half the smallest.
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"1.7976931348623158e308", 1.7976931348623157e308},
        {"1.7976931348623159e308", infinity},
        {"1e400", infinity},
        {"-1e400", -infinity},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"4.9e-324", 4.9e-324},
        {"2.4703282292062328e-324", 4.9e-324},
        {"2.4703282292062327e-324", 0.0},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"0e999999999", 0.0},
        {"-0.0", -0.0},
        // Short numbers, read as before.
        {"1.5", 1.5},
        {"-123.456", -123.456},
        {"0.000000000000001", 1e-15},
        {"1E5", 1e5},
        {"1e23", 1e23},
    };
    for (const auto& [text, nearest] : cases) {
        const bj::value read = readEveryWay(text);
        ASSERT_TRUE(read.is_double()) << text;
        EXPECT_EQ(bitsOf(read.get_double()), bitsOf(nearest)) << text;
        EXPECT_EQ(bitsOf(plat::json::numberFromText(text)), bitsOf(nearest)) << text;
    }
    // Integers of up to 64 bits keep their kinds.
    EXPECT_EQ(readEveryWay("9223372036854775807"), bj::value(std::int64_t(9223372036854775807)));
    EXPECT_EQ(readEveryWay("-9223372036854775808"), bj::value(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ(readEveryWay("9223372036854775808"), bj::value(std::uint64_t(9223372036854775808u)));
    EXPECT_EQ(readEveryWay("18446744073709551615"), bj::value(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_TRUE(readEveryWay("-0").is_int64());
}

// Sixteen thousand numbers of every form, read by the parser in and out of lists and by Python's
// float(), an independent reader that rounds to the nearest double: the same bits.
TEST(JsonParser, EveryNumberReadsAsAnIndependentReaderReadsIt) {
    std::vector<std::string> texts;
    std::uint64_t state = 88172645463325252u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    char buffer[64];
    for (int i = 0; i < 1500; ++i) {
        // A double of any magnitude (subnormals and the largest included), NaN and infinity aside.
        double random = std::bit_cast<double>(next());
        if (!std::isfinite(random)) continue;
        // A measure as the service computes it, and its shortest round-trip form.
        const double measure = static_cast<double>(next() % 2000000) / 3.0 / 7.0;
        for (double value : {random, measure, -measure}) {
            texts.emplace_back(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
            // Longer than it needs to be, and a little off a double.
            std::snprintf(buffer, sizeof buffer, "%.17g", value);
            texts.emplace_back(buffer);
            std::snprintf(buffer, sizeof buffer, "%.25g", value);
            texts.emplace_back(buffer);
        }
        // Up to 15 digits with a point, no exponent: the short numbers.
        const std::uint64_t whole = next() % 1000000, fractionDigits = 1 + next() % 9;
        std::string shortNumber = (next() % 2 ? "-" : "") + std::to_string(whole) + ".";
        for (std::uint64_t d = 0; d < fractionDigits; ++d)
            shortNumber += static_cast<char>('0' + next() % 10);
        texts.push_back(shortNumber);
        // Digits of any length with an exponent of any size.
        std::string digitsAndExponent = std::to_string(1 + next() % 9);
        for (std::uint64_t n = next() % 30; n > 0; --n)
            digitsAndExponent += static_cast<char>('0' + next() % 10);
        digitsAndExponent += "e" + std::to_string(static_cast<int>(next() % 700) - 350);
        texts.push_back(digitsAndExponent);
    }
    // JSON's grammar: no "+" or leading zeros, a digit before any point.
    std::vector<std::string> numbers;
    for (std::string& text : texts) {
        if (text.find('.') == std::string::npos && text.find('e') == std::string::npos &&
            text.find("inf") == std::string::npos)
            text += ".0";
        if (auto e = text.find("e+"); e != std::string::npos) text.erase(e + 1, 1);
        numbers.push_back(text);
    }

    orvtest::TempHome home;
    const std::string listed = home.path() + "/numbers.txt";
    std::string lines;
    for (const std::string& n : numbers) lines += n + "\n";
    ASSERT_TRUE(plat::fs::writeAtomically(listed, lines));
    const auto python = plat::runProcess(
        "python3", {"-c",
                    "import struct, sys\n"
                    "for line in open(sys.argv[1]):\n"
                    "    print('%016x' % struct.unpack('<Q', struct.pack('<d', float(line)))[0])\n",
                    listed});
    ASSERT_TRUE(python && python->exitStatus == 0)
        << (python ? python->errorOutput : "python3 did not start");
    std::istringstream expected(python->output);

    // All of them in one list too, each followed by the rest.
    std::string list = "[";
    for (const std::string& n : numbers) list += n + ",";
    list.back() = ']';
    const auto inList = plat::json::parse(list);
    ASSERT_TRUE(inList && inList->is_array());
    ASSERT_EQ(inList->as_array().size(), numbers.size());
    int differing = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        std::string bits;
        ASSERT_TRUE(std::getline(expected, bits));
        bj::error_code error;
        const bj::value alone = plat::json::parse(numbers[i], error);
        ASSERT_FALSE(error) << numbers[i];
        for (const bj::value* read : {&alone, &inList->as_array()[i]}) {
            if (!read->is_double() || bitsOf(read->get_double()) != bits) {
                if (++differing <= 10) ADD_FAILURE() << numbers[i] << " read as " << bj::serialize(*read);
            }
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(numbers.size(), 15000u);
}

// Everything but numbers is Boost.JSON's: the same values, the same errors, the same caps.
TEST(JsonParser, ValuesAndErrorsAreBoostJsonsOwn) {
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const std::string texts[] = {
        R"({"a":1,"b":[true,false,null,"s\u00e9\n",-0,1.5,{"c":{}}],"a":"dup","d":18446744073709551615})",
        " [1, 2] \n",
        "[]",
        "{}",
        "\"text\"",
        "null",
        "7",
        "",
        " ",
        "{",
        "[1,]",
        "{\"a\" 1}",
        "[1] x",
        "[1] [2]",
        "01",
        "1.",
        ".5",
        "+1",
        "NaN",
        "[\"\x01\"]",
        "1e2147483648",
        "\"\\ud800\"",
        deep,
    };
    bj::parse_options shallow;
    shallow.max_depth = 32;
    for (const std::string& text : texts) {
        for (const bj::parse_options& options : {bj::parse_options(), shallow}) {
            bj::error_code ours, boosts;
            const bj::value mine = plat::json::parse(text, ours, {}, options);
            const bj::value theirs = bj::parse(text, boosts, {}, options);
            EXPECT_EQ(ours, boosts) << text;
            EXPECT_EQ(mine, theirs) << text;
        }
    }
    // Made with the storage given, a parser reused.
    bj::monotonic_resource arena;
    bj::error_code error;
    const bj::value inArena = plat::json::parse(R"({"list":[1,2.25]})", error, &arena);
    ASSERT_FALSE(error);
    EXPECT_EQ(inArena.storage().get(), &arena);
    plat::json::Parser parser;
    for (const char* text : {"[1.5]", "{\"x\":975.7619047619047}", "[[]]"}) {
        parser.reset();
        parser.write(text, std::strlen(text), error);
        ASSERT_FALSE(error) << text;
        EXPECT_EQ(parser.release(), *plat::json::parse(text)) << text;
    }
}

}  // namespace
