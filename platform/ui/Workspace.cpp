#include "ui/Workspace.h"

#include "foundation/Log.h"

namespace plat {

Workspace& Workspace::shared() {
    static Workspace* w = new Workspace();  // lives for the whole process
    return *w;
}

bool Workspace::record(std::string op, std::vector<std::string> args) {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(op), std::move(args)});
    return result_;
}

bool Workspace::openURL(const std::string& url) { return record("openURL", {url}); }
bool Workspace::openFile(const std::string& path, const std::string& app) { return record("openFile", {path, app}); }
void Workspace::activateFileViewerSelectingURLs(const std::vector<std::string>& urls) { record("activateFileViewerSelectingURLs", urls); }
bool Workspace::selectFile(const std::string& path, const std::string& root) { return record("selectFile", {path, root}); }
bool Workspace::launchApplication(const std::string& name) { return record("launchApplication", {name}); }

Image Workspace::iconForFile(const std::string& path) {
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
    if (app.bundleIdentifier) d["bundleIdentifier"] = *app.bundleIdentifier;
    if (app.bundleURL) d["bundleURL"] = *app.bundleURL;
    if (app.localizedName) d["localizedName"] = *app.localizedName;
    return d;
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
