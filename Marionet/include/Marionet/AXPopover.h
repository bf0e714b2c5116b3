#pragma once
#include "Marionet/BasicControls.h"

namespace Marionet {

class MARIONET_EXPORT AXPopover : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    std::string className() const override { return "AXPopover"; }
};

class MARIONET_EXPORT AXMenuButton : public AXButton {
public:
    using AXButton::AXButton;
    std::string className() const override { return "AXMenuButton"; }
};

}  // namespace Marionet
