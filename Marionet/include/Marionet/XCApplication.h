#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "Marionet/SafeAXElement.h"
#include "foundation/Bundle.h"
#include "graphics/Geometry.h"

namespace Marionet {

class XCMenu;
class AXPopover;
class AXColorPanel;

// A running application through its application element. Built with a getter that returns
// that element.
class MARIONET_EXPORT XCApplication : public SafeAXElement {
public:
    using SafeAXElement::element;
    using SafeAXElement::SafeAXElement;

    // The process's record, once the element has been fetched by an earlier query; never asks.
    virtual std::optional<plat::RunningApplication> runningApplication();
    // The menu bar (AXMenuBar); the same object every time. parentGone "menu" when the
    // application object is gone or has no menu bar.
    virtual std::shared_ptr<XCMenu> menu();
    // AXHidden; false when absent or not a Boolean.
    virtual bool isHidden();
    // AXWindows; nothing when absent or not a list of elements.
    virtual std::optional<std::vector<Element>> windows();
    // The application's element at a point (origin top left of the primary screen); null for none.
    virtual Element element(plat::Point at);
    // Waits up to 2.0 s for a popover at the point.
    virtual std::shared_ptr<AXPopover> popover(plat::Point at);
    // Waits up to 2.0 s for the colour panel: the first window titled "Colors" decides, and
    // must be a floating window. The panel gets an application object of its own.
    virtual std::shared_ptr<AXColorPanel> colorPanel();

    std::string className() const override { return "XCApplication"; }

protected:
    std::shared_ptr<XCMenu> menu_;  // the menu bar; made on first read; guarded by mutex()
};

}  // namespace Marionet
