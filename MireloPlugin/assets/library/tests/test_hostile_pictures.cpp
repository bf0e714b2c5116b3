// Pictures and data files that ask far more than they weigh, shown where a user meets them: a
// design's preview in the versions popover, a layer picture on the canvas, an asset picture or PDF
// in a row of the asset import window, a version's cached data file behind its row. Each case runs
// in a child process held to a second of processor time; it must end there, by itself, having
// shown the picture as refused (or the row's answer) in under 300 MB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "assets/import/ORVAssetCells.h"
#include "assets/import/tests/AssetFixtures.h"
#include "browser/PreviewViewController.h"
#include "browser/VersionViewController.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "testing/HostileFiles.h"
#include "testing/TestSupport.h"
#include "ui/SystemImages.h"
#include "ui/Window.h"
#include "viewer/LayerProjection.h"

using namespace mirelo;

namespace {

using F = ORVAssetScaleFormat;

// What the user's path shows once it has answered, or false when it has not within 30 s.
using Shown = std::function<bool()>;

// Runs `show` (the user's path) in a child held to a second of processor time; the child exits 0
// when `shown` then holds on the main thread.
void expectRefusedInAMoment(const char* name, const std::function<Shown()>& show) {
    // Nothing of the parent is left running for the child to miss.
    plat::waitForBackgroundWork(10);
    const auto run = orvtest::runLimitedChild(
        [&] {
            const Shown shown = show();
            return orvtest::pumpUntil(shown, 30) ? 0 : 3;
        },
        orvtest::kCpuScale, 60);
    EXPECT_TRUE(run.exited) << name << ": ended by signal " << run.status;
    EXPECT_EQ(run.status, 0) << name;
    if (!orvtest::boundsRelaxed()) {
        EXPECT_LT(run.cpuSeconds, 1.0) << name;
        EXPECT_LT(run.maxResidentKilobytes, 300 * 1024) << name;
    }
}

bool isCaution(const plat::Image& image) {
    const plat::Image caution = plat::cautionImage();
    return image && image.pixelWidth() == caution.pixelWidth() && image.pixelHeight() == caution.pixelHeight() &&
           image.pixel(image.pixelWidth() / 2, image.pixelHeight() / 2) ==
               caution.pixel(caution.pixelWidth() / 2, caution.pixelHeight() / 2);
}

}  // namespace

TEST(HostilePictures, EachIsRefusedWhereTheUserMeetsItInAMomentAndALittleMemory) {
    orvtest::TempHome home;
    assettest::Design design;
    const auto hugePNG = orvtest::blackPNG(20000, 20000);
    ASSERT_LT(hugePNG.size(), 64u << 10);

    // A design preview: the versions popover's preview pane shows a version whose cached picture
    // is the huge PNG.
    ASSERT_TRUE(plat::fs::createDirectory(designCacheFolder(), true));
    ASSERT_TRUE(orvtest::writeFileBytes(designCacheFolder() + "/v-huge.png", hugePNG));
    expectRefusedInAMoment("a design preview", [&]() -> Shown {
        auto item = std::make_shared<MireloBundleItem>();
        item->id.set(std::string("v-huge"));
        item->version.set(std::string("3"));
        auto preview = std::make_shared<PreviewViewController>();
        preview->showVersion(item);
        return [preview] { return !preview->loaderIndicator->isAnimating() && isCaution(preview->thumbImageView->image()); };
    });

    // A layer picture: the canvas draws an asset layer whose picture is the huge PNG.
    const std::string layerPicture = designCacheFolder() + "/layer-huge.png";
    ASSERT_TRUE(orvtest::writeFileBytes(layerPicture, hugePNG));
    expectRefusedInAMoment("a layer picture", [&]() -> Shown {
        auto root = assettest::layer("root", "artboard", {assettest::layer("huge")});
        root->bounds = std::make_shared<Bounds>(0, 200, 0, 200);
        root->layers[0]->bounds = std::make_shared<Bounds>(0, 100, 0, 100);
        root->layers[0]->imagePath = layerPicture;
        auto projection = LayerProjection::make();
        auto scroll = projection->makeScrollView(root, plat::Rect(0, 0, 500, 500));
        return [projection, scroll] {
            auto view = projection->imageView();
            return projection->canvasBuilt() && view && view->image().pixel(50, 50).a == 0;
        };
    });

    // Asset pictures and PDFs: a row of the asset import window shows the design's asset.
    auto write = [&](const std::string& asset, F format, const orvtest::FileBytes& bytes) {
        assettest::writeAll(design.file(asset, format), std::string(bytes.begin(), bytes.end()));
    };
    write("png", F::png2x, hugePNG);
    write("rectangles", F::pdf, orvtest::rectanglesPDF(5'000'000));
    write("zeros", F::pdf, orvtest::zerosPDF(std::uint64_t(1) << 30));
    for (const char* asset : {"png", "rectangles", "zeros"}) {
        expectRefusedInAMoment(asset, [&]() -> Shown {
            auto row = std::make_shared<ORVAssetItem>();
            row->localAsset = std::make_shared<ORVAssetLocal>(assettest::layer(asset), *design.bundle);
            auto cell = std::make_shared<ORVAssetDesignCellView>(plat::Rect(0, 0, 300, 64));
            cell->show(row, nullptr, false);
            return [cell] { return isCaution(cell->assetImageView.lock()->image()); };
        });
    }

    // A version's cached data file of 900 MB (sparse) behind its row in the versions popover.
    const std::string bundleFolder = designCacheFolder() + "/v-big/bundle";
    ASSERT_TRUE(plat::fs::createDirectory(bundleFolder, true));
    const int fd = ::open((bundleFolder + "/data.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(900) << 20), 0);
    ::close(fd);
    expectRefusedInAMoment("a cached data file", [&]() -> Shown {
        auto item = std::make_shared<MireloBundleItem>();
        item->id.set(std::string("v-big"));
        item->version.set(std::string("2"));
        auto popover = std::make_shared<VersionViewController>();
        auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 330, 360));
        window->setContentView(popover->view());
        popover->sourceData = {item};
        popover->reloadTable();
        return [popover, window] {
            auto cell = std::dynamic_pointer_cast<VersionCellView>(popover->versionTableView->viewAt(0, 0, true));
            return cell && cell->openButton->title() == "Download";
        };
    });
}
