/*
 * Models the archive as keyed storage: apart from the small helper types that derive from
 * plat::Object, the types here keep their state as entries under string keys of
 * ArchiverStorageObject, and their accessors read and write those entries. A container holds a set
 * of records, and each record ties an id to an object, its parent and its children. Questions
 * about an object or an id go through its record, which const lookups find with a cached index
 * behind a mutex. A view's container has to be set before setContainingView() is called for it,
 * because that call registers the constraint there.
 */
#pragma once
// The root of an Interface Builder pasteboard archive: object records, group records, flattened
// properties and a source id; constraints and user-defined runtime attributes hang off its views.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "graphics/Geometry.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ArchiverStorage.h"

namespace mirelo {

// Declared ahead because records hand out the storage by shared_ptr, while the class itself
// follows further down.
class IBMemberPropertyStorage;

class IBObjectRecord : public ArchiverStorageObject {
public:
    static std::shared_ptr<IBObjectRecord> objectRecordWithId(const std::string& id, const plat::Value& object,
                                                              const plat::Value& parent,
                                                              const std::shared_ptr<IBMemberPropertyStorage>& storage);
    plat::Value objectId() const { return objectForKeyedSubscript("id"); }
    plat::Value object() const { return objectForKeyedSubscript("object"); }
    plat::Value parent() const { return objectForKeyedSubscript("parent"); }
    // Writes this record's own entry and nothing else. The children arrays of the old and the new
    // parent stay as they are, so moving a record means changing them too.
    void setParent(const plat::Value& parent) { setObjectForKeyedSubscript(parent, "parent"); }
    // Made empty and stored on first read.
    std::shared_ptr<plat::runtime::MutableArray> children();
    std::shared_ptr<IBMemberPropertyStorage> memberPropertyStorage() const;
    // Reads the key "name". The key "objectName" belongs to explicitLabel() below, so the method
    // names and the archive keys must not be matched by sight.
    plat::Value objectName() const { return objectForKeyedSubscript("name"); }
    plat::Value explicitLabel() const { return objectForKeyedSubscript("objectName"); }
    void setExplicitLabel(const plat::Value& label) { setObjectForKeyedSubscript(label, "objectName"); }
};

class IBMemberConfiguration : public ArchiverStorageObject {
public:
    static std::shared_ptr<IBMemberConfiguration> emptyConfiguration();
    plat::Value variableBindings() const { return objectForKeyedSubscript("IBVariableBindings"); }
};

class IBMemberPropertyValue : public ArchiverStorageObject {
public:
    static std::shared_ptr<IBMemberPropertyValue> valueWithValue(const plat::Value& value);
    plat::Value value() const { return objectForKeyedSubscript("IBPropertyValue"); }
    void setValue(const plat::Value& value) { setObjectForKeyedSubscript(value, "IBPropertyValue"); }
};

class IBDocumentObject : public ArchiverStorageObject {
public:
    plat::Value targetRuntimeIdentifier() const { return objectForKeyedSubscript("targetRuntimeIdentifier"); }
};

class IBMemberPropertyStorage : public ArchiverStorageObject {
public:
    static std::shared_ptr<IBMemberPropertyStorage> storageWithDocument(
        const plat::Value& document, const std::shared_ptr<plat::runtime::MutableDictionary>& propertyValues,
        const std::shared_ptr<plat::runtime::MutableDictionary>& candidates);
    plat::Value document() const { return objectForKeyedSubscript("IBDocumentObject"); }
    std::shared_ptr<plat::runtime::MutableDictionary> propertyValues() const;
    std::shared_ptr<plat::runtime::MutableDictionary> toManyRelationshipCandidates();
    void setEvaluatedValue(const plat::Value& value, const std::string& attribute,
                           const std::shared_ptr<IBMemberConfiguration>& configuration);
};

class IBGroup : public ArchiverStorageObject {
public:
    std::shared_ptr<plat::runtime::MutableOrderedSet> objectRecords() const;
};

class IBGroupRecord : public ArchiverStorageObject {
public:
    plat::Value identifier() const { return objectForKeyedSubscript("id"); }
    // Null when the entry is absent or holds an object of another class, so callers have to test
    // the result.
    std::shared_ptr<IBGroup> group() const { return objectForKeyedSubscript("group").objectAs<IBGroup>(); }
};

// Written in place of the container's record set, as "IBMutableOrderedSet" with "orderedObjects".
class IBMutableOrderedSetCoder : public plat::Object {
public:
    explicit IBMutableOrderedSetCoder(plat::Array objects = {}) : orderedObjects(std::move(objects)) {}
    static std::shared_ptr<IBMutableOrderedSetCoder> coderWithObjects(plat::Array objects) {
        return std::make_shared<IBMutableOrderedSetCoder>(std::move(objects));
    }
    // Names the class in memory. The archive carries "IBMutableOrderedSet" instead, so the two
    // strings differ and must stay different.
    std::string className() const override { return "IBMutableOrderedSetCoder"; }
    plat::Array orderedObjects;
};

class IBLayoutConstant : public ArchiverStorageObject {
public:
    static std::shared_ptr<IBLayoutConstant> initWithValue(double value);
    // A constant without a number under "value" reads as 0, which a caller cannot tell from a
    // stored 0.
    double value() const { return numberForKey("value").value_or(0); }
    // The type code is kept with the number, so a whole value such as 10 is still stored as a
    // double.
    void setValue(double value) { setNumber(plat::Value(value), typecode::kDouble, "value"); }
};

class IBLayoutConstraint : public ArchiverStorageObject {
public:
    // A template so that one body can make either constraint class; without an explicit T it makes
    // the plain one.
    template <class T = IBLayoutConstraint>
    static std::shared_ptr<T> initWithItem(const plat::Value& item, std::int64_t attribute,
                                           const std::shared_ptr<IBLayoutConstant>& constant);
    // Fills a constraint that exists already, unlike the static initWithItem(), and covers both
    // sides of the relation.
    void initWithFirstItem(const plat::Value& firstItem, std::int64_t firstAttribute, std::int64_t relation,
                           const plat::Value& secondItem, std::int64_t secondAttribute, const plat::Value& multiplier,
                           const std::shared_ptr<IBLayoutConstant>& constant, float priority);
    plat::Value firstItem() const { return objectForKeyedSubscript("firstItem"); }
    plat::Value secondItem() const { return objectForKeyedSubscript("secondItem"); }
    std::shared_ptr<IBLayoutConstant> constant() const;
    void setConstant(const std::shared_ptr<IBLayoutConstant>& constant);
    // Written by setContainingView(), which also registers the constraint. Storing the key by hand
    // would name the view but leave its container without a record.
    plat::Value containingView() const { return objectForKeyedSubscript("containingView"); }
    // Sets the view and registers the constraint under it in the view's container.
    void setContainingView(const std::shared_ptr<IBUIView>& view);
};

// Adds nothing to its base. It exists as a type so that initWithItem() can tell from T which class
// name to give the constraint.
class IBNSLayoutConstraint : public IBLayoutConstraint {};

template <class T>
std::shared_ptr<T> IBLayoutConstraint::initWithItem(const plat::Value& item, std::int64_t attribute,
                                                    const std::shared_ptr<IBLayoutConstant>& constant) {
    // Comes before the constraint is made and runs again for each one, so registration has to
    // tolerate being repeated.
    registerArchiveClasses();
    auto c = std::make_shared<T>();
    // A T other than IBNSLayoutConstraint gets the base name, so a further subclass would need a
    // case of its own here or it would be archived as "IBLayoutConstraint".
    c->setClassName(std::is_same_v<T, IBNSLayoutConstraint> ? "IBNSLayoutConstraint" : "IBLayoutConstraint");
    c->setObjectForKeyedSubscript(item, "firstItem");
    // int64_t is long on some platforms and long long on others; the cast settles on one type for
    // the Value constructor.
    c->setNumber(plat::Value(static_cast<long long>(attribute)), typecode::kInt8, "firstAttribute");
    c->setConstant(constant);
    c->setNumber(plat::Value(1000), typecode::kInt8, "priority");
    // Just the first side is filled: the relation, second item, second attribute and multiplier
    // get no entry here, and no view or container knows the constraint until setContainingView()
    // is called.
    return c;
}

class IBUserDefinedRuntimeAttribute : public ArchiverStorageObject {
public:
    static std::shared_ptr<IBUserDefinedRuntimeAttribute> initWithKeyPath(const std::string& keyPath,
                                                                          const std::string& typeIdentifier,
                                                                          const plat::Value& value);
    plat::Value keyPath() const { return objectForKeyedSubscript("keyPath"); }
    plat::Value typeIdentifier() const { return objectForKeyedSubscript("typeIdentifier"); }
    plat::Value value() const { return objectForKeyedSubscript("value"); }
    // Replaces the value alone. The type identifier stays as it was, so a value of another kind,
    // say a string in place of a number, also needs a new identifier.
    void setValue(const plat::Value& value) { setObjectForKeyedSubscript(value, "value"); }
};

// Ties a list of attributes to one object under a name; the container finds it again by that pair.
class IBUIUserDefinedRuntimeAttributesPlaceholder : public ArchiverStorageObject {
public:
    static std::shared_ptr<IBUIUserDefinedRuntimeAttributesPlaceholder> initWithObject(const plat::Value& object,
                                                                                       const plat::Array& attributes);
    plat::Value name() const { return objectForKeyedSubscript("name"); }
    plat::Value object() const { return objectForKeyedSubscript("object"); }
    plat::Value userDefinedRuntimeAttributes() const { return objectForKeyedSubscript("userDefinedRuntimeAttributes"); }
};

class IBObjectContainer : public ArchiverStorageObject {
public:
    ~IBObjectContainer() override;
    // A new container: the root record "0" holding an empty array, "maxID" 1, a new source id.
    static std::shared_ptr<IBObjectContainer> init();

    // Const because the swap of the record set for its coder concerns what is written and not the
    // container, which keeps its own set and can be used or encoded again.
    void encodeWithCoder(plat::runtime::NSKeyedArchiver& coder) const override;

    std::shared_ptr<plat::runtime::MutableOrderedSet> objectRecords() const;
    std::shared_ptr<plat::runtime::MutableDictionary> flattenedProperties() const;
    std::shared_ptr<plat::runtime::MutableArray> groupRecords() const;
    plat::Value sourceID() const { return objectForKeyedSubscript("sourceID"); }
    // The parent to give for a top-level object. In a new container it is the array held by record
    // "0"; objects added under it appear in that record's children, not in the array.
    plat::Value rootObject() const;

    plat::Value objectForObjectID(const std::string& id) const;
    std::shared_ptr<IBObjectRecord> objectRecordForObject(const plat::Value& object) const;
    void addObjectRecord(const std::shared_ptr<IBObjectRecord>& record);
    // Adding the same object under the same id twice leaves one record and one child: a new
    // container goes from one record to two and "maxID" from 1 to 2, and the second call changes
    // neither.
    std::shared_ptr<IBObjectRecord> addObject(const plat::Value& object, const std::string& id, const plat::Value& parent);
    std::shared_ptr<IBMemberPropertyStorage> configurationPropertyStorageForObject(const plat::Value& object) const;
    plat::Value objectIDForObject(const plat::Value& object) const;
    plat::Value explicitLabelForObject(const plat::Value& object) const;
    void setExplicitLabel(const plat::Value& label, const plat::Value& object);
    plat::Value objectIdForObjectWithExplicitLabel(const plat::Value& label) const;
    plat::Value viewIdForObjectWithAccessibilityIdentifier(const plat::Value& identifier) const;
    void setEvaluatedValue(const plat::Value& value, const std::string& attribute, const plat::Value& object);
    // Optional, so that an object without a stored position is not mistaken for one at the origin.
    std::optional<plat::Point> persistedLastKnownCanvasPositionForObject(const plat::Value& object) const;
    void setPersistedLastKnownCanvasPosition(const plat::Point& point, const plat::Value& object);

    // Constraints and user-defined runtime attributes.
    void clearConstraintsForObject(const plat::Value& object);
    std::shared_ptr<IBUIUserDefinedRuntimeAttributesPlaceholder> attributePlaceholderForObject(
        const plat::Value& object, const std::string& name) const;
    void addOrReplaceAttributePlaceholder(const std::shared_ptr<IBUIUserDefinedRuntimeAttributesPlaceholder>& placeholder);
    // Picks the end of the identifier by the kind of value: 1.5 gives "number", "x" gives
    // "string", an archived size gives "size" and an archived colour gives "color".
    static std::string ibTypeIdentifierForValue(const plat::Value& value);
    // Values in the order asked, the null object for a key path without one; nothing without a placeholder.
    std::optional<plat::Array> getAttributes(const std::vector<std::string>& keyPaths, const plat::Value& object) const;
    // YES when the object's attributes changed.
    bool applyAttributes(const std::vector<std::pair<std::string, plat::Value>>& attributes, const plat::Value& object);

private:
    // Where the first record of each id and of each object stands in the record set: a batch looks
    // records up thousands of times in a copy of thousands of views. Made on first use and again
    // when the set or its size changed or a hit no longer holds; a miss is always checked against
    // a fresh index.
    struct RecordIndex;
    std::shared_ptr<IBObjectRecord> indexedRecord(const std::string* id, const plat::Object* object) const;
    // Lookups are const and yet may make or replace index_, so both members are mutable, and the
    // index is to be touched under this lock.
    mutable std::mutex indexMutex_;
    // A shared_ptr can hold a type that is merely declared here, so the layout of the index can
    // change without touching this header.
    mutable std::shared_ptr<RecordIndex> index_;
};

// A holder of a container.
class IBObjectContainerWrapper : public plat::Object {
public:
    std::shared_ptr<IBObjectContainer> container;
};

}  // namespace mirelo
