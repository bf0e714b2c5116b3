/*
 * Implements the collections as locked stores of Values, along with the hash and the text form
 * they share. Methods that hand out members return copies, and clearing a collection swaps its
 * contents into locals declared before the lock, so that they die after it is released. The sets
 * split their members: values that are not objects go into a hash table, while objects are found
 * by equality on a copy of a list. A generation number, raised when that list changes, tells an
 * adder whether the copy it searched is still current.
 */
#include "runtime/Collections.h"

#include <algorithm>
#include <functional>
#include <sstream>

#include "runtime/Runtime.h"

namespace plat::runtime {

namespace {

// Order counts: the shifted seed enters the sum, so mixing a then b generally gives another result
// than b then a. The unsigned arithmetic wraps on overflow, which is well defined.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Asks an object for its own description(), which for a nested collection takes that collection's
// lock. A kind with no branch here, such as a date or a plain array, prints as its kind number in
// angle brackets.
std::string describe(const Value& value) {
    if (value.isNothing()) return "(nothing)";
    if (value.isNull()) return "<null>";
    if (auto b = value.boolValue()) return *b ? "1" : "0";
    if (auto i = value.integer()) return std::to_string(*i);
    if (auto r = value.real()) {
        std::ostringstream out;
        out << *r;
        return out.str();
    }
    if (auto s = value.string()) return *s;
    if (auto o = value.object()) return o->description();
    return "<" + std::to_string(int(value.kind())) + ">";
}

// The separator goes before each element but the first: 1 and "a" between round brackets give (1,
// a), and an empty list gives just the brackets.
std::string describeList(const Array& values, char open, char close) {
    std::string text(1, open);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) text += ", ";
        text += describe(values[i]);
    }
    return text + close;
}

}  // namespace

std::size_t ValueHash::operator()(const Value& value) const {
    // The kind enters the seed, so that an empty string and an empty data value start from
    // different seeds. Numbers return before it is used, since the integer 2 and the real 2.0 must
    // share one hash despite their different kinds.
    std::size_t seed = std::hash<int>()(int(value.kind()));
    // Integers and reals that compare equal hash alike.
    if (value.integer() || value.real()) return std::hash<double>()(*value.number());
    if (auto b = value.boolValue()) return combine(seed, *b);
    if (auto s = value.string()) return combine(seed, std::hash<std::string>()(*s));
    if (auto d = value.date()) return combine(seed, std::hash<double>()(d->secondsSince1970));
    if (auto data = value.data()) {
        return combine(seed, std::hash<std::string_view>()(std::string_view(
                                 reinterpret_cast<const char*>(data->data()), data->size())));
    }
    // Elements are mixed in by position through this same operator, so nested arrays recurse. An
    // empty array hashes as its kind alone.
    if (auto a = value.array()) {
        for (const auto& element : *a) seed = combine(seed, (*this)(element));
        return seed;
    }
    if (auto d = value.dictionary()) {
        for (const auto& [key, member] : *d) {
            seed = combine(seed, std::hash<std::string>()(key));
            seed = combine(seed, (*this)(member));
        }
        return seed;
    }
    // An object supplies its own hash, which may change with its contents. MutableDictionary files
    // object keys under it, so an object used as a key must keep its hash for as long as it is
    // there.
    if (auto o = value.object()) return combine(seed, o->hash());
    return seed;
}

// ---- MutableArray ----

std::shared_ptr<MutableArray> MutableArray::make(Array values) {
    return std::make_shared<MutableArray>(std::move(values));
}

// Works on a copy from array(), so the lock is free again when an element's description() runs and
// perhaps reads this array.
std::string MutableArray::description() const { return describeList(array(), '(', ')'); }

std::size_t MutableArray::count() const {
    std::lock_guard lock(mutex_);
    return values_.size();
}

Value MutableArray::objectAtIndex(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < values_.size() ? values_[index] : Value();
}

Array MutableArray::array() const {
    std::lock_guard lock(mutex_);
    return values_;
}

bool MutableArray::containsObject(const Value& value) const { return indexOfObject(value).has_value(); }

std::optional<std::size_t> MutableArray::indexOfObject(const Value& value) const {
    std::lock_guard lock(mutex_);
    auto it = std::find(values_.begin(), values_.end(), value);
    if (it == values_.end()) return std::nullopt;
    return std::size_t(it - values_.begin());
}

void MutableArray::addObject(const Value& value) {
    std::lock_guard lock(mutex_);
    values_.push_back(value);
}

void MutableArray::insertObject(const Value& value, std::size_t index) {
    std::lock_guard lock(mutex_);
    // Clamping to the size is what turns an index past the end into an append: index 9 in an array
    // of 3 inserts at 3.
    values_.insert(values_.begin() + std::ptrdiff_t(std::min(index, values_.size())), value);
}

void MutableArray::removeObjectAtIndex(std::size_t index) {
    std::lock_guard lock(mutex_);
    if (index < values_.size()) values_.erase(values_.begin() + std::ptrdiff_t(index));
}

void MutableArray::removeObject(const Value& value) {
    Array removed;  // released after the lock
    std::lock_guard lock(mutex_);
    // stable_partition keeps the remaining elements in order and leaves the removed ones intact at
    // the tail, where remove_if would leave unspecified values, so they can be moved out to
    // `removed`. Every equal element goes, not just the first.
    auto keep =
        std::stable_partition(values_.begin(), values_.end(), [&](const Value& v) { return !(v == value); });
    removed.assign(std::make_move_iterator(keep), std::make_move_iterator(values_.end()));
    values_.erase(keep, values_.end());
}

void MutableArray::removeAllObjects() {
    // Declared before the lock and so destroyed after it: an object's destructor that uses this
    // array then finds the mutex free.
    Array removed;
    std::lock_guard lock(mutex_);
    removed.swap(values_);
}

// ---- MutableDictionary ----

MutableDictionary::MutableDictionary(const Dictionary& members) {
    // No lock is needed while the dictionary is still being built. Each text key is wrapped in a
    // Value, the form in which valueForKey looks it up.
    for (const auto& [key, value] : members) members_.emplace(Value(key), value);
}

std::shared_ptr<MutableDictionary> MutableDictionary::make(const Dictionary& members) {
    return std::make_shared<MutableDictionary>(members);
}

std::string MutableDictionary::description() const {
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : entries()) {
        if (!first) text += ", ";
        first = false;
        text += describe(key) + " = " + describe(value);
    }
    return text + "}";
}

Value MutableDictionary::valueForKey(const std::string& key) const { return objectForKey(Value(key)); }

void MutableDictionary::setValueForKey(const Value& value, const std::string& key) {
    setObjectForKey(value, Value(key));
}

std::size_t MutableDictionary::count() const {
    std::lock_guard lock(mutex_);
    return members_.size();
}

Value MutableDictionary::objectForKey(const Value& key) const {
    std::lock_guard lock(mutex_);
    auto it = members_.find(key);
    return it == members_.end() ? Value() : it->second;
}

void MutableDictionary::setObjectForKey(const Value& value, const Value& key) {
    // Handed over before the lock is taken, because removeObjectForKey locks the same
    // non-recursive mutex.
    if (value.isNothing()) return removeObjectForKey(key);
    Value previous;
    std::lock_guard lock(mutex_);
    // try_emplace leaves an existing entry alone and reports it, so one lookup serves both cases.
    // A replaced value moves to `previous`, which outlives the lock, before the new one is stored.
    auto [it, inserted] = members_.try_emplace(key, value);
    if (!inserted) {
        previous = std::move(it->second);
        it->second = value;
    }
}

void MutableDictionary::removeObjectForKey(const Value& key) {
    Value previous;
    std::lock_guard lock(mutex_);
    auto it = members_.find(key);
    if (it == members_.end()) return;
    // Taken out before the erase so that the value is destroyed with `previous`, after unlocking.
    previous = std::move(it->second);
    members_.erase(it);
}

void MutableDictionary::removeAllObjects() {
    std::unordered_map<Value, Value, ValueHash> removed;
    std::lock_guard lock(mutex_);
    removed.swap(members_);
}

// The order is that of the hash table. Keys and values fetched by separate calls may not line up
// if another thread changes the dictionary in between; entries() gives both from one moment.
std::vector<Value> MutableDictionary::allKeys() const {
    std::lock_guard lock(mutex_);
    std::vector<Value> keys;
    keys.reserve(members_.size());
    for (const auto& member : members_) keys.push_back(member.first);
    return keys;
}

std::vector<Value> MutableDictionary::allValues() const {
    std::lock_guard lock(mutex_);
    std::vector<Value> values;
    values.reserve(members_.size());
    for (const auto& member : members_) values.push_back(member.second);
    return values;
}

std::vector<std::pair<Value, Value>> MutableDictionary::entries() const {
    std::lock_guard lock(mutex_);
    return {members_.begin(), members_.end()};
}

MutableDictionary::Members MutableDictionary::takeAllObjects() {
    Members taken;
    std::lock_guard lock(mutex_);
    // The swap leaves `members_` empty, and the caller can then walk or release the members
    // without this lock.
    taken.swap(members_);
    return taken;
}

Dictionary MutableDictionary::dictionary() const {
    std::lock_guard lock(mutex_);
    Dictionary result;
    for (const auto& [key, value] : members_) {
        // Members whose key is not text have no place in a Dictionary and are left out without
        // notice.
        if (auto text = key.string()) result[*text] = value;
    }
    return result;
}

// ---- MutableSet ----

namespace {

// Adding an object member: the check for an equal member runs outside the lock; a change by
// another thread in between makes the adder look again, a bounded number of times.
constexpr int kMaxAddAttempts = 64;

// The members without later equal ones, found through hashes taken now.
Array uniqueMembers(const Array& members, const std::function<std::size_t(const Value&)>& hash = ValueHash()) {
    // Keeps the first of each group of equal members, in order: 1, 2, 1.0 gives 1, 2. `byHash`
    // maps a hash to positions in `unique`, so a member is compared just with those that share its
    // hash.
    Array unique;
    unique.reserve(members.size());
    std::unordered_multimap<std::size_t, std::size_t> byHash;
    for (const auto& member : members) {
        if (member.isNothing()) continue;
        std::size_t h = hash(member);
        auto [first, last] = byHash.equal_range(h);
        bool seen = false;
        for (auto it = first; it != last && !seen; ++it) seen = unique[it->second] == member;
        if (seen) continue;
        // unique.size() is the position the member gets from the push_back that follows, so these
        // two steps must stay in this order.
        byHash.emplace(h, unique.size());
        unique.push_back(member);
    }
    return unique;
}

}  // namespace

std::shared_ptr<MutableSet> MutableSet::make(const Array& members) {
    // The new set is not shared yet, so its fields are filled without the lock. Objects are
    // gathered first so that duplicates among them are found by hash in one pass instead of by
    // comparing each pair.
    auto set = std::make_shared<MutableSet>();
    Array objects;
    for (const auto& member : members) {
        if (member.object()) objects.push_back(member);
        else if (!member.isNothing()) set->members_.insert(member);
    }
    if (!objects.empty()) set->objects_ = uniqueMembers(objects);
    return set;
}

std::string MutableSet::description() const { return describeList(allObjects(), '{', '}'); }

std::size_t MutableSet::count() const {
    std::lock_guard lock(mutex_);
    return members_.size() + objects_.size();
}

bool MutableSet::containsObjectMember(const Value& value, std::uint64_t* generation) const {
    // The copy is compared after unlocking because == on objects may run a class's own equality
    // code, which could call back into this set. The generation is read under the same lock as the
    // copy, so that the two belong together.
    Array objects;
    {
        std::lock_guard lock(mutex_);
        objects = objects_;
        if (generation) *generation = generation_;
    }
    return std::find(objects.begin(), objects.end(), value) != objects.end();
}

bool MutableSet::containsObject(const Value& value) const {
    if (value.object()) return containsObjectMember(value, nullptr);
    std::lock_guard lock(mutex_);
    return members_.count(value) != 0;
}

void MutableSet::addObject(const Value& value) {
    if (value.isNothing()) return;
    if (!value.object()) {
        std::lock_guard lock(mutex_);
        // The generation stays as it is, since it guards just `objects_`; the hash table itself
        // refuses duplicates.
        members_.insert(value);
        return;
    }
    for (int attempt = 0;; ++attempt) {
        std::uint64_t seen = 0;
        if (containsObjectMember(value, &seen)) return;
        std::lock_guard lock(mutex_);
        // If the list changed since the search, an equal object may have been added, so the search
        // runs again; `continue` also releases the lock, which the search needs. Attempts 0 to 63
        // can retry; attempt 64 appends whatever the generation says, which bounds the work under
        // constant change at the price of a possible duplicate.
        if (seen != generation_ && attempt < kMaxAddAttempts) continue;
        objects_.push_back(value);
        ++generation_;
        return;
    }
}

void MutableSet::removeObject(const Value& value) {
    // Both holders are declared ahead of the locks below, so what they receive is destroyed after
    // unlocking.
    std::unordered_set<Value, ValueHash> removed;
    Value removedObject;
    if (value.object()) {
        Array objects;
        {
            std::lock_guard lock(mutex_);
            objects = objects_;
        }
        auto it = std::find(objects.begin(), objects.end(), value);
        if (it == objects.end()) return;
        // Equality picked the member on the copy; from here on its identity is used, so no
        // equality code runs under the second lock. The pointer also keeps the member alive until
        // the end.
        ObjectPtr member = it->object();
        std::lock_guard lock(mutex_);
        // Remove that very member; it may have moved if the set changed meanwhile.
        auto at = std::find_if(objects_.begin(), objects_.end(), [&](const Value& v) { return v.object() == member; });
        if (at == objects_.end()) return;
        removedObject = std::move(*at);
        objects_.erase(at);
        ++generation_;
        return;
    }
    std::lock_guard lock(mutex_);
    // extract unlinks the node without destroying the member. The handle is declared after the
    // lock and would die before it is released, so the node passes to `removed`, which dies later.
    auto node = members_.extract(value);
    if (!node.empty()) removed.insert(std::move(node));
}

void MutableSet::removeAllObjects() {
    std::unordered_set<Value, ValueHash> removed;
    Array removedObjects;
    std::lock_guard lock(mutex_);
    removed.swap(members_);
    removedObjects.swap(objects_);
    ++generation_;
}

Array MutableSet::allObjects() const {
    std::lock_guard lock(mutex_);
    // Members that are not objects come first, in hash table order, then the objects in the order
    // they were added.
    Array all(members_.begin(), members_.end());
    all.insert(all.end(), objects_.begin(), objects_.end());
    return all;
}

// ---- MutableOrderedSet ----

std::shared_ptr<MutableOrderedSet> MutableOrderedSet::make(const Array& members) {
    return make(members, ValueHash());
}

std::shared_ptr<MutableOrderedSet> MutableOrderedSet::make(const Array& members,
                                                           const std::function<std::size_t(const Value&)>& hash) {
    auto set = std::make_shared<MutableOrderedSet>();
    // `order_` holds members of both kinds, and `members_` repeats those that are not objects for
    // fast lookup. Later methods rely on the two agreeing: such a value is in one exactly when it
    // is in the other.
    set->order_ = uniqueMembers(members, hash);
    for (const auto& member : set->order_)
        if (!member.object()) set->members_.insert(member);
    return set;
}

std::string MutableOrderedSet::description() const { return describeList(array(), '{', '}'); }

std::size_t MutableOrderedSet::count() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

std::optional<std::size_t> MutableOrderedSet::indexOfObjectMember(const Value& value,
                                                                  std::uint64_t* generation) const {
    Array order;
    {
        std::lock_guard lock(mutex_);
        order = order_;
        if (generation) *generation = generation_;
    }
    // The index found belongs to the copy, so it may be out of date by the time the caller uses it
    // if another thread changes the set.
    auto it = std::find(order.begin(), order.end(), value);
    if (it == order.end()) return std::nullopt;
    return std::size_t(it - order.begin());
}

bool MutableOrderedSet::containsObject(const Value& value) const {
    if (value.object()) return indexOfObjectMember(value, nullptr).has_value();
    std::lock_guard lock(mutex_);
    return members_.count(value) != 0;
}

std::optional<std::size_t> MutableOrderedSet::indexOfObject(const Value& value) const {
    if (value.object()) return indexOfObjectMember(value, nullptr);
    std::lock_guard lock(mutex_);
    if (!members_.count(value)) return std::nullopt;
    // The hash table answers quickly for an absent value; for a present one the position still
    // takes a walk, which ends at a match because both stores agree.
    return std::size_t(std::find(order_.begin(), order_.end(), value) - order_.begin());
}

Value MutableOrderedSet::objectAtIndex(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < order_.size() ? order_[index] : Value();
}

Array MutableOrderedSet::array() const {
    std::lock_guard lock(mutex_);
    return order_;
}

// insertObject cuts SIZE_MAX down to the current size, which makes this an append.
void MutableOrderedSet::addObject(const Value& value) { insertObject(value, SIZE_MAX); }

void MutableOrderedSet::insertObject(const Value& value, std::size_t index) {
    if (value.isNothing()) return;
    if (!value.object()) {
        std::lock_guard lock(mutex_);
        // A value already present keeps its old position, whatever index is asked for.
        if (!members_.insert(value).second) return;
        order_.insert(order_.begin() + std::ptrdiff_t(std::min(index, order_.size())), value);
        // Unlike in MutableSet, adding a plain value counts as a change, since `order_` is the
        // list that the object search copies.
        ++generation_;
        return;
    }
    for (int attempt = 0;; ++attempt) {
        std::uint64_t seen = 0;
        if (indexOfObjectMember(value, &seen)) return;
        std::lock_guard lock(mutex_);
        if (seen != generation_ && attempt < kMaxAddAttempts) continue;
        order_.insert(order_.begin() + std::ptrdiff_t(std::min(index, order_.size())), value);
        ++generation_;
        return;
    }
}

void MutableOrderedSet::removeObject(const Value& value) {
    Value removed;
    if (value.object()) {
        ObjectPtr member;
        // The loop walks a copy, so the comparisons run unlocked; `member` keeps the object found
        // alive once that copy is gone.
        for (const auto& candidate : array()) {
            if (candidate == value) {
                member = candidate.object();
                break;
            }
        }
        if (!member) return;
        std::lock_guard lock(mutex_);
        // The member found may have moved if the set changed meanwhile: find it by identity.
        auto it = std::find_if(order_.begin(), order_.end(), [&](const Value& v) { return v.object() == member; });
        if (it == order_.end()) return;
        removed = std::move(*it);
        order_.erase(it);
        ++generation_;
        return;
    }
    std::lock_guard lock(mutex_);
    if (!members_.erase(value)) return;
    auto it = std::find(order_.begin(), order_.end(), value);
    // Dereferenced without a test: the erase above succeeded, so `order_` holds an equal value.
    removed = std::move(*it);
    order_.erase(it);
    ++generation_;
}

void MutableOrderedSet::removeAllObjects() {
    Array removed;
    std::unordered_set<Value, ValueHash> removedMembers;
    std::lock_guard lock(mutex_);
    removed.swap(order_);
    removedMembers.swap(members_);
    ++generation_;
}

namespace {
// The lambda runs while the program's statics are initialised, so no set-up call is needed;
// nothing reads the constant itself. The names match what each className() returns, and must stay
// so for lookups by class name.
[[maybe_unused]] const bool collectionClassesRegistered = [] {
    registerClass("MutableArray", kRootClass, [] { return std::make_shared<MutableArray>(); });
    registerClass("MutableDictionary", kRootClass, [] { return std::make_shared<MutableDictionary>(); });
    registerClass("MutableSet", kRootClass, [] { return std::make_shared<MutableSet>(); });
    registerClass("MutableOrderedSet", kRootClass, [] { return std::make_shared<MutableOrderedSet>(); });
    return true;
}();
}  // namespace

}  // namespace plat::runtime
