// Reading keyed archives: opening the list, decoding objects by key and UID with bounds and
// depth checks, tearing down what a failed decode left, secure coding and replacement.
#include "runtime/KeyedArchive.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "foundation/Files.h"
#include "foundation/PropertyList.h"
#include "foundation/Text.h"
#include "runtime/Collections.h"
#include "runtime/KeyedArchiveSupport.h"

namespace plat::runtime {

// ---- _NSKeyedUnarchiverHelper1 ----

bool _NSKeyedUnarchiverHelper1::classNameAllowed(const std::string* className) const {
    // An empty list of names allows everything, even a null name. Once there is a list, a null
    // name is refused.
    if (allowedClassNames_.empty()) return true;
    if (!className) return false;
    // One match anywhere in the chain is enough, so allowing a superclass also admits the
    // subclasses whose chain names it.
    for (const auto& name : archivedClassChain(*className))
        if (std::find(allowedClassNames_.begin(), allowedClassNames_.end(), name) != allowedClassNames_.end())
            return true;
    return false;
}

// ---- NSKeyedUnarchiver1 ----

NSKeyedUnarchiver1::NSKeyedUnarchiver1() : helper_(std::make_shared<_NSKeyedUnarchiverHelper1>()) {}

NSKeyedUnarchiver1::~NSKeyedUnarchiver1() = default;

bool NSKeyedUnarchiver1::initForReadingWithData(const Data& data) {
    // Binary archives are decoded in place through a raw pointer, so the unarchiver first takes a
    // copy of its own.
    data_ = data;
    return open(data_.data(), data_.size());
}

// Makes no copy: for a binary archive the caller's data must stay alive and unchanged for as long
// as anything is decoded from it.
bool NSKeyedUnarchiver1::openBorrowed(const Data& data) { return open(data.data(), data.size()); }

// Chooses between two ways of reading. A binary list stays as bytes, and objects are found by
// offset when asked for; a text list is parsed whole into plist_ and walked with a stack of
// containers. The other methods tell them apart by whether plist_ is set. Most unusable input
// returns false, but empty input and a text list without a proper "$top" or "$objects" raise.
bool NSKeyedUnarchiver1::open(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes || length == 0) raiseUnarchive("Failed to open archive");
    // The length is tested first, so bytes[1] exists when it is read.
    if (length < 15 || bytes[1] == 0x0B) return false;
    BinaryPlistTrailer trailer;
    std::uint64_t top = 0;
    if (binaryPlistTopLevelInfo(bytes, length, trailer, top)) {
        std::uint64_t at = 0;
        Value version;
        if (!binaryPlistOffsetForKey(bytes, length, top, trailer, "$version", at) ||
            !readBinaryPlistObject(bytes, length, at, trailer, 0, nullptr, nullptr, 0, version))
            return false;
        // A boolean is ruled out by name, and the range is tested before the cast because
        // converting NaN or a double beyond 64 bits to an integer is undefined.
        auto number = version.number();
        if (!number || version.boolValue() || !std::isfinite(*number) || std::fabs(*number) >= 9.2e18 ||
            std::int32_t(std::int64_t(*number)) != kKeyedArchiveVersion)
            return false;
        std::uint64_t topObject = 0, objects = 0;
        if (!binaryPlistOffsetForKey(bytes, length, top, trailer, "$top", topObject) ||
            !binaryPlistOffsetForKey(bytes, length, top, trailer, "$objects", objects))
            return false;
        // Set only after all the checks above, so a refused list leaves no position behind.
        // Lookups start in "$top", as no object is being decoded yet.
        bytes_ = bytes;
        length_ = length;
        trailer_ = trailer;
        currentObject_ = topObject;
        objectsOffset_ = objects;
        // Each object is decoded once and kept by its reference; the count was checked against the
        // list's size (at least one byte of reference per object).
        std::uint64_t count = 0, contents = 0;
        // Only an array (high marker digit 0xA) with a plausible count sizes the cache. Otherwise
        // opening still succeeds, and decodeClassObject grows the cache as objects finish.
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
    // Points into plist_, so it can be taken only after the move above.
    objects_ = (*plist_)["$objects"].array();
    finished_.resize(objects_->size());
    // The bottom of the stack is "$top". Decoding pops just what it pushed, so this one stays.
    containers_.push_back(Container{&(*plist_)["$top"], 0});
    opened_ = true;
    return true;
}

Value NSKeyedUnarchiver1::unarchiveObjectWithData(const Data& data) { return unarchive<NSKeyedUnarchiver1>(data); }

Value NSKeyedUnarchiver1::unarchiveObjectWithFile(const std::string& path) {
    auto bytes = fs::readFile(path);
    // A file that cannot be read gives Nothing, with no exception.
    if (!bytes) return Value();
    return unarchiveObjectWithData(*bytes);
}

const ArchivableClass* NSKeyedUnarchiver1::classForClassNameGlobal(const std::string& name) {
    {
        auto& r = classRegistry();
        // The lock covers the substitutions alone; the block ends before archivableClassNamed is
        // called, so it is not held during that call.
        std::shared_lock lock(r.mutex);
        auto it = r.substitutions.find(name);
        if (it != r.substitutions.end()) return it->second;
    }
    return archivableClassNamed(name);
}

void NSKeyedUnarchiver1::setClassForClassNameGlobal(const ArchivableClass* cls, const std::string& name) {
    auto& r = classRegistry();
    std::unique_lock lock(r.mutex);
    // The map keeps the pointer and not a copy, so the class must outlive its entry. A null class
    // removes the substitution.
    if (cls) r.substitutions[name] = cls;
    else r.substitutions.erase(name);
}

const ArchivableClass* NSKeyedUnarchiver1::classForClassName(const std::string& name) {
    // This unarchiver's own substitutions win over the global ones, which win over the registered
    // classes.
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
    // Set before the delegate is told, so a delegate that calls finishDecoding again returns at
    // once, and a bool, integer or double it tries to decode raises.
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
    // No object is open, so the lookup is in "$top", which has no table; the caller searches the
    // bytes instead.
    if (!keyTableDepth_) return nullptr;
    KeyTable& table = keyTables_[keyTableDepth_ - 1];
    // Only the innermost object's table is consulted. A null result means "search the bytes",
    // while a table with valid unset means its entries could not be read.
    if (table.object != object) return nullptr;
    // Read at the first lookup, so an object whose initialiser asks for no key costs nothing here.
    if (!table.read) {
        table.valid = readBinaryPlistEntries(bytes_, length_, object, trailer_, table.entries);
        table.read = true;
    }
    return &table;
}

std::optional<std::uint64_t> NSKeyedUnarchiver1::valueOffset(std::string_view key) const {
    if (!bytes_) return std::nullopt;
    // Remembers the last lookup, misses included, so containsValueForKey followed by a decode of
    // the same key searches once. The object is part of the comparison because nested decoding
    // moves currentObject_ and the same key then means another value.
    if (lookedUpObject_ == currentObject_ && lookedUpKey_ == key) return lookedUpOffset_;
    std::uint64_t at = 0;
    std::optional<std::uint64_t> found;
    if (const KeyTable* table = keyTableOf(currentObject_)) {
        // A table that could not be read counts as having no keys; the bytes are not searched a
        // second time.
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
    // Inside an array the key is ignored and the next element is returned without moving on;
    // decodeObjectFromContainers does the advancing. Past the end the result is null.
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
// C++17 does not deduce the type argument of an aggregate by itself; this guide lets a lambda be
// given directly.
template <class Restore>
Finally(Restore) -> Finally<Restore>;

}  // namespace

// The last step for both kinds of archive. The caller has already made the object's dictionary the
// current place, so the keyed calls of the initialiser read that object's own values.
Value NSKeyedUnarchiver1::decodeClassObject(std::uint64_t uid, const std::string& className, const std::string& key) {
    const ArchivableClass* cls = classForClassName(className);
    if (!cls) {
        // The two kinds of archive differ here: an unknown class raises in a text archive and
        // gives Nothing in a binary one.
        if (plist_) raiseUnarchive("Failed to convert class " + className + " for " + key);
        return Value();
    }
    if (!cls->initWithCoder) {
        raiseUnarchive(plist_ ? "No classForKeyedUnarchiver class:" + className + " key:" + key
                              : "No classForKeyedUnarchiver class:" + className);
    }
    ObjectPtr instance = cls->allocate ? cls->allocate() : nullptr;
    // Registered before the initialiser runs, so that a member referring back to this object gets
    // the instance and does not start decoding it again. A class without allocate has nothing to
    // register.
    if (instance) building_[uid] = Value(instance);
    ++depth_;
    // Runs on an exception too, so that neither the depth nor an entry for a failed object stays
    // behind.
    Finally cleanup{[&] {
        --depth_;
        building_.erase(uid);
    }};
    // The initialiser may return another object than the instance it was given. Later references
    // get the returned one; those resolved while it ran got whatever building_ held.
    Value result = cls->initWithCoder(instance, *this);
    // A failed object is not cached, so another reference to it tries again.
    if (result.isNothing()) return result;
    if (uid >= finished_.size()) finished_.resize(std::size_t(uid) + 1);
    finished_[uid] = result;
    return result;
}

Value NSKeyedUnarchiver1::decodeObjectForUID(std::uint64_t uid) {
    // Past the limit the result is Nothing and not an exception, which stops chains of references
    // that never reach a finished object.
    if (depth_ >= kKeyedArchiveMaxDepth) return Value();
    // currentKeys uses this to find the object whose keys it lists.
    currentUID1_ = uid;
    // Two references to one object yield the same instance, which keeps the sharing the archive
    // recorded.
    if (uid < finished_.size() && !finished_[uid].isNothing()) return finished_[uid];
    // A reference back to an object whose initialiser is still running: it gets the unfinished
    // instance, which is noted because such references can form ownership cycles that
    // breakCyclesOutside may have to undo.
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
    // The high digit gives the kind: integer, real, data, ASCII text and UTF-16 text. Other kinds,
    // such as a date (0x3) or an array (0xA), fall through to the message below and give Nothing,
    // except a dictionary (0xD), which is an object.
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
    // The class name is read once per class entry and then found by its reference. "$classes" must
    // be present for the entry to count, though its content is not read here.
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
    // Moved only after the class lookups have succeeded; the early returns above therefore have
    // nothing to restore.
    currentObject_ = at;
    // Tables above this depth keep their storage for the next object.
    if (keyTableDepth_ == keyTables_.size()) keyTables_.emplace_back();
    // Tables are used as a stack, one for each object being decoded. Clearing read is what keeps a
    // reused table from answering with the entries of the object that used it before.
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
    // This reference is good only until containers_ grows below. The pointer found leads into the
    // parsed list and survives that.
    Container& top = containers_.back();
    // Advanced before the element is decoded, so an element that fails is consumed all the same.
    if (top.value->array() && found) ++top.next;
    if (!found || found->isNothing()) return Value();
    auto uid = uidValue(*found);
    if (!uid) {
        // Scalars stored inline are read by the typed calls.
        if (found->isNumber() || found->isNull()) return Value();
        raiseUnarchive("Incorrect unarchiver object format");
    }
    // Reference 0 is the "$null" entry; one beyond the list, or one too deep, is treated likewise
    // as no object.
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
    // A class reference beyond the list falls back to the entry itself, so the test for
    // "$classname" below decides what happens.
    const Value& classEntry = *classUID < objects_->size() ? (*objects_)[*classUID] : entry;
    auto* className = classEntry["$classname"].string();
    if (!className) raiseUnarchive("Failed to find $classname");
    if (!classEntry["$classhints"].isNothing()) std::printf("Unimplemented classhints\n");
    std::string name = *className;
    // From here the keyed calls of the initialiser look in this entry, until the guard removes it.
    containers_.push_back(Container{&entry, 0});
    Finally pop{[&] { containers_.pop_back(); }};
    return decodeClassObject(*uid, name, key);
}

Value NSKeyedUnarchiver1::decodeObjectForKey(const std::string& key) {
    if (!opened_) return Value();
    // One leading dollar sign is dropped: "$class" asks for "class" and "$$class" for "$class", so
    // a plain request does not reach the archive's own keys.
    std::string_view name = unescaped(key);
    if (plist_) return decodeObjectFromContainers(std::string(name));
    auto at = valueOffset(name);
    if (!at) return Value();
    std::uint64_t uid = 0;
    // A value stored inline is no UID and gives Nothing; the typed calls read those.
    if (!binaryPlistUID(bytes_, length_, *at, trailer_, uid)) return Value();
    return decodeObjectForUID(uid);
}

bool NSKeyedUnarchiver1::decodeBoolForKey(const std::string& key) {
    refuseWhenFinished();
    std::string_view name = unescaped(key);
    if (!plist_) {
        auto at = valueOffset(name);
        // In a binary archive an absent key and a value of another kind both give false; in a text
        // archive the wrong kind raises.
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
        // The low digit is the power of two of the size: 0x10 is one byte, 0x11 two, 0x13 eight.
        // Wider integers were refused above and are read with _decodeScalarBytesForKey.
        std::uint64_t size = std::uint64_t(1) << (marker & 0x0F);
        // The value has to end before the offset table. Subtracting after the first comparison
        // avoids a sum that could wrap around.
        if (*at + 1 > trailer_.offsetTableOffset || size > trailer_.offsetTableOffset - (*at + 1)) return 0;
        std::uint64_t value = 0;
        // Big-endian: the bytes 0x01 0x2C give 1 * 256 + 44 = 300.
        for (std::uint64_t i = 0; i < size; ++i) value = value << 8 | bytes_[*at + 1 + i];
        return std::int64_t(value);  // 1, 2 and 4 bytes unsigned, 8 signed
    }
    const Value* value = containerValue(std::string(name));
    if (!value) return 0;
    // A real number is refused and not rounded, while a boolean further down counts as 1 or 0.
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
        // Integers are not converted: in a binary archive they give 0, in a text archive they
        // raise.
        if (!at || (bytes_[*at] != 0x22 && bytes_[*at] != 0x23)) return 0;
        std::uint64_t size = bytes_[*at] == 0x22 ? 4 : 8;
        if (*at + 1 > trailer_.offsetTableOffset || size > trailer_.offsetTableOffset - (*at + 1)) return 0;
        std::uint64_t bits = 0;
        // The shifts build the number in the machine's own byte order, so the bit pattern can then
        // be copied into a float or a double as it is.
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

// The result is borrowed, pointing into the archive's bytes or the parsed list, and must not be
// freed or kept beyond them. The key is used as given, with no dollar sign removed.
const std::uint8_t* NSKeyedUnarchiver1::decodeBytesForKey(const std::string& key, std::size_t& length) {
    refuseWhenFinished();
    // Cleared first, so each null result comes with a length of 0.
    length = 0;
    if (!plist_) {
        auto at = valueOffset(key);
        if (!at || (bytes_[*at] >> 4) != 0x4) return nullptr;
        std::uint64_t count = 0, contents = 0;
        if (!binaryPlistCount(bytes_, length_, *at, trailer_, count, contents)) return nullptr;
        // The count comes from the archive, so the whole run of bytes is checked to end before the
        // offset table.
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

// The reading side of _encodeScalarBytes: returns the 8 bytes of a date or the 16 of a wide
// integer without the marker, still big-endian. Text archives do not keep these bytes and give
// nothing.
std::optional<Data> NSKeyedUnarchiver1::_decodeScalarBytesForKey(const std::string& key) {
    if (plist_ || !opened_) return std::nullopt;
    auto at = valueOffset(unescaped(key));
    if (!at) return std::nullopt;
    const std::uint8_t marker = bytes_[*at];
    const std::uint64_t size = marker == 0x33 ? 8 : marker == 0x14 ? 16 : 0;
    if (size == 0 || *at + 1 > trailer_.offsetTableOffset || size > trailer_.offsetTableOffset - (*at + 1))
        return std::nullopt;
    return Data(bytes_ + *at + 1, bytes_ + *at + 1 + size);
}

// All or nothing: one element that decodes to Nothing, including a reference to "$null", makes the
// whole result Nothing, so a caller does not receive a list with shifted positions.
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
    // With the array on top of the stack, each call below takes the next element and ignores the
    // key, except in its error messages.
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
        // The reading side of _encodePropertyList: the value is inline and read whole. An absent
        // key gives Nothing, but a key whose value cannot be read raises.
        if (!readBinaryPlistObject(bytes_, length_, *at, trailer_, 0, &cache_, nullptr, 0, value))
            raiseUnarchive("data is corrupted?");
        return value;
    }
    const Value* value = containerValue(key);
    return value ? *value : Value();
}

bool NSKeyedUnarchiver1::containsValueForKey(const std::string& key) {
    std::string_view name = unescaped(key);
    // Asks only whether the key is there; the value itself may be null or unreadable.
    if (!plist_) return valueOffset(name).has_value();
    return containerValue(std::string(name)) != nullptr;
}

namespace {

// The marker a binary list would hold for a value of a property list.
int markerOf(const Value& value) {
    // The low digit holds the count, with 15 meaning that the real count follows: an ASCII text of
    // 3 characters gives 0x53, an array of 20 elements 0xAF.
    auto small = [](std::size_t n) { return int(n < 15 ? n : 15); };
    // Tested before the kind, because a UID is held as a dictionary and would otherwise be
    // reported as one. UID 300 needs two bytes and gives 0x81.
    if (auto uid = uidValue(value)) return *uid <= 0xFF ? 0x80 : *uid <= 0xFFFF ? 0x81 : 0x83;
    switch (value.kind()) {
        case Value::Kind::Null: return 0x00;
        case Value::Kind::Bool: return *value.boolValue() ? 0x09 : 0x08;
        case Value::Kind::Integer: {
            std::int64_t i = *value.integer();
            // Negative numbers take eight bytes in a binary list, since the shorter forms are
            // unsigned.
            if (i < 0) return 0x13;
            // The smallest width that holds the number: 255 gives 0x10, 256 gives 0x11 and 65536
            // gives 0x12.
            return i <= 0xFF ? 0x10 : i <= 0xFFFF ? 0x11 : i <= 0xFFFFFFFFLL ? 0x12 : 0x13;
        }
        case Value::Kind::Real: return 0x23;
        case Value::Kind::Date: return 0x33;
        case Value::Kind::Data: return 0x40 | small(value.data()->size());
        case Value::Kind::String: {
            const std::string& s = *value.string();
            bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            // Text outside ASCII is counted in UTF-16 units and not in bytes: a single "é" is two
            // bytes here but gives 0x61.
            return (ascii ? 0x50 : 0x60) | small(ascii ? s.size() : text::utf16Length(s));
        }
        case Value::Kind::Array: return 0xA0 | small(value.array()->size());
        case Value::Kind::Dictionary: return 0xD0 | small(value.dictionary()->size());
        default: return 0;
    }
}

}  // namespace

// Returns the marker as a signed byte, so 0x80 and above come out negative: a one-byte UID (0x80)
// is -128. 0 means an absent key or a null.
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
        // Binary archives list the keys of the object last asked for by reference; text archives
        // list those of the innermost container.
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
        // Reached when the object is not the innermost one being decoded, or when one of its keys
        // is no text.
        return readBinaryPlistDictionaryKeys(bytes_, length_, at, trailer_);
    }
    // Inside an array there are no keys to list, which is reported differently from a dictionary
    // with none.
    if (containers_.empty() || !containers_.back().value->dictionary()) return std::nullopt;
    Array keys;
    for (const auto& [key, value] : *containers_.back().value->dictionary()) keys.emplace_back(key);
    return keys;
}

// ---- tearing down ----

bool NSKeyedUnarchiver1::appendMembers(const Object& object, std::vector<Value>& members) const {
    // Adds what a collection holds to the list. False means the object is no known collection, so
    // the walk in breakCyclesOutside stops at it without seeing what it refers to.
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
    // Dropping the members is what breaks a cycle; objects other than arrays and dictionaries are
    // left as they are.
    if (auto* array = dynamic_cast<MutableArray*>(&object)) array->removeAllObjects();
    else if (auto* dictionary = dynamic_cast<MutableDictionary*>(&object)) dictionary->removeAllObjects();
}

// Objects that own each other are not freed by reference counting. An array that contains itself
// and was dropped by a failed decode would stay in memory, so each object handed out unfinished
// that the root does not lead to is emptied; the others belong to the result and keep their
// members.
void NSKeyedUnarchiver1::breakCyclesOutside(const Value& root) {
    // No object was handed out unfinished, so decoding closed no cycle and the walk can be
    // skipped.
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
            // An object's members are added on the first visit only, which ends the walk when the
            // result itself contains a cycle.
            if (reachable.insert(object.get()).second) appendMembers(*object, pending);
        }
    }
    // The local list keeps each object alive while it is being emptied, and the member is ready
    // for the next decode.
    std::vector<Value> reached = std::move(reachedWhileBuilding_);
    reachedWhileBuilding_.clear();
    for (const auto& value : reached) {
        auto object = value.object();
        if (object && !reachable.count(object.get())) emptyObject(*object);
    }
}

// ---- secure coding and replacement ----

void NSKeyedUnarchiver1::setRequiresSecureCoding(bool on) {
    // Changes the one bit and leaves the others, such as kFinished, alone.
    flags_ = on ? (flags_ | kSecureCoding) : (flags_ & ~kSecureCoding);
}

Value NSKeyedUnarchiver1::decodeObjectOfClassesForKey(const std::vector<std::string>* classes, const std::string& key) {
    if (!requiresSecureCoding()) return NSCoder::decodeObjectOfClassesForKey(classes, key);
    // Null adds no restriction of its own: the set pushed by an enclosing call, if there is one,
    // stays in force.
    if (!classes) return decodeObjectForKey(key);
    // The sets form a stack, so a nested call with its own classes replaces the outer set while it
    // runs, and the guard brings the outer one back even after an exception.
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
    // No value means no restriction is in force, which differs from an empty set of classes.
    if (helper_->allowedClassSets.empty()) return std::nullopt;
    return helper_->allowedClassSets.back();
}

void NSKeyedUnarchiver1::replaceObject(const Value& old, const Value& replacement) {
    if (old == replacement) return;
    // Looks only among the objects still being built, and by identity. References resolved from
    // now on get the replacement, while those handed out earlier keep the old object.
    for (auto& [uid, value] : building_) {
        // The first test keeps two values that are no objects, both with a null pointer, from
        // matching each other.
        if (value.object() && value.object() == old.object()) {
            value = replacement;
            return;
        }
    }
}

}  // namespace plat::runtime
