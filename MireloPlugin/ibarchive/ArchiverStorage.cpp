/*
 * Holds archived objects whose class the program need not know as a dictionary of values plus a
 * separate list of keys, and reads, writes, compares and tears them down. Reading lists the keys,
 * then fills the dictionary, boxing scalars and inline data as numbers that remember their archive
 * type code; writing walks the key list and looks each value up. Equality and clearing recurse
 * through graphs that may lead back to themselves, so each keeps a guard: thread-local state for
 * comparing, a flag in the object for clearing. Registration at the end ties a class name to these
 * functions for the archivers and the runtime.
 */
#include "ibarchive/ArchiverStorage.h"

#include <algorithm>
#include <set>
#include <typeinfo>
#include <unordered_set>
#include <utility>

#include "foundation/Log.h"
#include "ibarchive/KeyedArchivers.h"
#include "runtime/Runtime.h"
#include "utilities/RuntimeMessages.h"

namespace mirelo {

namespace rt = plat::runtime;
using plat::Value;

// ---- ArchiverStorageNumber ----

ArchiverStorageNumber::ArchiverStorageNumber(const Value& number, std::uint8_t type) : type_(type) { number_ = number; }

std::string ArchiverStorageNumber::description() const {
    auto n = number_.number();
    return "<ArchiverStorageNumber " + (n ? std::to_string(*n) : std::string("(nothing)")) + " type " +
           std::to_string(type_) + ">";
}

// The type code takes part, so the same value stored under two different codes is unequal.
bool ArchiverStorageNumber::isEqual(const plat::Object& other) const {
    auto* number = dynamic_cast<const ArchiverStorageNumber*>(&other);
    return number && number->type_ == type_ && storageValuesEqual(number->number_, number_);
}

// A box whose value is no number, such as inline bytes, hashes as 0 combined with its type code;
// equality then has to tell such boxes apart.
std::size_t ArchiverStorageNumber::hash() const { return std::hash<double>()(number_.number().value_or(0)) ^ type_; }

// ---- equality ----

namespace {

// Pairs of objects being compared on this thread, by identity: a pair met again is equal, so
// comparing graphs with cycles ends.
thread_local std::set<std::pair<const plat::Object*, const plat::Object*>> comparing;
// Collections nest only through objects in archives; the bound is for collections holding themselves.
thread_local int collectionDepth = 0;
constexpr int kMaxCollectionDepth = 512;

// Order counts: [1, 2] and [2, 1] are unequal. Ordered sets are compared this way too.
bool arraysEqual(const plat::Array& a, const plat::Array& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!storageValuesEqual(a[i], b[i])) return false;
    return true;
}

// `handled` tells the caller whether `a` is one of the four collection kinds. When it is, the
// result is final, also when `b` is of another kind; when it is not, the false returned means
// undecided and the caller must ask the object itself.
bool collectionsEqual(const plat::Object& a, const plat::Object& b, bool& handled) {
    handled = true;
    if (auto* x = dynamic_cast<const rt::MutableDictionary*>(&a)) {
        auto* y = dynamic_cast<const rt::MutableDictionary*>(&b);
        // With equal counts, checking the keys of one side is enough: an extra key in `y` would
        // need a key of `x` to be missing there.
        if (!y || x->count() != y->count()) return false;
        auto entries = x->entries();
        // Plain values first: they tell most unequal objects apart without walking the graph.
        for (bool objects : {false, true})
            for (const auto& [key, value] : entries)
                if (bool(value.object()) == objects && !storageValuesEqual(value, y->objectForKey(key))) return false;
        return true;
    }
    if (auto* x = dynamic_cast<const rt::MutableArray*>(&a)) {
        auto* y = dynamic_cast<const rt::MutableArray*>(&b);
        return y && arraysEqual(x->array(), y->array());
    }
    if (auto* x = dynamic_cast<const rt::MutableOrderedSet*>(&a)) {
        auto* y = dynamic_cast<const rt::MutableOrderedSet*>(&b);
        return y && arraysEqual(x->array(), y->array());
    }
    if (auto* x = dynamic_cast<const rt::MutableSet*>(&a)) {
        auto* y = dynamic_cast<const rt::MutableSet*>(&b);
        if (!y || x->count() != y->count()) return false;
        // Members are matched by the set's own lookup, not by storageValuesEqual, since there is
        // no position or key to pair them by.
        for (const auto& member : x->allObjects())
            if (!y->containsObject(member)) return false;
        return true;
    }
    handled = false;
    return false;
}

}  // namespace

// Compares by identity first, then by content for collections, and by the object's own isEqual for
// the rest. If either side holds no object, the plain comparison of the two values decides.
bool storageValuesEqual(const Value& a, const Value& b) {
    auto x = a.object(), y = b.object();
    if (!x || !y) return a == b;
    if (x == y) return true;
    // Two distinct arrays that each hold themselves would recurse without end; at 512 open levels
    // they count as unequal. The level is given back before isEqual runs below, so only the
    // collections open around a call are counted.
    if (collectionDepth >= kMaxCollectionDepth) return false;
    ++collectionDepth;
    bool handled = false;
    bool equal = collectionsEqual(*x, *y, handled);
    --collectionDepth;
    return handled ? equal : x->isEqual(*y);
}

// Hashes the class name with the plain and boxed members. Members that are other objects are left
// out, so the walk cannot loop on a cycle, but two objects that differ only in such members get
// the same fingerprint.
std::size_t storageFingerprint(const Value& value) {
    auto storage = value.objectAs<ArchiverStorageObject>();
    if (!storage) return rt::ValueHash()(value);
    std::size_t h = std::hash<std::string>()(storage->className());
    if (!storage->dict()) return h;
    // Hashing the members uses neither the dictionary nor anything that locks.
    storage->dict()->forEachEntry([&h](const Value& key, const Value& member) {
        auto object = member.object();
        if (object && !dynamic_cast<const ArchiverStorageNumber*>(object.get())) return;
        h += rt::ValueHash()(key) * 31 ^ rt::ValueHash()(member);  // order-independent
    });
    return h;
}

// ---- ArchiverStorageObject ----

ArchiverStorageObject::ArchiverStorageObject()
    : dict_(rt::MutableDictionary::make()), keys_(rt::MutableSet::make()), className_("ArchiverStorageObject") {}

std::string ArchiverStorageObject::description() const {
    return "<" + className_ + " " + std::to_string(dict_ ? dict_->count() : 0) + " values>";
}

// Starts from new containers instead of emptying the old ones, so anybody still holding the old
// dictionary keeps its contents. If `members` repeats a key, the later value replaces the earlier.
void ArchiverStorageObject::initWithClassName(const std::string& name,
                                              const std::vector<std::pair<std::string, Value>>& members) {
    className_ = name;
    dict_ = rt::MutableDictionary::make();
    keys_ = rt::MutableSet::make();
    for (const auto& [key, value] : members) setObjectForKeyedSubscript(value, key);
}

Value ArchiverStorageObject::objectForKeyedSubscript(const std::string& key) const {
    return dict_ ? dict_->objectForKey(Value(key)) : Value();
}

// Both containers must be updated together: encoding walks `keys_`, so a value put in `dict_`
// alone would not be written.
void ArchiverStorageObject::setObjectForKeyedSubscript(const Value& value, const std::string& key) {
    if (!dict_) dict_ = rt::MutableDictionary::make();
    if (!keys_) keys_ = rt::MutableSet::make();
    const Value name(key);
    dict_->setObjectForKey(value, name);
    keys_->addObject(name);
}

// Empty both when the key holds something other than a boxed number and when the box holds inline
// data that is no number.
std::optional<double> ArchiverStorageObject::numberForKey(const std::string& key) const {
    auto number = objectForKeyedSubscript(key).objectAs<ArchiverStorageNumber>();
    if (!number) return std::nullopt;
    return number->number().number();
}

void ArchiverStorageObject::setNumber(const Value& number, std::uint8_t type, const std::string& key) {
    const Value boxed(ArchiverStorageNumber::valueWithNumber(number, type));
    setObjectForKeyedSubscript(boxed, key);
}

namespace {

// Looks through nested plain arrays and the values of plain dictionaries; dictionary keys are not
// examined.
bool holdsReference(const Value& value) {
    if (rt::uidValue(value)) return true;
    if (auto* array = value.array())
        return std::any_of(array->begin(), array->end(), [](const Value& v) { return holdsReference(v); });
    if (auto* dictionary = value.dictionary())
        return std::any_of(dictionary->begin(), dictionary->end(), [](const auto& e) { return holdsReference(e.second); });
    return false;
}

// What a kept inline value of the key holds (see isKeptInlineCode); nothing for what cannot be
// written back as it was read: a collection that mixes references with other values.
Value keptInlineValue(rt::NSKeyedUnarchiver1& coder, std::uint8_t code, const std::string& key) {
    // These two codes are tried as raw bytes first. Failing that, the property list form is
    // accepted only if it is a date.
    if (code == 0x33 || code == 0x14) {
        if (auto bytes = coder._decodeScalarBytesForKey(key)) return Value(std::move(*bytes));
        Value date = coder._decodePropertyListForKey(key);  // an archive in text
        return date.date() ? date : Value();
    }
    Value plain;
    try {
        plain = coder._decodePropertyListForKey(key);
    } catch (const rt::RuntimeException&) {
        return Value();  // a dictionary keyed by other than text
    }
    if (!holdsReference(plain)) return plain;
    // Only a flat list made up of references alone can be kept: [ref, ref] becomes an array of the
    // decoded objects, while [ref, 5], [[ref]] or a dictionary holding a reference gives nothing.
    // An empty list holds no reference and has already been returned as it is.
    auto* list = plain.array();
    if (!list || !std::all_of(list->begin(), list->end(), [](const Value& v) { return rt::uidValue(v).has_value(); }))
        return Value();
    Value objects = coder._decodeArrayOfObjectsForKey(key);
    if (!objects.array()) return Value();
    return Value(rt::MutableArray::make(std::move(*objects.array())));
}

}  // namespace

Value ArchiverStorageObject::initWithCoder(rt::NSKeyedUnarchiver1& coder) {
    // A fresh object's own empty dictionary serves; one anybody else holds is left to them.
    if (!dict_ || dict_.use_count() != 1 || dict_->count() != 0) dict_ = rt::MutableDictionary::make();
    // An object of exactly this class takes the name the unarchiver read last; derived classes
    // keep the name they have.
    if (typeid(*this) == typeid(ArchiverStorageObject)) {
        if (auto* mine = dynamic_cast<MyKeyedUnarchiver*>(&coder)) className_ = mine->lastClassName();
    }
    // The keys are listed before any value is read, so a key whose value ends up in none of the
    // branches below still reaches the encoder later.
    auto stored = coder.currentKeys();
    plat::Array keys = stored ? std::move(*stored) : plat::Array();
    bool plainKeys = std::all_of(keys.begin(), keys.end(), [](const Value& key) { return !key.object(); });
    if (plainKeys && keys_ && keys_.use_count() == 1 && keys_->count() == 0) {
        for (const auto& key : keys) keys_->addObject(key);  // the fresh object's own empty set
    } else {
        keys_ = rt::MutableSet::make(keys);
    }
    for (const auto& keyValue : keys) {
        auto* key = keyValue.string();
        // These entries stay in the key list without a value; encodeKeysExcept skips them in the
        // same way.
        if (!key || *key == "$class") continue;
        // Bytes or text stored in the object itself (a switch's state, a colour's components) are
        // no reference to decode: kept as they are, to be written back in place.
        if (const auto inlineCode = std::uint8_t(coder.getValueTypeForKey(*key)); isInlineCode(inlineCode)) {
            Value raw = coder._decodePropertyListForKey(*key);
            if (raw.data() || raw.string())
                dict_->setObjectForKey(Value(ArchiverStorageNumber::valueWithNumber(raw, inlineCode)), keyValue);
            else
                plat::log("Unknown type " + std::to_string(int(inlineCode)));
            continue;
        }
        if (const auto keptCode = std::uint8_t(coder.getValueTypeForKey(*key)); isKeptInlineCode(keptCode)) {
            Value kept = keptInlineValue(coder, keptCode, *key);
            if (!kept.isNothing())
                dict_->setObjectForKey(Value(ArchiverStorageNumber::valueWithNumber(kept, keptCode)), keyValue);
            else
                plat::log("Unknown type " + std::to_string(int(keptCode)));
            continue;
        }
        // Objects are tried first. Nothing back means a scalar, a null or a reference that gave no
        // object, and the type code below tells which.
        Value value = coder.decodeObjectForKey(*key);
        if (!value.isNothing()) {
            dict_->setObjectForKey(value, keyValue);
            continue;
        }
        // The key is listed already.
        auto number = [&](Value n, std::uint8_t code) {
            dict_->setObjectForKey(Value(ArchiverStorageNumber::valueWithNumber(n, code)), keyValue);
        };
        auto code = std::uint8_t(coder.getValueTypeForKey(*key));
        // The code found in the archive is stored with the number, so a value read with code 0x12
        // stays distinct from the same value read with 0x10.
        if (code >= 0x10 && code <= 0x13) {
            number(Value(static_cast<long long>(coder.decodeIntegerForKey(*key))), code);
        } else if (code == 0x20 || code == 0x22 || code == 0x23) {
            number(Value(coder.decodeDoubleForKey(*key)), code);
        } else if (code == typecode::kTrue || code == typecode::kFalse) {
            number(Value(code == typecode::kTrue), code);
        } else if (code == typecode::kNull) {
            // An explicit null gets an entry of its own, which keeps it apart from a key without a
            // value.
            dict_->setObjectForKey(Value::null(), keyValue);
        } else if (code != typecode::kReference1 && code != typecode::kReference2 && (code >> 4) != 0x8) {
            plat::log("Unknown type " + std::to_string(int(code)));
        }
    }
    // shared_from_this needs the object to be owned by a shared_ptr already, as one made by the
    // registered allocator is.
    return Value(shared_from_this());
}

void ArchiverStorageObject::encodeWithCoder(rt::NSKeyedArchiver& coder) const { encodeKeysExcept(coder, {}); }

// Goes by the key list, not the dictionary, so a listed key without a value is still handed to the
// coder. With no key list nothing is written.
void ArchiverStorageObject::encodeKeysExcept(rt::NSKeyedArchiver& coder, const std::set<std::string>& skipped) const {
    if (!keys_) return;
    for (const auto& keyValue : keys_->allObjects()) {
        auto* key = keyValue.string();
        if (!key || *key == "$class" || skipped.count(*key)) continue;
        coder.encodeObjectForKey(objectForKeyedSubscript(*key), *key);
    }
}

// Needs the same C++ type, the same archived class name and equal dictionaries; the key lists are
// not compared. Two distinct objects that both lack a dictionary are unequal.
bool ArchiverStorageObject::isEqual(const plat::Object& other) const {
    if (this == &other) return true;
    if (typeid(other) != typeid(*this)) return false;
    auto& that = static_cast<const ArchiverStorageObject&>(other);
    auto pair = std::make_pair(static_cast<const plat::Object*>(this), static_cast<const plat::Object*>(&other));
    // The pair is looked up in both orders because a cycle can lead back with the sides swapped.
    // Answering true here only drops the repeated question: the outer comparison still decides by
    // the remaining members.
    if (comparing.count(pair) || comparing.count({pair.second, pair.first})) return true;
    comparing.insert(pair);
    bool equal = className_ == that.className_ && dict_ && that.dict_ &&
                 storageValuesEqual(Value(std::static_pointer_cast<plat::Object>(dict_)),
                                    Value(std::static_pointer_cast<plat::Object>(that.dict_)));
    // Without this, a later comparison of the same two objects on this thread would return true
    // without looking at them.
    comparing.erase(pair);
    return equal;
}

// Uses only the class name and the number of entries, so it ends on cyclic graphs and agrees with
// isEqual. Adding or removing an entry changes it, which must not happen while the object sits in
// a hashed container.
std::size_t ArchiverStorageObject::hash() const {
    std::uint64_t h = std::hash<std::string>()(className_);
    return std::size_t(h * 1000u + std::uint64_t(dict_ ? dict_->count() : 0));
}

void ArchiverStorageObject::deepClear() {
    // A graph that leads back here while clearing ends at this object.
    if (!dict_ || clearing_) return;
    clearing_ = true;
    // The dictionary is emptied as its "deepClear" message would, without a message lookup per
    // object, so a large graph is torn down in one pass. Storage objects are cleared directly, which
    // also reaches objects archived under a name no class has; numbers hold nothing to clear; other
    // objects (collections) get the message.
    auto entries = dict_->takeAllObjects();
    // `entries` holds the members until the loop is done, while `dict_` is already empty. The key
    // list is left as it was.
    for (const auto& entry : entries) {
        for (const Value* member : {&entry.second, &entry.first}) {
            auto object = member->object();
            if (!object) continue;
            if (auto* storage = dynamic_cast<ArchiverStorageObject*>(object.get())) {
                storage->deepClear();
            } else if (auto* number = dynamic_cast<ArchiverStorageNumber*>(object.get())) {
                // An inline array of references holds objects; other numbers hold none.
                if (auto held = number->number().object()) mirelo::deepClear(*held);
            } else {
                mirelo::deepClear(*object);
            }
        }
    }
    clearing_ = false;
}

// ---- registration ----

void registerStorageClassImpl(const std::string& name, std::vector<std::string> chain, std::type_index type,
                              std::function<StoragePtr()> make) {
    rt::ArchivableClass cls;
    cls.name = name;
    // Copied, not moved, because `chain` is read again below after `cls` has been given away.
    cls.chain = chain;
    cls.allocate = [make] { return std::static_pointer_cast<plat::Object>(make()); };
    cls.initWithCoder = [](const plat::ObjectPtr& self, rt::NSKeyedUnarchiver1& coder) {
        return std::static_pointer_cast<ArchiverStorageObject>(self)->initWithCoder(coder);
    };
    cls.type = type;
    cls.encodeWithCoder = [](const plat::Object& self, rt::NSKeyedArchiver& coder) {
        static_cast<const ArchiverStorageObject&>(self).encodeWithCoder(coder);
    };
    // The name written is the one the object carries, not the `name` registered here, so an object
    // read under another class name keeps it when archived.
    cls.classForKeyedArchiver = [](const plat::Object& self) { return self.className(); };
    cls.classChainForArchiver = [](const plat::Object& self) { return rt::archivedClassChain(self.className()); };
    rt::registerArchivableClass(std::move(cls));
    rt::registerClassForType(type, name);
    // The first entry of the chain is the direct superclass: {"IBUIView", "NSObject"} gives
    // "IBUIView", while an empty chain or {"NSObject"} gives the runtime's root class.
    std::string superclass = chain.empty() || chain.front() == "NSObject" ? std::string(rt::kRootClass) : chain.front();
    rt::registerClass(name, superclass, [make] { return std::static_pointer_cast<plat::Object>(make()); });
}

}  // namespace mirelo
