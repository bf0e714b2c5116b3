#pragma once
// The exported images of an asset layer, shown by scale: the asset section's panel and the image
// effect panel of the drag-to-code popover both show them in three image views.
#include <memory>
#include <string>

#include "service/BundleItem.h"
#include "ui/Controls.h"

namespace mirelo {

// Puts the asset's exported image of each scale (1x, 2x, 3x) whose file exists into that scale's
// view, decoded off the main thread (the view is empty until it arrives, and shows the caution
// image for a picture over the caps); the view of a scale without a file, or one already gone, is
// left as it was.
void showExportedAssetImages(const MireloBundleItem& bundle, const std::string& assetName,
                             const std::weak_ptr<plat::ImageView>& image1x, const std::weak_ptr<plat::ImageView>& image2x,
                             const std::weak_ptr<plat::ImageView>& image3x);

}  // namespace mirelo
