/*
 * Checks the small readers that turn a JSON value, or a null pointer, into text, numbers, flags,
 * objects and lists. Each scalar kind has a strict reader, which gives nullopt for the wrong kind,
 * and a lenient one, which converts what it can and otherwise gives a default. member() returns a
 * pointer that the readers accept even when it is null, so lookups can be chained without checks
 * in between.
 */
#include <gtest/gtest.h>

#include <limits>

#include "foundation/Json.h"
#include "model/ValueReadings.h"

namespace r = mirelo::readings;

namespace {

// The result is dereferenced unchecked, so the text has to be valid JSON.
boost::json::value parsed(const char* text) { return *plat::json::parse(text); }

// Keys match with their case, and an array is not searched by index text. Looking in a missing
// member gives null again, so a chain ends quietly.
TEST(ValueReadings, MemberLookupIsExactAndOnlyInObjects) {
    auto doc = parsed(R"({"a": {"b": 1}, "list": [1, 2], "Key": 3})");
    EXPECT_NE(r::member(doc, "a"), nullptr);
    EXPECT_EQ(r::member(doc, "key"), nullptr);
    EXPECT_EQ(r::member(r::member(doc, "list"), "0"), nullptr);
    EXPECT_EQ(r::member(r::member(doc, "missing"), "b"), nullptr);
    EXPECT_EQ(r::integer(r::member(r::member(doc, "a"), "b")), 1);
}

// The strict readers take only JSON numbers, while the lenient ones also read numeric strings and
// booleans: "12.7" gives 12 and 12.7. Fractions are cut toward zero, so -7.9 becomes -7. A number
// too large for 64 signed bits has no integer but still reads as a double. A leading space or
// "inf" makes a string count as 0. The flag is true in just those rows where numberOrZero is not
// 0.
TEST(ValueReadings, EachReadingOfEachKind) {
    struct Case {
        const char* json;
        std::optional<std::string> text;
        std::string textOrEmpty;
        std::optional<std::int64_t> integer;
        std::int64_t integerOrZero;
        std::optional<double> number;
        double numberOrZero;
        bool flag;
    };
    const auto none = std::nullopt;
    const Case cases[] = {
        {"\"abc\"", "abc", "abc", none, 0, none, 0, false},
        {"\"12.7\"", "12.7", "12.7", none, 12, none, 12.7, true},
        {"\"-3e2\"", "-3e2", "-3e2", none, -300, none, -300, true},
        {"\"0\"", "0", "0", none, 0, none, 0, false},
        {"\" 5\"", " 5", " 5", none, 0, none, 0, false},
        {"\"inf\"", "inf", "inf", none, 0, none, 0, false},
        {"\"true\"", "true", "true", none, 1, none, 1, true},
        {"\"false\"", "false", "false", none, 0, none, 0, false},
        {"12", none, "", 12, 12, 12, 12, true},
        {"-7.9", none, "", -7, -7, -7.9, -7.9, true},
        {"0.0", none, "", 0, 0, 0, 0, false},
        {"1e300", none, "", none, 0, 1e300, 1e300, true},
        {"18446744073709551615", none, "", none, 0, 18446744073709551615.0, 18446744073709551615.0, true},
        {"9223372036854775807", none, "", INT64_MAX, INT64_MAX, 9223372036854775807.0, 9223372036854775807.0, true},
        {"true", none, "", none, 1, none, 1, true},
        {"false", none, "", none, 0, none, 0, false},
        {"null", none, "", none, 0, none, 0, false},
        {"[1]", none, "", none, 0, none, 0, false},
        {"{}", none, "", none, 0, none, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto v = parsed(c.json);
        EXPECT_EQ(r::text(&v), c.text);
        EXPECT_EQ(r::textOrEmpty(&v), c.textOrEmpty);
        EXPECT_EQ(r::integer(&v), c.integer);
        EXPECT_EQ(r::integerOrZero(&v), c.integerOrZero);
        EXPECT_EQ(r::number(&v), c.number);
        EXPECT_DOUBLE_EQ(r::numberOrZero(&v), c.numberOrZero);
        EXPECT_EQ(r::flag(&v), c.flag);
    }
}

// An absent value gives the same results as a JSON null in the table above.
TEST(ValueReadings, AbsentGivesEachDefault) {
    const r::JSONValue* absent = nullptr;
    EXPECT_EQ(r::text(absent), std::nullopt);
    EXPECT_EQ(r::textOrEmpty(absent), "");
    EXPECT_EQ(r::integer(absent), std::nullopt);
    EXPECT_EQ(r::integerOrZero(absent), 0);
    EXPECT_EQ(r::number(absent), std::nullopt);
    EXPECT_EQ(r::numberOrZero(absent), 0);
    EXPECT_FALSE(r::flag(absent));
    EXPECT_EQ(r::object(absent), nullptr);
    EXPECT_TRUE(r::objectOrEmpty(absent).empty());
    EXPECT_EQ(r::list(absent), nullptr);
}

// Arrays and objects don't stand in for each other: the wrong kind gives null, or an empty object
// from objectOrEmpty.
TEST(ValueReadings, ObjectsAndLists) {
    auto doc = parsed(R"({"o": {"x": 1}, "l": [1, 2, 3]})");
    ASSERT_NE(r::object(r::member(doc, "o")), nullptr);
    EXPECT_EQ(r::objectOrEmpty(r::member(doc, "o")).size(), 1u);
    EXPECT_EQ(r::object(r::member(doc, "l")), nullptr);
    EXPECT_TRUE(r::objectOrEmpty(r::member(doc, "l")).empty());
    ASSERT_NE(r::list(r::member(doc, "l")), nullptr);
    EXPECT_EQ(r::list(r::member(doc, "l"))->size(), 3u);
    EXPECT_EQ(r::list(r::member(doc, "o")), nullptr);
}

}  // namespace
