#include "testing/desktop/RunningDesktop.h"

#include "testing/desktop/SimulatorFixtures.h"
#include "ui/Workspace.h"

namespace orvtest::desktop {

SimulatedApplication start(const AppInfo& info, const RunningOptions& options) {
    auto app = launch(info);
    auto bar = app.element->addChild("AXMenuBar");
    for (const auto& title : options.menuBarItems) bar->addChild("AXMenuBarItem", {{"AXTitle", title}});
    plat::Workspace::shared().launch(app.running, options.finishedLaunching);
    return app;
}

SimulatedApplication startXcode(pid_t pid, const RunningOptions& options) {
    return start({pid, "Xcode", "com.apple.dt.Xcode", options.shortVersion, options.bundleVersion}, options);
}

SimulatedApplication startSimulator(pid_t pid, const RunningOptions& options) {
    return start({pid, "Simulator", "com.apple.iphonesimulator", options.shortVersion, options.bundleVersion},
                 options);
}

NodePtr documentWindow(const SimulatedApplication& app, const std::string& title, const plat::Rect& frame,
                       const std::optional<std::string>& document) {
    auto w = window(app, title, frame);
    if (document) w->set("AXDocument", *document);
    publishWindow(w);
    return w;
}

NodePtr popoverWindow(const SimulatedApplication& app, const plat::Rect& frame) {
    auto w = plat::ax::Node::make("AXWindow", {{"AXSubrole", "AXUnknown"}});
    w->setFrame(frame);
    app.element->addChild(w);
    w->addChild("AXPopover")->setFrame(frame);
    publishWindow(w, solidPicture(frame.size, kPopoverColour),
                  plat::ws::windowLevelForKey(plat::ws::LevelKey::floating));
    return w;
}

NodePtr sheet(const NodePtr& window, const plat::Rect& frame) {
    return window->addChild("AXSheet")->setFrame(frame);
}

void quit(const SimulatedApplication& app) {
    auto server = plat::ws::Server::current();
    for (auto number : server->windowNumbers()) {
        auto info = server->window(number);
        if (info && info->ownerPid == app.pid) server->removeWindow(number);
    }
    plat::ax::Desktop::current()->terminate(app.pid);
    plat::Workspace::shared().terminate(app.pid);
}

}  // namespace orvtest::desktop
