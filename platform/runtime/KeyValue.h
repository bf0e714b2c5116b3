#pragma once
// Key-value access and observation by property name. Classes register getters and setters for
// their property names (or override Object::valueForKey); a change is announced by the object
// with willChange/didChange, or happens through setValueForKey here, and reaches every observer
// of that key on the thread that made the change.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace plat::runtime {

using Getter = std::function<Value(const Object& self)>;
using Setter = std::function<void(Object& self, const Value& value)>;

// Adds or replaces the accessors of a property; subclasses (by the class registry) inherit them.
// A property without a setter is read-only.
void addProperty(const std::string& className, const std::string& key, Getter getter, Setter setter = {});

// The registered getter of the object's class chain, else the object's own valueForKey.
Value valueForKey(const Object& object, const std::string& key);
// Follows "a.b.c" through objects; nothing as soon as a step is no object (a dictionary step
// reads its member).
Value valueForKeyPath(const Object& object, const std::string& keyPath);
// The registered setter, else the object's own setValueForKey, announced to the key's observers.
void setValueForKey(Object& object, const Value& value, const std::string& key);

enum KeyValueObservingOptions : unsigned {
    ObservingOptionNew = 1,
    ObservingOptionOld = 2,
    ObservingOptionInitial = 4,
    ObservingOptionPrior = 8,
};

struct KeyValueChange {
    Value newValue;  // with ObservingOptionNew
    Value oldValue;  // with ObservingOptionOld, when the change was announced as coming
    bool isPrior = false;
};

// Observers are not retained: remove them before they or the observed object go. An observer
// that is destroyed while registered is removed everywhere.
class KeyValueObserver {
public:
    KeyValueObserver() = default;
    KeyValueObserver(const KeyValueObserver&) = delete;
    KeyValueObserver& operator=(const KeyValueObserver&) = delete;
    virtual ~KeyValueObserver();
    virtual void observeValueForKeyPath(const std::string& keyPath, Object& object,
                                        const KeyValueChange& change, void* context) = 0;
};

// A key path observes changes of itself and of its first component ("a" for "a.b").
void addObserver(Object& object, KeyValueObserver& observer, const std::string& keyPath, unsigned options = 0,
                 void* context = nullptr);
// Removes the most recent matching registration; an unknown one is ignored.
void removeObserver(Object& object, KeyValueObserver& observer, const std::string& keyPath);
// Registrations on the object for exactly this key path.
std::size_t observationCount(const Object& object, const std::string& keyPath);

void willChangeValueForKey(Object& object, const std::string& key);
void didChangeValueForKey(Object& object, const std::string& key);

// An observation by callback that ends when the token goes.
class Observation : private KeyValueObserver {
public:
    using Handler = std::function<void(Object& object, const KeyValueChange& change)>;
    Observation(const ObjectPtr& object, const std::string& keyPath, unsigned options, Handler handler);
    ~Observation() override;
    void invalidate();

private:
    void observeValueForKeyPath(const std::string& keyPath, Object& object, const KeyValueChange& change,
                                void* context) override;
    std::weak_ptr<Object> object_;
    std::string keyPath_;
    Handler handler_;
    bool active_ = true;
};

}  // namespace plat::runtime
