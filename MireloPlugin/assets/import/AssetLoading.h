#pragma once
// The two lists of the asset import window: the design's asset layers as design assets, and the
// table rows that make sense for the chosen format and the show-all switch.
#include <vector>

#include "assets/import/AssetRecords.h"

namespace mirelo {

class ORVAssetLoaderService {
public:
    ORVAssetLoaderService() = delete;
    // Depth first below the root (never the root itself): the assets inside a layer come before
    // the layer, siblings keep their order; every layer of type exactly "asset" becomes a record,
    // also when none of its files exists.
    static std::vector<ORVAssetLocalPtr> loadAssets(const LayerPtr& root, const MireloBundleItem& bundleItem);
};

class ORVAssetFilterService {
public:
    ORVAssetFilterService() = delete;
    // The rows, in order, whose design files exist in the format (PDF; any PNG scale), and with
    // show-all the rows without a design asset whose image set has a file of the format.
    static std::vector<ORVAssetItemPtr> filter(const std::vector<ORVAssetItemPtr>& items, bool isPdf, bool showAll);
};

}  // namespace mirelo
