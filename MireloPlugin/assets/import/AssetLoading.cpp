#include "assets/import/AssetLoading.h"

#include <utility>

namespace mirelo {

std::vector<ORVAssetLocalPtr> ORVAssetLoaderService::loadAssets(const LayerPtr& root,
                                                                const MireloBundleItem& bundleItem) {
    std::vector<ORVAssetLocalPtr> assets;
    if (!root) return assets;
    // An explicit stack instead of recursion, so that no design is too deep to walk: a layer whose
    // children are being visited and the index of its next child. A layer with children is
    // collected when its entry leaves the stack, after everything below it.
    std::vector<std::pair<LayerPtr, std::size_t>> stack{{root, 0}};
    while (!stack.empty()) {
        auto& [layer, next] = stack.back();
        if (next == layer->layers.size()) {
            LayerPtr finished = std::move(layer);
            stack.pop_back();
            if (!stack.empty() && finished->isAsset())
                assets.push_back(std::make_shared<ORVAssetLocal>(finished, bundleItem));
            continue;
        }
        LayerPtr child = layer->layers[next++];
        if (!child) continue;
        if (!child->layers.empty()) stack.emplace_back(std::move(child), 0);
        else if (child->isAsset()) assets.push_back(std::make_shared<ORVAssetLocal>(child, bundleItem));
    }
    return assets;
}

std::vector<ORVAssetItemPtr> ORVAssetFilterService::filter(const std::vector<ORVAssetItemPtr>& items, bool isPdf,
                                                           bool showAll) {
    auto designFileExists = [](const ORVAssetLocal& asset, ORVAssetScaleFormat format) {
        auto found = asset.paths.find(format);
        return found != asset.paths.end() && isAssetFileAt(found->second);
    };
    std::vector<ORVAssetItemPtr> kept;
    for (const auto& item : items) {
        if (!item) continue;
        bool keep = false;
        if (const auto& local = item->localAsset) {
            keep = isPdf ? designFileExists(*local, ORVAssetScaleFormat::pdf)
                         : designFileExists(*local, ORVAssetScaleFormat::png1x) ||
                               designFileExists(*local, ORVAssetScaleFormat::png2x) ||
                               designFileExists(*local, ORVAssetScaleFormat::png3x);
        } else if (const auto& remote = item->remoteAsset; remote && showAll) {
            keep = isPdf ? remote->isPdf : remote->is1x || remote->is2x || remote->is3x;
        }
        if (keep) kept.push_back(item);
    }
    return kept;
}

}  // namespace mirelo
