#pragma once
// The design data file "bundle/data.json" of a downloaded design: the design record, its layout
// grid and the root of the layer tree.
#include <boost/json.hpp>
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

// Reads the design data file at the path once and decodes it. A missing, unreadable, empty or
// malformed file gives an empty root and no record; only an unreadable file is logged. Never
// throws.
LoadedDesign loadDesign(const std::string& filePath);

// The same over bytes already in memory; `designFolder` is the folder image paths are made in.
LoadedDesign loadDesignFromBytes(std::string_view bytes, const std::string& designFolder);

}  // namespace mirelo
