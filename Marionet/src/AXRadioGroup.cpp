/*
 * Finds the radio buttons of a group by their accessibility description and tells whether one is
 * selected. item() keeps one proxy per name; the proxy's getter later calls findButton, which
 * tries the children remembered from an earlier scan before it scans again.
 */
#include "Marionet/AXRadioGroup.h"

#include "Queries.h"

namespace Marionet {

bool AXRadioButton::isSelected() {
    return safely([](const Element& e) {
        // Only the integer 0 means unselected; a missing or non-integer value counts as selected.
        const plat::Value v = e->attribute("AXValue");
        return !(v.integer() && *v.integer() == 0);
    });
}

Element AXRadioGroup::findButton(const Element& e, const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (Element found = detail::takeNamed(children_, name)) return found;
    }
    auto children = e->children();
    if (!children) throw AXElementError::notFound("AXRadioGroup children");
    std::map<std::string, Element> described;
    Element found;
    for (const auto& child : *children) {
        const plat::Value description = child->attribute("AXDescription");
        const std::string* text = description.string();
        if (!text) continue;
        // The wanted child is returned and not remembered with the others; if several share the
        // name, the last wins.
        if (*text == name)
            found = child;
        else
            described[*text] = child;
    }
    {
        std::lock_guard<std::mutex> lock(mutex());
        children_ = std::move(described);
    }
    if (!found) throw AXElementError::notFound("radio button '" + name + "'");
    return found;
}

std::shared_ptr<AXRadioButton> AXRadioGroup::item(const std::string& named) {
    auto self = std::static_pointer_cast<AXRadioGroup>(shared_from_this());
    std::lock_guard<std::mutex> lock(mutex());
    if (auto it = items_.find(named); it != items_.end()) return it->second;
    // The group owns its buttons through items_, so a strong pointer here would form a cycle that
    // keeps both alive.
    std::weak_ptr<AXRadioGroup> weak = self;
    auto button = std::make_shared<AXRadioButton>([weak, named]() -> Element {
        auto group = weak.lock();
        if (!group) throw AXElementError::parentGone("radio button " + named);
        return group->safely([&](const Element& e) { return group->findButton(e, named); });
    });
    items_.emplace(named, button);
    return button;
}

}  // namespace Marionet
