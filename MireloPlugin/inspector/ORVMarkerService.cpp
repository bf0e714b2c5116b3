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
    // may nest deeper than the stack allows. Reading the layers (large objects spread over the
    // heap) costs most, so each is read once: its identifier is copied into one buffer, the later
    // passes read only that, and the fields of the siblings a few places ahead are fetched early.
    struct Mark {
        std::size_t offset;
        std::size_t length;
        MarkerType marker;
        std::string_view in(const std::string& buffer) const { return {buffer.data() + offset, length}; }
    };
    constexpr std::size_t kFetchAhead = 8;
    std::vector<Mark> marks;
    std::string identifiers;
    std::vector<std::pair<const Layer*, std::size_t>> path{{&rootLayer, 0}};
    while (!path.empty()) {
        auto& [layer, next] = path.back();
        const auto& children = layer->layers;
        if (next == children.size()) {
            path.pop_back();
            continue;
        }
        if (next + kFetchAhead < children.size()) {
            if (const Layer* ahead = children[next + kFetchAhead].get()) {
                __builtin_prefetch(&ahead->identifier);
                __builtin_prefetch(&ahead->marker);
                __builtin_prefetch(&ahead->layers);
            }
        }
        const Layer* child = children[next++].get();
        if (!child) continue;
        if (child->identifier && child->marker) {
            const std::string& identifier = *child->identifier;
            marks.push_back({identifiers.size(), identifier.size(), *child->marker});
            identifiers += identifier;
        }
        if (!child->layers.empty()) path.emplace_back(child, 0);
    }
    if (marks.empty()) return "{\n}";

    // One member per identifier, where it was first met, with the marker met last. An open
    // addressing table of positions: a design's worth of identifiers without a node each.
    std::size_t capacity = 16;
    while (capacity < marks.size() * 2) capacity *= 2;
    constexpr std::uint32_t kFree = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> table(capacity, kFree);
    // FNV-1a: identifiers are short, and a call per identifier costs more than the bytes.
    auto hash = [](std::string_view text) {
        std::uint64_t h = 14695981039346656037ULL;
        for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        return std::size_t(h ^ (h >> 29));
    };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const Mark mark = marks[i];
        const std::string_view identifier = mark.in(identifiers);
        std::size_t slot = hash(identifier) & (capacity - 1);
        while (table[slot] != kFree && marks[table[slot]].in(identifiers) != identifier)
            slot = (slot + 1) & (capacity - 1);
        if (table[slot] == kFree) {
            table[slot] = std::uint32_t(kept);
            marks[kept++] = mark;
        } else {
            marks[table[slot]].marker = mark.marker;
        }
    }
    marks.resize(kept);

    // Measured first, written once: "  "<identifier>" : "<class>",\n per member. Identifiers that
    // need escapes (rare) go through the JSON writer, once to measure and once to write.
    auto plain = [](std::string_view text) {
        return std::none_of(text.begin(), text.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || c == '"' || c == '\\' || c == '/';
        });
    };
    std::string escaped;
    std::size_t size = 4;
    for (const auto& mark : marks) {
        if (plain(mark.in(identifiers))) {
            size += mark.length + 2;
        } else {
            escaped.clear();
            plat::json::appendString(escaped, mark.in(identifiers));
            size += escaped.size();
        }
        size += markerRawValue(mark.marker).size() + 2 + 2 + 3 + 2;
    }
    std::string text(size, '\0');
    char* out = text.data();
    auto put = [&out](std::string_view part) {
        std::memcpy(out, part.data(), part.size());
        out += part.size();
    };
    put("{\n");
    for (std::size_t i = 0; i < marks.size(); ++i) {
        put(i ? ",\n  \"" : "  \"");
        const std::string_view identifier = marks[i].in(identifiers);
        if (plain(identifier)) {
            put(identifier);
            *out++ = '"';
        } else {
            escaped.clear();
            plat::json::appendString(escaped, identifier);
            --out;  // the writer brings its own opening quote
            put(escaped);
        }
        put(" : \"");
        put(markerRawValue(marks[i].marker));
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
