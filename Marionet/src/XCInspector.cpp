// The inspector, its tabs and its sections, and the controls of a section.
#include "Marionet/XCInspector.h"

#include <algorithm>

#include "PlatformAccess.h"
#include "Queries.h"

namespace Marionet {

// Each constant pairs a case name, which appears in error messages, with the section title as
// shown, which must match in full. "View" therefore does not match "View Controller".
const InspectorGroupEqualTo InspectorGroupEqualTo::viewController{"viewController", "View Controller"},
    InspectorGroupEqualTo::view{"view", "View"}, InspectorGroupEqualTo::label{"label", "Label"},
    InspectorGroupEqualTo::button{"button", "Button"},
    InspectorGroupEqualTo::textField{"textField", "Text Field"},
    InspectorGroupEqualTo::textView{"textView", "Text View"},
    InspectorGroupEqualTo::imageView{"imageView", "Image View"},
    InspectorGroupEqualTo::control{"control", "Control"},
    InspectorGroupEqualTo::accessibility{"accessibility", "Accessibility"};

const std::vector<InspectorGroupEqualTo>& InspectorGroupEqualTo::allCases() {
    // Built on the first call from copies of the constants. A new constant has to be added to this
    // list by hand.
    static const std::vector<InspectorGroupEqualTo> cases{
        viewController, view, label, button, textField, textView, imageView, control, accessibility};
    return cases;
}

// The leading space is part of the ending: "Width Constraint" matches, while a title that is just
// "Constraint" does not.
const InspectorGroupEndingWith InspectorGroupEndingWith::constraint{"constraint", " Constraint"};

const std::vector<InspectorGroupEndingWith>& InspectorGroupEndingWith::allCases() {
    static const std::vector<InspectorGroupEndingWith> cases{constraint};
    return cases;
}

// The second text of each tab is compared with the accessibility description of the buttons, so it
// must equal it exactly.
const XCInspectorRadioButton XCInspectorRadioButton::file{"file", "File Inspector"},
    XCInspectorRadioButton::quickHelp{"quickHelp", "Quick Help Inspector"},
    XCInspectorRadioButton::identity{"identity", "Identity Inspector"},
    XCInspectorRadioButton::attributes{"attributes", "Attributes Inspector"},
    XCInspectorRadioButton::size{"size", "Size Inspector"},
    XCInspectorRadioButton::connections{"connections", "Connections Inspector"};

const std::vector<XCInspectorRadioButton>& XCInspectorRadioButton::allCases() {
    static const std::vector<XCInspectorRadioButton> cases{file,       quickHelp, identity,
                                                           attributes, size,      connections};
    return cases;
}

std::shared_ptr<AXRadioButton> XCInspectorRadioGroup::item(const XCInspectorRadioButton& tab) {
    // The base class looks items up by text, so the tab's displayed text is passed and not its
    // case name.
    return AXRadioGroup::item(tab.text());
}

// ---------------------------------------------------------------------------------------------
// A section's controls.

namespace {

// A text attribute that counts as missing when it cannot be read.
std::optional<std::string> textOrNothing(const Element& e, const char* attribute) {
    // Keeps one unreadable attribute from ending a search through many controls.
    try {
        return detail::optionalText(e->attribute(attribute));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

template <class C>
std::shared_ptr<C> XCInspectorGroup::control(const std::string& name) {
    auto self = std::static_pointer_cast<XCInspectorGroup>(shared_from_this());
    // Held until the wrapper is stored, so two threads asking for the same name share one wrapper.
    // The getter must not run in here: findControl takes the same mutex, which is not recursive.
    std::lock_guard<std::mutex> lock(mutex());
    if (auto it = items_.find(name); it != items_.end()) {
        // Names are shared by all control types. If the stored wrapper has another type, a new one
        // is made and takes its place, so asking for one name as two types in turn builds a
        // wrapper each time.
        if (auto same = std::dynamic_pointer_cast<C>(it->second)) return same;
    }
    // The wrapper is kept in this group's own map, so a strong pointer in its getter would form a
    // cycle and neither would be freed.
    std::weak_ptr<XCInspectorGroup> weak = self;
    auto made = std::make_shared<C>([weak, name]() -> Element {
        auto group = weak.lock();
        if (!group) throw AXElementError::parentGone("inspector group item '" + name + "'");
        return group->safely([&](const Element& e) { return group->findControl(e, name); });
    });
    items_[name] = made;
    return made;
}

std::shared_ptr<AXButton> XCInspectorGroup::button(const std::string& named) {
    return control<AXButton>(named);
}

std::shared_ptr<AXPopUpButton> XCInspectorGroup::popUpButton(const std::string& named) {
    return control<AXPopUpButton>(named);
}

std::shared_ptr<AXTextField> XCInspectorGroup::textField(const std::string& named) {
    return control<AXTextField>(named);
}

// Looks first among the children remembered from an earlier listing. On a miss it lists the group
// afresh, keys every control it recognises and remembers all but the one asked for.
Element XCInspectorGroup::findControl(const Element& group, const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (Element found = detail::takeNamed(children_, name)) return found;
    }
    // The attribute that lists the children depends on the AppKit version; below the limit the
    // plain child list is used.
    const char* listAttribute =
        detail::appKitVersionNumber() < detail::kNavigationOrderAppKit ? "AXChildren" : "AXChildrenInNavigationOrder";
    auto children = detail::optionalElements(group->attribute(listAttribute));
    if (!children) throw AXElementError::notFound("inspector group children in navigation order");

    std::map<std::string, Element> keyed;
    Element found;
    int radioGroups = 0;
    for (const auto& child : *children) {
        // The role decides which attributes name a control: the title for check boxes, and both
        // identifier and description for fields and pop-ups. A control may therefore be stored
        // under two keys.
        const std::string role = detail::text(child->attribute("AXRole"));
        std::vector<std::string> keys;
        if (role == "AXCheckBox") {
            if (auto title = detail::optionalText(child->attribute("AXTitle"))) keys.push_back(*title);
        } else if (role == "AXTextField" || role == "AXPopUpButton" || role == "AXComboBox") {
            if (auto identifier = textOrNothing(child, "AXIdentifier")) keys.push_back(*identifier);
            if (auto description = textOrNothing(child, "AXDescription")) keys.push_back(*description);
        } else if (role == "AXRadioGroup") {
            // Radio groups are numbered in listing order: the first is "RadioGroup_0", the second
            // "RadioGroup_1". The count goes up before names are compared, so a match does not
            // shift the numbers after it.
            keys.push_back("RadioGroup_" + std::to_string(radioGroups++));
        }
        if (std::find(keys.begin(), keys.end(), name) != keys.end()) {
            // The search goes on after a match because the remaining children still have to be
            // keyed. If several share the name, the last one wins. The match is not added to the
            // map, so this listing leaves no entry under that name.
            found = child;
            continue;
        }
        for (auto& key : keys) keyed[std::move(key)] = child;
    }
    {
        // The attribute reads above run without the lock; it is taken only to swap in the finished
        // map. The swap comes before the check below, so a failed search refreshes the map too.
        std::lock_guard<std::mutex> lock(mutex());
        children_ = std::move(keyed);
    }
    if (!found) throw AXElementError::notFound("inspector group item '" + name + "'");
    return found;
}

// ---------------------------------------------------------------------------------------------
// The inspector.

namespace {

// The first child of the role, through the inspector.
Getter firstChild(const std::shared_ptr<XCInspector>& inspector, const char* role, const std::string& what) {
    // The description of the part serves twice: for the getter itself and for the error when no
    // child has the role.
    return detail::childGetter(inspector, what, [role, what](const Element& e) -> Element {
        auto children = e->children(role);
        if (!children || children->empty()) throw AXElementError::notFound(what);
        return children->front();
    });
}

std::string textForm(const std::variant<InspectorGroupEqualTo, InspectorGroupEndingWith>& name) {
    // Used for error messages only; matching goes by the displayed text.
    return std::visit([](const auto& n) { return n.caseName(); }, name);
}

bool matches(const std::variant<InspectorGroupEqualTo, InspectorGroupEndingWith>& name,
             std::string_view title) {
    // The kind of name decides the comparison: the whole title for one, only its ending for the
    // other.
    if (auto* whole = std::get_if<InspectorGroupEqualTo>(&name)) return title == whole->text();
    return title.ends_with(std::get<InspectorGroupEndingWith>(name).text());
}

}  // namespace

std::shared_ptr<XCInspectorRadioGroup> XCInspector::radioGroup() {
    auto self = std::static_pointer_cast<XCInspector>(shared_from_this());
    return detail::lazy(mutex(), radioGroup_, [&] {
        return std::make_shared<XCInspectorRadioGroup>(
            firstChild(self, "AXRadioGroup", "inspector radioGroup"));
    });
}

std::shared_ptr<AXInterfaceElement> XCInspector::scrollArea() {
    auto self = std::static_pointer_cast<XCInspector>(shared_from_this());
    return detail::lazy(mutex(), scrollArea_, [&] {
        return std::make_shared<AXInterfaceElement>(firstChild(self, "AXScrollArea", "inspector scrollArea"));
    });
}

std::shared_ptr<AXRadioButton> XCInspector::radioButton(const XCInspectorRadioButton& tab) {
    std::weak_ptr<XCInspector> weak = std::static_pointer_cast<XCInspector>(shared_from_this());
    const std::string text = tab.text();
    // A new wrapper is made at each call and nothing is cached, unlike for radioGroup().
    return std::make_shared<AXRadioButton>([weak, text]() -> Element {
        auto inspector = weak.lock();
        if (!inspector) throw AXElementError::parentGone("radio button " + text);
        return inspector->safely([&](const Element& e) {
            auto children = e->children();
            if (!children) throw AXElementError::notFound("AXRadioGroup children");
            Element found;
            for (const auto& child : *children) {
                const plat::Value description = child->attribute("AXDescription");
                // The loop does not stop at a match, so of several children with the same
                // description the last one is used. A child whose description is not a string is
                // passed over.
                if (const std::string* d = description.string(); d && *d == text) found = child;
            }
            if (!found) throw AXElementError::notFound("radio button '" + text + "'");
            return found;
        });
    });
}

std::shared_ptr<XCInspectorGroup> XCInspector::group(const InspectorGroupEqualTo& name) {
    return section(name);
}

std::shared_ptr<XCInspectorGroup> XCInspector::group(const InspectorGroupEndingWith& endingWith) {
    return section(endingWith);
}

std::shared_ptr<XCInspectorGroup> XCInspector::section(AnyName name) {
    auto self = std::static_pointer_cast<XCInspector>(shared_from_this());
    // Both kinds of name share one map, keyed by displayed text. This works as long as no ending
    // equals a full title; the present ending starts with a space and no title does.
    const std::string key = std::visit([](const auto& n) { return n.text(); }, name);
    std::lock_guard<std::mutex> lock(mutex());
    if (auto it = items_.find(key); it != items_.end()) return it->second;
    std::weak_ptr<XCInspector> weak = self;
    // Runs later, outside the lock held here, since findSection locks the same mutex. The name is
    // captured by value because it must outlive this call.
    auto made = std::make_shared<XCInspectorGroup>([weak, name]() -> Element {
        static const char* gone = "inspector scrollArea children";
        auto inspector = weak.lock();
        if (!inspector) throw AXElementError::parentGone(gone);
        // The element passed in is not used, because findSection begins at the scroll area.
        Element found = inspector->safely([&](const Element&) { return inspector->findSection(name); });
        if (!found) throw AXElementError::parentGone(gone);
        return found;
    });
    items_.emplace(key, made);
    return made;
}

Element XCInspector::findSection(const AnyName& name) {
    // Reads and may change children_, so it must be called with the mutex held, as both places
    // below do.
    auto take = [&]() -> Element {
        return detail::takeFirst(children_, [&](const std::string& title) { return matches(name, title); });
    };
    {
        // The lock ends with this block, because scrollArea() is handed the same mutex and would
        // otherwise block on it.
        std::lock_guard<std::mutex> lock(mutex());
        if (Element found = take()) return found;
    }
    return scrollArea()->safely([&](const Element& area) -> Element {
        // The titles are read before locking, so other threads are not held up by the
        // accessibility calls. From there on the lock covers both the swap and the second try.
        auto entries = detail::titledChildren(area, "inspector scrollArea children");
        std::lock_guard<std::mutex> lock(mutex());
        children_ = std::move(entries);
        if (Element found = take()) return found;
        // The fresh list stays in place after a miss, so the next search starts from it and lists
        // again only if that fails too.
        throw AXElementError::notFound("inspector group '" + textForm(name) + "'");
    });
}

// An inspector that can be found but has no children counts as not valid, as does one whose lookup
// throws. From 12.0 the window's open and close logic relies on this answer.
bool XCInspector::isValid() {
    try {
        return safely([](const Element& e) {
            auto children = e->children();
            return children && !children->empty();
        });
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace Marionet
