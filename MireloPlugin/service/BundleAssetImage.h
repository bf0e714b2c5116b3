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

// An asset's PDF: its first page drawn at twice its size in points (fewer pixels for a page larger
// than 1024 points a side) by the bounded renderer; the image's size is the page's size in points.
// Null when the file is no readable PDF or is refused. Off the main thread.
plat::Image imageFromPDFFile(const std::string& path);
// The same from the bytes of a PDF document.
plat::Image imageFromPDFData(const plat::Data& bytes);

}  // namespace mirelo
