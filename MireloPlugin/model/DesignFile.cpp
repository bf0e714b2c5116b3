#include "model/DesignFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/monotonic_resource.hpp>
#include <cerrno>
#include <cstring>
#include <functional>

#include "foundation/Json.h"
#include "foundation/Log.h"
#include "model/Layer.h"
#include "model/LayerDecoding.h"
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

}  // namespace

namespace {

// Decodes the record and the tree from the parsed file. `release` runs once the parsed value no
// longer needs the bytes, so that the caller can let them go before the tree is built.
LoadedDesign decodeDesign(std::string_view bytes, const std::string& designFolder,
                          const std::function<void()>& release) {
    LoadedDesign result = emptyDesign();
    if (bytes.empty()) return result;

    // The parsed tree lives only while the layers are built; one arena holds all of it.
    boost::json::monotonic_resource arena;
    boost::json::parse_options options;
    options.max_depth = plat::json::kMaxDepth;
    boost::system::error_code error;
    boost::json::value parsed = boost::json::parse(bytes, error, &arena, options);
    if (release) release();
    if (error || !parsed.is_object()) return result;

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
    result.root = decodeLayer(designFolder, result.root, *source, result.root);
    return result;
}

}  // namespace

LoadedDesign loadDesignFromBytes(std::string_view bytes, const std::string& designFolder) {
    return decodeDesign(bytes, designFolder, {});
}

LoadedDesign loadDesign(const std::string& filePath) {
    struct stat info {};
    if (::stat(filePath.c_str(), &info) != 0) return emptyDesign();

    std::string bytes;
    std::string failure;
    int fd = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failure = std::strerror(errno);
    } else {
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            failure = std::strerror(errno);
        } else if (S_ISDIR(opened.st_mode)) {
            failure = std::strerror(EISDIR);
        } else {
            // Read straight into one buffer of the file's size; a file that grew is read on.
            bytes.resize(static_cast<std::size_t>(opened.st_size));
            std::size_t used = 0;
            char more[1 << 12];
            for (;;) {
                bool full = used == bytes.size();
                ssize_t n = full ? ::read(fd, more, sizeof more)
                                 : ::read(fd, bytes.data() + used, bytes.size() - used);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    failure = std::strerror(errno);
                    break;
                }
                if (n == 0) break;
                if (full) bytes.append(more, static_cast<std::size_t>(n));
                used += static_cast<std::size_t>(n);
            }
            bytes.resize(used);
        }
        ::close(fd);
    }
    if (!failure.empty()) {
        plat::log("Could not read the design data file " + filePath + ": " + failure);
        return emptyDesign();
    }
    return decodeDesign(bytes, folderOf(filePath), [&bytes] { std::string().swap(bytes); });
}

}  // namespace mirelo
