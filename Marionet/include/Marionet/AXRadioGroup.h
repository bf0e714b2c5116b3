#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Marionet/BasicControls.h"

namespace Marionet {

class MARIONET_EXPORT AXRadioButton : public AXButton {
public:
    using AXButton::AXButton;
    // The button's value, whether it is selected: false only when AXValue is the integer 0.
    // (value() stays the interface element's text reading.)
    virtual bool isSelected();
    std::string className() const override { return "AXRadioButton"; }
};

// A radio group whose buttons are known by their AXDescription. One read of the children serves
// every button asked for; each entry read is handed out once.
class MARIONET_EXPORT AXRadioGroup : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    // The button of that name, made without a request; the same object for every call.
    virtual std::shared_ptr<AXRadioButton> item(const std::string& named);
    std::string className() const override { return "AXRadioGroup"; }

protected:
    // The button's element under the group's: taken from the children read last, else from a
    // fresh read.
    Element findButton(const Element& group, const std::string& name);

    // Guarded by mutex(). Buttons handed out so far, by name; the children not yet taken, by
    // their AXDescription, as last read (absent until read).
    std::map<std::string, std::shared_ptr<AXRadioButton>> items_;
    std::optional<std::map<std::string, Element>> children_;
};

}  // namespace Marionet
