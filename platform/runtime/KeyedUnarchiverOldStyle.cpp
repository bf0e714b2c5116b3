// The unarchiver's non-keyed calls: generic keys, values and arrays of Objective-C types.
#include "runtime/KeyedArchive.h"

#include <cmath>
#include <cstring>

#include "runtime/KeyedArchiveSupport.h"

namespace plat::runtime {

// ---- non-keyed calls ----

std::string NSKeyedUnarchiver1::nextGenericKey() {
    // The number depends only on how many keys were taken before, so non-keyed reads must follow
    // the order in which the values were written. With genericKey_ at 3 this gives "$3" and leaves
    // 4.
    std::string key(1, '$');
    key += std::to_string(genericKey_++);
    return key;
}

Value NSKeyedUnarchiver1::decodeGenericObject(const std::string& key) {
    if (!opened_) return Value();
    // Generic keys are stored as they are written, "$" included.
    if (plist_) return decodeObjectFromContainers(key);
    // In a binary archive the entry must be a UID leading to the object. A missing key or an
    // inline value gives an empty Value.
    auto at = valueOffset(key);
    std::uint64_t uid = 0;
    if (!at || !binaryPlistUID(bytes_, length_, *at, trailer_, uid)) return Value();
    return decodeObjectForUID(uid);
}

// The key is taken before the lookup, so a call that finds nothing still uses one up.
Value NSKeyedUnarchiver1::decodeObject() { return decodeGenericObject(nextGenericKey()); }

namespace {

// Copies a plain number bytewise. The caller's size must equal sizeof(T) exactly: an 8-byte
// destination is refused for 'i'.
template <class T>
void store(void* at, std::size_t size, T value) {
    if (size != sizeof(T)) raise(kInvalidArgumentException, "Unsupported type");
    std::memcpy(at, &value, sizeof(T));
}

// Used for Value and std::string, which need real assignment, so the address must already hold a
// constructed T.
template <class T>
T& destination(void* at, std::size_t size) {
    if (size != sizeof(T)) raise(kInvalidArgumentException, "Unsupported type");
    return *static_cast<T*>(at);
}


}  // namespace

void NSKeyedUnarchiver1::decodeValueOfObjCType(const char* type, void* at, std::size_t size) {
    refuseWhenFinished();
    if (!type) raise(kInvalidArgumentException, "NULL type");
    if (!at) raise(kInvalidArgumentException, "NULL address");
    char c = type[0];
    if (c == '[') {
        std::size_t count = 0;
        const char* p = type + 1;
        while (*p >= '0' && *p <= '9' && count < (std::size_t(1) << 32)) count = count * 10 + std::size_t(*p++ - '0');
        if (*p == ']' || *p == '\0') raise(kInvalidArgumentException, "Malformed array type encoding");
        // For "[12i]" the loop leaves count at 12 and p at "i]", and dropping the bracket gives
        // "i". "[i]" leaves count at 0, which decodeArrayOfObjCType refuses.
        std::string element(p, std::strlen(p) - (p[std::strlen(p) - 1] == ']' ? 1 : 0));
        decodeArrayOfObjCType(element.c_str(), count, at, size);
        return;
    }
    static const std::string kKnown = "cCsSiIlLqQfd@#:*%";
    if (c == '\0' || kKnown.find(c) == std::string::npos)
        raise(kInvalidArgumentException, std::string("Unsupported type: ") + c);
    // Taken only once the type is accepted, so an unsupported one leaves the key sequence where it
    // was.
    std::string key = nextGenericKey();
    // Numbers are stored inline; objects by reference.
    Value value;
    if (plist_) {
        const Value* found = containerValue(key);
        if (found && !uidValue(*found)) {
            value = *found;
            // An inline value bypasses decodeObjectFromContainers, so the array position has to be
            // moved on here.
            if (containers_.back().value->array()) ++containers_.back().next;
        } else {
            value = decodeObjectFromContainers(key);
        }
    } else if (auto offset = valueOffset(key)) {
        std::uint64_t uid = 0;
        // binaryPlistUID tells a reference from an inline value, which is read in place. Without
        // an offset, value stays empty.
        if (binaryPlistUID(bytes_, length_, *offset, trailer_, uid)) value = decodeObjectForUID(uid);
        else readBinaryPlistObject(bytes_, length_, *offset, trailer_, 0, &cache_, nullptr, 0, value);
    }
    // Width follows the type code, not the host's C types: 'l' takes 4 bytes, 'q' takes 8. Signed
    // and unsigned codes share a case because the bits are the same: -5 for 'c' is stored as 0xFB.
    switch (c) {
        case 'c':
        case 'C': return store(at, size, std::uint8_t(integerOf(value)));
        case 's':
        case 'S': return store(at, size, std::uint16_t(integerOf(value)));
        case 'i':
        case 'I':
        case 'l':
        case 'L': return store(at, size, std::uint32_t(integerOf(value)));
        case 'q':
        case 'Q': return store(at, size, std::int64_t(integerOf(value)));
        case 'f': return store(at, size, float(value.number().value_or(0)));
        case 'd': return store(at, size, value.number().value_or(0));
        case '@': destination<Value>(at, size) = value; return;
        case '#': {
            // Only a registered class is ever named; nothing is looked up beyond the registry.
            auto& out = destination<std::string>(at, size);
            // A value that is not a string and a name that is not registered both come out as an
            // empty string.
            auto* name = value.string();
            out = name && classForClassName(*name) ? *name : std::string();
            return;
        }
        default: {  // ':', '*', '%': text, never anything callable
            auto& out = destination<std::string>(at, size);
            auto* text = value.string();
            out = text ? *text : std::string();
            return;
        }
    }
}

void NSKeyedUnarchiver1::decodeValuesOfObjCTypes(const char* types,
                                                 std::initializer_list<std::pair<void*, std::size_t>> at) {
    if (!types) raise(kInvalidArgumentException, "NULL type");
    auto destination = at.begin();
    for (const char* p = types; *p; ++p) {
        if (destination == at.end()) raise(kInvalidArgumentException, "NULL address");
        // Each character is a type of its own, so "id" fills two destinations, an 'i' and then a
        // 'd'. "[3i]" cannot be used here: '[' arrives alone and is refused as malformed.
        char one[2] = {*p, '\0'};
        decodeValueOfObjCType(one, destination->first, destination->second);
        ++destination;
    }
}


void NSKeyedUnarchiver1::decodeArrayOfObjCType(const char* type, std::size_t count, void* at, std::size_t size) {
    refuseWhenFinished();
    if (!type) raise(kInvalidArgumentException, "NULL type");
    if (!at) raise(kInvalidArgumentException, "NULL array");
    if (count == 0) raise(kInvalidArgumentException, "Zero count");
    if (type[0] == '(' || type[0] == '{' || type[0] == '[' || type[0] == '\0')
        raise(kInvalidArgumentException, "Unsupported type");
    // The whole array sits under one generic key as a single OldStyleArray, so one key is used
    // whatever the count. The argument checks above run before it is taken.
    Value decoded = decodeObject();
    auto array = decoded.objectAs<OldStyleArray>();
    if (!array) raiseUnarchive("Decoded object was not an array of objects");
    array->fill(type[0], count, at, size);
}

}  // namespace plat::runtime
