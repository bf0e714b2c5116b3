/*
 * Frees, reads and compares a dynamic value held in a variant. Destruction moves nested containers
 * onto a heap list, so that depth costs no stack. Lookups that miss return a reference to a shared
 * static nothing, so they can be chained without checks.
 */
#include "foundation/Value.h"

#include <cmath>
#include <vector>

namespace plat {

namespace {

// Moves the containers a value holds into `pending`, leaving it without them.
void takeNested(Value& value, std::vector<Value>& pending) {
    if (auto* array = value.array()) {
        for (auto& item : *array)
            if (item.array() || item.dictionary()) pending.push_back(std::move(item));
        // The items moved out leave emptied containers behind, so destroying them here goes no
        // deeper.
        array->clear();
    } else if (auto* dictionary = value.dictionary()) {
        for (auto& [key, item] : *dictionary)
            if (item.array() || item.dictionary()) pending.push_back(std::move(item));
        dictionary->clear();
    }
}

}  // namespace

Value::~Value() {
    const auto nested = [](const Value& item) { return item.kind() == Kind::Array || item.kind() == Kind::Dictionary; };
    // Deep means that a container inside this one has items: [[1]] is deep, while [1, []] is left
    // to the variant's own destructor.
    bool deep = false;
    if (const auto* a = std::get_if<plat::Array>(&v_)) {
        for (const auto& item : *a)
            if (nested(item) && !(item.array() ? item.array()->empty() : item.dictionary()->empty())) {
                deep = true;
                break;
            }
    } else if (const auto* d = std::get_if<plat::Dictionary>(&v_)) {
        for (const auto& [key, item] : *d)
            if (nested(item) && !(item.array() ? item.array()->empty() : item.dictionary()->empty())) {
                deep = true;
                break;
            }
    }
    if (!deep) return;
    // Two levels or more: each container below is emptied before it is freed.
    std::vector<Value> pending;
    takeNested(*this, pending);
    // For [[[1]]], pending first holds [[1]]; popping it moves [1] into pending, and `last` then
    // dies with an empty array, so its own destructor returns early.
    while (!pending.empty()) {
        Value last = std::move(pending.back());
        pending.pop_back();
        takeNested(last, pending);
    }
}

ObjectPtr Value::object() const {
    if (auto p = std::get_if<ObjectPtr>(&v_)) return *p;
    return nullptr;
}

std::optional<double> Value::number() const {
    if (auto b = boolValue()) return *b ? 1.0 : 0.0;
    // Integers beyond 2^53 in magnitude may be rounded.
    if (auto i = integer()) return double(*i);
    if (auto r = real()) return *r;
    return std::nullopt;
}

const Value& Value::operator[](const std::string& key) const& {
    static const Value nothing;
    if (auto d = dictionary()) {
        auto it = d->find(key);
        if (it != d->end()) return it->second;
    }
    return nothing;
}

const Value& Value::element(std::size_t index) const& {
    static const Value nothing;
    // A negative index comes from operator[] as the largest size_t and fails this bound.
    if (auto a = array(); a && index < a->size()) return (*a)[index];
    return nothing;
}

// An integer and a real are equal when they stand for the same number exactly, as the
// platform's numbers compare; a bool stays apart from numbers.
static bool sameNumber(std::int64_t i, double d) {
    // The bounds are -2^63 and 2^63, both exact as doubles. NaN fails the test too, and without it
    // the cast below would be undefined for values outside the range.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
    if (std::trunc(d) != d) return false;
    // Compared as integers, since converting `i` to double would make 9007199254740993 equal to
    // 9007199254740992.0.
    return std::int64_t(d) == i;
}

bool operator==(const Value& a, const Value& b) {
    if (auto i = a.integer()) {
        if (auto r = b.real()) return sameNumber(*i, *r);
    } else if (auto r = a.real()) {
        if (auto j = b.integer()) return sameNumber(*j, *r);
    }
    if (auto* x = std::get_if<ObjectPtr>(&a.v_)) {
        auto* y = std::get_if<ObjectPtr>(&b.v_);
        if (!y) return false;
        // Two null references are equal here; a null and an object are not.
        if (*x == *y) return true;
        return *x && *y && (*x)->isEqual(**y);
    }
    return a.v_ == b.v_;
}

}  // namespace plat
