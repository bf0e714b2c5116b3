#pragma once
// Writing design assets into an asset catalog as image sets: "<catalog>/<name>.imageset" holding
// the image files (names decomposed, NFD) and "Contents.json". Image sets are the user's files:
// they get the umask's permissions. An asset name must be one safe path component; otherwise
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

// The image file name of a format: name + ".png", "@2x.png", "@3x.png" or ".pdf", decomposed.
std::string imagesetFileName(const std::string& name, ORVAssetScaleFormat format);
// The "Contents.json" text of the written formats, in order ("1x" for the PDF too).
std::string imagesetContents(const std::string& name, const std::vector<ORVAssetScaleFormat>& written);

class ORVAssetImportService {
public:
    ORVAssetImportService() = delete;
    // Writes each selected design asset of the rows (pdf: its PDF; png: its ticked scales) into
    // its image set. An image set that exists already is written into only when it is the row's
    // catalog side (the row shown paired); a row whose set exists otherwise, and a later row of a
    // name already written, is skipped and logged. Each set is built whole beside the old one and
    // then takes its place: an asset without a file of every asked-for format (or none asked for),
    // or one whose files cannot all be written, leaves its set as it was and is not imported. An
    // existing set keeps every entry and file the files written do not replace; a set whose
    // description cannot be read is not touched. Returns the names whose set was written (once
    // per asset written). A set found under either Unicode form of its name is that name's set.
    // `problems` gets what the window must say beyond the names not imported (an old set that could
    // not be put back, and where it lies).
    static std::vector<std::string> importAssets(const std::vector<ORVAssetItemPtr>& items,
                                                 const std::string& catalogPath, AssetFormat format, bool is1x,
                                                 bool is2x, bool is3x, std::vector<std::string>* problems = nullptr);
    static std::string fileName(const ORVAssetLocal& asset, ORVAssetScaleFormat format) {
        return imagesetFileName(asset.name, format);
    }
    // Copies beside the destination and renames over it, so a failed copy leaves what was there;
    // whether the copy exists now.
    static bool copyFile(const std::string& source, const std::string& destination);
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
    // whole before the old one is removed; on any failure, and for a layer without a PNG, the old
    // set stays and false is returned.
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
    static bool copyFile(const std::string& source, const std::string& destination) {
        return ORVAssetImportService::copyFile(source, destination);
    }
};

}  // namespace mirelo
