#pragma once
// Model objects written as JSON text: an adopter lists its JSON keys and answers each by key.
// Texts, whole numbers (booleans as 1 and 0), other finite numbers, lists of texts, nested
// adopters and lists of adopters are written; any other value, and a key without a value, is left
// out altogether.
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace mirelo {

class Serializable {
public:
    virtual ~Serializable() = default;
    // The keys to write, in the order they are read.
    virtual std::vector<std::string> jsonProperties() const = 0;
    // An adopter that is also a plat::Object answers both protocols with one override.
    virtual plat::Value valueForKey(const std::string& key) const = 0;
};

// Nested adopters are held in values as objects (plat::Object that also adopt Serializable).
plat::Dictionary dictionaryRepresentation(const Serializable& object);
// Compact JSON in the platform writer's form ("/" as "\/"); keys in no particular order.
std::string jsonString(const Serializable& object);

}  // namespace mirelo
