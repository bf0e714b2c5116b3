/*
 * Makes folders under the home folder, writes cache files, reads version strings from bundles,
 * logs errors and handles path, id and text strings. The path helpers work on the text alone and
 * do not look at the disk; ensureHomeFolder uses one of them to build its path. The version
 * functions all end in infoString, and those for a running application first have to find its
 * bundle. Missing values come back as nothing and are not logged.
 */
#include "utilities/FilesystemUtils.h"

#include <sys/stat.h>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Text.h"
#include "utilities/AppIdentity.h"
#include "utilities/defaults/OrveltUserDefaults.h"

namespace mirelo {

void FilesystemUtils::ensureHomeFolder(const std::string& subpath) {
    std::string path = appendingPathComponent(plat::fs::homeFolder(), subpath);
    // Anything at the path ends the call, a plain file too, so the list below is reset only when
    // the folder is absent.
    if (plat::fs::exists(path)) return;
    // The synced-projects list describes the data folder and the design cache; a new one of either
    // starts without it. Other folders inside the data folder leave it alone.
    if (subpath == ".orvelt" || subpath == ".orvelt/xbundles") {
        // Cleared before the folder is made, so a new folder does not appear beside an old list.
        OrveltUserDefaults::standard().set(plat::Value(), "sync_project_ids");
    }
    // Parents are not created, so ".orvelt" has to exist before ".orvelt/xbundles" is asked for.
    // The mode gives access to the owner alone.
    plat::fs::createDirectory(path, false, 0700);
}

bool FilesystemUtils::writeCacheFile(const std::string& path, const plat::Data& bytes, std::size_t maxReadableBytes) {
    // The old content is read just to learn whether it can be, under the caller's limit, and then
    // dropped. A path with nothing there goes straight to the write.
    if (plat::fs::exists(path) && !plat::fs::readRegularFile(path, maxReadableBytes)) {
        plat::log("Cache file left as it is, it cannot be read: " + path);
        return false;
    }
    if (plat::fs::writeAtomically(path, bytes, 0600)) return true;
    plat::log("Cache file not written: " + path);
    return false;
}

static std::optional<std::string> infoString(const plat::Bundle& bundle, const std::string& key) {
    return bundle.objectForInfoDictionaryKey(key).stringValue();
}

std::optional<std::string> shortVersion(const plat::Bundle& bundle) {
    return infoString(bundle, "CFBundleShortVersionString");
}

static std::optional<std::string> runningAppVersion(const plat::RunningApplication& app, const std::string& key) {
    std::shared_ptr<plat::Bundle> bundle = app.bundle;
    // A bundle already attached to the application is preferred; otherwise one is opened from its
    // URL. With neither there is no version.
    if (!bundle) {
        if (!app.bundleURL) return std::nullopt;
        bundle = plat::Bundle::open(*app.bundleURL);
    }
    if (!bundle) return std::nullopt;
    return infoString(*bundle, key);
}

std::optional<std::string> shortVersion(const plat::RunningApplication& app) {
    return runningAppVersion(app, "CFBundleShortVersionString");
}

std::optional<std::string> bundleVersion(const plat::RunningApplication& app) {
    return runningAppVersion(app, "CFBundleVersion");
}

void errorLogPrinter(const plat::Error& error, std::string_view function, std::string_view file, long line) {
    std::string_view name = file;
    // A path without a slash is kept whole.
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    plat::logLines({"", "*********** ERROR ***********", "File: " + std::string(name), "Function: " + std::string(function),
                    "Line: " + std::to_string(line), "Error: " + error.localizedDescription(),
                    "Code: " + std::to_string(error.code), "*****************************"});
}

bool isSafeDesignId(std::string_view id) {
    // front() needs a character to look at, so the component check has to come first.
    if (!plat::fs::isSafePathComponent(id) || id.front() == '.') return false;
    const std::string database = std::string(kReverseDomainPrefix) + ".db.plist";
    if (id == database || id == database + ".lock" || id == "GetProjectsResponse.json") return false;
    // A prefix test: whatever follows "GetBundlesResponse", the id is refused.
    return id.rfind("GetBundlesResponse", 0) != 0;
}

// Joins with exactly one slash: "/a/" and "/b/" give "/a/b". Slashes inside either part are left
// as they are.
std::string appendingPathComponent(std::string_view path, std::string_view component) {
    std::string result(path);
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    size_t start = 0;
    while (start < component.size() && component[start] == '/') ++start;
    std::string_view rest = component.substr(start);
    // A component that is empty or all slashes adds nothing, unless the path is empty too; then it
    // is returned unchanged.
    if (rest.empty()) return result.empty() ? std::string(component) : result;
    if (result.empty()) return std::string(rest);
    // After the trimming above, only the root still ends in a slash.
    if (result != "/") result += '/';
    result += rest;
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

std::optional<std::string> appendingPathExtension(std::string_view path, std::string_view extension) {
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // There is no file name to extend in an empty path or the root, and a name ending in "~" is
    // refused as well.
    if (p.empty() || p == "/" || p.back() == '~') return std::nullopt;
    if (extension.find('/') != std::string_view::npos) return std::nullopt;
    if (extension.empty()) return p;
    // An extension already there is kept: "a.txt" and "bak" give "a.txt.bak".
    return p + "." + std::string(extension);
}

// Components as the platform splits them: a leading "/" is a component of its own, empty ones
// between repeated slashes are dropped.
static std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> parts;
    if (path.empty()) return parts;
    if (path.front() == '/') parts.emplace_back("/");
    size_t i = 0;
    while (i < path.size()) {
        size_t next = path.find('/', i);
        if (next == std::string_view::npos) next = path.size();
        // Skips the empty stretch before a leading slash and between doubled ones, so "/a//b"
        // gives "/", "a" and "b".
        if (next > i) parts.emplace_back(path.substr(i, next - i));
        i = next + 1;
    }
    return parts;
}

bool containsPathComponent(std::string_view path, std::string_view name) {
    auto parts = pathComponents(path);
    if (parts.empty()) return false;
    const std::string& last = parts.back();
    std::string wanted = plat::text::lowercased(name);
    for (const auto& part : parts) {
        // The last component does not count: in "/Users/me/a.txt" the name "users" is found,
        // whatever its case, but "a.txt" is not.
        if (part == last) continue;
        if (plat::text::lowercased(part) == wanted) return true;
    }
    return false;
}

std::string truncated(std::string_view text, std::size_t n) {
    if (plat::text::characterCount(text) <= n) return std::string(text);
    // The dots come on top of n: eight letters cut to 5 give "abcde...", again eight characters.
    return plat::text::prefixCharacters(text, n) + "...";
}

std::vector<std::string> removingDuplicates(const std::vector<std::string>& texts) {
    std::vector<std::string> result;
    for (const auto& t : texts) {
        bool seen = false;
        for (const auto& r : result) {
            // Compares with every text kept so far, so the time grows with the square of the list.
            // A precomposed "é" and "e" with a combining accent count as one, in the spelling that
            // came first.
            if (plat::text::canonicallyEqual(r, t)) {
                seen = true;
                break;
            }
        }
        if (!seen) result.push_back(t);
    }
    return result;
}

}  // namespace mirelo
