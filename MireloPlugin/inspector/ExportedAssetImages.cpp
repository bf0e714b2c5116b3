/*
 * Loads an asset's exported pictures into up to three image views without letting a slow load
 * overwrite a newer one. Each request takes a number from a table shared by all views, and when
 * its picture arrives it is shown only if that number is still the view's latest. Views are held
 * weakly throughout, so a pending load does not keep a closed panel's views alive.
 */
#include "inspector/ExportedAssetImages.h"

#include <cstdint>
#include <map>
#include <utility>

#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "graphics/PictureLoader.h"
#include "ui/SystemImages.h"

namespace mirelo {

namespace {

// The last picture asked for each view (main thread only): a picture that lands after another was
// asked for the same view is dropped.
struct AskedPictures {
    // The raw pointer serves as a key and is not dereferenced; the weak pointer beside it tells
    // whether the view still exists.
    std::map<const plat::ImageView*, std::pair<std::weak_ptr<plat::ImageView>, std::uint64_t>> latest;
    std::uint64_t next = 0;

    std::uint64_t ask(const std::shared_ptr<plat::ImageView>& view) {
        // Entries of views that are gone are removed once the table passes 64. Live views stay, so
        // it can grow beyond that.
        if (latest.size() > 64)
            for (auto it = latest.begin(); it != latest.end();)
                it = it->second.first.expired() ? latest.erase(it) : std::next(it);
        latest[view.get()] = {view, ++next};
        return next;
    }
    bool isLatest(const plat::ImageView* view, std::uint64_t asked) const {
        auto found = latest.find(view);
        return found != latest.end() && found->second.second == asked;
    }
};

AskedPictures& askedPictures() {
    plat::onMainThreadOnly("The table of asked pictures");
    // Allocated and not deleted, so the table is still there for a picture that arrives while the
    // program exits.
    static auto* asked = new AskedPictures();
    return *asked;
}

}  // namespace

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
        if (!path || !view || !plat::fs::exists(*path)) continue;
        // Empty until the picture, decoded off the main thread, arrives.
        view->setImage(plat::Image());
        const auto asked = askedPictures().ask(view);
        std::weak_ptr<plat::ImageView> weak = view;
        plat::loadPicture(plat::PictureSource::file(*path, plat::PictureKind::asset), [weak, asked](plat::Picture picture) {
            auto shown = weak.lock();
            // If a view was asked for picture 7 and then 8, a late 7 finds 8 in the table and is
            // dropped. A picture neither decoded nor refused leaves the view empty.
            if (!shown || !askedPictures().isLatest(shown.get(), asked)) return;
            shown->setImage(picture.decoded() ? picture.image : picture.refused() ? plat::cautionImage() : plat::Image());
        });
    }
}

}  // namespace mirelo
