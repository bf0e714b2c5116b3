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
    std::string className() const override { return "AXRadioButton"; }
};

class MARIONET_EXPORT AXRadioGroup : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    std::string className() const override { return "AXRadioGroup"; }

protected:
    // Guarded by mutex(). Buttons handed out so far, by name; the children not yet taken, by
    // their AXDescription, as last read (absent until read).
    std::map<std::string, std::shared_ptr<AXRadioButton>> items_;
    std::optional<std::map<std::string, Element>> children_;
};

}  // namespace Marionet
