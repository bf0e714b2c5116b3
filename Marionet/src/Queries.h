#pragma once
// The shapes every query of the framework takes, and the conversions of attribute values. Not
// part of the interface.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Marionet/SafeAXElement.h"

namespace Marionet::detail {

inline constexpr double kWaitStep = 0.15;
inline constexpr double kQueryLimit = 0.5;

// Conversions: an absent value, or one of another type, gives the fallback.
// Takes the first cached entry whose name matches out of the list; null when none does.
template <class Match>
Element takeFirst(std::optional<std::vector<std::pair<std::string, Element>>>& entries, Match matches) {
    if (!entries) return nullptr;
    for (auto it = entries->begin(); it != entries->end(); ++it) {
        if (!matches(it->first)) continue;
        Element found = std::move(it->second);
        entries->erase(it);
        return found;
    }
    return nullptr;
}

// Takes the entry of that name out of the cached map; null when there is none (or no map).
inline Element takeNamed(std::optional<std::map<std::string, Element>>& entries, const std::string& name) {
    if (!entries) return nullptr;
    auto it = entries->find(name);
    if (it == entries->end()) return nullptr;
    Element found = std::move(it->second);
    entries->erase(it);
    return found;
}

// The children of the element that have a text AXTitle, with it, in child order; notFound with
// the text when the element gives no children list.
inline std::vector<std::pair<std::string, Element>> titledChildren(const Element& e,
                                                                   const std::string& missing) {
    auto children = e->children();
    if (!children) throw AXElementError::notFound(missing);
    std::vector<std::pair<std::string, Element>> entries;
    for (const auto& child : *children) {
        const plat::Value title = child->attribute("AXTitle");
        if (const std::string* t = title.string()) entries.emplace_back(*t, child);
    }
    return entries;
}

inline std::string text(const plat::Value& v) { return v.string() ? *v.string() : std::string(); }
inline bool boolean(const plat::Value& v) { return v.boolValue() ? *v.boolValue() : false; }
inline std::int64_t integer(const plat::Value& v) { return v.integer() ? *v.integer() : 0; }
inline Element optionalElement(const plat::Value& v) { return v.objectAs<plat::ax::AXUIElement>(); }
inline std::optional<std::string> optionalText(const plat::Value& v) {
    return v.string() ? std::optional<std::string>(*v.string()) : std::nullopt;
}
inline std::optional<double> optionalNumber(const plat::Value& v) {
    if (v.integer()) return double(*v.integer());
    if (v.real()) return *v.real();
    return std::nullopt;
}
// None unless the value is a list of elements only.
inline std::optional<std::vector<Element>> optionalElements(const plat::Value& v) {
    const plat::Array* a = v.array();
    if (!a) return std::nullopt;
    std::vector<Element> out;
    for (const auto& item : *a) {
        auto e = item.objectAs<plat::ax::AXUIElement>();
        if (!e) return std::nullopt;
        out.push_back(std::move(e));
    }
    return out;
}
// Required values: absent or of another type is the wrapper's no-value error.
inline bool requiredBoolean(const plat::Value& v) {
    if (!v.boolValue()) throw plat::ax::AXException(plat::ax::AXError::noValue);
    return *v.boolValue();
}
inline plat::Rect requiredRect(const plat::Value& v) {
    auto r = plat::ax::rectValue(v);
    if (!r) throw plat::ax::AXException(plat::ax::AXError::noValue);
    return *r;
}
// The Boolean true, or the integer 1.
inline bool isTrueOrOne(const plat::Value& v) {
    return (v.boolValue() && *v.boolValue()) || (v.integer() && *v.integer() == 1);
}

// A search path of roles, and the roles the window searches take most.
using RolePath = std::vector<std::string>;
inline const std::string kSplit = "AXSplitGroup", kGroup = "AXGroup";

// The first element along the path that `accepts` takes (the first of all without it); notFound
// with the text when there is none.
template <class Accepts>
Element firstAlong(const Element& e, const RolePath& path, const char* missing, Accepts accepts) {
    if (auto found = e->elementsAlongPath(path)) {
        for (const auto& candidate : *found) {
            if (accepts(candidate)) return candidate;
        }
    }
    throw AXElementError::notFound(missing);
}
inline Element firstAlong(const Element& e, const RolePath& path, const char* missing) {
    return firstAlong(e, path, missing, [](const Element&) { return true; });
}

// Shape 1: the getter of a child element. Through the weakly held parent's safe query, the
// search finds the child's element in the parent's (and throws notFound when it does not);
// a parent that is gone is parentGone with the text given.
template <class Parent, class Search>
Getter childGetter(const std::shared_ptr<Parent>& parent, std::string goneText, Search search) {
    std::weak_ptr<Parent> weak = parent;
    return [weak, goneText = std::move(goneText), search = std::move(search)]() -> Element {
        auto p = weak.lock();
        if (!p) throw AXElementError::parentGone(goneText);
        return p->safely([&](const Element& e) -> Element { return search(e); });
    };
}

// Shape 2: a direct query whose answer is kept in the object's cache; a second call makes no
// request. The slot is guarded by the object's mutex, which is not held during the query.
template <class T, class Read>
T cachedQuery(SafeAXElement& object, std::mutex& mutex, std::optional<T>& slot, Read read) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (slot) return *slot;
    }
    T value = object.safely(read);
    std::lock_guard<std::mutex> lock(mutex);
    slot = value;
    return value;
}

// Shape 3: a wait until the check holds, in the owner's retry loop.
template <class Check>
void waitUntil(SafeAXElement& owner, double timeout, Check check) {
    owner.loop(timeout, [&]() -> std::optional<bool> {
        if (check()) return true;
        return std::nullopt;
    });
}

// A slot made on first read, under the object's mutex (making one sends no request).
template <class T, class Make>
std::shared_ptr<T> lazy(std::mutex& mutex, std::shared_ptr<T>& slot, Make make) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!slot) slot = make();
    return slot;
}

}  // namespace Marionet::detail
