/*
 * Checks the two stores kept under the home folder's .orvelt: one settings file of six flags, and
 * a file per design that maps layer identifiers to asset names. The tests write real files, call
 * the stores' load, save and edit functions, then read the result back through jq, raw text and
 * file modes. Steps within a test build on the file the previous step left, so their order
 * matters. Damaged or unexpected content is written on purpose, to pin down what is kept, ignored
 * or printed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "assets/import/AssetConfiguration.h"
#include "assets/import/tests/AssetFixtures.h"
#include "foundation/Log.h"

namespace {

using namespace mirelo;
using namespace assettest;

class AssetStores : public ::testing::Test {
protected:
    // Deletes the whole folder, since it outlives a test: leftover settings would spoil the
    // first-use check, and leftover names the checks on exact keys.
    void SetUp() override {
        plat::fs::removeItem(home + "/.orvelt");
        plat::fs::createDirectory(home + "/.orvelt");
    }
    // One digit per flag in the order 1x, 2x, 3x, PNG, show all, import all, so "111001" means
    // only PNG and show all are off.
    std::string flags(const ORVAssetConfiguration& c) {
        std::string out;
        for (bool b : {c.is1x, c.is2x, c.is3x, c.isPng, c.showAll, c.importAll}) out += b ? "1" : "0";
        return out;
    }
    // Builds one asset per pair, in order. The name is set after construction, so it differs from
    // the layer's own name "x".
    std::vector<ORVAssetLocalPtr> assets(const std::vector<std::pair<std::string, std::string>>& identifierAndName) {
        std::vector<ORVAssetLocalPtr> out;
        for (const auto& [identifier, name] : identifierAndName) {
            auto l = layer("x");
            // An empty string in the pair stands for a layer that has no identifier at all.
            l->identifier = identifier.empty() ? std::nullopt : std::optional<std::string>(identifier);
            auto asset = std::make_shared<ORVAssetLocal>(l, *design.bundle);
            asset->name = name;
            out.push_back(asset);
        }
        return out;
    }
    const std::string home = plat::fs::homeFolder();
    // Built from home, which must stay declared above it because members are initialised in
    // declaration order.
    const std::string namesFile = home + "/.orvelt/userdata/d1/assetnames.config";
    Design design;
};

TEST_F(AssetStores, SettingsLoadWhatTheFileHoldsAndSaveExactlyTheSixKeys) {
    ORVAssetConfiguration configuration;
    configuration.load();
    EXPECT_EQ(flags(configuration), "111111");  // first use

    std::filesystem::create_directories(home + "/.orvelt/userdata");
    writeAll(ORVAssetConfiguration::filePath(), R"({"isPng":0,"is1x":"no","showAll":false,"importAll":2.5,"extra":0})");
    configuration.load();
    // The 0 and the false clear isPng and showAll, 2.5 counts as on, and the text "no" leaves is1x
    // on, as do the missing is2x and is3x.
    EXPECT_EQ(flags(configuration), "111001");

    configuration.is2x = false;
    plat::LogCapture log;
    configuration.save();
    EXPECT_TRUE(log.contains("Asset configuration saved!"));
    const std::string saved = readAll(ORVAssetConfiguration::filePath());
    EXPECT_EQ(saved.find('\n'), std::string::npos);
    // The unknown key "extra" is gone after saving, and flags are written as 1 or 0 even where the
    // file held false or 2.5.
    EXPECT_EQ(jq(".", ORVAssetConfiguration::filePath()),
              R"({"importAll":1,"is1x":1,"is2x":0,"is3x":1,"isPng":0,"showAll":0})");
    struct stat st {};
    ASSERT_EQ(::stat(ORVAssetConfiguration::filePath().c_str(), &st), 0);
    // The mask drops the file type bits; what remains is read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A file that is no JSON object is read as nothing and never replaced.
    writeAll(ORVAssetConfiguration::filePath(), "[1]");
    // A new object, because the earlier one already has flags turned off and could not show that
    // the defaults survive.
    ORVAssetConfiguration fresh;
    fresh.load();
    EXPECT_EQ(flags(fresh), "111111");
    fresh.save();
    EXPECT_EQ(readAll(ORVAssetConfiguration::filePath()), "[1]");
}

TEST_F(AssetStores, RenamingsPerDesign) {
    // Saving makes the design's folder, later identifiers win, assets without one are left out.
    ORVAssetNameConfiguration::saveNames(assets({{"L1", "first"}, {"L1", "second"}, {"", "loose"}, {"L2", "two"}}), "d1");
    EXPECT_EQ(jq(".", namesFile), R"({"L1":"second","L2":"two"})");
    auto read = assets({{"L1", "a"}, {"L1", "b"}, {"", "c"}, {"L3", "d"}});
    ORVAssetNameConfiguration::applyNames(read, "d1");
    // Both L1 assets take "second"; the one without an identifier and L3, which has no entry, keep
    // their names.
    EXPECT_EQ((std::vector<std::string>{read[0]->name, read[1]->name, read[2]->name, read[3]->name}),
              (std::vector<std::string>{"second", "second", "c", "d"}));
    EXPECT_EQ(ORVAssetNameConfiguration::readName("L2", "d1"), "two");
    EXPECT_EQ(ORVAssetNameConfiguration::readName("L9", "d1"), std::nullopt);

    // editName adds an entry; saveNames drops entries of layers not in its list.
    ::testing::internal::CaptureStdout();
    ORVAssetNameConfiguration::editName("edited", "L5", "d1");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Asset name saved\n");
    EXPECT_EQ(jq("keys", namesFile), R"(["L1","L2","L5"])");
    ORVAssetNameConfiguration::saveNames(assets({{"L2", "two"}}), "d1");
    EXPECT_EQ(jq("keys", namesFile), R"(["L2"])");

    // Not JSON: editName prints its error and changes nothing; readName prints its own.
    writeAll(namesFile, "not json");
    ::testing::internal::CaptureStdout();
    ORVAssetNameConfiguration::editName("x", "L2", "d1");
    EXPECT_EQ(ORVAssetNameConfiguration::readName("L2", "d1"), std::nullopt);
    // One line from each call, in call order; the failed edit prints no success message.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: Asset name edit\nERROR: Asset name read\n");
    EXPECT_EQ(readAll(namesFile), "not json");
    // A value that is no text: no name, no change, no message; applyNames takes a number's text.
    writeAll(namesFile, R"({"L1": 7, "L2": "two"})");
    ::testing::internal::CaptureStdout();
    // L2 itself holds text, yet the number under L1 is enough to make both calls give up on the
    // file.
    ORVAssetNameConfiguration::editName("x", "L2", "d1");
    EXPECT_EQ(ORVAssetNameConfiguration::readName("L2", "d1"), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    auto numbered = assets({{"L1", "a"}});
    ORVAssetNameConfiguration::applyNames(numbered, "d1");
    EXPECT_EQ(numbered[0]->name, "7");

    // A missing file: editName makes it with one entry, and its folders.
    plat::fs::removeItem(home + "/.orvelt/userdata");
    ::testing::internal::CaptureStdout();
    ORVAssetNameConfiguration::editName("made", "L1", "d1");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Asset name saved\n");
    EXPECT_EQ(jq(".", namesFile), R"({"L1":"made"})");
    struct stat st {};
    ASSERT_EQ(::stat(namesFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A design id that is no folder name: nothing read or written anywhere.
    ORVAssetNameConfiguration::saveNames(assets({{"L1", "x"}}), "../u");
    ORVAssetNameConfiguration::editName("x", "L1", "..");
    // Joined to the userdata path, "../u" and ".." would both land directly in .orvelt, so an
    // extra entry here would reveal a write outside userdata.
    EXPECT_EQ(plat::fs::contentsOfDirectory(home + "/.orvelt"), std::vector<std::string>{"userdata"});
    EXPECT_EQ(plat::fs::contentsOfDirectory(home + "/.orvelt/userdata"), std::vector<std::string>{"d1"});
}

}  // namespace
