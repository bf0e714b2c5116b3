#pragma once
// Interface Builder objects as bags of keyed values: every archived object keeps the class name it
// was archived under and every key it carries, so that an archive read, edited and written back
// loses nothing the program does not model.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "runtime/Collections.h"
#include "runtime/KeyedArchive.h"

namespace mirelo {

class IBObjectContainer;

// Type codes: the binary property-list marker of a number's encoding.
namespace typecode {
inline constexpr std::uint8_t kNull = 0x00, kFalse = 0x08, kTrue = 0x09, kInt8 = 0x10, kInt16 = 0x11,
                              kInt32 = 0x12, kInt64 = 0x13, kReal = 0x20, kFloat = 0x22, kDouble = 0x23,
                              kReference1 = 0x80, kReference2 = 0x81;
}

// Data (0x4N) and text (0x5N ASCII, 0x6N UTF-16) stored inline in an object's entry: an
// `ArchiverStorageNumber` of such a code holds the bytes or the text and is written back inline.
inline bool isInlineCode(std::uint8_t code) { return (code >> 4) == 0x4 || (code >> 4) == 0x5 || (code >> 4) == 0x6; }
// Dates (0x33), 16-byte integers (0x14), arrays (0xAN) and dictionaries (0xDN) stored in an
// object's entry: kept in an `ArchiverStorageNumber` of that code and written back in place. A
// date or integer of a binary archive holds its bytes as read; an array of references holds the
// objects they led to in a runtime array (written back as references to them); an array or
// dictionary without references holds itself as a plain value.
inline bool isKeptInlineCode(std::uint8_t code) {
    return code == 0x33 || code == 0x14 || (code >> 4) == 0xA || (code >> 4) == 0xD;
}

class ArchiverStorageNumber : public plat::Object {
public:
    ArchiverStorageNumber(const plat::Value& number, std::uint8_t type);
    static std::shared_ptr<ArchiverStorageNumber> valueWithNumber(const plat::Value& number, std::uint8_t type) {
        return std::make_shared<ArchiverStorageNumber>(number, type);
    }
    std::string className() const override { return "ArchiverStorageNumber"; }
    std::string description() const override;
    bool isEqual(const plat::Object& other) const override;
    std::size_t hash() const override;

    const plat::Value& number() const { return number_; }
    void setNumber(plat::Value number) { number_ = std::move(number); }
    std::uint8_t type() const { return type_; }
    void setType(std::uint8_t type) { type_ = type; }

private:
    plat::Value number_;
    std::uint8_t type_;
};

class ArchiverStorageObject : public plat::Object {
public:
    ArchiverStorageObject();
    // The archived class name (an unmodelled object answers the name it was archived under).
    std::string className() const override { return className_; }
    void setClassName(std::string name) { className_ = std::move(name); }
    std::string description() const override;

    // `dict` becomes a copy of the members, `keys` their keys.
    void initWithClassName(const std::string& name, const std::vector<std::pair<std::string, plat::Value>>& members);
    // Reads the object being decoded (NSKeyedUnarchiver1 or MyKeyedUnarchiver).
    plat::Value initWithCoder(plat::runtime::NSKeyedUnarchiver1& coder);
    virtual void encodeWithCoder(plat::runtime::NSKeyedArchiver& coder) const;
    // Writes every key but those skipped, in the stored order.
    void encodeKeysExcept(plat::runtime::NSKeyedArchiver& coder, const std::set<std::string>& skipped) const;

    plat::Value objectForKeyedSubscript(const std::string& key) const;
    // Nothing removes the value; the key stays listed either way.
    void setObjectForKeyedSubscript(const plat::Value& value, const std::string& key);
    plat::Value valueForKey(const std::string& key) const override { return objectForKeyedSubscript(key); }
    void setValueForKey(const plat::Value& value, const std::string& key) override {
        setObjectForKeyedSubscript(value, key);
    }

    // Equal: same class, same class name, equal values (cycles compare equal); hash: the class
    // name's times 1000 plus the number of values.
    bool isEqual(const plat::Object& other) const override;
    std::size_t hash() const override;
    // A copy is the object itself.
    std::shared_ptr<ArchiverStorageObject> copy() { return std::static_pointer_cast<ArchiverStorageObject>(shared_from_this()); }
    // Empties the values and everything below them, breaking cycles.
    void deepClear();

    const std::shared_ptr<plat::runtime::MutableDictionary>& dict() const { return dict_; }
    void setDict(std::shared_ptr<plat::runtime::MutableDictionary> dict) { dict_ = std::move(dict); }
    const std::shared_ptr<plat::runtime::MutableSet>& keys() const { return keys_; }
    void setKeys(std::shared_ptr<plat::runtime::MutableSet> keys) { keys_ = std::move(keys); }
    std::shared_ptr<IBObjectContainer> container() const { return container_.lock(); }
    void setContainer(const std::shared_ptr<IBObjectContainer>& container) { container_ = container; }

    // Typed reads of number values (ArchiverStorageNumber), with the value for an absent key.
    std::optional<double> numberForKey(const std::string& key) const;
    void setNumber(const plat::Value& number, std::uint8_t type, const std::string& key);

private:
    std::shared_ptr<plat::runtime::MutableDictionary> dict_;
    std::shared_ptr<plat::runtime::MutableSet> keys_;
    std::string className_;
    std::weak_ptr<IBObjectContainer> container_;
    bool clearing_ = false;
};

using StoragePtr = std::shared_ptr<ArchiverStorageObject>;

// Values compared as the storage objects compare them: collections by their members.
bool storageValuesEqual(const plat::Value& a, const plat::Value& b);
// A hash that equal storage objects share and unequal ones rarely do (class name and the values
// that are not objects), for building large sets of them.
std::size_t storageFingerprint(const plat::Value& value);

// Registers T (a storage class) under `name` with its superclasses (ending "NSObject") for
// archives, for messages (deepClear) and for creation by name.
template <class T>
void registerStorageClass(const std::string& name, std::vector<std::string> chain);
void registerStorageClassImpl(const std::string& name, std::vector<std::string> chain, std::type_index type,
                              std::function<StoragePtr()> make);

template <class T>
void registerStorageClass(const std::string& name, std::vector<std::string> chain) {
    registerStorageClassImpl(name, std::move(chain), std::type_index(typeid(T)), [name] {
        auto object = std::make_shared<T>();
        object->setClassName(name);
        return object;
    });
}

// Registers the Interface Builder archive classes, once.
void registerArchiveClasses();

}  // namespace mirelo
