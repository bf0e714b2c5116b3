/*
 * Keeps two process-wide tables, one of classes and methods by name and one of values attached to
 * objects by address. A send turns the receiver into a class name, walks the superclass links to a
 * method registered for the selector, fits the arguments to the selector's colons and calls a copy
 * of the method with no lock held; perform, performAfterDelay and Invocation end in that path. The
 * tables have separate locks, and values dropped from the association table are destroyed after
 * its lock is released. A class and its methods may be registered in either order, since they are
 * stored apart.
 */
#include "runtime/Runtime.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "runtime/ObjectTable.h"

namespace plat::runtime {

// The text is built from the members, not the parameters, which have been moved from by then. This
// relies on what_ being declared after name_ and reason_ in the class.
RuntimeException::RuntimeException(std::string name, std::string reason)
    : name_(std::move(name)), reason_(std::move(reason)), what_(name_ + ": " + reason_) {}

namespace {

// An empty superclass stands for the root, and an empty allocate for a class that cannot be made
// by name.
struct ClassRecord {
    std::string superclass;
    std::function<ObjectPtr()> allocate;
};

struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<std::type_index, std::string> classesByType;
    std::unordered_map<std::string, ClassRecord> classes;
    // Keyed by class name apart from `classes`, so replacing a class record keeps the methods
    // already added under that name.
    std::unordered_map<std::string, std::unordered_map<Selector, Implementation>> methods;
};

Registry& registry() {
    static Registry* instance = new Registry;  // outlives static destructors of other libraries
    return *instance;
}

// Class chains are short; the bound only protects against a registration loop.
constexpr std::size_t kMaxChain = 64;

// The caller holds the registry lock. With A registered under B and B not registered, the chain is
// A, B, Object. If A and B name each other it is A, B without the root, as the repeated name ends
// the walk.
std::vector<std::string> chainLocked(const Registry& r, const std::string& name) {
    std::vector<std::string> chain;
    std::string current = name;
    while (chain.size() < kMaxChain) {
        if (std::find(chain.begin(), chain.end(), current) != chain.end()) break;
        chain.push_back(current);
        if (current == kRootClass) break;
        auto it = r.classes.find(current);
        current = it == r.classes.end() || it->second.superclass.empty() ? std::string(kRootClass)
                                                                         : it->second.superclass;
    }
    return chain;
}

// A class's own methods are looked at before its superclass's, so an override wins. The method is
// returned as a copy because the lock ends here: the caller can run it while another thread
// replaces it, and the method may itself register or send.
std::optional<Implementation> findMethod(const std::string& className, const Selector& selector) {
    static const std::string root(kRootClass);
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    // The chain is walked in place, nothing copied: tearing down a large graph sends a message to
    // every object in it. A registration loop repeats classes already looked at, up to the bound.
    const std::string* name = &className;
    for (std::size_t step = 0; step < kMaxChain; ++step) {
        auto cls = r.methods.find(*name);
        if (cls != r.methods.end()) {
            auto m = cls->second.find(selector);
            if (m != cls->second.end()) return m->second;
        }
        if (*name == root) break;
        auto it = r.classes.find(*name);
        // Points into the map, or at the static root string, so it is valid just as long as the
        // shared lock is held.
        name = it == r.classes.end() || it->second.superclass.empty() ? &root : &it->second.superclass;
    }
    return std::nullopt;
}

[[noreturn]] void raiseUnrecognized(const Object& target, const Selector& selector) {
    throw RuntimeException(kInvalidArgumentException, "-[" + target.className() + " " + selector +
                                                          "]: unrecognized selector sent to instance");
}

Value send(Object& target, const Selector& selector, Arguments arguments) {
    auto method = findMethod(dispatchClassName(target), selector);
    if (!method) raiseUnrecognized(target, selector);
    // Pads missing arguments with nothing and drops surplus ones, so a method can index as many
    // arguments as its selector has colons. "insertText:" sent with two objects receives the first
    // alone.
    arguments.resize(argumentCount(selector));
    return (*method)(target, arguments);
}

}  // namespace

void registerClass(const std::string& name, const std::string& superclass,
                   std::function<ObjectPtr()> allocate) {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    // The root never gets a superclass, whatever the caller passes, so walks up the chain end
    // there.
    r.classes[name] = ClassRecord{name == kRootClass ? std::string() : superclass, std::move(allocate)};
}

bool classExists(const std::string& name) {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    return name == kRootClass || r.classes.count(name) != 0;
}

std::optional<std::string> superclassOf(const std::string& name) {
    if (name == kRootClass) return std::nullopt;
    auto chain = classChain(name);
    // The chain starts with the class itself, so its second element is the superclass. A class
    // registered as its own superclass has a chain of one and gives nothing.
    return chain.size() > 1 ? std::optional(chain[1]) : std::nullopt;
}

std::vector<std::string> classChain(const std::string& name) {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    return chainLocked(r, name);
}

ObjectPtr allocClassNamed(const std::string& name) {
    std::function<ObjectPtr()> allocate;
    {
        auto& r = registry();
        std::shared_lock lock(r.mutex);
        auto it = r.classes.find(name);
        if (it == r.classes.end()) return nullptr;
        allocate = it->second.allocate;
    }
    // Called after the lock is released, on a copy, so an allocator may register classes or send
    // messages without blocking on the registry.
    return allocate ? allocate() : nullptr;
}

void registerClassForType(std::type_index type, const std::string& className) {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    r.classesByType[type] = className;
}

// Matches the exact dynamic type: a C++ subclass of a registered type is not found here and falls
// back to its className(). That virtual call is made outside the lock.
std::string dispatchClassName(const Object& object) {
    auto& r = registry();
    {
        std::shared_lock lock(r.mutex);
        if (!r.classesByType.empty()) {
            auto it = r.classesByType.find(std::type_index(typeid(object)));
            if (it != r.classesByType.end()) return it->second;
        }
    }
    return object.className();
}

// Goes by registered names and not by C++ inheritance. An object is a kind of its own class even
// when that class was never registered.
bool isKindOfClass(const Object& object, const std::string& className) {
    auto chain = classChain(dispatchClassName(object));
    return std::find(chain.begin(), chain.end(), className) != chain.end();
}

void addMethod(const std::string& className, const Selector& selector, Implementation implementation) {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    r.methods[className][selector] = std::move(implementation);
}

std::size_t argumentCount(const Selector& selector) {
    // "deepClear" gives 0, "insertText:" 1 and "a:b:" 2.
    return std::size_t(std::count(selector.begin(), selector.end(), ':'));
}

bool instancesRespondToSelector(const std::string& className, const Selector& selector) {
    return findMethod(className, selector).has_value();
}

bool respondsToSelector(const Object& object, const Selector& selector) {
    return instancesRespondToSelector(dispatchClassName(object), selector);
}

Value perform(Object& target, const Selector& selector) { return send(target, selector, {}); }

Value perform(Object& target, const Selector& selector, const Value& object) {
    return send(target, selector, {object});
}

Value perform(Object& target, const Selector& selector, const Value& object1, const Value& object2) {
    return send(target, selector, {object1, object2});
}

void performAfterDelay(const ObjectPtr& target, const Selector& selector, const Value& object, double delay) {
    if (!target) return;
    // The block holds its own copies, so the caller's selector and value may go away before the
    // delay is over.
    DispatchQueue::main()->after(delay, [target, selector, object] {
        // Catches a RuntimeException raised inside the method as well as one for an unknown
        // selector. Other exception types pass through to the queue.
        try {
            perform(*target, selector, object);
        } catch (const RuntimeException& e) {
            log(std::string("Delayed perform failed: ") + e.what());
        }
    });
}

std::optional<MethodSignature> methodSignatureForSelector(const Object& object, const Selector& selector) {
    if (!respondsToSelector(object, selector)) return std::nullopt;
    // The receiver and the selector take the first two places, so "insertText:" gives 3.
    return MethodSignature{2 + argumentCount(selector)};
}

// Sizes the argument slots once, from the signature: 3 gives one slot, reached at index 2. A count
// below 2 gives no slots instead of wrapping round to a huge size.
Invocation::Invocation(MethodSignature signature)
    : signature_(signature),
      arguments_(signature.numberOfArguments > 2 ? signature.numberOfArguments - 2 : 0) {}

void Invocation::setArgument(const Value& value, std::size_t index) {
    // The test for 2 comes first because index - 2 is unsigned and would wrap for 0 and 1.
    if (index < 2 || index - 2 >= arguments_.size()) {
        throw RuntimeException(kInvalidArgumentException, "-[Invocation setArgument:atIndex:]: index " +
                                                              std::to_string(index) + " out of bounds");
    }
    arguments_[index - 2] = value;
}

const Value& Invocation::argument(std::size_t index) const {
    // Static, so that the reference returned for an index out of range stays valid.
    static const Value nothing;
    return index >= 2 && index - 2 < arguments_.size() ? arguments_[index - 2] : nothing;
}

void Invocation::invoke() {
    if (!target_) throw RuntimeException(kInvalidArgumentException, "-[Invocation invoke]: no target");
    invokeWithTarget(*target_);
}

// Leaves the stored target alone and sends a copy of the arguments, so the invocation can be sent
// again. If the send raises, the previous return value stays.
void Invocation::invokeWithTarget(Object& target) { returnValue_ = send(target, selector_, arguments_); }

// ---- Associated objects ----

namespace {

// Holds either a value or, when `assigned` is set, a weak reference that reads as nothing once its
// object has died.
struct Stored {
    Value value;
    std::weak_ptr<Object> weakObject;  // Assign policy: not kept alive
    bool assigned = false;

    Value get() const {
        if (!assigned) return value;
        auto object = weakObject.lock();
        return object ? Value(object) : Value();
    }
};

struct Associations {
    // The map is keyed by address alone, and an address can be reused. This tells whether the
    // object the entry was made for is still the one there.
    detail::ObjectIdentity identity;
    std::unordered_map<const void*, Stored> values;
};

struct AssociationTable {
    std::mutex mutex;
    std::unordered_map<const Object*, Associations> objects;
    std::size_t insertsSinceSweep = 0;
};

AssociationTable& associations() {
    static AssociationTable* table = new AssociationTable;
    return *table;
}

// Drops the entries of dead objects; their values are moved to `graveyard` so they are released
// after the lock is given up (a value's destructor may use the table itself).
void sweepLocked(AssociationTable& table, std::vector<Associations>& graveyard) {
    for (auto it = table.objects.begin(); it != table.objects.end();) {
        if (!it->second.identity.alive()) {
            graveyard.push_back(std::move(it->second));
            it = table.objects.erase(it);
        } else {
            ++it;
        }
    }
    table.insertsSinceSweep = 0;
}

// The live entry for the object, replacing a stale one left at the same address.
Associations* entryLocked(AssociationTable& table, const Object& object, bool create,
                          std::vector<Associations>& graveyard) {
    auto it = table.objects.find(&object);
    if (it != table.objects.end() && !it->second.identity.alive()) {
        graveyard.push_back(std::move(it->second));
        table.objects.erase(it);
        it = table.objects.end();
    }
    if (it != table.objects.end()) return &it->second;
    if (!create) return nullptr;
    // The 256th new entry since the last sweep triggers one, so the cost of a full pass is spread
    // over many inserts. It runs before the new entry is added, so the pointer returned below is
    // not affected.
    if (++table.insertsSinceSweep >= 256) sweepLocked(table, graveyard);
    auto& entry = table.objects[&object];
    entry.identity = detail::ObjectIdentity::of(object);
    return &entry;
}

Stored makeStored(const Value& value, AssociationPolicy policy) {
    Stored stored;
    // Assign makes a difference for objects alone: a number or a string has nothing to refer to
    // weakly and is stored as it is. Policies other than Assign keep the value itself.
    if (policy == AssociationPolicy::Assign && value.object()) {
        stored.assigned = true;
        stored.weakObject = value.object();
    } else {
        stored.value = value;
    }
    return stored;
}

}  // namespace

void setAssociatedObject(const Object& object, const void* key, const Value& value,
                         AssociationPolicy policy) {
    std::vector<Associations> graveyard;
    Stored previous;
    auto& table = associations();
    std::lock_guard lock(table.mutex);
    // Storing nothing is a removal, so it does not create an entry for an object that has none.
    auto* entry = entryLocked(table, object, !value.isNothing(), graveyard);
    if (!entry) return;
    auto it = entry->values.find(key);
    if (it != entry->values.end()) previous = std::move(it->second);
    if (value.isNothing()) {
        if (it != entry->values.end()) entry->values.erase(it);
    } else {
        entry->values[key] = makeStored(value, policy);
    }
    // `previous` and `graveyard` are released after the lock: declared before it.
}

Value associatedObject(const Object& object, const void* key) {
    std::vector<Associations> graveyard;
    auto& table = associations();
    std::lock_guard lock(table.mutex);
    auto* entry = entryLocked(table, object, false, graveyard);
    if (!entry) return {};
    auto it = entry->values.find(key);
    return it == entry->values.end() ? Value() : it->second.get();
}

Value associatedObject(const Object& object, const void* key, const std::function<Value()>& make) {
    std::vector<Associations> graveyard;
    auto& table = associations();
    std::unique_lock lock(table.mutex);
    auto* entry = entryLocked(table, object, true, graveyard);
    auto it = entry->values.find(key);
    if (it != entry->values.end()) {
        // An assigned object that has died reads as nothing, so the value is made anew and
        // replaces it.
        Value current = it->second.get();
        if (!current.isNothing()) return current;
    }
    // Made under the lock so that two threads asking at once get one value; `make` must not use
    // associated objects itself.
    Value made = make();
    // Nothing is not stored, so the next call runs `make` again.
    if (!made.isNothing()) entry->values[key] = makeStored(made, AssociationPolicy::Retain);
    return made;
}

void removeAssociatedObjects(const Object& object) {
    std::vector<Associations> graveyard;
    auto& table = associations();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(&object);
    if (it == table.objects.end()) return;
    // Moved out instead of erased in place, so that destructors of the values, which may use this
    // table, run after the lock is released.
    graveyard.push_back(std::move(it->second));
    table.objects.erase(it);
}

namespace {
// Runs during static initialisation, in whatever order the program's files are initialised. That
// works because registry() builds the table on first use.
[[maybe_unused]] const bool runtimeClassesRegistered = [] {
    registerClass(kRootClass, "", [] { return std::make_shared<Object>(); });
    return true;
}();
}  // namespace

}  // namespace plat::runtime
