#pragma once
// The design data file "bundle/data.json" of a downloaded design: the design record, its layout
// grid and the root of the layer tree.
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/ORVPlatrofmType.h"

namespace mirelo {

class Layer;

struct LayoutRulerData {
    double horizontal = 0;
    double vertical = 0;
    friend bool operator==(const LayoutRulerData&, const LayoutRulerData&) = default;
};

// Lengths in design pixels.
struct MireloLayoutGrid {
    std::optional<bool> isEnabled;
    std::optional<bool> drawVertical;
    std::optional<double> totalWidth;
    std::optional<double> horizontalOffset;
    std::optional<std::int64_t> numberOfColumns;
    std::optional<bool> guttersOutside;
    std::optional<double> gutterWidth;
    std::optional<double> columnWidth;
    std::optional<bool> drawHorizontal;
    std::optional<double> gutterHeight;
    std::optional<double> rowHeightMultiplication;
    std::optional<bool> drawHorizontalLines;
    LayoutRulerData rulerData;
    friend bool operator==(const MireloLayoutGrid&, const MireloLayoutGrid&) = default;
};

// The member map of a "layout" object. Never fails.
MireloLayoutGrid decodeLayoutGrid(const boost::json::object& layout);

// The design record of the file's "data" object: the fields a bundle version record is made
// from, in the order of its initialiser, plus the layout grid.
struct DesignRecord {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> bundle;
    std::optional<std::string> token;
    std::optional<std::string> fileName;
    std::optional<std::string> fileHash;
    std::optional<std::string> version;       // decimal text; "1" when the record has none
    std::optional<std::string> date;          // "updatedAt"
    std::optional<std::string> originalDate;  // "createdAt"
    std::optional<std::string> blobUrlPrefix;
    std::optional<std::string> status;
    std::optional<ORVPlatrofmType> type;
    std::optional<MireloLayoutGrid> layoutGrid;
};

struct LoadedDesign {
    std::shared_ptr<Layer> root;  // absent only when the root layer object is an adjustment layer
    std::optional<DesignRecord> record;
};

// What one design data file may hold; a file beyond a cap loads as an empty design, with a log line.
inline constexpr std::size_t kMaxDesignFileBytes = std::size_t(256) << 20;
// Layer objects below the root: five times the most that fits a realistic file of the size cap,
// and each decoded layer costs some hundred bytes however little its object holds.
inline constexpr std::size_t kMaxDesignLayers = 500'000;
// JSON nesting (plat::json::kMaxDepth): each layer level takes two (its object and its "layers"
// list), so below a root that is the file's top object layers nest up to 2,047 levels deep.
inline constexpr std::size_t kMaxDesignNesting = 4096;

// Reads the design data file at the path once and decodes it (reading it again only when the
// simdjson reader, having given back pages of the text, meets what it leaves to the reference
// decoder late in the file). A missing, unreadable, empty or
// malformed file gives an empty root and no record; an unreadable file and one beyond a cap are
// logged. Never throws.
LoadedDesign loadDesign(const std::string& filePath);

// The same over bytes already in memory; `designFolder` is the folder image paths are made in.
LoadedDesign loadDesignFromBytes(std::string_view bytes, const std::string& designFolder);

// The same through the decoder over Boost.JSON values that loadDesign used before it read the file
// with simdjson: kept as the reference that the tests and the fuzz target hold loadDesign to.
LoadedDesign loadDesignFromBytesReference(std::string_view bytes, const std::string& designFolder);

}  // namespace mirelo
