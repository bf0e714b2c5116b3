// The layout pass against the simulated desktop: when the panel is ordered out or closed, where it
// goes and at which level it is stacked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cairo.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <future>
#include <thread>

#include "Marionet/XCIDEWindow.h"
#include "clock/Clock.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "overlays/OverlayWindowController.h"
#include "overlays/tests/SimOverlaySupport.h"
#include "testing/TestSupport.h"
#include "testing/desktop/RunningDesktop.h"
#include "ui/Alert.h"
#include "ui/Workspace.h"

using namespace orvtest::desktop;
using plat::Rect;

namespace {

class Overlay : public mirelo::OverlayWindowController {
public:
    using OverlayWindowController::OverlayWindowController;
    void startUpdateLoop() override { ++loopsStarted; }
    void updateLayout(std::optional<bool> activated) override {
        ++layoutRequests;
        OverlayWindowController::updateLayout(activated);
    }
    // With `hold` set, the next pass waits in its frame step (after reading the panel) until
    // `resume` is fulfilled.
    void updateFrame(const plat::WindowPtr& panel, double x, double y, double width, double height) override {
        if (hold.exchange(false)) {
            held = true;
            resume.get_future().wait();
        }
        OverlayWindowController::updateFrame(panel, x, y, width, height);
    }
    std::atomic<int> loopsStarted{0}, layoutRequests{0};
    std::atomic<bool> hold{false}, held{false};
    std::promise<void> resume;
};

class OverlayLayoutTest : public ::testing::Test {
public:
    void SetUp() override {
        plat::Screen::setScreens(
            {std::make_shared<plat::Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), 1, 1)});
        build(4701);
    }
    void build(pid_t pid) {
        plat::Workspace::shared().setRunningApplications({});
        xcode = startXcode(pid);
        // Window-server frame (100, 100, 800, 600) on a 900 point high screen.
        node = documentWindow(xcode, "App.xcodeproj", {100, 200, 800, 600}, "/work/App.xcodeproj");
        toolbar(node, {100, 200, 800, 52});
        target = Marionet::AXWindow::create<Marionet::XCIDEWindow>(node->handle(), node->windowNumber());
        controller = mirelo::OverlayWindowController::make<Overlay>(target);
    }
    void TearDown() override {
        auto queue = controller->queue();
        controller.reset();
        // A pass that the last activation queued may still hold the controller; it has to end
        // before the simulated Xcode goes, or it runs against a torn-down desktop at exit.
        settle(queue);
        plat::RunLoop::drain();
        plat::Workspace::shared().setRunningApplications({});
    }
    // Off the main thread the pass runs inline; main keeps serving what it waits for.
    void pass(std::optional<bool> activated = std::nullopt) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            controller->updateLayout(activated);
            done = true;
            plat::DispatchQueue::main()->async([] {});
        });
        EXPECT_TRUE(orvtest::pumpUntil([&] { return done.load(); }, 20));
        worker.join();
        plat::RunLoop::drain();
    }
    // Waits until the controller's queue has run what was queued before.
    void settle() { settle(controller->queue()); }
    void settle(const std::shared_ptr<plat::DispatchQueue>& queue) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            queue->sync([] {});
            done = true;
            plat::DispatchQueue::main()->async([] {});
        });
        EXPECT_TRUE(orvtest::pumpUntil([&] { return done.load(); }, 20));
        worker.join();
        plat::RunLoop::drain();
    }
    // Shown, with the passes that showing and the activation queued run out.
    void show() {
        controller->showWindow();
        settle();
        settle();
        pass();
        settle();
    }
    plat::WindowPtr panel() { return controller->window(); }
    // Front-to-back place in the window server's one list (ours among the others).
    std::ptrdiff_t place(std::int64_t number) {
        auto order = server->windowNumbers();
        return std::find(order.begin(), order.end(), plat::ws::WindowID(number)) - order.begin();
    }

    plat::ManualClock::Scope clock;
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    plat::LogCapture log;
    SimulatedApplication xcode;
    plat::ax::NodePtr node;
    std::shared_ptr<Marionet::XCIDEWindow> target;
    std::shared_ptr<Overlay> controller;
};

}  // namespace

TEST_F(OverlayLayoutTest, TheFrontPanelTakesTheTargetsFrameAtTheFloatingLevel) {
    show();
    ASSERT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->frame(), Rect(100, 100, 800, 600));
    EXPECT_EQ(panel()->level(), plat::WindowLevel::Floating);
    EXPECT_TRUE(plat::Workspace::shared().frontmostApplication()->processIdentifier == 4701);

    // Fractions of a point change nothing.
    node->setFrame({100.4, 199.6, 800, 600});
    pass();
    EXPECT_EQ(panel()->frame(), Rect(100, 100, 800, 600));
    node->setFrame({150, 200, 800, 600});
    pass();
    EXPECT_EQ(panel()->frame(), Rect(150, 100, 800, 600));

    // A target above the floating level: the panel one level above it.
    const auto number = plat::ws::WindowID(*node->windowNumber());
    server->setLevel(number, plat::WindowLevel::Floating + 5);
    pass();
    EXPECT_EQ(panel()->level(), plat::WindowLevel::Floating + 6);
    server->setLevel(number, plat::WindowLevel::Normal);

    // A sheet on the target keeps the panel in front at the normal level.
    sheet(node, {200, 222, 400, 200});
    pass();
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->level(), plat::WindowLevel::Normal);
}

TEST_F(OverlayLayoutTest, AnotherApplicationActiveSendsThePanelToTheNormalLevel) {
    show();
    ASSERT_EQ(panel()->level(), plat::WindowLevel::Floating);
    startXcode(4702);
    plat::Workspace::shared().activate(4702);
    plat::RunLoop::drain();
    settle();
    EXPECT_EQ(controller->lastActivatedApp()->processIdentifier, 4702);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->level(), plat::WindowLevel::Normal);
    EXPECT_EQ(place(panel()->windowNumber()) + 1, place(*node->windowNumber())) << "just above the target";
    auto& layer = panel()->contentView()->layer();
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->mask);
}

TEST_F(OverlayLayoutTest, OurModalAlertSitsAboveTheFrontPanelAndLaterJustAboveTheTarget) {
    auto alert = std::make_shared<plat::Alert>();
    auto& application = plat::Application::shared();
    auto session = application.beginModalSessionForWindow(alert->window());
    show();
    const auto alertWindow = alert->window();
    EXPECT_EQ(alertWindow->level(), plat::WindowLevel::Floating + 1);
    EXPECT_TRUE(alertWindow->isKeyWindow());
    EXPECT_LT(place(alertWindow->windowNumber()), place(panel()->windowNumber()));

    startXcode(4702);
    plat::Workspace::shared().activate(4702);
    plat::RunLoop::drain();
    settle();
    EXPECT_EQ(panel()->level(), plat::WindowLevel::Normal);
    EXPECT_EQ(alertWindow->level(), plat::WindowLevel::Floating + 1) << "not before 0.3 s";
    clock->advance(0.29);
    plat::RunLoop::drain();
    EXPECT_EQ(alertWindow->level(), plat::WindowLevel::Floating + 1);
    clock->advance(0.01);
    EXPECT_TRUE(orvtest::pumpUntil([&] { return alertWindow->level() == plat::WindowLevel::Normal; }, 20));
    EXPECT_EQ(place(alertWindow->windowNumber()) + 1, place(*node->windowNumber())) << "just above the target";
    application.endModalSession(session);
}

TEST_F(OverlayLayoutTest, TargetStatesThatOrderThePanelOut) {
    struct Case {
        const char* name;
        std::function<void(OverlayLayoutTest&)> apply;
    };
    const Case cases[] = {
        {"application hidden", [](OverlayLayoutTest& t) { t.xcode.element->set("AXHidden", true); }},
        {"minimised", [](OverlayLayoutTest& t) { t.node->set("AXMinimized", true); }},
        {"no toolbar", [](OverlayLayoutTest& t) { t.node->find("AXToolbar")->removeFromParent(); }},
        {"not among the windows",
         [](OverlayLayoutTest& t) { t.xcode.element->set("AXWindows", plat::Value(plat::Array{})); }},
        {"no space",
         [](OverlayLayoutTest& t) {
             auto n = std::uint64_t(*t.node->windowNumber());
             plat::ws::removeWindowsFromSpaces(plat::ws::mainConnectionID(), {n},
                                               plat::ws::copySpacesForWindows(plat::ws::mainConnectionID(), 7,
                                                                              {std::int64_t(n)}));
         }},
    };
    pid_t pid = 4710;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        build(++pid);
        show();
        ASSERT_TRUE(panel()->isVisible());
        c.apply(*this);
        pass();
        EXPECT_FALSE(panel()->isVisible());
        EXPECT_TRUE(controller->enabled());
    }
}

TEST_F(OverlayLayoutTest, TheTargetsApplicationQuittingClosesThePanel) {
    show();
    auto other = startXcode(4702);
    quit(other);
    plat::RunLoop::drain();
    EXPECT_TRUE(controller->enabled()) << "another application quitting changes nothing";

    // The next pass finds the application gone before any notification arrives.
    plat::Workspace::shared().terminate(4701);
    pass();
    plat::RunLoop::drain();
    EXPECT_TRUE(log.contains("Window element closed: Application terminated"));
    EXPECT_FALSE(controller->enabled());
    EXPECT_FALSE(panel()->isVisible());
}

TEST_F(OverlayLayoutTest, TheTargetsElementDestroyedClosesThePanel) {
    show();
    node->removeFromParent();
    plat::RunLoop::drain();
    EXPECT_FALSE(controller->enabled());
    EXPECT_FALSE(panel()->isVisible());
}

TEST_F(OverlayLayoutTest, OtherFailuresAreLoggedAndLeaveThePanel) {
    show();
    node->inject(plat::ax::Call::copyAttribute, "AXMinimized", plat::ax::AXError::cannotComplete, -1);
    pass();
    EXPECT_TRUE(log.contains("Error cautht in updateLayout: "));
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_TRUE(controller->enabled());
}

TEST_F(OverlayLayoutTest, AFailedAttachIsLoggedAndPassesGoOn) {
    // A target whose process has gone: no observer can be made for it.
    auto gone = startXcode(4703);
    auto window = documentWindow(gone, "Gone.xcodeproj", {0, 25, 400, 300}, "/work/Gone.xcodeproj");
    auto stale = Marionet::AXWindow::create<Marionet::XCIDEWindow>(window->handle(), window->windowNumber());
    plat::ax::Desktop::current()->terminate(4703);
    auto lone = mirelo::OverlayWindowController::make<Overlay>(stale);
    EXPECT_TRUE(log.contains("Could not attach observer to "));
    EXPECT_TRUE(log.contains(" with "));
    EXPECT_EQ(lone->loopsStarted, 1) << "its passes go on";
}

TEST_F(OverlayLayoutTest, UpdateFrameIgnoresCoordinatesWithoutAWholeNumber) {
    show();
    const double bad[] = {std::nan(""), INFINITY, -INFINITY, 1e300};
    for (double v : bad) {
        controller->updateFrame(panel(), v, 10, 100, 100);
        controller->updateFrame(panel(), 10, 10, v, 100);
    }
    plat::RunLoop::drain();
    EXPECT_EQ(panel()->frame(), Rect(100, 100, 800, 600));
}

TEST_F(OverlayLayoutTest, APopoverOfTheTargetsApplicationIsCutOutAndClickedThrough) {
    const std::string folder = plat::fs::makeTemporaryDirectory("overlay-mask");
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        controller.reset();
        plat::Screen::setScreens(
            {std::make_shared<plat::Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), scale, 1)});
        build(scale == 1 ? 4721 : 4722);
        show();
        auto& layer = panel()->contentView()->layer();
        ASSERT_TRUE(layer);
        EXPECT_FALSE(layer->mask) << "nothing covers the target yet";
        layer->backgroundColor = plat::Color::rgb(1, 0, 0, 1);

        // Over the panel's area (100, 200, 800, 600) at (300, 300, 200, 100).
        auto popover = popoverWindow(xcode, {300, 300, 200, 100});
        pass();
        pass();
        ASSERT_TRUE(layer->mask);
        const auto& contents = layer->mask->contents;
        EXPECT_EQ(contents.pixelWidth(), int(800 * scale));
        using C = mirelo::OverlayWindowController;
        EXPECT_EQ(C::alphaValue(contents, 250, 150, {800, 600}), 0.0);
        EXPECT_EQ(C::alphaValue(contents, 50, 50, {800, 600}), 1.0);

        // The panel as drawn: transparent where the popover lies, red elsewhere.
        const std::string png = folder + "/panel-" + std::to_string(int(scale)) + ".png";
        ASSERT_TRUE(panel()->savePNG(png, scale));
        auto at = [&](double x, double y) { return simtest::magickPixel(png, int(x * scale), int(y * scale)); };
        EXPECT_EQ(at(250, 150), "0,0,0,0");
        EXPECT_EQ(at(201, 101), "0,0,0,0");
        EXPECT_EQ(at(50, 50), "255,0,0,255");
        EXPECT_EQ(at(399, 250), "255,0,0,255");
        EXPECT_EQ(at(790, 590), "255,0,0,255");

        // Panel coordinates: origin at its bottom left.
        controller->updateClickThrough({250, 600 - 150});
        EXPECT_TRUE(panel()->ignoresMouseEvents());
        controller->updateClickThrough({50, 600 - 50});
        EXPECT_FALSE(panel()->ignoresMouseEvents());
        controller->updateClickThrough({50, 0});
        EXPECT_FALSE(panel()->ignoresMouseEvents());

        // The pointer moving over the popover (screen points, y up) and away from it.
        auto& application = plat::Application::shared();
        auto pointer = [&](plat::Point at) {
            application.postOtherApplicationEvent(plat::Event::mouse(plat::EventType::MouseMoved, at, nullptr));
            return panel()->ignoresMouseEvents();
        };
        EXPECT_TRUE(pointer({400, 900 - 350}));
        EXPECT_FALSE(pointer({150, 900 - 250}));
        EXPECT_TRUE(pointer({301, 900 - 301}));

        // The popover closes: it leaves the window list, and the panel is whole again.
        const auto popoverNumber = popover->windowNumber().value_or(0);
        popover->removeFromParent();
        EXPECT_FALSE(server->hasWindow(plat::ws::WindowID(popoverNumber)));
        pass();
        pass();
        EXPECT_FALSE(layer->mask);
        ASSERT_TRUE(panel()->savePNG(png, scale));
        EXPECT_EQ(at(250, 150), "255,0,0,255");
        EXPECT_FALSE(pointer({400, 900 - 350}));
    }
    plat::fs::removeItem(folder);
}

// A target application that stops answering costs each pass its time-outs (on the test's
// clock), never a hang; once it answers again the panel follows the window it moved meanwhile.
TEST_F(OverlayLayoutTest, AHungTargetApplicationEndsEveryPassAndIsFollowedOnceItAnswers) {
    show();
    ASSERT_TRUE(panel()->isVisible());
    xcode.element->hang();
    node->setFrame({150, 250, 800, 600});
    const auto before = xcode.element->totalCalls();
    plat::LogCapture log;
    clock->clearSleeps();
    const double start = clock->monotonic();
    pass();
    pass();
    settle();
    EXPECT_GT(xcode.element->totalCalls(), before) << "the passes asked the hung application";
    // Each call waited the platform's time-out, no longer; a wait past it would be a hang where
    // the clock is real.
    const auto waits = clock->sleeps();
    ASSERT_FALSE(waits.empty());
    EXPECT_LE(*std::max_element(waits.begin(), waits.end()), plat::ax::kDefaultMessagingTimeout);
    // A pass is one action: it waits for the application once and gives up on it for the rest
    // (the window's move and the refresh loop may add passes of their own).
    const auto lines = log.messages();
    const auto gaveUp = std::count_if(lines.begin(), lines.end(), [](const std::string& m) {
        return m.find("its further requests in this layout pass fail at once") != std::string::npos;
    });
    EXPECT_GE(gaveUp, 2);
    EXPECT_EQ(std::count(waits.begin(), waits.end(), plat::ax::kDefaultMessagingTimeout), gaveUp);
    EXPECT_LT(clock->monotonic() - start, 2 * 60.0) << "a minute a pass: a few questions, each its time-out";
    // Meanwhile the panel stays where the target was last seen.
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->frame(), Rect(100, 100, 800, 600));
    xcode.element->setResponseTime(0);
    pass();
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->frame(), Rect(150, 50, 800, 600));
}

TEST_F(OverlayLayoutTest, AlphaIsReadInsideTheImageAtAnyScale) {
    // A 2x mask image of a 100 x 50 point area: opaque on its left half only.
    auto image = plat::Image::blank({100, 50}, 2);
    image.lockFocus();
    plat::GraphicsContext::current()->setFillColor(plat::Color::black());
    plat::GraphicsContext::current()->fillRect(Rect(0, 0, 50, 50));
    image.unlockFocus();
    using C = mirelo::OverlayWindowController;
    EXPECT_EQ(C::alphaValue(image, 10, 10, {100, 50}), 1.0);
    EXPECT_EQ(C::alphaValue(image, 90, 10, {100, 50}), 0.0);
    // The bottom edge and points past the image are read at its last row and column.
    EXPECT_EQ(C::alphaValue(image, 10, 50, {100, 50}), 1.0);
    EXPECT_EQ(C::alphaValue(image, 100, 50, {100, 50}), 0.0);
    EXPECT_EQ(C::alphaValue(image, std::nan(""), 0, {100, 50}), 0.0);

    auto inverted = C::invertedAlphaMask(image);
    EXPECT_EQ(inverted.pixelWidth(), 200);
    EXPECT_EQ(C::alphaValue(inverted, 10, 10, {100, 50}), 0.0);
    EXPECT_EQ(C::alphaValue(inverted, 90, 10, {100, 50}), 1.0);
}

TEST(InvertedAlphaMask, EveryCoverageOfEveryKindOfImageKeepsItsColourAndTurnsOpaqueBelowHalf) {
    // 259 columns: rows end in fewer than four pixels. Premultiplied pixels of every alpha with
    // colours up to it.
    constexpr int kWidth = 259, kHeight = 3;
    struct Case {
        cairo_format_t format;
        // The mask's pixel of a pixel (alpha, colour bytes) of the image in that format.
        std::uint32_t (*expected)(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b);
    } cases[] = {
        {CAIRO_FORMAT_ARGB32,
         [](std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
             return (a < 128 ? 0xff000000u : 0u) | r << 16 | g << 8 | b;
         }},
        {CAIRO_FORMAT_RGB24, [](std::uint32_t, std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r << 16 | g << 8 | b; }},
        {CAIRO_FORMAT_A8, [](std::uint32_t a, std::uint32_t, std::uint32_t, std::uint32_t) { return a < 128 ? 0xff000000u : 0u; }},
    };
    auto colour = [](int x, int y) {
        std::uint32_t a = std::uint32_t(x % 256);
        return std::array<std::uint32_t, 4>{a, a * (y + 1) / 3, a / 2, a * 7 / 9};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.format));
        cairo_surface_t* surface = cairo_image_surface_create(c.format, kWidth, kHeight);
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < kHeight; ++y) {
            unsigned char* row = data + y * cairo_image_surface_get_stride(surface);
            for (int x = 0; x < kWidth; ++x) {
                auto [a, r, g, b] = colour(x, y);
                if (c.format == CAIRO_FORMAT_A8)
                    row[x] = std::uint8_t(a);
                else
                    reinterpret_cast<std::uint32_t*>(row)[x] = (c.format == CAIRO_FORMAT_ARGB32 ? a << 24 : 0u) | r << 16 | g << 8 | b;
            }
        }
        cairo_surface_mark_dirty(surface);
        auto image = plat::Image::fromSurface(surface, 2);
        cairo_surface_destroy(surface);
        auto mask = mirelo::OverlayWindowController::invertedAlphaMask(image);
        ASSERT_EQ(mask.pixelWidth(), kWidth);
        ASSERT_EQ(mask.pixelHeight(), kHeight);
        EXPECT_EQ(mask.scale(), 2);
        cairo_surface_t* out = mask.surface();
        ASSERT_EQ(cairo_image_surface_get_format(out), CAIRO_FORMAT_ARGB32);
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(out) + y * cairo_image_surface_get_stride(out));
            for (int x = 0; x < kWidth; ++x) {
                auto [a, r, g, b] = colour(x, y);
                if (row[x] != c.expected(a, r, g, b) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << row[x] << " for alpha " << std::dec << a;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // No image: a mask of one opaque pixel.
    auto none = mirelo::OverlayWindowController::invertedAlphaMask(plat::Image());
    ASSERT_EQ(none.pixelWidth(), 1);
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(none.surface())), 0xff000000u);
}

TEST_F(OverlayLayoutTest, AClickIntoThePanelActivatesXcodeAndRaisesItsWindow) {
    show();
    startXcode(4702);
    plat::Workspace::shared().activate(4702);
    plat::RunLoop::drain();
    settle();
    auto raises = node->calls(plat::ax::Call::performAction, "AXRaise");
    auto click = plat::Event::mouse(plat::EventType::LeftMouseDown, {10, 10}, panel());
    plat::Application::shared().sendEvent(click);
    settle();
    EXPECT_EQ(plat::Workspace::shared().frontmostApplication()->processIdentifier, 4701);
    EXPECT_EQ(node->calls(plat::ax::Call::performAction, "AXRaise"), raises + 1);
}

TEST_F(OverlayLayoutTest, APassUnderWayWhenThePanelIsClickedLeavesItTheKeysTheClickGave) {
    show();
    // A panel that takes clicks, as the main window's does.
    panel()->setIgnoresMouseEvents(false);
    pid_t other = 4702;
    for (bool passFirst : {true, false}) {
        SCOPED_TRACE(passFirst ? "the refresh pass read the panel before the click"
                               : "the refresh pass began after the click, before the click's own pass");
        // Another application in front: the panel sits in the background.
        startXcode(other);
        plat::Workspace::shared().activate(other++);
        plat::RunLoop::drain();
        settle();
        ASSERT_EQ(panel()->level(), plat::WindowLevel::Normal);
        ASSERT_FALSE(panel()->isKeyWindow());

        std::promise<void> open;
        std::atomic<bool> done{false};
        auto click = [&] {
            plat::Application::shared().sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, {10, 10}, panel()));
            ASSERT_TRUE(panel()->isKeyWindow());
        };
        auto refresh = [&] {
            return std::thread([&] {
                controller->updateLayout(std::nullopt);  // as the refresh loop runs it, on its own thread
                done = true;
                plat::DispatchQueue::main()->async([] {});
            });
        };
        std::thread loop;
        if (passFirst) {
            controller->resume = {};
            controller->held = false;
            controller->hold = true;
            loop = refresh();
            ASSERT_TRUE(orvtest::pumpUntil([&] { return controller->held.load(); }, 20));
            click();
            controller->resume.set_value();
        } else {
            // The controller's queue is busy, so the click's own pass waits behind the refresh.
            controller->queue()->async([gate = open.get_future().share()] { gate.wait(); });
            click();
            loop = refresh();
        }
        EXPECT_TRUE(orvtest::pumpUntil([&] { return done.load(); }, 20));
        loop.join();
        if (!passFirst) open.set_value();
        settle();
        settle();
        EXPECT_TRUE(panel()->isKeyWindow());
        EXPECT_EQ(plat::Workspace::shared().frontmostApplication()->processIdentifier, 4701);
        EXPECT_EQ(panel()->level(), plat::WindowLevel::Floating);
    }
}

TEST_F(OverlayLayoutTest, OurOwnActivationLeavesTheLastActivatedApplication) {
    show();
    auto before = controller->lastActivatedApp();
    ASSERT_TRUE(before);
    plat::RunningApplication ours;
    ours.processIdentifier = ::getpid();
    plat::Workspace::shared().launch(ours);
    const int requests = controller->layoutRequests;
    plat::Workspace::shared().activate(::getpid());
    plat::RunLoop::drain();
    settle();
    EXPECT_EQ(controller->lastActivatedApp()->processIdentifier, before->processIdentifier);
    EXPECT_EQ(controller->layoutRequests, requests) << "no pass";
}

TEST_F(OverlayLayoutTest, LetGoOnAWorkerThreadItLeavesTheMonitorsOfALaterApplicationAlone) {
    // The refresh loop can hold the last reference on a worker thread after the session replaced
    // the shared application; monitor numbers start again in each application, so removing the
    // controller's numbers from the one shared now would take away someone else's monitors.
    auto issuer = plat::Application::sharedPtr();
    auto other = mirelo::OverlayWindowController::make<Overlay>(target);
    auto replacement = std::make_shared<plat::Application>();
    plat::Application::setShared(replacement);
    std::atomic<int> heard{0};
    for (int i = 0; i < 8; ++i)
        replacement->addGlobalMonitor(plat::EventMasks::MouseMoved, [&](const plat::EventPtr&) { ++heard; });
    std::thread([&] { other.reset(); }).join();
    plat::RunLoop::drain();
    replacement->postOtherApplicationEvent(plat::Event::mouse(plat::EventType::MouseMoved, {1, 1}, nullptr));
    plat::Application::setShared(issuer);
    EXPECT_EQ(heard, 8);
}
