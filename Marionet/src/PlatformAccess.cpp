#include "PlatformAccess.h"

#include <algorithm>
#include <atomic>

#include <mutex>

#include "Marionet/SystemSettings.h"
#include "ui/Workspace.h"

namespace Marionet::detail {

std::optional<plat::RunningApplication> runningApplication(pid_t pid) {
    for (auto& app : plat::Workspace::shared().runningApplications()) {
        if (app.processIdentifier == pid) return app;
    }
    return std::nullopt;
}

void activateUnlessActive(pid_t pid) {
    // The workspace is read, changed and written back; two activations must not interleave.
    static std::mutex activating;
    std::lock_guard<std::mutex> lock(activating);
    auto& workspace = plat::Workspace::shared();
    auto apps = workspace.runningApplications();
    auto it =
        std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.processIdentifier == pid; });
    if (it == apps.end() || it->active) return;
    // Ignoring other applications: whichever was active gives way.
    for (auto& app : apps) app.active = app.processIdentifier == pid;
    workspace.setRunningApplications(std::move(apps));
}

}  // namespace Marionet::detail

// ---------------------------------------------------------------------------------------------

namespace Marionet::SystemSettings {

namespace {
std::atomic<double> appKit{2113.0};
std::atomic<ScrollerStyle> scrollerStyle{ScrollerStyle::overlay};
}  // namespace

double appKitVersionNumber() { return appKit.load(); }
void setAppKitVersionNumber(double version) { appKit.store(version); }
ScrollerStyle preferredScrollerStyle() { return scrollerStyle.load(); }
void setPreferredScrollerStyle(ScrollerStyle style) { scrollerStyle.store(style); }

}  // namespace Marionet::SystemSettings

namespace Marionet::detail {

double appKitVersionNumber() { return SystemSettings::appKitVersionNumber(); }
bool legacyScrollerStyle() {
    return SystemSettings::preferredScrollerStyle() == SystemSettings::ScrollerStyle::legacy;
}

}  // namespace Marionet::detail
