#pragma once
// Push buttons and check boxes, text fields, labels and text areas of another application.
#include <optional>
#include <string>

#include "Marionet/AXInterfaceElement.h"

namespace Marionet {

class MARIONET_EXPORT AXButton : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    // AXPress.
    virtual void press();
    // AXDescription (not AXTitle); empty when missing or not text.
    virtual std::string title();
    std::string className() const override { return "AXButton"; }
};

class MARIONET_EXPORT AXTextField : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    // AXIdentifier when it is text; nothing when missing, not text, or the query fails.
    virtual std::optional<std::string> identifier();
    // AXTitle; empty when missing or not text.
    virtual std::string title();
    // Reads AXRole, focuses the field unless told not to (waiting up to 0.5 s for AXFocused to
    // read true or 1), writes AXValue and performs AXConfirm (retried up to 0.5 s).
    virtual void setValue(const std::string& text, bool withoutFocusing);
    // Whether AXValue is settable.
    virtual bool isEditable();
    std::string className() const override { return "AXTextField"; }
};

// A label: its text is the value an interface element reads.
class MARIONET_EXPORT AXStaticText : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    std::string className() const override { return "AXStaticText"; }
};

class MARIONET_EXPORT AXTextArea : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    // Focuses the area and selects its whole text (AXNumberOfCharacters UTF-16 units), waiting
    // up to 2.0 s for each; an area without a character count is focused and left unselected.
    virtual void selectAll();
    std::string className() const override { return "AXTextArea"; }
};

}  // namespace Marionet
