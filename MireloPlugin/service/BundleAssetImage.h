#pragma once
// The exported image of a layer's asset, as a downloaded design keeps it on disk.
#include "graphics/Image.h"
#include "graphics/PictureDecoder.h"
#include "model/Layer.h"
#include "service/BundleItem.h"

namespace mirelo {

// The first variant of the layer's asset (1x, 2x, 3x PNG, then PDF) that exists and loads, or is
// refused as over its caps (then it shows as refused, no other variant is tried); unreadable when
// none does, when the layer has no original name, or when that name is not one safe path component
// (the disk is not touched then). Off the main thread, as every asset picture.
plat::Picture assetPictureFor(const MireloBundleItem& item, const Layer& layer);
// Its image.
plat::Image getAssetImageFor(const MireloBundleItem& item, const Layer& layer);

}  // namespace mirelo
