#pragma once
// The workspace: what the application asks of other applications and the Finder, recorded for
// tests, with its own notification centre.
#include <sys/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/Notification.h"
#include "graphics/Image.h"

namespace plat {

inline constexpr const char* kWorkspaceDidLaunchApplicationNotification = "NSWorkspaceDidLaunchApplicationNotification";
inline constexpr const char* kWorkspaceDidTerminateApplicationNotification = "NSWorkspaceDidTerminateApplicationNotification";
inline constexpr const char* kWorkspaceDidActivateApplicationNotification = "NSWorkspaceDidActivateApplicationNotification";
// userInfo key of those notifications: the application as a dictionary (see runningApplicationInfo).
inline constexpr const char* kWorkspaceApplicationKey = "NSWorkspaceApplicationKey";
// userInfo key of those notifications: the application's process identifier.
inline constexpr const char* kWorkspaceProcessIdentifierKey = "NSApplicationProcessIdentifier";

class Workspace {
public:
    static Workspace& shared();

    struct Call {
        std::string operation;
        std::vector<std::string> arguments;
        friend bool operator==(const Call&, const Call&) = default;
    };

    bool openURL(const std::string& url);
    // Opens a file; an application named by its program's path (a running application's
    // executableURL) gets it through its opener as a file URL, as openURLs does.
    bool openFile(const std::string& path, const std::string& application = {});
    // Opens the URLs with the application whose program is at that path; false when the recorded
    // result says so, or when that application has an opener that refuses them.
    bool openURLs(const std::vector<std::string>& urls, const std::string& applicationURL);
    // How a simulated application takes what the workspace opens with it; an empty one removes it.
    using Opener = std::function<bool(const std::vector<std::string>& urls)>;
    void setOpener(const std::string& executablePath, Opener opener);
    void activateFileViewerSelectingURLs(const std::vector<std::string>& urls);
    bool selectFile(const std::string& path, const std::string& rootPath);
    bool launchApplication(const std::string& name);
    Image iconForFile(const std::string& path);

    std::vector<RunningApplication> runningApplications() const;
    void setRunningApplications(std::vector<RunningApplication> apps);
    std::optional<RunningApplication> frontmostApplication() const;
    static Dictionary runningApplicationInfo(const RunningApplication& app);

    // The life of other processes (and ours), as the platform reports it: each posts its
    // notification on the workspace's centre, from the calling thread.
    // Lists the application (replacing an entry with its pid) and posts the launch; it may still
    // be starting up.
    void launch(RunningApplication app, bool finishedLaunching = true);
    // A listed application that was still starting up has finished.
    void finishLaunching(pid_t pid);
    // False while a listed application is starting up.
    bool isFinishedLaunching(pid_t pid) const;
    // Removes the entry, remembers the pid as terminated and posts the termination; an unknown
    // pid changes nothing.
    void terminate(pid_t pid);
    // The process has quit (terminate was called for it and it has not been launched since).
    bool isTerminated(pid_t pid) const;
    // Activation ignoring other applications: the application becomes the only active one and
    // the activation is posted; false (nothing posted) for an unknown pid, true without a post
    // when it was already active.
    bool activate(pid_t pid);

    NotificationCenter& notificationCenter() { return center_; }

    std::vector<Call> recorded() const;
    void clearRecorded();
    // What open and launch calls answer (true unless a test says otherwise).
    void setResult(bool ok);

private:
    bool record(std::string op, std::vector<std::string> args);
    bool openWith(const std::vector<std::string>& urls, const std::string& executablePath);
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<RunningApplication> apps_;
    std::vector<pid_t> terminated_, launching_;
    bool result_ = true;
    std::map<std::string, Opener> openers_;
    NotificationCenter center_;
};

}  // namespace plat
