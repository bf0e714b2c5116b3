// Writing keyed archives: a root object and what it reaches into one binary property list.
#include "runtime/KeyedArchive.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "foundation/PropertyList.h"
#include "foundation/Text.h"
#include "runtime/Collections.h"
#include "runtime/KeyedArchiveSupport.h"

namespace plat::runtime {

// ---- NSKeyedArchiver ----

namespace {

// Owns one libplist node and frees it with all it contains. A function that passes the node on, to
// a parent or a caller, sets node to null first or straight after, so that the destructor leaves
// the tree alone.
struct PlistNode {
    plist_t node = nullptr;
    explicit PlistNode(plist_t n = nullptr) : node(n) {}
    ~PlistNode() {
        if (node) plist_free(node);
    }
    // Two copies would free the same tree twice.
    PlistNode(const PlistNode&) = delete;
    PlistNode& operator=(const PlistNode&) = delete;
};

// A property-list value without objects as a libplist node; null for kinds a list lacks.
plist_t plistNode(const Value& v, int depth) {
    // The limit bounds the recursion. A null from any level makes each level above it return null
    // too, so a value that nests too deep is refused whole and not cut short.
    if (depth > kKeyedArchiveMaxDepth) return nullptr;
    switch (v.kind()) {
        case Value::Kind::Bool: return plist_new_bool(*v.boolValue());
        // The cast keeps the 64-bit pattern: -1 goes in as 2^64-1, and decodeInt64ForKey casts
        // eight bytes back to -1.
        case Value::Kind::Integer: return plist_new_uint(std::uint64_t(*v.integer()));
        case Value::Kind::Real: return plist_new_real(*v.real());
        case Value::Kind::String:
            // libplist takes a C string, which would end at the embedded zero byte; the text is
            // refused instead of shortened.
            if (v.string()->find('\0') != std::string::npos) return nullptr;
            return plist_new_string(v.string()->c_str());
        case Value::Kind::Data:
            return plist_new_data(reinterpret_cast<const char*>(v.data()->data()), v.data()->size());
        case Value::Kind::Date: {
            double since2001 = v.date()->secondsSince1970 - kSecondsFrom1970To2001;
            // The bound of 2e9 keeps the whole seconds inside 32 signed bits (at most 2147483647),
            // and the finite test keeps NaN and infinity away from the integer casts below.
            if (!std::isfinite(since2001) || std::fabs(since2001) > 2e9) return nullptr;
            // Floor, not truncation, keeps the microseconds from going negative: -1.25 becomes -2
            // seconds and 750000 microseconds.
            double sec = std::floor(since2001);
            return plist_new_date(std::int32_t(sec), std::int32_t((since2001 - sec) * 1e6));
        }
        case Value::Kind::Array: {
            // The wrapper frees the half-filled array, with the items already appended, when a
            // later element turns out to be unwritable.
            PlistNode array(plist_new_array());
            for (const auto& e : *v.array()) {
                plist_t item = plistNode(e, depth + 1);
                if (!item) return nullptr;
                plist_array_append_item(array.node, item);
            }
            plist_t out = array.node;
            // Ownership passes to the caller; without this the destructor would free the node
            // being returned.
            array.node = nullptr;
            return out;
        }
        case Value::Kind::Dictionary: {
            // A dictionary that stands for a UID must be caught before the general case, or it
            // would be written as an ordinary dictionary and no longer be a reference.
            if (auto uid = uidValue(v)) return plist_new_uid(*uid);
            PlistNode dict(plist_new_dict());
            for (const auto& [key, e] : *v.dictionary()) {
                plist_t item = plistNode(e, depth + 1);
                if (!item || key.find('\0') != std::string::npos) {
                    // The item belongs to the dictionary only once it is set, so a good item under
                    // a key with a zero byte has to be freed by hand.
                    if (item) plist_free(item);
                    return nullptr;
                }
                plist_dict_set_item(dict.node, key.c_str(), item);
            }
            plist_t out = dict.node;
            dict.node = nullptr;
            return out;
        }
        default: return nullptr;
    }
}

// A date or a 16-byte integer exactly as a binary list holds it (the marker and the bytes after it),
// made by reading a list of that one value: from numbers libplist makes them only through steps
// that lose bits (a date through whole seconds and microseconds) or width (it writes every integer
// it makes in 8 bytes). Null when the list cannot hold the value.
plist_t scalarNode(std::uint8_t marker, const Data& bytes) {
    if (!((marker == 0x33 && bytes.size() == 8) || (marker == 0x14 && bytes.size() == 16))) return nullptr;
    if (marker == 0x14) {
        std::uint64_t high = 0, low = 0;
        // The bytes are big-endian, so the first eight form the high half and the last eight the
        // low half.
        for (std::size_t i = 0; i < 8; ++i) {
            high = high << 8 | bytes[i];
            low = low << 8 | bytes[8 + i];
        }
        // A negative number written wide is the same number in 8 bytes.
        if (high == ~std::uint64_t(0) && (low >> 63)) return plist_new_uint(low);
        // libplist writes 16 bytes only for what fits 64 bits unsigned.
        if (high != 0) return nullptr;
    }
    // Eight bytes of header, the marker, the value, a one-byte offset table and the 32-byte
    // trailer. A date gives 50 bytes with the table at 17, a 16-byte integer 58 with the table at
    // 25.
    std::vector<char> list(8 + 1 + bytes.size() + 1 + 32, 0);
    std::memcpy(list.data(), "bplist00", 8);
    list[8] = char(marker);
    std::memcpy(list.data() + 9, bytes.data(), bytes.size());
    const std::size_t table = 9 + bytes.size();
    list[table] = 8;  // the offset of the one object
    // The trailer's fields are big-endian and the buffer starts as zeros, so setting the last byte
    // of a field is enough for these small numbers. The index of the top object stays 0.
    char* trailer = list.data() + table + 1;
    trailer[6] = 1;   // offsets of one byte
    trailer[7] = 1;   // references of one byte
    trailer[15] = 1;  // one object, the top one
    trailer[31] = char(table);
    // Stays null if libplist refuses the list, and the caller then marks the archive as failed.
    plist_t node = nullptr;
    plist_from_bin(list.data(), std::uint32_t(list.size()), &node);
    return node;
}

}  // namespace

// What one archive gathers until finishEncoding. A reference is an index into objects, and the
// three maps turn an object's address, a text or a class name into the reference it already has,
// so that a repeat is not written again.
struct NSKeyedArchiver::State {
    PlistNode objects{plist_new_array()};
    PlistNode top{plist_new_dict()};
    // Borrowed pointers: the dictionaries belong to objects, so nothing here is freed.
    std::vector<plist_t> current;  // the object dictionary being written, innermost last
    std::unordered_map<const Object*, std::uint64_t> objectReferences;
    std::vector<ObjectPtr> keptAlive;  // so that no address is reused while the archive is written
    std::unordered_map<std::string, std::uint64_t> stringReferences;
    std::unordered_map<std::string, std::uint64_t> classReferences;
    // Counts the object bodies now running; encodeValue compares it with the limit.
    int depth = 0;
    // Set when some value cannot be written. Encoding goes on, but finishEncoding then produces no
    // data at all.
    bool failed = false;
    bool finished = false;

    // Takes ownership of the node. The size before appending is the index the node receives, so
    // the order of these two calls matters.
    std::uint64_t append(plist_t node) {
        std::uint64_t reference = plist_array_get_size(objects.node);
        plist_array_append_item(objects.node, node);
        return reference;
    }
    // Keyed values go to the innermost object being written, or to the top dictionary when no
    // object is open.
    plist_t target() { return current.empty() ? top.node : current.back(); }
};

NSKeyedArchiver::NSKeyedArchiver() : state_(std::make_unique<State>()) {
    // Takes index 0, which lets encodeValue return 0 for "no object" and have it point at a valid
    // entry.
    state_->append(plist_new_string("$null"));
}

NSKeyedArchiver::~NSKeyedArchiver() = default;

std::optional<Data> NSKeyedArchiver::archivedDataWithRootObject(const Value& root) {
    return archive<NSKeyedArchiver>(root);
}

void NSKeyedArchiver::setReference(const std::string& key, std::uint64_t reference) {
    // finishEncoding hands the top dictionary over to the final list, after which target() has no
    // node to offer; hence this test in each keyed call.
    if (state_->finished) return;
    plist_dict_set_item(state_->target(), key.c_str(), plist_new_uid(reference));
}

void NSKeyedArchiver::encodeObjectForKey(const Value& object, const std::string& key) {
    // encodeValue runs first and may append a whole graph of entries. It leaves the stack of open
    // dictionaries as it found it, so the UID lands in the dictionary that was current before.
    setReference(key, encodeValue(object));
}

void NSKeyedArchiver::encodeBoolForKey(bool value, const std::string& key) {
    if (!state_->finished) plist_dict_set_item(state_->target(), key.c_str(), plist_new_bool(value));
}

void NSKeyedArchiver::encodeIntegerForKey(std::int64_t value, const std::string& key) {
    if (!state_->finished) plist_dict_set_item(state_->target(), key.c_str(), plist_new_uint(std::uint64_t(value)));
}

void NSKeyedArchiver::encodeDoubleForKey(double value, const std::string& key) {
    if (!state_->finished) plist_dict_set_item(state_->target(), key.c_str(), plist_new_real(value));
}

void NSKeyedArchiver::_encodeArrayOfObjects(const Array& objects, const std::string& key) {
    std::vector<std::uint64_t> references;
    references.reserve(objects.size());
    // The elements are encoded before the array node exists, so a body that throws leaves no
    // unowned node behind. An element that gives reference 0 keeps its place, which keeps
    // "NS.keys" and "NS.objects" in step.
    for (const auto& object : objects) references.push_back(encodeValue(object));
    if (state_->finished) return;
    plist_t array = plist_new_array();
    for (auto reference : references) plist_array_append_item(array, plist_new_uid(reference));
    plist_dict_set_item(state_->target(), key.c_str(), array);
}

void NSKeyedArchiver::_encodePropertyList(const Value& value, const std::string& key) {
    if (state_->finished) return;
    // The value is stored inline under the key, not as an entry of "$objects", so nothing in it is
    // shared by reference.
    plist_t node = plistNode(value, 0);
    if (!node) {
        state_->failed = true;
        return;
    }
    plist_dict_set_item(state_->target(), key.c_str(), node);
}

void NSKeyedArchiver::_encodeScalarBytes(std::uint8_t marker, const Data& bytes, const std::string& key) {
    if (state_->finished) return;
    plist_t node = scalarNode(marker, bytes);
    if (!node) {
        state_->failed = true;
        return;
    }
    plist_dict_set_item(state_->target(), key.c_str(), node);
}

std::uint64_t NSKeyedArchiver::encodeData(const Data& data) {
    // Unlike text, equal data is not looked up: each call appends a new entry.
    return state_->append(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Appends an empty dictionary, runs the body to fill it through the keyed calls, then adds the
// class. An array holding "a", encoded first, takes reference 1, its text 2 and its class entry 3,
// since the entry is reserved before the body appends anything.
std::uint64_t NSKeyedArchiver::encodeObjectEntry(const std::string& className, const std::vector<std::string>& chain,
                                                 const std::function<void()>& body) {
    auto& s = *state_;
    std::uint64_t reference = s.append(plist_new_dict());
    // libplist keeps each item as a node of its own, so this pointer still names the entry after
    // the body has appended more.
    plist_t entry = plist_array_get_item(s.objects.node, std::uint32_t(reference));
    s.current.push_back(entry);
    ++s.depth;
    try {
        body();
    } catch (...) {
        // Without this a caller that catches the exception would go on writing into the abandoned
        // entry.
        --s.depth;
        s.current.pop_back();
        throw;
    }
    --s.depth;
    s.current.pop_back();

    std::uint64_t classReference;
    // One class entry serves all objects of that name; the chain given with the first of them is
    // the one written.
    auto known = s.classReferences.find(className);
    if (known != s.classReferences.end()) {
        classReference = known->second;
    } else {
        plist_t cls = plist_new_dict();
        plist_t classes = plist_new_array();
        for (const auto& name : chain) plist_array_append_item(classes, plist_new_string(name.c_str()));
        plist_dict_set_item(cls, "$classes", classes);
        plist_dict_set_item(cls, "$classname", plist_new_string(className.c_str()));
        classReference = s.append(cls);
        s.classReferences.emplace(className, classReference);
    }
    plist_dict_set_item(entry, "$class", plist_new_uid(classReference));
    return reference;
}

// Returns the value's index in "$objects", appending it if needed. 0 stands for no object: nothing
// to encode, a finished archive, too great a depth, a class that is not archivable, or a value
// that also sets failed.
std::uint64_t NSKeyedArchiver::encodeValue(const Value& value) {
    auto& s = *state_;
    if (s.finished) return 0;
    if (s.depth >= kKeyedArchiveMaxDepth) return 0;
    switch (value.kind()) {
        case Value::Kind::Nothing: return 0;
        case Value::Kind::Bool: return s.append(plist_new_bool(*value.boolValue()));
        case Value::Kind::Integer: return s.append(plist_new_uint(std::uint64_t(*value.integer())));
        case Value::Kind::Real: return s.append(plist_new_real(*value.real()));
        case Value::Kind::String: {
            const std::string& text = *value.string();
            if (text.find('\0') != std::string::npos) {
                s.failed = true;
                return 0;
            }
            // Equal texts share one entry, dictionary keys included, so a key repeated in many
            // dictionaries is written once.
            auto known = s.stringReferences.find(text);
            if (known != s.stringReferences.end()) return known->second;
            std::uint64_t reference = s.append(plist_new_string(text.c_str()));
            s.stringReferences.emplace(text, reference);
            return reference;
        }
        case Value::Kind::Data: return encodeData(*value.data());
        // An explicit null is an object with a class and an entry of its own, unlike Nothing,
        // which is reference 0.
        case Value::Kind::Null:
            return encodeObjectEntry("NSNull", {"NSNull", "NSObject"}, [] {});
        case Value::Kind::Date:
            return encodeObjectEntry("NSDate", {"NSDate", "NSObject"}, [&] {
                encodeDoubleForKey(value.date()->secondsSince1970 - kSecondsFrom1970To2001, "NS.time");
            });
        case Value::Kind::Array:
            return encodeObjectEntry("NSArray", {"NSArray", "NSObject"},
                                     [&] { _encodeArrayOfObjects(*value.array(), "NS.objects"); });
        case Value::Kind::Dictionary: {
            if (uidValue(value)) {
                s.failed = true;  // a reference cannot be an object of the archive
                return 0;
            }
            return encodeObjectEntry("NSDictionary", {"NSDictionary", "NSObject"}, [&] {
                // Filled side by side, so that the key at index i belongs to the object at index
                // i.
                Array keys, objects;
                for (const auto& [key, member] : *value.dictionary()) {
                    keys.emplace_back(key);
                    objects.push_back(member);
                }
                _encodeArrayOfObjects(keys, "NS.keys");
                _encodeArrayOfObjects(objects, "NS.objects");
            });
        }
        case Value::Kind::Object: break;
    }
    ObjectPtr object = value.object();
    // Matched by address, not by equality: two equal arrays get two entries, one array met twice
    // gets one.
    auto known = s.objectReferences.find(object.get());
    if (known != s.objectReferences.end()) return known->second;

    auto remember = [&](std::uint64_t reference) {
        s.objectReferences[object.get()] = reference;
        s.keptAlive.push_back(object);
    };
    // The reference is known before the body runs, so an object that refers back to itself ends.
    auto entry = [&](const std::string& name, const std::vector<std::string>& chain, const std::function<void()>& body) {
        return encodeObjectEntry(name, chain, [&] {
            // encodeObjectEntry has just appended this entry, so it is the last one: with a size
            // of 6 its reference is 5. That holds only until the body appends something, so it
            // must be recorded first.
            remember(plist_array_get_size(s.objects.node) - 1);
            body();
        });
    };
    // The mutable collections are recognised by type here and do not go through the class registry
    // below.
    if (auto array = std::dynamic_pointer_cast<MutableArray>(object)) {
        return entry("NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"},
                     [&] { _encodeArrayOfObjects(array->array(), "NS.objects"); });
    }
    if (auto dictionary = std::dynamic_pointer_cast<MutableDictionary>(object)) {
        return entry("NSMutableDictionary", {"NSMutableDictionary", "NSDictionary", "NSObject"}, [&] {
            Array keys, objects;
            for (auto& [key, member] : dictionary->entries()) {
                keys.push_back(std::move(key));
                objects.push_back(std::move(member));
            }
            _encodeArrayOfObjects(keys, "NS.keys");
            _encodeArrayOfObjects(objects, "NS.objects");
        });
    }
    if (auto set = std::dynamic_pointer_cast<MutableSet>(object)) {
        return entry("NSMutableSet", {"NSMutableSet", "NSSet", "NSObject"},
                     [&] { _encodeArrayOfObjects(set->allObjects(), "NS.objects"); });
    }
    if (auto ordered = std::dynamic_pointer_cast<MutableOrderedSet>(object)) {
        return entry("NSMutableOrderedSet", {"NSMutableOrderedSet", "NSOrderedSet", "NSObject"},
                     [&] { _encodeArrayOfObjects(ordered->array(), "NS.objects"); });
    }
    const ArchivableClass* cls = archivableClassOf(*object);
    if (!cls) return 0;
    // A class may write its objects under another name; that name then heads the default chain and
    // is also the key under which the class entry is shared.
    std::string name = cls->classForKeyedArchiver ? cls->classForKeyedArchiver(*object) : cls->name;
    std::vector<std::string> chain;
    if (cls->classChainForArchiver) {
        chain = cls->classChainForArchiver(*object);
    } else {
        chain.push_back(name);
        chain.insert(chain.end(), cls->chain.begin(), cls->chain.end());
    }
    // The encoder calls back into the keyed methods, which reach this object's dictionary through
    // target().
    return entry(name, chain, [&] { cls->encodeWithCoder(*object, *this); });
}

void NSKeyedArchiver::finishEncoding() {
    auto& s = *state_;
    if (s.finished) return;
    // Set before the failed test, so a failed archive is finished as well and ignores later calls;
    // encoded_ is then left untouched.
    s.finished = true;
    if (s.failed) return;
    PlistNode root(plist_new_dict());
    plist_dict_set_item(root.node, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(root.node, "$version", plist_new_uint(kKeyedArchiveVersion));
    plist_dict_set_item(root.node, "$top", s.top.node);
    // The root dictionary owns both nodes once they are set. Clearing the pointers keeps State
    // from freeing them a second time.
    s.top.node = nullptr;
    plist_dict_set_item(root.node, "$objects", s.objects.node);
    s.objects.node = nullptr;
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.node, &out, &length);
    if (!out) return;
    encoded_ = Data(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<std::uint8_t*>(out) + length);
    // The buffer is libplist's and has to go back to it; encoded_ holds a copy by now.
    plist_to_bin_free(out);
}

}  // namespace plat::runtime
