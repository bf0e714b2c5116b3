#pragma once
// Pictures of layers and designs in an unpacked design folder. The tree queries (search, asset
// lists, outline children) are statics of Layer.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "graphics/Image.h"
#include "graphics/PictureDecoder.h"
#include "model/Layer.h"

namespace mirelo {

// The folder joined with one path component, one "/" between them.
std::string joinPathComponent(const std::string& folder, const std::string& component);
// `components` joined below `folder` one by one as joinPathComponent joins them, then `suffix`,
// made in one piece: a decoded layer's picture path is made so, and each join and append made
// anew was a fresh block of the heap, most of a large design's allocations.
std::string joinedPath(std::string_view folder, std::initializer_list<std::string_view> components,
                       std::string_view suffix = {});

// The picture of a layer, or with asDocument of the whole design (trying "document@2x.png",
// "document@@2x.png" and "document.png" beside the image path), through the bounded decoder of
// `kind` (a picture over its caps gives nothing, with one log line). Fills the layer's image width
// and height when one of them is absent. Off the main thread but for the canvas's own kind.
std::optional<plat::Image> documentImage(const LayerPtr& layer, bool asDocument,
                                         plat::PictureKind kind = plat::PictureKind::layer);

// A thin image wrapper for pictures handed to filters.
struct CIImage {
    plat::Image image;
};

// The picture scaled by the factor; the unscaled picture when scaling fails.
CIImage scaledCIImage(const plat::Image& image, double factor);

// The expected picture file of a layer of an unpacked design in `folder`; nothing when the root
// is flattened, when a needed name or baseline is missing, or when a name or baseline would not
// be one safe path component.
std::optional<std::string> assetImagePath(const LayerPtr& root, const Layer& layer,
                                          const std::string& folder);
inline std::optional<std::string> assetImagePath(const LayerPtr& root, const LayerPtr& layer,
                                                 const std::string& folder) {
    if (!layer) return std::nullopt;
    return assetImagePath(root, *layer, folder);
}

}  // namespace mirelo
