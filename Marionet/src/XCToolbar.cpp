// The toolbar of an Xcode window, its editor-mode radio group and its "View" group.
#include "Marionet/XCToolbar.h"

#include "PlatformAccess.h"
#include "Queries.h"

namespace Marionet {

const ToolbarEditorRadioButton ToolbarEditorRadioButton::standard{"standard", "Standard editor"},
    ToolbarEditorRadioButton::assistant{"assistant", "Assistant editor"},
    ToolbarEditorRadioButton::version{"version", "Version editor"};

const std::vector<ToolbarEditorRadioButton>& ToolbarEditorRadioButton::allCases() {
    // Copied from the constants on the first call, which must therefore come after their
    // initialisation.
    static const std::vector<ToolbarEditorRadioButton> cases{standard, assistant, version};
    return cases;
}

std::shared_ptr<AXRadioButton> XCToolbarRadioGroup::item(const ToolbarEditorRadioButton& mode) {
    // The qualified name selects the base class's lookup by text instead of this overload.
    return AXRadioGroup::item(mode.rawValue());
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<AXRadioButton> XCToolbarViewGroup::item(std::int64_t at) {
    // Two callers asking for the same index share one button as long as somebody holds it. items_
    // keeps only weak pointers: the button's getter owns the group, so owning the button here
    // would close a cycle.
    auto self = std::static_pointer_cast<XCToolbarViewGroup>(shared_from_this());
    std::lock_guard<std::mutex> lock(mutex());
    if (auto it = items_.find(at); it != items_.end()) {
        if (auto held = it->second.lock()) return held;
    }
    // The button keeps its group alive for as long as it is used.
    auto button = std::make_shared<AXRadioButton>([self, at]() -> Element {
        return self->safely([&](const Element& e) { return self->fetchItem(e, at); });
    });
    // Assignment rather than emplace, because an expired entry for this index may still be in the
    // map and has to be overwritten.
    items_[at] = button;
    return button;
}

// Hands out each stored element once. With three children, asking for 1 reads the group, returns 1
// and stores 0 and 2; asking for 2 then takes it from the store. Asking for 1 again misses and
// reads the group anew, so a repeated request does not get the old handle back.
Element XCToolbarViewGroup::fetchItem(const Element& group, std::int64_t at) {
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (children_) {
            if (auto it = children_->find(at); it != children_->end()) {
                Element found = std::move(it->second);
                children_->erase(it);
                return found;
            }
        }
    }
    // The AppKit version decides which order the indices count in: plain children below the
    // threshold, navigation order from it on. The request runs outside the lock.
    auto list = detail::appKitVersionNumber() < detail::kNavigationOrderAppKit ? group->children()
                                                                               : group->childrenInNavigationOrder();
    // A missing list leaves children_ as it was; an empty one goes on, empties the store and fails
    // at the end.
    if (!list) throw AXElementError::notFound("toolbar viewGroup children");
    std::map<std::int64_t, Element> others;
    Element found;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (std::int64_t(i) == at)
            found = (*list)[i];
        else
            others.emplace(std::int64_t(i), (*list)[i]);
    }
    {
        std::lock_guard<std::mutex> lock(mutex());
        // Stored before the check below, so a failed lookup still refreshes the store: index 5 of
        // three children keeps 0, 1 and 2, then throws. A negative index ends the same way.
        children_ = std::move(others);
    }
    if (!found) throw AXElementError::notFound("toolbar viewGroup item at " + std::to_string(at));
    return found;
}

// Lists just the buttons still in use; expired entries are skipped but stay in items_. The
// returned pointers keep their buttons alive.
std::map<std::int64_t, std::shared_ptr<AXRadioButton>> XCToolbarViewGroup::items() const {
    std::lock_guard<std::mutex> lock(mutex());
    std::map<std::int64_t, std::shared_ptr<AXRadioButton>> out;
    for (const auto& [at, weak] : items_) {
        if (auto held = weak.lock()) out.emplace(at, std::move(held));
    }
    return out;
}

// A copy of the store. No value means the group has not been read yet; an empty map means that no
// element is left to hand out.
std::optional<std::map<std::int64_t, Element>> XCToolbarViewGroup::children() const {
    std::lock_guard<std::mutex> lock(mutex());
    return children_;
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<XCToolbarRadioGroup> XCToolbar::radioGroup() {
    auto self = std::static_pointer_cast<XCToolbar>(shared_from_this());
    // The same mutex guards the slot here and in the setter, so a part set from outside and one
    // made on demand do not race.
    return detail::lazy(mutex(), radioGroup_, [&] {
        return std::make_shared<XCToolbarRadioGroup>(
            detail::childGetter(self, "toolbar radioGroup", [](const Element& e) {
                return detail::firstAlong(e, {detail::kGroup, "AXRadioGroup"}, "toolbar radioGroup");
            }));
    });
}

std::shared_ptr<AXButton> XCToolbar::toggleInspectorButton() {
    auto self = std::static_pointer_cast<XCToolbar>(shared_from_this());
    return detail::lazy(mutex(), toggleInspectorButton_, [&] {
        return std::make_shared<AXButton>(
            detail::childGetter(self, "for toolbar.toggleInspectorButton", [](const Element& e) -> Element {
                // No list and no matching button end alike, in notFound.
                if (auto buttons = e->elementsAlongPath({"AXButton"})) {
                    for (const auto& button : *buttons) {
                        const plat::Value d = button->attribute("AXDescription");
                        // A part of the description is enough, case included, and the first such
                        // button wins. The null check covers descriptions that are absent or not
                        // text.
                        if (d.string() && d.string()->find("Inspector") != std::string::npos) return button;
                    }
                }
                throw AXElementError::notFound("toolbar.toggleInspectorButton");
            }));
    });
}

std::shared_ptr<XCToolbarViewGroup> XCToolbar::viewGroup() {
    auto self = std::static_pointer_cast<XCToolbar>(shared_from_this());
    return detail::lazy(mutex(), viewGroup_, [&] {
        return std::make_shared<XCToolbarViewGroup>(
            detail::childGetter(self, "toolbar viewGroup", [](const Element& e) -> Element {
                if (auto groups = e->elementsAlongPath({"AXGroup", "AXGroup"})) {
                    for (const auto& group : *groups) {
                        // Unlike the inspector button, the whole description must be "View";
                        // groups without a readable one are passed over.
                        if (detail::optionalText(group->attribute("AXDescription")) == "View") return group;
                    }
                }
                throw AXElementError::notFound("toolbar viewGroup");
            }));
    });
}

// Replaces the slot only: callers that already hold the earlier group keep using it.
void XCToolbar::setRadioGroup(std::shared_ptr<XCToolbarRadioGroup> group) {
    std::lock_guard<std::mutex> lock(mutex());
    radioGroup_ = std::move(group);
}

void XCToolbar::setToggleInspectorButton(std::shared_ptr<AXButton> button) {
    std::lock_guard<std::mutex> lock(mutex());
    toggleInspectorButton_ = std::move(button);
}

void XCToolbar::setViewGroup(std::shared_ptr<XCToolbarViewGroup> group) {
    std::lock_guard<std::mutex> lock(mutex());
    viewGroup_ = std::move(group);
}

std::int64_t XCToolbar::windowId() {
    return safely([](const Element& e) { return e->windowId(); });
}

}  // namespace Marionet
