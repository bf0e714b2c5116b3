/*
 * Supplies the steps that the text commands put together. Two helpers serve the XML route; the
 * rest drive Xcode's inspector, where textControlGroup selects the row, opens the Attributes tab
 * and picks the first text group, and the control finders then work inside that group. The pop-up
 * that switches the text type is found by different means before and from Xcode 13. Nothing is
 * kept between calls except the fixed list of group kinds.
 */
#include "ibautomation/commands/TextControlSteps.h"

#include "Marionet/AXPopUpButton.h"
#include "Marionet/XCIDEWindow.h"
#include "Marionet/XCMenu.h"
#include "clock/Clock.h"
#include "ibautomation/OutlineRows.h"

namespace mirelo {

using Marionet::InspectorGroupEqualTo;

BubbleState writeXMLAttribute(plat::XMLNode& element, const std::string& name, const std::string& text) {
    // A missing attribute never equals the text, so even an empty text is written and reported as
    // Applied the first time.
    if (element.attribute(name) == text) return BubbleState::AlreadyApplied;
    element.setAttribute(name, text);
    return BubbleState::Applied;
}

std::string describeElement(const plat::XMLNode& element) {
    return "<" + element.name() + " id=\"" + element.attribute("id").value_or("") + "\">";
}

std::shared_ptr<Marionet::XCInspector> showAttributesInspector(const std::string& viewID,
                                                               Marionet::XCIDEWindow& window) {
    // The row is selected first, since the inspector shows the selected object. The wait lets the
    // groups appear before callers test them with isValid.
    selectOutlineRow(viewID, window);
    auto inspector = showInspectorTab(window, Marionet::XCInspectorRadioButton::attributes);
    inspector->group(InspectorGroupEqualTo::view)->waitToAppear(2.0);
    return inspector;
}

std::optional<FoundInspectorGroup> firstValidGroup(Marionet::XCInspector& inspector,
                                                   const std::vector<InspectorGroupEqualTo>& kinds) {
    // Each kind is tested once, in turn, so the order of the list decides when several groups are
    // shown.
    for (const auto& kind : kinds) {
        auto group = inspector.group(kind);
        if (group->isValid()) return FoundInspectorGroup{kind, group};
    }
    return std::nullopt;
}

const std::vector<InspectorGroupEqualTo>& textGroupKinds() {
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const std::vector<InspectorGroupEqualTo> kinds{
        InspectorGroupEqualTo::label, InspectorGroupEqualTo::button, InspectorGroupEqualTo::textField,
        InspectorGroupEqualTo::textView};
    return kinds;
}

std::optional<FoundInspectorGroup> textControlGroup(const std::string& viewID,
                                                    Marionet::XCIDEWindow& window) {
    auto inspector = showAttributesInspector(viewID, window);
    return firstValidGroup(*inspector, textGroupKinds());
}

std::shared_ptr<Marionet::AXPopUpButton> textTypePopUp(const InspectorGroupEqualTo& kind,
                                                       Marionet::XCInspectorGroup& group) {
    if (kind != InspectorGroupEqualTo::button)
        return group.popUpButton(Marionet::AXInterfaceElement::ChildLocation::index(0));
    // A button's pop-up goes by one of two names; the second is returned without a test of its
    // own.
    auto named = group.popUpButton("Has Attributed Title");
    if (named->isValid()) return named;
    return group.popUpButton("Button Configuration Has Attributed Title");
}

std::shared_ptr<Marionet::AXPopUpButton> textTypePopUpBefore13(const InspectorGroupEqualTo& kind,
                                                               Marionet::XCInspectorGroup& group) {
    using Location = Marionet::AXInterfaceElement::ChildLocation;
    return group.popUpButton(Location::index(kind == InspectorGroupEqualTo::button ? 2 : 0));
}

void chooseTextType(bool attributed, Marionet::AXPopUpButton& popUp) {
    const std::string wanted = attributed ? "Attributed" : "Plain";
    // The early return keeps the menu closed when there is nothing to change; otherwise it has to
    // be open before an item can be selected.
    if (popUp.value() == wanted) return;
    popUp.press();
    auto menu = popUp.menu();
    menu->waitToAppear(2.0);
    menu->selectMenuItem(Marionet::MenuName(wanted));
}

std::shared_ptr<Marionet::AXButton> fontDescriptionButton(Marionet::XCInspectorGroup& group) {
    auto named = group.button("Font Description");
    if (named->isValid()) return named;
    return group.button("Button Configuration Title Font Description");
}

void useDefaultButtonStyle(const FoundInspectorGroup& found, Marionet::XCIDEWindow& window) {
    // Other kinds of group and older versions pass through untouched, without the one-second
    // pause.
    if (found.kind != InspectorGroupEqualTo::button || !window.applicationVersionIsGreaterThanOrEqualTo("14"))
        return;
    auto style = found.group->popUpButton("Configuration Style");
    style->waitToAppear(2.0);
    style->chooseMenuItem("Default");
    plat::clock().sleep(1.0);
}

}  // namespace mirelo
