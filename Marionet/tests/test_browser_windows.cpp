/*
 * Checks how Safari and Chrome windows and their tab contents are read from a simulated
 * accessibility tree and window server. Fixtures build the elements, `safari()` and `chrome()`
 * wrap a window's handle, and tab objects made from that wrapper answer for page, frame,
 * visibility and snapshots. Tabs hold their window weakly, so a test must keep the wrapper alive
 * for as long as window questions should succeed. The last group covers the point-by-point search
 * that finds Chrome's page, counting probes to pin down its order and its limits.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "ElementErrorOf.h"
#include "Marionet/AXBrowser.h"
#include "Watchdog.h"
#include "accessibility/Desktop.h"
#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "runtime/KeyValue.h"
#include "testing/desktop/BrowserFixtures.h"
#include "testing/desktop/SimulatorFixtures.h"
#include "ui/Window.h"

using namespace Marionet;
using namespace orvtest::desktop;
using plat::Rect;
using plat::ax::AXError;
using plat::ax::AXException;
using plat::ax::Call;

using marionet_test::elementErrorOf;

namespace {

// Runs the call and returns the code of the AXException it throws. Without one the test is marked
// as failed, but execution goes on, so a value is still needed: `success`, which no caller here
// expects. Exceptions of another type pass through.
template <class F>
AXError axErrorOf(F&& call) {
    try {
        call();
    } catch (const AXException& e) {
        return e.code();
    }
    ADD_FAILURE() << "no AXException";
    return AXError::success;
}

class BrowserTest : public ::testing::Test {
protected:
    // The simulated screens are shared state outside the fixture. The scope members are already
    // constructed when this runs, so `server` can put the earlier screens back when the test
    // object is destroyed.
    void SetUp() override {
        plat::Screen::setScreens(
            {std::make_shared<plat::Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), 1.0, 1)});
    }

    // Wraps the fixture's window element in a new window object. The caller owns the result; a tab
    // object built on it does not keep it alive.
    static std::shared_ptr<AXSafariWindow> safari(const SafariWindowFixture& f) {
        return AXWindow::create<AXSafariWindow>(f.window->handle());
    }
    static std::shared_ptr<AXChromeWindow> chrome(const ChromeWindowFixture& f) {
        return AXWindow::create<AXChromeWindow>(f.window->handle());
    }

    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;  // restores the screens
    plat::ManualClock::Scope clock;
};

// --- Tabs -----------------------------------------------------------------------------------------

TEST_F(BrowserTest, ActiveTabIndexFollowsTheSelectedTabWithOneNoticePerChange) {
    SafariWindowFixture::Options o;
    o.tabs = {plat::Value(0), plat::Value("1"), plat::Value(true)};
    auto f = SafariWindowFixture::make(o);
    auto window = safari(f);
    int notices = 0;
    // Declared after `notices` and `window`, so the observation ends before the things its
    // callback uses are destroyed.
    plat::runtime::Observation watch(window, "activeTabIndex", plat::runtime::ObservingOptionNew,
                                     [&](plat::Object&, const plat::runtime::KeyValueChange& change) {
                                         ++notices;
                                         EXPECT_EQ(change.newValue.integerValue(),
                                                   std::optional<std::int64_t>(1));
                                     });
    // Asking for visibility also refreshes the active tab index. The second tab's "1" is the first
    // selected value, so the index moves to 1 and one notice is sent; the second question finds
    // the same index and sends none.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->activeTabIndex(), 1);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(plat::runtime::valueForKey(*window, "activeTabIndex").integerValue(),
              std::optional<std::int64_t>(1));
}

TEST_F(BrowserTest, WhatCountsAsTheSelectedTab) {
    struct Case {
        const char* name;
        std::vector<plat::Value> tabs;
        long index;
    };
    const Case cases[] = {
        {"integer 1", {plat::Value(0), plat::Value(0), plat::Value(1)}, 2},
        {"true", {plat::Value(false), plat::Value(true)}, 1},
        {"first of two", {plat::Value("1"), plat::Value(true)}, 0},
        {"none: 2 and \"true\" are not", {plat::Value(2), plat::Value("true")}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the case its own desktop, so elements of earlier cases cannot be found in it.
        plat::ax::Desktop::Scope fresh;
        ChromeWindowFixture::Options o;
        o.tabs = c.tabs;
        auto window = chrome(ChromeWindowFixture::make(o));
        // Starts from an index that no case expects. A result of 0 therefore has to be written by
        // the update and cannot be a leftover initial value.
        window->setActiveTabIndex(7);
        window->updateActiveTabIndex();
        EXPECT_EQ(window->activeTabIndex(), c.index);
    }
}

TEST_F(BrowserTest, WithoutATabGroupTheIndexIsZero) {
    auto f = ChromeWindowFixture::make();
    auto window = chrome(f);
    // 3 is a stale index that the refresh inside `isVisible()` has to replace with 0 once the tab
    // bar is gone.
    window->setActiveTabIndex(3);
    f.tabBar->removeFromParent();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->activeTabIndex(), 0);
}

TEST_F(BrowserTest, AFailingTabReadKeepsTheIndexAndVisibilityStillAnswers) {
    auto f = ChromeWindowFixture::make();
    auto window = chrome(f);
    window->setActiveTabIndex(1);
    f.tabs[0]->inject(Call::copyAttribute, "AXValue", AXError::failure, -1);
    // The same failing read surfaces differently: `updateActiveTabIndex()` lets the exception out,
    // while `isVisible()` absorbs it and still answers. In both cases the index set above stays at
    // 1, instead of falling to the 0 used when no tab is selected.
    EXPECT_EQ(axErrorOf([&] { window->updateActiveTabIndex(); }), AXError::failure);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->activeTabIndex(), 1);
}

// --- Content rectangles ------------------------------------------------------------------------------

TEST_F(BrowserTest, SafariContentIsTheWholePageScrolled) {
    auto f = SafariWindowFixture::make();  // tab group at (100, 200), page at (110, 260, 800, 600)
    auto window = safari(f);
    auto group = std::make_shared<AXSafariTabGroup>(window);
    ScrollableContent c = group->content(Rect(500, 300, 820, 700));
    EXPECT_EQ(c.size, (plat::Size{800, 3000}));
    EXPECT_EQ(c.scrollOffset, (plat::Point{0, 1200}));  // 0.5 × (3000 − 600)
    // The page lies 10 right of and 60 below the tab group's origin. Horizontally the offset is
    // added, 500 + 10 = 510; vertically it is subtracted, 300 − 60 = 240, because the result's y
    // axis points up. The size comes from the page, not from the rectangle passed in.
    EXPECT_EQ(c.overlaidRect, Rect(510, 240, 800, 600));
    // Two calls must give the same object and not a fresh wrapper each.
    EXPECT_EQ(group->scrollArea(), group->scrollArea());
}

TEST_F(BrowserTest, ChromeContentIsTheVisiblePageOnly) {
    auto f = ChromeWindowFixture::make();  // window at (100, 200), page at (100, 280, 1200, 700)
    auto window = chrome(f);
    auto tab = std::make_shared<AXChromeTabContent>(window);
    EXPECT_EQ(tab->window(), window);
    ScrollableContent c = tab->content(Rect(500, 300, 1200, 780));
    EXPECT_EQ(c.size, (plat::Size{1200, 700}));
    EXPECT_EQ(c.scrollOffset, (plat::Point{0, 0}));
    // Here the offset is measured from the window: 100 − 100 = 0 across and 280 − 200 = 80 down,
    // giving 500 and 300 − 80 = 220. Unlike Safari's, the content size equals the visible page and
    // the scroll offset stays zero.
    EXPECT_EQ(c.overlaidRect, Rect(500, 220, 1200, 700));
    EXPECT_TRUE(plat::ax::AXUIElement::equal(tab->scrollArea()->element(), f.page->handle()));
}

TEST_F(BrowserTest, MissingPartsAreNamed) {
    auto f = SafariWindowFixture::make();
    auto window = safari(f);
    auto group = std::make_shared<AXSafariTabGroup>(window);
    f.scrollArea->removeFromParent();
    EXPECT_EQ(elementErrorOf([&] { group->content(Rect(0, 0, 10, 10)); }),
              AXElementError::notFound("SafariTabGroup: children(withRole: .scrollArea)"));
    f.splitGroup->removeFromParent();
    EXPECT_EQ(elementErrorOf([&] { window->activeTabGroupElement(); }),
              AXElementError::notFound("activeTabGroupElement"));
    // Obtaining the scroll area object succeeds although its element was removed above; the lookup
    // happens on use. Once the group is released, using the area reports the lost parent instead
    // of the missing child, so the area does not keep its group alive.
    auto area = group->scrollArea();
    group.reset();
    EXPECT_EQ(elementErrorOf([&] { area->visibleFrame(); }),
              AXElementError::parentGone("SafariTabGroup: children(withRole: .scrollArea)"));
}

// --- The window held weakly ----------------------------------------------------------------------------

TEST_F(BrowserTest, WithTheWindowGoneWindowQuestionsFailAtOnceAndPageQuestionsAnswer) {
    auto s = SafariWindowFixture::make();
    auto c = ChromeWindowFixture::make();
    struct Case {
        std::shared_ptr<AXBrowserTabContent> tab;
        pid_t pid;
        bool contentNeedsWindow;
    };
    std::shared_ptr<AXTabbedBrowserWindow> safariWindow = safari(s), chromeWindow = chrome(c);
    const Case cases[] = {
        {std::make_shared<AXSafariTabGroup>(std::static_pointer_cast<AXSafariWindow>(safariWindow)),
         SafariWindowFixture::kPid, false},
        {std::make_shared<AXChromeTabContent>(std::static_pointer_cast<AXChromeWindow>(chromeWindow)),
         ChromeWindowFixture::kPid, true}};
    // Has to run while the windows exist, because the tabs locate their elements through them.
    // After the reset below, `pid()` and Safari's content rely on the element found here.
    for (const auto& k : cases) ASSERT_TRUE(k.tab->isValid());  // finds its element through the window
    // These are the last owners of the wrappers. The simulated windows themselves remain in the
    // fixtures, so the failures below come from the lost objects and not from closed windows.
    safariWindow.reset();
    chromeWindow.reset();

    for (const auto& k : cases) {
        SCOPED_TRACE(k.tab->className());
        desktop->resetCalls();
        server->resetRecords();
        AXBrowserTabContent& tab = *k.tab;
        EXPECT_EQ(axErrorOf([&] { tab.cgFrame(); }), AXError::invalidUIElement);
        EXPECT_EQ(axErrorOf([&] { tab.windowId(); }), AXError::invalidUIElement);
        EXPECT_EQ(axErrorOf([&] { tab.level(); }), AXError::invalidUIElement);
        EXPECT_EQ(axErrorOf([&] { tab.isMain(); }), AXError::invalidUIElement);
        EXPECT_EQ(axErrorOf([&] { tab.raise(); }), AXError::invalidUIElement);
        EXPECT_EQ(axErrorOf([&] { tab.isVisible(); }), AXError::invalidUIElement);
        EXPECT_EQ(axErrorOf([&] { tab.app(); }), AXError::invalidUIElement);
        EXPECT_EQ(axErrorOf([&] { tab.contentSnapshot(); }), AXError::invalidUIElement);
        // Checked before `pid()` and `content()`, which are allowed to query the desktop. Zero
        // calls, lookups and image requests show that the window questions failed before asking
        // anything.
        EXPECT_EQ(desktop->calls(), 0u);
        EXPECT_EQ(server->windowLookups(), 0u);
        EXPECT_TRUE(server->imageRequests().empty());

        EXPECT_EQ(tab.pid(), k.pid);
        // Safari measures the page against its own tab group, so it can answer without a window.
        // Chrome measures against the window's frame and cannot. The 10 × 10 argument also shows
        // that the result's size is taken from the page.
        if (k.contentNeedsWindow) {
            EXPECT_EQ(axErrorOf([&] { tab.content(Rect(0, 0, 10, 10)); }), AXError::invalidUIElement);
        } else {
            EXPECT_EQ(tab.content(Rect(500, 300, 10, 10)).overlaidRect, Rect(510, 240, 800, 600));
        }
    }
}

TEST_F(BrowserTest, TheWindowAnswersForTheTab) {
    auto f = ChromeWindowFixture::make();
    auto window = chrome(f);
    auto tab = std::make_shared<AXChromeTabContent>(window);
    EXPECT_EQ(tab->windowId(), window->windowId());
    EXPECT_EQ(tab->windowId(), std::int64_t(f.number));
    EXPECT_EQ(tab->cgFrame(), window->cgFrame());
    EXPECT_EQ(tab->app(), window->app());
    EXPECT_TRUE(tab->isMain());
    EXPECT_FALSE(tab->isMinimized());
}

TEST_F(BrowserTest, ATabIsVisibleWhileItLiesInItsVisibleWindow) {
    auto s = SafariWindowFixture::make();
    auto c = ChromeWindowFixture::make();
    auto safariWindow = safari(s);
    auto group = std::make_shared<AXSafariTabGroup>(safariWindow);
    auto chromeWindow = chrome(c);
    auto page = std::make_shared<AXChromeTabContent>(chromeWindow);
    EXPECT_TRUE(group->isVisible());
    EXPECT_TRUE(page->isVisible());

    // The group's parent now reports another window; the page's parent is not the window.
    auto other = orvtest::desktop::window(s.app, "Other", Rect(0, 0, 100, 100));
    // The two kinds of tab decide membership differently: Safari's group compares the window its
    // element reports, Chrome's page compares its parent. Each change therefore breaks the check
    // of one browser.
    s.tabContainer->set("AXWindow", plat::Value(other));
    c.page->set("AXParent", plat::Value(c.toolbar));
    EXPECT_FALSE(group->isVisible());
    EXPECT_FALSE(page->isVisible());

    // A window its application no longer lists is not visible, whatever its tabs.
    s.tabContainer->remove("AXWindow");
    EXPECT_TRUE(group->isVisible());
    s.app.element->set("AXWindows", plat::Array{plat::Value(other)});
    EXPECT_FALSE(group->isVisible());
}

TEST_F(BrowserTest, ASnapshotOfACoveredBrowserShowsTheBrowser) {
    auto s = SafariWindowFixture::make();
    auto c = ChromeWindowFixture::make();
    plat::ws::WindowSpec cover;
    cover.ownerPid = getpid();
    cover.level = plat::ws::windowLevelForKey(plat::ws::LevelKey::floating);
    cover.bounds = Rect(0, 0, 1440, 900);
    // The red cover spans the whole screen above both browsers. If it got into a snapshot, the
    // pixel compared below would be red instead of the browser's own colour.
    cover.picture = solidPicture({1440, 900}, {255, 0, 0, 255});
    server->addWindow(cover);

    struct Case {
        std::shared_ptr<AXBrowserTabContent> tab;
        plat::ws::WindowID number;
        Rect visible;
        plat::RGBA8 colour;
    };
    auto safariWindow = safari(s);
    auto chromeWindow = chrome(c);
    const Case cases[] = {{std::make_shared<AXSafariTabGroup>(safariWindow),
                           s.number,
                           Rect(110, 260, 800, 600),
                           {30, 90, 200, 255}},
                          {std::make_shared<AXChromeTabContent>(chromeWindow),
                           c.number,
                           Rect(100, 280, 1200, 700),
                           {200, 60, 30, 255}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.tab->className());
        server->resetRecords();
        plat::Image image = k.tab->contentSnapshot();
        // The fatal assertions here and on the request count stop the test before an empty image
        // or an empty list is accessed.
        ASSERT_TRUE(image);
        EXPECT_EQ(image.size(), k.visible.size);
        EXPECT_EQ(image.pixel(10, 10), k.colour);
        auto requests = server->imageRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].rect, k.visible);
        EXPECT_EQ(requests[0].listOptions, 12u);
        // The image is requested relative to the browser's own window number and cropped to the
        // visible page, which is how the cover is kept out of it.
        EXPECT_EQ(requests[0].relativeTo, k.number);
        EXPECT_EQ(requests[0].imageOptions, 0u);
    }

    // With its window gone from the window server, Chrome's snapshot yields no image. That becomes
    // a named error instead of an empty image handed to the caller.
    server->removeWindow(c.number);
    EXPECT_EQ(elementErrorOf([&] { cases[1].tab->contentSnapshot(); }),
              AXElementError::notFound("CGWindowListCreateImage"));
}

TEST_F(BrowserTest, TheChromeScanFindsThePageBesideItsWebContentAndBehindOtherWindows) {
    auto f = ChromeWindowFixture::make();
    auto window = chrome(f);
    // The first probe, 10 points inside the bottom right corner, lies on the page's scroll bar.
    EXPECT_TRUE(plat::ax::AXUIElement::equal(window->activeTabGroupElement(), f.page->handle()));
    EXPECT_EQ(desktop->calls(Call::elementAtPosition), 1u);

    // Another application's window in front of the corner: the probes it covers find it, those
    // on the web content find that, and the first uncovered point of the scroll bar the page.
    auto notes = orvtest::desktop::launch({4999, "Notes", "com.apple.Notes"});
    auto cover = orvtest::desktop::window(notes, "Notes", Rect(1200, 900, 200, 100));
    // Publishing makes the cover known to the window server as well as to the accessibility tree.
    // The scan's result depends on the server's stacking, as `orderFront()` shows further down.
    const auto coverNumber = orvtest::desktop::publishWindow(cover);
    desktop->resetCalls();
    EXPECT_TRUE(plat::ax::AXUIElement::equal(window->activeTabGroupElement(), f.page->handle()));
    // A row runs from x 1290 down to 100 in steps of 10, which is 120 probes. In the eight rows
    // from y 970 to 900 the cover hides the scroll bar, so they yield nothing; the first probe at
    // y 890 finds the page, number 961.
    EXPECT_EQ(desktop->calls(Call::elementAtPosition), 8u * 120u + 1u);  // rows y 970 ... 900 covered
    EXPECT_GT(cover->calls(Call::copyAttribute, "AXRole"), 0u);
    EXPECT_GT(f.webArea->calls(Call::copyAttribute, "AXRole"), 0u);

    // The window server puts Chrome in front again: found at the first probe.
    server->orderFront(f.number);
    desktop->resetCalls();
    EXPECT_TRUE(plat::ax::AXUIElement::equal(window->activeTabGroupElement(), f.page->handle()));
    EXPECT_EQ(desktop->calls(Call::elementAtPosition), 1u);
    EXPECT_NE(coverNumber, 0u);
}

// --- The Chrome scan -------------------------------------------------------------------------------------

// A 50 × 40 window at (100, 200): the probes lie at x 140, 130, ... 100 on the rows y 230, 220, 210.
class ChromeScanTest : public BrowserTest {
protected:
    // The base set-up must run first, since it installs the screens. Resetting `page` leaves the
    // window without a scroll area, so what a scan finds is decided by the elements a test adds.
    void SetUp() override {
        BrowserTest::SetUp();
        ChromeWindowFixture::Options o;
        o.frame = Rect(100, 200, 50, 40);
        o.page.reset();
        f = ChromeWindowFixture::make(o);
    }
    // A one-point element under the probe at (x, y).
    NodePtr at(double x, double y, const char* role = "AXGroup", const NodePtr& parent = nullptr) {
        // Probes are 10 points apart, so a one-point frame can be hit by one probe at most.
        // Without a parent given, the element becomes a direct child of the window, which a scroll
        // area must be to count as the page.
        return (parent ? parent : f.window)->addChild(role)->setFrame(Rect(x, y, 1, 1));
    }
    static std::size_t roleReads(const NodePtr& node) { return node->calls(Call::copyAttribute, "AXRole"); }

    ChromeWindowFixture f;
};

TEST_F(ChromeScanTest, ProbesRunFromTheBottomRightLeftwardsRowByRowUpwards) {
    // Every probe point holds an element; the order shows in which were asked before the page.
    std::map<std::pair<int, int>, NodePtr> grid;
    for (int y : {230, 220, 210})
        for (int x : {140, 130, 120, 110, 100}) grid[{x, y}] = at(x, y);
    // A scroll area that is not the window's own child is passed over.
    grid[{130, 230}] = at(130, 230, "AXScrollArea", at(130, 230));
    // This adds a second element at a point that already has one and replaces the map entry. The
    // probe meets the later one, so the map must hold that node for its role reads to be counted.
    auto page = grid[{110, 220}] = at(110, 220, "AXScrollArea");

    auto window = chrome(f);
    EXPECT_TRUE(plat::ax::AXUIElement::equal(window->activeTabGroupElement(), page->handle()));

    const std::vector<std::pair<int, int>> asked = {{140, 230}, {130, 230}, {120, 230},
                                                    {110, 230}, {100, 230}, {140, 220},
                                                    {130, 220}, {120, 220}, {110, 220}};
    for (const auto& [point, node] : grid) {
        const bool wasAsked = std::find(asked.begin(), asked.end(), point) != asked.end();
        // Points after the page must show zero reads, which proves that the scan stops at the
        // first match: five probes in the bottom row and four in the next, nine in all.
        EXPECT_EQ(roleReads(node), wasAsked ? 1u : 0u) << point.first << ", " << point.second;
    }
    EXPECT_EQ(desktop->calls(Call::elementAtPosition), asked.size());
    EXPECT_EQ(desktop->systemWideMessagingTimeout(), std::optional<float>(0.1f));
}

TEST_F(ChromeScanTest, FailuresNameWhatWasMissing) {
    auto window = chrome(f);
    EXPECT_EQ(elementErrorOf([&] { window->activeTabGroupElement(); }),
              AXElementError::notFound("ChromeWindow scrollArea"));
    // Three rows of five points, 3 × 5 = 15, are tried before giving up.
    EXPECT_EQ(desktop->calls(Call::elementAtPosition), 15u);  // the row y = 200 is the frame's edge

    // Without a frame there is nothing to scan, and the error names the frame instead of the
    // scroll area.
    f.window->remove("AXFrame");
    EXPECT_EQ(elementErrorOf([&] { window->activeTabGroupElement(); }),
              AXElementError::notFound("ChromeWindow frame"));
}

TEST_F(ChromeScanTest, AFrameTooLargeOrNotFiniteIsNoFrameAndEndsAtOnce) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Beyond the values that are not finite, 1e7 × 1e7 would mean about 1e12 probes, and at 1e300
    // subtracting 10 leaves a double unchanged, so a scan could never advance. The width 100001
    // lies just above the 100000 accepted below.
    const Rect frames[] = {Rect(0, 0, inf, 100), Rect(nan, 0, 10, 10), Rect(0, 0, 1e7, 1e7),
                           Rect(0, 0, 100001, 10), Rect(1e300, 0, 50, 40)};
    auto window = chrome(f);
    for (const Rect& frame : frames) {
        SCOPED_TRACE(testing::Message() << frame.origin.x << ", " << frame.origin.y << ", "
                                        << frame.size.width << ", " << frame.size.height);
        f.window->set("AXFrame", plat::ax::value(frame));
        desktop->resetCalls();
        // Declared outside the braces so that it outlives the watchdog, which covers the scan
        // alone. The empty name differs from the expected one, so the placeholder cannot pass the
        // comparison.
        AXElementError error = AXElementError::notFound("");
        {
            marionet_test::Watchdog watchdog("the Chrome scan");
            error = elementErrorOf([&] { window->activeTabGroupElement(); });
        }
        EXPECT_EQ(error, AXElementError::notFound("ChromeWindow frame"));
        EXPECT_EQ(desktop->calls(Call::elementAtPosition), 0u);
    }
    // Large but sane still scans.
    f.window->set("AXFrame", plat::ax::value(Rect(-50000, 0, 100000, 20)));
    desktop->resetCalls();
    EXPECT_EQ(elementErrorOf([&] { window->activeTabGroupElement(); }),
              AXElementError::notFound("ChromeWindow scrollArea"));
    // From x 49990 down to −50000 there are 10000 points. The height of 20 leaves one row, y 10,
    // because y 0 is the frame's edge.
    EXPECT_EQ(desktop->calls(Call::elementAtPosition), 10000u);
}

TEST_F(ChromeScanTest, FromAWorkerEveryProbeRunsOnTheMainQueue) {
    auto page = at(110, 220, "AXScrollArea");
    auto window = chrome(f);

    // From the main thread the probes run inline.
    EXPECT_TRUE(plat::ax::AXUIElement::equal(window->activeTabGroupElement(), page->handle()));
    EXPECT_EQ(plat::RunLoop::pending(), 0u);
    desktop->resetCalls();

    std::atomic<bool> done{false};
    // A plain variable written by the worker; it is read after `join()`, which makes the write
    // visible to this thread.
    Element found;
    std::thread worker([&] {
        found = window->activeTabGroupElement();
        done = true;
    });
    std::size_t ran = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The worker waits for probes that run on this thread, so the queue has to be drained here
    // before joining.
    while (!done && std::chrono::steady_clock::now() < deadline) {
        ran += plat::RunLoop::drainOnce();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_TRUE(plat::ax::AXUIElement::equal(found, page->handle()));
    // The page at (110, 220) is the ninth probe, and nine blocks ran here: one per probe, with
    // none made directly from the worker.
    EXPECT_EQ(ran, 9u);
    EXPECT_EQ(desktop->calls(Call::elementAtPosition), 9u);
}

}  // namespace
