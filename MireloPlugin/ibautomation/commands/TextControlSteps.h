#pragma once
// Steps the text, font and text-layout commands share: the in-process and XML outcome helpers,
// and on the accessibility route the Attributes inspector of the view's row, the first of its
// text groups and the controls that switch a text between plain and attributed.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Marionet/XCInspector.h"
#include "foundation/XMLDocument.h"
#include "ibautomation/commands/AttributeSteps.h"
#include "model/BubbleState.h"

namespace Marionet {
class XCIDEWindow;
class AXPopUpButton;
class AXButton;
}  // namespace Marionet

namespace mirelo {

// Writes the attribute: AlreadyApplied when it holds that text already, else Applied.
BubbleState writeXMLAttribute(plat::XMLNode& element, const std::string& name, const std::string& text);

// The element's name and identifier, for log lines.
std::string describeElement(const plat::XMLNode& element);

// An inspector group found on the accessibility route, and which it is.
struct FoundInspectorGroup {
    Marionet::InspectorGroupEqualTo kind;
    std::shared_ptr<Marionet::XCInspectorGroup> group;
};

// Selects the view's outline row, shows the Attributes inspector and waits up to 2.0 s for its
// "View" group. Returns the inspector.
std::shared_ptr<Marionet::XCInspector> showAttributesInspector(const std::string& viewID,
                                                               Marionet::XCIDEWindow& window);
// The first of the groups that is there, in the order given.
std::optional<FoundInspectorGroup> firstValidGroup(Marionet::XCInspector& inspector,
                                                   const std::vector<Marionet::InspectorGroupEqualTo>& kinds);
// The groups a text command works in, in the order they are tried: "Label", "Button",
// "Text Field", "Text View".
const std::vector<Marionet::InspectorGroupEqualTo>& textGroupKinds();
// The first three steps and the choice of group for a text control; nothing when the view shows
// none of the text groups.
std::optional<FoundInspectorGroup> textControlGroup(const std::string& viewID, Marionet::XCIDEWindow& window);

// From Xcode 13: the pop-up that switches the group's text between plain and attributed.
std::shared_ptr<Marionet::AXPopUpButton> textTypePopUp(const Marionet::InspectorGroupEqualTo& kind,
                                                       Marionet::XCInspectorGroup& group);
// Before Xcode 13: the same pop-up by position (a button's third, the others' first).
std::shared_ptr<Marionet::AXPopUpButton> textTypePopUpBefore13(const Marionet::InspectorGroupEqualTo& kind,
                                                               Marionet::XCInspectorGroup& group);
// Chooses "Attributed" or "Plain" unless the pop-up shows it already.
void chooseTextType(bool attributed, Marionet::AXPopUpButton& popUp);
// From Xcode 13: the button that opens the group's font popover.
std::shared_ptr<Marionet::AXButton> fontDescriptionButton(Marionet::XCInspectorGroup& group);
// From Xcode 14 a button first takes the "Default" configuration style, then a second to lay
// its group out again.
void useDefaultButtonStyle(const FoundInspectorGroup& found, Marionet::XCIDEWindow& window);

}  // namespace mirelo
