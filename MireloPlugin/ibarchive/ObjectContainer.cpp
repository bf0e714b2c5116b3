/*
 * Models an Interface Builder document as a container of records, each tying an object to an id, a
 * parent, children and optional property storage. Everything is kept as keyed values in storage
 * objects, so accessors read by key and cast, giving null when the key is absent or of another
 * kind. Most operations first find an object's record through a lazily rebuilt index, then change
 * the record or the container's flat property dictionary, whose keys start with the object's id.
 * An object therefore needs a record before labels, positions, evaluated values or runtime
 * attributes can be attached to it.
 */
#include "ibarchive/ObjectContainer.h"

#include <cinttypes>
#include <cstdio>
#include <random>
#include <unordered_map>

#include "foundation/Log.h"
#include "runtime/Runtime.h"

namespace mirelo {

namespace rt = plat::runtime;
using plat::Value;

namespace {

// This one string is both the placeholder's own name and the key under which it is filed and
// looked up.
constexpr const char* kPlaceholderName = "IBUserDefinedRuntimeAttributesPlaceholderName";
constexpr const char* kTurnedOn = "ibTurnedOnButPossiblyUninstalledConstraints";
constexpr const char* kCandidates = "IBToManyRelationshipCandidates";

std::string newUUID() {
    std::random_device device;
    // Two draws from the device fill the high and low halves of the 64-bit seed.
    std::mt19937_64 generator((std::uint64_t(device()) << 32) ^ device());
    std::uint64_t hi = generator(), lo = generator();
    hi = (hi & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
    // The top two bits become binary 10, so the fourth group of the text starts with 8, 9, A or B.
    lo = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // variant
    // The text takes 36 characters and a terminator, which fits in 40.
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012" PRIX64, unsigned(hi >> 32), unsigned(hi >> 16 & 0xFFFF),
                  unsigned(hi & 0xFFFF), unsigned(lo >> 48), static_cast<std::uint64_t>(lo & 0xFFFFFFFFFFFFULL));
    return text;
}

// Registration comes before creation, so an object made here can be archived or sent messages
// straight away. The name is set by hand because className() answers the stored string, not the
// C++ type.
template <class T>
std::shared_ptr<T> makeStorage(const char* name) {
    registerArchiveClasses();
    auto object = std::make_shared<T>();
    object->setClassName(name);
    return object;
}

std::shared_ptr<rt::MutableDictionary> dictionaryAt(const ArchiverStorageObject& o, const char* key) {
    return o.objectForKeyedSubscript(key).objectAs<rt::MutableDictionary>();
}

// Compares identity, not content: two equal but separate constraints differ here, and two values
// without objects do not match either.
bool sameObject(const Value& a, const Value& b) {
    auto x = a.object(), y = b.object();
    return x && x == y;
}

}  // namespace

// ---- records and storages ----

std::shared_ptr<IBObjectRecord> IBObjectRecord::objectRecordWithId(const std::string& id, const Value& object,
                                                                   const Value& parent,
                                                                   const std::shared_ptr<IBMemberPropertyStorage>& storage) {
    auto record = makeStorage<IBObjectRecord>("IBObjectRecord");
    record->setObjectForKeyedSubscript(Value(id), "id");
    record->setObjectForKeyedSubscript(object, "object");
    // A missing parent or storage is left out altogether, because storing nothing would still list
    // the key.
    if (!parent.isNothing()) record->setParent(parent);
    if (storage) record->setObjectForKeyedSubscript(Value(storage), "memberPropertyStorage");
    return record;
}

// Creates and stores the array on first use, so even a read may add a "children" key to the
// record. Code that must not do that reads the key directly, as clearConstraintsForObject does.
std::shared_ptr<rt::MutableArray> IBObjectRecord::children() {
    auto children = objectForKeyedSubscript("children").objectAs<rt::MutableArray>();
    if (!children) {
        children = rt::MutableArray::make();
        setObjectForKeyedSubscript(Value(children), "children");
    }
    return children;
}

std::shared_ptr<IBMemberPropertyStorage> IBObjectRecord::memberPropertyStorage() const {
    return objectForKeyedSubscript("memberPropertyStorage").objectAs<IBMemberPropertyStorage>();
}

std::shared_ptr<IBMemberConfiguration> IBMemberConfiguration::emptyConfiguration() {
    auto configuration = makeStorage<IBMemberConfiguration>("IBMemberConfiguration");
    configuration->setObjectForKeyedSubscript(Value(rt::MutableDictionary::make()), "IBVariableBindings");
    return configuration;
}

std::shared_ptr<IBMemberPropertyValue> IBMemberPropertyValue::valueWithValue(const Value& value) {
    auto property = makeStorage<IBMemberPropertyValue>("IBMemberPropertyValue");
    property->setValue(value);
    return property;
}

std::shared_ptr<IBMemberPropertyStorage> IBMemberPropertyStorage::storageWithDocument(
    const Value& document, const std::shared_ptr<rt::MutableDictionary>& propertyValues,
    const std::shared_ptr<rt::MutableDictionary>& candidates) {
    auto storage = makeStorage<IBMemberPropertyStorage>("IBMemberPropertyStorage");
    storage->setObjectForKeyedSubscript(document, "IBDocumentObject");
    storage->setObjectForKeyedSubscript(Value(propertyValues), "IBPropertyValues");
    storage->setObjectForKeyedSubscript(Value(candidates), kCandidates);
    return storage;
}

std::shared_ptr<rt::MutableDictionary> IBMemberPropertyStorage::propertyValues() const {
    return dictionaryAt(*this, "IBPropertyValues");
}

// As with children(), asking for the candidates stores an empty dictionary when there is none, so
// that what the caller adds to the result stays in the storage.
std::shared_ptr<rt::MutableDictionary> IBMemberPropertyStorage::toManyRelationshipCandidates() {
    auto candidates = dictionaryAt(*this, kCandidates);
    if (!candidates) {
        candidates = rt::MutableDictionary::make();
        setObjectForKeyedSubscript(Value(candidates), kCandidates);
    }
    return candidates;
}

// Values are nested two deep: the attribute leads to a dictionary that maps a configuration to a
// property value. The inner dictionary is built anew each time, so setting an attribute discards
// what it held for other configurations.
void IBMemberPropertyStorage::setEvaluatedValue(const Value& value, const std::string& attribute,
                                                const std::shared_ptr<IBMemberConfiguration>& configuration) {
    auto values = propertyValues();
    if (!values) {
        values = rt::MutableDictionary::make();
        setObjectForKeyedSubscript(Value(values), "IBPropertyValues");
    }
    auto entry = rt::MutableDictionary::make();
    entry->setObjectForKey(Value(IBMemberPropertyValue::valueWithValue(value)), Value(configuration));
    values->setObjectForKey(Value(entry), Value(attribute));
}

std::shared_ptr<rt::MutableOrderedSet> IBGroup::objectRecords() const {
    return objectForKeyedSubscript("objectRecords").objectAs<rt::MutableOrderedSet>();
}

// ---- the container ----

IBObjectContainer::~IBObjectContainer() { deepClear(); }

std::shared_ptr<IBObjectContainer> IBObjectContainer::init() {
    auto container = makeStorage<IBObjectContainer>("IBObjectContainer");
    // The root record must go in first, because rootObject() takes the object of the first record,
    // whatever its id. Its object is an empty array and it has no parent.
    auto root = IBObjectRecord::objectRecordWithId("0", Value(rt::MutableArray::make()), Value(), nullptr);
    container->setObjectForKeyedSubscript(Value(rt::MutableOrderedSet::make({Value(root)})), "objectRecords");
    container->setObjectForKeyedSubscript(Value(rt::MutableArray::make()), "connectionRecords");
    container->setObjectForKeyedSubscript(Value(rt::MutableDictionary::make()), "flattenedProperties");
    container->setObjectForKeyedSubscript(Value(rt::MutableDictionary::make()), "localizations");
    container->setNumber(Value(1), typecode::kInt8, "maxID");
    container->setObjectForKeyedSubscript(Value(newUUID()), "sourceID");
    container->setObjectForKeyedSubscript(Value(rt::MutableDictionary::make()), "unlocalizedProperties");
    return container;
}

// Writes the records through a coder object, so that they are archived as an IBMutableOrderedSet,
// and leaves the remaining keys to the base class. The method is const but changes the shared key
// set while it runs, so one container must not be encoded from two threads at once.
void IBObjectContainer::encodeWithCoder(rt::NSKeyedArchiver& coder) const {
    auto records = objectRecords();
    Value saved = objectForKeyedSubscript("objectRecords");
    // Unlisting the key keeps the base class from writing the records a second time. Only the
    // listing goes; the value stays in place, so lookups still work during encoding.
    keys()->removeObject(Value("objectRecords"));
    try {
        if (records) coder.encodeObjectForKey(Value(IBMutableOrderedSetCoder::coderWithObjects(records->array())), "objectRecords");
        ArchiverStorageObject::encodeWithCoder(coder);
    } catch (...) {
        // The key is listed again before the error travels on, otherwise a later encoding would
        // lose the records.
        keys()->addObject(Value("objectRecords"));
        throw;
    }
    keys()->addObject(Value("objectRecords"));
    (void)saved;
}

std::shared_ptr<rt::MutableOrderedSet> IBObjectContainer::objectRecords() const {
    return objectForKeyedSubscript("objectRecords").objectAs<rt::MutableOrderedSet>();
}
std::shared_ptr<rt::MutableDictionary> IBObjectContainer::flattenedProperties() const {
    return dictionaryAt(*this, "flattenedProperties");
}
std::shared_ptr<rt::MutableArray> IBObjectContainer::groupRecords() const {
    return objectForKeyedSubscript("groupRecords").objectAs<rt::MutableArray>();
}

namespace {
// Returns a separate list that holds the records strongly, so a caller may change the set while
// walking it. Members that are not records are passed over.
std::vector<std::shared_ptr<IBObjectRecord>> recordsOf(const IBObjectContainer& container) {
    std::vector<std::shared_ptr<IBObjectRecord>> out;
    if (auto set = container.objectRecords())
        for (const auto& v : set->array())
            if (auto r = v.objectAs<IBObjectRecord>()) out.push_back(std::move(r));
    return out;
}
}  // namespace

Value IBObjectContainer::rootObject() const {
    auto records = recordsOf(*this);
    return records.empty() ? Value() : records.front()->object();
}

// Maps ids and object addresses to positions in the record set. The set is held weakly, so the
// index neither keeps it alive nor mistakes a new set for the old one. The addresses serve as
// lookup keys and are not followed.
struct IBObjectContainer::RecordIndex {
    std::weak_ptr<rt::MutableOrderedSet> set;
    std::size_t count = 0;
    std::unordered_map<std::string, std::size_t> byID;
    std::unordered_map<const plat::Object*, std::size_t> byObject;
};

// Looks up by id when one is given, otherwise by object address. The mutex guards the index alone;
// the methods that change the record set do not take it.
std::shared_ptr<IBObjectRecord> IBObjectContainer::indexedRecord(const std::string* id, const plat::Object* object) const {
    const auto set = objectRecords();
    if (!set) return nullptr;
    std::lock_guard lock(indexMutex_);
    // A hit is trusted only when the record found there still carries the id or object.
    const auto find = [&]() -> std::pair<bool, std::shared_ptr<IBObjectRecord>> {
        // A replaced set or a different count makes the stored positions useless. The equal count
        // also guarantees that a stored position is within the set when it is read below.
        if (!index_ || index_->set.lock() != set || index_->count != set->count()) return {false, nullptr};
        std::optional<std::size_t> at;
        if (id) {
            if (auto it = index_->byID.find(*id); it != index_->byID.end()) at = it->second;
        } else if (auto it = index_->byObject.find(object); it != index_->byObject.end()) {
            at = it->second;
        }
        if (!at) return {false, nullptr};
        auto record = set->objectAtIndex(*at).objectAs<IBObjectRecord>();
        if (!record) return {false, nullptr};
        const bool holds = id ? record->objectId() == Value(*id) : record->object().object().get() == object;
        return {holds, holds ? record : nullptr};
    };
    // A failed lookup is not believed at first, because an edit can give a record a new id without
    // changing the count. The index is rebuilt once and asked again, so looking for something
    // absent costs a full pass over the records.
    if (auto [trusted, record] = find(); trusted) return record;
    auto fresh = std::make_shared<RecordIndex>();
    fresh->set = set;
    fresh->count = set->count();
    for (std::size_t i = 0; i < fresh->count; ++i) {
        auto record = set->objectAtIndex(i).objectAs<IBObjectRecord>();
        if (!record) continue;
        // emplace keeps an entry that is already there, so among records sharing an id or an
        // object the earliest position is indexed.
        if (auto text = record->objectId().stringValue()) fresh->byID.emplace(*text, i);
        if (auto o = record->object().object()) fresh->byObject.emplace(o.get(), i);
    }
    index_ = std::move(fresh);
    return find().second;
}

Value IBObjectContainer::objectForObjectID(const std::string& id) const {
    auto record = indexedRecord(&id, nullptr);
    return record ? record->object() : Value();
}

// Finds by identity: an equal copy of an archived object has no record here, and a plain value
// such as a string or number gives null.
std::shared_ptr<IBObjectRecord> IBObjectContainer::objectRecordForObject(const Value& object) const {
    auto target = object.object();
    if (!target) return nullptr;
    return indexedRecord(nullptr, target.get());
}

// Adds the record and also lists its object, not the record, among the parent's children. The
// parent is found through its own record, so it should be added before its children; with no such
// record the children step is skipped.
void IBObjectContainer::addObjectRecord(const std::shared_ptr<IBObjectRecord>& record) {
    auto records = objectRecords();
    if (!records || !record) return;
    records->addObject(Value(record));
    if (auto parentRecord = objectRecordForObject(record->parent())) {
        auto children = parentRecord->children();
        // setContainingView may list the same object as well, so the check keeps it from appearing
        // twice.
        if (!children->containsObject(record->object())) children->addObject(record->object());
    }
    // The number stored is the count of records, not the highest id: the root and two more records
    // give 3. The kInt8 code does not limit it, since the archiver writes integer codes through
    // one path.
    setNumber(Value(static_cast<long long>(records->count())), typecode::kInt8, "maxID");
}

std::shared_ptr<IBObjectRecord> IBObjectContainer::addObject(const Value& object, const std::string& id,
                                                             const Value& parent) {
    auto record = IBObjectRecord::objectRecordWithId(id, object, parent, nullptr);
    addObjectRecord(record);
    return record;
}

std::shared_ptr<IBMemberPropertyStorage> IBObjectContainer::configurationPropertyStorageForObject(const Value& object) const {
    auto record = objectRecordForObject(object);
    return record ? record->memberPropertyStorage() : nullptr;
}

Value IBObjectContainer::objectIDForObject(const Value& object) const {
    auto record = objectRecordForObject(object);
    return record ? record->objectId() : Value();
}

Value IBObjectContainer::explicitLabelForObject(const Value& object) const {
    auto record = objectRecordForObject(object);
    return record ? record->explicitLabel() : Value();
}

void IBObjectContainer::setExplicitLabel(const Value& label, const Value& object) {
    if (auto record = objectRecordForObject(object)) record->setExplicitLabel(label);
}

// Labels are not indexed, so this walks the records in order and the first match wins.
Value IBObjectContainer::objectIdForObjectWithExplicitLabel(const Value& label) const {
    for (const auto& record : recordsOf(*this))
        if (record->explicitLabel() == label) return record->objectId();
    return Value();
}

// Only records whose object is a view with an accessibility configuration are compared. The first
// match in record order gives its record id, not the view.
Value IBObjectContainer::viewIdForObjectWithAccessibilityIdentifier(const Value& identifier) const {
    for (const auto& record : recordsOf(*this)) {
        auto view = record->object().objectAs<IBUIView>();
        auto configuration = view ? view->accessibilityConfiguration() : nullptr;
        if (configuration && configuration->accessibilityIdentifier() == identifier) return record->objectId();
    }
    return Value();
}

// Does nothing when the object has no record or its record has no property storage. Records made
// by addObject start without one.
void IBObjectContainer::setEvaluatedValue(const Value& value, const std::string& attribute, const Value& object) {
    if (auto storage = configurationPropertyStorageForObject(object))
        storage->setEvaluatedValue(value, attribute, IBMemberConfiguration::emptyConfiguration());
}

// Positions are kept as text in the flat dictionary under the id and a suffix: the object with id
// 12 uses "12.IBPersistedLastKnownCanvasPosition". A missing record, dictionary or text gives no
// position. The key built here must match the one in the setter below.
std::optional<plat::Point> IBObjectContainer::persistedLastKnownCanvasPositionForObject(const Value& object) const {
    auto id = objectIDForObject(object).stringValue();
    auto properties = flattenedProperties();
    if (!id || !properties) return std::nullopt;
    auto text = properties->objectForKey(Value(*id + ".IBPersistedLastKnownCanvasPosition")).stringValue();
    if (!text) return std::nullopt;
    return pointFromText(*text);
}

void IBObjectContainer::setPersistedLastKnownCanvasPosition(const plat::Point& point, const Value& object) {
    auto id = objectIDForObject(object).stringValue();
    auto properties = flattenedProperties();
    if (!id || !properties) return;
    properties->setObjectForKey(Value(pointText(point)), Value(*id + ".IBPersistedLastKnownCanvasPosition"));
}

// ---- constraints ----

std::shared_ptr<IBLayoutConstant> IBLayoutConstant::initWithValue(double value) {
    auto constant = makeStorage<IBLayoutConstant>("IBLayoutConstant");
    constant->setValue(value);
    return constant;
}

// Fills in an existing constraint and does not add it to a container; setContainingView does that.
// Passing nothing as the second item leaves the key listed without a value.
void IBLayoutConstraint::initWithFirstItem(const Value& firstItem, std::int64_t firstAttribute, std::int64_t relation,
                                           const Value& secondItem, std::int64_t secondAttribute,
                                           const Value& multiplier, const std::shared_ptr<IBLayoutConstant>& constant,
                                           float priority) {
    setObjectForKeyedSubscript(firstItem, "firstItem");
    setNumber(Value(static_cast<long long>(firstAttribute)), typecode::kInt8, "firstAttribute");
    setNumber(Value(static_cast<long long>(relation)), typecode::kInt8, "relation");
    setObjectForKeyedSubscript(secondItem, "secondItem");
    setNumber(Value(static_cast<long long>(secondAttribute)), typecode::kInt8, "secondAttribute");
    setNumber(multiplier, typecode::kDouble, "multiplier");
    setConstant(constant);
    // The priority is held as a real under an integer code, and the archiver writes it as an
    // integer: 750 stays 750 and 999.5 becomes 999.
    setNumber(Value(double(priority)), typecode::kInt8, "priority");
}

std::shared_ptr<IBLayoutConstant> IBLayoutConstraint::constant() const {
    return objectForKeyedSubscript("constant").objectAs<IBLayoutConstant>();
}

void IBLayoutConstraint::setConstant(const std::shared_ptr<IBLayoutConstant>& constant) {
    setObjectForKeyedSubscript(constant ? Value(constant) : Value(), "constant");
}

// Links a constraint to its view in three places: the constraint's own key, the parent of its
// record, and the children of the view's record. The constraint must already be owned by a shared
// pointer. Without a view or its container only the first step happens, and the reason is logged.
void IBLayoutConstraint::setContainingView(const std::shared_ptr<IBUIView>& view) {
    Value self(shared_from_this());
    setObjectForKeyedSubscript(view ? Value(view) : Value(), "containingView");
    auto container = view ? view->container() : nullptr;
    if (!container) {
        plat::log("Container not found for view " + (view ? view->description() : std::string("(nil)")) + "!");
        return;
    }
    // A constraint already in the container keeps its record, id and storage and just gets the new
    // parent.
    if (auto record = container->objectRecordForObject(self)) {
        record->setParent(Value(view));
    } else {
        // The new record's storage repeats the constant as an evaluated value under an empty
        // configuration, the same nesting that setEvaluatedValue builds. A constraint without a
        // constant gets an empty dictionary.
        auto values = rt::MutableDictionary::make();
        if (auto c = constant()) {
            auto entry = rt::MutableDictionary::make();
            entry->setObjectForKey(Value(IBMemberPropertyValue::valueWithValue(Value(c))),
                                   Value(IBMemberConfiguration::emptyConfiguration()));
            values->setObjectForKey(Value(entry), Value("constant"));
        }
        auto storage = IBMemberPropertyStorage::storageWithDocument(self, values, rt::MutableDictionary::make());
        char id[40];
        // The id is the object's address in decimal, so an object at 0x1000 gets "orv-4096". Live
        // constraints cannot share one. The longest text is 24 characters, well within the buffer.
        std::snprintf(id, sizeof id, "orv-%lld", static_cast<long long>(reinterpret_cast<std::intptr_t>(this)));
        container->addObjectRecord(IBObjectRecord::objectRecordWithId(id, self, Value(view), storage));
    }
    auto viewRecord = container->objectRecordForObject(Value(view));
    if (!viewRecord) {
        plat::log("Object record for view " + view->description() + " not found!");
        return;
    }
    auto children = viewRecord->children();
    // For a new record addObjectRecord has already listed the constraint, so this matters mainly
    // when an existing record was given a new parent.
    if (!children->containsObject(self)) children->addObject(self);
}

// Adds the constraints to the view's set of turned-on candidates, held in its record's property
// storage. The second argument is not used. A missing container or record is logged, while a
// record without storage is passed over silently.
void IBUIView::ibAddCandidateConstraints(const plat::Array& constraints, const Value&) {
    auto container = this->container();
    if (!container) {
        plat::log("Container not found for self " + description() + "!");
        return;
    }
    auto record = container->objectRecordForObject(Value(shared_from_this()));
    if (!record) {
        plat::log("Object record for self " + description() + " not found!");
        return;
    }
    auto storage = record->memberPropertyStorage();
    if (!storage) return;
    auto candidates = storage->toManyRelationshipCandidates();
    auto current = candidates->objectForKey(Value(kTurnedOn)).objectAs<rt::MutableOrderedSet>();
    // Works on a new ordered set begun from the current members, so the earlier order stays, a
    // constraint already present is not repeated, and the old set is left unchanged.
    auto updated = rt::MutableOrderedSet::make(current ? current->array() : plat::Array());
    for (const auto& constraint : constraints) updated->addObject(constraint);
    candidates->setObjectForKey(Value(updated), Value(kTurnedOn));
}

// Removes the constraints that have the object as first or second item, matched by identity. Each
// one is taken out of its parent's children, out of the parent's turned-on candidates and finally
// out of the records. The loop walks a snapshot, which is what allows the record set to be rebuilt
// inside it.
void IBObjectContainer::clearConstraintsForObject(const Value& object) {
    for (const auto& record : recordsOf(*this)) {
        auto constraint = record->object().objectAs<IBLayoutConstraint>();
        if (!constraint || !(sameObject(constraint->firstItem(), object) || sameObject(constraint->secondItem(), object)))
            continue;
        Value self = record->object();
        // The parent is looked up while the constraint's record is still in the set. A parent
        // without a record leaves just the record itself to remove.
        if (auto parentRecord = objectRecordForObject(record->parent())) {
            if (auto children = parentRecord->objectForKeyedSubscript("children").objectAs<rt::MutableArray>()) {
                // Going from the end keeps the positions still to be visited valid after a
                // removal.
                for (auto i = children->count(); i-- > 0;)
                    if (sameObject(children->objectAtIndex(i), self)) children->removeObjectAtIndex(i);
            }
            auto storage = parentRecord->memberPropertyStorage();
            auto candidates = storage ? dictionaryAt(*storage, kCandidates) : nullptr;
            if (candidates) {
                if (auto on = candidates->objectForKey(Value(kTurnedOn)).objectAs<rt::MutableOrderedSet>()) {
                    plat::Array kept;
                    for (const auto& c : on->array())
                        if (!sameObject(c, self)) kept.push_back(c);
                    candidates->setObjectForKey(Value(rt::MutableOrderedSet::make(kept)), Value(kTurnedOn));
                }
            }
        }
        // Remove this very record (another may be equal to it).
        auto records = objectRecords();
        plat::Array remaining;
        for (const auto& r : records->array())
            if (r.object() != std::static_pointer_cast<plat::Object>(record)) remaining.push_back(r);
        // The same set object is emptied and refilled, so others holding it see the change and the
        // order of the remaining records is kept. The smaller count makes the index rebuild at the
        // next lookup.
        records->removeAllObjects();
        for (const auto& r : remaining) records->addObject(r);
    }
}

// ---- runtime attributes ----

std::shared_ptr<IBUserDefinedRuntimeAttribute> IBUserDefinedRuntimeAttribute::initWithKeyPath(
    const std::string& keyPath, const std::string& typeIdentifier, const Value& value) {
    auto attribute = makeStorage<IBUserDefinedRuntimeAttribute>("IBUserDefinedRuntimeAttribute");
    attribute->setObjectForKeyedSubscript(Value(keyPath), "keyPath");
    attribute->setObjectForKeyedSubscript(Value(typeIdentifier), "typeIdentifier");
    attribute->setValue(value);
    return attribute;
}

// The name is fixed, and addOrReplaceAttributePlaceholder files the placeholder under it, which is
// how getAttributes and applyAttributes find it again.
std::shared_ptr<IBUIUserDefinedRuntimeAttributesPlaceholder> IBUIUserDefinedRuntimeAttributesPlaceholder::initWithObject(
    const Value& object, const plat::Array& attributes) {
    auto placeholder = makeStorage<IBUIUserDefinedRuntimeAttributesPlaceholder>("IBUIUserDefinedRuntimeAttributesPlaceholder");
    placeholder->setObjectForKeyedSubscript(Value(kPlaceholderName), "name");
    placeholder->setObjectForKeyedSubscript(object, "object");
    placeholder->setObjectForKeyedSubscript(Value(rt::MutableArray::make(attributes)), "userDefinedRuntimeAttributes");
    return placeholder;
}

namespace {
// The id must hold a string, since it is dereferenced unchecked; both callers test this first. Id
// "7" gives "7.IBAttributePlaceholdersKey".
std::string placeholdersKey(const Value& id) { return *id.string() + ".IBAttributePlaceholdersKey"; }

// A list may be a runtime array or a plain array value. Anything else comes back empty, so callers
// that must tell a missing list from an empty one check the kind beforehand.
plat::Array attributeList(const Value& list) {
    if (auto a = list.objectAs<rt::MutableArray>()) return a->array();
    if (auto* a = list.array()) return *a;
    return {};
}
}  // namespace

// Goes from the object to its id, from the id to a dictionary in the flat properties, and from
// there to the placeholder by name. A break at any step gives null.
std::shared_ptr<IBUIUserDefinedRuntimeAttributesPlaceholder> IBObjectContainer::attributePlaceholderForObject(
    const Value& object, const std::string& name) const {
    Value id = objectIDForObject(object);
    auto properties = flattenedProperties();
    if (!id.string() || !properties) return nullptr;
    auto placeholders = properties->objectForKey(Value(placeholdersKey(id))).objectAs<rt::MutableDictionary>();
    if (!placeholders) return nullptr;
    return placeholders->objectForKey(Value(name)).objectAs<IBUIUserDefinedRuntimeAttributesPlaceholder>();
}

// The placeholder must not be null, and its object needs a record with a string id, otherwise
// nothing is stored. A fresh dictionary takes the place of the old one, so placeholders filed
// under other names for this object are dropped.
void IBObjectContainer::addOrReplaceAttributePlaceholder(
    const std::shared_ptr<IBUIUserDefinedRuntimeAttributesPlaceholder>& placeholder) {
    Value id = objectIDForObject(placeholder->object());
    auto properties = flattenedProperties();
    if (!id.string() || !properties) return;
    auto placeholders = rt::MutableDictionary::make();
    placeholders->setObjectForKey(Value(placeholder), placeholder->name());
    properties->setObjectForKey(Value(placeholders), Value(placeholdersKey(id)));
}

// The tests run from the specific kinds down to the default: a value that is not recognised as a
// number, color or size is labelled a string. An ArchivedValue counts as a size whatever it holds.
std::string IBObjectContainer::ibTypeIdentifierForValue(const Value& value) {
    const std::string prefix = "com.apple.InterfaceBuilder.userDefinedRuntimeAttributeType.";
    if (value.integer() || value.real() || value.boolValue() || value.objectAs<ArchiverStorageNumber>()) return prefix + "number";
    if (value.objectAs<ArchivedColor>() || (value.object() && value.object()->className() == "NSColor"))
        return prefix + "color";
    if (value.objectAs<ArchivedValue>()) return prefix + "size";
    return prefix + "string";
}

// The result runs parallel to the key paths, with the null object where no value is set: asking
// for "a" and "b" when only b = 5 is stored gives null, 5. No result at all means that the object
// has no attribute list.
std::optional<plat::Array> IBObjectContainer::getAttributes(const std::vector<std::string>& keyPaths,
                                                            const Value& object) const {
    auto placeholder = attributePlaceholderForObject(object, kPlaceholderName);
    if (!placeholder) return std::nullopt;
    Value list = placeholder->userDefinedRuntimeAttributes();
    if (!list.objectAs<rt::MutableArray>() && !list.array()) return std::nullopt;
    std::map<std::string, Value> found;
    for (const auto& entry : attributeList(list)) {
        // Stops once as many different paths are found as were asked for. A request that repeats a
        // path cannot reach that number and reads the whole list; an empty request stops at once.
        if (found.size() >= keyPaths.size()) break;
        auto attribute = entry.objectAs<IBUserDefinedRuntimeAttribute>();
        auto keyPath = attribute ? attribute->keyPath().stringValue() : std::nullopt;
        if (keyPath && std::find(keyPaths.begin(), keyPaths.end(), *keyPath) != keyPaths.end())
            found[*keyPath] = attribute->value();
    }
    plat::Array result;
    for (const auto& keyPath : keyPaths) {
        auto it = found.find(keyPath);
        result.push_back(it == found.end() || it->second.isNothing() ? Value::null() : it->second);
    }
    return result;
}

// Merges the given attributes into the object's list and tells whether the list changed. Entries
// with an equal value stay in place, differing ones are removed and appended with the new value: b
// = 2, a = 1 with b = 3 applied becomes a = 1, b = 3. Attributes not mentioned are kept.
bool IBObjectContainer::applyAttributes(const std::vector<std::pair<std::string, Value>>& attributes,
                                        const Value& object) {
    auto placeholder = attributePlaceholderForObject(object, kPlaceholderName);
    // Unset means there is no list yet, which differs from an empty one: without a list the result
    // counts as changed even when no attributes are given.
    std::optional<plat::Array> current;
    if (placeholder) {
        Value list = placeholder->userDefinedRuntimeAttributes();
        if (list.objectAs<rt::MutableArray>() || list.array()) current = attributeList(list);
    }
    plat::Array working = current.value_or(plat::Array());
    plat::log("Modifying attributes array: " + rt::MutableArray::make(working)->description());
    // Removals are only marked here, so positions in both lists stay valid until the walk is over.
    std::vector<bool> pendingDropped(attributes.size(), false), workingRemoved(working.size(), false);
    for (std::size_t i = working.size(); i-- > 0;) {
        auto attribute = working[i].objectAs<IBUserDefinedRuntimeAttribute>();
        auto keyPath = attribute ? attribute->keyPath().stringValue() : std::nullopt;
        // Entries that are not runtime attributes or have no key path are kept untouched.
        if (!keyPath) continue;
        for (std::size_t p = 0; p < attributes.size(); ++p) {
            if (pendingDropped[p] || attributes[p].first != *keyPath) continue;
            // Already set: nothing to do for it; otherwise the old entry goes and the new is appended.
            if (storageValuesEqual(attributes[p].second, attribute->value())) pendingDropped[p] = true;
            else workingRemoved[i] = true;
            break;
        }
    }
    plat::Array kept;
    for (std::size_t i = 0; i < working.size(); ++i)
        if (!workingRemoved[i]) kept.push_back(working[i]);
    for (std::size_t p = 0; p < attributes.size(); ++p) {
        if (pendingDropped[p]) continue;
        const auto& [keyPath, value] = attributes[p];
        // The type label is derived from the new value, so replacing a number with a text also
        // changes the label.
        kept.push_back(Value(IBUserDefinedRuntimeAttribute::initWithKeyPath(keyPath, ibTypeIdentifierForValue(value), value)));
    }
    working = kept;
    // Equal lengths do not prove equal lists, since a replaced entry leaves the length as it was,
    // so the members are then compared position by position until one differs.
    bool changed = !current || current->size() != working.size();
    for (std::size_t i = 0; !changed && i < working.size(); ++i) changed = !storageValuesEqual((*current)[i], working[i]);
    if (!changed) return false;
    // The whole list goes into a new placeholder that takes the old one's place, so a placeholder
    // obtained earlier still shows the former attributes.
    addOrReplaceAttributePlaceholder(IBUIUserDefinedRuntimeAttributesPlaceholder::initWithObject(object, working));
    return true;
}

}  // namespace mirelo
