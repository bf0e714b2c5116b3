#pragma once
// The records every asset operation passes around: a design asset (the files the service exported
// for an asset layer of a downloaded design), an image set found in a catalog of the open project,
// and a row of the asset import window pairing the two. They hold paths only; images are read from
// disk when asked for (by the bounded decoders, off the main thread) and never kept.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "graphics/Image.h"
#include "graphics/PictureDecoder.h"
#include "model/Layer.h"
#include "service/BundleItem.h"

namespace mirelo {

// Whether a regular file (or a link to one) is at the path.
bool isAssetFileAt(const std::string& path);

// "<width> x <height>" of an image file of that format: a PNG's pixels as its header announces them
// (nothing is decoded), each divided by the format's divisor (truncated); a PDF gives its first
// page's size in points (poppler reads it: off the main thread). Nothing when the file does not
// read as one.
std::optional<std::string> assetSizeText(const std::string& path, ORVAssetScaleFormat format);

// One asset of the design. Main thread only: the import window changes name and selection.
class ORVAssetLocal final : public plat::Object {
public:
    // The layer's name (empty without one), selected; a path for each format whose exported file
    // (named after the layer's original name) exists now.
    ORVAssetLocal(LayerPtr layer, const MireloBundleItem& bundleItem);
    std::string className() const override { return "ORVAssetLocal"; }

    const LayerPtr layer;
    std::string name;
    bool selected = true;
    std::map<ORVAssetScaleFormat, std::string> paths;

    // The size in points of the first format (1x, 2x, 3x, PDF) whose file reads, e.g. "24 x 16";
    // off the main thread when only a PDF may give it.
    std::optional<std::string> sizeText() const;
    // The same from the PNG formats alone (their headers): for the main thread.
    std::optional<std::string> pngSizeText() const;
    // The picture of the first format (3x, 2x, 1x, PDF) that decodes or is refused as over the
    // caps (shown as such): off the main thread.
    plat::Picture picture() const;
    // By the layers' identifiers (two layers without one are equal); names and paths not compared.
    bool isEqual(const plat::Object& other) const override;
    std::size_t hash() const override;
};

// One image set of a catalog; made by the catalog reader and never changed.
class ORVAssetRemote final : public plat::Object {
public:
    // Each flag is whether its path is not empty and a file exists there now.
    ORVAssetRemote(std::string name, std::string assetCatalogPath, std::string png1xPath, std::string png2xPath,
                   std::string png3xPath, std::string pdfPath);
    std::string className() const override { return "ORVAssetRemote"; }

    const std::string name;
    const bool is1x, is2x, is3x, isPdf;
    const std::string png1xPath, png2xPath, png3xPath, pdfPath;
    // The catalog folder (".xcassets") that holds the image set's folder.
    const std::string assetCatalogPath;

    bool has(ORVAssetScaleFormat format) const;
    const std::string& path(ORVAssetScaleFormat format) const;
    // The image set's folder: <catalog>/<name>.imageset.
    std::string imagesetPath() const;

    // A preview: the 3x file, else 2x, else 1x, else the PDF; only that one file is tried. Off the
    // main thread.
    plat::Picture picture() const;
    // From the 1x file, else 2x halved, else 3x divided by 3; a PDF alone gives none.
    std::optional<std::string> sizeText() const;
};

// One row of the asset import window: either side may be missing.
class ORVAssetItem final : public plat::Object {
public:
    std::string className() const override { return "ORVAssetItem"; }
    bool selected = true;
    bool isInstalled = false;
    std::shared_ptr<ORVAssetLocal> localAsset;
    std::shared_ptr<ORVAssetRemote> remoteAsset;
};

using ORVAssetLocalPtr = std::shared_ptr<ORVAssetLocal>;
using ORVAssetRemotePtr = std::shared_ptr<ORVAssetRemote>;
using ORVAssetItemPtr = std::shared_ptr<ORVAssetItem>;

}  // namespace mirelo
