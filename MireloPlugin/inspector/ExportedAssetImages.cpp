#include "inspector/ExportedAssetImages.h"

#include <utility>

#include "foundation/Files.h"

namespace mirelo {

void showExportedAssetImages(const MireloBundleItem& bundle, const std::string& assetName,
                             const std::weak_ptr<plat::ImageView>& image1x, const std::weak_ptr<plat::ImageView>& image2x,
                             const std::weak_ptr<plat::ImageView>& image3x) {
    const std::pair<ORVAssetScaleFormat, const std::weak_ptr<plat::ImageView>*> scales[] = {
        {ORVAssetScaleFormat::png1x, &image1x},
        {ORVAssetScaleFormat::png2x, &image2x},
        {ORVAssetScaleFormat::png3x, &image3x},
    };
    for (const auto& [format, weakView] : scales) {
        auto path = bundle.assetPath(assetName, format);
        auto view = weakView->lock();
        if (path && view && plat::fs::exists(*path)) view->setImage(plat::Image::fromFile(*path));
    }
}

}  // namespace mirelo
