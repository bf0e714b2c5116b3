#include "inspector/ORVMarkerService.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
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
    // The marked layers depth first, each before its own sublayers, without recursion: a design
    // may nest deeper than the stack allows.
    std::vector<std::pair<std::string_view, MarkerType>> marks;
    std::vector<std::pair<const Layer*, std::size_t>> path{{&rootLayer, 0}};
    while (!path.empty()) {
        auto& [layer, next] = path.back();
        if (next == layer->layers.size()) {
            path.pop_back();
            continue;
        }
        const Layer* child = layer->layers[next++].get();
        if (!child) continue;
        if (child->identifier && child->marker) marks.emplace_back(*child->identifier, *child->marker);
        if (!child->layers.empty()) path.emplace_back(child, 0);
    }
    if (marks.empty()) return "{\n}";

    // One member per identifier, where it was first met, with the marker met last. An open
    // addressing table of positions: a design's worth of identifiers without a node each.
    std::size_t capacity = 16;
    while (capacity < marks.size() * 2) capacity *= 2;
    constexpr std::uint32_t kFree = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> table(capacity, kFree);
    const std::hash<std::string_view> hash;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const auto [identifier, marker] = marks[i];
        std::size_t slot = hash(identifier) & (capacity - 1);
        while (table[slot] != kFree && marks[table[slot]].first != identifier) slot = (slot + 1) & (capacity - 1);
        if (table[slot] == kFree) {
            table[slot] = std::uint32_t(kept);
            marks[kept++] = {identifier, marker};
        } else {
            marks[table[slot]].second = marker;
        }
    }
    marks.resize(kept);

    // Measured first, written once: "  "<identifier>" : "<class>",\n per member. Identifiers that
    // need escapes (rare) are escaped apart.
    auto plain = [](std::string_view text) {
        return std::none_of(text.begin(), text.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || c == '"' || c == '\\' || c == '/';
        });
    };
    std::vector<std::string> escaped(marks.size());
    std::size_t size = 4;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (plain(marks[i].first)) {
            size += marks[i].first.size() + 2;
        } else {
            plat::json::appendString(escaped[i], marks[i].first);
            size += escaped[i].size();
        }
        size += markerRawValue(marks[i].second).size() + 2 + 2 + 3 + 2;
    }
    std::string text(size, '\0');
    char* out = text.data();
    auto put = [&out](std::string_view part) {
        std::memcpy(out, part.data(), part.size());
        out += part.size();
    };
    put("{\n");
    for (std::size_t i = 0; i < marks.size(); ++i) {
        put(i ? ",\n  " : "  ");
        if (escaped[i].empty()) {
            *out++ = '"';
            put(marks[i].first);
            *out++ = '"';
        } else {
            put(escaped[i]);
        }
        put(" : \"");
        put(markerRawValue(marks[i].second));
        *out++ = '"';
    }
    put("\n}");
    text.resize(std::size_t(out - text.data()));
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
