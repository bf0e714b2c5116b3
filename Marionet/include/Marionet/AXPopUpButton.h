#pragma once
#include <string>

#include "Marionet/BasicControls.h"

namespace Marionet {

class MARIONET_EXPORT AXPopUpButton : public AXButton {
public:
    using AXButton::AXButton;
    // Unless the button already shows the name: presses it, waits up to 2.0 s for its menu,
    // presses the item of that name (activating the application first) and waits up to 1.0 s
    // for the button to show it.
    virtual void chooseMenuItem(const std::string& named);
    // Presses the button, waits up to 2.0 s for its menu and presses the menu's last item.
    virtual void chooseLastMenuItem();
    std::string className() const override { return "AXPopUpButton"; }
};

class MARIONET_EXPORT AXSlider : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    // Writes AXValue as a floating-point number, unscaled.
    virtual void set(double progress);
    // AXValue as a number; 0 when absent or not a number.
    virtual double progress();
    std::string className() const override { return "AXSlider"; }
};

}  // namespace Marionet
