#pragma once
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Marionet/AXWindow.h"

namespace plat {
class Image;
}

namespace Marionet {

// The iOS Simulator's device window (older releases: the screen inside a scroll area).
class MARIONET_EXPORT AXSimulatorWindow : public AXWindow, public AXDesignOverlaidWindow {
public:
    // The scroll area is built on first use.
    AXSimulatorWindow(std::shared_ptr<XCApplication> app, Element window);
    std::string className() const override { return "AXSimulatorWindow"; }

    // Given the window's rectangle in overlay coordinates (origin at its top-left corner): the
    // simulated screen's size, snapped to the screen size candidates; its scroll offset; and its
    // visible part in the same coordinates. Throws the errors of the queries it makes.
    ScrollableContent content(const plat::Rect& cgRect) override;
    // The visible part of the screen and what lies below the window on screen; notFound
    // "CGWindowListCreateImage" when the window server gives no image.
    plat::Image contentSnapshot() override;
    // The window's scroll area, found again inside the window whenever it goes stale (parentGone
    // "ScrollArea)" once the window object is gone); built on first read.
    virtual std::shared_ptr<AXScrollArea> scrollArea();
    virtual void setScrollArea(std::shared_ptr<AXScrollArea> area);

    // The lengths, in points, a simulated screen can have: the device profiles of the Xcode
    // installation holding the Simulator bundle at the path (or file URL), at the scales the
    // screens allow; a fixed table without a path. Never fails; kept per path for the process.
    static std::set<double> screenSizeCandidates(const std::optional<std::string>& simulatorURL);
    // A copy of what screenSizeCandidates keeps: the set per Simulator bundle path.
    static std::map<std::string, std::set<double>> screenSizeCandidatesCache();

protected:
    std::shared_ptr<AXScrollArea> scrollArea_;  // guarded by mutex()
};

// The iOS Simulator's device window from Xcode 9 on.
class MARIONET_EXPORT AXSimulatorXC9Window : public AXWindow, public AXDesignOverlaidWindow {
public:
    // Left out of the window's picture and of the fall-back content rectangle.
    static constexpr double simulatorTitleBarHeight = 22;

    AXSimulatorXC9Window(std::shared_ptr<XCApplication> app, Element window);
    std::string className() const override { return "AXSimulatorXC9Window"; }

    // The screen is the group marked "iOSContentGroup" and never scrolled; without it, the window
    // below its title bar. Never throws.
    ScrollableContent content(const plat::Rect& cgRect) override;
    // The window below its title bar, and what lies below the window on screen.
    plat::Image contentSnapshot() override;
    // A new element object for the screen's group at every call, made without a request; it finds
    // the group among the window's subgroups (notFound "iOSContentGroup for simulator <title>",
    // "<unknown>" once the window object is gone).
    std::shared_ptr<AXInterfaceElement> contentGroup();
};

}  // namespace Marionet
