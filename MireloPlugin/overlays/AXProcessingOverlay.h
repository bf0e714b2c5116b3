#pragma once
// The white cover over Xcode's editor area while Interface Builder commands drive Xcode: it takes
// the clicks there and shows what the automation is doing.
#include "Marionet/XCIDEWindow.h"
#include "overlays/OverlayWindowController.h"

namespace mirelo {

class AXProcessingOverlay : public OverlayWindowController {
public:
    explicit AXProcessingOverlay(std::shared_ptr<Marionet::XCIDEWindow> window);
    std::string className() const override { return "AXProcessingOverlay"; }

    void loadWindow() override;
    // A click on the cover leaves Xcode where it is.
    void activateTargetApplication() override {}
    // Over the editor group, half a point to the right.
    void updateFrame(const plat::WindowPtr& panel, double x, double y, double width, double height) override;
    // Below the first of our windows at that level or above (the panel itself aside).
    void activateWindow(const plat::WindowPtr& panel, int level) override;

private:
    std::shared_ptr<Marionet::XCIDEWindow> workspaceWindow_;
};

}  // namespace mirelo
