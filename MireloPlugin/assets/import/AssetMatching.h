#pragma once
// Whether a design asset and the image set of the same name hold the same pictures, by the CRC-32
// of each pair of files of one scale; and, for the import coordinator, the image set an asset
// name finds in the catalogs of the open workspace.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/import/AssetRecords.h"
#include "assets/import/XCAssetsService.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"

namespace mirelo {

// The CRC-32 of a whole regular file, read piece by piece; nothing when it cannot be read (a
// named pipe or device is refused, never waited on).
std::optional<std::uint32_t> fileChecksum(const std::string& path);

// For each format (1x, 2x, 3x, PDF) that the set has, the design asset has a path for and whose
// design file exists now: the two files' checksums must agree (two unreadable files agree, an
// unreadable one never agrees with a readable one). True when nothing was compared.
bool assetFilesMatch(const ORVAssetLocal& local, const ORVAssetRemote& remote);

// The rows of the asset import window: each design asset with the first image set not yet
// paired whose name is the asset's (either Unicode form, case counts), in the design's order,
// then the image sets left over in their order. Names are paired through a table of the
// decomposed names, so many thousands of each are paired in linear time.
std::vector<ORVAssetItemPtr> pairAssets(const std::vector<ORVAssetLocalPtr>& locals,
                                        const std::vector<ORVAssetRemotePtr>& remotes);

class ORVAssetMatchService {
public:
    ORVAssetMatchService() = delete;
    // False for a row without both sides.
    static bool matches(const ORVAssetItem& item);
};

// Made for one pass over the assets of a user action: the projects and their catalogs are read on
// the first look-up and kept for the importer's life, not read again per asset.
class MireloAssetImporter {
public:
    explicit MireloAssetImporter(std::shared_ptr<ORVIDEService> ideService) : ideService(std::move(ideService)) {}
    // The first image set of that name (canonically equivalent, case counts) in the catalogs of the
    // workspace's projects, in catalog order; nothing without one or when the projects cannot be read.
    ORVAssetRemotePtr findAsset(const std::string& name) const;
    bool isSame(const ORVAssetLocal& local, const ORVAssetRemote& remote) const { return assetFilesMatch(local, remote); }

    const std::shared_ptr<ORVIDEService> ideService;

private:
    mutable std::optional<std::vector<ORVXCAssetCatalogPtr>> catalogs_;
    // Decomposed name -> the first set of it, made with the catalogs.
    mutable std::unordered_map<std::string, ORVAssetRemotePtr> byName_;
};

}  // namespace mirelo
