#pragma once
// What the models of Xcode's window share: the release that owns an element, as the
// version-dependent searches ask for it, and the getter of a window's or an editor's part. Not part
// of the interface.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Marionet/AXInterfaceElement.h"
#include "Queries.h"

namespace Marionet::detail {

// The CFBundleShortVersionString of the bundle of the element's running application; nothing
// when the process, the application, the bundle or the text cannot be had. Never throws.
std::optional<std::string> applicationVersion(AXInterfaceElement& element);
// The version gate: false without a version.
bool applicationVersionIsAtLeast(AXInterfaceElement& element, std::string_view release);

// A readable text attribute; nothing when it is absent, not text, or cannot be read.
std::optional<std::string> readableText(const Element& e, const std::string& attribute);

// The getter of a part made on first read: the search runs in the weakly held parent's safe
// query and gets the parent too (its release picks the paths). parentGone with the part's name when
// the parent is gone. Pass the search as a lambda: with a function pointer's type the query's
// instantiation would join the library's exported symbols.
template <class Parent, class Search>
Getter partGetter(const std::shared_ptr<Parent>& parent, std::string name, Search search) {
    std::weak_ptr<Parent> weak = parent;
    return [weak, name = std::move(name), search = std::move(search)]() -> Element {
        auto p = weak.lock();
        if (!p) throw AXElementError::parentGone(name);
        Element found = p->safely([&](const Element& e) -> Element { return search(*p, e); });
        if (!found) throw AXElementError::parentGone(name);
        return found;
    };
}

}  // namespace Marionet::detail
