#pragma once
#include "Marionet/BasicControls.h"

namespace Marionet {

class MARIONET_EXPORT AXPopover : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    // AXCancel.
    virtual void close();
    std::string className() const override { return "AXPopover"; }
};

class MARIONET_EXPORT AXMenuButton : public AXButton {
public:
    using AXButton::AXButton;
    // AXTitle (not AXDescription); empty when absent or not text.
    std::string title() override;
    // AXShowMenu.
    virtual void showMenu();
    std::string className() const override { return "AXMenuButton"; }
};

}  // namespace Marionet
