// The design overlay over a Simulator window: where its three windows go, what the user's drags
// add, the content measured into the model, the device's mask, and the close button's question.
#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "Marionet/ActionBudget.h"
#include "Marionet/CGSWindow.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "overlays/tests/SimOverlayDesktop.h"
#include "testing/PrivateBus.h"
#include "testing/TestSupport.h"
#include "ui/Alert.h"
#include "ui/Event.h"

extern char** environ;

using namespace simtest;
using plat::Rect;

namespace {

// The device mask as a layout pass takes it, in an action of its own.
std::optional<plat::Image> maskAsAPassTakesIt(mirelo::DesignOverlayWindowController& controller) {
    Marionet::ActionBudget pass("layout pass");
    return controller.deviceMask();
}


TEST_F(SimulatorOverlayTest, WindowsFollowTheSimulatorWindowAndTheUsersDrags) {
    later();
    controller->showWindow();
    settle();
    pass();
    auto button = controller->window();
    auto parameters = controller->parametersWindow();
    EXPECT_EQ(button->frame(), Rect(460, 150, 40, 30));
    EXPECT_EQ(parameters->frame(), Rect(500, 450, 300, 500));
    EXPECT_EQ(controller->overlayWindow()->frame(), Rect(100, 150, 400, 778));
    EXPECT_EQ(controller->model()->originalContentSize(), (plat::Size{400, 800}));
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(parameters->isVisible());
    EXPECT_NE(button->title().find("Orvelt Simulator Overlay -- " + std::to_string(target->windowId()) + "/"),
              std::string::npos);

    // A pass in which nothing moved queues nothing on main (counted around the pass alone: on a
    // busy machine an earlier pass's follow-up may still arrive before it).
    settle();
    plat::RunLoop::drain();
    const auto pendingBefore = plat::RunLoop::pending();
    std::thread quiet([&] { controller->updateFrame(button, 100, 50, 400, 800); });
    quiet.join();
    EXPECT_EQ(plat::RunLoop::pending(), pendingBefore);

    // The user drags the parameters window, shown with the overlay, 30 points right: passes leave
    // it while the mouse is down, and then place it 30 points right of the computed place until
    // the button is shown.
    controller->showOverlay();
    settle();
    pass();
    ASSERT_TRUE(parameters->isVisible());
    parameters->performWindowDrag({530, 450});
    EXPECT_EQ(controller->windowMovedByUser(), parameters);
    node->setFrame(Rect(110, 50, 400, 800));
    pass();
    EXPECT_EQ(parameters->frame().origin, (plat::Point{530, 450}));
    EXPECT_EQ(button->frame().origin, (plat::Point{470, 150}));
    plat::Application::shared().sendEvent(plat::Event::mouse(plat::EventType::LeftMouseUp, {5, 5}, parameters));
    EXPECT_FALSE(controller->windowMovedByUser());
    EXPECT_EQ(controller->positionFix(*parameters), (plat::Point{30, 0}));
    pass();
    EXPECT_EQ(parameters->frame().origin, (plat::Point{540, 450}));
    controller->showWindow();
    settle();
    pass();
    EXPECT_EQ(parameters->frame().origin, (plat::Point{510, 450}));

    // Where the parameters would pass the screen's right edge, they stand left of the Simulator
    // window, clear of the design laid over it.
    node->setFrame(Rect(1000, 50, 400, 800));
    pass();
    EXPECT_EQ(parameters->frame().origin, (plat::Point{700, 450}));
    // With room on neither side, held on the screen.
    node->setFrame(Rect(100, 50, 1300, 800));
    pass();
    EXPECT_EQ(parameters->frame().origin, (plat::Point{1140, 450}));
}

// The design overlay lies over the Simulator's screen group wherever the user drags the
// Simulator window.
TEST_F(SimulatorOverlayTest, TheOverlayFollowsAMovedSimulatorWindow) {
    later();
    controller->showOverlay();
    settle();
    pass();
    auto overlay = controller->overlayWindow();
    ASSERT_TRUE(overlay->isVisible());
    ASSERT_EQ(overlay->frame(), Rect(100, 150, 400, 778));
    node->setFrame(Rect(300, 100, 400, 800));
    pass();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->frame(), Rect(300, 100, 400, 778));
}

// Onto another display too: the overlay and its parameters follow the Simulator window there and
// live on that display's space.
TEST_F(SimulatorOverlayTest, TheOverlayFollowsASimulatorWindowOntoAnotherScreen) {
    later();
    controller->showOverlay();
    settle();
    pass();
    auto overlay = controller->overlayWindow();
    auto parameters = controller->parametersWindow();
    ASSERT_TRUE(overlay->isVisible());
    ASSERT_TRUE(parameters->isVisible());
    ASSERT_EQ(overlay->frame(), Rect(100, 150, 400, 778));
    ASSERT_EQ(Marionet::NSWindow::spaces(*overlay), server->displaySpaces(1));

    plat::Screen::setScreens(
        {std::make_shared<plat::Screen>(Rect(0, 0, 1440, 1000), Rect(0, 0, 1440, 977), 1, 1),
         std::make_shared<plat::Screen>(Rect(1440, 0, 1440, 1000), Rect(1440, 0, 1440, 977), 1, 2)});
    node->setFrame(Rect(1540, 50, 400, 800));
    pass();
    for (const auto& w : {overlay, parameters}) {
        SCOPED_TRACE(w->title());
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(Marionet::NSWindow::spaces(*w), server->displaySpaces(2));
    }
    EXPECT_EQ(overlay->frame(), Rect(1540, 150, 400, 778));
    EXPECT_EQ(parameters->frame().origin, (plat::Point{1940, 450}));
}

// At the end of an overlay's life nothing of it stays behind: the controller, its three windows
// with their view controllers, and the model they shared.
TEST_F(SimulatorOverlayTest, ClosingFreesTheControllerItsWindowsAndItsModel) {
    later();
    controller->showOverlay();
    settle();
    pass();
    ASSERT_TRUE(controller->overlayWindow()->isVisible());
    std::weak_ptr<QuietOverlay> weakController = controller;
    std::weak_ptr<mirelo::DesignOverlayModel> model = controller->model();
    std::vector<std::weak_ptr<plat::Window>> windows;
    std::vector<std::weak_ptr<plat::ViewController>> contents;
    for (const auto& w : {controller->window(), controller->parametersWindow(), controller->overlayWindow()}) {
        windows.push_back(w);
        contents.push_back(w->contentViewController());
    }
    auto queue = controller->queue();
    controller->close();
    controller.reset();
    settle(queue);
    plat::RunLoop::drain();
    EXPECT_TRUE(weakController.expired());
    EXPECT_TRUE(model.expired());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        EXPECT_TRUE(windows[i].expired()) << "window " << i;
        EXPECT_TRUE(contents[i].expired()) << "content of window " << i;
    }
}

TEST_F(SimulatorOverlayTest, TheOlderWindowsScrolledScreenReachesTheModel) {
    // The screen sizes the estimate from the scroll bars snaps to.
    xcode.addDeviceType("iPhone 6", 750, 1334, 2);
    auto f = orvtest::desktop::OlderSimulatorWindowFixture::make(xcode);
    node = f.window;
    target =
        Marionet::AXWindow::create<Marionet::AXSimulatorWindow>(f.window->handle(), f.window->windowNumber());
    make();
    controller->showWindow();
    settle();
    pass();
    EXPECT_EQ(controller->model()->originalContentSize(), (plat::Size{375, 667}));
    EXPECT_EQ(controller->model()->scrollOffset(), (plat::Point{0, 133.5}));
}

TEST_F(SimulatorOverlayTest, ShowingTheOverlayAndClosingItsParameters) {
    later();
    controller->showWindow();
    settle();
    pass();
    controller->window()->contentViewController()->view();
    auto button = std::dynamic_pointer_cast<mirelo::DesignOverlayButtonViewController>(
        controller->window()->contentViewController());
    ASSERT_TRUE(button && button->button);
    button->button->performClick();
    settle();
    pass();
    EXPECT_TRUE(controller->overlayShown());
    EXPECT_EQ(controller->model()->blendingModeButtonIndex(), 1);
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_TRUE(controller->overlayWindow()->isVisible());
    EXPECT_TRUE(controller->parametersWindow()->isVisible());
    EXPECT_TRUE(controller->overlayWindow()->ignoresMouseEvents());

    controller->parametersWindow()->performClose();
    settle();
    pass();
    EXPECT_FALSE(controller->overlayShown());
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_FALSE(controller->overlayWindow()->isVisible());
}

// Which windows are up, floating over every space or just above the Simulator window, in the
// button state and in the overlay state.
TEST_F(SimulatorOverlayTest, FloatingAndNormalStatesOfTheThreeWindows) {
    later();
    auto button = controller->window();
    auto parameters = controller->parametersWindow();
    auto overlay = controller->overlayWindow();
    constexpr unsigned floating = 266, normal = 264;
    const int floatingLevel = int(plat::WindowLevel::Floating);

    controller->activateWindow(button, floatingLevel);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->level(), floatingLevel);
    EXPECT_EQ(button->collectionBehavior(), floating);
    EXPECT_FALSE(parameters->isVisible());
    EXPECT_FALSE(overlay->isVisible());

    controller->showOverlay();
    settle();
    controller->activateWindow(button, floatingLevel);
    EXPECT_FALSE(button->isVisible());
    for (const auto& w : {overlay, parameters}) {
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->level(), floatingLevel);
        EXPECT_EQ(w->collectionBehavior(), floating);
    }

    controller->deactivateWindow(button, target->windowId());
    EXPECT_FALSE(button->isVisible());
    for (const auto& w : {overlay, parameters}) {
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->isKeyWindow());
        EXPECT_EQ(w->level(), controller->normalWindowLevel());
        EXPECT_EQ(w->collectionBehavior(), normal);
    }

    // Back to the button: the overlay and its parameters go.
    parameters->performClose();
    settle();
    controller->deactivateWindow(button, target->windowId());
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->collectionBehavior(), normal);
    EXPECT_FALSE(parameters->isVisible());
    EXPECT_FALSE(overlay->isVisible());
}

// ---- Device masks ----

plat::Data maskPNG() {
    // Transparent left half, opaque right half.
    auto image = plat::Image::blank({40, 80});
    image.lockFocus();
    plat::GraphicsContext::current()->setFillColor(plat::Color::black());
    plat::GraphicsContext::current()->fillRect(Rect(20, 0, 20, 80));
    image.unlockFocus();
    auto png = image.pngData();
    return plat::Data(png.begin(), png.end());
}

using Layout = orvtest::desktop::FakeXcode::Layout;

void deviceType(orvtest::desktop::FakeXcode& xcode, const std::string& name, const std::string& platform,
                Layout layout, const std::string& mask) {
    xcode.setLayout(layout);
    xcode.addDeviceType(name, R"({"framebufferMask": ")" + mask + R"("})",
                        orvtest::desktop::FakeXcode::Format::xml, platform);
    xcode.addResource(name, mask + ".png", maskPNG(), platform);
}

TEST(DesignOverlayDeviceName, FromTheWindowTitle) {
    struct Case {
        const char* title;
        std::optional<std::string> name;
    };
    for (const auto& c : {Case{"iPhone 8 \u2013 11.2", "iPhone 8"}, Case{"iPhone X (11.0)", "iPhone X"},
                          Case{"Apple Watch Series 3 - 42mm \u2013 watchOS 4.2", "Apple Watch Series 3 - 42mm"},
                          Case{"iPad \u2014 12.0", "iPad"}, Case{"iPad - 12.0", "iPad"},
                          Case{"Simulator", std::nullopt}})
        EXPECT_EQ(mirelo::DesignOverlayWindowController::deviceName(c.title), c.name) << c.title;
}

TEST_F(SimulatorOverlayTest, TheDevicesMaskFromItsProfile) {
    using FX = orvtest::desktop::FakeXcode;
    deviceType(xcode, "iPhone 8", FX::kIPhoneOSPlatform, Layout::developerLibrary, "later-mask");
    deviceType(xcode, "iPhone 8", FX::kIPhoneOSPlatform, Layout::libraryDeveloper, "first-mask");
    later();
    auto mask = maskAsAPassTakesIt(*controller);
    ASSERT_TRUE(mask);
    auto chosen = plat::Image::fromFile(xcode.developerPath() +
                                        "/Platforms/iPhoneOS.platform/Library/Developer/CoreSimulator/Profiles/"
                                        "DeviceTypes/iPhone 8.simdevicetype/Contents/Resources/first-mask.png");
    EXPECT_EQ(mask->pixelWidth(), chosen.pixelWidth());
    // Kept by device name: found again after the installation moved.
    ASSERT_EQ(::rename((xcode.developerPath() + "/Platforms").c_str(), (xcode.developerPath() + "/Moved").c_str()), 0);
    EXPECT_TRUE(maskAsAPassTakesIt(*controller));

    // The mask reaches the overlay window's content layer over the whole window.
    controller->showWindow();
    settle();
    pass();
    auto& layer = controller->overlayWindow()->contentView()->layer();
    ASSERT_TRUE(layer && layer->mask);
    EXPECT_EQ(layer->mask->frame, Rect(0, 0, 400, 778));
}

// ImageMagick's reading of a region (width x height + left + top, in pixels from the top left) of
// a PNG file, in its fx format.
std::string maskedRegionReads(const std::string& png, const std::string& region, const std::string& format) {
    auto r = plat::runProcess("/usr/bin/convert", {png, "-crop", region, "+repage", "-format", format, "info:"});
    return r ? r->output : "convert failed";
}

TEST_F(SimulatorOverlayTest, TheOverlayIsClearWhereTheDevicesMaskIs) {
    orvtest::TempHome home;
    deviceType(xcode, "iPhone 8", orvtest::desktop::FakeXcode::kIPhoneOSPlatform, Layout::libraryDeveloper, "mask");
    later();
    simtest::writeCachedDesign("red", 750, 1334, plat::Color::red());
    auto design = std::make_shared<mirelo::MireloBundleItem>();
    design->id = std::optional<std::string>("red");
    controller->showOverlay(design);
    settle();
    pass();
    auto overlay = controller->overlayWindow();
    ASSERT_TRUE(overlay->isVisible());
    ASSERT_TRUE(orvtest::pumpUntil([&] { return bool(controller->model()->layerImage()); }));
    // The design choice copies the design into the view, replacing what is there.
    ASSERT_EQ(controller->model()->blendingMode(), mirelo::OverlayBlending::copy);

    // The 400 x 778 overlay as drawn: nothing anywhere in the left half, where the mask is
    // transparent; the design, opaque, in the right half (the fitted design ends 711 points
    // down). The 40 pixel mask stretched tenfold blends over a few points around x = 200.
    const std::string folder = plat::fs::makeTemporaryDirectory("overlay-masked");
    const std::string png = folder + "/overlay.png";
    ASSERT_TRUE(overlay->savePNG(png, 1));
    EXPECT_EQ(maskedRegionReads(png, "190x778+0+0", "%[fx:maxima.a]"), "0");
    EXPECT_EQ(maskedRegionReads(png, "190x700+210+0", "%[fx:minima.a] %[fx:minima.r] %[fx:maxima.g] %[fx:maxima.b]"),
              "1 1 0 0");
    EXPECT_EQ(magickPixel(png, 100, 300), "0,0,0,0");
    EXPECT_EQ(magickPixel(png, 300, 300), "255,0,0,255");
    // So for the inverted design and the difference with the Simulator's picture.
    for (long index : {2, 3}) {
        controller->model()->setBlendingModeButtonIndex(index);
        ASSERT_TRUE(overlay->savePNG(png, 1));
        EXPECT_EQ(maskedRegionReads(png, "190x778+0+0", "%[fx:maxima.a]"), "0") << index;
        EXPECT_EQ(maskedRegionReads(png, "190x700+210+0", "%[fx:minima.a]"), "1") << index;
    }
    plat::fs::removeItem(folder);
}

TEST_F(SimulatorOverlayTest, WatchNamesAndTitlesWithoutAMask) {
    using FX = orvtest::desktop::FakeXcode;
    deviceType(xcode, "Apple Watch Apple Watch Series 3 - 42mm", FX::kWatchOSPlatform, Layout::libraryDeveloper,
               "watch-first");
    deviceType(xcode, "Apple Watch Series 3 - 42mm", FX::kWatchOSPlatform, Layout::developerLibrary, "watch-last");
    deviceType(xcode, "iPhone X", FX::kIPhoneOSPlatform, Layout::developerLibrary, "x-mask");
    later("Apple Watch Series 3 - 42mm \u2013 watchOS 4.2");
    ASSERT_TRUE(maskAsAPassTakesIt(*controller));
    // The first candidate won: removing the other one's picture changes nothing.
    plat::fs::removeItem(xcode.developerPath() +
                         "/Platforms/WatchOS.platform/Developer/Library/CoreSimulator/Profiles/DeviceTypes/"
                         "Apple Watch Series 3 - 42mm.simdevicetype");
    EXPECT_TRUE(maskAsAPassTakesIt(*controller));

    struct Case {
        const char* title;
        bool mask;
    };
    for (const auto& c : {Case{"iPhone X (11.0)", true}, Case{"iPhone X", false}, Case{"../iPhone X (11.0)", false},
                          Case{"Nothing \u2013 here", false}}) {
        node->set("AXTitle", std::string(c.title));
        auto fresh = mirelo::DesignOverlayWindowController::makeFromStoryboard(target, host);
        EXPECT_EQ(bool(maskAsAPassTakesIt(*fresh)), c.mask) << c.title;
        fresh->close();
    }
}

// ---- The close button ----

class Monitor {
public:
    Monitor(const std::vector<std::string>& argv, const std::string& output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Monitor() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status;
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = -1;
};

TEST_F(SimulatorOverlayTest, TheCloseButtonAsksBeforeSwitchingTheOverlayOff) {
    // Other test programs of the suite's shared session post the switch too (the account menu's
    // test switches it on): this test hears and watches a bus of its own.
    ASSERT_TRUE(orvtest::moveDistributedNotificationsToPrivateBus("io.orvelt")) << orvtest::privateBusFailure();
    later();
    plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
    script.answer("Cancel");
    controller->window()->closeButton()->performClick();
    ASSERT_EQ(host->alerts.size(), 1u);
    EXPECT_EQ(host->alerts[0].messageText, "Orvelt Plugin");
    EXPECT_EQ(host->alerts[0].informativeText,
              "Are you sure you want to disable Simulator overlay?\nYou can enable it later from the Account Menu.");
    EXPECT_EQ(host->alerts[0].buttons, (std::vector<std::string>{"Yes", "Cancel"}));
    EXPECT_EQ(host->alerts[0].style, plat::AlertStyle::Informational);
    EXPECT_FALSE(host->alerts[0].sheet);
    EXPECT_TRUE(host->enabledWrites.empty());
    EXPECT_TRUE(controller->enabled() || !controller->window()->isVisible());

    auto& bus = plat::DistributedNotificationCenter::forDomain("io.orvelt");
    const std::string out = plat::fs::makeTemporaryDirectory() + "/monitor.txt";
    Monitor monitor({"dbus-monitor", "--address", orvtest::privateBusAddress(),
                     "type='signal',interface='" + bus.interfaceName() + "'"},
                    out);
    ASSERT_TRUE(orvtest::pumpUntil(
        [&] {
            bus.post("test.warmUp.overlay");
            return plat::fs::readText(out).value_or("").find("test.warmUp.overlay") != std::string::npos;
        },
        10));
    bool heard = false;
    auto token = bus.addObserver("UserDidEnableSimulatorOverlay", [&](const plat::Notification& n) {
        heard = n.userInfo.count("enabled") && n.userInfo.at("enabled").boolValue() &&
                !*n.userInfo.at("enabled").boolValue();
    });
    script.answer("Yes");
    controller->window()->closeButton()->performClick();
    EXPECT_EQ(host->enabledWrites, (std::vector<bool>{false}));
    ASSERT_TRUE(orvtest::pumpUntil([&] { return heard; }, 10));
    bus.removeObserver(token);
    // dbus-monitor may have written only the first part of the signal yet: wait for its value.
    std::string text;
    std::size_t at = std::string::npos;
    ASSERT_TRUE(orvtest::pumpUntil(
        [&] {
            text = plat::fs::readText(out).value_or("");
            at = text.find("string \"UserDidEnableSimulatorOverlay\"");
            return at != std::string::npos && text.find("boolean ", at) != std::string::npos;
        },
        10))
        << text;
    std::string body = text.substr(at, text.find("signal ", at) - at);
    EXPECT_NE(body.find("string \"enabled\""), std::string::npos) << body;
    EXPECT_NE(body.find("boolean false"), std::string::npos) << body;
}

}  // namespace
