/*
 * Carries storage objects through keyed archives in both directions and registers the classes this
 * needs. On writing, a number holder is taken apart and its type code picks the encoding; other
 * objects take the base path. On reading, a class name with no registered class falls back to the
 * generic storage class, and decoded storage objects are pointed at the container seen last.
 * Archiving, unarchiving and makeStorage run the registration first, which does its work once per
 * process.
 */
#include "ibarchive/KeyedArchivers.h"

#include <cmath>
#include <mutex>

#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "model/ArchivedPath.h"
#include "runtime/Collections.h"
#include "runtime/Runtime.h"
#include "utilities/RuntimeMessages.h"

namespace mirelo {

namespace rt = plat::runtime;
using plat::Value;

// ---- MyKeyedArchiver ----

std::optional<plat::Data> MyKeyedArchiver::archivedDataWithRootObject(const Value& root) {
    registerArchiveClasses();
    return archive<MyKeyedArchiver>(root);
}

// The code picks the branch, and several branches also ask for a matching payload. A holder whose
// payload does not fit its code falls through to the last branch and is written as the nothing
// value, which is distinct from the null object written for kNull.
void MyKeyedArchiver::encodeObjectForKey(const Value& object, const std::string& key) {
    auto number = object.objectAs<ArchiverStorageNumber>();
    if (!number) return NSKeyedArchiver::encodeObjectForKey(object, key);
    std::uint8_t code = number->type();
    const Value& n = number->number();
    // The four integer codes share one path, so the code does not narrow the value: 300 held as
    // kInt8 is still passed on as 300. A real is cut toward zero, so 2.7 becomes 2. The 9.2e18
    // bound stays below 2^63, about 9.223e18, which keeps the cast defined; a non-finite, larger
    // or non-numeric payload gives 0.
    if (code >= 0x10 && code <= 0x13) {
        std::int64_t i = 0;
        if (auto* v = n.integer()) i = *v;
        else if (auto d = n.number(); d && std::isfinite(*d) && std::fabs(*d) < 9.2e18) i = std::int64_t(*d);
        encodeIntegerForKey(i, key);
    } else if (code == 0x20 || code == 0x22 || code == 0x23) {
        encodeDoubleForKey(n.number().value_or(0), key);
    } else if (code == typecode::kTrue || code == typecode::kFalse) {
        // The code alone decides the boolean; the held payload is not looked at.
        encodeBoolForKey(code == typecode::kTrue, key);
    } else if (code == typecode::kNull) {
        NSKeyedArchiver::encodeObjectForKey(Value::null(), key);
    } else if (isInlineCode(code) && (n.data() || n.string())) {
        _encodePropertyList(n, key);
    } else if ((code == 0x33 || code == 0x14) && n.data()) {
        // Only a payload still held as raw bytes goes this way. A date held as a date value has no
        // bytes and is taken by the property-list branch further down.
        _encodeScalarBytes(code, *n.data(), key);
    } else if (auto references = n.objectAs<rt::MutableArray>(); references && (code >> 4) == 0xA) {
        _encodeArrayOfObjects(references->array(), key);
    } else if (isKeptInlineCode(code) && (n.date() || n.array() || n.dictionary())) {
        _encodePropertyList(n, key);
    } else {
        NSKeyedArchiver::encodeObjectForKey(Value(), key);
    }
}

std::uint64_t MyKeyedArchiver::encodeData(const plat::Data& data) {
    return encodeObjectEntry("NSData", {"NSData", "NSObject"}, [&] { _encodePropertyList(Value(data), "NS.data"); });
}

// ---- MyKeyedUnarchiver ----

MyKeyedUnarchiver::MyKeyedUnarchiver() { registerArchiveClasses(); }

Value MyKeyedUnarchiver::unarchiveObjectWithData(const plat::Data& data) {
    registerArchiveClasses();
    return unarchive<MyKeyedUnarchiver>(data);
}

// The name is noted before the lookup, so it is also known when the generic class is returned and
// the archived name would otherwise be lost.
const rt::ArchivableClass* MyKeyedUnarchiver::classForClassName(const std::string& name) {
    lastClassName_ = name;
    if (auto* cls = NSKeyedUnarchiver1::classForClassName(name)) return cls;
    return rt::archivableClassNamed("ArchiverStorageObject");
}

// The container test comes first because a container is itself a storage object; it becomes the
// current container and gets no link to itself. Later storage objects receive that container, or
// an empty link while none has been seen.
Value MyKeyedUnarchiver::decodeObjectForKey(const std::string& key) {
    Value object = NSKeyedUnarchiver1::decodeObjectForKey(key);
    plat::ObjectPtr decoded = object.object();
    if (!decoded) return object;
    if (auto container = std::dynamic_pointer_cast<IBObjectContainer>(decoded)) {
        container_ = std::move(container);
    } else if (auto* storage = dynamic_cast<ArchiverStorageObject*>(decoded.get())) {
        storage->setContainer(container_);
    }
    return object;
}

// Lists what an object refers to, so that the unarchiver can follow references through storage
// objects. False means there is nothing to follow, as for a holder of a plain number; a storage
// object answers true even without a dictionary.
bool MyKeyedUnarchiver::appendMembers(const plat::Object& object, std::vector<Value>& members) const {
    // An inline array of references holds the objects they led to.
    if (auto* number = dynamic_cast<const ArchiverStorageNumber*>(&object)) {
        if (!number->number().object()) return false;
        members.push_back(number->number());
        return true;
    }
    auto* storage = dynamic_cast<const ArchiverStorageObject*>(&object);
    if (!storage) return NSKeyedUnarchiver1::appendMembers(object, members);
    if (storage->dict()) {
        storage->dict()->forEachEntry([&members](const Value& key, const Value& value) {
            members.push_back(key);
            members.push_back(value);
        });
    }
    return true;
}

// Dropping the values releases the references that hold a cycle together. The key list and the
// class name are left as they were.
void MyKeyedUnarchiver::emptyObject(plat::Object& object) const {
    auto* storage = dynamic_cast<ArchiverStorageObject*>(&object);
    if (!storage) return NSKeyedUnarchiver1::emptyObject(object);
    if (storage->dict()) storage->dict()->removeAllObjects();
}

// ---- registration ----

namespace {

// "orderedObjects" holds an array object, or (as some writers keep it) an inline array of references.
Value decodeOrderedSet(const plat::ObjectPtr&, rt::NSKeyedUnarchiver1& coder) {
    // A missing key gives an empty set, while a key that leads to something other than an array
    // gives nothing.
    if (!coder.containsValueForKey("orderedObjects")) return Value(rt::MutableOrderedSet::make());
    // The low four bits of an array marker vary with its length, so they are masked off: 0xA3
    // becomes 0xA0.
    int marker = coder.getValueTypeForKey("orderedObjects") & 0xF0;
    Value objects = marker == 0xA0 ? coder._decodeArrayOfObjectsForKey("orderedObjects")
                                   : coder.decodeObjectForKey("orderedObjects");
    // The fingerprint serves as the set's hash because the storage hash uses just the class name
    // and the number of values, which would put many records of one class together.
    if (auto array = objects.objectAs<rt::MutableArray>())
        return Value(rt::MutableOrderedSet::make(array->array(), storageFingerprint));
    if (auto* list = objects.array()) return Value(rt::MutableOrderedSet::make(*list, storageFingerprint));
    return Value();
}

}  // namespace

// Code run inside the once block must not call this function again, directly or through
// makeStorage, since call_once would then wait on itself.
void registerArchiveClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        installRuntimeMessages();
        registerArchivedPathClasses();
        registerViewClasses();
        const std::vector<std::string> storage{"ArchiverStorageObject", "NSObject"};
        registerStorageClass<IBObjectContainer>("IBObjectContainer", storage);
        registerStorageClass<IBObjectRecord>("IBObjectRecord", storage);
        registerStorageClass<IBMemberPropertyStorage>("IBMemberPropertyStorage", storage);
        registerStorageClass<IBMemberConfiguration>("IBMemberConfiguration", storage);
        registerStorageClass<IBMemberPropertyValue>("IBMemberPropertyValue", storage);
        registerStorageClass<IBDocumentObject>("IBDocumentObject", storage);
        registerStorageClass<IBGroup>("IBGroup", storage);
        registerStorageClass<IBGroupRecord>("IBGroupRecord", storage);
        registerStorageClass<IBLayoutConstant>("IBLayoutConstant", storage);
        registerStorageClass<IBLayoutConstraint>("IBLayoutConstraint", storage);
        // The chain names IBLayoutConstraint first, so the class is known as a subclass of it and
        // not just as a storage object.
        registerStorageClass<IBNSLayoutConstraint>("IBNSLayoutConstraint", {"IBLayoutConstraint", "ArchiverStorageObject", "NSObject"});
        registerStorageClass<IBUserDefinedRuntimeAttribute>("IBUserDefinedRuntimeAttribute", storage);
        registerStorageClass<IBUIUserDefinedRuntimeAttributesPlaceholder>("IBUIUserDefinedRuntimeAttributesPlaceholder", storage);

        for (const char* name : {"IBMutableOrderedSet", "DVTMutableOrderedSet"})
            rt::registerArchivableClass(rt::decodableClass(name, {"NSMutableOrderedSet", "NSOrderedSet", "NSObject"},
                                                           nullptr, decodeOrderedSet));
        // This class exists for writing. It archives its objects under the name and chain of
        // IBMutableOrderedSet, so what it writes is read back by decodeOrderedSet through the
        // registration above; decoding under its own name gives nothing.
        rt::ArchivableClass coder;
        coder.name = "IBMutableOrderedSetCoder";
        coder.chain = {"NSObject"};
        coder.initWithCoder = [](const plat::ObjectPtr&, rt::NSKeyedUnarchiver1&) { return Value(); };
        coder.type = std::type_index(typeid(IBMutableOrderedSetCoder));
        coder.encodeWithCoder = [](const plat::Object& self, rt::NSKeyedArchiver& archiver) {
            archiver.encodeObjectForKey(Value(static_cast<const IBMutableOrderedSetCoder&>(self).orderedObjects),
                                        "orderedObjects");
        };
        coder.classForKeyedArchiver = [](const plat::Object&) { return std::string("IBMutableOrderedSet"); };
        coder.classChainForArchiver = [](const plat::Object&) {
            return std::vector<std::string>{"IBMutableOrderedSet", "NSMutableOrderedSet", "NSOrderedSet", "NSObject"};
        };
        rt::registerArchivableClass(coder);

        rt::addMethod("ArchiverStorageObject", "deepClear", [](plat::Object& self, const rt::Arguments&) {
            static_cast<ArchiverStorageObject&>(self).deepClear();
            return Value();
        });
    });
}

}  // namespace mirelo
