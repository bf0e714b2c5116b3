#pragma once
// Writing design assets into an asset catalog as image sets: "<catalog>/<name>.imageset" holding
// the image files and "Contents.json". Image sets are the user's files: an import is one
// plat::fs::ProjectTransaction over every set it writes, whole or not at all; new files get the
// umask's permissions, replaced ones keep theirs, and a locked file refuses the import. Names meet
// the user's in either Unicode form. An asset name must be one safe path component; otherwise
// nothing is written and the log says so.
#include <memory>
#include <string>
#include <vector>

#include "assets/import/AssetRecords.h"
#include "assets/import/XCAssetsService.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"

namespace mirelo {

class AXIBViewProxy;

// The format chosen in the asset import window.
enum class AssetFormat { png, pdf };

// The image file name of a format: name + ".png", "@2x.png", "@3x.png" or ".pdf". In a set it
// takes the spelling of the user's file of that name in either Unicode form, else the form of the
// set's names, else composed.
std::string imagesetFileName(const std::string& name, ORVAssetScaleFormat format);
// The "Contents.json" text of the written formats, in order ("1x" for the PDF too), names composed.
std::string imagesetContents(const std::string& name, const std::vector<ORVAssetScaleFormat>& written);

class ORVAssetImportService {
public:
    ORVAssetImportService() = delete;
    // Writes each selected design asset of the rows (pdf: its PDF; png: its ticked scales) into
    // its image set. An image set that exists already is written into only when it is the row's
    // catalog side (the row shown paired); a row whose set exists otherwise, a later row of a name
    // already written, and an asset without a file of every asked-for format (or none asked for)
    // are skipped and logged. The sets planned are written as one transaction: each built whole
    // beside the old one, all then taking their places; a set that cannot be read as expected (no
    // folder, a description that cannot be read), a locked file or folder, a set changed meanwhile
    // or a write that fails leaves every set as it was and nothing is imported. An existing set
    // keeps every entry and file the files written do not replace. Returns the names whose set
    // was written (once per asset written). A set found under either Unicode form of its name is
    // that name's set. `problems` gets what the window must say beyond the names not imported:
    // the file and the reason of a refusal, anything that could not be put back, and a
    // description written without its layout.
    static std::vector<std::string> importAssets(const std::vector<ORVAssetItemPtr>& items,
                                                 const std::string& catalogPath, AssetFormat format, bool is1x,
                                                 bool is2x, bool is3x, std::vector<std::string>* problems = nullptr);
    static std::string fileName(const ORVAssetLocal& asset, ORVAssetScaleFormat format) {
        return imagesetFileName(asset.name, format);
    }
};

class ORVAssetCollisionService {
public:
    ORVAssetCollisionService() = delete;
    // The layer's asset under the layer's name: its PDF, or every PNG scale the design has; then the
    // name is recorded for the layer in the design's renamings. True when the set was written; a
    // layer without such a file writes nothing and gives false.
    static bool importAsset(const LayerPtr& layer, const std::string& catalogPath, const MireloBundleItem& bundleItem,
                            bool pdf);
    // Replaces the image set's folder by one holding the layer's PNGs. The new set is written
    // whole and takes the old one's place in one transaction (a set of another name goes with it);
    // on any failure, and for a layer without a PNG, the old set stays and false is returned.
    // Only a folder "<catalog>/<safe name>.imageset" is replaced, and only when the layer's name
    // can be written.
    static bool replaceImageset(const LayerPtr& layer, const ORVAssetImageset& imageset,
                                const std::string& catalogPath, const MireloBundleItem& bundleItem);
    // Empties the view's text and sets the layer's asset on it, in the writable transaction of
    // the Interface Builder document the IDE service's window shows (nothing without one).
    static void applyAsset(const std::shared_ptr<AXIBViewProxy>& view, const LayerPtr& layer,
                           const std::shared_ptr<ORVIDEService>& ideService);
    static std::string fileName(const std::string& name, ORVAssetScaleFormat format) {
        return imagesetFileName(name, format);
    }
};

}  // namespace mirelo
