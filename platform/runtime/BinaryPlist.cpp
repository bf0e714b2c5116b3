/*
 * Decodes binary property lists from a byte buffer, either into whole Value trees or by finding
 * single entries without decoding the rest. binaryPlistTopLevelInfo comes first: it validates the
 * trailer, whose field widths and table position the other functions rely on without checking
 * again. From there a reference number goes through the offset table to an object offset, and the
 * marker byte at that offset gives the object's kind and size. Ranges are checked against the
 * start of the offset table before contents are read, and malformed input is reported by the
 * return value.
 */
#include "runtime/BinaryPlist.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "foundation/Text.h"
#include "runtime/Collections.h"

namespace plat::runtime {

namespace {

// Below this depth nesting is cheap to check for cycles by depth alone.
constexpr int kCycleSetDepth = 16;

// Bytes 01 02 give 258. Callers pass at most 8 bytes; with more, the leading ones would be shifted
// out of the result.
std::uint64_t bigEndian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// [offset, offset + size) lies inside the object area (before the offset table).
bool fits(std::uint64_t offset, std::uint64_t size, const BinaryPlistTrailer& t) {
    // Subtracting instead of adding avoids overflow with huge sizes, and the first test keeps the
    // subtraction from wrapping. With the table at 100, offset 96 fits 4 bytes but not 5.
    return offset <= t.offsetTableOffset && size <= t.offsetTableOffset - offset;
}

// The first 8 bytes are the file header, so no object starts there. This is also what makes 0
// usable as a failure offset.
bool validObjectOffset(std::uint64_t offset, const BinaryPlistTrailer& t) {
    return offset >= 8 && offset < t.offsetTableOffset;
}

// Reads the reference at `at` and resolves it to its object's offset; a bad reference gives
// offset 0, which fails as an object offset.
std::uint64_t referencedOffset(const std::uint8_t* bytes, std::uint64_t length, std::uint64_t at,
                               const BinaryPlistTrailer& t) {
    // The reference itself must lie in the object area before its bytes are read.
    if (at < 8 || !fits(at, t.objectRefSize, t)) return 0;
    std::uint64_t reference = bigEndian(bytes + at, t.objectRefSize);
    std::uint64_t offset = 0;
    if (!binaryPlistOffsetOfObject(bytes, length, t, reference, offset)) return 0;
    return offset;
}

// UID 5 becomes a dictionary with the single entry CF$UID = 5.
Value uidDictionary(std::uint64_t uid) { return Value(Dictionary{{"CF$UID", Value(static_cast<long long>(uid))}}); }

// Holds what stays the same during one recursive read. The trailer is kept by reference and must
// outlive the reader. Depth and the cycle set are passed as arguments because they change along
// the path.
struct Reader {
    const std::uint8_t* bytes;
    std::uint64_t length;
    const BinaryPlistTrailer& t;
    int mutability;
    BinaryPlistCache* cache;

    // Decodes the object at one offset. The cache is asked first, since an entry there comes from
    // an earlier successful read and needs no further checks. An offset found in inProgress is one
    // of the object's own ancestors, so the data is cyclic and the read fails. The depth limit
    // bounds recursion even without a set.
    bool read(std::uint64_t offset, std::unordered_set<std::uint64_t>* inProgress, int depth, Value& result) {
        if (cache) {
            auto hit = cache->find(offset);
            if (hit != cache->end()) {
                result = hit->second;
                return true;
            }
        }
        if (inProgress && inProgress->count(offset)) return false;
        if (!validObjectOffset(offset, t) || depth > kBinaryPlistMaxDepth) return false;
        std::uint8_t marker = bytes[offset];
        std::uint8_t high = marker >> 4, low = marker & 0x0F;
        if (high > 0xD) return false;
        switch (high) {
            case 0x0:
                if (low == 0x0) result = Value::null();
                else if (low == 0x8) result = Value(false);
                else if (low == 0x9) result = Value(true);
                else return false;
                // The constants return here and skip the cache store below; decoding them again
                // costs nothing.
                return true;
            case 0x1: {
                if (low > 4) return false;
                // The low nibble is a power of two: marker 0x12 means 4 bytes.
                std::uint64_t size = std::uint64_t(1) << low;
                if (!fits(offset + 1, size, t)) return false;
                const std::uint8_t* p = bytes + offset + 1;
                std::int64_t value;
                if (low == 4) value = std::int64_t(bigEndian(p + 8, 8));  // the high half is dropped
                else value = std::int64_t(bigEndian(p, std::size_t(size)));
                // Widths of 1, 2 and 4 bytes are zero-extended, so 0x10 FF gives 255. A negative
                // number needs the 8-byte or 16-byte form.
                result = Value(static_cast<long long>(value));
                break;
            }
            case 0x2: {
                if (low != 2 && low != 3) return false;
                std::uint64_t size = low == 2 ? 4 : 8;
                if (!fits(offset + 1, size, t)) return false;
                // The bits are put together in host order and then copied into the float or
                // double, which reinterprets them without an aliasing violation.
                std::uint64_t bits = bigEndian(bytes + offset + 1, std::size_t(size));
                if (low == 2) {
                    float f;
                    auto b32 = std::uint32_t(bits);
                    std::memcpy(&f, &b32, 4);
                    result = Value(double(f));
                } else {
                    double d;
                    std::memcpy(&d, &bits, 8);
                    result = Value(d);
                }
                break;
            }
            case 0x3: {
                if (low != 3 || !fits(offset + 1, 8, t)) return false;
                std::uint64_t bits = bigEndian(bytes + offset + 1, 8);
                double d;
                std::memcpy(&d, &bits, 8);
                // Stored dates count seconds from 2001, while Date counts from 1970; a stored 0
                // becomes exactly the constant.
                result = Value(Date{d + kSecondsFrom1970To2001});
                break;
            }
            case 0x4:
            case 0x5:
            case 0x6: {
                std::uint64_t count = 0, at = 0;
                // The count is in bytes for data and ASCII strings but in 16-bit units for kind
                // 0x6: marker 0x63 means 3 units, 6 bytes. It is checked before doubling so that
                // the size can't wrap and pass the range test.
                if (!binaryPlistCount(bytes, length, offset, t, count, at)) return false;
                if (high == 0x6 && count > std::numeric_limits<std::uint64_t>::max() / 2) return false;
                std::uint64_t size = high == 0x6 ? count * 2 : count;
                if (!fits(at, size, t)) return false;
                const std::uint8_t* p = bytes + at;
                if (high == 0x4) {
                    result = Value(Data(p, p + size));
                } else if (high == 0x5) {
                    result = Value(std::string(reinterpret_cast<const char*>(p), std::size_t(size)));
                } else {
                    std::u16string units(std::size_t(count), u'\0');
                    for (std::size_t i = 0; i < count; ++i) units[i] = char16_t(p[2 * i] << 8 | p[2 * i + 1]);
                    result = Value(text::fromUTF16(units));
                }
                break;
            }
            case 0x8: {
                std::uint64_t uid = 0;
                if (!binaryPlistUID(bytes, length, offset, t, uid)) return false;
                result = uidDictionary(uid);
                break;
            }
            case 0xA:
            case 0xC:
            case 0xD:
                // Containers do their own cache store, because there it depends on the mutability.
                return readContainer(offset, high, inProgress, depth, result);
            default:
                return false;
        }
        // Leaf values are cached whatever the mutability.
        if (cache) cache->emplace(offset, result);
        return true;
    }

    // Reads arrays, sets and dictionaries alike as one flat list of references, then builds the
    // container from the decoded elements. One failing element fails the whole container.
    bool readContainer(std::uint64_t offset, std::uint8_t high, std::unordered_set<std::uint64_t>* inProgress,
                       int depth, Value& result) {
        std::uint64_t count = 0, at = 0;
        if (!binaryPlistCount(bytes, length, offset, t, count, at)) return false;
        // A dictionary stores all its keys first and then all its values, so it has two references
        // per entry. A product that wraps here is discarded by the next test.
        std::uint64_t references = high == 0xD ? count * 2 : count;
        if (high == 0xD && count > std::numeric_limits<std::uint64_t>::max() / 2) return false;
        if (references > std::numeric_limits<std::uint64_t>::max() / t.objectRefSize) return false;
        // This also limits the reserve below: a forged count can't exceed the references that
        // really fit in the buffer.
        if (!fits(at, references * t.objectRefSize, t)) return false;

        std::unique_ptr<std::unordered_set<std::uint64_t>> own;
        // Shallow nesting goes without a set to spare the allocation. A cycle just keeps
        // descending until it gets one: an array containing itself passes depths 0 to 15
        // unnoticed, enters its offset at depth 16 and is refused at depth 17. The set made here
        // lives for this subtree and is freed on return.
        if (!inProgress && depth >= kCycleSetDepth) {
            own = std::make_unique<std::unordered_set<std::uint64_t>>();
            inProgress = own.get();
        }
        if (inProgress) inProgress->insert(offset);
        Array elements;
        elements.reserve(std::size_t(references));
        bool ok = true;
        for (std::uint64_t i = 0; i < references && ok; ++i) {
            std::uint64_t element = referencedOffset(bytes, length, at + i * t.objectRefSize, t);
            Value value;
            ok = read(element, inProgress, depth + 1, value);
            if (ok) elements.push_back(std::move(value));
        }
        // Removed again on success and failure alike, so the set holds ancestors only. The same
        // object may then appear twice side by side without being taken for a cycle.
        if (inProgress) inProgress->erase(offset);
        if (!ok) return false;

        bool makeMutable = mutability != kBinaryPlistImmutable;
        if (high == 0xA) {
            result = makeMutable ? Value(MutableArray::make(std::move(elements))) : Value(std::move(elements));
        } else if (high == 0xC) {
            // Sets take the mutable type in both modes.
            result = Value(MutableSet::make(elements));
        } else if (makeMutable) {
            auto dictionary = MutableDictionary::make();
            // With two entries the list is k0, k1, v0, v1, so the value for key i sits at count +
            // i.
            for (std::uint64_t i = 0; i < count; ++i) dictionary->setObjectForKey(elements[count + i], elements[i]);
            result = Value(dictionary);
        } else {
            Dictionary dictionary;
            for (std::uint64_t i = 0; i < count; ++i) {
                auto* key = elements[i].string();
                // The immutable dictionary is indexed by string, so a key of another kind fails
                // the read. For a repeated key the later value replaces the earlier one.
                if (!key) return false;
                dictionary[*key] = std::move(elements[count + i]);
            }
            result = Value(std::move(dictionary));
        }
        // Mutable containers stay out of the cache: a second reference to the same offset must get
        // its own object, or a change through one would show in the other.
        if (cache && !makeMutable) cache->emplace(offset, result);
        return true;
    }
};

}  // namespace

// Relies on a trailer accepted by binaryPlistTopLevelInfo. Only the reference is checked; the
// offset found in the table is returned as it stands, and callers must pass it through
// validObjectOffset.
bool binaryPlistOffsetOfObject(const std::uint8_t* bytes, std::uint64_t, const BinaryPlistTrailer& t,
                               std::uint64_t reference, std::uint64_t& offset) {
    if (reference >= t.numObjects) return false;
    // binaryPlistTopLevelInfo checked that the whole table lies before the trailer.
    offset = bigEndian(bytes + t.offsetTableOffset + reference * t.offsetIntSize, t.offsetIntSize);
    return true;
}

// Both outputs are assigned at the very end, so a failed call leaves them untouched.
bool binaryPlistTopLevelInfo(const std::uint8_t* bytes, std::uint64_t length, BinaryPlistTrailer& trailer,
                             std::uint64_t& topOffset) {
    // The smallest file is 41 bytes: header 8, one object 1, trailer 32. Seven characters are
    // compared, so the version digit after them may be anything.
    if (!bytes || length < 8 + 1 + 32 || std::memcmp(bytes, "bplist0", 7) != 0) return false;
    const std::uint8_t* p = bytes + length - 32;
    BinaryPlistTrailer t;
    t.sortVersion = p[5];
    t.offsetIntSize = p[6];
    t.objectRefSize = p[7];
    t.numObjects = bigEndian(p + 8, 8);
    t.topObject = bigEndian(p + 16, 8);
    t.offsetTableOffset = bigEndian(p + 24, 8);
    // Widths above 8 would not fit the 64-bit result of bigEndian, and a zero width would divide
    // by zero in the table test below and in the reference checks elsewhere.
    if (t.offsetIntSize < 1 || t.offsetIntSize > 8 || t.objectRefSize < 1 || t.objectRefSize > 8) return false;
    // The table can start at 9 at the earliest, after the header and one object byte.
    if (t.numObjects < 1 || t.topObject >= t.numObjects || t.offsetTableOffset < 9) return false;
    std::uint64_t tableEnd = length - 32;
    if (t.offsetTableOffset > tableEnd) return false;
    // Dividing avoids the overflow of count times width. In a 50-byte file the trailer starts at
    // 18; a table at 16 with 1-byte offsets has room for 2 objects.
    if (t.numObjects > (tableEnd - t.offsetTableOffset) / t.offsetIntSize) return false;
    std::uint64_t top = 0;
    if (!binaryPlistOffsetOfObject(bytes, length, t, t.topObject, top) || !validObjectOffset(top, t)) return false;
    trailer = t;
    topOffset = top;
    return true;
}

// Gives the element count and the offset where the contents begin. Marker 0xA3 holds the count 3
// itself, with contents one byte on. Marker 0xAF is followed by an integer object: AF 10 14 gives
// 20, with contents three bytes on. The contents are not range-checked here, because their size
// depends on the kind; callers do that with fits.
bool binaryPlistCount(const std::uint8_t* bytes, std::uint64_t, std::uint64_t offset, const BinaryPlistTrailer& t,
                      std::uint64_t& count, std::uint64_t& contents) {
    if (!validObjectOffset(offset, t)) return false;
    std::uint8_t low = bytes[offset] & 0x0F;
    if (low != 0x0F) {
        count = low;
        contents = offset + 1;
        return true;
    }
    std::uint64_t at = offset + 1;
    if (!fits(at, 1, t) || (bytes[at] >> 4) != 0x1) return false;
    std::uint8_t m = bytes[at] & 0x0F;
    // A length exponent above 7 is accepted as count 0, so the object reads as empty instead of
    // failing.
    if (m > 7) {
        count = 0;
        contents = at + 1;
        return true;
    }
    std::uint64_t size = std::uint64_t(1) << m;
    if (!fits(at + 1, size, t)) return false;
    const std::uint8_t* p = bytes + at + 1;
    // Integers wider than 8 bytes pass only if the extra leading bytes are zero; the last 8 then
    // hold the full value.
    for (std::uint64_t i = 0; i + 8 < size; ++i)
        if (p[i] != 0) return false;  // beyond 64 bits
    std::uint64_t value = size > 8 ? bigEndian(p + size - 8, 8) : bigEndian(p, std::size_t(size));
    if (size >= 8 && (value >> 63)) return false;  // negative
    count = value;
    contents = at + 1 + size;
    return true;
}

bool binaryPlistUID(const std::uint8_t* bytes, std::uint64_t, std::uint64_t offset, const BinaryPlistTrailer& t,
                    std::uint64_t& uid) {
    if (!validObjectOffset(offset, t) || (bytes[offset] >> 4) != 0x8) return false;
    // The nibble holds the length minus one, giving 1 to 16 bytes: 81 01 00 is a 2-byte UID of
    // 256.
    std::uint64_t size = std::uint64_t(bytes[offset] & 0x0F) + 1;
    if (!fits(offset + 1, size, t)) return false;
    const std::uint8_t* p = bytes + offset + 1;
    for (std::uint64_t i = 0; i + 4 < size; ++i)
        if (p[i] != 0) return false;  // above 32 bits
    // With the leading bytes known to be zero, the last 4 are enough.
    std::uint64_t value = bigEndian(p + (size > 4 ? size - 4 : 0), std::size_t(size > 4 ? 4 : size));
    uid = value;
    return true;
}

// Entry point for one object and all it contains. cache and inProgress may be null. Decoding goes
// into a local value, so result changes only on success. Since cached containers were built for
// one mutability, a cache should not be shared between calls that differ in it.
bool readBinaryPlistObject(const std::uint8_t* bytes, std::uint64_t length, std::uint64_t offset,
                           const BinaryPlistTrailer& trailer, int mutability, BinaryPlistCache* cache,
                           std::unordered_set<std::uint64_t>* inProgress, int depth, Value& result) {
    if (!bytes) return false;
    Reader reader{bytes, length, trailer, mutability, cache};
    Value value;
    if (!reader.read(offset, inProgress, depth, value)) return false;
    result = std::move(value);
    return true;
}

namespace {

// The key object at `offset` equals `key`, compared without making the string when it is ASCII.
bool keyEquals(const std::uint8_t* bytes, std::uint64_t length, std::uint64_t offset, const BinaryPlistTrailer& t,
               std::string_view key) {
    if (!validObjectOffset(offset, t)) return false;
    std::uint8_t high = bytes[offset] >> 4;
    if (high == 0x5) {
        std::uint64_t count = 0, at = 0;
        if (!binaryPlistCount(bytes, length, offset, t, count, at) || !fits(at, count, t)) return false;
        // The lengths are compared first, so memcmp stays within both buffers.
        return count == key.size() && std::memcmp(bytes + at, key.data(), key.size()) == 0;
    }
    if (high != 0x6) return false;
    Value value;
    // A UTF-16 key has to be decoded before it can be compared with UTF-8 text; it is temporary
    // and bypasses the cache.
    if (!readBinaryPlistObject(bytes, length, offset, t, 0, nullptr, nullptr, 0, value)) return false;
    auto* text = value.string();
    return text && *text == key;
}

}  // namespace

// Scans the keys in stored order and decodes no value. With 3 entries and 2-byte references, key 1
// is referenced at at + 2 and its value at at + 8.
bool binaryPlistOffsetForKey(const std::uint8_t* bytes, std::uint64_t length, std::uint64_t dictionaryOffset,
                             const BinaryPlistTrailer& t, std::string_view key, std::uint64_t& valueOffset) {
    if (!validObjectOffset(dictionaryOffset, t) || (bytes[dictionaryOffset] >> 4) != 0xD) return false;
    std::uint64_t count = 0, at = 0;
    if (!binaryPlistCount(bytes, length, dictionaryOffset, t, count, at)) return false;
    // Dividing by both factors covers the doubling and the multiplication in the next line
    // together.
    if (count > std::numeric_limits<std::uint64_t>::max() / 2 / t.objectRefSize) return false;
    if (!fits(at, count * 2 * t.objectRefSize, t)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t keyOffset = referencedOffset(bytes, length, at + i * t.objectRefSize, t);
        // An unreadable key counts as not matching, so one bad key doesn't hide the others.
        if (!keyEquals(bytes, length, keyOffset, t, key)) continue;
        std::uint64_t value = referencedOffset(bytes, length, at + (count + i) * t.objectRefSize, t);
        // The first matching key decides: if its value offset is bad the lookup fails, even if the
        // key occurs again later.
        if (!validObjectOffset(value, t)) return false;
        valueOffset = value;
        return true;
    }
    return false;
}

// Prepares a dictionary for repeated lookups, so that its references and UTF-16 keys are resolved
// once. The list is emptied even when the call fails. ASCII keys are views into bytes, so the
// buffer must outlive the entries.
bool readBinaryPlistEntries(const std::uint8_t* bytes, std::uint64_t length, std::uint64_t offset,
                            const BinaryPlistTrailer& t, std::vector<BinaryPlistEntry>& entries) {
    entries.clear();
    if (!validObjectOffset(offset, t) || (bytes[offset] >> 4) != 0xD) return false;
    std::uint64_t count = 0, at = 0;
    if (!binaryPlistCount(bytes, length, offset, t, count, at)) return false;
    if (count > std::numeric_limits<std::uint64_t>::max() / 2 / t.objectRefSize) return false;
    if (!fits(at, count * 2 * t.objectRefSize, t)) return false;
    entries.resize(std::size_t(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        BinaryPlistEntry& entry = entries[std::size_t(i)];
        // Stored unchecked; the lookup over entries validates it when the key matches.
        entry.valueOffset = referencedOffset(bytes, length, at + (count + i) * t.objectRefSize, t);
        // As keyEquals reads the key.
        std::uint64_t keyOffset = referencedOffset(bytes, length, at + i * t.objectRefSize, t);
        // The entry keeps its place with readable unset, and the lookup passes over it.
        if (!validObjectOffset(keyOffset, t)) continue;
        std::uint8_t high = bytes[keyOffset] >> 4;
        if (high == 0x5) {
            std::uint64_t size = 0, contents = 0;
            if (!binaryPlistCount(bytes, length, keyOffset, t, size, contents) || !fits(contents, size, t)) continue;
            entry.key = std::string_view(reinterpret_cast<const char*>(bytes + contents), std::size_t(size));
            entry.readable = true;
        } else if (high == 0x6) {
            Value value;
            if (!readBinaryPlistObject(bytes, length, keyOffset, t, 0, nullptr, nullptr, 0, value) || !value.string())
                continue;
            // The decoded text belongs to the entry. The lookup makes its view from it on the
            // spot, so no stored view can dangle when entries are moved.
            entry.decoded = *value.string();
            entry.readable = entry.unicode = true;
        }
    }
    return true;
}

// Gives the same answer as the lookup on raw bytes: stored order, unreadable keys skipped, and
// failure when the first match has a bad value offset.
bool binaryPlistOffsetForKey(const std::vector<BinaryPlistEntry>& entries, const BinaryPlistTrailer& t,
                             std::string_view key, std::uint64_t& valueOffset) {
    for (const auto& entry : entries) {
        if (!entry.readable || (entry.unicode ? std::string_view(entry.decoded) : entry.key) != key) continue;
        if (!validObjectOffset(entry.valueOffset, t)) return false;
        valueOffset = entry.valueOffset;
        return true;
    }
    return false;
}

// Accepts arrays only; sets and dictionaries are refused by their marker. The full reference list
// must fit, even when the wanted index is near its start.
bool binaryPlistOffsetForIndex(const std::uint8_t* bytes, std::uint64_t length, std::uint64_t arrayOffset,
                               const BinaryPlistTrailer& t, std::uint64_t index, std::uint64_t& elementOffset) {
    if (!validObjectOffset(arrayOffset, t) || (bytes[arrayOffset] >> 4) != 0xA) return false;
    std::uint64_t count = 0, at = 0;
    if (!binaryPlistCount(bytes, length, arrayOffset, t, count, at) || index >= count) return false;
    if (count > std::numeric_limits<std::uint64_t>::max() / t.objectRefSize) return false;
    if (!fits(at, count * t.objectRefSize, t)) return false;
    std::uint64_t element = referencedOffset(bytes, length, at + index * t.objectRefSize, t);
    if (!validObjectOffset(element, t)) return false;
    elementOffset = element;
    return true;
}

// Returns the keys in stored order, duplicates included and of whatever kind they are. Unlike the
// lookups, one unreadable key makes the whole call fail, so a caller can't mistake a partial list
// for a full one.
std::optional<Array> readBinaryPlistDictionaryKeys(const std::uint8_t* bytes, std::uint64_t length,
                                                   std::uint64_t offset, const BinaryPlistTrailer& t) {
    if (!bytes || !validObjectOffset(offset, t) || (bytes[offset] >> 4) != 0xD) return std::nullopt;
    std::uint64_t count = 0, at = 0;
    if (!binaryPlistCount(bytes, length, offset, t, count, at)) return std::nullopt;
    if (count > std::numeric_limits<std::uint64_t>::max() / 2 / t.objectRefSize) return std::nullopt;
    if (!fits(at, count * 2 * t.objectRefSize, t)) return std::nullopt;
    Array keys;
    keys.reserve(std::size_t(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t keyOffset = referencedOffset(bytes, length, at + i * t.objectRefSize, t);
        Value key;
        if (!readBinaryPlistObject(bytes, length, keyOffset, t, 0, nullptr, nullptr, 0, key)) return std::nullopt;
        keys.push_back(std::move(key));
    }
    return keys;
}

}  // namespace plat::runtime
