#include "runtime/KeyedArchive.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <typeinfo>
#include <unordered_set>

#include "foundation/Files.h"
#include "foundation/PropertyList.h"
#include "foundation/Text.h"
#include "runtime/Collections.h"

namespace plat::runtime {

namespace {

constexpr const char* kUIDKey = "CF$UID";

[[noreturn]] void raise(const char* name, std::string reason) { throw RuntimeException(name, std::move(reason)); }
[[noreturn]] void raiseUnarchive(std::string reason) {
    raise(kInvalidUnarchiveOperationException, std::move(reason));
}

std::string_view unescaped(std::string_view key) { return !key.empty() && key[0] == '$' ? key.substr(1) : key; }

// ---- registry ----

struct ClassRegistry {
    std::shared_mutex mutex;
    std::deque<ArchivableClass> storage;  // entries live for the process; replaced ones stay valid
    std::unordered_map<std::string, const ArchivableClass*> byName;
    std::unordered_map<std::type_index, const ArchivableClass*> byType;
    std::unordered_map<std::string, const ArchivableClass*> substitutions;
};

ClassRegistry& classRegistry() {
    static ClassRegistry* instance = new ClassRegistry;
    return *instance;
}

}  // namespace

ArchivableClass decodableClass(std::string name, std::vector<std::string> chain, std::function<ObjectPtr()> allocate,
                               std::function<Value(const ObjectPtr&, NSKeyedUnarchiver1&)> initWithCoder) {
    ArchivableClass cls;
    cls.name = std::move(name);
    cls.chain = std::move(chain);
    cls.allocate = std::move(allocate);
    cls.initWithCoder = std::move(initWithCoder);
    return cls;
}

void registerArchivableClass(ArchivableClass cls) {
    auto& r = classRegistry();
    std::unique_lock lock(r.mutex);
    r.storage.push_back(std::move(cls));
    const ArchivableClass* entry = &r.storage.back();
    r.byName[entry->name] = entry;
    if (entry->type && entry->encodeWithCoder) r.byType[*entry->type] = entry;
}

const ArchivableClass* archivableClassNamed(const std::string& name) {
    auto& r = classRegistry();
    std::shared_lock lock(r.mutex);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

const ArchivableClass* archivableClassOf(const Object& object) {
    auto& r = classRegistry();
    std::shared_lock lock(r.mutex);
    auto it = r.byType.find(std::type_index(typeid(object)));
    return it == r.byType.end() ? nullptr : it->second;
}

std::vector<std::string> archivedClassChain(const std::string& name) {
    if (auto* cls = archivableClassNamed(name)) {
        std::vector<std::string> chain{cls->name};
        chain.insert(chain.end(), cls->chain.begin(), cls->chain.end());
        return chain;
    }
    return {name, "NSObject"};
}

std::optional<std::uint64_t> uidValue(const Value& value) {
    auto* d = value.dictionary();
    if (!d || d->size() != 1) return std::nullopt;
    auto it = d->find(kUIDKey);
    if (it == d->end() || !it->second.integer() || *it->second.integer() < 0) return std::nullopt;
    return std::uint64_t(*it->second.integer());
}

// ---- NSCoder ----

void NSCoder::raiseAbstract(const char* selector) const {
    raise(kInvalidArgumentException, "-[" + className() + " " + selector + "]: not answered by this coder");
}
void NSCoder::encodeObjectForKey(const Value&, const std::string&) { raiseAbstract("encodeObject:forKey:"); }
void NSCoder::encodeBoolForKey(bool, const std::string&) { raiseAbstract("encodeBool:forKey:"); }
void NSCoder::encodeIntegerForKey(std::int64_t, const std::string&) { raiseAbstract("encodeInteger:forKey:"); }
void NSCoder::encodeDoubleForKey(double, const std::string&) { raiseAbstract("encodeDouble:forKey:"); }
Value NSCoder::decodeObjectForKey(const std::string&) { raiseAbstract("decodeObjectForKey:"); }
bool NSCoder::decodeBoolForKey(const std::string&) { raiseAbstract("decodeBoolForKey:"); }
std::int64_t NSCoder::decodeInt64ForKey(const std::string&) { raiseAbstract("decodeInt64ForKey:"); }
double NSCoder::decodeDoubleForKey(const std::string&) { raiseAbstract("decodeDoubleForKey:"); }
bool NSCoder::containsValueForKey(const std::string&) { raiseAbstract("containsValueForKey:"); }
Value NSCoder::decodeObjectOfClassesForKey(const std::vector<std::string>*, const std::string& key) {
    return decodeObjectForKey(key);
}
Value NSCoder::decodeObjectOfClassForKey(const std::string*, const std::string& key) { return decodeObjectForKey(key); }

// ---- NSKeyedArchiver ----

namespace {

struct PlistNode {
    plist_t node = nullptr;
    explicit PlistNode(plist_t n = nullptr) : node(n) {}
    ~PlistNode() {
        if (node) plist_free(node);
    }
    PlistNode(const PlistNode&) = delete;
    PlistNode& operator=(const PlistNode&) = delete;
};

// A property-list value without objects as a libplist node; null for kinds a list lacks.
plist_t plistNode(const Value& v, int depth) {
    if (depth > kKeyedArchiveMaxDepth) return nullptr;
    switch (v.kind()) {
        case Value::Kind::Bool: return plist_new_bool(*v.boolValue());
        case Value::Kind::Integer: return plist_new_uint(std::uint64_t(*v.integer()));
        case Value::Kind::Real: return plist_new_real(*v.real());
        case Value::Kind::String:
            if (v.string()->find('\0') != std::string::npos) return nullptr;
            return plist_new_string(v.string()->c_str());
        case Value::Kind::Data:
            return plist_new_data(reinterpret_cast<const char*>(v.data()->data()), v.data()->size());
        case Value::Kind::Date: {
            double since2001 = v.date()->secondsSince1970 - kSecondsFrom1970To2001;
            if (!std::isfinite(since2001) || std::fabs(since2001) > 2e9) return nullptr;
            double sec = std::floor(since2001);
            return plist_new_date(std::int32_t(sec), std::int32_t((since2001 - sec) * 1e6));
        }
        case Value::Kind::Array: {
            PlistNode array(plist_new_array());
            for (const auto& e : *v.array()) {
                plist_t item = plistNode(e, depth + 1);
                if (!item) return nullptr;
                plist_array_append_item(array.node, item);
            }
            plist_t out = array.node;
            array.node = nullptr;
            return out;
        }
        case Value::Kind::Dictionary: {
            if (auto uid = uidValue(v)) return plist_new_uid(*uid);
            PlistNode dict(plist_new_dict());
            for (const auto& [key, e] : *v.dictionary()) {
                plist_t item = plistNode(e, depth + 1);
                if (!item || key.find('\0') != std::string::npos) {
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

}  // namespace

struct NSKeyedArchiver::State {
    PlistNode objects{plist_new_array()};
    PlistNode top{plist_new_dict()};
    std::vector<plist_t> current;  // the object dictionary being written, innermost last
    std::unordered_map<const Object*, std::uint64_t> objectReferences;
    std::vector<ObjectPtr> keptAlive;  // so that no address is reused while the archive is written
    std::unordered_map<std::string, std::uint64_t> stringReferences;
    std::unordered_map<std::string, std::uint64_t> classReferences;
    int depth = 0;
    bool failed = false;
    bool finished = false;

    std::uint64_t append(plist_t node) {
        std::uint64_t reference = plist_array_get_size(objects.node);
        plist_array_append_item(objects.node, node);
        return reference;
    }
    plist_t target() { return current.empty() ? top.node : current.back(); }
};

NSKeyedArchiver::NSKeyedArchiver() : state_(std::make_unique<State>()) {
    state_->append(plist_new_string("$null"));
}

NSKeyedArchiver::~NSKeyedArchiver() = default;

std::optional<Data> NSKeyedArchiver::archivedDataWithRootObject(const Value& root) {
    return archive<NSKeyedArchiver>(root);
}

void NSKeyedArchiver::setReference(const std::string& key, std::uint64_t reference) {
    if (state_->finished) return;
    plist_dict_set_item(state_->target(), key.c_str(), plist_new_uid(reference));
}

void NSKeyedArchiver::encodeObjectForKey(const Value& object, const std::string& key) {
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
    for (const auto& object : objects) references.push_back(encodeValue(object));
    if (state_->finished) return;
    plist_t array = plist_new_array();
    for (auto reference : references) plist_array_append_item(array, plist_new_uid(reference));
    plist_dict_set_item(state_->target(), key.c_str(), array);
}

void NSKeyedArchiver::_encodePropertyList(const Value& value, const std::string& key) {
    if (state_->finished) return;
    plist_t node = plistNode(value, 0);
    if (!node) {
        state_->failed = true;
        return;
    }
    plist_dict_set_item(state_->target(), key.c_str(), node);
}

std::uint64_t NSKeyedArchiver::encodeData(const Data& data) {
    return state_->append(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::uint64_t NSKeyedArchiver::encodeObjectEntry(const std::string& className, const std::vector<std::string>& chain,
                                                 const std::function<void()>& body) {
    auto& s = *state_;
    std::uint64_t reference = s.append(plist_new_dict());
    plist_t entry = plist_array_get_item(s.objects.node, std::uint32_t(reference));
    s.current.push_back(entry);
    ++s.depth;
    try {
        body();
    } catch (...) {
        --s.depth;
        s.current.pop_back();
        throw;
    }
    --s.depth;
    s.current.pop_back();

    std::uint64_t classReference;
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
            auto known = s.stringReferences.find(text);
            if (known != s.stringReferences.end()) return known->second;
            std::uint64_t reference = s.append(plist_new_string(text.c_str()));
            s.stringReferences.emplace(text, reference);
            return reference;
        }
        case Value::Kind::Data: return encodeData(*value.data());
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
    auto known = s.objectReferences.find(object.get());
    if (known != s.objectReferences.end()) return known->second;

    auto remember = [&](std::uint64_t reference) {
        s.objectReferences[object.get()] = reference;
        s.keptAlive.push_back(object);
    };
    // The reference is known before the body runs, so an object that refers back to itself ends.
    auto entry = [&](const std::string& name, const std::vector<std::string>& chain, const std::function<void()>& body) {
        return encodeObjectEntry(name, chain, [&] {
            remember(plist_array_get_size(s.objects.node) - 1);
            body();
        });
    };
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
    std::string name = cls->classForKeyedArchiver ? cls->classForKeyedArchiver(*object) : cls->name;
    std::vector<std::string> chain;
    if (cls->classChainForArchiver) {
        chain = cls->classChainForArchiver(*object);
    } else {
        chain.push_back(name);
        chain.insert(chain.end(), cls->chain.begin(), cls->chain.end());
    }
    return entry(name, chain, [&] { cls->encodeWithCoder(*object, *this); });
}

void NSKeyedArchiver::finishEncoding() {
    auto& s = *state_;
    if (s.finished) return;
    s.finished = true;
    if (s.failed) return;
    PlistNode root(plist_new_dict());
    plist_dict_set_item(root.node, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(root.node, "$version", plist_new_uint(kKeyedArchiveVersion));
    plist_dict_set_item(root.node, "$top", s.top.node);
    s.top.node = nullptr;
    plist_dict_set_item(root.node, "$objects", s.objects.node);
    s.objects.node = nullptr;
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.node, &out, &length);
    if (!out) return;
    encoded_ = Data(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<std::uint8_t*>(out) + length);
    plist_to_bin_free(out);
}

// ---- _NSKeyedUnarchiverHelper1 ----

bool _NSKeyedUnarchiverHelper1::classNameAllowed(const std::string* className) const {
    if (allowedClassNames_.empty()) return true;
    if (!className) return false;
    for (const auto& name : archivedClassChain(*className))
        if (std::find(allowedClassNames_.begin(), allowedClassNames_.end(), name) != allowedClassNames_.end())
            return true;
    return false;
}

// ---- NSKeyedUnarchiver1 ----

NSKeyedUnarchiver1::NSKeyedUnarchiver1() : helper_(std::make_shared<_NSKeyedUnarchiverHelper1>()) {}

NSKeyedUnarchiver1::~NSKeyedUnarchiver1() = default;

bool NSKeyedUnarchiver1::initForReadingWithData(const Data& data) {
    data_ = data;
    return open(data_.data(), data_.size());
}

bool NSKeyedUnarchiver1::openBorrowed(const Data& data) { return open(data.data(), data.size()); }

bool NSKeyedUnarchiver1::open(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes || length == 0) raiseUnarchive("Failed to open archive");
    if (length < 15 || bytes[1] == 0x0B) return false;
    BinaryPlistTrailer trailer;
    std::uint64_t top = 0;
    if (binaryPlistTopLevelInfo(bytes, length, trailer, top)) {
        std::uint64_t at = 0;
        Value version;
        if (!binaryPlistOffsetForKey(bytes, length, top, trailer, "$version", at) ||
            !readBinaryPlistObject(bytes, length, at, trailer, 0, nullptr, nullptr, 0, version))
            return false;
        auto number = version.number();
        if (!number || version.boolValue() || !std::isfinite(*number) || std::fabs(*number) >= 9.2e18 ||
            std::int32_t(std::int64_t(*number)) != kKeyedArchiveVersion)
            return false;
        std::uint64_t topObject = 0, objects = 0;
        if (!binaryPlistOffsetForKey(bytes, length, top, trailer, "$top", topObject) ||
            !binaryPlistOffsetForKey(bytes, length, top, trailer, "$objects", objects))
            return false;
        bytes_ = bytes;
        length_ = length;
        trailer_ = trailer;
        currentObject_ = topObject;
        objectsOffset_ = objects;
        // Each object is decoded once and kept by its reference; the count was checked against the
        // list's size (at least one byte of reference per object).
        std::uint64_t count = 0, contents = 0;
        if ((bytes[objects] >> 4) == 0xA && binaryPlistCount(bytes, length, objects, trailer, count, contents) &&
            count <= trailer.numObjects) {
            finished_.resize(std::size_t(count));
        }
        opened_ = true;
        return true;
    }
    // A binary list our reader refused never goes to libplist's binary reader, which aborts on
    // some malformed inputs; only text archives take that road.
    if (length >= 6 && std::memcmp(bytes, "bplist", 6) == 0) return false;
    auto plist = plist::parse(Data(bytes, bytes + length));
    if (!plist || !plist->dictionary()) return false;
    const Value& version = (*plist)["$version"];
    auto number = version.number();
    if (!number || version.boolValue() || *number != double(kKeyedArchiveVersion)) {
        std::printf("NSKeyedArchiver: Failed to open archive\n");
        return false;
    }
    if (!(*plist)["$top"].dictionary() || !(*plist)["$objects"].array())
        raiseUnarchive("Improperly formatted archive");
    plist_ = std::move(plist);
    objects_ = (*plist_)["$objects"].array();
    finished_.resize(objects_->size());
    containers_.push_back(Container{&(*plist_)["$top"], 0});
    opened_ = true;
    return true;
}

Value NSKeyedUnarchiver1::unarchiveObjectWithData(const Data& data) { return unarchive<NSKeyedUnarchiver1>(data); }

Value NSKeyedUnarchiver1::unarchiveObjectWithFile(const std::string& path) {
    auto bytes = fs::readFile(path);
    if (!bytes) return Value();
    return unarchiveObjectWithData(*bytes);
}

const ArchivableClass* NSKeyedUnarchiver1::classForClassNameGlobal(const std::string& name) {
    {
        auto& r = classRegistry();
        std::shared_lock lock(r.mutex);
        auto it = r.substitutions.find(name);
        if (it != r.substitutions.end()) return it->second;
    }
    return archivableClassNamed(name);
}

void NSKeyedUnarchiver1::setClassForClassNameGlobal(const ArchivableClass* cls, const std::string& name) {
    auto& r = classRegistry();
    std::unique_lock lock(r.mutex);
    if (cls) r.substitutions[name] = cls;
    else r.substitutions.erase(name);
}

const ArchivableClass* NSKeyedUnarchiver1::classForClassName(const std::string& name) {
    auto it = classes_.find(name);
    if (it != classes_.end()) return it->second;
    return classForClassNameGlobal(name);
}

void NSKeyedUnarchiver1::setClassForClassName(const ArchivableClass* cls, const std::string& name) {
    if (cls) classes_[name] = cls;
    else classes_.erase(name);
}

void NSKeyedUnarchiver1::finishDecoding() {
    if (flags_ & kFinished) return;
    flags_ |= kFinished;
    if (delegate_) {
        delegate_->unarchiverWillFinish(*this);
        delegate_->unarchiverDidFinish(*this);
    }
}

void NSKeyedUnarchiver1::refuseWhenFinished() const {
    if (flags_ & kFinished) raiseUnarchive("Tried to decode after unarchiver has completed");
}

const NSKeyedUnarchiver1::KeyTable* NSKeyedUnarchiver1::keyTableOf(std::uint64_t object) const {
    if (!keyTableDepth_) return nullptr;
    KeyTable& table = keyTables_[keyTableDepth_ - 1];
    if (table.object != object) return nullptr;
    if (!table.read) {
        table.valid = readBinaryPlistEntries(bytes_, length_, object, trailer_, table.entries);
        table.read = true;
    }
    return &table;
}

std::optional<std::uint64_t> NSKeyedUnarchiver1::valueOffset(std::string_view key) const {
    if (!bytes_) return std::nullopt;
    if (lookedUpObject_ == currentObject_ && lookedUpKey_ == key) return lookedUpOffset_;
    std::uint64_t at = 0;
    std::optional<std::uint64_t> found;
    if (const KeyTable* table = keyTableOf(currentObject_)) {
        if (table->valid && binaryPlistOffsetForKey(table->entries, trailer_, key, at)) found = at;
    } else if (binaryPlistOffsetForKey(bytes_, length_, currentObject_, trailer_, key, at)) {
        found = at;
    }
    lookedUpObject_ = currentObject_;
    lookedUpKey_ = key;
    lookedUpOffset_ = found;
    return found;
}

const Value* NSKeyedUnarchiver1::containerValue(const std::string& key) const {
    if (containers_.empty()) return nullptr;
    const Container& top = containers_.back();
    if (auto* array = top.value->array()) return top.next < array->size() ? &(*array)[top.next] : nullptr;
    auto* dictionary = top.value->dictionary();
    if (!dictionary) return nullptr;
    auto it = dictionary->find(key);
    return it == dictionary->end() ? nullptr : &it->second;
}

namespace {

// Restores the unarchiver's place and depth however the initialiser leaves.
template <class Restore>
struct Finally {
    Restore restore;
    ~Finally() { restore(); }
};
template <class Restore>
Finally(Restore) -> Finally<Restore>;

}  // namespace

Value NSKeyedUnarchiver1::decodeClassObject(std::uint64_t uid, const std::string& className, const std::string& key) {
    const ArchivableClass* cls = classForClassName(className);
    if (!cls) {
        if (plist_) raiseUnarchive("Failed to convert class " + className + " for " + key);
        return Value();
    }
    if (!cls->initWithCoder) {
        raiseUnarchive(plist_ ? "No classForKeyedUnarchiver class:" + className + " key:" + key
                              : "No classForKeyedUnarchiver class:" + className);
    }
    ObjectPtr instance = cls->allocate ? cls->allocate() : nullptr;
    if (instance) building_[uid] = Value(instance);
    ++depth_;
    Finally cleanup{[&] {
        --depth_;
        building_.erase(uid);
    }};
    Value result = cls->initWithCoder(instance, *this);
    if (result.isNothing()) return result;
    if (uid >= finished_.size()) finished_.resize(std::size_t(uid) + 1);
    finished_[uid] = result;
    return result;
}

Value NSKeyedUnarchiver1::decodeObjectForUID(std::uint64_t uid) {
    if (depth_ >= kKeyedArchiveMaxDepth) return Value();
    currentUID1_ = uid;
    if (uid < finished_.size() && !finished_[uid].isNothing()) return finished_[uid];
    if (auto it = building_.find(uid); it != building_.end()) {
        reachedWhileBuilding_.push_back(it->second);
        return it->second;
    }
    std::uint64_t at = 0;
    if (!binaryPlistOffsetForIndex(bytes_, length_, objectsOffset_, trailer_, uid, at)) return Value();
    std::uint8_t marker = bytes_[at];
    std::uint8_t high = marker >> 4;
    if (marker == 0x00) return Value();
    if (marker == 0x08 || marker == 0x09) return Value(marker == 0x09);
    if (high == 0x1 || high == 0x2 || high == 0x4 || high == 0x5 || high == 0x6) {
        Value value;
        // Plain values are read straight from the bytes: keeping each in the cache would cost a copy
        // and a map entry for values mostly read once.
        if (!readBinaryPlistObject(bytes_, length_, at, trailer_, 0, nullptr, nullptr, 0, value)) return Value();
        if (auto* text = value.string(); text && *text == "$null") return Value();
        return value;
    }
    if (high != 0xD) {
        std::printf("Unimplemented marker 0x%x\n", unsigned(high) << 4);
        return Value();
    }
    std::uint64_t classAt = 0, classUID = 0;
    if (!binaryPlistOffsetForKey(bytes_, length_, at, trailer_, "$class", classAt) ||
        !binaryPlistUID(bytes_, length_, classAt, trailer_, classUID))
        return Value();
    auto known = classNames_.find(classUID);
    if (known == classNames_.end()) {
        std::uint64_t classEntry = 0, nameAt = 0, classesAt = 0;
        Value name;
        if (!binaryPlistOffsetForIndex(bytes_, length_, objectsOffset_, trailer_, classUID, classEntry) ||
            !binaryPlistOffsetForKey(bytes_, length_, classEntry, trailer_, "$classname", nameAt) ||
            !binaryPlistOffsetForKey(bytes_, length_, classEntry, trailer_, "$classes", classesAt) ||
            !readBinaryPlistObject(bytes_, length_, nameAt, trailer_, 0, nullptr, nullptr, 0, name) || !name.string())
            return Value();
        known = classNames_.emplace(classUID, *name.string()).first;
    }
    const std::string& className = known->second;  // entries of the map stay in place
    std::uint64_t saved = currentObject_;
    currentObject_ = at;
    // Tables above this depth keep their storage for the next object.
    if (keyTableDepth_ == keyTables_.size()) keyTables_.emplace_back();
    KeyTable& table = keyTables_[keyTableDepth_++];
    table.object = at;
    table.read = false;
    Finally restore{[&] {
        currentObject_ = saved;
        --keyTableDepth_;
    }};
    return decodeClassObject(uid, className, std::string());
}

Value NSKeyedUnarchiver1::decodeObjectFromContainers(const std::string& key) {
    if (containers_.empty()) return Value();
    const Value* found = containerValue(key);
    Container& top = containers_.back();
    if (top.value->array() && found) ++top.next;
    if (!found || found->isNothing()) return Value();
    auto uid = uidValue(*found);
    if (!uid) {
        // Scalars stored inline are read by the typed calls.
        if (found->isNumber() || found->isNull()) return Value();
        raiseUnarchive("Incorrect unarchiver object format");
    }
    if (*uid == 0 || *uid >= objects_->size() || depth_ >= kKeyedArchiveMaxDepth) return Value();
    currentUID1_ = *uid;
    if (*uid < finished_.size() && !finished_[*uid].isNothing()) return finished_[*uid];
    if (auto it = building_.find(*uid); it != building_.end()) {
        reachedWhileBuilding_.push_back(it->second);
        return it->second;
    }
    const Value& entry = (*objects_)[*uid];
    if (auto* text = entry.string()) return *text == "$null" ? Value() : entry;
    if (entry.isNumber() || entry.data() || entry.date()) return entry;
    auto* dictionary = entry.dictionary();
    if (!dictionary) return Value();
    auto classUID = uidValue(entry["$class"]);
    if (!classUID) raiseUnarchive("Did not find $class in unarchiver");
    const Value& classEntry = *classUID < objects_->size() ? (*objects_)[*classUID] : entry;
    auto* className = classEntry["$classname"].string();
    if (!className) raiseUnarchive("Failed to find $classname");
    if (!classEntry["$classhints"].isNothing()) std::printf("Unimplemented classhints\n");
    std::string name = *className;
    containers_.push_back(Container{&entry, 0});
    Finally pop{[&] { containers_.pop_back(); }};
    return decodeClassObject(*uid, name, key);
}

Value NSKeyedUnarchiver1::decodeObjectForKey(const std::string& key) {
    if (!opened_) return Value();
    std::string_view name = unescaped(key);
    if (plist_) return decodeObjectFromContainers(std::string(name));
    auto at = valueOffset(name);
    if (!at) return Value();
    std::uint64_t uid = 0;
    if (!binaryPlistUID(bytes_, length_, *at, trailer_, uid)) return Value();
    return decodeObjectForUID(uid);
}

bool NSKeyedUnarchiver1::decodeBoolForKey(const std::string& key) {
    refuseWhenFinished();
    std::string_view name = unescaped(key);
    if (!plist_) {
        auto at = valueOffset(name);
        return at && bytes_[*at] == 0x09;
    }
    const Value* value = containerValue(std::string(name));
    if (!value) return false;
    if (auto* b = value->boolValue()) return *b;
    raiseUnarchive("Did not find bool value for key " + key);
}

std::int64_t NSKeyedUnarchiver1::decodeInt64ForKey(const std::string& key) {
    refuseWhenFinished();
    std::string_view name = unescaped(key);
    if (!plist_) {
        auto at = valueOffset(name);
        if (!at) return 0;
        std::uint8_t marker = bytes_[*at];
        if (marker < 0x10 || marker > 0x13) return 0;
        std::uint64_t size = std::uint64_t(1) << (marker & 0x0F);
        if (*at + 1 > trailer_.offsetTableOffset || size > trailer_.offsetTableOffset - (*at + 1)) return 0;
        std::uint64_t value = 0;
        for (std::uint64_t i = 0; i < size; ++i) value = value << 8 | bytes_[*at + 1 + i];
        return std::int64_t(value);  // 1, 2 and 4 bytes unsigned, 8 signed
    }
    const Value* value = containerValue(std::string(name));
    if (!value) return 0;
    if (value->real()) raiseUnarchive("Expected an integer, not a float, for key " + key);
    if (auto* i = value->integer()) return *i;
    if (auto* b = value->boolValue()) return *b ? 1 : 0;
    raiseUnarchive("Did not find number for key " + key);
}

double NSKeyedUnarchiver1::decodeDoubleForKey(const std::string& key) {
    refuseWhenFinished();
    std::string_view name = unescaped(key);
    if (!plist_) {
        auto at = valueOffset(name);
        if (!at || (bytes_[*at] != 0x22 && bytes_[*at] != 0x23)) return 0;
        std::uint64_t size = bytes_[*at] == 0x22 ? 4 : 8;
        if (*at + 1 > trailer_.offsetTableOffset || size > trailer_.offsetTableOffset - (*at + 1)) return 0;
        std::uint64_t bits = 0;
        for (std::uint64_t i = 0; i < size; ++i) bits = bits << 8 | bytes_[*at + 1 + i];
        if (size == 4) {
            float f;
            auto b32 = std::uint32_t(bits);
            std::memcpy(&f, &b32, 4);
            return f;
        }
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    const Value* value = containerValue(std::string(name));
    if (!value) return 0;
    if (value->integer() || value->boolValue()) raiseUnarchive("Did not find floating point typed number for key " + key);
    if (auto* r = value->real()) return *r;
    raiseUnarchive("Did not find number for key " + key);
}

const std::uint8_t* NSKeyedUnarchiver1::decodeBytesForKey(const std::string& key, std::size_t& length) {
    refuseWhenFinished();
    length = 0;
    if (!plist_) {
        auto at = valueOffset(key);
        if (!at || (bytes_[*at] >> 4) != 0x4) return nullptr;
        std::uint64_t count = 0, contents = 0;
        if (!binaryPlistCount(bytes_, length_, *at, trailer_, count, contents)) return nullptr;
        if (contents > trailer_.offsetTableOffset || count > trailer_.offsetTableOffset - contents) return nullptr;
        length = std::size_t(count);
        return bytes_ + contents;
    }
    const Value* value = containerValue(key);
    if (!value || (value->string() && *value->string() == "$null")) return nullptr;
    if (auto* data = value->data()) {
        length = data->size();
        return data->data();
    }
    raiseUnarchive("Did not find byte array for key " + key);
}

Value NSKeyedUnarchiver1::_decodeArrayOfObjectsForKey(const std::string& key) {
    refuseWhenFinished();
    if (!plist_) {
        auto at = valueOffset(unescaped(key));
        if (!at || (bytes_[*at] >> 4) != 0xA) return Value();
        std::uint64_t count = 0, contents = 0;
        if (!binaryPlistCount(bytes_, length_, *at, trailer_, count, contents)) return Value();
        std::uint64_t arrayAt = *at;
        Array elements;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t elementAt = 0, uid = 0;
            Value element;
            if (binaryPlistOffsetForIndex(bytes_, length_, arrayAt, trailer_, i, elementAt) &&
                binaryPlistUID(bytes_, length_, elementAt, trailer_, uid))
                element = decodeObjectForUID(uid);
            if (element.isNothing()) {
                std::printf("failed to decode array element\n");
                return Value();
            }
            elements.push_back(std::move(element));
        }
        return Value(std::move(elements));
    }
    const Value* value = containerValue(key);
    if (!value) return Value();
    if (!value->array()) raiseUnarchive("Did not find array for key " + key);
    std::size_t count = value->array()->size();
    containers_.push_back(Container{value, 0});
    Finally pop{[&] { containers_.pop_back(); }};
    Array elements;
    elements.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Value element = decodeObjectFromContainers(key);
        if (element.isNothing()) {
            std::printf("failed to decode array element\n");
            return Value();
        }
        elements.push_back(std::move(element));
    }
    return Value(std::move(elements));
}

Value NSKeyedUnarchiver1::_decodePropertyListForKey(const std::string& key) {
    if (!plist_) {
        auto at = valueOffset(key);
        if (!at) return Value();
        Value value;
        if (!readBinaryPlistObject(bytes_, length_, *at, trailer_, 0, &cache_, nullptr, 0, value))
            raiseUnarchive("data is corrupted?");
        return value;
    }
    const Value* value = containerValue(key);
    return value ? *value : Value();
}

bool NSKeyedUnarchiver1::containsValueForKey(const std::string& key) {
    std::string_view name = unescaped(key);
    if (!plist_) return valueOffset(name).has_value();
    return containerValue(std::string(name)) != nullptr;
}

namespace {

// The marker a binary list would hold for a value of a property list.
int markerOf(const Value& value) {
    auto small = [](std::size_t n) { return int(n < 15 ? n : 15); };
    if (auto uid = uidValue(value)) return *uid <= 0xFF ? 0x80 : *uid <= 0xFFFF ? 0x81 : 0x83;
    switch (value.kind()) {
        case Value::Kind::Null: return 0x00;
        case Value::Kind::Bool: return *value.boolValue() ? 0x09 : 0x08;
        case Value::Kind::Integer: {
            std::int64_t i = *value.integer();
            if (i < 0) return 0x13;
            return i <= 0xFF ? 0x10 : i <= 0xFFFF ? 0x11 : i <= 0xFFFFFFFFLL ? 0x12 : 0x13;
        }
        case Value::Kind::Real: return 0x23;
        case Value::Kind::Date: return 0x33;
        case Value::Kind::Data: return 0x40 | small(value.data()->size());
        case Value::Kind::String: {
            const std::string& s = *value.string();
            bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            return (ascii ? 0x50 : 0x60) | small(ascii ? s.size() : text::utf16Length(s));
        }
        case Value::Kind::Array: return 0xA0 | small(value.array()->size());
        case Value::Kind::Dictionary: return 0xD0 | small(value.dictionary()->size());
        default: return 0;
    }
}

}  // namespace

int NSKeyedUnarchiver1::getValueTypeForKey(const std::string& key) {
    std::string_view name = unescaped(key);
    if (!plist_) {
        auto at = valueOffset(name);
        return at ? int(std::int8_t(bytes_[*at])) : 0;
    }
    const Value* value = containerValue(std::string(name));
    return value ? int(std::int8_t(markerOf(*value))) : 0;
}

std::optional<Array> NSKeyedUnarchiver1::currentKeys() {
    if (!plist_) {
        std::uint64_t at = 0;
        if (!bytes_ || !binaryPlistOffsetForIndex(bytes_, length_, objectsOffset_, trailer_, currentUID1_, at))
            return std::nullopt;
        // The object being decoded: its keys come from the entries its lookups read, unless one is
        // no text.
        if (const KeyTable* table = keyTableOf(at)) {
            if (!table->valid) return std::nullopt;
            if (std::all_of(table->entries.begin(), table->entries.end(), [](const auto& e) { return e.readable; })) {
                Array keys;
                keys.reserve(table->entries.size());
                for (const auto& entry : table->entries)
                    keys.emplace_back(entry.unicode ? entry.decoded : std::string(entry.key));
                return keys;
            }
        }
        return readBinaryPlistDictionaryKeys(bytes_, length_, at, trailer_);
    }
    if (containers_.empty() || !containers_.back().value->dictionary()) return std::nullopt;
    Array keys;
    for (const auto& [key, value] : *containers_.back().value->dictionary()) keys.emplace_back(key);
    return keys;
}

// ---- tearing down ----

bool NSKeyedUnarchiver1::appendMembers(const Object& object, std::vector<Value>& members) const {
    if (auto* array = dynamic_cast<const MutableArray*>(&object)) {
        for (auto& element : array->array()) members.push_back(std::move(element));
    } else if (auto* dictionary = dynamic_cast<const MutableDictionary*>(&object)) {
        dictionary->forEachEntry([&members](const Value& key, const Value& value) {
            members.push_back(key);
            members.push_back(value);
        });
    } else if (auto* set = dynamic_cast<const MutableSet*>(&object)) {
        for (auto& member : set->allObjects()) members.push_back(std::move(member));
    } else if (auto* ordered = dynamic_cast<const MutableOrderedSet*>(&object)) {
        for (auto& member : ordered->array()) members.push_back(std::move(member));
    } else {
        return false;
    }
    return true;
}

void NSKeyedUnarchiver1::emptyObject(Object& object) const {
    if (auto* array = dynamic_cast<MutableArray*>(&object)) array->removeAllObjects();
    else if (auto* dictionary = dynamic_cast<MutableDictionary*>(&object)) dictionary->removeAllObjects();
}

void NSKeyedUnarchiver1::breakCyclesOutside(const Value& root) {
    if (reachedWhileBuilding_.empty()) return;
    // What the root leads to, walked with a stack of our own: plain arrays and dictionaries nest
    // as deep as the property list allowed.
    std::unordered_set<const Object*> reachable;
    std::vector<Value> pending{root};
    while (!pending.empty()) {
        Value value = std::move(pending.back());
        pending.pop_back();
        if (auto* array = value.array()) {
            pending.insert(pending.end(), array->begin(), array->end());
        } else if (auto* dictionary = value.dictionary()) {
            for (const auto& [key, member] : *dictionary) pending.push_back(member);
        } else if (auto object = value.object()) {
            if (reachable.insert(object.get()).second) appendMembers(*object, pending);
        }
    }
    std::vector<Value> reached = std::move(reachedWhileBuilding_);
    reachedWhileBuilding_.clear();
    for (const auto& value : reached) {
        auto object = value.object();
        if (object && !reachable.count(object.get())) emptyObject(*object);
    }
}

// ---- non-keyed calls ----

std::string NSKeyedUnarchiver1::nextGenericKey() {
    std::string key(1, '$');
    key += std::to_string(genericKey_++);
    return key;
}

Value NSKeyedUnarchiver1::decodeGenericObject(const std::string& key) {
    if (!opened_) return Value();
    // Generic keys are stored as they are written, "$" included.
    if (plist_) return decodeObjectFromContainers(key);
    auto at = valueOffset(key);
    std::uint64_t uid = 0;
    if (!at || !binaryPlistUID(bytes_, length_, *at, trailer_, uid)) return Value();
    return decodeObjectForUID(uid);
}

Value NSKeyedUnarchiver1::decodeObject() { return decodeGenericObject(nextGenericKey()); }

namespace {

template <class T>
void store(void* at, std::size_t size, T value) {
    if (size != sizeof(T)) raise(kInvalidArgumentException, "Unsupported type");
    std::memcpy(at, &value, sizeof(T));
}

template <class T>
T& destination(void* at, std::size_t size) {
    if (size != sizeof(T)) raise(kInvalidArgumentException, "Unsupported type");
    return *static_cast<T*>(at);
}

// An integer of a value decoded by the non-keyed calls (a number stored inline or by reference).
std::int64_t integerOf(const Value& value) {
    if (auto* i = value.integer()) return *i;
    if (auto n = value.number()) return std::isfinite(*n) && std::fabs(*n) < 9.2e18 ? std::int64_t(*n) : 0;
    return 0;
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
        std::string element(p, std::strlen(p) - (p[std::strlen(p) - 1] == ']' ? 1 : 0));
        decodeArrayOfObjCType(element.c_str(), count, at, size);
        return;
    }
    static const std::string kKnown = "cCsSiIlLqQfd@#:*%";
    if (c == '\0' || kKnown.find(c) == std::string::npos)
        raise(kInvalidArgumentException, std::string("Unsupported type: ") + c);
    std::string key = nextGenericKey();
    // Numbers are stored inline; objects by reference.
    Value value;
    if (plist_) {
        const Value* found = containerValue(key);
        if (found && !uidValue(*found)) {
            value = *found;
            if (containers_.back().value->array()) ++containers_.back().next;
        } else {
            value = decodeObjectFromContainers(key);
        }
    } else if (auto offset = valueOffset(key)) {
        std::uint64_t uid = 0;
        if (binaryPlistUID(bytes_, length_, *offset, trailer_, uid)) value = decodeObjectForUID(uid);
        else readBinaryPlistObject(bytes_, length_, *offset, trailer_, 0, &cache_, nullptr, 0, value);
    }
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
        char one[2] = {*p, '\0'};
        decodeValueOfObjCType(one, destination->first, destination->second);
        ++destination;
    }
}

namespace {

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

}  // namespace

void NSKeyedUnarchiver1::decodeArrayOfObjCType(const char* type, std::size_t count, void* at, std::size_t size) {
    refuseWhenFinished();
    if (!type) raise(kInvalidArgumentException, "NULL type");
    if (!at) raise(kInvalidArgumentException, "NULL array");
    if (count == 0) raise(kInvalidArgumentException, "Zero count");
    if (type[0] == '(' || type[0] == '{' || type[0] == '[' || type[0] == '\0')
        raise(kInvalidArgumentException, "Unsupported type");
    Value decoded = decodeObject();
    auto array = decoded.objectAs<OldStyleArray>();
    if (!array) raiseUnarchive("Decoded object was not an array of objects");
    array->fill(type[0], count, at, size);
}

// ---- secure coding and replacement ----

void NSKeyedUnarchiver1::setRequiresSecureCoding(bool on) {
    flags_ = on ? (flags_ | kSecureCoding) : (flags_ & ~kSecureCoding);
}

Value NSKeyedUnarchiver1::decodeObjectOfClassesForKey(const std::vector<std::string>* classes, const std::string& key) {
    if (!requiresSecureCoding()) return NSCoder::decodeObjectOfClassesForKey(classes, key);
    if (!classes) return decodeObjectForKey(key);
    helper_->allowedClassSets.push_back(*classes);
    Finally pop{[&] { helper_->allowedClassSets.pop_back(); }};
    return decodeObjectForKey(key);
}

Value NSKeyedUnarchiver1::decodeObjectOfClassForKey(const std::string* cls, const std::string& key) {
    if (!requiresSecureCoding()) return NSCoder::decodeObjectOfClassForKey(cls, key);
    if (!cls) return decodeObjectOfClassesForKey(nullptr, key);
    std::vector<std::string> one{*cls};
    return decodeObjectOfClassesForKey(&one, key);
}

std::optional<std::vector<std::string>> NSKeyedUnarchiver1::allowedClasses() const {
    if (!requiresSecureCoding()) return NSCoder::allowedClasses();
    if (helper_->allowedClassSets.empty()) return std::nullopt;
    return helper_->allowedClassSets.back();
}

void NSKeyedUnarchiver1::replaceObject(const Value& old, const Value& replacement) {
    if (old == replacement) return;
    for (auto& [uid, value] : building_) {
        if (value.object() && value.object() == old.object()) {
            value = replacement;
            return;
        }
    }
}

// ---- the platform's own classes ----

namespace {

Value decodeArray(const ObjectPtr& self, NSKeyedUnarchiver1& coder) {
    auto array = std::static_pointer_cast<MutableArray>(self);
    Value elements = coder._decodeArrayOfObjectsForKey("NS.objects");
    if (auto* list = elements.array()) {
        for (const auto& element : *list) array->addObject(element);
    } else if (coder.containsValueForKey("NS.objects")) {
        return Value();
    }
    return Value(array);
}

[[maybe_unused]] const bool archiveClassesRegistered = [] {
    auto arrayClass = [](const char* name, std::vector<std::string> chain) {
        registerArchivableClass(decodableClass(name, std::move(chain), [] { return std::make_shared<MutableArray>(); }, decodeArray));
    };
    arrayClass("NSArray", {"NSObject"});
    arrayClass("NSMutableArray", {"NSArray", "NSObject"});
    auto dictionaryClass = [](const char* name, std::vector<std::string> chain) {
        registerArchivableClass(decodableClass(name, std::move(chain), [] { return std::make_shared<MutableDictionary>(); },
                                 [](const ObjectPtr& self, NSKeyedUnarchiver1& coder) -> Value {
                                     auto dictionary = std::static_pointer_cast<MutableDictionary>(self);
                                     Value keys = coder._decodeArrayOfObjectsForKey("NS.keys");
                                     Value objects = coder._decodeArrayOfObjectsForKey("NS.objects");
                                     auto* k = keys.array();
                                     auto* o = objects.array();
                                     if (!k && !o) return Value(dictionary);
                                     if (!k || !o || k->size() != o->size()) return Value();
                                     for (std::size_t i = 0; i < k->size(); ++i)
                                         dictionary->setObjectForKey((*o)[i], (*k)[i]);
                                     return Value(dictionary);
                                 }));
    };
    dictionaryClass("NSDictionary", {"NSObject"});
    dictionaryClass("NSMutableDictionary", {"NSDictionary", "NSObject"});
    auto setClass = [](const char* name, std::vector<std::string> chain, bool ordered) {
        registerArchivableClass(decodableClass(name, std::move(chain), nullptr,
                                 [ordered](const ObjectPtr&, NSKeyedUnarchiver1& coder) -> Value {
                                     Value objects = coder._decodeArrayOfObjectsForKey("NS.objects");
                                     Array members = objects.array() ? *objects.array() : Array();
                                     if (objects.isNothing() && coder.containsValueForKey("NS.objects")) return Value();
                                     if (ordered) return Value(MutableOrderedSet::make(members));
                                     return Value(MutableSet::make(members));
                                 }));
    };
    setClass("NSSet", {"NSObject"}, false);
    setClass("NSMutableSet", {"NSSet", "NSObject"}, false);
    setClass("NSOrderedSet", {"NSObject"}, true);
    setClass("NSMutableOrderedSet", {"NSOrderedSet", "NSObject"}, true);
    auto stringClass = [](const char* name, std::vector<std::string> chain) {
        registerArchivableClass(decodableClass(name, std::move(chain), nullptr, [](const ObjectPtr&, NSKeyedUnarchiver1& coder) {
                                     Value text = coder._decodePropertyListForKey("NS.string");
                                     return text.string() ? text : coder.decodeObjectForKey("NS.string");
                                 }));
    };
    stringClass("NSString", {"NSObject"});
    stringClass("NSMutableString", {"NSString", "NSObject"});
    registerArchivableClass(decodableClass("NSNull", {"NSObject"}, nullptr,
                             [](const ObjectPtr&, NSKeyedUnarchiver1&) { return Value::null(); }));
    registerArchivableClass(decodableClass("NSDate", {"NSObject"}, nullptr, [](const ObjectPtr&, NSKeyedUnarchiver1& coder) {
                                 double since2001 = coder.decodeDoubleForKey("NS.time");
                                 return Value(Date{since2001 + kSecondsFrom1970To2001});
                             }));
    registerArchivableClass(decodableClass("_NSKeyedCoderOldStyleArray", {"NSObject"}, [] { return std::make_shared<OldStyleArray>(); },
                             [](const ObjectPtr& self, NSKeyedUnarchiver1& coder) -> Value {
                                 auto array = std::static_pointer_cast<OldStyleArray>(self);
                                 array->count = coder.decodeInt64ForKey("NS.count");
                                 array->type = char(coder.decodeInt64ForKey("NS.type"));
                                 // Elements are few by construction; a hostile count stops at the first gap.
                                 for (std::int64_t i = 0; i < array->count && i < (1 << 20); ++i) {
                                     std::string key(1, '$');
                                     key += std::to_string(i);
                                     Value element = coder._decodePropertyListForKey(key);
                                     if (element.isNothing()) break;
                                     array->elements.push_back(std::move(element));
                                 }
                                 return Value(array);
                             }));
    return true;
}();

}  // namespace

}  // namespace plat::runtime
