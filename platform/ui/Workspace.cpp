/*
 * Records what the application asks of the desktop and keeps the list of running applications it
 * is told about. An open call is recorded first and goes on only if the preset result is true: a
 * single URL to xdg-open in a child process, files and URL lists to the opener function registered
 * for the program's path. Launch, termination and activation change the list under the mutex and
 * post their notification after releasing it, so that an observer can call the workspace again
 * without a deadlock.
 */
#include "ui/Workspace.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "foundation/Log.h"

extern char** environ;

namespace plat {

Workspace& Workspace::shared() {
    static Workspace* w = new Workspace();  // lives for the whole process
    return *w;
}

// The call is kept even when the answer is false, so refused calls show up in recorded() too.
bool Workspace::record(std::string op, std::vector<std::string> args) {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(op), std::move(args)});
    return result_;
}

namespace {

// Links handed to the desktop's opener whose opener has not ended yet.
std::atomic<int> gOpenersRunning{0};
constexpr int kMaxOpenersRunning = 8;

// A link as the log shows it: its scheme and host only. Its path, query and user part may hold a
// sign-in token ("/auth/<token>?url=..."), a password or a session, and no log line carries those.
std::string loggedLink(std::string_view link) {
    const auto scheme = link.find("://");
    if (scheme == std::string_view::npos) {
        // No link at all ("--help") is shown as it is, cut short; another scheme by its name.
        if (const auto colon = link.find(':'); colon != std::string_view::npos)
            return std::string(link.substr(0, std::min<std::size_t>(colon, 32))) + ":...";
        return std::string(link.substr(0, 64));
    }
    std::string_view rest = link.substr(scheme + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The last @ counts, so a user part that itself contains one is cut off whole.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string shown = std::string(link.substr(0, scheme + 3)) + std::string(authority);
    // rest still includes the user part, so the dots also appear when that was the only thing left
    // out.
    if (authority.size() < rest.size()) shown += "/...";
    return shown;
}

// The desktop's opener (`xdg-open`, found on PATH) started with the link as its only argument,
// never through a shell; a thread of its own waits for it, so no caller waits. Failures are logged,
// with the link as loggedLink shows it.
void openWithDesktop(const std::string& link) {
    const std::string url = loggedLink(link);
    // A link is no option of the opener.
    if (link.empty() || link.front() == '-') {
        log("Cannot open \"" + url + "\": not a link");
        return;
    }
    // Counting before comparing keeps two threads from both taking the last place. With 8 running,
    // fetch_add returns 8 and the count is taken back; a failed start and the waiting thread give
    // their place back as well.
    if (gOpenersRunning.fetch_add(1) >= kMaxOpenersRunning) {
        gOpenersRunning.fetch_sub(1);
        log("Cannot open \"" + url + "\": " + std::to_string(kMaxOpenersRunning) + " links are still opening");
        return;
    }
    // argv wants writable characters, so it points into these local strings, which must live until
    // posix_spawnp returns.
    std::string program = "xdg-open", argument = link;
    char* argv[] = {program.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The opener reads an empty standard input instead of sharing this process's.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so the message below is made from it and not
    // from errno.
    const int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        gOpenersRunning.fetch_sub(1);
        log("Cannot open \"" + url + "\": xdg-open did not start (" + std::string(strerror(error)) + ")");
        return;
    }
    // Waiting also reaps the child, which would otherwise stay a zombie. The thread outlives this
    // call, so it takes pid and url by value.
    std::thread([pid, url] {
        int status = 0;
        pid_t ended;
        // A signal can interrupt the wait before the child has ended; then it starts again.
        do ended = waitpid(pid, &status, 0);
        while (ended < 0 && errno == EINTR);
        gOpenersRunning.fetch_sub(1);
        // A child killed by a signal is logged as 128 plus the signal's number, as shells do:
        // signal 9 gives 137.
        if (ended != pid) log("Cannot open \"" + url + "\": xdg-open was lost");
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            log("Cannot open \"" + url + "\": xdg-open ended with status " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
    }).detach();
}

}  // namespace

// True means the link was passed on; whether the opener starts or succeeds appears only in the
// log.
bool Workspace::openURL(const std::string& url) {
    if (!record("openURL", {url})) return false;
    openWithDesktop(url);
    return true;
}
bool Workspace::openFile(const std::string& path, const std::string& app) {
    if (!record("openFile", {path, app})) return false;
    return openWith({"file://" + path}, app);
}

bool Workspace::openURLs(const std::vector<std::string>& urls, const std::string& applicationURL) {
    // The recorded arguments are the URLs in order, with the application as the last one.
    auto args = urls;
    args.push_back(applicationURL);
    if (!record("openURLs", std::move(args))) return false;
    return openWith(urls, applicationURL);
}

// Outside the lock: the opener is the other application and may ask the workspace again.
bool Workspace::openWith(const std::vector<std::string>& urls, const std::string& executablePath) {
    Opener opener;
    {
        std::lock_guard lock(mutex_);
        if (auto it = openers_.find(executablePath); it != openers_.end()) opener = it->second;
    }
    // With no opener registered for that path the request counts as accepted.
    return opener ? opener(urls) : true;
}

void Workspace::setOpener(const std::string& executablePath, Opener opener) {
    std::lock_guard lock(mutex_);
    if (opener) openers_[executablePath] = std::move(opener);
    else openers_.erase(executablePath);
}
// This call and the next two are recorded and have no other effect here.
void Workspace::activateFileViewerSelectingURLs(const std::vector<std::string>& urls) { record("activateFileViewerSelectingURLs", urls); }
bool Workspace::selectFile(const std::string& path, const std::string& root) { return record("selectFile", {path, root}); }
bool Workspace::launchApplication(const std::string& name) { return record("launchApplication", {name}); }

Image Workspace::iconForFile(const std::string& path) {
    // The picture is a blank 32 by 32 whatever the path.
    record("iconForFile", {path});
    return Image::blank({32, 32});
}

std::vector<RunningApplication> Workspace::runningApplications() const {
    std::lock_guard lock(mutex_);
    return apps_;
}

void Workspace::setRunningApplications(std::vector<RunningApplication> apps) {
    std::lock_guard lock(mutex_);
    apps_ = std::move(apps);
}

std::optional<RunningApplication> Workspace::frontmostApplication() const {
    std::lock_guard lock(mutex_);
    for (auto& a : apps_)
        if (a.active) return a;
    return std::nullopt;
}

Dictionary Workspace::runningApplicationInfo(const RunningApplication& app) {
    Dictionary d{{"processIdentifier", Value(long(app.processIdentifier))}, {"active", Value(app.active)}};
    // Details the application lacks get no entry, so readers must expect these three keys to be
    // missing.
    if (app.bundleIdentifier) d["bundleIdentifier"] = *app.bundleIdentifier;
    if (app.bundleURL) d["bundleURL"] = *app.bundleURL;
    if (app.localizedName) d["localizedName"] = *app.localizedName;
    return d;
}

namespace {
Dictionary applicationUserInfo(const RunningApplication& app) {
    return {{kWorkspaceApplicationKey, Workspace::runningApplicationInfo(app)},
            {kWorkspaceProcessIdentifierKey, Value(long(app.processIdentifier))}};
}
}  // namespace

void Workspace::launch(RunningApplication app, bool finishedLaunching) {
    {
        std::lock_guard lock(mutex_);
        // The system can give an old pid to a new process, so a launch clears the terminated mark.
        std::erase(terminated_, app.processIdentifier);
        // Erased before it may be added again, so a pid launched twice while starting up is listed
        // once and one finishLaunching settles it.
        std::erase(launching_, app.processIdentifier);
        if (!finishedLaunching) launching_.push_back(app.processIdentifier);
        auto it = std::find_if(apps_.begin(), apps_.end(),
                               [&](const auto& a) { return a.processIdentifier == app.processIdentifier; });
        if (it != apps_.end()) *it = app;
        else apps_.push_back(app);
    }
    center_.post(kWorkspaceDidLaunchApplicationNotification, nullptr, applicationUserInfo(app));
}

void Workspace::finishLaunching(pid_t pid) {
    std::lock_guard lock(mutex_);
    std::erase(launching_, pid);
}

bool Workspace::isFinishedLaunching(pid_t pid) const {
    std::lock_guard lock(mutex_);
    // A pid that was never launched also counts as finished.
    return std::find(launching_.begin(), launching_.end(), pid) == launching_.end();
}

void Workspace::terminate(pid_t pid) {
    RunningApplication gone;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(apps_.begin(), apps_.end(), [&](const auto& a) { return a.processIdentifier == pid; });
        if (it == apps_.end()) return;
        // Copied before erasing, which invalidates the iterator; the notification needs the
        // details afterwards.
        gone = *it;
        apps_.erase(it);
        terminated_.push_back(pid);
    }
    center_.post(kWorkspaceDidTerminateApplicationNotification, nullptr, applicationUserInfo(gone));
}

bool Workspace::isTerminated(pid_t pid) const {
    std::lock_guard lock(mutex_);
    return std::find(terminated_.begin(), terminated_.end(), pid) != terminated_.end();
}

bool Workspace::activate(pid_t pid) {
    RunningApplication activated;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(apps_.begin(), apps_.end(), [&](const auto& a) { return a.processIdentifier == pid; });
        if (it == apps_.end()) return false;
        if (it->active) return true;
        // The flags change before the copy is taken, so the notification describes the application
        // as already active. With pid 10 active, activating 20 clears the flag of 10 and sets that
        // of 20 in one pass.
        for (auto& a : apps_) a.active = a.processIdentifier == pid;
        activated = *it;
    }
    center_.post(kWorkspaceDidActivateApplicationNotification, nullptr, applicationUserInfo(activated));
    return true;
}

std::vector<Workspace::Call> Workspace::recorded() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void Workspace::clearRecorded() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void Workspace::setResult(bool ok) {
    std::lock_guard lock(mutex_);
    result_ = ok;
}

}  // namespace plat
