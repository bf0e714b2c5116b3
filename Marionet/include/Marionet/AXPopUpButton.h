#pragma once
#include "Marionet/BasicControls.h"

namespace Marionet {

class MARIONET_EXPORT AXPopUpButton : public AXButton {
public:
    using AXButton::AXButton;
    std::string className() const override { return "AXPopUpButton"; }
};

class MARIONET_EXPORT AXSlider : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    std::string className() const override { return "AXSlider"; }
};

}  // namespace Marionet
