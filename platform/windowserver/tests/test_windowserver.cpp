/*
 * Checks the window server through its own calls and through the ui windows that share its order.
 * Each test runs in a fresh server held by the fixture, with one 1440 by 900 screen at scale 1 set
 * before the test body; tests that need other screens replace the list. The usual path is to
 * register windows with `add`, then compare window lists, spaces or image pixels with values
 * worked out by hand. Two coordinate systems meet here: lists and images measure y down from the
 * top left, window frames measure y up from the bottom left.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "graphics/BitmapContext.h"
#include "graphics/Color.h"
#include "graphics/GraphicsContext.h"
#include "ui/Application.h"
#include "ui/WindowCapture.h"
#include "windowserver/WindowServer.h"

using namespace plat;
using namespace plat::ws;

namespace {

// The server stretches a window's picture over its bounds, so one flat colour gives the same pixel
// wherever a test samples the window, and the picture's own size does not matter.
Image solid(RGBA8 c, int size = 10) {
    BitmapContext bc(size, size);
    bc.context().setFillColor(Color::rgb(c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0));
    bc.context().fillRect(Rect(0, 0, size, size));
    return bc.makeImage();
}

const RGBA8 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

// The height moves the origin of the bottom-left coordinates, and the scale sets the pixels per
// point of images taken without the nominal-resolution option. The display number is 7.
void oneScreen(double height = 900, double scale = 1) {
    Screen::setScreens(
        {std::make_shared<Screen>(Rect(0, 0, 1440, height), Rect(0, 0, 1440, height - 23), scale, 7)});
}

// The owner's pid is 4000 plus the number, so an entry can be traced to its window: window 3
// belongs to 4003. No spaces are given, so the window goes on the current space of the display
// under it.
WindowID add(Server& s, WindowID number, int level, Rect bounds, Image picture = {}, bool onScreen = true) {
    WindowSpec spec;
    spec.number = number;
    spec.ownerPid = 4000 + pid_t(number);
    spec.level = level;
    spec.bounds = bounds;
    spec.picture = std::move(picture);
    spec.onScreen = onScreen;
    return s.addWindow(std::move(spec));
}

// An entry without a number becomes -1, so it shows up in a failed comparison instead of silently
// shortening the list.
std::vector<std::int64_t> numbers(const Array& list) {
    std::vector<std::int64_t> out;
    for (auto& e : list) out.push_back(e[kWindowNumber].integerValue().value_or(-1));
    return out;
}

class WindowServerTest : public ::testing::Test {
protected:
    // A member is built before SetUp runs, so the server is fresh and current by the time the
    // screen is set. Its end restores the earlier screen list, which is why no test puts the
    // screens back itself.
    Server::Scope server;
    void SetUp() override { oneScreen(); }
};

}  // namespace

// The levels must rise strictly, because the server's order puts higher levels first; with two
// keys on one level, the time of adding would decide which window is in front.
TEST_F(WindowServerTest, LevelsByKeyAscend) {
    EXPECT_LT(windowLevelForKey(LevelKey::desktop), windowLevelForKey(LevelKey::normal));
    EXPECT_LT(windowLevelForKey(LevelKey::normal), windowLevelForKey(LevelKey::floating));
    EXPECT_EQ(windowLevelForKey(LevelKey::floating), WindowLevel::Floating);
    EXPECT_LT(windowLevelForKey(LevelKey::floating), windowLevelForKey(LevelKey::popUpMenu));
    EXPECT_EQ(windowLevelForKey(LevelKey::popUpMenu), 101);
}

TEST_F(WindowServerTest, WindowListsFollowTheOptions) {
    int desktop = windowLevelForKey(LevelKey::desktop), normal = 0, floating = 3;
    add(*server, 1, desktop, Rect(0, 0, 1440, 900));
    add(*server, 2, normal, Rect(10, 20, 300, 400));
    add(*server, 3, normal, Rect(15, 25, 300, 400));  // in front of 2: added later, same level
    add(*server, 4, floating, Rect(0, 0, 50, 50));
    add(*server, 5, normal, Rect(0, 0, 50, 50), {}, /*onScreen*/ false);
    // Level decides first: floating 4 leads and desktop 1 comes last. Among the windows at level 0
    // the later addition is in front, which gives 5, 3, 2. Window 5 keeps its place in the order
    // although it is not on screen.
    EXPECT_EQ(server->windowNumbers(), (std::vector<WindowID>{4, 5, 3, 2, 1}));

    struct Case {
        unsigned options;
        WindowID relativeTo;
        std::vector<std::int64_t> expected;
    };
    // Above and Below leave out the relative window unless IncludingWindow joins them. An unknown
    // relative number, 99, gives an empty list and not the whole order. IncludingWindow alone
    // lists window 5 even though it is off screen. ExcludeDesktopElements drops window 1, which
    // stands at the desktop level.
    for (const Case& c : std::vector<Case>{
             {ListOption::All, 0, {4, 5, 3, 2, 1}},
             {ListOption::OnScreenOnly, 0, {4, 3, 2, 1}},
             {ListOption::OnScreenOnly | ListOption::ExcludeDesktopElements, 0, {4, 3, 2}},
             {ListOption::OnScreenAboveWindow, 2, {4, 3}},
             {ListOption::OnScreenAboveWindow | ListOption::IncludingWindow, 2, {4, 3, 2}},
             {ListOption::OnScreenBelowWindow | ListOption::IncludingWindow, 3, {3, 2, 1}},
             {ListOption::OnScreenBelowWindow | ListOption::IncludingWindow |
                  ListOption::ExcludeDesktopElements,
              3,
              {3, 2}},
             {ListOption::OnScreenBelowWindow, 99, {}},
             {ListOption::IncludingWindow, 5, {5}},
         }) {
        EXPECT_EQ(numbers(windowListCopyWindowInfo(c.options, c.relativeTo)), c.expected)
            << "options " << c.options << " relative to " << c.relativeTo;
    }

    // To the front of its level only: 2 passes 3 but stays behind the floating window 4.
    server->orderFront(2);
    EXPECT_EQ(numbers(windowListCopyWindowInfo(ListOption::OnScreenOnly, 0)),
              (std::vector<std::int64_t>{4, 2, 3, 1}));

    Array one = windowListCopyWindowInfo(ListOption::IncludingWindow, 3);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0][kWindowOwnerPID].integerValue(), 4003);
    EXPECT_EQ(one[0][kWindowLayer].integerValue(), 0);
    EXPECT_EQ(one[0][kWindowBounds],
              Value(Dictionary{{"X", 15.0}, {"Y", 25.0}, {"Width", 300.0}, {"Height", 400.0}}));
}

TEST_F(WindowServerTest, LookupByNumberReadsTheFrameAfreshFromTheBottomLeft) {
    // Bounds count from the top left; the frame read below counts from the bottom left.
    add(*server, 7, 3, Rect(10, 20, 300, 400));
    EXPECT_EQ(windowWithWindowID(8), nullptr);
    auto w = windowWithWindowID(7);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->className(), "NSCGSWindow");
    EXPECT_EQ(w->frame(), Rect(10, 480, 300, 400));  // 900 - 20 - 400
    EXPECT_EQ(w->size(), (Size{300, 400}));
    EXPECT_EQ(w->level(), 3);

    // Both the bounds and the screen height change while `w` is held, and its next frame reflects
    // both: 1000 - 100 - 100 = 800.
    server->setBounds(7, Rect(0, 100, 200, 100));
    oneScreen(1000);
    EXPECT_EQ(w->frame(), Rect(0, 800, 200, 100));

    w->setFrame(Rect(5, 900, 50, 60));  // top at 960: 40 from the top
    EXPECT_EQ(server->window(7)->bounds, Rect(5, 40, 50, 60));

    // The handle outlives its window and must then read as a zero frame at level 0.
    server->removeWindow(7);
    EXPECT_EQ(w->frame(), Rect());
    EXPECT_EQ(w->level(), 0);
    // Two calls by number, the one that found nothing included; reads through a handle already
    // held do not count.
    EXPECT_EQ(server->windowLookups(), 2u);
}

// `bounds` is left at its default, so the frames seen below can come only from `kept`. Both
// callbacks share ownership of it, which keeps it alive as long as the server holds the spec.
TEST_F(WindowServerTest, BoundsKeptElsewhereAreReadAndWrittenThere) {
    auto kept = std::make_shared<Rect>(1, 2, 3, 4);
    WindowSpec spec;
    spec.readBounds = [kept] { return std::optional<Rect>(*kept); };
    spec.writeBounds = [kept](const Rect& r) { *kept = r; };
    WindowID n = server->addWindow(spec);
    ASSERT_NE(n, 0u);
    WindowSpec same;
    same.number = n;
    EXPECT_EQ(server->addWindow(same), 0u);  // numbers are unique
    *kept = Rect(10, 10, 20, 20);
    // The new value was written straight to `kept`, with no call to the server: 900 - 10 - 20 =
    // 870.
    EXPECT_EQ(windowWithWindowID(n)->frame(), Rect(10, 870, 20, 20));
    // A frame at the bottom edge: 900 - 0 - 20 = 880 from the top, stored through writeBounds.
    windowWithWindowID(n)->setFrame(Rect(0, 0, 20, 20));
    EXPECT_EQ(*kept, Rect(0, 880, 20, 20));
}

TEST_F(WindowServerTest, SpacesOfWindowsAndDisplays) {
    Screen::setScreens(
        {std::make_shared<Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), 2.0, 7),
         std::make_shared<Screen>(Rect(1440, 0, 1920, 1080), Rect(1440, 0, 1920, 1080), 1.0, 9)});
    add(*server, 1, 0, Rect(100, 100, 200, 200));   // on display 7
    add(*server, 2, 0, Rect(1500, 100, 200, 200));  // on display 9
    SpaceID s7 = server->displaySpaces(7).at(0), s9 = server->displaySpaces(9).at(0);
    EXPECT_NE(s7, s9);
    EXPECT_EQ(copySpacesForWindows(mainConnectionID(), SpaceMask::All, {1}), (std::vector<SpaceID>{s7}));
    EXPECT_EQ(copySpacesForWindows(mainConnectionID(), SpaceMask::All, {2}), (std::vector<SpaceID>{s9}));

    // Another space on display 7; window 1 joins it and leaves its first.
    SpaceID extra = server->addSpace(7);
    addWindowsToSpaces(mainConnectionID(), {1}, {extra, 12345});  // unknown spaces are ignored
    // The window keeps s7 and gains the new space; 12345 leaves no trace.
    EXPECT_EQ(copySpacesForWindows(mainConnectionID(), SpaceMask::All, {1}),
              (std::vector<SpaceID>{s7, extra}));
    // The current space s7 is left out although User is in the mask: User does not bring back what
    // Current would have selected.
    EXPECT_EQ(copySpacesForWindows(mainConnectionID(), SpaceMask::Others | SpaceMask::User, {1}),
              (std::vector<SpaceID>{extra}));
    removeWindowsFromSpaces(mainConnectionID(), {1}, {s7});
    EXPECT_EQ(server->window(1)->spaces, (std::vector<SpaceID>{extra}));

    // A window only on a space not shown is not on screen.
    EXPECT_EQ(numbers(windowListCopyWindowInfo(ListOption::OnScreenOnly, 0)), (std::vector<std::int64_t>{2}));
    // Showing the space brings window 1 back into the list, behind 2, which was added later.
    server->setCurrentSpace(7, extra);
    EXPECT_EQ(numbers(windowListCopyWindowInfo(ListOption::OnScreenOnly, 0)),
              (std::vector<std::int64_t>{2, 1}));

    // Managed display spaces, in screen order, and the current space by UUID.
    auto uuid7 = displayCreateUUIDFromDisplayID(7);
    ASSERT_TRUE(uuid7);
    // 32 hex digits and 4 hyphens.
    EXPECT_EQ(uuid7->size(), 36u);
    EXPECT_EQ(managedDisplayGetCurrentSpace(mainConnectionID(), *uuid7), extra);
    // Zero can stand for "no such display" because the server numbers spaces from 1.
    EXPECT_EQ(managedDisplayGetCurrentSpace(mainConnectionID(), "nope"), 0u);
    EXPECT_FALSE(displayCreateUUIDFromDisplayID(8));
    Array displays = copyManagedDisplaySpaces(mainConnectionID());
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0][kDisplayIdentifier].stringValue(), uuid7);
    EXPECT_EQ(displays[0][kSpaces], Value(Array{Dictionary{{kManagedSpaceID, Value(long(s7))}},
                                                Dictionary{{kManagedSpaceID, Value(long(extra))}}}));
    EXPECT_EQ(displays[1][kSpaces], Value(Array{Dictionary{{kManagedSpaceID, Value(long(s9))}}}));

    // The display keeps its entry in the managed list after losing its UUID; its identifier is
    // then nothing.
    server->setDisplayUUID(9, std::nullopt);
    EXPECT_FALSE(displayCreateUUIDFromDisplayID(9));
    EXPECT_TRUE(copyManagedDisplaySpaces(mainConnectionID())[1][kDisplayIdentifier].isNothing());

    // Numbers the server does not list (this process's own windows) can have spaces too.
    addWindowsToSpaces(mainConnectionID(), {777}, {s9});
    // Both windows are on s9, and the space is reported once.
    EXPECT_EQ(copySpacesForWindows(mainConnectionID(), SpaceMask::All, {777, 2}), (std::vector<SpaceID>{s9}));
}

TEST_F(WindowServerTest, RegionImagesCompositeTheListedWindowsOnly) {
    oneScreen(900, 2);
    add(*server, 1, 0, Rect(0, 0, 100, 100), solid(kBlue));
    add(*server, 2, 0, Rect(20, 20, 40, 40), solid(kGreen));  // the captured window
    add(*server, 3, 3, Rect(30, 30, 10, 10), solid(kRed));    // an overlay above it

    // Option 12 is OnScreenBelowWindow (4) with IncludingWindow (8), so windows 2 and 1 are drawn
    // and the overlay 3 is not. At scale 2 the 40 points become 80 pixels, and pixel (30, 30) is
    // 15 points in, at screen point (35, 35).
    Image below = windowListCreateImage(Rect(20, 20, 40, 40), 12, 2, WindowImageOption::Default);
    ASSERT_TRUE(below);
    EXPECT_EQ(below.pixelWidth(), 80);  // the first screen's scale
    EXPECT_EQ(below.size(), (Size{40, 40}));
    EXPECT_EQ(below.pixel(30, 30), kGreen);  // where the overlay lies

    // With one pixel per point and the rect at the origin, pixel indices equal screen points: (35,
    // 35) lies in all three windows, (25, 25) in 2 and 1, and (90, 90) in 1 alone.
    Image all = windowListCreateImage(Rect(0, 0, 100, 100), ListOption::OnScreenOnly, 0,
                                      WindowImageOption::NominalResolution);
    ASSERT_EQ(all.pixelWidth(), 100);
    EXPECT_EQ(all.pixel(35, 35), kRed);
    EXPECT_EQ(all.pixel(25, 25), kGreen);
    EXPECT_EQ(all.pixel(90, 90), kBlue);

    // The union starts at (20, 20), so pixel (15, 15) is screen point (35, 35), inside window 3,
    // and pixel (1, 1) is (21, 21), inside window 2 alone.
    Image listed = windowListCreateImageFromArray(Rect::null(), {3, 2}, WindowImageOption::NominalResolution);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed.size(), (Size{40, 40}));  // the union of the two
    EXPECT_EQ(listed.pixel(15, 15), kRed);
    EXPECT_EQ(listed.pixel(1, 1), kGreen);

    // Three ways to get no image: an unknown relative window, a list without an existing window,
    // and a rect of zero width.
    EXPECT_FALSE(windowListCreateImage(Rect(0, 0, 10, 10), 12, 99, 0));
    EXPECT_FALSE(windowListCreateImageFromArray(Rect::null(), {99}, 0));
    EXPECT_FALSE(windowListCreateImage(Rect(0, 0, 0, 10), ListOption::OnScreenOnly, 0, 0));

    auto requests = server->imageRequests();
    // The three requests that gave no image are recorded as well, with `answered` false.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].kind, ImageRequest::Kind::region);
    EXPECT_EQ(requests[0].rect, Rect(20, 20, 40, 40));
    EXPECT_EQ(requests[0].listOptions, 12u);
    EXPECT_EQ(requests[0].relativeTo, 2u);
    EXPECT_TRUE(requests[0].answered);
    EXPECT_EQ(requests[2].windows, (std::vector<WindowID>{3, 2}));
    EXPECT_FALSE(requests[3].answered);
}

// The capture call of the ui library reaches the current server. Pixel (20, 20) lies in the
// window's 10 to 30 range; (5, 5) lies outside it and stays transparent.
TEST_F(WindowServerTest, TheUiWindowCaptureSeesTheServersWindows) {
    add(*server, 60001, 0, Rect(10, 10, 20, 20), solid(kRed));
    Image img = windowListImage({60001}, WindowImageOption::NominalResolution, Rect(0, 0, 40, 40));
    ASSERT_TRUE(img);
    EXPECT_EQ(img.pixel(20, 20), kRed);
    EXPECT_EQ(img.pixel(5, 5).a, 0);
}

// This application's windows and other applications' share one order: ours go above or below any
// number, the lists and images show them, and our own order follows the screen's.
TEST_F(WindowServerTest, OurWindowsStandInTheScreensOneOrder) {
    add(*server, 1, 0, Rect(0, 0, 100, 100), solid(kBlue));  // another application's
    add(*server, 2, 0, Rect(200, 0, 100, 100), solid(kGreen));
    auto mine = [](Rect frame, const Color& colour) {
        auto w = std::make_shared<Window>(frame, WindowStyle::Borderless);
        w->setBackgroundColor(colour);
        w->setOpaque(true);
        return w;
    };
    // Window coordinates on a 900 point screen: (20, 780) is (20, 20) from the top left.
    auto front = mine(Rect(20, 780, 50, 100), Color::rgb(1, 0, 0, 1));
    auto back = mine(Rect(400, 400, 10, 10), Color::rgb(1, 1, 1, 1));
    front->orderFront();
    back->orderWindow(WindowOrderingMode::Below, 2);
    // The numbers are kept apart from the windows because `back` is reset before the end of the
    // test.
    const WindowID f = front->windowNumber(), b = back->windowNumber();
    // All four are on one level: `front` went before the others, and `back` went directly behind 2
    // and so ahead of 1.
    EXPECT_EQ(server->windowNumbers(), (std::vector<WindowID>{f, 2, b, 1}));

    Array entry = windowListCopyWindowInfo(ListOption::IncludingWindow, f);
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry[0][kWindowOwnerPID].integerValue(), ::getpid());
    EXPECT_EQ(entry[0][kWindowBounds]["Y"].number(), 20.0);
    // The server is not told of the move here; the next list has to show it.
    front->setFrameOrigin({30, 780});
    EXPECT_EQ(windowListCopyWindowInfo(ListOption::IncludingWindow, f)[0][kWindowBounds]["X"].number(), 30.0);

    // Ordered above another application's window, ours take the place in our own order too.
    front->orderWindow(WindowOrderingMode::Above, 1);
    EXPECT_EQ(server->windowNumbers(), (std::vector<WindowID>{2, b, f, 1}));
    // The application's own order is the screen's order with the other applications' windows left
    // out.
    auto ours = Application::shared().orderedWindows();
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_EQ(ours[0], back);
    EXPECT_EQ(ours[1], front);
    EXPECT_EQ(numbers(windowListCopyWindowInfo(ListOption::OnScreenAboveWindow, 1)),
              (std::vector<std::int64_t>{2, b, f}));

    // Images show ours where they stand: above window 1, below window 2.
    Image all = windowListCreateImage(Rect(0, 0, 300, 100), ListOption::OnScreenOnly, 0,
                                      WindowImageOption::NominalResolution);
    ASSERT_TRUE(all);
    // `front` now covers x 30 to 80 and y 20 to 120 from the top left, so (40, 50) shows it, while
    // (10, 50) shows window 1. Window 2 starts at x 200.
    EXPECT_EQ(all.pixel(40, 50), kRed);
    EXPECT_EQ(all.pixel(10, 50), kBlue);
    Image region = windowListCreateImage(Rect(0, 0, 100, 100), ListOption::OnScreenBelowWindow, f,
                                         WindowImageOption::NominalResolution);
    EXPECT_EQ(region.pixel(40, 50), kBlue) << "below ours, not ours";

    // Ordering out takes our window out of the order entirely, unlike a registered window with
    // `onScreen` false, which keeps its place.
    front->orderOut();
    EXPECT_EQ(server->windowNumbers(), (std::vector<WindowID>{2, b, 1}));
    back->close();
    back.reset();
    EXPECT_EQ(server->windowNumbers(), (std::vector<WindowID>{2, 1}));

    // A window shown before a fresh server is current is listed by it.
    front->orderFront();
    {
        Server::Scope nested;
        // Windows 1 and 2 belong to the outer server, so the fresh one lists just our visible
        // window.
        EXPECT_EQ(nested->windowNumbers(), std::vector<WindowID>{f});
    }
    EXPECT_EQ(server->windowNumbers(), (std::vector<WindowID>{f, 2, 1}));
}

TEST_F(WindowServerTest, AWindowDraggedToAnotherDisplayGoesToThatDisplaysSpace) {
    Screen::setScreens(
        {std::make_shared<Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), 2.0, 7),
         std::make_shared<Screen>(Rect(1440, 0, 1920, 1080), Rect(1440, 0, 1920, 1080), 1.0, 9)});
    auto kept = std::make_shared<Rect>(100, 100, 200, 200);
    WindowSpec spec;
    spec.readBounds = [kept] { return std::optional<Rect>(*kept); };
    WindowID dragged = server->addWindow(spec);
    WindowID everywhere = add(*server, 2, 0, Rect(100, 400, 200, 200));
    const SpaceID s7 = server->displaySpaces(7).at(0), s9 = server->displaySpaces(9).at(0);
    // Display 9 gets a second space and shows it, so the test can tell its current space from its
    // first one.
    const SpaceID s9b = server->addSpace(9);
    server->setCurrentSpace(9, s9b);
    const SpaceID extra = server->addSpace(7);
    // The window is now on three spaces: s7, where it began, and these two.
    addWindowsToSpaces(mainConnectionID(), {everywhere}, {extra, s9});
    EXPECT_EQ(server->window(dragged)->spaces, (std::vector<SpaceID>{s7}));

    // Dragged by the application's own frame, and by the server: the current space of the
    // display under most of it.
    *kept = Rect(1400, 100, 200, 200);
    EXPECT_EQ(copySpacesForWindows(mainConnectionID(), SpaceMask::All, {dragged}), (std::vector<SpaceID>{s9b}));
    const auto shown = numbers(windowListCopyWindowInfo(ListOption::OnScreenOnly, 0));
    EXPECT_NE(std::find(shown.begin(), shown.end(), std::int64_t(dragged)), shown.end());
    windowWithWindowID(everywhere)->setFrame(Rect(1500, 100, 200, 200));
    EXPECT_EQ(server->window(everywhere)->spaces, (std::vector<SpaceID>{s7, extra, s9}));  // several: stays
    *kept = Rect(10, 10, 200, 200);
    EXPECT_EQ(server->window(dragged)->spaces, (std::vector<SpaceID>{s7}));
}
