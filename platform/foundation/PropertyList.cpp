/*
 * Turns property list bytes into Value trees and back, with libplist as the reader and writer.
 * Reading goes through parseBytes, which converts the encoding, applies the size and content
 * checks, lets the library build its tree and then has toValue copy that tree into a Value.
 * Writing runs the other way: fromValue builds a library tree, and binary or xml serialises it. In
 * both directions one refused part refuses the whole list, so a caller gets a complete result or
 * none. Node owns the library's trees, and no library pointer is handed to callers outside.
 */
#include "foundation/PropertyList.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <plist/plist.h>
#include <string_view>
#include <sys/stat.h>

#include "foundation/Files.h"
#include "foundation/InputLimits.h"

namespace plat::plist {

namespace {

// Nesting deeper than this is refused, so hostile input cannot exhaust the stack.
constexpr int kMaxPropertyListDepth = 512;
// libplist counts dates from 2001-01-01; ours from 1970-01-01.
constexpr double kSecondsFrom1970To2001 = 978307200.0;
constexpr const char* kUIDKey = "CF$UID";

// Owns one libplist tree. plist_free takes down everything below the node too, so a Node may hold
// only a root, not an item borrowed from an array or dictionary. Copying is deleted because two
// owners would free the same tree twice.
struct Node {
    plist_t node = nullptr;
    explicit Node(plist_t n = nullptr) : node(n) {}
    ~Node() {
        if (node) plist_free(node);
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Clears the pointer while handing the tree over, so the destructor that runs next does not
    // free what is being returned.
    plist_t release() {
        plist_t n = node;
        node = nullptr;
        return n;
    }
};

// The reader keeps 2^64-1 and -1 as the same 64 bits; only its XML writer still tells them apart.
bool isNegativeInteger(plist_t node) {
    // Only this one node is written as XML, so the only integer in the text is its own: -1 appears
    // as "<integer>-1", 2^64-1 as "<integer>18446744073709551615". If the writer gives nothing the
    // answer is false, and toValue then refuses the number.
    Node copy(plist_copy(node));
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_xml(copy.node, &out, &length);
    if (!out) return false;
    bool negative = std::string_view(out, length).find("<integer>-") != std::string_view::npos;
    plist_to_xml_free(out);
    return negative;
}

// Recurses once per nesting level, with the root at depth 0. A Value holding nothing means
// refusal, and the array and dictionary cases pass it up as soon as a child returns it, so one
// unplaceable date three levels down refuses the whole list. The node stays the property of the
// caller's tree; only what the copying getters allocate is freed here.
Value toValue(plist_t node, int depth) {
    if (!node || depth > kMaxPropertyListDepth) return Value();
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            // libplist keeps every integer as 64 unsigned bits; the bits are a signed integer.
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // -1 arrives as 2^64-1, lies above the signed maximum, is found negative and becomes
            // -1 again through the cast. A positive 2^63 lies above it too but is not negative, so
            // it is refused instead of turning into -2^63.
            if (u > uint64_t(std::numeric_limits<std::int64_t>::max()) && !isNegativeInteger(node)) return Value();
            return Value(static_cast<long long>(static_cast<std::int64_t>(u)));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            // libplist's copying getter aborts on a string holding NUL (possible in outside bytes);
            // the length-aware pointer does not. The text still ends at the first NUL, as before.
            if (plist_get_node_type(node) == PLIST_STRING) {
                std::uint64_t length = 0;
                const char* p = plist_get_string_ptr(node, &length);
                if (!p) return Value(std::string());
                return Value(std::string(p, ::strnlen(p, std::size_t(length))));
            }
            char* s = nullptr;
            plist_get_key_val(node, &s);
            if (!s) return Value(std::string());
            std::string out(s);
            std::free(s);
            return Value(std::move(out));
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // The reader gives this for every date beyond its 32-bit seconds (about 1933-2069).
            if (sec == std::numeric_limits<int32_t>::min()) return Value();
            // The first moment of 2001 has sec 0 and becomes 978307200; earlier dates have a
            // negative sec.
            return Value(Date{kSecondsFrom1970To2001 + double(sec) + double(usec) / 1e6});
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            Data out;
            if (bytes) out.assign(reinterpret_cast<std::uint8_t*>(bytes), reinterpret_cast<std::uint8_t*>(bytes) + length);
            std::free(bytes);
            return Value(std::move(out));
        }
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(node, &u);
            // A UID has no Value kind of its own, so UID 5 becomes the dictionary {"CF$UID": 5},
            // which uidOf recognises on the way out.
            return Value(Dictionary{{kUIDKey, Value(static_cast<long long>(u))}});
        }
        case PLIST_ARRAY: {
            Array out;
            uint32_t n = plist_array_get_size(node);
            out.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                Value item = toValue(plist_array_get_item(node, i), depth + 1);
                if (item.isNothing()) return Value();
                out.push_back(std::move(item));
            }
            return Value(std::move(out));
        }
        case PLIST_DICT: {
            Dictionary out;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            if (!it) return Value(std::move(out));
            bool ok = true;
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                // The key is a fresh copy on each call and has to be freed on every way out of the
                // loop, while the item still belongs to the dictionary. A null item marks the end.
                plist_dict_next_item(node, it, &key, &item);
                if (!item) {
                    std::free(key);
                    break;
                }
                Value v = key ? toValue(item, depth + 1) : Value();
                if (v.isNothing()) {
                    std::free(key);
                    ok = false;
                    break;
                }
                out[key] = std::move(v);
                std::free(key);
            }
            std::free(it);
            return ok ? Value(std::move(out)) : Value();
        }
        default: return Value();
    }
}

// A dictionary of exactly {"CF$UID": n} is the UID form of keyed archives and is written back as a UID.
std::optional<uint64_t> uidOf(const Dictionary& d) {
    // The size test keeps a dictionary that has this key among others from collapsing into a UID
    // and losing the rest.
    if (d.size() != 1) return std::nullopt;
    auto it = d.find(kUIDKey);
    if (it == d.end() || !it->second.integer() || *it->second.integer() < 0) return std::nullopt;
    return uint64_t(*it->second.integer());
}

// Returns a new tree that the caller must own, or null when the value or anything inside it cannot
// be written.
plist_t fromValue(const Value& v, int depth) {
    if (depth > kMaxPropertyListDepth) return nullptr;
    switch (v.kind()) {
        case Value::Kind::Bool: return plist_new_bool(*v.boolValue() ? 1 : 0);
        case Value::Kind::Integer: return plist_new_uint(static_cast<uint64_t>(*v.integer()));
        case Value::Kind::Real: return plist_new_real(*v.real());
        case Value::Kind::String:
            // libplist strings are C strings; refuse rather than cut one short at a NUL.
            if (v.string()->find('\0') != std::string::npos) return nullptr;
            return plist_new_string(v.string()->c_str());
        case Value::Kind::Date: {
            double since2001 = v.date()->secondsSince1970 - kSecondsFrom1970To2001;
            if (!std::isfinite(since2001)) return nullptr;
            // Rounding down keeps the microseconds non-negative before 2001 as well: -0.25 becomes
            // second -1 plus 750000 microseconds. A fraction such as 0.9999999 rounds to 1000000,
            // which is why it is carried into the next second below.
            double sec = std::floor(since2001);
            if (sec < double(std::numeric_limits<int32_t>::min()) || sec > double(std::numeric_limits<int32_t>::max()))
                return nullptr;
            auto usec = int32_t(std::llround((since2001 - sec) * 1e6));
            if (usec >= 1000000) {
                usec -= 1000000;
                sec += 1;
            }
            return plist_new_date(int32_t(sec), usec);
        }
        case Value::Kind::Data: {
            const Data& d = *v.data();
            return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
        }
        case Value::Kind::Array: {
            Node array(plist_new_array());
            for (auto& e : *v.array()) {
                plist_t item = fromValue(e, depth + 1);
                if (!item) return nullptr;
                // The array takes ownership of the item, so it is not freed separately. On a later
                // early return, Node frees the array with everything appended so far; the
                // dictionary case works the same way.
                plist_array_append_item(array.node, item);
            }
            return array.release();
        }
        case Value::Kind::Dictionary: {
            const Dictionary& d = *v.dictionary();
            if (auto uid = uidOf(d)) return plist_new_uid(*uid);
            Node dict(plist_new_dict());
            for (auto& [key, e] : d) {
                // libplist keys are C strings; a key with NUL would be cut short.
                if (key.find('\0') != std::string::npos) return nullptr;
                plist_t item = fromValue(e, depth + 1);
                if (!item) return nullptr;
                plist_dict_set_item(dict.node, key.c_str(), item);
            }
            return dict.release();
        }
        default: return nullptr;  // nothing, null, object
    }
}

std::optional<Value> parseBytes(const char* rawBytes, size_t rawSize) {
    // As the platform reads them: a byte-order mark or UTF-16 is no reason to refuse a file.
    const auto readable = readableBytes(std::string_view(rawBytes, rawSize));
    if (!readable) return std::nullopt;
    const char* bytes = readable->data();
    const size_t size = readable->size();
    // The library takes 32-bit lengths, so a larger size would be cut short by the casts below.
    if (size == 0 || size > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    if (auto refusal = input::checkPropertyList({bytes, size}, kMaxStoredFileBytes); !refusal.empty())
        return input::logRefusal("A property list", refusal), std::nullopt;
    Node root;
    if (plist_is_binary(bytes, uint32_t(size))) {
        plist_from_bin(bytes, uint32_t(size), &root.node);
    } else {
        plist_from_xml(bytes, uint32_t(size), &root.node);
    }
    if (!root.node) return std::nullopt;
    Value v = toValue(root.node, 0);
    if (v.isNothing()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<Value> parse(const Data& bytes) {
    return parseBytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::optional<Value> parse(const std::string& bytes) { return parseBytes(bytes.data(), bytes.size()); }

std::optional<Data> binary(const Value& value) {
    Node root(fromValue(value, 0));
    if (!root.node) return std::nullopt;
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.node, &out, &length);
    if (!out) return std::nullopt;
    // The library allocated this buffer, so its contents are copied before its own function
    // releases it.
    Data bytes(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<std::uint8_t*>(out) + length);
    plist_to_bin_free(out);
    return bytes;
}

std::optional<std::string> xml(const Value& value) {
    Node root(fromValue(value, 0));
    if (!root.node) return std::nullopt;
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.node, &out, &length);
    if (!out) return std::nullopt;
    std::string text(out, length);
    plist_to_xml_free(out);
    return text;
}

StoredDictionary readDictionaryFile(const std::string& path) {
    StoredDictionary out;
    struct stat st {};
    // lstat looks at the link itself, so a link whose target is gone does not count as missing. It
    // ends up unreadable, and no caller takes the path for a free one.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return out;
    // From here on something is known to be at the path or the lookup failed in another way, so
    // each early return reports unreadable until the contents prove otherwise.
    out.state = FileState::unreadable;
    auto bytes = fs::readRegularFile(path, kMaxStoredFileBytes);
    if (!bytes) return out;
    auto value = parse(*bytes);
    if (!value) return out;
    auto* dictionary = value->dictionary();
    if (!dictionary) {
        out.state = FileState::notADictionary;
        return out;
    }
    out.state = FileState::dictionary;
    out.dictionary = std::move(*dictionary);
    return out;
}

std::string describe(FileState state, const std::string& path) {
    switch (state) {
        case FileState::dictionary: return path + " is a dictionary";
        case FileState::missing: return path + " does not exist";
        case FileState::unreadable: return path + " cannot be read as a property list";
        case FileState::notADictionary: return path + " is not a dictionary";
    }
    return path;
}

}  // namespace plat::plist
