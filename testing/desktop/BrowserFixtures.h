#pragma once
// Web browsers on the simulated desktop: a Safari-like and a Chrome-like window, each with a tab
// bar and the current tab's page in a scroll area, and each a window-server window with a picture
// of one colour.
#include <sys/types.h>

#include <optional>
#include <vector>

#include "foundation/Value.h"
#include "graphics/Image.h"
#include "testing/desktop/SimulatedDesktop.h"
#include "windowserver/WindowServer.h"

namespace orvtest::desktop {

// Safari: the tab bar (an AXTabGroup whose AXTabs are radio buttons) is the window's child; the
// page lies along AXSplitGroup, AXTabGroup, AXGroup, AXGroup (the current tab's group, which holds
// the page's scroll area with its content and both scroll bars).
struct SafariWindowFixture {
    static constexpr pid_t kPid = 4401;
    struct Options {
        plat::Rect frame{90, 150, 840, 760};
        plat::Rect tabGroup{100, 200, 820, 700};
        plat::Rect visibleFrame{110, 260, 800, 600};  // the page's scroll area
        plat::Size content{800, 3000};
        plat::Point scroll{0, 0.5};                  // the bars' AXValue
        std::vector<plat::Value> tabs{true, false};  // each tab's AXValue
        plat::RGBA8 colour{30, 90, 200, 255};
    };

    SimulatedApplication app;
    NodePtr window, tabBar, splitGroup, tabView, tabContainer, tabGroup, scrollArea, content;
    std::vector<NodePtr> tabs;
    plat::ws::WindowID number = 0;

    static SafariWindowFixture make(const Options& options, pid_t pid = kPid);
    static SafariWindowFixture make() { return make(Options{}); }
};

// Chrome: the tab bar and a toolbar across the top, then the page's scroll area as the window's
// own child. The page holds its web content (an AXWebArea with a heading and text) everywhere but
// along its right edge, where Chrome draws its own scroll bar, which has no element: a hit test
// there finds the scroll area itself.
struct ChromeWindowFixture {
    static constexpr pid_t kPid = 4402;
    struct Options {
        plat::Rect frame{100, 200, 1200, 780};
        std::optional<plat::Rect> page = plat::Rect(100, 280, 1200, 700);
        std::vector<plat::Value> tabs{true, false};
        plat::RGBA8 colour{200, 60, 30, 255};
    };

    SimulatedApplication app;
    NodePtr window, tabBar, toolbar, page, webArea;
    std::vector<NodePtr> tabs;
    plat::ws::WindowID number = 0;

    static ChromeWindowFixture make(const Options& options, pid_t pid = kPid);
    static ChromeWindowFixture make() { return make(Options{}); }
};

}  // namespace orvtest::desktop
