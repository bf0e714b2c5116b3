#pragma once
// Keyed archives in the platform's published format ("$archiver" "NSKeyedArchiver", "$version"
// 100000, "$top", "$objects", references as UIDs): a coder base, the keyed archiver and the keyed
// unarchiver, over a closed registry of archivable classes. Nothing in an archive can name a class
// the program did not register, call code or reach outside the bytes: references, counts and
// offsets are checked, and nesting stops at 512 levels.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "runtime/BinaryPlist.h"
#include "runtime/Runtime.h"

namespace plat::runtime {

inline constexpr const char* kInvalidUnarchiveOperationException = "NSInvalidUnarchiveOperationException";
inline constexpr std::int64_t kKeyedArchiveVersion = 100000;
// Objects nested deeper than this while decoding or encoding give nothing.
inline constexpr int kKeyedArchiveMaxDepth = 512;

class NSCoder;
class NSKeyedArchiver;
class NSKeyedUnarchiver1;

// ---- The registry of archivable classes ----

// One class an archive may name. Decoding makes `allocate()` (registered while its initialiser runs,
// so references back to it resolve to it) and hands it to `initWithCoder`, whose result (the object
// itself, another value, or nothing) is the decoded value; a class without `allocate` makes its
// value in `initWithCoder` from a null object. Encoding finds the class by the object's C++ type.
struct ArchivableClass {
    std::string name;
    // Superclasses after the name, as archives list them ("$classes"); ends in "NSObject".
    std::vector<std::string> chain;
    std::function<ObjectPtr()> allocate;
    std::function<Value(const ObjectPtr& self, NSKeyedUnarchiver1& coder)> initWithCoder;
    // For encoding: the C++ type whose objects this class writes, and how.
    std::optional<std::type_index> type;
    std::function<void(const Object& self, NSKeyedArchiver& coder)> encodeWithCoder;
    // The name and chain written for one object, when they depend on the object.
    std::function<std::string(const Object& self)> classForKeyedArchiver;
    std::function<std::vector<std::string>(const Object& self)> classChainForArchiver;
};

// A class that is only decoded.
ArchivableClass decodableClass(std::string name, std::vector<std::string> chain, std::function<ObjectPtr()> allocate,
                               std::function<Value(const ObjectPtr&, NSKeyedUnarchiver1&)> initWithCoder);

// Registers (or replaces) a class. Registration belongs to program start-up; lookups are safe from
// any thread.
void registerArchivableClass(ArchivableClass cls);
const ArchivableClass* archivableClassNamed(const std::string& name);
const ArchivableClass* archivableClassOf(const Object& object);
// The archived chain of a registered class ({name, "NSObject"} for one never registered).
std::vector<std::string> archivedClassChain(const std::string& name);

// The reference number of a UID value ({"CF$UID": n}).
std::optional<std::uint64_t> uidValue(const Value& value);

// ---- Coder base ----

// What every coder answers; a call the concrete coder does not implement raises
// NSInvalidArgumentException.
class NSCoder : public Object {
public:
    std::string className() const override { return "NSCoder"; }
    virtual bool allowsKeyedCoding() const { return false; }

    virtual void encodeObjectForKey(const Value& object, const std::string& key);
    virtual void encodeBoolForKey(bool value, const std::string& key);
    virtual void encodeIntegerForKey(std::int64_t value, const std::string& key);
    void encodeIntForKey(int value, const std::string& key) { encodeIntegerForKey(value, key); }
    void encodeInt32ForKey(std::int32_t value, const std::string& key) { encodeIntegerForKey(value, key); }
    void encodeInt64ForKey(std::int64_t value, const std::string& key) { encodeIntegerForKey(value, key); }
    virtual void encodeDoubleForKey(double value, const std::string& key);
    void encodeFloatForKey(float value, const std::string& key) { encodeDoubleForKey(value, key); }

    virtual Value decodeObjectForKey(const std::string& key);
    virtual bool decodeBoolForKey(const std::string& key);
    virtual std::int64_t decodeInt64ForKey(const std::string& key);
    std::int64_t decodeIntegerForKey(const std::string& key) { return decodeInt64ForKey(key); }
    virtual std::int32_t decodeIntForKey(const std::string& key) { return std::int32_t(decodeInt64ForKey(key)); }
    std::int32_t decodeInt32ForKey(const std::string& key) { return decodeIntForKey(key); }
    virtual double decodeDoubleForKey(const std::string& key);
    float decodeFloatForKey(const std::string& key) { return float(decodeDoubleForKey(key)); }
    virtual bool containsValueForKey(const std::string& key);
    // Without secure coding: the object for the key, whatever its class.
    virtual Value decodeObjectOfClassesForKey(const std::vector<std::string>* classes, const std::string& key);
    virtual Value decodeObjectOfClassForKey(const std::string* cls, const std::string& key);
    virtual std::optional<std::vector<std::string>> allowedClasses() const { return std::nullopt; }

protected:
    [[noreturn]] void raiseAbstract(const char* selector) const;
};

// ---- Keyed archiver ----

// Writes a binary keyed archive. Arrays, dictionaries, sets and ordered sets (plain values or the
// runtime's collections) are written in their keyed forms ("NS.objects", "NS.keys"), strings and
// numbers as themselves, data inline, the null object as "NSNull"; any other object through its
// registered class, and an object of no registered class as the null reference.
class NSKeyedArchiver : public NSCoder {
public:
    NSKeyedArchiver();
    ~NSKeyedArchiver() override;
    std::string className() const override { return "NSKeyedArchiver"; }

    // The finished archive of `root` under "root"; nothing when the property-list writer refuses it.
    static std::optional<Data> archivedDataWithRootObject(const Value& root);

    bool allowsKeyedCoding() const override { return true; }
    void encodeObjectForKey(const Value& object, const std::string& key) override;
    void encodeBoolForKey(bool value, const std::string& key) override;
    void encodeIntegerForKey(std::int64_t value, const std::string& key) override;
    void encodeDoubleForKey(double value, const std::string& key) override;
    // An array whose entries are references to the encoded elements, in order.
    void _encodeArrayOfObjects(const Array& objects, const std::string& key);
    // The value itself as a property-list value (no objects inside).
    void _encodePropertyList(const Value& value, const std::string& key);
    // A date (marker 0x33) or a 16-byte integer (0x14) written back exactly as
    // `_decodeScalarBytesForKey` read it; the archive fails when the list cannot hold it (an
    // integer beyond 64 bits).
    void _encodeScalarBytes(std::uint8_t marker, const Data& bytes, const std::string& key);

    void finishEncoding();
    // The archive after finishEncoding.
    const std::optional<Data>& encodedData() const { return encoded_; }

protected:
    template <class Archiver>
    static std::optional<Data> archive(const Value& root) {
        Archiver archiver;
        archiver.encodeObjectForKey(root, "root");
        archiver.finishEncoding();
        return archiver.encodedData();
    }
    // Writes data (not an object of a registered class) and gives its reference. The platform's
    // archiver keeps data inline.
    virtual std::uint64_t encodeData(const Data& data);
    // A new object entry of the class with its chain, written by `body`; its reference.
    std::uint64_t encodeObjectEntry(const std::string& className, const std::vector<std::string>& chain,
                                    const std::function<void()>& body);
    std::uint64_t encodeValue(const Value& value);
    void setReference(const std::string& key, std::uint64_t reference);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::optional<Data> encoded_;
};

// ---- Keyed unarchiver ----

class NSKeyedUnarchiverDelegate {
public:
    virtual ~NSKeyedUnarchiverDelegate() = default;
    virtual void unarchiverWillFinish(NSKeyedUnarchiver1&) {}
    virtual void unarchiverDidFinish(NSKeyedUnarchiver1&) {}
};

// Allowed class names and the stack of allowed class sets of secure decoding, kept, not enforced.
class _NSKeyedUnarchiverHelper1 : public Object {
public:
    std::string className() const override { return "_NSKeyedUnarchiverHelper1"; }
    void _setAllowedClassNames(std::vector<std::string> names) { allowedClassNames_ = std::move(names); }
    const std::vector<std::string>& _allowedClassNames() const { return allowedClassNames_; }
    // YES when no names are set; NO for no class; else whether the class or a superclass is named.
    bool classNameAllowed(const std::string* className) const;
    std::vector<std::vector<std::string>> allowedClassSets;

private:
    std::vector<std::string> allowedClassNames_;
};

class NSKeyedUnarchiver1 : public NSCoder {
public:
    NSKeyedUnarchiver1();
    ~NSKeyedUnarchiver1() override;
    std::string className() const override { return "NSKeyedUnarchiver1"; }

    // Opens the archive (copied). False ("nothing") for a wrong version, too short, or unreadable
    // data; raises NSInvalidUnarchiveOperationException "Failed to open archive" for empty data and
    // "Improperly formatted archive" for a property list without "$top" or "$objects".
    bool initForReadingWithData(const Data& data);
    // The root object of the archive, or nothing.
    static Value unarchiveObjectWithData(const Data& data);
    static Value unarchiveObjectWithFile(const std::string& path);

    // Class substitutions: this unarchiver's, then the process-wide ones, then the registry.
    virtual const ArchivableClass* classForClassName(const std::string& name);
    void setClassForClassName(const ArchivableClass* cls, const std::string& name);
    static const ArchivableClass* classForClassNameGlobal(const std::string& name);
    static void setClassForClassNameGlobal(const ArchivableClass* cls, const std::string& name);

    void finishDecoding();
    void setDelegate(NSKeyedUnarchiverDelegate* delegate) { delegate_ = delegate; }
    NSKeyedUnarchiverDelegate* delegate() const { return delegate_; }
    std::int32_t systemVersion() const { return 2000; }
    std::int64_t versionForClassName(const std::string&) const { return 0; }
    bool allowsKeyedCoding() const override { return true; }
    std::uint64_t currentUID1() const { return currentUID1_; }

    // Keyed decoding; a key beginning with "$" is looked up without that "$".
    Value decodeObjectForKey(const std::string& key) override;
    bool decodeBoolForKey(const std::string& key) override;
    std::int64_t decodeInt64ForKey(const std::string& key) override;
    double decodeDoubleForKey(const std::string& key) override;
    // Binary archives: points into the archive, valid while the unarchiver lives.
    const std::uint8_t* decodeBytesForKey(const std::string& key, std::size_t& length);
    Value _decodeArrayOfObjectsForKey(const std::string& key);
    // Binary archives: the bytes after the marker of a date (8) or a 16-byte integer (16) stored in
    // the object itself, as the archive holds them; nothing for other values and other archives.
    std::optional<Data> _decodeScalarBytesForKey(const std::string& key);
    Value _decodePropertyListForKey(const std::string& key);
    bool containsValueForKey(const std::string& key) override;
    // The marker byte a binary list holds for the key's value (0 when missing).
    int getValueTypeForKey(const std::string& key);
    // The keys stored for the object being decoded, in stored order; nothing when it is not found.
    std::optional<Array> currentKeys();

    // Non-keyed calls: each takes the next generic key ("$0", "$1", ...). The typed ones write into
    // a destination of `size` bytes: "c"/"C" 1, "s"/"S" 2, "i"/"I"/"l"/"L" 4, "q"/"Q" 8, "f" a float,
    // "d" a double, "@" a Value, "#" (a registered class name or empty), ":" and "*" a std::string;
    // a destination of another size raises "Unsupported type" before anything is written.
    Value decodeObject();
    Value decodeDataObject() { return decodeObject(); }
    void decodeValueOfObjCType(const char* type, void* at, std::size_t size);
    void decodeValuesOfObjCTypes(const char* types, std::initializer_list<std::pair<void*, std::size_t>> at);
    void decodeArrayOfObjCType(const char* type, std::size_t count, void* at, std::size_t size);
    Value decodeBytesWithReturnedLength() { return Value(); }

    // Secure coding: kept, not enforced.
    bool requiresSecureCoding() const { return (flags_ & kSecureCoding) != 0; }
    void setRequiresSecureCoding(bool on);
    Value decodeObjectOfClassesForKey(const std::vector<std::string>* classes, const std::string& key) override;
    Value decodeObjectOfClassForKey(const std::string* cls, const std::string& key) override;
    std::optional<std::vector<std::string>> allowedClasses() const override;
    void setAllowedClasses(std::vector<std::string> names) { helper_->_setAllowedClassNames(std::move(names)); }
    const _NSKeyedUnarchiverHelper1& helper() const { return *helper_; }
    std::int64_t decodingFailurePolicy() const { return decodingFailurePolicy_; }
    void setDecodingFailurePolicy(std::int64_t policy) { decodingFailurePolicy_ = policy; }

    // In the map of objects being built, the first entry holding `old` holds `replacement`.
    void replaceObject(const Value& old, const Value& replacement);

protected:
    // The root is the caller's, cycles in it included (deepClear takes such a graph apart); what
    // was decoded but is not part of it is taken apart here, also when decoding raises.
    template <class Unarchiver>
    static Value unarchive(const Data& data) {
        Unarchiver unarchiver;
        Value root;
        try {
            if (!unarchiver.openBorrowed(data)) return Value();
            root = unarchiver.decodeObjectForKey("root");
            unarchiver.finishDecoding();
        } catch (...) {
            unarchiver.breakCyclesOutside(Value());
            throw;
        }
        unarchiver.breakCyclesOutside(root);
        return root;
    }
    // Decoded objects can form cycles only through an object that a reference reached while it
    // was still being decoded. Each such object that `root` does not lead to is emptied (not what
    // it holds), so that the objects left out of the result are freed with the unarchiver.
    void breakCyclesOutside(const Value& root);
    // The values an object of the decoded graph holds, for finding what `root` leads to; false for
    // an object that holds none. The runtime's collections here; subclasses add their classes.
    virtual bool appendMembers(const Object& object, std::vector<Value>& members) const;
    // Lets go of what an object made by decoding holds (MutableArray and MutableDictionary here).
    virtual void emptyObject(Object& object) const;
    // The same open, reading the caller's bytes in place for the unarchiver's life.
    bool openBorrowed(const Data& data);

private:
    static constexpr std::uint32_t kFinished = 2;
    static constexpr std::uint32_t kSecureCoding = 4;
    struct Container {
        const Value* value = nullptr;  // a dictionary, or an array read element by element
        std::size_t next = 0;
    };

    bool open(const std::uint8_t* bytes, std::size_t length);
    void refuseWhenFinished() const;
    Value decodeObjectForUID(std::uint64_t uid);
    Value decodeObjectFromContainers(const std::string& key);
    Value decodeClassObject(std::uint64_t uid, const std::string& className, const std::string& key);
    // Binary archives: the offset of the key's value in the current object.
    std::optional<std::uint64_t> valueOffset(std::string_view key) const;
    // Other archives: the value for the key in the current container (an array's next element).
    const Value* containerValue(const std::string& key) const;
    std::string nextGenericKey();
    Value decodeGenericObject(const std::string& key);

    NSKeyedUnarchiverDelegate* delegate_ = nullptr;
    std::uint32_t flags_ = 0;
    std::unordered_map<std::string, const ArchivableClass*> classes_;
    std::unordered_map<std::uint64_t, Value> building_;
    std::vector<Value> reachedWhileBuilding_;
    std::vector<Value> finished_;  // by reference; nothing while not decoded
    std::int32_t genericKey_ = 0;
    std::shared_ptr<_NSKeyedUnarchiverHelper1> helper_;
    std::int64_t decodingFailurePolicy_ = 0;
    std::uint64_t currentUID1_ = 0;
    int depth_ = 0;
    bool opened_ = false;

    // Binary archives.
    Data data_;
    const std::uint8_t* bytes_ = nullptr;
    std::uint64_t length_ = 0;
    BinaryPlistTrailer trailer_;
    std::uint64_t currentObject_ = 0;
    std::uint64_t objectsOffset_ = 0;
    BinaryPlistCache cache_;
    // The entries of the objects being decoded, innermost last, each read on its first lookup:
    // an initialiser asks for its keys one after another.
    struct KeyTable {
        std::uint64_t object = 0;
        bool read = false;
        bool valid = false;
        std::vector<BinaryPlistEntry> entries;
    };
    mutable std::vector<KeyTable> keyTables_;
    std::size_t keyTableDepth_ = 0;
    // The innermost table when it is the object's, read if need be.
    const KeyTable* keyTableOf(std::uint64_t object) const;
    // The last key looked up, since decoding one value often asks for it more than once.
    mutable std::uint64_t lookedUpObject_ = 0;
    mutable std::string lookedUpKey_;
    mutable std::optional<std::uint64_t> lookedUpOffset_;
    // Class names by the reference of their class entry.
    std::unordered_map<std::uint64_t, std::string> classNames_;

    // Other archives.
    std::optional<Value> plist_;
    const Array* objects_ = nullptr;
    std::vector<Container> containers_;
};

}  // namespace plat::runtime
