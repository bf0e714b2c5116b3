#include "model/DesignFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "foundation/Json.h"
#include "foundation/JsonParser.h"
#include "foundation/Log.h"
#include "model/Layer.h"
#include "model/LayerDecoding.h"
#include "model/SimdjsonDecoding.h"
#include "model/ValueReadings.h"

namespace mirelo {

namespace r = readings;

std::optional<ORVPlatrofmType> platformTypeFromRawValue(std::string_view raw) {
    if (raw == "ios") return ORVPlatrofmType::iOS;
    if (raw == "android") return ORVPlatrofmType::android;
    if (raw == "web") return ORVPlatrofmType::web;
    if (raw.empty()) return ORVPlatrofmType::all;
    return std::nullopt;
}

std::string rawValue(ORVPlatrofmType type) {
    switch (type) {
        case ORVPlatrofmType::iOS:
            return "ios";
        case ORVPlatrofmType::android:
            return "android";
        case ORVPlatrofmType::web:
            return "web";
        case ORVPlatrofmType::all:
            return "";
    }
    return "";
}

MireloLayoutGrid decodeLayoutGrid(const boost::json::object& layout) {
    MireloLayoutGrid grid;
    auto flag = [&](std::string_view key, std::optional<bool>& field) {
        if (auto v = r::member(layout, key)) field = r::flag(v);
    };
    auto number = [&](std::string_view key, std::optional<double>& field) {
        if (auto n = r::number(r::member(layout, key))) field = n;
    };
    flag("isEnabled", grid.isEnabled);
    flag("drawVertical", grid.drawVertical);
    number("totalWidth", grid.totalWidth);
    number("horizontalOffset", grid.horizontalOffset);
    if (auto n = r::integer(r::member(layout, "numberOfColumns"))) grid.numberOfColumns = n;
    flag("guttersOutside", grid.guttersOutside);
    number("gutterWidth", grid.gutterWidth);
    number("columnWidth", grid.columnWidth);
    flag("drawHorizontal", grid.drawHorizontal);
    number("gutterHeight", grid.gutterHeight);
    number("rowHeightMultiplication", grid.rowHeightMultiplication);
    flag("drawHorizontalLines", grid.drawHorizontalLines);
    auto base = [&](std::string_view key) {
        return r::number(r::member(r::object(r::member(layout, key)), "base")).value_or(0);
    };
    grid.rulerData.horizontal = base("horizontalRulerData");
    grid.rulerData.vertical = base("verticalRulerData");
    return grid;
}

namespace {

DesignRecord decodeRecord(const boost::json::object& data) {
    DesignRecord record;
    if (auto type = r::member(data, "type")) record.type = platformTypeFromRawValue(r::textOrEmpty(type));
    record.id = r::text(r::member(data, "id"));
    record.name = r::text(r::member(data, "name"));
    record.bundle = r::text(r::member(data, "id"));
    record.token = r::text(r::member(data, "token"));
    record.fileName = r::text(r::member(data, "fileName"));
    record.fileHash = r::text(r::member(data, "fileHash"));
    record.version = std::to_string(r::integer(r::member(data, "version")).value_or(1));
    record.date = r::text(r::member(data, "updatedAt"));
    record.originalDate = r::text(r::member(data, "createdAt"));
    record.blobUrlPrefix = r::text(r::member(data, "blobUrlPrefix"));
    record.status = r::text(r::member(data, "status"));
    return record;
}

std::string folderOf(const std::string& filePath) {
    auto slash = filePath.find_last_of('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return filePath.substr(0, slash);
}

LoadedDesign emptyDesign() { return {Layer::makePrepared(), std::nullopt}; }

constexpr std::size_t kReadPiece = 1 << 18;

}  // namespace

namespace {

// The parsed data in blocks handed out in request order, freed as the layers are decoded. The
// parser makes a container's storage when the container closes, so all a layer object was built
// from lies in its table's block or before it, after whatever came earlier in the file: once the
// layer is decoded, the blocks before that one hold nothing still to be read. Deallocation is a
// no-op, as with a monotonic arena, so the parsed value is never walked on destruction.
class DecodingArena final : public boost::json::memory_resource {
public:
    DecodingArena() = default;
    DecodingArena(const DecodingArena&) = delete;
    DecodingArena& operator=(const DecodingArena&) = delete;
    ~DecodingArena() override {
        for (auto& block : blocks_) std::free(block.data);
    }

    // Frees the blocks made before the one that holds `object`'s members.
    void releaseBefore(const boost::json::object& object) {
        if (object.empty()) return;  // an empty object's table is shared and outside the arena
        auto address = reinterpret_cast<std::uintptr_t>(&*object.begin());
        for (std::size_t i = released_; i < blocks_.size(); ++i) {
            auto begin = reinterpret_cast<std::uintptr_t>(blocks_[i].data);
            if (address < begin || address >= begin + blocks_[i].size) continue;
            for (; released_ < i; ++released_) {
                std::free(blocks_[released_].data);
                blocks_[released_].data = nullptr;
            }
            return;
        }
    }

private:
    // Below the C library's threshold for mapping blocks apart: a freed block goes back to the heap, where
    // the layers being decoded reuse its pages instead of touching new ones.
    static constexpr std::size_t kBlockSize = 1 << 16;
    struct Block {
        char* data;
        std::size_t size;
    };

    void* do_allocate(std::size_t n, std::size_t align) override {
        if (!blocks_.empty()) {
            auto begin = reinterpret_cast<std::uintptr_t>(blocks_.back().data);
            std::uintptr_t at = (begin + used_ + align - 1) & ~(std::uintptr_t(align) - 1);
            if (at + n <= begin + blocks_.back().size) {
                used_ = at + n - begin;
                return reinterpret_cast<void*>(at);
            }
        }
        // A new block, large requests included, so that the blocks stay in request order.
        std::size_t size = std::max(kBlockSize, n + align);
        auto* data = static_cast<char*>(std::malloc(size));
        if (!data) throw std::bad_alloc();
        blocks_.push_back({data, size});
        auto begin = reinterpret_cast<std::uintptr_t>(data);
        std::uintptr_t at = (begin + align - 1) & ~(std::uintptr_t(align) - 1);
        used_ = at + n - begin;
        return reinterpret_cast<void*>(at);
    }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const boost::json::memory_resource& other) const noexcept override { return this == &other; }

    std::vector<Block> blocks_;
    std::size_t used_ = 0;
    std::size_t released_ = 0;
};

}  // namespace
}  // namespace mirelo

template <>
struct boost::json::is_deallocate_trivial<mirelo::DecodingArena> {
    static constexpr bool value = true;
};

namespace mirelo {
namespace {

static_assert(kMaxDesignNesting == plat::json::kMaxDepth, "as deep as any JSON the platform reads");

// simdjson counts depth as Boost.JSON does but refuses one level sooner, so that nothing it
// reads is refused by Boost.JSON; at the cap the Boost.JSON decoder decides.
constexpr std::size_t kSimdjsonMaxDepth = kMaxDesignNesting;

boost::json::parse_options parseOptions() {
    boost::json::parse_options options;
    options.max_depth = kMaxDesignNesting;
    return options;
}

// One line for a file refused by a cap; malformed data is not logged.
void logRefusal(std::string_view what, std::string_view reason) {
    plat::log("Design data " + std::string(what) + " not loaded: " + std::string(reason));
}

std::string tooLarge() { return "larger than " + std::to_string(kMaxDesignFileBytes >> 20) + " MiB"; }

// After a parse error: only the depth cap is a refusal worth a line.
void logParseError(const boost::system::error_code& error, std::string_view what) {
    if (error == boost::json::error::too_deep)
        logRefusal(what, "nested deeper than " + std::to_string(kMaxDesignNesting) + " levels");
}

// Decodes the record and the tree from the parsed file, freeing the parsed layers as it goes.
LoadedDesign decodeDesign(const boost::json::value& parsed, DecodingArena& arena, const std::string& designFolder,
                          std::string_view what) {
    LoadedDesign result = emptyDesign();
    if (!parsed.is_object()) return result;

    const boost::json::object& top = parsed.get_object();
    const boost::json::object* source = &top;
    if (!top.empty()) {
        if (auto data = r::object(r::member(top, "data"))) {
            result.record = decodeRecord(*data);
            auto inner = r::object(r::member(data, "data"));
            if (!data->empty() && inner && !inner->empty()) {
                source = inner;
                if (auto layout = r::object(r::member(inner, "layout")))
                    result.record->layoutGrid = decodeLayoutGrid(*layout);
            }
        }
    }
    auto root = decodeLayerTree(designFolder, result.root, *source, result.root, kMaxDesignLayers,
                                [&arena](const boost::json::object& done) { arena.releaseBefore(done); });
    if (!root) {
        logRefusal(what, "more than " + std::to_string(kMaxDesignLayers) + " layers");
        return emptyDesign();
    }
    result.root = std::move(*root);
    return result;
}

// The decoder over Boost.JSON values: the reference the simdjson decoder is held to, and the
// one that decides (and logs) for a file simdjson refuses, so that both refuse alike.
LoadedDesign decodeWithBoost(std::string_view bytes, const std::string& designFolder, std::string_view what) {
    DecodingArena arena;
    plat::json::Parser parser({}, parseOptions());
    parser.reset(&arena);
    boost::system::error_code error;
    parser.write(bytes.data(), bytes.size(), error);
    if (error) {
        logParseError(error, what);
        return emptyDesign();
    }
    return decodeDesign(parser.release(), arena, designFolder, what);
}

// The record's keys: the rest of the "data" object (the layers above all) is not made into values.
bool isRecordKey(std::string_view key) {
    for (std::string_view known : {"type", "id", "name", "token", "fileName", "fileHash", "version", "updatedAt",
                                   "createdAt", "blobUrlPrefix", "status"})
        if (key == known) return true;
    return false;
}

namespace ondemand = simdjson::ondemand;

// The file's top object and the "data" object in it, as this reader goes through them: each
// member's text and its value, found once; false for anything but an object or a text refused.
template <class Member>
bool eachMember(OnDemandText& text, ondemand::object object, Member&& member) {
    for (auto field : object) {
        ondemand::field read;
        std::string_view key;
        if (std::move(field).get(read) || !text.text(read.key(), key)) return false;
        if (!member(key, read.value())) return false;
    }
    return true;
}

bool objectOf(ondemand::value& value, ondemand::object& into) {
    ondemand::json_type type;
    return !value.type().get(type) && type == ondemand::json_type::object && !value.get_object().get(into);
}

// Where the layer source rule puts the root layer object, as far as the file's top object tells
// from its members up to the first "data" or "layers" member: inside the design record of the
// usual shape ({"data": {record..., "data": {root}}}), or the top object itself (a bare root layer
// object, whose members come before any "data"). A top object that is empty, or is none, and text
// the reader refuses are left to the reference, which decodes or refuses them. Only the top
// object's members are looked at, each value before those two passed over by the index alone.
enum class RootPlace { inRecord, bare, leftToReference };
RootPlace rootPlace(OnDemandText& text) {
    const char* bytes = text.data();
    const std::uint32_t* index = text.index();
    const std::size_t tokens = text.indexSize();
    auto charAt = [&](std::size_t token) { return token < tokens ? bytes[index[token]] : '\0'; };
    if (charAt(0) != '{' || charAt(1) == '}') return RootPlace::leftToReference;
    // Each turn passes one member: the loop ends with the index.
    for (std::size_t at = 1; at < tokens;) {
        std::string_view key;
        if (charAt(at) != '"' || charAt(at + 1) != ':' ||
            !text.text(ondemand::raw_json_string(reinterpret_cast<const std::uint8_t*>(bytes + index[at] + 1)), key))
            return RootPlace::leftToReference;
        if (key == "data") return RootPlace::inRecord;
        if (key == "layers") return RootPlace::bare;
        at = text.pastValue(at + 2);
        if (at == 0) return RootPlace::leftToReference;
        if (charAt(at) == '}') return RootPlace::bare;
        if (charAt(at) != ',') return RootPlace::leftToReference;
        ++at;
    }
    return RootPlace::leftToReference;
}

// The root layer object of a design file of the usual shape, {"data": {record..., "data": {root}}}
// with one "data" member each, through `root`; anything else is left to the reference decoder.
template <class Root>
bool throughRecord(OnDemandText& text, ondemand::document& document, Root&& root,
                   boost::json::object* record = nullptr) {
    ondemand::object top;
    if (document.get_object().get(top)) return false;
    bool outerSeen = false, innerSeen = false;
    bool read = eachMember(text, top, [&](std::string_view key, ondemand::value value) {
        if (key != "data") return record ? text.read(value, nullptr, 2) : true;
        ondemand::object data;
        if (outerSeen || !objectOf(value, data)) return false;
        outerSeen = true;
        return eachMember(text, data, [&](std::string_view key, ondemand::value value) {
            if (key == "data") {
                ondemand::object inner;
                if (innerSeen || !objectOf(value, inner)) return false;
                innerSeen = true;
                return root(inner);
            }
            if (!record) return true;
            if (!isRecordKey(key)) return text.read(value, nullptr, 3);
            return text.read(value, &record->insert_or_assign(key, nullptr).first->value(), 3);
        });
    });
    return read && innerSeen;
}

// decodeDesign through simdjson's on-demand front end; nothing for a file left to the reference:
// refused by simdjson or of another shape. A file whose root layer object is inside the record or
// bare is decoded here, and refused here beyond the layer cap, as the reference would refuse it,
// without the reference's parse of the whole text.
// With `giveBackText`, the text's pages are given back as the layers are decoded, and `gaveBack`
// tells whether any was.
std::optional<LoadedDesign> decodeOnDemand(const char* data, std::size_t size, const std::string& designFolder,
                                           std::string_view what, bool giveBackText = false,
                                           bool* gaveBack = nullptr,
                                           std::optional<std::size_t> listedBraces = std::nullopt) {
    OnDemandText text(data, size, kSimdjsonMaxDepth, giveBackText);
    if (listedBraces) text.setListedBraces(*listedBraces, kMaxDesignLayers);
    ondemand::document document;
    if (!text.iterate(document)) return std::nullopt;
    const RootPlace place = rootPlace(text);
    if (place == RootPlace::leftToReference) return std::nullopt;
    // An empty root object: the reference decodes the top object instead.
    auto hasMembers = [](ondemand::object root) {
        ondemand::object_iterator first, end;
        return !root.begin().get(first) && !root.end().get(end) && first != end;
    };
    // Nothing but white space may follow the top object.
    auto endsWell = [&] {
        std::string_view whole;
        if (document.raw_json().get(whole)) return false;
        for (const char* after = whole.data() + whole.size(); after < data + size; ++after)
            if (*after != ' ' && *after != '\t' && *after != '\n' && *after != '\r') return false;
        return true;
    };
    // The root layer object through `root`, with the levels down it lies; with `record`, the
    // record's members read into it.
    auto throughRoot = [&](auto&& root, boost::json::object* record = nullptr) {
        if (place == RootPlace::inRecord)
            return throughRecord(text, document, [&](ondemand::object object) { return root(object, 3); }, record);
        ondemand::object top;
        return !document.get_object().get(top) && root(top, 1);
    };
    // Counted before anything is made, so that a file refused for its count costs nothing. A text
    // of no more objects in lists than the cap holds no more layers, and is not counted.
    const bool counted = text.listedObjectsMoreThan(kMaxDesignLayers);
    if (counted) {
        OnDemandTree count = OnDemandTree::leftToReference;
        bool shaped = throughRoot([&](ondemand::object root, std::size_t depth) {
            if (!hasMembers(root)) return false;
            count = countLayerTree(text, root, depth, kMaxDesignLayers);
            return count != OnDemandTree::leftToReference;
        });
        if (!shaped || !endsWell()) return std::nullopt;
        if (count == OnDemandTree::tooManyLayers) {
            logRefusal(what, "more than " + std::to_string(kMaxDesignLayers) + " layers");
            return emptyDesign();
        }
        document.rewind();
    }

    LoadedDesign result = emptyDesign();
    boost::json::monotonic_resource resource;
    boost::json::object record(&resource);
    boost::json::value layout(&resource);
    bool decoded = throughRoot(
        [&](ondemand::object root, std::size_t depth) {
            return hasMembers(root) &&
                   decodeLayerTree(text, designFolder, result.root, depth, layout) == OnDemandTree::decoded;
        },
        &record);
    if (gaveBack) *gaveBack = text.gaveBackText();
    if (!decoded || (!counted && !endsWell())) return std::nullopt;
    // A bare root layer object comes without a record: its "layout" member is the root's own.
    if (place == RootPlace::bare) return result;
    result.record = decodeRecord(record);
    if (layout.is_object()) result.record->layoutGrid = decodeLayoutGrid(layout.get_object());
    return result;
}

}  // namespace

LoadedDesign loadDesignFromBytes(std::string_view bytes, const std::string& designFolder) {
    if (bytes.empty()) return emptyDesign();
    if (bytes.size() > kMaxDesignFileBytes) {
        logRefusal("in memory", tooLarge());
        return emptyDesign();
    }
    // What the on-demand reader leaves (malformed, too deep, integers beyond 64 bits and numbers
    // beyond the doubles, which Boost.JSON's parser reads as doubles, files of other shapes, beyond
    // the layer cap) goes to the Boost.JSON decoder, which gives and logs the same as before.
    simdjson::padded_string padded(bytes);
    if (auto design = decodeOnDemand(padded.data(), padded.size(), designFolder, "in memory", true))
        return std::move(*design);
    return decodeWithBoost(bytes, designFolder, "in memory");
}

LoadedDesign loadDesignFromBytesReference(std::string_view bytes, const std::string& designFolder) {
    if (bytes.empty()) return emptyDesign();
    if (bytes.size() > kMaxDesignFileBytes) {
        logRefusal("in memory", tooLarge());
        return emptyDesign();
    }
    return decodeWithBoost(bytes, designFolder, "in memory");
}

namespace {

// loadDesign, only through the Boost.JSON decoder with `throughReference`.
LoadedDesign loadDesignFile(const std::string& filePath, bool throughReference) {
    struct stat info {};
    if (::stat(filePath.c_str(), &info) != 0) return emptyDesign();

    // The whole file, with the room simdjson reads past its end; its pages go as the layers are
    // decoded.
    MappedBuffer bytes;
    std::size_t size = 0, capacity = 0;
    ListedBraceCount listedBraces(kMaxDesignLayers);
    std::string failure;
    bool oversized = false;
    // Opened without waiting and read only when it is a regular file: a named pipe or device in an
    // unpacked design would hold the reader (the main thread, too) for ever.
    int fd = ::open(filePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure = std::strerror(errno);
    } else {
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            failure = std::strerror(errno);
        } else if (S_ISDIR(opened.st_mode)) {
            failure = std::strerror(EISDIR);
        } else if (!S_ISREG(opened.st_mode)) {
            failure = std::strerror(EINVAL);
        } else if (static_cast<std::uint64_t>(opened.st_size) > kMaxDesignFileBytes) {
            oversized = true;
        } else {
            for (;;) {
                // A file that grows while it is read is held to the same cap.
                if (size > kMaxDesignFileBytes) {
                    oversized = true;
                    break;
                }
                if (capacity - size < kReadPiece + simdjson::SIMDJSON_PADDING) {
                    // The size the file had, then twice as much for each time it outgrows it.
                    std::size_t grown = std::max<std::size_t>(static_cast<std::size_t>(opened.st_size), 2 * size) +
                                        kReadPiece + simdjson::SIMDJSON_PADDING;
                    grown = (grown + kHugePage - 1) & ~(kHugePage - 1);
                    MappedBuffer larger(grown);
                    if (!larger.data()) {
                        failure = std::strerror(ENOMEM);
                        break;
                    }
                    if (size) std::memcpy(larger.data(), bytes.data(), size);
                    bytes.swap(larger);
                    capacity = grown;
                }
                ssize_t n = ::read(fd, bytes.data() + size, kReadPiece);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    failure = std::strerror(errno);
                    break;
                }
                if (n == 0) break;
                // Counted while the piece is in the processor's caches: a pass over the whole text
                // afterwards reads it from memory once more.
                listedBraces.add(bytes.data(), size, size + static_cast<std::size_t>(n));
                size += static_cast<std::size_t>(n);
            }
        }
        ::close(fd);
    }
    if (!failure.empty()) {
        plat::log("Could not read the design data file " + filePath + ": " + failure);
        return emptyDesign();
    }
    const std::string what = "file " + filePath;
    if (oversized) {
        logRefusal(what, tooLarge());
        return emptyDesign();
    }
    if (size == 0) return emptyDesign();
    std::memset(bytes.data() + size, 0, simdjson::SIMDJSON_PADDING);
    const std::string folder = folderOf(filePath);
    if (!throughReference) {
        bool gaveBack = false;
        if (auto design = decodeOnDemand(bytes.data(), size, folder, what, true, &gaveBack, listedBraces.bound()))
            return std::move(*design);
        if (gaveBack) {
            // Left to the reference decoder late, after the text was given back: read once more.
            bytes = MappedBuffer();
            return loadDesignFile(filePath, true);
        }
    }
    return decodeWithBoost(std::string_view(bytes.data(), size), folder, what);
}

}  // namespace

LoadedDesign loadDesign(const std::string& filePath) { return loadDesignFile(filePath, false); }

}  // namespace mirelo
