/*
 * Reads and writes object values by key, and tells observers before and after a change. Access
 * goes to accessors registered for the object's class chain, or else to the object's own methods;
 * a write is wrapped in willChangeValueForKey and didChangeValueForKey. Two process-wide tables,
 * each with its own lock, hold the accessors and the observations, while old values wait in a list
 * kept per thread, so both halves of a change must run on the same thread. Getters, setters and
 * observers are called with neither table locked, so they may use these functions themselves.
 */
#include "runtime/KeyValue.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "runtime/ObjectTable.h"
#include "runtime/Runtime.h"

namespace plat::runtime {

namespace {

// ---- Properties ----

struct Accessors {
    // Either function may be empty; access in that direction then falls back to the object's own
    // method.
    Getter getter;
    Setter setter;
};

struct PropertyRegistry {
    std::shared_mutex mutex;
    std::unordered_map<std::string, std::unordered_map<std::string, Accessors>> classes;
};

// Allocated once on first use and not deleted, so it is ready for registrations during static
// initialisation and still there while statics are destroyed at exit.
PropertyRegistry& properties() {
    static PropertyRegistry* instance = new PropertyRegistry;
    return *instance;
}

std::optional<Accessors> findAccessors(const Object& object, const std::string& key) {
    auto chain = classChain(object.className());
    auto& r = properties();
    std::shared_lock lock(r.mutex);
    // The first class in the chain that has the key wins, even if its getter or setter is empty. A
    // copy is returned, so the caller can run it after the lock is gone.
    for (const auto& name : chain) {
        auto cls = r.classes.find(name);
        if (cls == r.classes.end()) continue;
        auto it = cls->second.find(key);
        if (it != cls->second.end()) return it->second;
    }
    return std::nullopt;
}

// ---- Observations ----

struct Registration {
    // Tells apart registrations that are otherwise alike, as when an observer registers twice for
    // one key path.
    std::uint64_t id;
    // Not owned; the observer's destructor takes its registrations out of the table.
    KeyValueObserver* observer;
    std::string keyPath;
    unsigned options;
    void* context;
};

struct Observed {
    // Shows whether the object first seen at this address still lives, since an address can be
    // reused.
    detail::ObjectIdentity identity;
    std::vector<Registration> registrations;
};

struct ObservationTable {
    std::mutex mutex;
    std::unordered_map<const Object*, Observed> objects;
    // Registrations held per observer. It must change in step with the lists, because an
    // observer's destructor skips the search when it has no count here.
    std::unordered_map<const KeyValueObserver*, std::size_t> observerCounts;
    std::uint64_t nextId = 1;
};

ObservationTable& observations() {
    static ObservationTable* instance = new ObservationTable;
    return *instance;
}

// The caller holds the table's mutex. An observer's entry goes when its count reaches zero.
void forgetLocked(ObservationTable& table, const Registration& registration) {
    auto it = table.observerCounts.find(registration.observer);
    if (it != table.observerCounts.end() && --it->second == 0) table.observerCounts.erase(it);
}

// The live entry of the object; a stale entry left by a dead object at this address goes.
Observed* observedLocked(ObservationTable& table, const Object& object, bool create) {
    auto it = table.objects.find(&object);
    // Without this, a new object allocated at a dead one's address would inherit its observers.
    // Their counts are lowered first, while the registrations can still be read.
    if (it != table.objects.end() && !it->second.identity.alive()) {
        for (const auto& registration : it->second.registrations) forgetLocked(table, registration);
        table.objects.erase(it);
        it = table.objects.end();
    }
    if (it != table.objects.end()) return &it->second;
    if (!create) return nullptr;
    auto& entry = table.objects[&object];
    entry.identity = detail::ObjectIdentity::of(object);
    return &entry;
}

bool affects(const std::string& keyPath, const std::string& key) {
    // A change of "address" affects "address" and "address.city", but not "addressBook", which has
    // 'B' instead of '.' at position 7.
    return keyPath == key || (keyPath.size() > key.size() && keyPath.compare(0, key.size(), key) == 0 &&
                              keyPath[key.size()] == '.');
}

std::vector<Registration> matching(const Object& object, const std::string& key) {
    auto& table = observations();
    std::lock_guard lock(table.mutex);
    auto* entry = observedLocked(table, object, false);
    std::vector<Registration> result;
    if (!entry) return result;
    for (const auto& registration : entry->registrations) {
        // Copies are collected so that observers can be told without the lock and may add or
        // remove registrations meanwhile.
        if (affects(registration.keyPath, key)) result.push_back(registration);
    }
    return result;
}

// A registration removed while others were being told is not told any more.
bool stillRegistered(const Object& object, std::uint64_t id) {
    auto& table = observations();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(&object);
    if (it == table.objects.end()) return false;
    const auto& list = it->second.registrations;
    return std::any_of(list.begin(), list.end(), [id](const Registration& r) { return r.id == id; });
}

// Old values of changes announced as coming on this thread, until their didChange.
struct PendingChange {
    const Object* object;
    std::string key;
    std::map<std::string, Value> oldValues;  // by key path
};
// Used as a stack: changes may nest, and the newest match is taken first.
thread_local std::vector<PendingChange> pendingChanges;

}  // namespace

// ---- Access ----

void addProperty(const std::string& className, const std::string& key, Getter getter, Setter setter) {
    auto& r = properties();
    std::unique_lock lock(r.mutex);
    // Registering the same class and key again replaces the earlier accessors.
    r.classes[className][key] = Accessors{std::move(getter), std::move(setter)};
}

Value valueForKey(const Object& object, const std::string& key) {
    if (auto accessors = findAccessors(object, key); accessors && accessors->getter)
        return accessors->getter(object);
    return object.valueForKey(key);
}

Value valueForKeyPath(const Object& object, const std::string& keyPath) {
    auto dot = keyPath.find('.');
    if (dot == std::string::npos) return valueForKey(object, keyPath);
    Value step = valueForKey(object, keyPath.substr(0, dot));
    std::string rest = keyPath.substr(dot + 1);
    // Bounded by the key path's length: each step consumes one component.
    while (true) {
        // For "a.b.c", `step` starts as the value of a and `rest` as "b.c"; the passes then read b
        // and c, and the second finds no dot and returns.
        auto next = rest.find('.');
        std::string key = rest.substr(0, next);
        if (auto target = step.object()) {
            step = valueForKey(*target, key);
        } else if (step.dictionary()) {
            step = Value(step[key]);
        } else {
            // A step that is missing, or is neither object nor dictionary, ends the walk with
            // nothing.
            return {};
        }
        if (next == std::string::npos) return step;
        rest = rest.substr(next + 1);
    }
}

void setValueForKey(Object& object, const Value& value, const std::string& key) {
    auto accessors = findAccessors(object, key);
    // Must precede the write, since the old values are read here.
    willChangeValueForKey(object, key);
    if (accessors && accessors->setter) {
        accessors->setter(object, value);
    } else {
        object.setValueForKey(value, key);
    }
    didChangeValueForKey(object, key);
}

// ---- Observation ----

KeyValueObserver::~KeyValueObserver() {
    auto& table = observations();
    std::lock_guard lock(table.mutex);
    // An observer without registrations leaves early; otherwise the lists of all observed objects
    // are searched for it.
    if (table.observerCounts.erase(this) == 0) return;
    for (auto& [object, entry] : table.objects) {
        auto& list = entry.registrations;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](const Registration& r) { return r.observer == this; }),
                   list.end());
    }
}

void addObserver(Object& object, KeyValueObserver& observer, const std::string& keyPath, unsigned options,
                 void* context) {
    Registration registration{0, &observer, keyPath, options, context};
    {
        auto& table = observations();
        std::lock_guard lock(table.mutex);
        registration.id = table.nextId++;
        observedLocked(table, object, true)->registrations.push_back(registration);
        ++table.observerCounts[&observer];
    }
    // Runs after the lock is released, because reading the value and telling the observer may both
    // come back to the table.
    if (options & ObservingOptionInitial) {
        KeyValueChange change;
        if (options & ObservingOptionNew) change.newValue = valueForKeyPath(object, keyPath);
        observer.observeValueForKeyPath(keyPath, object, change, context);
    }
}

void removeObserver(Object& object, KeyValueObserver& observer, const std::string& keyPath) {
    auto& table = observations();
    std::lock_guard lock(table.mutex);
    auto* entry = observedLocked(table, object, false);
    if (!entry) return;
    auto& list = entry->registrations;
    // Searched from the end, so the latest matching registration goes, and just that one.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->observer == &observer && it->keyPath == keyPath) {
            forgetLocked(table, *it);
            // A reverse iterator's base() lies one past its element, so the step forward is
            // needed: for the last of 3, base() is position 3 and next(it).base() is 2.
            list.erase(std::next(it).base());
            break;
        }
    }
    if (list.empty()) table.objects.erase(&object);
}

std::size_t observationCount(const Object& object, const std::string& keyPath) {
    auto& table = observations();
    std::lock_guard lock(table.mutex);
    auto* entry = observedLocked(table, object, false);
    if (!entry) return 0;
    return std::size_t(std::count_if(entry->registrations.begin(), entry->registrations.end(),
                                     [&](const Registration& r) { return r.keyPath == keyPath; }));
}

void willChangeValueForKey(Object& object, const std::string& key) {
    auto registrations = matching(object, key);
    PendingChange pending{&object, key, {}};
    for (const auto& r : registrations) {
        // Prior observers have the old value read too, but receive it only if they also ask for
        // Old. Each key path is read once, however many observers share it.
        if ((r.options & (ObservingOptionOld | ObservingOptionPrior)) &&
            !pending.oldValues.count(r.keyPath)) {
            pending.oldValues[r.keyPath] = valueForKeyPath(object, r.keyPath);
        }
    }
    // Pushed even when nobody observes, so that the matching didChange takes this entry and not
    // that of an outer change to the same key.
    pendingChanges.push_back(pending);
    for (const auto& r : registrations) {
        if (!(r.options & ObservingOptionPrior) || !stillRegistered(object, r.id)) continue;
        KeyValueChange change;
        change.isPrior = true;
        if (r.options & ObservingOptionOld) change.oldValue = pending.oldValues[r.keyPath];
        r.observer->observeValueForKeyPath(r.keyPath, object, change, r.context);
    }
}

void didChangeValueForKey(Object& object, const std::string& key) {
    std::map<std::string, Value> oldValues;
    // The newest entry for this object and key belongs to the innermost change. With no entry,
    // observers are still told, but without old values.
    for (auto it = pendingChanges.rbegin(); it != pendingChanges.rend(); ++it) {
        if (it->object == &object && it->key == key) {
            oldValues = std::move(it->oldValues);
            pendingChanges.erase(std::next(it).base());
            break;
        }
    }
    // Looked up afresh, so an observer added since willChange is told as well; it gets an old
    // value only if its key path was recorded then.
    auto registrations = matching(object, key);
    std::map<std::string, Value> newValues;
    for (const auto& r : registrations) {
        if (!stillRegistered(object, r.id)) continue;
        KeyValueChange change;
        if (r.options & ObservingOptionNew) {
            auto it = newValues.find(r.keyPath);
            // Read when first wanted and then shared by the later observers of the same key path.
            if (it == newValues.end())
                it = newValues.emplace(r.keyPath, valueForKeyPath(object, r.keyPath)).first;
            change.newValue = it->second;
        }
        if (r.options & ObservingOptionOld) {
            auto it = oldValues.find(r.keyPath);
            if (it != oldValues.end()) change.oldValue = it->second;
        }
        r.observer->observeValueForKeyPath(r.keyPath, object, change, r.context);
    }
}

// ---- Observation by callback ----

Observation::Observation(const ObjectPtr& object, const std::string& keyPath, unsigned options,
                         Handler handler)
    : object_(object), keyPath_(keyPath), handler_(std::move(handler)) {
    // Done in the body, once `handler_` is set, because the Initial option calls the observer
    // before addObserver returns. A null object registers nothing.
    if (object) addObserver(*object, *this, keyPath, options);
}

Observation::~Observation() { invalidate(); }

void Observation::invalidate() {
    // Makes repeated calls harmless, such as an explicit one followed by the destructor's.
    if (!active_) return;
    active_ = false;
    // If the object is already gone there is nothing to remove it from; the base class destructor
    // clears what is left in the table.
    if (auto object = object_.lock()) removeObserver(*object, *this, keyPath_);
}

void Observation::observeValueForKeyPath(const std::string&, Object& object, const KeyValueChange& change,
                                         void*) {
    if (handler_) handler_(object, change);
}

}  // namespace plat::runtime
