/*
 * Finds the picture of a layer's asset inside a downloaded design: it asks the item for the path
 * of one scale variant after another and decodes the first file that loads.
 */
#include "service/BundleAssetImage.h"

#include "foundation/Files.h"
#include "graphics/PDFPicture.h"

namespace mirelo {

plat::Picture assetPictureFor(const MireloBundleItem& item, const Layer& layer) {
    if (!layer.originalName || !plat::fs::isSafePathComponent(*layer.originalName)) return {};
    for (auto format : kAllAssetScaleFormats) {
        auto path = item.assetPath(*layer.originalName, format);
        bool isDirectory = false;
        // A folder that bears the variant's name counts as absent. A file that exists but neither
        // decodes nor is refused also sends the loop on to the next variant.
        if (!path || !plat::fs::exists(*path, &isDirectory) || isDirectory) continue;
        plat::Picture picture = format == ORVAssetScaleFormat::pdf
                                    ? plat::renderPDFFile(*path, plat::PictureKind::asset)
                                    : plat::decodePNGFile(*path, plat::PictureKind::asset);
        // A refused variant is not passed over for a smaller one: it shows as refused.
        if (picture.decoded() || picture.refused()) return picture;
    }
    return {};
}

plat::Image getAssetImageFor(const MireloBundleItem& item, const Layer& layer) {
    return assetPictureFor(item, layer).image;
}

}  // namespace mirelo
