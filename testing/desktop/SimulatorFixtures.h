#pragma once
// The iOS Simulator on the simulated desktop: its application, running from a fake Xcode
// installation, and a device window of each generation, each also a window-server window with a
// picture. Also the link between the desktop's windows and the window server.
#include <sys/types.h>

#include <optional>
#include <string>

#include "graphics/Image.h"
#include "testing/desktop/FakeXcode.h"
#include "testing/desktop/SimulatedDesktop.h"
#include "windowserver/WindowServer.h"

namespace orvtest::desktop {

// Makes a window of the simulated desktop a window-server window under the same number, with one
// frame: the window's AXFrame (top-left origin), whichever side moves it. Closing the window
// (removing it, its application quitting) takes it off the server. Returns the number (0 when the
// window has none or the server already lists it).
plat::ws::WindowID publishWindow(const NodePtr& window, plat::Image picture = {}, int level = 0);
// Publishes every window of the current desktop's applications the server does not list yet.
void publishWindows();

// A picture of one colour, `size` points at `scale` pixels per point.
plat::Image solidPicture(plat::Size size, plat::RGBA8 colour, double scale = 1);

// The Simulator of the installation as a running application: its bundle and Info.plist come
// from the installation, and the workspace lists it (under the pid, replacing an older entry).
SimulatedApplication launchSimulator(const FakeXcode& xcode, pid_t pid);

// Colours of the Simulator windows' pictures.
inline constexpr plat::RGBA8 kTitleBarColour{200, 200, 200, 255};
inline constexpr plat::RGBA8 kSimulatedScreenColour{0, 160, 0, 255};

// The older generation: the simulated screen inside a scroll area, with scroll bars and knobs as
// the platform's scroll view makes them: each bar spans its whole edge of the visible area, and its
// knob is the bar's length times the visible share of the screen (the whole bar when the screen
// fits), placed by the bar's value.
struct OlderSimulatorWindowFixture {
    static constexpr pid_t kPid = 4301;
    struct Options {
        plat::Rect frame{100, 124, 400, 480};         // the window, accessibility coordinates
        plat::Rect visibleFrame{110, 170, 375, 400};  // the scroll area
        plat::Size content{375, 667};                 // the simulated screen (AXContents)
        plat::Point scroll{0, 0.5};                   // the bars' AXValue
        std::string title = "iPhone 6 - iOS 10.3";
    };

    SimulatedApplication app;
    NodePtr window, scrollArea, content, horizontalBar, verticalBar, horizontalKnob, verticalKnob;
    plat::ws::WindowID number = 0;

    static OlderSimulatorWindowFixture make(const FakeXcode& xcode, const Options& options, pid_t pid = kPid);
    static OlderSimulatorWindowFixture make(const FakeXcode& xcode) { return make(xcode, Options{}); }
};

// The later generation: the simulated screen is a group marked with the AXSubrole
// "iOSContentGroup", after an unmarked group of controls.
struct LaterSimulatorWindowFixture {
    static constexpr pid_t kPid = 4302;
    struct Options {
        plat::Rect frame{0, 0, 400, 722};
        // Nothing: no group carries the mark.
        std::optional<plat::Rect> contentGroup = plat::Rect(0, 22, 400, 700);
        std::string title = "iPhone 8 - iOS 11.0";
    };

    SimulatedApplication app;
    NodePtr window, controls, contentGroup;
    plat::ws::WindowID number = 0;

    static LaterSimulatorWindowFixture make(const FakeXcode& xcode, const Options& options, pid_t pid = kPid);
    static LaterSimulatorWindowFixture make(const FakeXcode& xcode) { return make(xcode, Options{}); }
};

}  // namespace orvtest::desktop
