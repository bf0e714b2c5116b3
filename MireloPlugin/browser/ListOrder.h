#pragma once
// The filter and the order both browser lists (the user's projects, a project's designs) apply
// to what the service sent before their grids show it; each list brings its own keys.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace mirelo {

// The lists' search: `part` anywhere in `text`, ignoring case.
bool containsIgnoringCase(const std::string& text, const std::string& part);

// The lists' key of a name: lower-cased in one composed form, so that a name sorts the same
// however its accents were typed ("É" as one character or as "E" with a combining accent); the
// keys' UTF-8 bytes then compare in code point order.
std::optional<std::string> nameSortKey(const std::optional<std::string>& name);

// Keeps the items whose name holds `search` in any case; an item without a name goes.
template <class ItemPtr>
void keepNamesContaining(std::vector<ItemPtr>& items, const std::string& search) {
    std::erase_if(items, [&](const ItemPtr& item) {
        auto name = item ? item->name.get() : std::nullopt;
        return !name || !containsIgnoringCase(*name, search);
    });
}

// The lists' order of two keys: ascending, the items with a key in increasing order and then
// those without; descending, those without and then the others in decreasing order.
template <class Key>
bool keysInOrder(const std::optional<Key>& a, const std::optional<Key>& b, bool ascending) {
    if (a && b) return ascending ? *a < *b : *b < *a;
    return ascending ? (a && !b) : (!a && b);
}

// Sorts by a key taken once per item (a date parsed, a name composed: thousands of designs would
// otherwise take each key again at every comparison); equal keys keep the service's order.
template <class Item, class KeyOf>
void sortByKey(std::vector<Item>& items, bool ascending, KeyOf keyOf) {
    using Key = std::invoke_result_t<KeyOf&, const Item&>;
    std::vector<std::pair<Key, Item>> keyed;
    keyed.reserve(items.size());
    for (auto& item : items) {
        Key key = keyOf(std::as_const(item));
        keyed.emplace_back(std::move(key), std::move(item));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [ascending](const auto& a, const auto& b) { return keysInOrder(a.first, b.first, ascending); });
    for (std::size_t i = 0; i < keyed.size(); ++i) items[i] = std::move(keyed[i].second);
}

}  // namespace mirelo
