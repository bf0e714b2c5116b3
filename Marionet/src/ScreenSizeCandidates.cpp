// Screen lengths of the older Simulator: its window only estimates the size of the simulated
// screen, which is snapped to the lengths the installed device types can have.
#include <cmath>
#include <mutex>

#include "Marionet/AXSimulatorWindow.h"
#include "OutsideFiles.h"
#include "foundation/Files.h"
#include "foundation/PropertyList.h"
#include "ui/Window.h"

namespace Marionet {

namespace {

constexpr double kFallbackScreenLengths[] = {320, 480, 536, 1136, 1024, 768};
constexpr double kFallbackScaleFactors[] = {1.0, 2.0, 0.25, 1.0 / 3, 2.0 / 3, 0.5, 0.75, 1.5};
constexpr double kSimulatorScaleFactors[] = {1.0, 0.25, 1.0 / 3, 0.5, 0.75};
// A device profile is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxProfileBytes = 1 << 20;

struct Cache {
    std::mutex mutex;
    std::map<std::string, std::set<double>> sets;
};

Cache& cache() {
    static Cache* c = new Cache;  // made once, even when first uses race; lives for the process
    return *c;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A file URL's path (percent-decoded), or the text itself when it is a plain path.
std::string pathOf(const std::string& url) {
    const std::string scheme = "file://";
    if (url.compare(0, scheme.size(), scheme) != 0) return url;
    std::string rest = url.substr(scheme.size());
    if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hexDigit(rest[i + 1]) >= 0 &&
            hexDigit(rest[i + 2]) >= 0) {
            out += char(hexDigit(rest[i + 1]) * 16 + hexDigit(rest[i + 2]));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return out;
}

// The root "/" first when the path has one, then the names between slashes.
std::vector<std::string> pathComponents(const std::string& path) {
    std::vector<std::string> out;
    if (!path.empty() && path.front() == '/') out.push_back("/");
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Entries of a folder ending with the suffix, as paths; a folder that cannot be listed has none.
std::vector<std::string> entriesEndingWith(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> out;
    for (const auto& name : plat::fs::contentsOfDirectory(folder)) {
        if (endsWith(name, suffix) && plat::fs::isSafePathComponent(name)) out.push_back(folder + "/" + name);
    }
    return out;
}

// A number that a double holds exactly.
std::optional<double> exactNumber(const plat::Value& v) {
    if (const double* d = v.real()) return *d;
    if (const std::int64_t* i = v.integer()) {
        double d = double(*i);
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && std::int64_t(d) == *i) return d;
    }
    return std::nullopt;
}

std::optional<std::pair<double, double>> screenOf(const std::string& profile) {
    auto bytes = detail::readRegularFile(profile, kMaxProfileBytes);
    if (!bytes) return std::nullopt;
    auto plist = plat::plist::parse(*bytes);
    if (!plist) return std::nullopt;
    const plat::Dictionary* top = plist->dictionary();
    if (!top || top->empty()) return std::nullopt;
    auto width = top->find("mainScreenWidth"), height = top->find("mainScreenHeight");
    if (width == top->end()) return std::nullopt;
    auto w = exactNumber(width->second);
    if (!w || height == top->end()) return std::nullopt;
    auto h = exactNumber(height->second);
    if (!h) return std::nullopt;
    return std::make_pair(*w, *h);
}

std::set<double> scan(const std::string& bundlePath) {
    std::set<double> backing{1.0};
    for (const auto& screen : plat::Screen::screens()) {
        if (screen) backing.insert(screen->backingScaleFactor());
    }
    std::set<double> scales;
    for (double b : backing) {
        for (double m : kSimulatorScaleFactors) scales.insert(b * m);
    }

    std::set<double> out;
    auto components = pathComponents(bundlePath);
    if (components.size() < 4) return out;
    std::string developer;
    for (std::size_t i = 1; i + 2 < components.size(); ++i) developer += (i > 1 ? "/" : "") + components[i];
    std::string platforms = "/" + developer + "/Platforms";
    for (const auto& platform : entriesEndingWith(platforms, "Simulator.platform")) {
        std::string deviceTypes = platform + "/Developer/Library/CoreSimulator/Profiles/DeviceTypes";
        for (const auto& deviceType : entriesEndingWith(deviceTypes, ".simdevicetype")) {
            std::string profile = deviceType + "/Contents/Resources/profile.plist";
            if (!plat::fs::exists(profile)) continue;
            auto size = screenOf(profile);
            if (!size) continue;
            for (double s : scales) {
                // Lengths that are not finite would break the set's order; they are no candidates.
                for (double length :
                     {std::round(size->first * s + 0.4), std::round(size->second * s + 0.4)}) {
                    if (std::isfinite(length)) out.insert(length);
                }
            }
        }
    }
    return out;
}

}  // namespace

std::set<double> AXSimulatorWindow::screenSizeCandidates(const std::optional<std::string>& simulatorURL) {
    if (!simulatorURL) {
        std::set<double> out;
        for (double l : kFallbackScreenLengths) {
            for (double f : kFallbackScaleFactors) out.insert(f * l);
        }
        return out;
    }
    std::string key = pathOf(*simulatorURL);
    auto& c = cache();
    {
        std::lock_guard lock(c.mutex);
        if (auto it = c.sets.find(key); it != c.sets.end()) return it->second;
    }
    std::set<double> found = scan(key);  // without the lock: it reads files
    std::lock_guard lock(c.mutex);
    return c.sets.emplace(key, std::move(found)).first->second;  // a racing first scan keeps its set
}

std::map<std::string, std::set<double>> AXSimulatorWindow::screenSizeCandidatesCache() {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    return c.sets;
}

}  // namespace Marionet
