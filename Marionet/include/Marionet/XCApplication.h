#pragma once
#include <memory>

#include "Marionet/SafeAXElement.h"

namespace Marionet {

class XCMenu;

// A running application through its application element. Built with a getter that returns
// that element.
class MARIONET_EXPORT XCApplication : public SafeAXElement {
public:
    using SafeAXElement::SafeAXElement;
    std::string className() const override { return "XCApplication"; }

protected:
    std::shared_ptr<XCMenu> menu_;  // the menu bar; made on first read; guarded by mutex()
};

}  // namespace Marionet
