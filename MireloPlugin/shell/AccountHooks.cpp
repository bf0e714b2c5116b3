/*
 * Fills the shell's hook table with the About window, the popover closer and the update prompt,
 * and sets the opener the Workspace uses for "TextEdit". The two nibs are registered at once,
 * while the hooks are lambdas that make their objects only when called.
 */
#include "shell/AccountHooks.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "foundation/Log.h"
#include "ui/Workspace.h"

extern char** environ;

#include "shell/AboutController.h"
#include "shell/PopoverCloser.h"
#include "shell/ShellHooks.h"
#include "shell/UpdatePluginController.h"

namespace mirelo {

void installAccountHooks() {
    AboutController::registerNib();
    UpdatePluginController::registerNib();
    auto& hooks = shellHooks();
    hooks.showAbout = [] {
        if (auto about = AboutController::shared()) about->showWindow();
    };
    hooks.makePopoverCloser = [](const std::shared_ptr<MireloPlugin>&) -> std::shared_ptr<plat::Object> {
        return PopoverCloser::make();
    };
    hooks.checkNewVersion = [](LoginScreen& screen, const MireloVersion& version) {
        // The hook gets a bare reference, but the prompt needs shared ownership. It is recovered
        // through the plat::Object base, and stays null for a screen that is no such object or has
        // no shared owner.
        auto* object = dynamic_cast<plat::Object*>(&screen);
        auto page = object ? std::dynamic_pointer_cast<LoginScreen>(object->weak_from_this().lock()) : nullptr;
        if (page)
            LoginUpdatePrompt::checkNewVersion(version, page);
        else if (version.version != AppVersion::shortVersion())
            screen.setVersionChecked(true);  // a screen without a prompt notes the version once
    };
}

void installDesktopFileOpener() {
    plat::Workspace::shared().setOpener("TextEdit", [](const std::vector<std::string>& urls) {
        constexpr std::string_view kFileScheme = "file://";
        // An empty list counts as not opened. One failed start makes the whole result false, yet
        // the remaining files are still tried.
        bool opened = !urls.empty();
        for (const auto& url : urls) {
            std::string path = url.starts_with(kFileScheme) ? url.substr(kFileScheme.size()) : url;
            std::string program = "xdg-open";
            char* argv[] = {program.data(), path.data(), nullptr};
            pid_t pid = -1;
            if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
                plat::log("xdg-open could not be started for " + path);
                opened = false;
                continue;
            }
            // The opener may stay as long as the viewer it starts: it is reaped aside.
            std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
        }
        return opened;
    });
}

}  // namespace mirelo
