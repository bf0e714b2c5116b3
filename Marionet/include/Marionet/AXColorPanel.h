#pragma once
#include "Marionet/AXWindow.h"
#include "graphics/Color.h"

namespace Marionet {

// The system colour panel of another application, worked through its RGB sliders: the second
// toolbar button, the mode pop-up of the split group set to "RGB Sliders", and the group's first
// four sliders (red, green, blue, opacity).
class MARIONET_EXPORT AXColorPanel : public AXWindow {
public:
    AXColorPanel(std::shared_ptr<XCApplication> app, Element window);
    // Sets the sliders to the colour's RGB components (converted to RGB first), moves red away
    // and back so that the panel takes it, then closes the panel. A pattern colour has no
    // components: illegalArgument before anything is touched.
    virtual void setup(const plat::Color& with);
    // The sliders' values (0 for a slider without a number) as a calibrated RGB colour. The panel
    // stays open.
    virtual plat::Color currentColor();
    std::string className() const override { return "AXColorPanel"; }
};

}  // namespace Marionet
