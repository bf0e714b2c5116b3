#pragma once
// What the keyed archive's files share inside the runtime library (KeyedArchive.cpp: the class
// registry and the platform's own classes; KeyedArchiver.cpp; KeyedUnarchiver.cpp and
// KeyedUnarchiverOldStyle.cpp): the UID key, the exceptions they raise, key unescaping, the
// registry's storage and the old-style array of the non-keyed calls. Not for use outside it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "runtime/KeyedArchive.h"

namespace plat::runtime {

inline constexpr const char* kUIDKey = "CF$UID";

[[noreturn]] inline void raise(const char* name, std::string reason) { throw RuntimeException(name, std::move(reason)); }
[[noreturn]] inline void raiseUnarchive(std::string reason) {
    raise(kInvalidUnarchiveOperationException, std::move(reason));
}

inline std::string_view unescaped(std::string_view key) { return !key.empty() && key[0] == '$' ? key.substr(1) : key; }

struct ClassRegistry {
    std::shared_mutex mutex;
    std::deque<ArchivableClass> storage;  // entries live for the process; replaced ones stay valid
    std::unordered_map<std::string, const ArchivableClass*> byName;
    std::unordered_map<std::type_index, const ArchivableClass*> byType;
    std::unordered_map<std::string, const ArchivableClass*> substitutions;
};

// The one registry of the process.
ClassRegistry& classRegistry();

// An integer of a value decoded by the non-keyed calls (a number stored inline or by reference).
inline std::int64_t integerOf(const Value& value) {
    if (auto* i = value.integer()) return *i;
    if (auto n = value.number()) return std::isfinite(*n) && std::fabs(*n) < 9.2e18 ? std::int64_t(*n) : 0;
    return 0;
}

// The old-style array of the non-keyed calls: its count, element type and elements.
class OldStyleArray : public Object {
public:
    std::string className() const override { return "_NSKeyedCoderOldStyleArray"; }
    std::int64_t count = 0;
    char type = 0;
    Array elements;

    void fill(char elementType, std::size_t wanted, void* at, std::size_t size) const {
        if (elementType != type || wanted != std::size_t(count) || std::size_t(count) != elements.size())
            raise(kInvalidArgumentException, "Unsupported type");
        std::size_t width = 0;
        switch (elementType) {
            case 'c': case 'C': width = 1; break;
            case 's': case 'S': width = 2; break;
            case 'i': case 'I': case 'l': case 'L': case 'f': width = 4; break;
            case 'q': case 'Q': case 'd': width = 8; break;
            default: raise(kInvalidArgumentException, "Unsupported type");
        }
        if (wanted > size / width || wanted * width != size) raise(kInvalidArgumentException, "Unsupported type");
        auto* out = static_cast<std::uint8_t*>(at);
        for (std::size_t i = 0; i < wanted; ++i, out += width) {
            const Value& v = elements[i];
            if (elementType == 'f') {
                float f = float(v.number().value_or(0));
                std::memcpy(out, &f, 4);
            } else if (elementType == 'd') {
                double d = v.number().value_or(0);
                std::memcpy(out, &d, 8);
            } else {
                std::int64_t n = integerOf(v);
                std::memcpy(out, &n, width);  // little-endian: the low bytes
            }
        }
    }
};

}  // namespace plat::runtime
