/*
 * Locates an application's folder on disk and answers questions about its information dictionary
 * and resources. The program's own bundle is built at the first request, from an environment
 * variable or the path of the running executable, and kept in one shared slot; a mutex covers both
 * building and replacing it. Opening a folder parses its Info.plist once, so key lookups use
 * memory, while a resource lookup asks the file system each time.
 */
#include "foundation/Bundle.h"

#include <cstdlib>
#include <limits.h>
#include <mutex>
#include <unistd.h>

#include "foundation/Files.h"
#include "foundation/PropertyList.h"

namespace plat {

namespace {

std::mutex& mainMutex() {
    // Allocated once and not freed, so a call made while other statics are being destroyed still
    // finds a live mutex.
    static auto* m = new std::mutex;
    return *m;
}

std::shared_ptr<Bundle>& mainBundle() {
    static auto* b = new std::shared_ptr<Bundle>;
    return *b;
}

std::string bundleParentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    // A path such as "/a" gives "/", so repeated steps up end at the root rather than at an empty
    // string.
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// <bundle>/Contents/MacOS/<program> → <bundle>
std::string bundlePathOfExecutable() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, hence the explicit length. From /opt/A/Contents/MacOS/a
    // the three steps up give /opt/A.
    std::string exe(buffer, size_t(n));
    return bundleParentOf(bundleParentOf(bundleParentOf(exe)));
}

}  // namespace

std::shared_ptr<Bundle> Bundle::main() {
    std::lock_guard lock(mainMutex());
    auto& bundle = mainBundle();
    if (!bundle) {
        std::string path;
        if (const char* dir = std::getenv("ORV_BUNDLE_DIR"); dir && *dir) path = dir;
        else path = bundlePathOfExecutable();
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        bundle = open(path);
        // With no folder at the path, callers still get a bundle with an empty dictionary.
        if (!bundle) bundle = withInfo({}, path);
    }
    return bundle;
}

void Bundle::setMain(std::shared_ptr<Bundle> bundle) {
    std::lock_guard lock(mainMutex());
    // Storing null makes the next main() work the bundle out again.
    mainBundle() = std::move(bundle);
}

std::shared_ptr<Bundle> Bundle::open(const std::string& path) {
    bool isDirectory = false;
    if (path.empty() || !fs::exists(path, &isDirectory) || !isDirectory) return nullptr;
    auto bundle = std::make_shared<Bundle>();
    bundle->path_ = path;
    if (auto bytes = fs::readFile(path + "/Contents/Info.plist")) {
        if (auto info = plist::parse(*bytes); info && info->dictionary()) bundle->info_ = *info->dictionary();
    }
    return bundle;
}

std::shared_ptr<Bundle> Bundle::withInfo(Dictionary info, std::string path) {
    auto bundle = std::make_shared<Bundle>();
    bundle->path_ = std::move(path);
    bundle->info_ = std::move(info);
    return bundle;
}

std::string Bundle::resourcePath() const { return path_ + "/Contents/Resources"; }

std::string Bundle::frameworksPath() const { return path_ + "/Contents/Frameworks"; }

Value Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    auto it = info_.find(key);
    return it == info_.end() ? Value() : it->second;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    auto it = info_.find("CFBundleIdentifier");
    // An identifier that is not a string counts as absent.
    if (it != info_.end() && it->second.string()) return *it->second.string();
    return std::nullopt;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& ext) const {
    if (path_.empty()) return std::nullopt;
    std::string file = ext.empty() ? name : name + "." + ext;
    // The name may come from outside data; it must stay inside Resources.
    if (!fs::isSafePathComponent(file)) return std::nullopt;
    std::string path = resourcePath() + "/" + file;
    bool isDirectory = false;
    if (!fs::exists(path, &isDirectory)) return std::nullopt;
    return path;
}

}  // namespace plat
