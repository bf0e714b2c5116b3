/*
 * Turns a tree of Serializable objects into dictionaries and then into JSON text. Represent asks
 * an object for its keys and passes each value to convert, which calls represent again for nested
 * adopters, one level deeper each time. A single cutOff flag travels through the whole recursion,
 * so a tree that is too deep is logged once, by dictionaryRepresentation.
 */
#include "utilities/Serializable.h"

#include <cmath>
#include <optional>

#include "foundation/Json.h"
#include "foundation/Log.h"

namespace mirelo {

namespace {

// Adopters form trees; a cycle, or a tree deeper than any the parser would read back, is cut off
// here instead of exhausting the stack.
constexpr std::size_t kMaxDepth = plat::json::kMaxDepth;

// The pointer owns nothing: it is valid only while something else, such as the value, holds the
// object.
const Serializable* adopter(const plat::Value& value) {
    auto object = value.object();
    return object ? dynamic_cast<const Serializable*>(object.get()) : nullptr;
}

plat::Dictionary represent(const Serializable& object, std::size_t depth, bool& cutOff);

// An empty result means that the key is left out, not written as null.
std::optional<plat::Value> convert(const plat::Value& value, std::size_t depth, bool& cutOff) {
    if (auto text = value.string()) return plat::Value(*text);
    if (auto flag = value.boolValue()) return plat::Value(std::int64_t(*flag ? 1 : 0));
    if (auto integer = value.integer()) return plat::Value(*integer);
    if (auto real = value.real()) {
        if (!std::isfinite(*real)) return std::nullopt;
        // Whole numbers within the signed 64-bit range are written without a fraction.
        if (std::trunc(*real) == *real && *real >= -9223372036854775808.0 && *real < 9223372036854775808.0) {
            // 3.0 becomes 3, while 2.5 keeps its fraction below. The upper bound is exclusive
            // because 2^63 itself does not fit the signed type, and casting it would be undefined.
            return plat::Value(std::int64_t(*real));
        }
        return plat::Value(*real);
    }
    if (auto list = value.array()) {
        bool allTexts = true;
        for (const auto& element : *list) allTexts = allTexts && element.string();
        if (allTexts) return value;  // also the empty list
        plat::Array objects;
        // One element that is neither adopter nor within the depth drops the whole list, so a list
        // mixing texts and adopters is left out too.
        for (const auto& element : *list) {
            auto nested = adopter(element);
            if (!nested) return std::nullopt;
            // The root has depth 0, so with a limit of 3 the objects at depths 1 and 2 are written
            // and one at depth 3 is cut off.
            if (depth + 1 >= kMaxDepth) {
                cutOff = true;
                return std::nullopt;
            }
            objects.emplace_back(represent(*nested, depth + 1, cutOff));
        }
        return plat::Value(std::move(objects));
    }
    if (auto nested = adopter(value)) {
        if (depth + 1 >= kMaxDepth) {
            cutOff = true;
            return std::nullopt;
        }
        return plat::Value(represent(*nested, depth + 1, cutOff));
    }
    return std::nullopt;
}

plat::Dictionary represent(const Serializable& object, std::size_t depth, bool& cutOff) {
    plat::Dictionary result;
    for (const auto& key : object.jsonProperties()) {
        if (auto converted = convert(object.valueForKey(key), depth, cutOff))
            result[key] = std::move(*converted);
    }
    return result;
}

}  // namespace

plat::Dictionary dictionaryRepresentation(const Serializable& object) {
    bool cutOff = false;
    auto result = represent(object, 0, cutOff);
    if (cutOff)
        plat::log("ERROR: objects nested deeper than " + std::to_string(kMaxDepth) + " levels were left out");
    return result;
}

// An empty string signals failure; an object without any written key still yields an empty JSON
// object.
std::string jsonString(const Serializable& object) {
    auto json = plat::json::fromValue(plat::Value(dictionaryRepresentation(object)));
    if (!json) {
        plat::log("ERROR: The data couldn't be written because it isn't in the correct format.");
        return {};
    }
    return plat::json::write(*json);
}

}  // namespace mirelo
