// The closed registry of archivable classes, the coder's base calls and the platform's own
// archived classes (collections, strings, dates, null, the old-style array).
#include "runtime/KeyedArchive.h"

#include <memory>
#include <mutex>
#include <typeinfo>

#include "runtime/Collections.h"
#include "runtime/KeyedArchiveSupport.h"

namespace plat::runtime {

// Keeps the process-wide table of classes an archive may name and fills it, during static
// initialisation, with decoders for the platform's collections, strings, dates and null.
// Registration stores an entry once and indexes it by archived name for decoding and, where it can
// encode, by C++ type for encoding. A decoder either fills the object its entry allocated or
// builds a value from what the coder returns for fixed keys such as "NS.objects". The coder base's
// calls raise until a concrete coder overrides them. Registration takes the registry's mutex
// exclusively and lookups share it.
ClassRegistry& classRegistry() {
    // Made on first use, so static initialisers may register in any order, and never deleted, so
    // lookups still work while other statics are being destroyed.
    static ClassRegistry* instance = new ClassRegistry;
    return *instance;
}

// Leaves `type` and `encodeWithCoder` empty, so registerArchivableClass indexes the entry by name
// only and archivableClassOf never returns it.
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
    // The maps and callers hold pointers into `storage`, so it must keep its elements' addresses
    // as it grows. Registering a name again adds a second entry and redirects `byName`; the
    // earlier entry stays in place, and pointers to it remain valid.
    r.storage.push_back(std::move(cls));
    const ArchivableClass* entry = &r.storage.back();
    r.byName[entry->name] = entry;
    if (entry->type && entry->encodeWithCoder) r.byType[*entry->type] = entry;
}

const ArchivableClass* archivableClassNamed(const std::string& name) {
    auto& r = classRegistry();
    // The lock covers only the lookup. The returned pointer is used after it is released, which
    // holds because entries are neither moved nor erased.
    std::shared_lock lock(r.mutex);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

const ArchivableClass* archivableClassOf(const Object& object) {
    auto& r = classRegistry();
    std::shared_lock lock(r.mutex);
    // Matches the object's exact dynamic type: an object of a C++ subclass is not found through
    // its base's registration.
    auto it = r.byType.find(std::type_index(typeid(object)));
    return it == r.byType.end() ? nullptr : it->second;
}

std::vector<std::string> archivedClassChain(const std::string& name) {
    if (auto* cls = archivableClassNamed(name)) {
        // The stored chain leaves out the class itself, so the name goes in front:
        // "NSMutableArray" gives {"NSMutableArray", "NSArray", "NSObject"}.
        std::vector<std::string> chain{cls->name};
        chain.insert(chain.end(), cls->chain.begin(), cls->chain.end());
        return chain;
    }
    return {name, "NSObject"};
}

std::optional<std::uint64_t> uidValue(const Value& value) {
    auto* d = value.dictionary();
    // Exactly one entry is required, so a dictionary that holds the UID key among others stays an
    // ordinary dictionary. {"CF$UID": 5} gives 5; a negative or non-integer number gives nothing.
    if (!d || d->size() != 1) return std::nullopt;
    auto it = d->find(kUIDKey);
    if (it == d->end() || !it->second.integer() || *it->second.integer() < 0) return std::nullopt;
    return std::uint64_t(*it->second.integer());
}

// ---- NSCoder ----

void NSCoder::raiseAbstract(const char* selector) const {
    // `raise` does not return, which is why the value-returning calls below need no return
    // statement.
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
// The class list is ignored here. The call goes through the virtual decodeObjectForKey, so a coder
// that overrides only that one answers this one too.
Value NSCoder::decodeObjectOfClassesForKey(const std::vector<std::string>*, const std::string& key) {
    return decodeObjectForKey(key);
}
Value NSCoder::decodeObjectOfClassForKey(const std::string*, const std::string& key) { return decodeObjectForKey(key); }

// ---- the platform's own classes ----

namespace {

// The cast is unchecked: register this only with an `allocate` that makes a MutableArray. Elements
// are decoded before any is added, so one that refers back to the array sees it still empty;
// filling the same object afterwards completes the cycle.
Value decodeArray(const ObjectPtr& self, NSKeyedUnarchiver1& coder) {
    auto array = std::static_pointer_cast<MutableArray>(self);
    Value elements = coder._decodeArrayOfObjectsForKey("NS.objects");
    if (auto* list = elements.array()) {
        for (const auto& element : *list) array->addObject(element);
    } else if (coder.containsValueForKey("NS.objects")) {
        // The key is there but gave no list, so decoding fails; a missing key falls through and
        // gives an empty array.
        return Value();
    }
    return Value(array);
}

// The variable exists only so that its initialiser runs the registrations; its value is not read.
[[maybe_unused]] const bool archiveClassesRegistered = [] {
    auto arrayClass = [](const char* name, std::vector<std::string> chain) {
        registerArchivableClass(decodableClass(name, std::move(chain), [] { return std::make_shared<MutableArray>(); }, decodeArray));
    };
    // Chains run from the nearest superclass to "NSObject". Both names decode to a MutableArray
    // and differ only in their chain.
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
                                     // Keys and objects pair up by index, so a lone list or
                                     // unequal lengths, say 3 keys and 2 objects, give nothing
                                     // rather than a partial dictionary.
                                     if (!k || !o || k->size() != o->size()) return Value();
                                     for (std::size_t i = 0; i < k->size(); ++i)
                                         dictionary->setObjectForKey((*o)[i], (*k)[i]);
                                     return Value(dictionary);
                                 }));
    };
    dictionaryClass("NSDictionary", {"NSObject"});
    dictionaryClass("NSMutableDictionary", {"NSDictionary", "NSObject"});
    auto setClass = [](const char* name, std::vector<std::string> chain, bool ordered) {
        // No `allocate`: the set is built only once its members are decoded, so there is no object
        // yet for a member to refer back to.
        registerArchivableClass(decodableClass(name, std::move(chain), nullptr,
                                 [ordered](const ObjectPtr&, NSKeyedUnarchiver1& coder) -> Value {
                                     Value objects = coder._decodeArrayOfObjectsForKey("NS.objects");
                                     Array members = objects.array() ? *objects.array() : Array();
                                     // As in decodeArray, a key that is present but decodes to
                                     // nothing fails, while a missing key leaves `members` empty
                                     // and gives an empty set.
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
                                     // Text stored inline is taken directly. Otherwise the key is
                                     // decoded as an object, and that result is returned whatever
                                     // its type, nothing included.
                                     Value text = coder._decodePropertyListForKey("NS.string");
                                     return text.string() ? text : coder.decodeObjectForKey("NS.string");
                                 }));
    };
    stringClass("NSString", {"NSObject"});
    stringClass("NSMutableString", {"NSString", "NSObject"});
    registerArchivableClass(decodableClass("NSNull", {"NSObject"}, nullptr,
                             [](const ObjectPtr&, NSKeyedUnarchiver1&) { return Value::null(); }));
    registerArchivableClass(decodableClass("NSDate", {"NSObject"}, nullptr, [](const ObjectPtr&, NSKeyedUnarchiver1& coder) {
                                 // Archives count seconds from the start of 2001 and Date counts
                                 // from 1970, hence the shift: an "NS.time" of 0 becomes
                                 // kSecondsFrom1970To2001, and a negative one is a moment before
                                 // 2001.
                                 double since2001 = coder.decodeDoubleForKey("NS.time");
                                 return Value(Date{since2001 + kSecondsFrom1970To2001});
                             }));
    registerArchivableClass(decodableClass("_NSKeyedCoderOldStyleArray", {"NSObject"}, [] { return std::make_shared<OldStyleArray>(); },
                             [](const ObjectPtr& self, NSKeyedUnarchiver1& coder) -> Value {
                                 auto array = std::static_pointer_cast<OldStyleArray>(self);
                                 // Kept as archived even when fewer elements follow: a count of 5
                                 // with a gap at index 3 leaves `count` 5 and three elements, so
                                 // index by the size of `elements`. A negative count reads none,
                                 // and the loop stops after 1048576 in any case.
                                 array->count = coder.decodeInt64ForKey("NS.count");
                                 // Only one character is kept of the stored integer: 105 becomes
                                 // 'i'.
                                 array->type = char(coder.decodeInt64ForKey("NS.type"));
                                 // Elements are few by construction; a hostile count stops at the first gap.
                                 for (std::int64_t i = 0; i < array->count && i < (1 << 20); ++i) {
                                     // Elements are asked for under "$" and their index, "$0",
                                     // "$1" and so on, in order, so position in `elements` equals
                                     // the archived index.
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
