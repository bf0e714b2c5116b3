#pragma once
// Decoding of one layer object of the design data file, and of its children, into a Layer.
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/Path.h"
#include "model/ArchivedPath.h"
#include "model/Base64.h"
#include "model/Layer.h"

namespace mirelo {

// Fills `layer` (prepared by the caller, see Layer::makePrepared) from `object` and decodes its
// children below it; `root` is the root of the tree being built (the layer itself for the root).
// Absent for an adjustment layer, which is dropped with its children. Never fails.
LayerPtr decodeLayer(const std::string& designFolder, const LayerPtr& layer,
                     const boost::json::object& object, const LayerPtr& root);
// The same; `decoded` is called with each child object once it and all below it are decoded, in
// document order, so that the caller can let go of the parsed data before it.
LayerPtr decodeLayer(const std::string& designFolder, const LayerPtr& layer,
                     const boost::json::object& object, const LayerPtr& root,
                     const std::function<void(const boost::json::object&)>& decoded);
// The same, with no recursion bounded by the input however deeply it nests, refusing a tree of
// more than `maxLayers` layer objects below `layer` (counted in the JSON first, those below
// adjustment layers included): nothing then, and `layer` is left as it was.
std::optional<LayerPtr> decodeLayerTree(const std::string& designFolder, const LayerPtr& layer,
                                        const boost::json::object& object, const LayerPtr& root,
                                        std::size_t maxLayers,
                                        const std::function<void(const boost::json::object&)>& decoded);

// "+8" gives 8, "-3" gives -3; anything but a sign and digits within 64 bits gives nothing.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

}  // namespace mirelo
