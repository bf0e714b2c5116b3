#pragma once
// The exported image of a layer's asset, as a downloaded design keeps it on disk.
#include "graphics/Image.h"
#include "model/Layer.h"
#include "service/BundleItem.h"

namespace mirelo {

// The first variant of the layer's asset (1x, 2x, 3x PNG, then PDF) that exists and loads; a null
// image when none does, when the layer has no original name, or when that name is not one safe
// path component (the disk is not touched then).
plat::Image getAssetImageFor(const MireloBundleItem& item, const Layer& layer);

// The first page of a PDF drawn into a bitmap at twice its size in points (fewer pixels for a page
// larger than 4096 points a side); the image's size is the page's size in points. Null when the
// file is no readable PDF.
plat::Image imageFromPDFFile(const std::string& path);
// The same from the bytes of a PDF document.
plat::Image imageFromPDFData(const plat::Data& bytes);

}  // namespace mirelo
