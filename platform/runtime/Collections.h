#pragma once
// The platform's four mutable collections as shared objects, so that they can sit inside one
// another, be sent messages by selector and be cleared as a graph. Members are Values and compare
// as Values do (numbers by value, objects by isEqual, identity unless their class says otherwise).
// Each collection guards itself with a lock; readers get copies. Sets find object members by
// equality at the time of asking, not by a hash kept from insertion, since an object's contents
// (and so its hash) may change while it is a member; objects are compared outside the lock.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace plat::runtime {

struct ValueHash {
    std::size_t operator()(const Value& value) const;
};

class MutableArray : public Object {
public:
    MutableArray() = default;
    explicit MutableArray(Array values) : values_(std::move(values)) {}
    static std::shared_ptr<MutableArray> make(Array values = {});
    std::string className() const override { return "MutableArray"; }
    std::string description() const override;

    std::size_t count() const;
    // Nothing outside the bounds.
    Value objectAtIndex(std::size_t index) const;
    Array array() const;
    bool containsObject(const Value& value) const;
    std::optional<std::size_t> indexOfObject(const Value& value) const;
    void addObject(const Value& value);
    // Appends when the index is past the end.
    void insertObject(const Value& value, std::size_t index);
    void removeObjectAtIndex(std::size_t index);
    void removeObject(const Value& value);
    void removeAllObjects();

private:
    mutable std::mutex mutex_;
    Array values_;
};

class MutableDictionary : public Object {
public:
    MutableDictionary() = default;
    explicit MutableDictionary(const Dictionary& members);
    static std::shared_ptr<MutableDictionary> make(const Dictionary& members = {});
    std::string className() const override { return "MutableDictionary"; }
    std::string description() const override;
    // Text keys read as members, so key-value access works on a dictionary too.
    Value valueForKey(const std::string& key) const override;
    void setValueForKey(const Value& value, const std::string& key) override;

    std::size_t count() const;
    Value objectForKey(const Value& key) const;
    // Nothing as the value removes the key.
    void setObjectForKey(const Value& value, const Value& key);
    void removeObjectForKey(const Value& key);
    void removeAllObjects();
    std::vector<Value> allKeys() const;
    std::vector<Value> allValues() const;
    std::vector<std::pair<Value, Value>> entries() const;
    // Calls `visit(key, value)` for each member under the dictionary's lock, copying nothing;
    // `visit` must not use this dictionary.
    template <class Visit>
    void forEachEntry(Visit&& visit) const {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : members_) visit(key, value);
    }
    using Members = std::unordered_map<Value, Value, ValueHash>;
    // Empties the dictionary and hands over its members, copying nothing.
    Members takeAllObjects();
    // The members with text keys as a property-list dictionary.
    Dictionary dictionary() const;

private:
    mutable std::mutex mutex_;
    Members members_;
};

class MutableSet : public Object {
public:
    MutableSet() = default;
    static std::shared_ptr<MutableSet> make(const Array& members = {});
    std::string className() const override { return "MutableSet"; }
    std::string description() const override;

    std::size_t count() const;
    bool containsObject(const Value& value) const;
    void addObject(const Value& value);
    void removeObject(const Value& value);
    void removeAllObjects();
    Array allObjects() const;

private:
    bool containsObjectMember(const Value& value, std::uint64_t* generation) const;

    mutable std::mutex mutex_;
    std::unordered_set<Value, ValueHash> members_;  // members that are not objects
    Array objects_;
    std::uint64_t generation_ = 0;
};

// A set that keeps its members in the order they were first added.
class MutableOrderedSet : public Object {
public:
    MutableOrderedSet() = default;
    static std::shared_ptr<MutableOrderedSet> make(const Array& members = {});
    // The same, equal members found through `hash`, which must give equal members equal hashes (a
    // finer one than the members' own makes a large set quick to build).
    static std::shared_ptr<MutableOrderedSet> make(const Array& members,
                                                   const std::function<std::size_t(const Value&)>& hash);
    std::string className() const override { return "MutableOrderedSet"; }
    std::string description() const override;

    std::size_t count() const;
    bool containsObject(const Value& value) const;
    std::optional<std::size_t> indexOfObject(const Value& value) const;
    Value objectAtIndex(std::size_t index) const;
    // The members as an array, in order.
    Array array() const;
    // Ignored when already a member.
    void addObject(const Value& value);
    void insertObject(const Value& value, std::size_t index);
    void removeObject(const Value& value);
    void removeAllObjects();

private:
    std::optional<std::size_t> indexOfObjectMember(const Value& value, std::uint64_t* generation) const;

    mutable std::mutex mutex_;
    Array order_;
    std::unordered_set<Value, ValueHash> members_;  // members that are not objects
    std::uint64_t generation_ = 0;
};

}  // namespace plat::runtime
