/*
 * Holds the two sides of an import row: a design asset with the files found for it, and an image
 * set with its four paths. Both constructors test the disk once and keep the outcome, while sizes
 * and pictures are read from the files at each call. The design side stores only paths that
 * existed, so a missing entry means no file; the set side stores every path with a flag beside it,
 * so has() must be asked before path() is relied on.
 */
#include "assets/import/AssetRecords.h"

#include <sys/stat.h>

#include <functional>

#include "graphics/PDFPicture.h"

namespace mirelo {

// stat follows symbolic links, so a link to a regular file counts and a folder does not.
bool isAssetFileAt(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

std::string sizeTextOf(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

}  // namespace

std::optional<std::string> assetSizeText(const std::string& path, ORVAssetScaleFormat format) {
    if (format == ORVAssetScaleFormat::pdf) {
        // The page's size in points, not the pixels it would be drawn at.
        auto page = plat::pdfPageSize(path, plat::PictureKind::asset);
        if (!page) return std::nullopt;
        // Fractions of a point are cut off: a page 24.8 wide reads as 24.
        return sizeTextOf(int(page->width), int(page->height));
    }
    auto size = plat::pngFileHeaderSize(path);
    // What the picture decoder would refuse reads as no picture here either.
    const auto caps = plat::pictureCaps(plat::PictureKind::asset);
    // The product is taken in 64 bits because 65536 x 65536 would wrap to 0 in 32 bits and pass
    // the pixel limit.
    if (!size || size->width == 0 || size->height == 0 || size->width > caps.maxSide || size->height > caps.maxSide ||
        std::uint64_t(size->width) * size->height > caps.maxPixels)
        return std::nullopt;
    const auto divisor = std::uint32_t(scaleDivisor(format));
    // Whole-number division rounds down: 101 x 50 pixels with a divisor of 2 read "50 x 25".
    return sizeTextOf(int(size->width / divisor), int(size->height / divisor));
}

namespace {

plat::Picture assetFilePicture(const std::string& path, ORVAssetScaleFormat format) {
    return format == ORVAssetScaleFormat::pdf ? plat::renderPDFFile(path, plat::PictureKind::asset)
                                              : plat::decodePNGFile(path, plat::PictureKind::asset);
}

}  // namespace

// The name is read from the member layer, as the parameter has been moved from by then; layer must
// therefore stay declared before name.
ORVAssetLocal::ORVAssetLocal(LayerPtr layerOfAsset, const MireloBundleItem& bundleItem)
    : layer(std::move(layerOfAsset)), name(layer && layer->name ? *layer->name : std::string()) {
    // Exported files are named after the original name, whatever the layer is called now.
    const std::string lookup = layer && layer->originalName ? *layer->originalName : std::string();
    for (auto format : kAllAssetScaleFormats) {
        auto path = bundleItem.assetPath(lookup, format);
        if (path && isAssetFileAt(*path)) paths.emplace(format, *path);
    }
}

// A file that yields no size is passed over, so one damaged scale does not hide the size another
// can give.
std::optional<std::string> ORVAssetLocal::sizeText() const {
    for (auto format : kAllAssetScaleFormats) {
        auto found = paths.find(format);
        if (found == paths.end()) continue;
        if (auto text = assetSizeText(found->second, format)) return text;
    }
    return std::nullopt;
}

// An asset that has only a PDF gets no text here, unlike in sizeText().
std::optional<std::string> ORVAssetLocal::pngSizeText() const {
    for (auto format : kAllAssetScaleFormats) {
        auto found = paths.find(format);
        if (found == paths.end() || format == ORVAssetScaleFormat::pdf) continue;
        if (auto text = assetSizeText(found->second, format)) return text;
    }
    return std::nullopt;
}

// Tries the largest scale first and the PDF last.
plat::Picture ORVAssetLocal::picture() const {
    for (auto format : {ORVAssetScaleFormat::png3x, ORVAssetScaleFormat::png2x, ORVAssetScaleFormat::png1x,
                        ORVAssetScaleFormat::pdf}) {
        auto path = paths.find(format);
        if (path == paths.end()) continue;
        plat::Picture picture = assetFilePicture(path->second, format);
        // A refused picture ends the search and is returned, so the caller can see the refusal;
        // only a file neither decoded nor refused lets the next format be tried.
        if (picture.decoded() || picture.refused()) return picture;
    }
    return {};
}

// Equality is that of the layers alone, so names and paths play no part; two records without a
// layer are equal.
bool ORVAssetLocal::isEqual(const plat::Object& other) const {
    const auto* asset = dynamic_cast<const ORVAssetLocal*>(&other);
    if (!asset) return false;
    if (!layer || !asset->layer) return layer == asset->layer;
    return layer->isEqual(asset->layer.get());
}

// Equal records must hash alike, which relies on equal layers having equal identifiers. Records
// without a layer, which are equal to each other, all give 0.
std::size_t ORVAssetLocal::hash() const {
    return layer && layer->identifier ? std::hash<std::string>()(*layer->identifier) : 0;
}

// Within the initialisers png1xPath and its like mean the parameters, which the path members later
// move from. Members are initialised in declaration order, so the flags must stay declared before
// the paths, or they would test emptied strings.
ORVAssetRemote::ORVAssetRemote(std::string name, std::string assetCatalogPath, std::string png1xPath,
                               std::string png2xPath, std::string png3xPath, std::string pdfPath)
    : name(std::move(name)),
      is1x(isAssetFileAt(png1xPath)),
      is2x(isAssetFileAt(png2xPath)),
      is3x(isAssetFileAt(png3xPath)),
      isPdf(isAssetFileAt(pdfPath)),
      png1xPath(std::move(png1xPath)),
      png2xPath(std::move(png2xPath)),
      png3xPath(std::move(png3xPath)),
      pdfPath(std::move(pdfPath)),
      assetCatalogPath(std::move(assetCatalogPath)) {}

bool ORVAssetRemote::has(ORVAssetScaleFormat format) const {
    switch (format) {
        case ORVAssetScaleFormat::png1x: return is1x;
        case ORVAssetScaleFormat::png2x: return is2x;
        case ORVAssetScaleFormat::png3x: return is3x;
        case ORVAssetScaleFormat::pdf: return isPdf;
    }
    return false;
}

// The reference points into this record and lives no longer than it. A path is returned even when
// its flag is false.
const std::string& ORVAssetRemote::path(ORVAssetScaleFormat format) const {
    switch (format) {
        case ORVAssetScaleFormat::png1x: return png1xPath;
        case ORVAssetScaleFormat::png2x: return png2xPath;
        case ORVAssetScaleFormat::png3x: return png3xPath;
        case ORVAssetScaleFormat::pdf: break;
    }
    // The PDF case leaves the switch to end here, so that every route through the function returns
    // a string.
    return pdfPath;
}

// Plain joining, without a check of the name: "Icon" in "/p/A.xcassets" gives
// "/p/A.xcassets/Icon.imageset".
std::string ORVAssetRemote::imagesetPath() const { return assetCatalogPath + "/" + name + ".imageset"; }

// The flags alone choose the file, largest scale first. Unlike the design side, a chosen file that
// does not decode is returned as it is, and no other scale is tried.
plat::Picture ORVAssetRemote::picture() const {
    if (is3x) return assetFilePicture(png3xPath, ORVAssetScaleFormat::png3x);
    if (is2x) return assetFilePicture(png2xPath, ORVAssetScaleFormat::png2x);
    if (is1x) return assetFilePicture(png1xPath, ORVAssetScaleFormat::png1x);
    if (isPdf) return assetFilePicture(pdfPath, ORVAssetScaleFormat::pdf);
    return {};
}

// Only the PNG scales are asked, smallest first, so a set with just a PDF has no size text.
std::optional<std::string> ORVAssetRemote::sizeText() const {
    for (auto format : {ORVAssetScaleFormat::png1x, ORVAssetScaleFormat::png2x, ORVAssetScaleFormat::png3x}) {
        if (!has(format)) continue;
        if (auto text = assetSizeText(path(format), format)) return text;
    }
    return std::nullopt;
}

}  // namespace mirelo
