#pragma once
// Reading single objects of a binary property list in place (header "bplist00", objects, offset
// table, 32-byte trailer), so that a keyed archive is decoded one object at a time. Every offset,
// count and reference is checked against the list; malformed input gives failure, never a partial
// object. Object references ("UIDs") read as the dictionary {"CF$UID": n}, as plist::parse gives them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/Value.h"

namespace plat::runtime {

// Property-list dates count seconds from 1 January 2001.
inline constexpr double kSecondsFrom1970To2001 = 978307200.0;

struct BinaryPlistTrailer {
    std::uint8_t sortVersion = 0;
    std::uint8_t offsetIntSize = 0;
    std::uint8_t objectRefSize = 0;
    std::uint64_t numObjects = 0;
    std::uint64_t topObject = 0;
    std::uint64_t offsetTableOffset = 0;
};

// Objects already made, by offset.
using BinaryPlistCache = std::unordered_map<std::uint64_t, Value>;

// 0: everything immutable (arrays and dictionaries as plain values); 1: arrays, sets and
// dictionaries as the runtime's mutable collections; 2: the same (strings and data are values).
// Sets are always a MutableSet; dictionaries whose keys are not all strings need option 1 or 2.
enum BinaryPlistMutability : int { kBinaryPlistImmutable = 0, kBinaryPlistMutableContainers = 1,
                                   kBinaryPlistMutableContainersAndLeaves = 2 };

// Nesting deeper than this fails, as the property-list parser refuses it.
inline constexpr int kBinaryPlistMaxDepth = 512;

// The object at `offset`. Cycles fail: through `inProgress` when given, else through a set made
// once nesting reaches depth 16.
bool readBinaryPlistObject(const std::uint8_t* bytes, std::uint64_t length, std::uint64_t offset,
                           const BinaryPlistTrailer& trailer, int mutability, BinaryPlistCache* cache,
                           std::unordered_set<std::uint64_t>* inProgress, int depth, Value& result);

// The keys of the dictionary at `offset`, in stored order; nothing when it is no dictionary or a key
// cannot be read.
std::optional<Array> readBinaryPlistDictionaryKeys(const std::uint8_t* bytes, std::uint64_t length,
                                                   std::uint64_t offset, const BinaryPlistTrailer& trailer);

// Success only for a well-formed header and trailer; gives the trailer and the top object's offset.
bool binaryPlistTopLevelInfo(const std::uint8_t* bytes, std::uint64_t length, BinaryPlistTrailer& trailer,
                             std::uint64_t& topOffset);
// The offset of the value stored under `key` in the dictionary at `dictionaryOffset`.
bool binaryPlistOffsetForKey(const std::uint8_t* bytes, std::uint64_t length, std::uint64_t dictionaryOffset,
                             const BinaryPlistTrailer& trailer, std::string_view key, std::uint64_t& valueOffset);
// One entry of a dictionary, read once so that looking up its keys one after another does not read
// the dictionary again each time.
struct BinaryPlistEntry {
    // The key's text: ASCII keys point into the list, others are copied into `decoded`; no text
    // (`readable` false) for a key that is no string or cannot be read, which matches no key.
    std::string_view key;
    std::string decoded;
    bool readable = false;
    bool unicode = false;
    std::uint64_t valueOffset = 0;  // 0 for a bad reference
};
// The entries of the dictionary at `offset`, in stored order; false where
// binaryPlistOffsetForKey would fail for every key (no dictionary, a count beyond the list).
bool readBinaryPlistEntries(const std::uint8_t* bytes, std::uint64_t length, std::uint64_t offset,
                            const BinaryPlistTrailer& trailer, std::vector<BinaryPlistEntry>& entries);
// What binaryPlistOffsetForKey gives, from the dictionary's entries.
bool binaryPlistOffsetForKey(const std::vector<BinaryPlistEntry>& entries, const BinaryPlistTrailer& trailer,
                             std::string_view key, std::uint64_t& valueOffset);

// The offset of element `index` of the array at `arrayOffset`.
bool binaryPlistOffsetForIndex(const std::uint8_t* bytes, std::uint64_t length, std::uint64_t arrayOffset,
                               const BinaryPlistTrailer& trailer, std::uint64_t index, std::uint64_t& elementOffset);
// The count of the container, data or string at `offset` (the low nibble, or the integer that
// follows for 15) and where its contents start.
bool binaryPlistCount(const std::uint8_t* bytes, std::uint64_t length, std::uint64_t offset,
                      const BinaryPlistTrailer& trailer, std::uint64_t& count, std::uint64_t& contents);
// The number of the object reference value (marker 0x8n) at `offset`; fails above 32 bits.
bool binaryPlistUID(const std::uint8_t* bytes, std::uint64_t length, std::uint64_t offset,
                    const BinaryPlistTrailer& trailer, std::uint64_t& uid);
// The offset of object number `reference`, from the offset table.
bool binaryPlistOffsetOfObject(const std::uint8_t* bytes, std::uint64_t length, const BinaryPlistTrailer& trailer,
                               std::uint64_t reference, std::uint64_t& offset);

}  // namespace plat::runtime
