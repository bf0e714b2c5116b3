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
class MARIONET_EXPORT AXSimulatorWindow : public AXWindow {
public:
    using AXWindow::AXWindow;
    std::string className() const override { return "AXSimulatorWindow"; }

    // The lengths, in points, a simulated screen can have: the device profiles of the Xcode
    // installation holding the Simulator bundle at the path (or file URL), at the scales the
    // screens allow; a fixed table without a path. Never fails; kept per path for the process.
    static std::set<double> screenSizeCandidates(const std::optional<std::string>& simulatorURL);
    // A copy of what screenSizeCandidates keeps: the set per Simulator bundle path.
    static std::map<std::string, std::set<double>> screenSizeCandidatesCache();
};

// The iOS Simulator's device window from Xcode 9 on.
class MARIONET_EXPORT AXSimulatorXC9Window : public AXWindow {
public:
    using AXWindow::AXWindow;
    std::string className() const override { return "AXSimulatorXC9Window"; }
};

// Tells where the user's Android folder is (the folder that holds "avd").
class MARIONET_EXPORT AndroidDirectoryProvider {
public:
    virtual ~AndroidDirectoryProvider() = default;
    virtual std::optional<std::string> androidDirectory() const = 0;
};

// The Android emulator's window.
class MARIONET_EXPORT AXAndroidEmulatorWindow : public AXWindow {
public:
    AXAndroidEmulatorWindow(std::shared_ptr<XCApplication> app, Element window,
                            std::shared_ptr<AndroidDirectoryProvider> appMonitor);
    std::string className() const override { return "AXAndroidEmulatorWindow"; }

protected:
    // Guarded by mutex().
    std::shared_ptr<AndroidDirectoryProvider> appMonitor_;
    std::shared_ptr<plat::Image> snapshot_;  // the last picture of the display
};

}  // namespace Marionet
