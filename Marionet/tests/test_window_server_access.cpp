/*
 * Installs a screen list, fills a scoped window server with displays, spaces and windows, and
 * compares what NSScreen, NSWindow and CGSWindow report with what the server holds. Screens have
 * to be set before a frame is read, because turning top-left server coordinates into bottom-left
 * ones needs the primary screen's height. The screen list is set through a static call, so each
 * test starts by setting its own. Writes are checked in the other direction, by reading the
 * server's record after a call on the wrapper.
 */
#include <gtest/gtest.h>

#include "Marionet/AXOverlaidWindow.h"
#include "Marionet/CGSWindow.h"
#include "ui/Window.h"
#include "windowserver/WindowServer.h"

using namespace Marionet;
using plat::Rect;
using plat::Screen;

namespace {

// The one frame is passed as both rectangles of the screen, so these tests cannot tell which of
// the two an answer came from.
std::shared_ptr<Screen> screen(Rect frame, std::uint32_t display, double scale = 2) {
    return std::make_shared<Screen>(frame, frame, scale, display);
}

class WindowServerAccessTest : public ::testing::Test {
protected:
    plat::ws::Server::Scope server;
};

}  // namespace

TEST_F(WindowServerAccessTest, PrimaryScreenIsTheOneAtTheOriginElseTheFirst) {
    // The screen list keeps the screen at the origin first, as the platform's does.
    auto a = screen(Rect(-1920, 0, 1920, 1080), 1), b = screen(Rect(0, 0, 1440, 900), 2),
         c = screen(Rect(0, 0.5, 1440, 900), 3);
    // The origin screen is handed over second, so the expected {b, a} shows that setScreens
    // reorders the list.
    Screen::setScreens({a, b});
    EXPECT_EQ(NSScreen::primaryScreen(), b);
    EXPECT_EQ(Screen::screens(), (std::vector<std::shared_ptr<Screen>>{b, a}));
    // No screen at the origin (compared exactly): every frame moves to put the first one there.
    Screen::setScreens({a, c});
    auto primary = NSScreen::primaryScreen();
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->displayID(), 1u);
    // The shift is +1920 in x and 0 in y, taken from the first screen's origin (-1920, 0). The
    // other screen gets the same shift, from (0, 0.5) to (1920, 0.5), so the layout between them
    // is kept.
    EXPECT_EQ(primary->frame(), Rect(0, 0, 1920, 1080));
    EXPECT_EQ(Screen::screens().back()->frame(), Rect(1920, 0.5, 1440, 900));
    Screen::setScreens({});
    EXPECT_EQ(NSScreen::primaryScreen(), nullptr);
}

// Two screens, the primary one listed second: the window server and the model flip coordinates
// with the same height, the primary screen's.
TEST_F(WindowServerAccessTest, TwoScreensShareThePrimaryScreensHeight) {
    auto side = screen(Rect(1440, -180, 1920, 1080), 2), main = screen(Rect(0, 0, 1440, 900), 1);
    Screen::setScreens({side, main});
    ASSERT_EQ(Screen::screens().front(), main);
    // 900 is the height of the screen at the origin, not the 1080 of the screen that was passed
    // first.
    EXPECT_EQ(Screen::primaryHeight(), 900);

    // A window on the side screen, in window-list coordinates (top left, y down).
    plat::ws::WindowSpec spec;
    spec.number = 7001;
    spec.bounds = Rect(1600, 100, 400, 300);
    // The window must be registered before the lookup, since an unknown number gives null.
    server->addWindow(spec);
    auto w = CGSWindow::windowWithWindowID(7001);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->frame(), flipped(spec.bounds));
    EXPECT_EQ(w->frame(), Rect(1600, 500, 400, 300));  // 900 − 100 − 300
    // A point has no height to subtract: 900 − 100 = 800. The rectangle above also loses its own
    // 300, because its origin moves from the top left corner to the bottom left one.
    EXPECT_EQ(flipped(plat::Point{1600, 100}), (plat::Point{1600, 800}));
}

TEST_F(WindowServerAccessTest, ScreensByIdentifierAndBySpace) {
    auto a = screen(Rect(0, 0, 1440, 900), 1), b = screen(Rect(1440, 0, 1920, 1080), 2);
    Screen::setScreens({a, b});
    auto idB = NSScreen::identifier(*b);
    ASSERT_TRUE(idB);
    EXPECT_EQ(idB, plat::ws::displayCreateUUIDFromDisplayID(2));
    EXPECT_NE(NSScreen::identifier(*a), idB);

    // Exact, whole texts only.
    std::string lower = *idB;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // Guards the check on the lower-case text: if the identifier had no capital letters, both
    // texts would be equal and nothing would be proved.
    ASSERT_NE(lower, *idB);
    EXPECT_EQ(NSScreen::screenForIdentifier(*idB), b);
    EXPECT_EQ(NSScreen::screenForIdentifier(lower), nullptr);
    // 35 characters are one short of a full UUID text, so a prefix match would show up here.
    EXPECT_EQ(NSScreen::screenForIdentifier(idB->substr(0, 35)), nullptr);
    EXPECT_EQ(NSScreen::screenForIdentifier(*idB + " "), nullptr);

    SpaceID second = server->addSpace(2);
    // Adding a space does not by itself set what currentSpace reports here, so the new one is made
    // current explicitly.
    server->setCurrentSpace(2, second);
    EXPECT_EQ(NSScreen::currentSpace(*b), second);
    EXPECT_EQ(NSScreen::screenForSpaceWithIdentifier(second), b);
    EXPECT_EQ(NSScreen::screenForSpaceWithIdentifier(NSScreen::currentSpace(*a)), a);
    EXPECT_EQ(NSScreen::screenForSpaceWithIdentifier(second + 1000), nullptr);

    // A display without a UUID: no identifier, no current space, its spaces find no screen.
    server->setDisplayUUID(2, std::nullopt);
    // The Screen object is the same one that had an identifier above, so the answer is asked of
    // the server on each call and not kept with the screen.
    EXPECT_FALSE(NSScreen::identifier(*b));
    EXPECT_EQ(NSScreen::currentSpace(*b), 0u);
    EXPECT_EQ(NSScreen::screenForSpaceWithIdentifier(second), nullptr);
}

TEST_F(WindowServerAccessTest, SpacesOfWindowsGoThroughTheServer) {
    Screen::setScreens({screen(Rect(0, 0, 1440, 900), 1)});
    plat::Window window(Rect(100, 100, 300, 200));
    plat::ws::WindowSpec spec;
    spec.number = 61000;
    spec.bounds = Rect(10, 10, 100, 100);
    server->addWindow(spec);

    // The spec named no space, and the window is expected in the display's first one. The
    // plat::Window, in contrast, starts in none.
    SpaceID first = server->displaySpaces(1).at(0), other = server->addSpace(1);
    EXPECT_EQ(NSWindow::spacesForWindowNumber(61000), (std::vector<SpaceID>{first}));
    EXPECT_TRUE(NSWindow::spaces(window).empty());

    // The overlay's move: out of its spaces, into the followed window's.
    NSWindow::addToSpaces(window, {other});
    EXPECT_EQ(NSWindow::spaces(window), (std::vector<SpaceID>{other}));
    // The present list is read and handed back for removal, so the window leaves whatever spaces
    // it was in before it joins the new ones.
    NSWindow::removeFromSpaces(window, NSWindow::spaces(window));
    NSWindow::addToSpaces(window, NSWindow::spacesForWindowNumber(61000));
    EXPECT_EQ(NSWindow::spaces(window), NSWindow::spacesForWindowNumber(window.windowNumber()));
    // Asks the server call directly as well, so the result does not rest on two NSWindow readings
    // agreeing with each other.
    EXPECT_EQ(plat::ws::copySpacesForWindows(plat::ws::mainConnectionID(), 7, {window.windowNumber()}),
              (std::vector<SpaceID>{first}));

    // Adding before removing means the window is never without a space in between.
    NSWindow::addWindowToSpaces(61000, {other});
    NSWindow::removeWindowFromSpaces(61000, {first});
    EXPECT_EQ(server->window(61000)->spaces, (std::vector<SpaceID>{other}));
}

TEST_F(WindowServerAccessTest, CGSWindowAnswersFromTheServer) {
    Screen::setScreens({screen(Rect(0, 0, 1440, 900), 1)});
    EXPECT_EQ(CGSWindow::windowWithWindowID(4242), nullptr);

    plat::Window own(Rect(0, 0, 50, 50));
    plat::ws::WindowSpec spec;
    // The server entry takes the number of a real window object but other bounds, 400 by 500
    // against 50 by 50, so the values below can only come from the server.
    spec.number = own.windowNumber();
    spec.level = 3;
    spec.bounds = Rect(20, 30, 400, 500);
    server->addWindow(spec);

    auto w = NSWindow::CGSWindow(own);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->className(), "NSCGSWindow");
    EXPECT_EQ(w->level(), 3);
    // y is 900 − 30 − 500 = 370.
    EXPECT_EQ(w->frame(), Rect(20, 370, 400, 500));
    EXPECT_EQ(w->size(), (plat::Size{400, 500}));
    w->setFrame(Rect(0, 0, 400, 500));
    // Writing flips the other way: a bottom edge at 0 and a height of 500 give a top edge at 900 −
    // 0 − 500 = 400.
    EXPECT_EQ(server->window(own.windowNumber())->bounds, Rect(0, 400, 400, 500));

    // A window built from plain values keeps size and frame apart: the size stays {1, 2} although
    // neither the first frame nor the new one has that size.
    CGSWindow made(5, {1, 2}, Rect(1, 2, 3, 4));
    made.setFrame(Rect(9, 9, 9, 9));
    EXPECT_EQ(made.level(), 5);
    EXPECT_EQ(made.size(), (plat::Size{1, 2}));
    EXPECT_EQ(made.frame(), Rect(9, 9, 9, 9));
}
