#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>

#include "assets/import/AssetMatching.h"
#include "assets/import/tests/AssetFixtures.h"
#include "testing/TestSupport.h"

namespace {

using namespace mirelo;
using namespace assettest;
using F = ORVAssetScaleFormat;

struct FixedIDEService : ORVIDEService {
    std::vector<std::string> paths;
    mutable int pathReads = 0;
    std::vector<std::string> projectPaths() const override {
        ++pathReads;
        return paths;
    }
};

TEST(AssetMatching, FileChecksumsAgreeWithPythonZlib) {
    xcodetest::Folder folder;
    std::mt19937 generator(5);
    std::string bytes(700000, '\0');  // several pieces of the reader
    for (auto& b : bytes) b = char(generator());
    const std::string path = folder.file("random.bin", bytes);
    const std::string empty = folder.file("empty.bin", "");
    EXPECT_EQ(std::to_string(*fileChecksum(path)) + " " + std::to_string(*fileChecksum(empty)) + "\n",
              run("python3 -c 'import sys,zlib; print(*(zlib.crc32(open(p,\"rb\").read()) for p in sys.argv[1:]))' " +
                  shellQuote(path) + " " + shellQuote(empty)));
    EXPECT_FALSE(fileChecksum(folder.path() + "/missing"));
    EXPECT_FALSE(fileChecksum(folder.path()));
    ASSERT_EQ(::mkfifo((folder.path() + "/pipe").c_str(), 0600), 0);
    EXPECT_FALSE(fileChecksum(folder.path() + "/pipe"));  // refused, never waited on
}

TEST(AssetMatching, ComparisonTable) {
    Design design;
    xcodetest::Folder folder;
    const std::string set = folder.path() + "/A.xcassets/logo.imageset";
    auto remoteFile = [&](const std::string& name, const std::string& contents) {
        return folder.file("A.xcassets/logo.imageset/" + name, contents);
    };
    const struct {
        const char* name;
        std::map<F, std::string> design;  // design files
        std::map<F, std::string> set;     // image set files ("\x01": one that exists but cannot be read)
        bool matches;
    } cases[] = {
        {"identical", {{F::png1x, "one"}, {F::png2x, "two"}}, {{F::png1x, "one"}, {F::png2x, "two"}}, true},
        {"2x differs in a byte", {{F::png1x, "one"}, {F::png2x, "two"}}, {{F::png1x, "one"}, {F::png2x, "twO"}}, false},
        {"3x only in the set", {{F::png1x, "one"}}, {{F::png1x, "one"}, {F::png3x, "three"}}, true},
        {"remote unreadable", {{F::png1x, "one"}}, {{F::png1x, "\x01"}}, false},
        {"nothing compared", {{F::pdf, "pdf"}}, {{F::png1x, "one"}}, true},
        {"no design files", {}, {{F::png2x, "two"}}, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "a" + std::to_string(++n);
        for (const auto& [format, contents] : c.design) design.bytes(name, format, contents);
        std::string paths[4];
        // A regular file whose every read fails, also for root.
        for (const auto& [format, contents] : c.set)
            paths[int(format)] = contents == "\x01" ? "/proc/self/mem" : remoteFile(name + std::to_string(int(format)), contents);
        auto item = std::make_shared<ORVAssetItem>();
        item->localAsset = std::make_shared<ORVAssetLocal>(layer(name), *design.bundle);
        item->remoteAsset = std::make_shared<ORVAssetRemote>("logo", set, paths[0], paths[1], paths[2], paths[3]);
        EXPECT_EQ(ORVAssetMatchService::matches(*item), c.matches) << c.name;
        EXPECT_EQ(MireloAssetImporter(nullptr).isSame(*item->localAsset, *item->remoteAsset), c.matches) << c.name;
        // One-sided rows never match.
        ORVAssetItem local, remote;
        local.localAsset = item->localAsset;
        remote.remoteAsset = item->remoteAsset;
        EXPECT_FALSE(ORVAssetMatchService::matches(local) || ORVAssetMatchService::matches(remote));
    }
    // A design file deleted after the record was made is skipped, not compared.
    design.bytes("gone", F::png1x, "one");
    design.bytes("gone", F::png2x, "two");
    ORVAssetLocal gone(layer("gone"), *design.bundle);
    plat::fs::removeItem(design.file("gone", F::png1x));
    ORVAssetRemote other("logo", set, remoteFile("x1", "different"), remoteFile("x2", "two"), "", "");
    EXPECT_TRUE(assetFilesMatch(gone, other));
}

TEST(AssetMatching, FindsTheFirstCatalogsSetOfACanonicallyEqualName) {
    xcodetest::Folder folder;
    auto ide = std::make_shared<FixedIDEService>();
    ide->paths = {projectWithCatalog(folder.path() + "/one", "One"), projectWithCatalog(folder.path() + "/two", "Two")};
    const std::string nfc = "caf\xC3\xA9", nfd = "cafe\xCC\x81";
    imageset(folder.path() + "/one/Assets.xcassets", nfc + ".imageset", contentsListing({}));
    imageset(folder.path() + "/two/Assets.xcassets", nfd + ".imageset", contentsListing({}));
    imageset(folder.path() + "/two/Assets.xcassets", "Logo.imageset", contentsListing({}));
    MireloAssetImporter importer(ide);
    auto found = importer.findAsset(nfd);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->assetCatalogPath, folder.path() + "/one/Assets.xcassets");
    EXPECT_EQ(found->name, nfc);
    EXPECT_FALSE(importer.findAsset("logo"));  // case counts
    EXPECT_TRUE(importer.findAsset("Logo"));
    EXPECT_EQ(ide->pathReads, 1);  // one importer reads the projects and catalogs once
    EXPECT_FALSE(MireloAssetImporter(std::make_shared<FixedIDEService>()).findAsset("Logo"));
}

}  // namespace

// The window's rows pair each design asset with the first unpaired set of its name in either
// Unicode form, then list the sets left over; 20,000 of each pair in well under a second of
// processor time (comparing every name with every other took minutes).
TEST(AssetMatching, RowsPairByNameInEitherFormAndManyPairInLinearTime) {
    Design design;
    const std::string composed = "Caf\xC3\xA9", decomposed = "Cafe\xCC\x81";
    auto local = [&](const std::string& name) { return std::make_shared<ORVAssetLocal>(layer(name), *design.bundle); };
    auto remote = [](const std::string& name) { return std::make_shared<ORVAssetRemote>(name, "/c", "", "", "", ""); };
    const std::vector<ORVAssetLocalPtr> locals{local(composed), local("logo"), local("logo"), local("icon")};
    const std::vector<ORVAssetRemotePtr> remotes{remote("logo"), remote("spare"), remote(decomposed), nullptr};
    const auto rows = pairAssets(locals, remotes);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0]->remoteAsset, remotes[2]);
    EXPECT_EQ(rows[1]->remoteAsset, remotes[0]);
    EXPECT_EQ(rows[2]->remoteAsset, nullptr);  // the one "logo" set is paired once
    EXPECT_EQ(rows[3]->remoteAsset, nullptr);
    EXPECT_EQ(rows[4]->localAsset, nullptr);
    EXPECT_EQ(rows[4]->remoteAsset, remotes[1]);
    EXPECT_EQ(rows[5]->remoteAsset, nullptr);

    // Linear, judged by growth rather than by a time a loaded machine may miss: four times the
    // assets may cost four times the processor time, far from the sixteen a pairing by search
    // would take. The best of three runs sets each figure.
    auto pairingSeconds = [&](int assets) {
        std::vector<ORVAssetLocalPtr> many;
        std::vector<ORVAssetRemotePtr> sets;
        for (int i = 0; i < assets; ++i) {
            many.push_back(local("asset-" + std::to_string(i)));
            sets.push_back(remote("asset-" + std::to_string(assets - 1 - i)));
        }
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            const auto run = orvtest::runLimitedChild(
                [&] {
                    const auto paired = pairAssets(many, sets);
                    if (paired.size() != std::size_t(assets)) return 3;
                    for (const auto& row : paired)
                        if (!row->remoteAsset || row->remoteAsset->name != row->localAsset->name) return 4;
                    return 0;
                },
                10 * orvtest::kCpuScale);
            EXPECT_TRUE(run.exited) << "ended by signal " << run.status << " after " << run.cpuSeconds << " s";
            EXPECT_EQ(run.status, 0);
            best = std::min(best, run.cpuSeconds);
        }
        return best;
    };
    const double small = pairingSeconds(5'000), large = pairingSeconds(20'000);
    EXPECT_LT(large, 8 * std::max(small, 0.02)) << small << " s for 5,000 assets, " << large << " s for 20,000";
}
