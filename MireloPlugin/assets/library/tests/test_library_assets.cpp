// The Assets tab: rows built from the exported files, their size texts and thumbnails, the
// installed and modified marks read from the project and the saved names, and selection both ways.
#include <gtest/gtest.h>

#include "assets/import/AssetConfiguration.h"
#include "assets/library/ORVLibraryAssetsViewController.h"
#include "assets/library/tests/LibraryFixtures.h"
#include "foundation/Notification.h"
#include "testing/TestSupport.h"
#include "ui/SystemImages.h"

namespace {

using mirelo::AssetItemPtr;
using mirelo::LayerPtr;
using mirelo::ORVAssetScaleFormat;
using mirelo::ORVLibraryAssetsViewController;

// Shared setup for the tests below. A test writes pictures through design, adds layers with
// asset(), calls reload() and then reads row(i), which stands for layers[i] because rows keep the
// order of the layers. The home folder is declared first, so it is made before the other members
// and removed after them.
struct AssetsTab {
    orvtest::TempHome home;
    assettest::Design design;
    librarytest::Canvas canvas;
    std::shared_ptr<ORVLibraryAssetsViewController> list = ORVLibraryAssetsViewController::make();
    std::vector<LayerPtr> layers;

    AssetsTab() { list->setCanvas(canvas.projection, canvas.panel, canvas.root); }
    // The layer takes effect at the next reload(). The pointer is shared with the list, so a test
    // can change the layer before a reload and read the name and flags that the reload wrote into
    // it.
    LayerPtr asset(const std::string& name) {
        layers.push_back(assettest::layer(name));
        return layers.back();
    }
    // The rows, then their thumbnails, which are decoded off the main thread and arrive on it.
    void reload() {
        list->reload(layers, design.bundle, canvas.root);
        // The wait has to run the main loop, because that is where the thumbnails are delivered.
        // Reading assetImage before the count is back at zero could find a row whose picture has
        // not arrived.
        EXPECT_TRUE(orvtest::pumpUntil([&] { return list->thumbnailsPending() == 0; }));
    }
    // at() throws when the list has fewer rows than a test expects, so a missing row fails the
    // test instead of reading past the end.
    const mirelo::AssetItem& row(std::size_t i) const { return *list->assets.at(i); }
    std::shared_ptr<plat::TableView> table() const { return list->assetsTableView.lock(); }
    // An app project in the home folder whose one catalog is returned.
    std::string project() {
        // The paths are replaced, not extended, so the project made here is the one the installed
        // marks are read from until a test sets other paths.
        canvas.plugin->ide->paths = {assettest::projectWithCatalog(home.path() + "/App", "App")};
        return home.path() + "/App/Assets.xcassets";
    }
};

// The size is the pixel size of one file divided by its scale. The 2x file is taken before 1x, and
// 1x before 3x: in the first case 150 x 90 at 2x gives 75 x 45, though 10 x 10 at 1x and 999 x 999
// at 3x are there too. The unit depends on both the bundle's platform and the root's type, since
// an iOS design with a "sketch" root has none.
TEST(LibraryAssets, SizeTextsFollowTheFirstExportedFileAndTheDesignsPlatform) {
    struct Case {
        mirelo::ORVPlatrofmType platform;
        const char* rootType;
        std::vector<std::tuple<ORVAssetScaleFormat, int, int>> files;
        const char* size;
        plat::Size points;
    };
    using F = ORVAssetScaleFormat;
    // The 151 x 91 case separates text from value: 75.5 x 45.5 points are kept as they are, while
    // the text drops the fraction and reads 75pt x 45pt. With no file at all the text is "Missing"
    // and the size is zero, not absent.
    const std::vector<Case> cases = {
        {mirelo::ORVPlatrofmType::iOS, "ios", {{F::png1x, 10, 10}, {F::png2x, 150, 90}, {F::png3x, 999, 999}}, "75pt x 45pt", {75, 45}},
        {mirelo::ORVPlatrofmType::web, "web", {{F::png2x, 150, 90}}, "75px x 45px", {75, 45}},
        {mirelo::ORVPlatrofmType::android, "android", {{F::png2x, 150, 90}}, "75dp x 45dp", {75, 45}},
        {mirelo::ORVPlatrofmType::iOS, "sketch", {{F::png2x, 150, 90}}, "75 x 45", {75, 45}},
        {mirelo::ORVPlatrofmType::iOS, "ios", {{F::png2x, 151, 91}}, "75pt x 45pt", {75.5, 45.5}},
        {mirelo::ORVPlatrofmType::iOS, "ios", {{F::png1x, 31, 17}, {F::png3x, 300, 150}}, "31pt x 17pt", {31, 17}},
        {mirelo::ORVPlatrofmType::iOS, "ios", {{F::png3x, 300, 150}}, "100pt x 50pt", {100, 50}},
        {mirelo::ORVPlatrofmType::iOS, "ios", {}, "Missing", {0, 0}},
    };
    int n = 0;
    for (const auto& c : cases) {
        AssetsTab tab;
        tab.design.bundle->type.set(c.platform);
        tab.canvas.root->type = std::string(c.rootType);
        // Each case gets its own file name, asset0, asset1 and so on, which also names the case
        // when an expectation fails.
        const std::string name = "asset" + std::to_string(n++);
        for (const auto& [format, width, height] : c.files) tab.design.png(name, format, width, height);
        tab.asset(name);
        tab.reload();
        // This has to stop the case, since row(0) is read in each line that follows.
        ASSERT_EQ(tab.list->assets.size(), 1u);
        EXPECT_EQ(tab.row(0).assetSize, c.size) << name;
        EXPECT_EQ(tab.row(0).assetImageSize, c.points) << name;
        EXPECT_EQ(tab.row(0).assetName, name);
        // Checked in both directions: the caution image must appear when the case has no files and
        // must not appear when it has some.
        EXPECT_EQ(tab.row(0).assetImage.sameImage(plat::cautionImage()), c.files.empty()) << name;
    }
}

// The 2x file is the one the row goes by. When it can't be read the row counts as missing, even
// though the 1x and 3x files beside it are good PNGs.
TEST(LibraryAssets, AnUnreadableFirstFileShowsTheCautionImageWithoutTryingTheOthers) {
    AssetsTab tab;
    tab.design.bytes("broken", ORVAssetScaleFormat::png2x, "GIF89a, not a PNG");
    tab.design.png("broken", ORVAssetScaleFormat::png1x, 20, 20);
    tab.design.png("broken", ORVAssetScaleFormat::png3x, 60, 60);
    // A PNG announcing more pixels than a row may decode (2^26) counts as no PNG either; this one
    // is small on disk and would decode.
    const std::string huge = tab.design.file("huge", ORVAssetScaleFormat::png2x);
    // The empty write puts the file and its folder in place, as Python's open() creates a file but
    // not the folder it belongs in. The script then overwrites it.
    assettest::writeAll(huge, "");
    // The picture is 8200 x 8200 = 67,240,000 pixels, just over 2^26 = 67,108,864; 8192 x 8192
    // would be exactly at the limit. At one bit per pixel a line takes 1025 bytes plus its filter
    // byte, and about 8.4 MB of zeros deflate to a small file. Lines are compressed one by one, so
    // the raw data is never held whole. The path is passed as sys.argv[1], quoted for the shell
    // like the script itself.
    assettest::run("python3 -c " + assettest::shellQuote(R"(
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
w = h = 8200
raw = zlib.compressobj(9)
body = b''.join(raw.compress(b'\0' * (1 + (w + 7) // 8)) for _ in range(h)) + raw.flush()
open(sys.argv[1], 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 1, 0, 0, 0, 0)) +
                              chunk(b'IDAT', body) + chunk(b'IEND', b''))
)") + " " + assettest::shellQuote(huge));
    ASSERT_TRUE(plat::fs::exists(huge));
    tab.asset("broken");
    tab.asset("huge");
    tab.reload();
    // Both rows must look just like a row without files: the same text, the same picture and a
    // zero size.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(tab.row(i).assetSize, "Missing");
        EXPECT_TRUE(tab.row(i).assetImage.sameImage(plat::cautionImage()));
        EXPECT_EQ(tab.row(i).assetImageSize, (plat::Size{0, 0}));
    }
}

// The longer side is brought down to 150 pixels: 600 x 300 is scaled by 150/600 = 0.25 to 150 x
// 75. A picture already within the limit, such as 40 x 40, keeps its pixels.
TEST(LibraryAssets, ThumbnailsAreAtMost150PixelsAndNeverEnlarged) {
    AssetsTab tab;
    tab.design.png("wide", ORVAssetScaleFormat::png2x, 600, 300);
    tab.design.png("small", ORVAssetScaleFormat::png2x, 40, 40);
    // Scaled by 0.25 the strip would be less than a pixel high: it cannot be rendered.
    tab.design.png("strip", ORVAssetScaleFormat::png2x, 600, 2);
    for (const char* name : {"wide", "small", "strip"}) tab.asset(name);
    tab.reload();
    EXPECT_EQ(tab.row(0).assetImage.pixelWidth(), 150);
    EXPECT_EQ(tab.row(0).assetImage.pixelHeight(), 75);
    // The thumbnail's size in points equals its size in pixels, although the file it came from is
    // a 2x one.
    EXPECT_EQ(tab.row(0).assetImage.size(), (plat::Size{150, 75}));
    EXPECT_EQ(tab.row(1).assetImage.pixelWidth(), 40);
    EXPECT_EQ(tab.row(1).assetImage.pixelHeight(), 40);
    EXPECT_TRUE(tab.row(2).assetImage.sameImage(plat::cautionImage()));
    // The size text comes from the file's own 600 x 2 pixels at 2x, so it stays right when only
    // the thumbnail fails.
    EXPECT_EQ(tab.row(2).assetSize, "300pt x 1pt") << "the file itself was read";
}

// Covers both sides of keeping thumbnails: a reload with unchanged files must hand back the same
// picture, and a reload after the files changed must not.
TEST(LibraryAssets, FilteringKeepsEachThumbnailUntilItsFileChanges) {
    AssetsTab tab;
    tab.design.png("logo", ORVAssetScaleFormat::png2x, 60, 40);
    tab.design.png("icon", ORVAssetScaleFormat::png2x, 20, 20);
    tab.asset("logo");
    tab.asset("icon");
    tab.reload();
    // Kept as the reference for sameImage() in the checks below.
    const plat::Image logo = tab.row(0).assetImage;
    // As the search field filters: the matching layers, then all of them again.
    tab.list->reload({tab.layers[0]}, tab.design.bundle, tab.canvas.root);
    // The list was reloaded without waiting for thumbnails, and those arrive only when the main
    // loop runs. The kept picture must therefore be in the row as soon as reload returns.
    EXPECT_TRUE(tab.row(0).assetImage.sameImage(logo)) << "the picture is not decoded again";
    tab.reload();
    EXPECT_TRUE(tab.row(0).assetImage.sameImage(logo));

    // The design's files downloaded again: the new ones are read.
    tab.design.png("logo", ORVAssetScaleFormat::png2x, 90, 60);
    // A good file turned unreadable must also lose its old thumbnail, so a kept picture can't
    // outlive the file it was made from.
    tab.design.bytes("icon", ORVAssetScaleFormat::png2x, "GIF89a, not a PNG");
    tab.reload();
    EXPECT_FALSE(tab.row(0).assetImage.sameImage(logo));
    EXPECT_EQ(tab.row(0).assetSize, "45pt x 30pt");
    // 90 pixels are under the limit of 150, so the new picture is shown unscaled.
    EXPECT_EQ(tab.row(0).assetImage.pixelWidth(), 90);
    EXPECT_TRUE(tab.row(1).assetImage.sameImage(plat::cautionImage()));
    EXPECT_EQ(tab.row(1).assetSize, "Missing");
}

TEST(LibraryAssets, AFileOfTheAssetDirectlyInAnImagesetOfTheProjectMarksItInstalled) {
    AssetsTab tab;
    const std::string catalog = tab.project();
    for (const auto& [set, file] : std::vector<std::pair<std::string, std::string>>{
             {"Anything.imageset", "icon@3x.png"},
             {"Other.imageset", "Logo@3x.png"},
             {"Group/Nested.imageset", "nested@2x.png"},
             {"Marked.imageset", "mark@1x.png"},
             {"Vector.imageset", "vector.pdf"},
             {"Plain.imageset", "plain.png"},
             {"NotASet", "loose@2x.png"}})
        assettest::writeAll(catalog + "/" + set + "/" + file, "");
    const std::vector<std::pair<std::string, bool>> expected = {{"icon", true},  {"logo", false},   {"nested", false},
                                                                {"mark", false}, {"vector", true},  {"plain", true},
                                                                {"loose", false}};
    // Each flag starts as the opposite of what is expected, so the reload has to write both true
    // and false for the test to pass. No design files are needed, as the mark depends on the name
    // and the project alone.
    for (const auto& [name, installed] : expected) {
        auto layer = tab.asset(name);
        layer->isInstalled = !installed;
    }
    tab.reload();
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(tab.layers[i]->isInstalled, expected[i].second) << expected[i].first;

    auto names = ORVLibraryAssetsViewController::imagesetFileNames(catalog);
    // Sorted because the order of a folder listing isn't fixed. The comparison is by bytes, which
    // puts the capital L before the small letters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Logo@3x.png", "icon@3x.png", "mark@1x.png", "plain.png", "vector.pdf"}));

    // Without a reachable project nothing counts as installed.
    tab.canvas.plugin->ide->paths = {tab.home.path() + "/Gone.xcodeproj"};
    tab.reload();
    // This layer, "icon", was marked by the reload before, so the mark must be taken back and not
    // just left unset.
    EXPECT_FALSE(tab.layers[0]->isInstalled);
}

TEST(LibraryAssets, ASavedNameIsShownMarksTheRowModifiedAndIsTheOneTestedForInstallation) {
    AssetsTab tab;
    const std::string catalog = tab.project();
    assettest::writeAll(catalog + "/Renamed.imageset/Renamed@2x.png", "");
    assettest::writeAll(catalog + "/orig.imageset/orig@2x.png", "");
    tab.design.png("orig", ORVAssetScaleFormat::png2x, 48, 32);
    // A saved name is stored under the layer's identifier and the design's id. Both must be those
    // of the fixture's layer and bundle, or the reload would not find the name.
    mirelo::ORVAssetNameConfiguration::editName("Renamed", "id-orig", "d1");
    // A saved name equal to the original one must not count as a modification.
    mirelo::ORVAssetNameConfiguration::editName("same", "id-same", "d1");
    auto renamed = tab.asset("orig");
    auto same = tab.asset("same");
    tab.reload();
    // The reload writes the saved name into the layer itself as well as into the row.
    EXPECT_EQ(renamed->name, "Renamed");
    EXPECT_EQ(tab.row(0).assetName, "Renamed");
    EXPECT_TRUE(renamed->isModified);
    EXPECT_TRUE(renamed->isInstalled);
    EXPECT_EQ(tab.row(0).assetSize, "24pt x 16pt") << "the image keeps the original name";
    EXPECT_FALSE(same->isModified);

    // The marks show on the row's cell.
    auto cell = std::dynamic_pointer_cast<mirelo::ORVLibraryAssetCellView>(tab.table()->viewAt(0, 0, true));
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->modifiedLabel.lock()->isHidden());
    EXPECT_FALSE(cell->installImageView.lock()->isHidden());
    EXPECT_EQ(cell->firstLabel.lock()->stringValue(), "Renamed");
    EXPECT_EQ(cell->secondLabel.lock()->stringValue(), "24pt x 16pt");
    // The cell carries the very item of the list, not a copy of its texts.
    EXPECT_EQ(cell->objectValue().objectAs<mirelo::AssetItem>(), tab.list->assets[0]);
    // The second row has neither mark, which shows that the labels follow the row and are not
    // simply visible in each cell.
    auto other = std::dynamic_pointer_cast<mirelo::ORVLibraryAssetCellView>(tab.table()->viewAt(0, 1, true));
    EXPECT_TRUE(other->modifiedLabel.lock()->isHidden());
    EXPECT_TRUE(other->installImageView.lock()->isHidden());
}

// A layer lacking either its name or its original name still gets a row, but nothing is looked up
// for it. It has no picture at all, not the caution image, and an absent size instead of the zero
// size of a missing file.
TEST(LibraryAssets, NamelessLayersAndADesignWithoutId) {
    AssetsTab tab;
    auto unnamed = tab.asset("x");
    unnamed->name.reset();
    // Set beforehand so that the check below can tell an untouched flag from one that was cleared.
    unnamed->isInstalled = true;
    auto unoriginal = tab.asset("y");
    unoriginal->originalName.reset();
    tab.reload();
    ASSERT_EQ(tab.list->assets.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(tab.row(i).assetName, "Undefined");
        EXPECT_EQ(tab.row(i).assetSize, "Unknown");
        EXPECT_FALSE(tab.row(i).assetImage);
        EXPECT_FALSE(tab.row(i).assetImageSize);
    }
    EXPECT_TRUE(unnamed->isInstalled) << "flags are left as they are";
    EXPECT_EQ(tab.table()->numberOfRows(), 2);

    // The bundle item made here has no id. The rows of the previous reload must go, from the list
    // and from the table alike.
    tab.list->reload(tab.layers, std::make_shared<mirelo::MireloBundleItem>(), tab.canvas.root);
    EXPECT_TRUE(tab.list->assets.empty());
    EXPECT_EQ(tab.table()->numberOfRows(), 0);
}

// A click goes two ways: to the canvas image, as current and chosen layer, and to the inspector
// panel, followed by a notification. The panel step is left out when the panel already has a layer
// of the same identifier.
TEST(LibraryAssets, ChoosingARowChoosesOnTheCanvasAndShowsTheLayerOnce) {
    AssetsTab tab;
    auto first = tab.asset("first");
    auto second = tab.asset("second");
    tab.reload();
    // Made after the reload so that it counts the notifications of the clicks alone.
    plat::NotificationCenter::Recorder posted;
    auto table = tab.table();
    auto image = tab.canvas.image();
    ASSERT_TRUE(image);

    table->performClickOnRow(0);
    EXPECT_EQ(image->currentLayer, first);
    EXPECT_EQ(image->chosenLayers, std::vector<LayerPtr>{first});
    EXPECT_TRUE(first->selected.value_or(false));
    EXPECT_EQ(tab.canvas.panel->selectedLayer(), first);
    EXPECT_EQ(tab.canvas.panel->shown, std::vector<LayerPtr>{first});
    EXPECT_EQ(posted.count(plat::kOutlineViewSelectionDidChangeNotification), 1u);

    // The inspector already shows a layer of that identifier: not shown again, still announced.
    auto twin = assettest::layer("first");
    // The twin is a different object with the same identifier, so a comparison of pointers would
    // show the layer again. Setting it directly adds nothing to shown, which is why the count
    // below stays at 1.
    tab.canvas.panel->setSelectedLayer(twin);
    table->performClickOnRow(0);
    EXPECT_EQ(tab.canvas.panel->shown.size(), 1u);
    EXPECT_EQ(posted.count(plat::kOutlineViewSelectionDidChangeNotification), 2u);
    EXPECT_TRUE(first->selected.value_or(false)) << "the chosen layer keeps its mark";

    table->performClickOnRow(1);
    // The default of true makes an unset flag fail: the mark must have been written as false when
    // the choice moved on.
    EXPECT_FALSE(first->selected.value_or(true));
    EXPECT_EQ(image->currentLayer, second);
    EXPECT_EQ(tab.canvas.panel->shown, (std::vector<LayerPtr>{first, second}));
}

TEST(LibraryAssets, TheCanvasSelectionSelectsTheRowsOfTheSameIdentifiers) {
    AssetsTab tab;
    for (const char* name : {"a", "b", "c"}) tab.asset(name);
    tab.reload();
    auto table = tab.table();
    // These are new objects, so rows are found by identifier. Their order doesn't matter, and an
    // identifier without a row is passed over.
    tab.list->selectLayers({assettest::layer("c"), assettest::layer("a"), assettest::layer("unknown")});
    EXPECT_EQ(table->selectedRowIndexes(), (plat::IndexSet{0, 2}));
    tab.list->selectLayers({assettest::layer("b")});
    EXPECT_EQ(table->selectedRowIndexes(), (plat::IndexSet{1})) << "replaced, not extended";
    auto anonymous = assettest::layer("b");
    anonymous->identifier.reset();
    // A layer without an identifier matches no row, and the selection of row 1 is cleared instead
    // of being kept.
    tab.list->selectLayers({anonymous});
    EXPECT_TRUE(table->selectedRowIndexes().empty());

    // Shown, the list follows what the canvas has chosen.
    tab.canvas.image()->chosenLayers = {tab.layers[1]};
    // The selection is empty at this point, so row 1 can only come from the canvas's chosen
    // layers.
    tab.list->viewDidAppear();
    EXPECT_EQ(table->selectedRowIndexes(), (plat::IndexSet{1}));
}

}  // namespace
