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

// One identified, marked layer as the walk found it. Its identifier lies in a buffer of all of
// them, from `offset` to where the next one's begins (the walk ends the list with one more entry,
// marking the end of the last). 16 bytes: the walk writes one a marked layer and the later passes
// read them out of order, so their size is the memory those passes go through.
struct FoundLayer {
    std::uint64_t offset;
    std::uint32_t hash;
    std::uint8_t marker;
    bool plain;  // no character the JSON writer escapes
};
static_assert(sizeof(FoundLayer) == 16);
static_assert(std::size_t(MarkerType::UIView) <= std::numeric_limits<std::uint8_t>::max());

// An identifier shorter than this is copied as one fixed block (the buffers keep that much slack
// past their end): a copy of a length known only at run time costs a call per identifier.
constexpr std::size_t kShortCopy = 16;

struct FoundMarks {
    std::vector<FoundLayer> found;     // breadth first, then the end entry
    std::vector<std::uint32_t> marks;  // into `found`, depth first
    std::string identifiers;           // back to back, then kShortCopy bytes of slack

    std::string_view identifier(std::uint32_t at) const {
        return {identifiers.data() + found[at].offset, std::size_t(found[at + 1].offset - found[at].offset)};
    }
};

// The marked layers below the root, depth first, each before its own sublayers.
//
// Reading the layers costs most: they lie apart from each other, and walked depth first, each read
// waits on the one before: a layer's list of children, then the children. So the layers are read
// level by level into one queue, where the layer read a few places ahead is always known and its
// fields can be fetched early, and the queue records where each layer's children went. The
// depth-first order is then walked over the queue alone, without recursion (a design may nest
// deeper than the stack allows). Each identifier is copied into one buffer, hashed and checked for
// escapes while it is at hand, so no later pass reads a layer again.
//
// Positions are 32-bit: a tree of 2^32 layers (over 2 TB of them) cannot be in memory.
void collectMarkedLayers(const Layer& rootLayer, FoundMarks& out) {
    // 16 bytes a layer; the children of one entry end where those of the next begin (they are
    // queued in the same order), so one position says where both lie.
    struct Queued {
        const Layer* layer;
        std::uint32_t firstChild;
        std::uint32_t mark;  // in `found`, or kUnmarked
    };
    constexpr std::uint32_t kUnmarked = std::numeric_limits<std::uint32_t>::max();
    constexpr std::size_t kFetchAhead = 16;
    const auto fetch = [](const auto& member) {
        // First and last byte: a member may straddle two cache lines.
        const char* bytes = reinterpret_cast<const char*>(&member);
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + sizeof(member) - 1);
    };
    const auto enqueueChildren = [](std::vector<Queued>& queue, const std::vector<LayerPtr>& children) {
        for (const auto& child : children)
            if (child) queue.push_back({child.get(), 0, kUnmarked});
    };

    std::vector<Queued> queue;
    auto& found = out.found;
    std::string& identifiers = out.identifiers;
    std::size_t used = 0;  // of `identifiers`
    enqueueChildren(queue, rootLayer.layers);
    const std::size_t rootChildren = queue.size();
    // A layer's fields are read at `read`; its children are queued `kFetchAhead` places later, by
    // when the list of them, fetched as its fields were read, has arrived.
    std::size_t expanded = 0;
    auto expandOne = [&] {
        const auto& children = queue[expanded].layer->layers;
        const auto first = std::uint32_t(queue.size());
        enqueueChildren(queue, children);
        queue[expanded++].firstChild = first;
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
        // The identifier's text lies apart from its layer: fetched once the layer's pointer to it,
        // fetched above, has arrived.
        if (read + kFetchAhead / 2 < queue.size())
            if (const DesignText& identifier = queue[read + kFetchAhead / 2].layer->identifier)
                __builtin_prefetch(identifier.operator->());
        const Layer& layer = *queue[read].layer;
        if (!layer.layers.empty()) __builtin_prefetch(layer.layers.data());
        if (layer.identifier && layer.marker) {
            const std::string& identifier = *layer.identifier;
            const std::size_t length = identifier.size();
            if (identifiers.size() < used + length + kShortCopy)
                identifiers.resize(std::max(2 * identifiers.size(), used + length + kShortCopy + 4096));
            // A string shorter than kShortCopy whose storage holds at least kShortCopy bytes (its
            // capacity and the terminator) is copied whole; the bytes past its end are overwritten
            // by the next identifier or lie in the slack.
            if (length < kShortCopy && identifier.capacity() + 1 >= kShortCopy)
                std::memcpy(identifiers.data() + used, identifier.data(), kShortCopy);
            else
                std::memcpy(identifiers.data() + used, identifier.data(), length);
            // FNV-1a inline: identifiers are short, and a call per identifier costs more than the bytes.
            std::uint32_t hash = 2166136261u;
            bool plain = true;
            for (const char c : identifier) {
                const auto u = static_cast<unsigned char>(c);
                hash = (hash ^ u) * 16777619u;
                plain &= u >= 0x20 && c != '"' && c != '\\' && c != '/';
            }
            queue[read].mark = std::uint32_t(found.size());
            // Out of the enumeration, a marker reads as the last (what markerRawValue gives it).
            const auto marker = static_cast<unsigned>(*layer.marker);
            const auto last = static_cast<unsigned>(MarkerType::UIView);
            found.push_back({used, hash, std::uint8_t(std::min(marker, last)), plain});
            used += length;
        }
        ++read;
    }
    found.push_back({used, 0, 0, true});

    // Depth first over the queue: a stack of the sibling ranges still to visit.
    auto& marks = out.marks;
    marks.reserve(found.size() - 1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    if (rootChildren) ranges.emplace_back(0, std::uint32_t(rootChildren));
    const auto queued = std::uint32_t(queue.size());
    while (!ranges.empty()) {
        auto& [next, end] = ranges.back();
        if (next == end) {
            ranges.pop_back();
            continue;
        }
        const std::uint32_t at = next++;
        const Queued& item = queue[at];
        if (item.mark != kUnmarked) marks.push_back(item.mark);
        const std::uint32_t childrenEnd = at + 1 < queued ? queue[at + 1].firstChild : queued;
        if (item.firstChild != childrenEnd) ranges.emplace_back(item.firstChild, childrenEnd);
    }
}

// One member per identifier, where it was first met, with the marker met last. An open
// addressing table of the hash beside the position: a probe compares identifiers only when the
// hashes match, and a design's worth of identifiers needs no node each.
void keepLastMarkerOfEachIdentifier(FoundMarks& in) {
    auto& marks = in.marks;
    auto& found = in.found;
    std::size_t capacity = 16;
    while (capacity < marks.size() * 2) capacity *= 2;
    const std::size_t mask = capacity - 1;
    std::vector<std::uint64_t> table(capacity, 0);  // hash << 32 | position + 1; 0 is free
    constexpr std::size_t kFetchAhead = 16;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (i + kFetchAhead < marks.size()) __builtin_prefetch(&found[marks[i + kFetchAhead]]);
        if (i + kFetchAhead / 2 < marks.size())
            __builtin_prefetch(&table[found[marks[i + kFetchAhead / 2]].hash & mask]);
        const std::uint32_t mark = marks[i];
        const std::uint32_t hash = found[mark].hash;
        std::size_t slot = hash & mask;
        for (;; slot = (slot + 1) & mask) {
            const std::uint64_t entry = table[slot];
            if (entry == 0) {
                table[slot] = (std::uint64_t(hash) << 32) | std::uint64_t(kept + 1);
                marks[kept++] = mark;
                break;
            }
            if (std::uint32_t(entry >> 32) != hash) continue;
            const std::uint32_t earlier = marks[std::uint32_t(entry) - 1];
            if (in.identifier(earlier) == in.identifier(mark)) {
                found[earlier].marker = found[mark].marker;
                break;
            }
        }
    }
    marks.resize(kept);
}

// "{\n  "<identifier>" : "<class>",\n ... \n}": measured first, written once into `out` (text or
// bytes). Identifiers that need escapes (rare) go through the JSON writer, once to measure and once
// to write. Each member is three copies: the opening, the identifier, and the rest of the member
// from a table by marker; the fixed-size ones may write past what they keep, into the next part or
// the slack cut off at the end.
template <class Bytes>
void writeMarkersText(const Layer& rootLayer, Bytes& out) {
    FoundMarks marks;
    collectMarkedLayers(rootLayer, marks);
    keepLastMarkerOfEachIdentifier(marks);

    // `" : "<class>"` by marker, padded to at least the fixed copy.
    constexpr std::size_t kTailCopy = 32;
    struct Tail {
        std::string bytes;
        std::size_t size = 0;
    };
    std::array<Tail, std::size_t(MarkerType::UIView) + 1> tails;
    for (std::size_t i = 0; i < tails.size(); ++i) {
        tails[i].bytes = "\" : \"" + std::string(markerRawValue(MarkerType(i))) + "\"";
        tails[i].size = tails[i].bytes.size();
        tails[i].bytes.resize(std::max(tails[i].size, kTailCopy));
    }
    const auto& found = marks.found;
    const auto tailOf = [&](std::uint32_t mark) -> const Tail& { return tails[found[mark].marker]; };

    std::string escaped;
    std::size_t size = marks.marks.empty() ? 4 : 2;  // "{\n\n}", or "\n}" after the members
    for (const auto mark : marks.marks) {
        if (found[mark].plain) {
            size += found[mark + 1].offset - found[mark].offset;
        } else {
            escaped.clear();
            plat::json::appendString(escaped, marks.identifier(mark));
            size += escaped.size() - 2;
        }
        size += 5 + tailOf(mark).size;  // "{\n" or ",\n", indent, opening quote
    }
    constexpr std::size_t kSlack = std::max(kShortCopy, kTailCopy);
    out.resize(size + kSlack);
    char* const begin = reinterpret_cast<char*>(out.data());
    char* at = begin;
    if (marks.marks.empty()) {
        std::memcpy(at, "{\n\n}", 4);
        at += 4;
    }
    for (std::size_t i = 0; i < marks.marks.size(); ++i) {
        const std::uint32_t mark = marks.marks[i];
        std::memcpy(at, i ? ",\n  \"\0\0" : "{\n  \"\0\0", 8);
        at += 5;
        const std::string_view identifier = marks.identifier(mark);
        if (!found[mark].plain) {
            escaped.clear();
            plat::json::appendString(escaped, identifier);
            // Without the writer's quotes: the opening is written, the closing begins the tail.
            std::memcpy(at, escaped.data() + 1, escaped.size() - 2);
            at += escaped.size() - 2;
        } else if (identifier.size() < kShortCopy) {
            std::memcpy(at, identifier.data(), kShortCopy);
            at += identifier.size();
        } else {
            std::memcpy(at, identifier.data(), identifier.size());
            at += identifier.size();
        }
        const Tail& tail = tailOf(mark);
        if (tail.size <= kTailCopy)
            std::memcpy(at, tail.bytes.data(), kTailCopy);
        else
            std::memcpy(at, tail.bytes.data(), tail.size);
        at += tail.size;
    }
    if (!marks.marks.empty()) {
        std::memcpy(at, "\n}", 2);
        at += 2;
    }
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
