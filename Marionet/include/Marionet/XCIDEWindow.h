#pragma once
#include <memory>

#include "Marionet/AXColorPanel.h"
#include "Marionet/AXWindow.h"
#include "Marionet/XCEditorGroup.h"
#include "Marionet/XCInspector.h"
#include "Marionet/XCToolbar.h"

namespace Marionet {

// An Xcode workspace window.
class MARIONET_EXPORT XCIDEWindow : public AXWindow {
public:
    using AXWindow::AXWindow;
    std::string className() const override { return "XCIDEWindow"; }

protected:
    // Guarded by mutex(); each made on first read.
    std::shared_ptr<XCTabBar> tabBar_;
    std::shared_ptr<XCToolbar> toolbar_;
    std::shared_ptr<XCEditorGroup> editorGroup_;
    std::shared_ptr<XCEditorGroup> assistantEditor_;
    std::shared_ptr<XCInspector> inspector_;
};

}  // namespace Marionet
