/*
 * Builds two simulated browser windows for tests, each launched as an application and filled from
 * its options from the outside in. The tab bar comes from one shared helper, then the page's
 * elements are nested below the window, and publishing a picture of one colour to the window
 * server comes last and yields the window's number. The browsers differ in how the page scrolls:
 * one gets two scroll bar elements and a shifted content frame, the other just leaves a bare strip
 * beside its web area.
 */
#include "testing/desktop/BrowserFixtures.h"

#include <algorithm>

#include "testing/desktop/SimulatorFixtures.h"
#include "testing/desktop/XcodeFixtures.h"

namespace orvtest::desktop {

namespace {

constexpr double kTabBarHeight = 30;
constexpr double kScrollBarWidth = 15;

// A tab bar across the top of the window, one radio button a tab.
NodePtr addTabBar(const NodePtr& window, const plat::Rect& frame, const std::vector<plat::Value>& values,
                  std::vector<NodePtr>& tabs) {
    auto bar = window->addChild("AXTabGroup")->setFrame({frame.x(), frame.y(), frame.width(), kTabBarHeight});
    plat::Array list;
    // Counting at least one tab keeps the division defined for an empty list, which gives a bar
    // with an empty AXTabs. Two tabs on an 840 wide window at x 90 are 420 wide and start at 90
    // and 510.
    const double width = frame.width() / double(std::max<std::size_t>(values.size(), 1));
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto tab = bar->addChild("AXRadioButton", {{"AXTitle", "Tab " + std::to_string(i + 1)}})
                       ->setFrame({frame.x() + width * double(i), frame.y(), width, kTabBarHeight});
        tab->set("AXValue", values[i]);
        tabs.push_back(tab);
        list.push_back(plat::Value(tab));
    }
    bar->set("AXTabs", list);
    return bar;
}

}  // namespace

SafariWindowFixture SafariWindowFixture::make(const Options& o, pid_t pid) {
    SafariWindowFixture f;
    f.app = launch({pid, "Safari", "com.apple.Safari", "14.0", "16610"});
    f.window = desktop::window(f.app, "Safari", o.frame);
    f.tabBar = addTabBar(f.window, o.frame, o.tabs, f.tabs);
    f.splitGroup = f.window->addChild("AXSplitGroup")->setFrame(o.tabGroup);
    f.tabView = f.splitGroup->addChild("AXTabGroup")->setFrame(o.tabGroup);
    f.tabContainer = desktop::group(f.tabView, o.tabGroup);
    f.tabGroup = desktop::group(f.tabContainer, o.tabGroup, "tab content");
    const plat::Rect& v = o.visibleFrame;
    // The content lies scrolled by the bars' fractions of what does not fit.
    const plat::Rect contentFrame(v.x() - o.scroll.x * std::max(0.0, o.content.width - v.width()),
                                  v.y() - o.scroll.y * std::max(0.0, o.content.height - v.height()),
                                  o.content.width, o.content.height);
    // With the default options 3000 of content in a 600 high view at y 260, scrolled by 0.5,
    // starts at 260 − 0.5 × 2400 = −940. Content that fits is not shifted, whatever the fraction.
    f.scrollArea = desktop::scrollArea(f.tabGroup, v, contentFrame);
    f.content = desktop::content(f.scrollArea);
    // Both bars stop 15 short of the corner where they would overlap: by default this one starts
    // at y 845 and is 785 wide.
    scrollBar(f.scrollArea, Orientation::horizontal,
              {v.x(), v.maxY() - kScrollBarWidth, v.width() - kScrollBarWidth, kScrollBarWidth}, 100,
              o.scroll.x);
    scrollBar(f.scrollArea, Orientation::vertical,
              {v.maxX() - kScrollBarWidth, v.y(), kScrollBarWidth, v.height() - kScrollBarWidth}, 100,
              o.scroll.y);
    f.number = publishWindow(f.window, solidPicture(o.frame.size, o.colour));
    return f;
}

ChromeWindowFixture ChromeWindowFixture::make(const Options& o, pid_t pid) {
    ChromeWindowFixture f;
    f.app = launch({pid, "Google Chrome", "com.google.Chrome", "87.0", "4280.88"});
    f.window = desktop::window(f.app, "Google Chrome", o.frame);
    f.tabBar = addTabBar(f.window, o.frame, o.tabs, f.tabs);
    f.toolbar = desktop::toolbar(f.window, {o.frame.x(), o.frame.y() + kTabBarHeight, o.frame.width(), 50});
    // Without a page, page and webArea stay null and the window has just its two bars.
    if (o.page) {
        const plat::Rect& p = *o.page;
        f.page = f.window->addChild("AXScrollArea")->setFrame(p);
        // For the default page the web area ends at x 1285 and the strip from there to 1300
        // belongs to the scroll area alone.
        f.webArea = f.page->addChild("AXWebArea", {{"AXTitle", "Page"}})
                        ->setFrame({p.x(), p.y(), std::max(0.0, p.width() - kScrollBarWidth), p.height()});
        auto heading = f.webArea->addChild("AXHeading")->setFrame({p.x() + 20, p.y() + 20, 400, 40});
        heading->addChild("AXStaticText", {{"AXValue", "Welcome"}})
            ->setFrame({p.x() + 20, p.y() + 20, 160, 40});
        f.webArea->addChild("AXStaticText", {{"AXValue", "Some text of the page."}})
            ->setFrame({p.x() + 20, p.y() + 80, 600, 200});
    }
    f.number = publishWindow(f.window, solidPicture(o.frame.size, o.colour));
    return f;
}

}  // namespace orvtest::desktop
