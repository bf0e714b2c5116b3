/*
 * Tests a bundle item from its file paths to its display texts: where its files lie in the cache,
 * when it counts as downloaded, how its preview is stored and scaled, and how it turns into
 * version rows and is made from design records. Request bodies and the date texts of prettyDate
 * are covered as well. Several tests write real files below cache() and remove that folder at the
 * end, since others expect to find it without leftovers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "clock/Clock.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "graphics/BitmapContext.h"
#include "runtime/KeyValue.h"
#include "service/BundleItem.h"
#include "service/PrettyDate.h"
#include "testing/TestSupport.h"
#include "utilities/Serializable.h"

using namespace mirelo;

namespace {

// The fixed values return in later expectations: "3" in "Version #3", "home.sketch" as the name of
// the version row and the address as the start of blobUrl(). The one date fills two arguments.
MireloBundleItemPtr bundleItem(std::optional<std::string> id, std::optional<ORVPlatrofmType> type = std::nullopt,
                         std::optional<std::string> date = "2021-03-15T10:00:00.000Z") {
    return std::make_shared<MireloBundleItem>(id, "Home", "b1", "tok", "home.sketch", "hash", "3", date, date,
                                              "https://cdn.test/v1", "ready", type);
}

// Spelled out here instead of being asked of the item, so a change to the item's folder layout
// makes the path checks fail.
std::string cache() { return plat::fs::homeFolder() + "/.orvelt/xbundles"; }

void makeFolder(const std::string& path) { ASSERT_TRUE(plat::fs::createDirectory(path, true)); }

plat::Data png(int width, int height) {
    plat::BitmapContext bitmap(width, height);
    return bitmap.makeImage().pngData();
}

// Width and height from the PNG's IHDR chunk, read by python3.
std::string pngSize(const std::string& path) {
    // The first 24 bytes hold the 8 byte signature, a 4 byte chunk length, the letters IHDR and
    // then width and height as big-endian 32 bit numbers. The print adds a newline, which is why
    // expected sizes end in "\n". A missing or damaged file makes the script fail and gives
    // "unreadable".
    auto result = plat::runProcess("/usr/bin/python3",
                                   {"-c",
                                    "import struct,sys\n"
                                    "b=open(sys.argv[1],'rb').read(24)\n"
                                    "assert b[:8]==b'\\x89PNG\\r\\n\\x1a\\n' and b[12:16]==b'IHDR'\n"
                                    "print('%dx%d' % struct.unpack('>II', b[16:24]))",
                                    path});
    return result && result->exitStatus == 0 ? result->output : "unreadable";
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    // The mask drops the file type bits and leaves the permissions. A file that cannot be examined
    // gives 0, which fails a comparison with 0600.
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

}  // namespace

TEST(BundleItem, AssetPathsByPlatformAndFormat) {
    std::string folder = cache() + "/v1/bundle/";
    // Each platform marks the scale in its own way: android by the drawable folder, web by a "-2x"
    // ending, iOS by "@2x". An android PDF lies outside the drawable folders. Both `all` and an
    // absent type follow the iOS layout.
    struct Case {
        std::optional<ORVPlatrofmType> type;
        ORVAssetScaleFormat format;
        std::string path;
    } cases[] = {
        {ORVPlatrofmType::android, ORVAssetScaleFormat::png3x, "android/drawable-xxhdpi/N.png"},
        {ORVPlatrofmType::android, ORVAssetScaleFormat::png1x, "android/drawable-mdpi/N.png"},
        {ORVPlatrofmType::android, ORVAssetScaleFormat::pdf, "android/N.pdf"},
        {ORVPlatrofmType::web, ORVAssetScaleFormat::png2x, "web/N-2x.png"},
        {std::nullopt, ORVAssetScaleFormat::png2x, "ios/N@2x.png"},
        {ORVPlatrofmType::all, ORVAssetScaleFormat::png1x, "ios/N.png"},
        {ORVPlatrofmType::iOS, ORVAssetScaleFormat::png3x, "ios/N@3x.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(bundleItem("v1", c.type)->assetPath("N", c.format), folder + c.path);
    EXPECT_FALSE(bundleItem("v1")->assetPath("../N", ORVAssetScaleFormat::png1x))
        << "a name stays inside the folder";
}

TEST(BundleItem, PathsNeedOneSafeIdComponent) {
    auto good = bundleItem("v1");
    EXPECT_EQ(good->localPath(), cache() + "/v1");
    EXPECT_EQ(good->jsonPath(), cache() + "/v1/bundle/data.json");
    // The preview lies beside the version's folder, not inside it, so the folder "v1" has
    // "v1_scaled.png" as its neighbour.
    EXPECT_EQ(good->previewPath(), cache() + "/v1_scaled.png");
    EXPECT_EQ(good->blobUrl(), "https://cdn.test/v1/bundle.tar.gz");
    EXPECT_EQ(plat::runtime::valueForKey(*good, "localPath"), plat::Value(cache() + "/v1"));
    // The key accepts the write without an error, but the path goes on being derived from the id.
    plat::runtime::setValueForKey(*good, plat::Value("/elsewhere"), "localPath");
    EXPECT_EQ(good->localPath(), cache() + "/v1") << "a written path is ignored";

    // Makes the id "a/b" point at a folder that does exist, so the refusals below must come from
    // the shape of the id.
    makeFolder(cache() + "/a/b/bundle");
    for (std::optional<std::string> id :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(".."),
          std::optional<std::string>("a/b")}) {
        auto bad = bundleItem(id);
        EXPECT_FALSE(bad->localPath());
        EXPECT_FALSE(bad->jsonPath());
        EXPECT_FALSE(bad->assetPath("N", ORVAssetScaleFormat::png1x));
        EXPECT_FALSE(bad->isExistsAtLocalPath());
        EXPECT_FALSE(bad->isDownloaded());
        // Both writes must do nothing when the id gives no path; the checks after the loop look
        // for files they might have left.
        bad->writeDataJson(plat::Data{'{', '}'});
        bad->writeThumbImageWithImageData(png(10, 10));
        EXPECT_FALSE(bad->thumbImage());
    }
    EXPECT_FALSE(plat::fs::exists(cache() + "/a/b/bundle/data.json"));
    EXPECT_EQ(plat::fs::contentsOfDirectory(cache()), (std::vector<std::string>{"a"})) << "nothing written";
    // The exact listing above, and the "no folder" check in a later test, would fail on leftovers
    // in this folder.
    plat::fs::removeItem(cache());
}

TEST(BundleItem, ListTexts) {
    auto i = bundleItem("v1");
    EXPECT_EQ(i->info(), "N/A");
    for (auto [shown, text] : {std::pair{"1", "1 version"}, {"3", "3 versions"}, {"0", "0 versions"}}) {
        // printVersion is text holding a count. Only "1" takes the singular, so "0" reads "0
        // versions".
        i->printVersion = std::string(shown);
        EXPECT_EQ(i->info(), text);
    }
    EXPECT_EQ(i->versionInfo(), "Version #3");
    i->version = std::nullopt;
    EXPECT_EQ(i->versionInfo(), "N/A");
    EXPECT_EQ(i->currentInfo(), "Download");
    i->isCurrent = true;
    EXPECT_EQ(i->currentInfo(), "Current");
    EXPECT_EQ(plat::runtime::valueForKey(*i, "downloadButtonTitle"), plat::Value("Load"));
}

// An item counts as downloaded when its folder and data file exist and the design record's
// updatedAt equals the item's date. The checks build this up one step at a time: no folder, then a
// folder without a file, then files of differing content.
TEST(BundleItem, IsDownloadedComparesTheStoredDate) {
    auto i = bundleItem("v7");
    std::string bundle = cache() + "/v7/bundle";
    EXPECT_FALSE(i->isDownloaded()) << "no folder";
    makeFolder(bundle);
    EXPECT_TRUE(i->isExistsAtLocalPath());
    EXPECT_FALSE(i->isDownloaded()) << "no data file";

    struct Case {
        std::string file;
        bool downloaded;
    } cases[] = {
        {R"({"data":{"updatedAt":"2021-03-15T10:00:00.000Z","data":{"layers":[]}}})", true},
        {R"({"data":{"updatedAt":"2021-03-16T10:00:00.000Z"}})", false},
        {R"({"data":{}})", false},   // a record without date is not this one
        {R"({"layers":[]})", true},  // no design record: nothing to compare
        {R"([1,2])", false},
        {"not json", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Each case overwrites the file of the one before. The text is stored as it is, even when
        // it is not JSON; judging it is left to isDownloaded().
        i->writeDataJson(plat::Data(c.file.begin(), c.file.end()));
        EXPECT_EQ(plat::fs::readText(bundle + "/data.json"), c.file);
        EXPECT_EQ(i->isDownloaded(), c.downloaded) << c.file;
    }
    // Only the owner may read or write the file.
    EXPECT_EQ(modeOf(bundle + "/data.json"), 0600u);
    EXPECT_EQ(i->currentInfo(), "Download");

    i->date = std::nullopt;
    // The same {"data":{}} counted as not downloaded while the item had a date. With the item's
    // date gone too, absent equals absent and the answer turns to true.
    i->writeDataJson(plat::Data{'{', '"', 'd', 'a', 't', 'a', '"', ':', '{', '}', '}'});
    EXPECT_TRUE(i->isDownloaded()) << "both dates absent";
    plat::fs::removeItem(cache());
}

TEST(BundleItem, PreviewAndThumbnail) {
    makeFolder(cache());
    auto i = bundleItem("v3");
    // Has to exist before the first write so that the resampling message checked after the loop is
    // caught.
    plat::LogCapture log;
    // The longer side is limited to 150 pixels and the shape is kept. 600x300 is scaled by 0.25 to
    // 150x75, and 100x80 already fits and is not enlarged. 90x400 is scaled by 0.375, where the
    // width of 33.75 is cut to 33.
    for (auto [width, height, scaled] :
         {std::tuple{600, 300, "150x75\n"}, {100, 80, "100x80\n"}, {90, 400, "33x150\n"}}) {
        auto data = png(width, height);
        // Stored and decoded off the main thread; the thumbnail lands on the main queue.
        orvtest::offMainThread([&] { i->writeThumbImageWithImageData(data); });
        EXPECT_EQ(plat::fs::readFile(cache() + "/v3.png"), data);
        EXPECT_EQ(pngSize(cache() + "/v3_scaled.png"), scaled);
        // A plain copy, because a lambda could not capture a structured binding before C++20.
        const std::string size = scaled;
        // Waits for the expected size and not just for any thumbnail, since the one from the
        // previous round may still be set.
        ASSERT_TRUE(orvtest::pumpUntil([&] {
            auto t = i->thumbImage();
            return t && std::to_string(t.pixelWidth()) + "x" + std::to_string(t.pixelHeight()) + "\n" == size;
        }));
        plat::Picture preview;
        orvtest::offMainThread([&] { preview = i->previewImage(); });
        EXPECT_EQ(preview.image.pixelHeight(), i->thumbImage().pixelHeight());
    }
    EXPECT_TRUE(log.contains("MireloBundleItem: resamplePreviewImage"));
    EXPECT_EQ(modeOf(cache() + "/v3.png"), 0600u);
    EXPECT_EQ(modeOf(cache() + "/v3_scaled.png"), 0600u);
    EXPECT_TRUE(i->previewImageExists());
    plat::Picture document;
    orvtest::offMainThread([&] { document = i->documentImage(); });
    EXPECT_TRUE(document.decoded());

    // The files are still on disk. Clearing this flag alone makes the item withhold both pictures
    // and report that no preview exists.
    i->isUpToDate = false;
    EXPECT_FALSE(i->previewImage().decoded());
    EXPECT_FALSE(i->documentImage().decoded());
    EXPECT_FALSE(i->previewImageExists());

    plat::Data text{'n', 'o'};
    orvtest::offMainThread([&] { i->writeThumbImageWithImageData(text); });
    EXPECT_EQ(plat::fs::readFile(cache() + "/v3.png"), text) << "written unchanged";
    // The thumbnail from the last round is still set at first, so the wait is for it to be cleared
    // after bytes that cannot be decoded.
    EXPECT_TRUE(orvtest::pumpUntil([&] { return !i->thumbImage(); }));
    orvtest::offMainThread([&] { EXPECT_FALSE(MireloBundleItem::resample(text)); });
    plat::fs::removeItem(cache());
}

TEST(BundleItem, VersionRowEqualityAndRequestBodies) {
    auto i = bundleItem("v1", ORVPlatrofmType::web);
    auto row = i->createVersionItem();
    // The row's name comes from the file name "home.sketch", not from the item's "Home".
    EXPECT_EQ(row->name, "home.sketch");
    EXPECT_EQ(row->updatedAt, "2021-03-15T10:00:00.000Z");
    EXPECT_EQ(row->type, ORVPlatrofmType::web);
    EXPECT_FALSE(row->isCurrent);

    auto twin = bundleItem("v1", ORVPlatrofmType::web);
    EXPECT_TRUE(i->isEqual(*i));
    // Equality means being the same object: neither a twin built from the same values nor the
    // item's own version row is equal to it.
    EXPECT_FALSE(i->isEqual(*twin)) << "equal fields are not the same item";
    EXPECT_FALSE(i->isEqual(*row));

    // The slash is written as "\/" in the JSON, and an absent token is left out altogether instead
    // of being written as null.
    EXPECT_EQ(jsonString(ApplyInviteProjectRequest("t/1")), R"({"token":"t\/1"})");
    EXPECT_EQ(jsonString(ApplyInviteBundleRequest(std::nullopt)), "{}");
    EXPECT_EQ(bundlesSortTypeFromRawValue("natural"), BundlesSortType::Natural);
    EXPECT_FALSE(bundlesSortTypeFromRawValue("Date"));
}

TEST(BundleItem, ItemFromDesignRecord) {
    DesignRecord record;
    record.id = "v9";
    record.date = "2021-01-01T00:00:00.000Z";
    record.type = ORVPlatrofmType::android;
    record.layoutGrid = MireloLayoutGrid{};
    record.layoutGrid->numberOfColumns = 12;
    auto i = MireloBundleItem::fromDesignRecord(record);
    EXPECT_EQ(i->id.get(), "v9");
    EXPECT_EQ(i->date.get(), record.date);
    EXPECT_EQ(i->type.get(), ORVPlatrofmType::android);
    EXPECT_EQ(i->layoutGrid.get(), record.layoutGrid);
    // artboardId turns into an empty string here, while printVersion stays absent, so callers have
    // to tell the two apart.
    EXPECT_EQ(i->artboardId.get(), "");
    EXPECT_FALSE(i->printVersion.get());
}

TEST(PrettyDate, ShortLongAndRelative) {
    // The clock stands still unless the test moves it, which keeps the "just now" checks
    // independent of the real time.
    plat::ManualClock::Scope clock;
    clock->setNow(1615802400.0 + 30);  // 30 s after 2021-03-15T10:00:00Z
    std::string stamp = "2021-03-15T10:00:00.000Z";
    EXPECT_EQ(prettyDate(stamp, true, true), "just now");
    // The stamp lies 10 seconds in the future, 10:00:40 against a clock at 10:00:30, and is still
    // called "just now". It also shows that an offset of "+00:00" is read like "Z".
    EXPECT_EQ(prettyDate("2021-03-15T10:00:40.000+00:00", true, true), "just now") << "ahead of now";
    // With the last argument false the relative wording is off, even for a stamp this fresh.
    EXPECT_NE(prettyDate(stamp, true, false), "just now");
    // The clock is now 90 seconds past the stamp, beyond the minute in which "just now" applies.
    clock->advance(60);
    EXPECT_EQ(prettyDate(stamp, true, true).size(), 8u) << "MM/dd/yy once a minute has passed";
    EXPECT_EQ(prettyDate(std::nullopt, true, true), "N/A");
    // A date in another notation is treated like an absent one.
    EXPECT_EQ(prettyDate("15.03.2021", false, false), "N/A");
}
