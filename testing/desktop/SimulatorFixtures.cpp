/*
 * Links windows of the simulated desktop to the window server and builds the two kinds of
 * Simulator window on top of that link. Each make() launches the application, builds the window
 * and its children, and publishes last, because publishing copies the title and owner as they are
 * then. The frame is not left to such a copy: the server reads and writes it through the node. The
 * desktop, window server and workspace used are the shared current ones, so a desktop and a server
 * must be in place first.
 */
#include "testing/desktop/SimulatorFixtures.h"

#include <algorithm>
#include <cmath>

#include "graphics/BitmapContext.h"
#include "graphics/Color.h"
#include "graphics/GraphicsContext.h"
#include "testing/desktop/XcodeFixtures.h"
#include "ui/Workspace.h"

namespace orvtest::desktop {

using plat::Value;
using plat::ax::Node;

namespace {

// A window picture: the title bar's strip on top of the simulated screen's colour.
plat::Image simulatorPicture(const plat::Rect& frame, double titleBar) {
    // At least one pixel each way, so an empty frame still gives a bitmap.
    int w = std::max(1, int(std::lround(frame.width()))), h = std::max(1, int(std::lround(frame.height())));
    plat::BitmapContext bc(w, h);
    auto& ctx = bc.context();
    ctx.setFillColor(colour(kSimulatedScreenColour));
    ctx.fillRect(plat::Rect(0, 0, w, h));
    // For a window 400 by 480 with a title bar of 46, the strip covers y 434 to 480.
    ctx.setFillColor(colour(kTitleBarColour));
    ctx.fillRect(plat::Rect(0, h - titleBar, w, titleBar));  // the bitmap's y grows upward
    return bc.makeImage();
}

}  // namespace

plat::ws::WindowID publishWindow(const NodePtr& window, plat::Image picture, int level) {
    auto number = window ? window->windowNumber() : std::nullopt;
    // Checked before the cast to WindowID: a number past 32 bits is refused rather than narrowed
    // into some other window's. 0 is the failure result, so it cannot be a window's number either.
    if (!number || *number <= 0 || *number > std::int64_t(UINT32_MAX)) return 0;
    // The server keeps the two closures below, and a strong pointer in them would hold a closed
    // window alive. Once the node is gone, reading gives no bounds and writing does nothing.
    std::weak_ptr<Node> weak = window;
    plat::ws::WindowSpec spec;
    spec.number = plat::ws::WindowID(*number);
    spec.ownerPid = window->pid();
    spec.name = window->get("AXTitle").stringValue().value_or("");
    if (auto app = plat::ax::Desktop::current()->application(spec.ownerPid)) {
        spec.ownerName = app->get("AXTitle").stringValue().value_or("");
    }
    spec.level = level;
    spec.bounds = window->frame().value_or(plat::Rect());
    spec.picture = std::move(picture);
    spec.readBounds = [weak]() -> std::optional<plat::Rect> {
        auto node = weak.lock();
        return node ? node->frame() : std::nullopt;
    };
    spec.writeBounds = [weak](const plat::Rect& r) {
        if (auto node = weak.lock()) node->setFrame(r);
    };
    auto server = plat::ws::Server::current();
    const plat::ws::WindowID added = server->addWindow(std::move(spec));
    // A closed window leaves the server's lists, as on the platform.
    std::weak_ptr<plat::ws::Server> weakServer = server;
    // Only a window the server accepted gets the handler. Otherwise closing a node that was
    // refused would remove the window already listed under that number.
    if (added) window->onClose([weakServer, added] {
        if (auto s = weakServer.lock()) s->removeWindow(added);
    });
    return added;
}

void publishWindows() {
    auto server = plat::ws::Server::current();
    for (const auto& app : plat::ax::Desktop::current()->applications()) {
        for (const auto& child : app->children()) {
            auto number = child->windowNumber();
            // Only direct children of an application are considered. Skipping listed numbers makes
            // repeated calls harmless and keeps the pictures of windows published earlier.
            if (child->role() == "AXWindow" && number && !server->hasWindow(plat::ws::WindowID(*number))) {
                publishWindow(child);
            }
        }
    }
}

plat::Image solidPicture(plat::Size size, plat::RGBA8 c, double scale) {
    int w = std::max(1, int(std::lround(size.width * scale))),
        h = std::max(1, int(std::lround(size.height * scale)));
    // The bitmap is sized in pixels but filled in points, as the context carries the scale: 100 by
    // 50 points at scale 2 make 200 by 100 pixels.
    plat::BitmapContext bc(w, h, scale);
    bc.context().setFillColor(colour(c));
    bc.context().fillRect(plat::Rect(0, 0, size.width, size.height));
    return bc.makeImage();
}

SimulatedApplication launchSimulator(const FakeXcode& xcode, pid_t pid) {
    auto running = xcode.runningSimulator(pid);
    // Without a bundle the dictionary is empty and each lookup below takes its fallback, as it
    // does for a key whose value is not a string.
    auto info = running.bundle ? running.bundle->infoDictionary() : plat::Dictionary{};
    auto text = [&](const char* key, const char* fallback) {
        auto it = info.find(key);
        return it != info.end() && it->second.string() ? *it->second.string() : std::string(fallback);
    };
    SimulatedApplication app =
        launch({pid, "Simulator", text("CFBundleIdentifier", "com.apple.iphonesimulator"),
                text("CFBundleShortVersionString", "10.0"), text("CFBundleVersion", "1")});
    // launch() made a bundle and record of its own; the installation's replace them, so that the
    // application and the workspace entry describe the same bundle.
    app.bundle = running.bundle;
    app.running = running;
    auto& workspace = plat::Workspace::shared();
    auto apps = workspace.runningApplications();
    // Removing entries with this pid first keeps it listed once. The list is set as a whole, so
    // the other applications are carried over in the copy.
    apps.erase(
        std::remove_if(apps.begin(), apps.end(), [&](const auto& a) { return a.processIdentifier == pid; }),
        apps.end());
    apps.push_back(running);
    workspace.setRunningApplications(std::move(apps));
    return app;
}

OlderSimulatorWindowFixture OlderSimulatorWindowFixture::make(const FakeXcode& xcode, const Options& o,
                                                              pid_t pid) {
    OlderSimulatorWindowFixture f;
    f.app = launchSimulator(xcode, pid);
    f.window = desktop::window(f.app, o.title, o.frame);
    const plat::Rect& v = o.visibleFrame;
    f.scrollArea = f.window->addChild("AXScrollArea")->setFrame(v);
    // The content lies scrolled by the bars' fractions of what does not fit.
    plat::Rect contentFrame(v.x() - o.scroll.x * std::max(0.0, o.content.width - v.width()),
                            v.y() - o.scroll.y * std::max(0.0, o.content.height - v.height()),
                            o.content.width, o.content.height);
    // By default 667 - 400 = 267 points do not fit; half of that is scrolled away, so the image
    // starts at y 170 - 133.5 = 36.5. Nothing overflows sideways and x stays 110.
    f.content = f.scrollArea->addChild("AXImage", {{"AXDescription", "screen"}})->setFrame(contentFrame);
    f.scrollArea->set("AXContents", plat::Array{Value(f.content)});
    constexpr double kBarWidth = 15;
    // The knob's length: the bar's times the visible share of the screen, the whole bar when it fits.
    auto knob = [](double bar, double content) { return content > bar ? bar * bar / content : bar; };
    // The bars lie inside the visible area, along its bottom and right edges, and overlap in the
    // corner. The default width of 375 fits, so this knob fills its bar.
    f.horizontalBar = scrollBar(f.scrollArea, Orientation::horizontal,
                                plat::Rect(v.x(), v.maxY() - kBarWidth, v.width(), kBarWidth),
                                knob(v.width(), o.content.width), o.scroll.x);
    // By default the knob is 400 * 400 / 667, about 240 points long.
    f.verticalBar = scrollBar(f.scrollArea, Orientation::vertical,
                              plat::Rect(v.maxX() - kBarWidth, v.y(), kBarWidth, v.height()),
                              knob(v.height(), o.content.height), o.scroll.y);
    // Relies on scrollBar() making the knob the bar's first child.
    f.horizontalKnob = f.horizontalBar->children().front();
    f.verticalKnob = f.verticalBar->children().front();
    // The title bar's height is the gap above the scroll area, 170 - 124 = 46 by default.
    f.number = publishWindow(f.window, simulatorPicture(o.frame, v.y() - o.frame.y()));
    return f;
}

LaterSimulatorWindowFixture LaterSimulatorWindowFixture::make(const FakeXcode& xcode, const Options& o,
                                                              pid_t pid) {
    LaterSimulatorWindowFixture f;
    f.app = launchSimulator(xcode, pid);
    f.window = desktop::window(f.app, o.title, o.frame);
    f.controls =
        desktop::group(f.window, plat::Rect(o.frame.x(), o.frame.y(), o.frame.width(), 22), "controls");
    // When no rectangle is given, the contentGroup member stays null and the controls are the only
    // group.
    if (o.contentGroup) {
        f.contentGroup = desktop::group(f.window, *o.contentGroup);
        f.contentGroup->set("AXSubrole", "iOSContentGroup");
    }
    // The 22 matches the height of the controls group, so the strip in the picture lies where that
    // group does; by default 700 points of screen colour remain below it.
    f.number = publishWindow(f.window, simulatorPicture(o.frame, 22));
    return f;
}

}  // namespace orvtest::desktop
