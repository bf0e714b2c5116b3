/*
 * Reads numbers, flags and texts out of loosely typed JSON, giving a default or an absent result
 * where the value does not fit. The numeric readings rest on a few helpers: one for the range and
 * truncation of doubles, one for which texts count as numbers, and two that parse such texts. The
 * public readings choose among them by the value's kind. The text readings take a plain
 * string_view, so JSON values and indexed values share one rule for what a text means. valueOf
 * rebuilds a Boost.JSON value from an indexed one.
 */
#include "model/ValueReadings.h"

#include <charconv>
#include <cmath>

namespace mirelo::readings {

std::optional<std::int64_t> integerOfDouble(double d) {
    // 2^63 is exact as a double; the upper bound is exclusive.
    if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    // Truncates toward zero: 2.9 gives 2, -2.9 gives -2. The test above is what keeps the cast
    // defined, since converting NaN or an out-of-range double to an integer is undefined
    // behaviour.
    return static_cast<std::int64_t>(d);
}

namespace {

std::optional<std::int64_t> integerOfNumber(const JSONValue& v) {
    if (v.is_int64()) return v.get_int64();
    if (v.is_uint64()) {
        // Compared as unsigned before the cast, so 9223372036854775808 gives none and not a
        // negative number.
        if (v.get_uint64() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(v.get_uint64());
    }
    if (v.is_double()) return integerOfDouble(v.get_double());
    return std::nullopt;
}

// A whole text of the form [+-]digits[.digits][e[+-]digits]; no spaces, no "inf" or "nan".
bool isDecimalText(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Digits on both sides of the point are counted together, so "5." and ".5" pass, while ".",
    // "+" and the empty text do not.
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
        // An exponent needs digits of its own: "1e" and "1e+" are refused.
        if (expDigits == 0) return false;
    }
    return i == s.size();
}

std::string_view withoutPlus(std::string_view s) {
    // std::from_chars takes a leading minus but no plus, so the plus is dropped first. Callers
    // test with isDecimalText beforehand, which has by then refused "+-5".
    return !s.empty() && s.front() == '+' ? s.substr(1) : s;
}

std::optional<double> doubleOfText(std::string_view s) {
    // Needed ahead of from_chars, which by itself would accept "inf" and "nan".
    if (!isDecimalText(s)) return std::nullopt;
    s = withoutPlus(s);
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    // An overflowing text such as "1e999" passes the form test and is refused here, by the error
    // code.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<std::int64_t> integerOfText(std::string_view s) {
    if (!isDecimalText(s)) return std::nullopt;
    std::string_view digits = withoutPlus(s);
    std::int64_t i = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), i);
    // The integer parse goes first because a double has only 53 bits of precision:
    // "9007199254740993" comes out exact here but would end in 2 by way of a double. "12.7" and
    // "1e3" stop this parse before their end and go through the double, to 12 and 1000.
    if (ec == std::errc() && end == digits.data() + digits.size()) return i;
    if (auto d = doubleOfText(s)) return integerOfDouble(*d);
    return std::nullopt;
}

}  // namespace

std::optional<double> decimalNumber(std::string_view text) { return doubleOfText(text); }

std::int64_t textIntegerOrZero(std::string_view text) {
    // Only the exact "true" is special; "false", "True" and "yes" are no decimal texts and end as
    // 0.
    if (text == "true") return 1;
    return integerOfText(text).value_or(0);
}

double textNumberOrZero(std::string_view text) {
    if (text == "true") return 1;
    return doubleOfText(text).value_or(0);
}

bool textFlag(std::string_view text) {
    if (text == "true") return true;
    auto d = doubleOfText(text);
    // Fractions count: "0.5" is true here, although textIntegerOrZero makes 0 of it.
    return d && *d != 0;
}

std::optional<std::string> text(const JSONValue* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->get_string());
}

std::string textOrEmpty(const JSONValue* value) { return text(value).value_or(std::string()); }

std::optional<std::int64_t> integer(const JSONValue* value) {
    return value ? integerOfNumber(*value) : std::nullopt;
}

std::int64_t integerOrZero(const JSONValue* value) {
    if (!value) return 0;
    // Booleans and texts are dealt with first because integerOfNumber gives none for them; null,
    // arrays and objects go on to it and end as 0.
    if (value->is_bool()) return value->get_bool() ? 1 : 0;
    if (value->is_string()) {
        const auto& s = value->get_string();
        return textIntegerOrZero(std::string_view(s.data(), s.size()));
    }
    return integerOfNumber(*value).value_or(0);
}

double numberOrZero(const JSONValue* value) {
    if (!value) return 0;
    if (value->is_bool()) return value->get_bool() ? 1 : 0;
    if (value->is_string()) {
        const auto& s = value->get_string();
        return textNumberOrZero(std::string_view(s.data(), s.size()));
    }
    return number(value).value_or(0);
}

bool flag(const JSONValue* value) {
    if (!value) return false;
    if (value->is_bool()) return value->get_bool();
    if (value->is_string()) {
        const auto& s = value->get_string();
        return textFlag(std::string_view(s.data(), s.size()));
    }
    auto d = number(value);
    return d && *d != 0;
}

const JSONObject& objectOrEmpty(const JSONValue* value) {
    // Static, so that the returned reference stays valid after the call. A reference to a real
    // member map lasts only as long as the value that holds it.
    static const JSONObject empty;
    const JSONObject* o = object(value);
    return o ? *o : empty;
}

std::optional<std::vector<std::string>> textList(const JSONValue* value) {
    const auto* elements = list(value);
    if (!elements) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(elements->size());
    for (const auto& element : *elements) {
        // One element that is no text discards the whole list: ["a", 1] gives none, not ["a"]. An
        // empty array gives an empty list, which is not the same as none.
        if (!element.is_string()) return std::nullopt;
        texts.emplace_back(element.get_string());
    }
    return texts;
}

std::optional<std::vector<std::string>> textList(const IndexedValue* value) {
    const auto* elements = list(value);
    if (!elements) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(elements->count);
    // Qualified because the local variable hides the function of that name. The elements have to
    // be walked by the iterator, not indexed, since a nested array or object spans several slots.
    for (const IndexedValue* element : readings::elements(elements)) {
        if (!detail::isText(element)) return std::nullopt;
        texts.emplace_back(element->textView());
    }
    return texts;
}

JSONValue valueOf(const IndexedValue* value) {
    // An absent value becomes JSON null, so the result no longer tells a missing value from a null
    // one.
    if (!value) return JSONValue();
    using Kind = IndexedValue::Kind;
    switch (value->kind) {
        case Kind::object: {
            // A repeated key keeps its first place and its last value, as the parser makes it.
            // Recurses as deep as the value nests: no more than the levels the index reader makes
            // such values of (SimdjsonDecoding.cpp).
            boost::json::object made;
            made.reserve(value->count);
            forEachMember(value, [&made](std::string_view key, const IndexedValue* member) {
                made.insert_or_assign(key, valueOf(member));
            });
            return made;
        }
        case Kind::array: {
            boost::json::array made;
            made.reserve(value->count);
            // count is the number of direct elements, and the walk steps over what each one holds,
            // so every element is converted once, with its contents handled by the recursive call.
            for (const IndexedValue* element : elements(value)) made.push_back(valueOf(element));
            return made;
        }
        case Kind::key:
        // The characters are copied into the new value, so it does not depend on the memory that
        // the indexed values point into.
        case Kind::string: return JSONValue(value->textView());
        case Kind::signedInteger: return JSONValue(value->signedInteger);
        case Kind::unsignedInteger: return JSONValue(value->unsignedInteger);
        case Kind::real: return JSONValue(value->real);
        case Kind::boolean: return JSONValue(value->boolean);
        case Kind::null: return JSONValue(nullptr);
    }
    return JSONValue();
}

}  // namespace mirelo::readings
