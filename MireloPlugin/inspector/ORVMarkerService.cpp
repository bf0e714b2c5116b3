#include "inspector/ORVMarkerService.h"

#include <sys/stat.h>

#include <cerrno>
#include <unordered_map>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Log.h"

namespace mirelo {

namespace {

constexpr const char* kMarkersUserDataFolder = ".orvelt/userdata";
constexpr const char* kMarkersFileName = "markers.config";

std::string markersFolderOf(const std::string& bundleId) {
    return plat::fs::homeFolder() + "/" + kMarkersUserDataFolder + "/" + bundleId;
}

// Nothing at the path, or a regular file that the rename may replace. A folder, link, pipe or
// anything else a user put there stays untouched.
bool markersFileMayBeReplaced(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

}  // namespace

std::optional<std::string> ORVMarkerService::markersPath(const std::string& bundleId) {
    if (!plat::fs::isSafePathComponent(bundleId)) return std::nullopt;
    return markersFolderOf(bundleId) + "/" + kMarkersFileName;
}

std::string ORVMarkerService::markersJSON(const Layer& rootLayer) {
    // Identifiers in the order first met, each with the marker met last. Depth first, each layer
    // before its own sublayers, without recursion: a design may nest deeper than the stack allows.
    std::vector<std::pair<std::string_view, MarkerType>> marks;
    std::unordered_map<std::string_view, std::size_t> positions;
    std::vector<std::pair<const Layer*, std::size_t>> path{{&rootLayer, 0}};
    while (!path.empty()) {
        auto& [layer, next] = path.back();
        if (next == layer->layers.size()) {
            path.pop_back();
            continue;
        }
        const Layer* child = layer->layers[next++].get();
        if (!child) continue;
        if (child->identifier && child->marker) {
            auto [at, added] = positions.try_emplace(*child->identifier, marks.size());
            if (added)
                marks.emplace_back(*child->identifier, *child->marker);
            else
                marks[at->second].second = *child->marker;
        }
        path.emplace_back(child, 0);
    }
    if (marks.empty()) return "{\n}";
    std::string text = "{\n";
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (i) text += ",\n";
        text += "  ";
        plat::json::appendString(text, marks[i].first);
        text += " : ";
        plat::json::appendString(text, markerRawValue(marks[i].second));
    }
    text += "\n}";
    return text;
}

void ORVMarkerService::saveMarkers(const LayerPtr& rootLayer, const std::string& bundleId) {
    auto path = markersPath(bundleId);
    if (!rootLayer || !path) return;
    const std::string folder = markersFolderOf(bundleId);
    if (!plat::fs::exists(folder)) plat::fs::createDirectory(folder, true, 0700);
    const std::string text = markersJSON(*rootLayer);
    // The write replaces the old file in one rename, so a failed write leaves the last marks.
    if (!markersFileMayBeReplaced(*path)) return;
    if (plat::fs::writeAtomically(*path, std::string_view(text), 0600)) plat::log("Markers configuration saved!");
}

}  // namespace mirelo
