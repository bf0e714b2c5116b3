/*
 * Checks what the import records read from disk, how a layer tree is walked for assets, and which
 * rows the filter keeps. Each test fills its own temporary design or folder first, then builds
 * records over it, because a record's paths and flags depend on which files exist. Local records
 * start from a layer and the design bundle, remote ones from explicit file paths, and an item
 * pairs the two for the filter.
 */
#include <gtest/gtest.h>

#include "assets/import/AssetLoading.h"
#include "assets/import/AssetRecords.h"
#include "assets/import/tests/AssetFixtures.h"
#include "testing/TestSupport.h"

namespace {

using namespace mirelo;
using namespace assettest;
using F = ORVAssetScaleFormat;

// Keeps the order of the records, so comparing the result checks the walk's order as well as its
// contents. Null entries are not allowed.
std::vector<std::string> namesOf(const std::vector<ORVAssetLocalPtr>& assets) {
    std::vector<std::string> names;
    for (const auto& a : assets) names.push_back(a->name);
    return names;
}

TEST(AssetRecords, DesignSizesComeFromTheFirstFormatThatLoads) {
    Design design;
    design.png("two", F::png2x, 48, 32);
    design.png("three", F::png3x, 100, 100);
    writePDF(design.file("vector", F::pdf), 30, 20);
    design.bytes("broken", F::png1x, "no png");
    design.png("broken", F::png2x, 40, 40);
    // Pixels are divided by the scale to whole points: 48 x 32 at 2x gives 24 x 16, and 100 at 3x
    // gives 33. A PDF's size is taken undivided. The undecodable 1x file of "broken" is passed
    // over for its 2x file, 40 / 2 = 20. With no file there is no size, not an empty text.
    const struct {
        const char* asset;
        std::optional<std::string> size;
    } cases[] = {{"two", "24 x 16"}, {"three", "33 x 33"}, {"vector", "30 x 20"}, {"broken", "20 x 20"}, {"none", std::nullopt}};
    // A PDF's page is read by poppler: off the main thread.
    orvtest::offMainThread([&] {
        for (const auto& c : cases) EXPECT_EQ(ORVAssetLocal(layer(c.asset), *design.bundle).sizeText(), c.size) << c.asset;
    });
    EXPECT_EQ(ORVAssetLocal(layer("vector"), *design.bundle).pngSizeText(), std::nullopt) << "a PNG's size alone";
    EXPECT_EQ(ORVAssetLocal(layer("broken"), *design.bundle).pngSizeText(), "20 x 20");

    // Files are found under the original name; the shown name is the layer's.
    auto renamed = layer("two");
    // Only the shown name changes here, so the lookup below must still find the 2x file of "two".
    renamed->name = "Renamed";
    ORVAssetLocal asset(renamed, *design.bundle);
    EXPECT_EQ(asset.name, "Renamed");
    EXPECT_EQ(asset.paths, (std::map<F, std::string>{{F::png2x, design.file("two", F::png2x)}}));
    auto anonymous = std::make_shared<Layer>();
    ORVAssetLocal nameless(anonymous, *design.bundle);
    EXPECT_EQ(nameless.name, "");
    EXPECT_TRUE(nameless.paths.empty());
    // Equal by the layer alone.
    EXPECT_TRUE(asset.isEqual(ORVAssetLocal(layer("two"), *design.bundle)));
    EXPECT_FALSE(asset.isEqual(ORVAssetLocal(layer("three"), *design.bundle)));
}

TEST(AssetRecords, CatalogSetsFlagOnlyFilesThatExistAndSizeFromTheSmallestScale) {
    xcodetest::Folder folder;
    const std::string set = folder.path() + "/A.xcassets/logo.imageset";
    writeAll(set + "/logo.png", "broken");
    writePNG(set + "/logo@2x.png", 40, 40);
    writePNG(set + "/logo@3x.png", 30, 30);
    ORVAssetRemote remote("logo", folder.path() + "/A.xcassets", set + "/logo.png", set + "/logo@2x.png",
                          set + "/gone@3x.png", "");
    EXPECT_TRUE(remote.is1x && remote.is2x);
    EXPECT_FALSE(remote.is3x || remote.isPdf);
    EXPECT_EQ(remote.png3xPath, set + "/gone@3x.png");
    // The 1x file exists, so it is flagged, but it cannot be decoded; the size comes from the 2x
    // file, 40 / 2 = 20.
    EXPECT_EQ(remote.sizeText(), "20 x 20");
    auto pictureOf = [](const ORVAssetRemote& r) {
        plat::Picture picture;
        orvtest::offMainThread([&] { picture = r.picture(); });
        return picture;
    };
    EXPECT_EQ(pictureOf(remote).image.pixelWidth(), 40);  // the 2x file, there being no 3x
    EXPECT_EQ(remote.imagesetPath(), set);

    writePDF(set + "/logo.pdf", 10, 10);
    ORVAssetRemote vector("logo", folder.path() + "/A.xcassets", "", "", "", set + "/logo.pdf");
    // Unlike a design record, a catalog record gives no size for a PDF, though its picture still
    // loads.
    EXPECT_EQ(vector.sizeText(), std::nullopt);
    EXPECT_TRUE(pictureOf(vector).decoded());
    ORVAssetRemote broken("logo", folder.path() + "/A.xcassets", "", "", set + "/logo.png", "");
    EXPECT_FALSE(pictureOf(broken).decoded());  // no fall-back to another file
}

TEST(AssetLoader, AssetsInsideALayerComeBeforeIt) {
    Design design;
    // Only the group's type varies between the two calls. "x" has the type "Asset" and is left out
    // of both results, so the type's case counts.
    auto tree = [](const std::string& groupType) {
        return layer("root", "artboard",
                     {layer("group", groupType, {layer("A"), layer("x", "Asset")}), layer("B"), layer("text", "textLayer")});
    };
    EXPECT_EQ(namesOf(ORVAssetLoaderService::loadAssets(tree("layerSection"), *design.bundle)),
              (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(namesOf(ORVAssetLoaderService::loadAssets(tree("asset"), *design.bundle)),
              (std::vector<std::string>{"A", "group", "B"}));
    // The root is never collected, and no depth of nesting is too deep to walk.
    auto deep = layer("deepest");
    // A walk that recursed once per level could exhaust the stack here. The last layer made, i =
    // 19999, is the root: 10,000 odd levels less the root, plus the deepest layer, make 10,000.
    for (int i = 0; i < 20000; ++i) deep = layer("level", i % 2 ? "asset" : "group", {deep});
    EXPECT_EQ(ORVAssetLoaderService::loadAssets(deep, *design.bundle).size(), 10000u);  // odd levels but the root, and the deepest
}

TEST(AssetFilter, RowsFollowTheFormatAndShowAll) {
    Design design;
    design.png("png", F::png2x, 2, 2);
    writePDF(design.file("pdf", F::pdf), 5, 5);
    xcodetest::Folder folder;
    writeAll(folder.path() + "/c.pdf", "%PDF");
    writeAll(folder.path() + "/c.png", "png");
    auto row = [&](const char* local, const char* remote) {
        auto item = std::make_shared<ORVAssetItem>();
        if (local) item->localAsset = std::make_shared<ORVAssetLocal>(layer(local), *design.bundle);
        if (remote)
            item->remoteAsset = std::make_shared<ORVAssetRemote>(
                remote, folder.path(), std::string(remote) == "pngset" ? folder.path() + "/c.png" : "", "", "",
                std::string(remote) == "pdfset" ? folder.path() + "/c.pdf" : "");
        return item;
    };
    const std::vector<ORVAssetItemPtr> rows{row("png", nullptr), row("pdf", "pngset"), row(nullptr, "pngset"),
                                            row(nullptr, "pdfset"), row("none", nullptr)};
    // The design side decides when a row has one: row 1 is dropped for PNG despite its PNG set,
    // and kept for PDF. Show-all only adds catalog-only rows with a file of the chosen format, row
    // 2 or row 3. Row 4 has no file and is never kept.
    const struct {
        bool pdf, showAll;
        std::vector<int> kept;
    } cases[] = {{false, false, {0}}, {false, true, {0, 2}}, {true, false, {1}}, {true, true, {1, 3}}};
    for (const auto& c : cases) {
        std::vector<ORVAssetItemPtr> expected;
        // Shares the pointers of the input rows, so the comparison requires the very same items in
        // their original order, not equal copies.
        for (int i : c.kept) expected.push_back(rows[std::size_t(i)]);
        EXPECT_EQ(ORVAssetFilterService::filter(rows, c.pdf, c.showAll), expected) << c.pdf << c.showAll;
    }
    // A file deleted after the rows were made no longer counts.
    plat::fs::removeItem(design.file("png", F::png2x));
    EXPECT_TRUE(ORVAssetFilterService::filter(rows, false, false).empty());
}

}  // namespace
