#include "inspector/ORVMarkerService.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "foundation/Value.h"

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

// One marked layer, as the walk found it: its identifier lies in a buffer of all of them.
struct MarkedLayer {
    std::size_t offset;
    std::size_t length;
    std::uint32_t hash;
    MarkerType marker;
    bool plain;  // no character the JSON writer escapes
    std::string_view in(const std::string& buffer) const { return {buffer.data() + offset, length}; }
};

// The marked layers below the root, depth first, each before its own sublayers.
//
// Reading the layers (large objects spread over the heap, a page or more apart) costs most. Walked
// depth first, each read waits on the one before: a layer's list of children, then the children.
// So the layers are read level by level into one queue, where the layer read a few places ahead is
// always known and its fields can be fetched early, and the queue records where each layer's
// children went. The depth-first order is then walked over the queue alone, without recursion (a
// design may nest deeper than the stack allows). Each identifier is copied into one buffer, hashed
// and checked for escapes while it is at hand, so no later pass reads a layer again.
void collectMarkedLayers(const Layer& rootLayer, std::vector<MarkedLayer>& marks, std::string& identifiers) {
    struct Queued {
        const Layer* layer;
        std::size_t firstChild;  // in the queue
        std::size_t childCount;
        std::size_t mark;        // in `found`, or kUnmarked
    };
    constexpr std::size_t kUnmarked = std::numeric_limits<std::size_t>::max();
    constexpr std::size_t kFetchAhead = 16;
    const auto fetch = [](const auto& member) {
        // First and last byte: a member may straddle two cache lines.
        const char* bytes = reinterpret_cast<const char*>(&member);
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + sizeof(member) - 1);
    };
    const auto enqueueChildren = [](std::vector<Queued>& queue, const std::vector<LayerPtr>& children) {
        for (const auto& child : children)
            if (child) queue.push_back({child.get(), 0, 0, kUnmarked});
    };

    std::vector<Queued> queue;
    std::vector<MarkedLayer> found;  // in queue order
    enqueueChildren(queue, rootLayer.layers);
    // A layer's fields are read at `read`; its children are queued `kFetchAhead` places later, by
    // when the list of them, fetched as its fields were read, has arrived.
    std::size_t expanded = 0;
    auto expandOne = [&] {
        Queued& parent = queue[expanded++];
        const auto& children = parent.layer->layers;
        const std::size_t first = queue.size();
        enqueueChildren(queue, children);
        queue[expanded - 1].firstChild = first;
        queue[expanded - 1].childCount = queue.size() - first;
    };
    for (std::size_t read = 0; read < queue.size() || expanded < queue.size();) {
        if (read == queue.size() || read >= expanded + kFetchAhead) {
            expandOne();
            continue;
        }
        if (read + kFetchAhead < queue.size()) {
            const Layer* ahead = queue[read + kFetchAhead].layer;
            fetch(ahead->marker);
            fetch(ahead->identifier);
            fetch(ahead->layers);
        }
        const Layer& layer = *queue[read].layer;
        if (!layer.layers.empty()) __builtin_prefetch(layer.layers.data());
        if (layer.identifier && layer.marker) {
            const std::string& identifier = *layer.identifier;
            // FNV-1a inline: identifiers are short, and a call per identifier costs more than the bytes.
            std::uint32_t hash = 2166136261u;
            bool plain = true;
            for (const char c : identifier) {
                const auto u = static_cast<unsigned char>(c);
                hash = (hash ^ u) * 16777619u;
                plain &= u >= 0x20 && c != '"' && c != '\\' && c != '/';
            }
            queue[read].mark = found.size();
            found.push_back({identifiers.size(), identifier.size(), hash, *layer.marker, plain});
            identifiers += identifier;
        }
        ++read;
    }

    // Depth first over the queue: a stack of the sibling ranges still to visit.
    marks.reserve(found.size());
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::size_t rootChildren = 0;
    for (const auto& child : rootLayer.layers) rootChildren += child ? 1 : 0;
    if (rootChildren) ranges.emplace_back(0, rootChildren);
    while (!ranges.empty()) {
        auto& [next, end] = ranges.back();
        if (next == end) {
            ranges.pop_back();
            continue;
        }
        const Queued& item = queue[next++];
        if (item.mark != kUnmarked) marks.push_back(found[item.mark]);
        if (item.childCount) ranges.emplace_back(item.firstChild, item.firstChild + item.childCount);
    }
}

// One member per identifier, where it was first met, with the marker met last. An open
// addressing table of the hash beside the position: a probe compares identifiers only when the
// hashes match, and a design's worth of identifiers needs no node each.
void keepLastMarkerOfEachIdentifier(std::vector<MarkedLayer>& marks, const std::string& identifiers) {
    std::size_t capacity = 16;
    while (capacity < marks.size() * 2) capacity *= 2;
    const std::size_t mask = capacity - 1;
    std::vector<std::uint64_t> table(capacity, 0);  // hash << 32 | position + 1; 0 is free
    constexpr std::size_t kFetchAhead = 16;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (i + kFetchAhead < marks.size()) __builtin_prefetch(&table[marks[i + kFetchAhead].hash & mask]);
        const MarkedLayer mark = marks[i];
        std::size_t slot = mark.hash & mask;
        for (;; slot = (slot + 1) & mask) {
            const std::uint64_t entry = table[slot];
            if (entry == 0) {
                table[slot] = (std::uint64_t(mark.hash) << 32) | std::uint64_t(kept + 1);
                marks[kept++] = mark;
                break;
            }
            if (std::uint32_t(entry >> 32) != mark.hash) continue;
            MarkedLayer& earlier = marks[std::uint32_t(entry) - 1];
            if (earlier.in(identifiers) == mark.in(identifiers)) {
                earlier.marker = mark.marker;
                break;
            }
        }
    }
    marks.resize(kept);
}

// "{\n  "<identifier>" : "<class>",\n ... \n}": measured first, written once into `out` (text or
// bytes). Identifiers that need escapes (rare) go through the JSON writer, once to measure and once
// to write.
template <class Bytes>
void writeMarkersText(const Layer& rootLayer, Bytes& out) {
    std::vector<MarkedLayer> marks;
    std::string identifiers;
    collectMarkedLayers(rootLayer, marks, identifiers);
    keepLastMarkerOfEachIdentifier(marks, identifiers);

    std::array<std::string_view, std::size_t(MarkerType::UIView) + 1> classNames;
    for (std::size_t i = 0; i < classNames.size(); ++i) classNames[i] = markerRawValue(MarkerType(i));
    auto className = [&classNames](MarkerType marker) {
        const auto i = static_cast<std::size_t>(marker);
        return i < classNames.size() ? classNames[i] : markerRawValue(marker);
    };
    std::string escaped;
    std::size_t size = 4;  // "{\n" and "\n}"
    for (const auto& mark : marks) {
        if (mark.plain) {
            size += mark.length + 2;
        } else {
            escaped.clear();
            plat::json::appendString(escaped, mark.in(identifiers));
            size += escaped.size();
        }
        size += className(mark.marker).size() + 2 + 2 + 3 + 2;  // quotes, indent, " : ", ",\n"
    }
    out.resize(size);
    char* const begin = reinterpret_cast<char*>(out.data());
    char* at = begin;
    auto put = [&at](std::string_view part) {
        std::memcpy(at, part.data(), part.size());
        at += part.size();
    };
    put("{\n");
    for (std::size_t i = 0; i < marks.size(); ++i) {
        put(i ? ",\n  \"" : "  \"");
        const std::string_view identifier = marks[i].in(identifiers);
        if (marks[i].plain) {
            put(identifier);
            *at++ = '"';
        } else {
            escaped.clear();
            plat::json::appendString(escaped, identifier);
            --at;  // the writer brings its own opening quote
            put(escaped);
        }
        put(" : \"");
        put(className(marks[i].marker));
        *at++ = '"';
    }
    put("\n}");
    out.resize(std::size_t(at - begin));
}

}  // namespace

std::optional<std::string> ORVMarkerService::markersPath(const std::string& bundleId) {
    if (!plat::fs::isSafePathComponent(bundleId)) return std::nullopt;
    return markersFolderOf(bundleId) + "/" + kMarkersFileName;
}

std::string ORVMarkerService::markersJSON(const Layer& rootLayer) {
    std::string text;
    writeMarkersText(rootLayer, text);
    return text;
}

void ORVMarkerService::saveMarkers(const LayerPtr& rootLayer, const std::string& bundleId) {
    auto path = markersPath(bundleId);
    if (!rootLayer || !path) return;
    const std::string folder = markersFolderOf(bundleId);
    if (!plat::fs::exists(folder)) plat::fs::createDirectory(folder, true, 0700);
    // Written straight into the bytes the write takes, not copied there from a text.
    plat::Data bytes;
    writeMarkersText(*rootLayer, bytes);
    // The write replaces the old file in one rename, so a failed write leaves the last marks.
    if (!markersFileMayBeReplaced(*path)) return;
    if (plat::fs::writeAtomically(*path, bytes, 0600)) plat::log("Markers configuration saved!");
}

}  // namespace mirelo
