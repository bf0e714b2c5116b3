#pragma once
// The trial run's project in the simulated desktop: Demo.xcodeproj open in the session's first
// Xcode window with Demo/Main.xib in Interface Builder (its canvas drawing the XIB's views and
// telling Accessibility where), the Attributes inspector writing the chosen view's attributes, and
// the Simulator beside Xcode ("iPhone 8 - iOS 14.5") showing the XIB's screen.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/Desktop.h"
#include "graphics/GraphicsContext.h"
#include "testing/desktop/AttributesInspector.h"
#include "testing/desktop/FakeXcode.h"
#include "testing/desktop/InterfaceBuilderEditing.h"
#include "testing/desktop/InterfaceBuilderFixtures.h"
#include "testing/desktop/SimulatorFixtures.h"
#include "testing/session/DemoXibCanvas.h"

namespace orvtest {
class DesktopSession;
}

namespace orvtest::run {

class Terminal;

struct DemoDesktop {
    // The folder holding Demo.xcodeproj.
    std::string project;
    desktop::XcodeReleaseFixture xcode;
    std::shared_ptr<desktop::InterfaceBuilderDocument> ib;
    std::shared_ptr<desktop::InterfaceBuilderEditor> editor;
    std::unique_ptr<desktop::FakeXcode> installation;
    std::optional<desktop::LaterSimulatorWindowFixture> simulator;
    std::shared_ptr<desktop::AttributesInspector> attributes;
    plat::ax::NodePtr canvas, layoutArea;
    // The view chosen last in Interface Builder's outline (`select`), outlined on the canvas.
    std::string chosenId;

    // Draws the canvas and the Simulator's screen into the simulated windows' pictures.
    void paint(plat::GraphicsContext& ctx, const plat::ax::NodePtr& element, const plat::Rect& rect) const;
    // The canvas's layout items follow the document as Interface Builder shows it (edits
    // included); rebuilt only when a view moved or changed, so that a command reading them
    // meanwhile finds them.
    void layCanvas();
    // The Simulator beside Xcode, started now (the run starts it once the application shows its
    // button in Xcode, as a person starts it after Xcode). Said on the terminal when it cannot be.
    void startSimulator(Terminal& terminal);

private:
    std::vector<demo::CanvasItem> laid_;
};

// Nothing, with the reason on the terminal, when the XIB does not read. Without `withSimulator`
// the Simulator waits for startSimulator().
std::unique_ptr<DemoDesktop> openDemoProject(orvtest::DesktopSession& session, const std::string& folder,
                                             Terminal& terminal, bool withSimulator = true);

}  // namespace orvtest::run
