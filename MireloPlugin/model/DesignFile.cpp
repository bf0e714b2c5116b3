#include "model/DesignFile.h"

#include <fcntl.h>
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
#include <vector>

#include "foundation/Json.h"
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
    boost::json::stream_parser parser({}, parseOptions());
    parser.reset(&arena);
    boost::system::error_code error;
    parser.write(bytes, error);
    if (!error) parser.finish(error);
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

bool isEmpty(simdjson::dom::object object) { return object.begin() == object.end(); }

// decodeDesign over simdjson's document.
LoadedDesign decodeDesign(simdjson::dom::element parsed, const std::string& designFolder, std::string_view what,
                          DocumentRelease& release) {
    LoadedDesign result = emptyDesign();
    if (!parsed.is_object()) return result;
    simdjson::dom::object top = parsed.get_object().value_unsafe();
    simdjson::dom::object source = top;
    if (auto data = lastMember(top, "data"); data && data->is_object()) {
        simdjson::dom::object dataObject = data->get_object().value_unsafe();
        {
            boost::json::monotonic_resource resource;
            boost::json::object members(&resource);
            boostMembers(dataObject, members, isRecordKey);
            result.record = decodeRecord(members);
        }
        auto inner = lastMember(dataObject, "data");
        if (!isEmpty(dataObject) && inner && inner->is_object() && !isEmpty(inner->get_object().value_unsafe())) {
            source = inner->get_object().value_unsafe();
            if (auto layout = lastMember(source, "layout"); layout && layout->is_object()) {
                boost::json::monotonic_resource resource;
                result.record->layoutGrid = decodeLayoutGrid(boostValue(*layout, &resource).get_object());
            }
        }
    }
    auto root = decodeLayerTree(designFolder, result.root, source, result.root, kMaxDesignLayers, &release);
    if (!root) {
        logRefusal(what, "more than " + std::to_string(kMaxDesignLayers) + " layers");
        return emptyDesign();
    }
    result.root = std::move(*root);
    return result;
}

// `size` bytes at `data`, followed by at least SIMDJSON_PADDING more that may be read, parsed by
// simdjson and decoded; what simdjson refuses (malformed, too deep, numbers beyond 64 bits that
// Boost.JSON reads as doubles) goes to the Boost.JSON decoder, which gives and logs the same as before.
LoadedDesign decode(const char* data, std::size_t size, const std::string& designFolder, std::string_view what,
                    const std::function<void()>& release = {}) {
    simdjson::dom::document document;
    simdjson::dom::element parsed;
    bool parsedAll = false;
    {
        // The parser's own buffers (an index of the text's structure) go before the layers are made.
        simdjson::dom::parser parser;
        if (!parser.allocate(size, kSimdjsonMaxDepth) && !document.allocate(size)) {
            // The bounds simdjson allocates by (dom::document::allocate, the structural index).
            adviseHugePages(document.tape.get(), (size + 3 + 64) * sizeof(std::uint64_t));
            adviseHugePages(document.string_buf.get(), 5 * size / 3 + simdjson::SIMDJSON_PADDING);
            adviseHugePages(parser.implementation->structural_indexes.get(), (size + 64) * sizeof(std::uint32_t));
            parsedAll = !parser.parse_into_document(document, data, size, false).get(parsed);
        }
    }
    if (!parsedAll) return decodeWithBoost(std::string_view(data, size), designFolder, what);
    // The document holds its own copy of every text: the file's bytes may go before the layers come.
    if (release) release();
    DocumentRelease passed(document);
    return decodeDesign(parsed, designFolder, what, passed);
}

}  // namespace

LoadedDesign loadDesignFromBytes(std::string_view bytes, const std::string& designFolder) {
    if (bytes.empty()) return emptyDesign();
    if (bytes.size() > kMaxDesignFileBytes) {
        logRefusal("in memory", tooLarge());
        return emptyDesign();
    }
    simdjson::padded_string padded(bytes);
    return decode(padded.data(), padded.size(), designFolder, "in memory");
}

LoadedDesign loadDesignFromBytesReference(std::string_view bytes, const std::string& designFolder) {
    if (bytes.empty()) return emptyDesign();
    if (bytes.size() > kMaxDesignFileBytes) {
        logRefusal("in memory", tooLarge());
        return emptyDesign();
    }
    return decodeWithBoost(bytes, designFolder, "in memory");
}

LoadedDesign loadDesign(const std::string& filePath) {
    struct stat info {};
    if (::stat(filePath.c_str(), &info) != 0) return emptyDesign();

    // The whole file, with the room simdjson reads past its end; it goes once parsed. Read into
    // storage that is not cleared first: each byte is written once, by the read.
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> bytes;
    std::size_t size = 0, capacity = 0;
    std::string failure;
    bool oversized = false;
    int fd = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failure = std::strerror(errno);
    } else {
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            failure = std::strerror(errno);
        } else if (S_ISDIR(opened.st_mode)) {
            failure = std::strerror(EISDIR);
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
                    std::unique_ptr<char, Free> larger(static_cast<char*>(std::aligned_alloc(kHugePage, grown)));
                    if (!larger) {
                        failure = std::strerror(ENOMEM);
                        break;
                    }
                    if (size) std::memcpy(larger.get(), bytes.get(), size);
                    adviseHugePages(larger.get() + size, grown - size);
                    bytes = std::move(larger);
                    capacity = grown;
                }
                ssize_t n = ::read(fd, bytes.get() + size, kReadPiece);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    failure = std::strerror(errno);
                    break;
                }
                if (n == 0) break;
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
    std::memset(bytes.get() + size, 0, simdjson::SIMDJSON_PADDING);
    return decode(bytes.get(), size, folderOf(filePath), what, [&bytes] { bytes.reset(); });
}

}  // namespace mirelo
