#pragma once
#include "Marionet/AXInterfaceElement.h"

namespace Marionet {

class MARIONET_EXPORT AXScrollArea : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    std::string className() const override { return "AXScrollArea"; }
};

}  // namespace Marionet
