#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>

#include "assets/import/AssetConfiguration.h"
#include "assets/import/AssetImport.h"
#include "assets/import/XCAssetsService.h"
#include "assets/import/tests/AssetFixtures.h"
#include "foundation/Log.h"
#include "testing/FileSizeLimit.h"

namespace {

using namespace mirelo;
using namespace assettest;
using F = ORVAssetScaleFormat;

class ImagesetWriter : public ::testing::Test {
protected:
    void SetUp() override {
        previousUmask = ::umask(022);
        plat::fs::createDirectory(plat::fs::homeFolder() + "/.orvelt");  // made by the application at start
        std::filesystem::create_directories(catalog);
        design.png("logo", F::png1x, 24, 24);
        design.png("logo", F::png2x, 48, 48);
        design.png("logo", F::png3x, 72, 72);
        writePDF(design.file("logo", F::pdf), 24, 24);
    }
    void TearDown() override { ::umask(previousUmask); }

    ORVAssetItemPtr row(const std::string& layerName, ORVAssetRemotePtr remote = nullptr) {
        auto item = std::make_shared<ORVAssetItem>();
        item->localAsset = std::make_shared<ORVAssetLocal>(layer(layerName), *design.bundle);
        item->remoteAsset = std::move(remote);
        return item;
    }
    std::string contents(const std::string& name) { return catalog + "/" + name + ".imageset/Contents.json"; }
    // python3's json reading of the images: [[scale, filename], ...], as text.
    std::string pythonImages(const std::string& name) {
        std::string out = run("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                              "print([[i[\"scale\"], i[\"filename\"]] for i in d[\"images\"]], d[\"info\"])' " +
                              shellQuote(contents(name)));
        return out.substr(0, out.find_last_not_of('\n') + 1);
    }

    mode_t previousUmask = 0;
    xcodetest::Folder folder;
    std::string catalog = folder.path() + "/App/Assets.xcassets";
    Design design;
};

TEST_F(ImagesetWriter, ScalesFormatsAndTheContentsFile) {
    EXPECT_EQ(ORVAssetImportService::importAssets({row("logo")}, catalog, AssetFormat::png, false, true, false),
              std::vector<std::string>{"logo"});
    EXPECT_EQ(plat::fs::contentsOfDirectory(catalog + "/logo.imageset"),
              (std::vector<std::string>{"Contents.json", "logo@2x.png"}));
    EXPECT_EQ(jq(".images", contents("logo")), R"([{"filename":"logo@2x.png","idiom":"universal","scale":"2x"}])");
    EXPECT_EQ(jq(".info", contents("logo")), R"({"author":"xcode","version":"1"})");
    // One member per line.
    EXPECT_NE(readAll(contents("logo")).find("\n      \"scale\" : \"2x\""), std::string::npos) << readAll(contents("logo"));

    // All ticked, into the paired set: every scale in order, the real pixel sizes.
    auto written = ORVXCAssetsService::readImageset(catalog + "/logo.imageset").front();
    ORVAssetImportService::importAssets({row("logo", written)}, catalog, AssetFormat::png, true, true, true);
    EXPECT_EQ(pythonImages("logo"), "[['1x', 'logo.png'], ['2x', 'logo@2x.png'], ['3x', 'logo@3x.png']] "
                                    "{'version': '1', 'author': 'xcode'}");
    EXPECT_EQ(run("identify -format '%wx%h ' " + shellQuote(catalog + "/logo.imageset/logo.png") + " " +
                  shellQuote(catalog + "/logo.imageset/logo@2x.png") + " " + shellQuote(catalog + "/logo.imageset/logo@3x.png")),
              "24x24 48x48 72x72 ");
    auto again = ORVXCAssetsService::readImageset(catalog + "/logo.imageset").front();
    EXPECT_TRUE(again->is1x && again->is2x && again->is3x && !again->isPdf);

    // PDF: one "1x" entry; the PNGs of earlier writes stay in the folder, unlisted.
    ORVAssetImportService::importAssets({row("logo", again)}, catalog, AssetFormat::pdf, true, true, true);
    EXPECT_EQ(pythonImages("logo"), "[['1x', 'logo.pdf']] {'version': '1', 'author': 'xcode'}");
    auto vector = ORVXCAssetsService::readImageset(catalog + "/logo.imageset").front();
    EXPECT_TRUE(vector->isPdf && !vector->is1x && !vector->is2x);
    EXPECT_TRUE(plat::fs::exists(catalog + "/logo.imageset/logo@3x.png"));

    // The user's files get the umask's permissions.
    struct stat st {};
    ASSERT_EQ(::stat((catalog + "/logo.imageset").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat(contents("logo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat((catalog + "/logo.imageset/logo.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Names meet the user's in either Unicode form. A new set and its files are named composed (as
// typed) in a catalog of composed or plain names, decomposed in one whose names a tool decomposed;
// a file of the user's set in the other form is replaced under the user's spelling and with its
// mode, never doubled (it used to get a decomposed twin beside it, the user's left unreferenced).
TEST_F(ImagesetWriter, NamesFollowTheUsersFormAndNewOnesTheFoldersOrComposed) {
    const std::string composed = "caf\xC3\xA9", decomposed = "cafe\xCC\x81";
    design.png(composed, F::png1x, 4, 4);
    design.png(composed, F::png2x, 8, 8);
    auto form = [](const std::string& path) {
        return run("python3 -c 'import os,sys,unicodedata; print(sorted(\"NFC\" if unicodedata.is_normalized(\"NFC\", n) "
                   "else \"NFD\" for n in os.listdir(sys.argv[1]) if not n.isascii()))' " + shellQuote(path));
    };
    // A new set in an empty catalog: composed.
    EXPECT_EQ(ORVAssetImportService::importAssets({row(composed)}, catalog, AssetFormat::png, true, true, false),
              std::vector<std::string>{composed});
    EXPECT_EQ(form(catalog), "['NFC']\n");
    EXPECT_EQ(form(catalog + "/" + composed + ".imageset"), "['NFC', 'NFC']\n");
    plat::fs::removeItem(catalog + "/" + composed + ".imageset");
    // A catalog whose names a tool decomposed: the new set and its files decomposed too.
    imageset(catalog, "M\x61nana\xCC\x83.imageset", contentsListing({{"1x", "x.png"}}));
    ORVAssetImportService::importAssets({row(composed)}, catalog, AssetFormat::png, true, false, false);
    EXPECT_TRUE(plat::fs::exists(catalog + "/" + decomposed + ".imageset/" + decomposed + ".png"));
    plat::fs::removeItem(catalog + "/" + decomposed + ".imageset");
    // The user's set, decomposed, holding the user's 1x composed (as Xcode names what is typed):
    // replaced under its own name, the 2x added beside in the set's form.
    const std::string set = imageset(catalog, decomposed + ".imageset", contentsListing({{"1x", composed + ".png"}}));
    writeAll(set + "/" + composed + ".png", "the user's 1x");
    ::chmod((set + "/" + composed + ".png").c_str(), 0640);
    const auto paired = ORVXCAssetsService::readImageset(set);
    ASSERT_EQ(paired.size(), 1u);
    EXPECT_TRUE(paired.front()->is1x);
    EXPECT_EQ(ORVAssetImportService::importAssets({row(composed, paired.front())}, catalog, AssetFormat::png, true, true,
                                                  false),
              std::vector<std::string>{composed});
    EXPECT_EQ(plat::fs::contentsOfDirectory(set), (std::vector<std::string>{"Contents.json", composed + ".png", composed + "@2x.png"}));
    EXPECT_EQ(run("identify -format %w " + shellQuote(set + "/" + composed + ".png")), "4");
    struct stat replaced {};
    ASSERT_EQ(::stat((set + "/" + composed + ".png").c_str(), &replaced), 0);
    EXPECT_EQ(replaced.st_mode & 0777, 0640u) << "a replaced file keeps its mode";
    EXPECT_EQ(jq("[.images[].filename]", set + "/Contents.json"), "[\"" + composed + ".png\",\"" + composed + "@2x.png\"]");
}

TEST_F(ImagesetWriter, NamesThatLeaveTheCatalogAndSetsNotChosenAreNotTouched) {
    // An existing set of the user's that the row is not paired with, and a second row of a name.
    const std::string mine = imageset(catalog, "logo.imageset", contentsListing({{"1x", "mine.png"}}));
    writeAll(mine + "/mine.png", "the user's");
    for (auto scale : {F::png1x, F::png2x, F::png3x}) design.png("fresh", scale, 2, 2);
    std::vector<ORVAssetItemPtr> rows{row("logo"), row("fresh"), row("fresh")};
    for (const char* bad : {"../x", "a/b", "", ".."}) {
        auto item = row("logo");
        item->localAsset->name = bad;
        rows.push_back(item);
    }
    xcodetest::Folder saved;
    writeAll(saved.path() + "/Contents.json", readAll(mine + "/Contents.json"));
    plat::LogCapture log;
    EXPECT_EQ(ORVAssetImportService::importAssets(rows, catalog, AssetFormat::png, true, true, true),
              std::vector<std::string>{"fresh"});
    run("cmp " + shellQuote(saved.path() + "/Contents.json") + " " + shellQuote(mine + "/Contents.json"));
    EXPECT_EQ(plat::fs::contentsOfDirectory(mine), (std::vector<std::string>{"Contents.json", "mine.png"}));
    EXPECT_EQ(readAll(mine + "/mine.png"), "the user's");
    EXPECT_EQ(plat::fs::contentsOfDirectory(folder.path()), std::vector<std::string>{"App"});
    EXPECT_EQ(plat::fs::contentsOfDirectory(folder.path() + "/App"), std::vector<std::string>{"Assets.xcassets"});
    EXPECT_EQ(plat::fs::contentsOfDirectory(catalog), (std::vector<std::string>{"fresh.imageset", "logo.imageset"}));
    EXPECT_TRUE(log.contains("another asset of that name was imported first"));
    EXPECT_TRUE(log.contains("was not chosen to be replaced"));
    EXPECT_TRUE(log.contains("Asset \"../x\" not imported"));
}

TEST_F(ImagesetWriter, CollisionImportReplaceAndRenamings) {
    // The collision import writes every scale, and records the layer's name for the design.
    auto logo = layer("logo");
    logo->name = "brand";
    ORVAssetCollisionService::importAsset(logo, catalog, *design.bundle, false);
    EXPECT_EQ(jq("[.images[].filename]", contents("brand")), R"(["brand.png","brand@2x.png","brand@3x.png"])");
    EXPECT_EQ(ORVAssetNameConfiguration::readName("id-logo", "d1"), "brand");

    // Replace removes the set and writes the layer's PNGs in its place.
    writeAll(catalog + "/brand.imageset/stale.png", "old");
    ORVAssetImageset set(catalog + "/brand.imageset");
    ORVAssetCollisionService::replaceImageset(logo, set, catalog, *design.bundle);
    EXPECT_FALSE(plat::fs::exists(catalog + "/brand.imageset/stale.png"));
    EXPECT_TRUE(plat::fs::exists(catalog + "/brand.imageset/brand@3x.png"));

    // Sets outside the catalog, names that leave it, an unwritable layer name or a record without
    // a folder: nothing removed.
    const std::string outside = folder.path() + "/Other.xcassets/keep.imageset";
    writeAll(outside + "/Contents.json", "{}");
    for (const auto& path : {outside, catalog + "/../Other.xcassets/keep.imageset", catalog, catalog + "/brand.imageset"}) {
        auto target = layer("logo");
        if (path == catalog + "/brand.imageset") target->name = "../up";
        ORVAssetCollisionService::replaceImageset(target, ORVAssetImageset(path), catalog, *design.bundle);
    }
    ORVAssetCollisionService::replaceImageset(logo, ORVAssetImageset(std::nullopt), catalog, *design.bundle);
    EXPECT_TRUE(plat::fs::exists(outside + "/Contents.json"));
    EXPECT_TRUE(plat::fs::exists(catalog + "/brand.imageset/brand.png"));

    // A bundle id that is no safe folder name records nothing.
    ORVAssetNameConfiguration::editName("x", "id", "../u");
    EXPECT_FALSE(plat::fs::exists(plat::fs::homeFolder() + "/.orvelt/u"));
}

// Writing into a set of the catalog keeps every entry the import does not replace: variants for an
// appearance stay; scales ticked that the design could not give leave the whole set as it was (and
// the asset counts as not imported), and a description that cannot be read is left as it is with
// nothing copied.
TEST_F(ImagesetWriter, AnExistingSetKeepsEveryEntryTheImportDoesNotReplace) {
    const std::string dark = R"({"idiom":"universal","scale":"1x","filename":"night.png",)"
                             R"("appearances":[{"appearance":"luminosity","value":"dark"}]})";
    const struct {
        const char* name;
        std::string contents;
        std::vector<std::string> userFiles;
        bool all;  // every scale ticked, else 1x alone
        std::string images;  // sorted [scale, filename, appearance count]
        bool imported;
    } cases[] = {
        // Scales ticked that the design lacks: not imported, the set left as it was.
        {"single", contentsListing({{"2x", "single@2x.png"}, {"3x", "single@3x.png"}}),
         {"single@2x.png", "single@3x.png"}, true, "[['2x', 'single@2x.png', 0], ['3x', 'single@3x.png', 0]]", false},
        {"shade", R"({"images":[{"idiom":"universal","scale":"1x","filename":"old.png"},)" + dark + R"(]})",
         {"old.png", "night.png"}, false, "[['1x', 'night.png', 1], ['1x', 'shade.png', 0]]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string set = imageset(catalog, std::string(c.name) + ".imageset", c.contents);
        for (const auto& file : c.userFiles) writeAll(set + "/" + file, "the user's " + file);
        design.png(c.name, F::png1x, 4, 4);
        const auto paired = ORVXCAssetsService::readImageset(set);
        ASSERT_EQ(paired.size(), 1u);
        EXPECT_EQ(ORVAssetImportService::importAssets({row(c.name, paired.front())}, catalog, AssetFormat::png, true,
                                                      c.all, c.all),
                  c.imported ? std::vector<std::string>{c.name} : std::vector<std::string>{});
        EXPECT_EQ(run("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(sorted([i[\"scale\"], "
                      "i[\"filename\"], len(i.get(\"appearances\", []))] for i in d[\"images\"]))' " +
                      shellQuote(contents(c.name))),
                  c.images + "\n");
        for (const auto& file : c.userFiles) EXPECT_EQ(readAll(set + "/" + file), "the user's " + file);
    }
    // A description that cannot be read: not replaced, no file copied in, not counted.
    const std::string broken = imageset(catalog, "logo.imageset", "{\"images\": [ broken");
    EXPECT_FALSE(ORVAssetCollisionService::importAsset(layer("logo"), catalog, *design.bundle, false));
    EXPECT_EQ(readAll(broken + "/Contents.json"), "{\"images\": [ broken");
    EXPECT_EQ(plat::fs::contentsOfDirectory(broken), std::vector<std::string>{"Contents.json"});
}

// On a full disk neither the import nor the collision window's Replace loses the user's set: each
// file is copied beside the old one and renamed over it, and Replace builds the new set whole
// before it moves the old one away.
TEST_F(ImagesetWriter, AFullDiskKeepsTheUsersFiles) {
    const std::string set = imageset(catalog, "logo.imageset", contentsListing({{"2x", "logo@2x.png"}}));
    writeAll(set + "/logo@2x.png", "the user's");
    writeAll(design.file("logo", F::png2x), std::string(64 * 1024, 'x'));
    const std::string listing = readAll(set + "/Contents.json");
    const auto paired = ORVXCAssetsService::readImageset(set).front();
    std::vector<std::string> imported;
    bool replaced = true;
    {
        orvtest::FileSizeLimit full(4096);
        imported = ORVAssetImportService::importAssets({row("logo", paired)}, catalog, AssetFormat::png, false, true, false);
        replaced = ORVAssetCollisionService::replaceImageset(layer("logo"), ORVAssetImageset(set), catalog, *design.bundle);
    }
    EXPECT_TRUE(imported.empty());
    EXPECT_FALSE(replaced);
    EXPECT_EQ(readAll(set + "/logo@2x.png"), "the user's");
    EXPECT_EQ(readAll(set + "/Contents.json"), listing);
    EXPECT_EQ(plat::fs::contentsOfDirectory(set), (std::vector<std::string>{"Contents.json", "logo@2x.png"}));
    EXPECT_EQ(plat::fs::contentsOfDirectory(catalog), std::vector<std::string>{"logo.imageset"});
}

// Fault: Replace, or an import, of a layer without an exported file turned the user's set into an
// empty one ("images": []) or removed a set of another name, and counted as imported. Nothing to
// write writes nothing and is not imported; the user's sets stay as they were, nothing is left over.
TEST_F(ImagesetWriter, ALayerWithoutFilesKeepsTheUsersSets) {
    const std::string mine = imageset(catalog, "mine.imageset", contentsListing({{"1x", "mine.png"}, {"2x", "mine@2x.png"}}));
    writeAll(mine + "/mine.png", "one");
    writeAll(mine + "/mine@2x.png", "two");
    const std::string listing = readAll(mine + "/Contents.json");
    // "bare" has no exported file; the design's "logo" has every one.
    auto named = [](const std::string& original, const std::string& name) {
        auto l = layer(original);
        l->name = name;
        return l;
    };
    const struct {
        const char* what;
        std::function<bool()> act;
    } cases[] = {
        {"Replace under the set's name",
         [&] { return ORVAssetCollisionService::replaceImageset(named("bare", "mine"), ORVAssetImageset(mine), catalog, *design.bundle); }},
        {"Replace under another name",
         [&] { return ORVAssetCollisionService::replaceImageset(named("bare", "bare"), ORVAssetImageset(mine), catalog, *design.bundle); }},
        {"Import under a new name", [&] { return ORVAssetCollisionService::importAsset(named("bare", "fresh"), catalog, *design.bundle, false); }},
        {"Import of its PDF", [&] { return ORVAssetCollisionService::importAsset(named("bare", "mine"), catalog, *design.bundle, true); }},
        {"The window, 1x ticked",
         [&] { return !ORVAssetImportService::importAssets({row("bare")}, catalog, AssetFormat::png, true, false, false).empty(); }},
        {"The window, no scale ticked",
         [&] { return !ORVAssetImportService::importAssets({row("logo")}, catalog, AssetFormat::png, false, false, false).empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plat::LogCapture log;
        EXPECT_FALSE(c.act());
        EXPECT_FALSE(log.contains("asset imported!"));
        EXPECT_EQ(readAll(mine + "/Contents.json"), listing);
        EXPECT_EQ(plat::fs::contentsOfDirectory(mine), (std::vector<std::string>{"Contents.json", "mine.png", "mine@2x.png"}));
        EXPECT_EQ(readAll(mine + "/mine.png") + readAll(mine + "/mine@2x.png"), "onetwo");
        EXPECT_EQ(plat::fs::contentsOfDirectory(catalog), std::vector<std::string>{"mine.imageset"});
    }
}

// Fault: an import of 1x and 2x into a set holding the user's 1x copied the new 1x over it and then
// failed at the 2x (not in the design, or cut short by a full disk), leaving a set of mixed
// pictures. The new set is built beside the old one and takes its place only whole.
TEST_F(ImagesetWriter, AFailing2xLeavesTheOld1x) {
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "2x not in the design" : "2x cut short");
        const std::string set = imageset(catalog, "logo.imageset", contentsListing({{"1x", "logo.png"}}));
        writeAll(set + "/logo.png", "the user's 1x");
        const std::string listing = readAll(set + "/Contents.json");
        if (missing) plat::fs::removeItem(design.file("logo", F::png2x));
        else writeAll(design.file("logo", F::png2x), std::string(64 * 1024, 'x'));
        const auto paired = ORVXCAssetsService::readImageset(set).front();
        std::vector<std::string> imported{"-"};
        {
            std::optional<orvtest::FileSizeLimit> full;
            if (!missing) full.emplace(4096);
            imported = ORVAssetImportService::importAssets({row("logo", paired)}, catalog, AssetFormat::png, true, true, false);
        }
        EXPECT_TRUE(imported.empty());
        EXPECT_EQ(readAll(set + "/logo.png"), "the user's 1x");
        EXPECT_EQ(readAll(set + "/Contents.json"), listing);
        EXPECT_EQ(plat::fs::contentsOfDirectory(set), (std::vector<std::string>{"Contents.json", "logo.png"}));
        EXPECT_EQ(plat::fs::contentsOfDirectory(catalog), std::vector<std::string>{"logo.imageset"});
    }
}

// The set written into keeps the user's other files as they were (the same files, not copies),
// links as links, and a set folder reached through a link is not written through.
TEST_F(ImagesetWriter, KeptFilesStayTheSameFiles) {
    const std::string set = imageset(catalog, "logo.imageset", contentsListing({{"2x", "logo@2x.png"}}));
    writeAll(set + "/logo@2x.png", "the user's 2x");
    writeAll(set + "/notes.txt", "notes");
    ::chmod((set + "/notes.txt").c_str(), 0600);
    std::filesystem::create_symlink("notes.txt", set + "/link.txt");
    struct stat before {};
    ::stat((set + "/notes.txt").c_str(), &before);
    const auto paired = ORVXCAssetsService::readImageset(set).front();
    EXPECT_EQ(ORVAssetImportService::importAssets({row("logo", paired)}, catalog, AssetFormat::png, true, false, false),
              std::vector<std::string>{"logo"});
    EXPECT_EQ(pythonImages("logo"), "[['2x', 'logo@2x.png'], ['1x', 'logo.png']] {'version': 1, 'author': 'xcode'}");
    struct stat after {};
    ::stat((set + "/notes.txt").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_EQ(std::filesystem::read_symlink(set + "/link.txt"), "notes.txt");
    EXPECT_EQ(readAll(set + "/logo@2x.png"), "the user's 2x");

    const std::string elsewhere = folder.path() + "/elsewhere.imageset";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, catalog + "/linked.imageset");
    design.png("linked", F::png1x, 2, 2);
    auto linked = std::make_shared<ORVAssetRemote>("linked", catalog, "", "", "", "");
    EXPECT_TRUE(ORVAssetImportService::importAssets({row("linked", linked)}, catalog, AssetFormat::png, true, false, false).empty());
    EXPECT_TRUE(plat::fs::contentsOfDirectory(elsewhere).empty());
}

}  // namespace

// A 2x import into a set whose 2x has a display-P3 twin (and twins for a size class, a device
// subtype, memory and a graphics family): only the plain 2x entry is the written file's; every
// twin stays with its file.
TEST_F(ImagesetWriter, A2xImportKeepsTheTwinsOfTheSameScale) {
    const std::string twins =
        R"({"images":[{"idiom":"universal","scale":"2x","filename":"old@2x.png"},)"
        R"({"idiom":"universal","scale":"2x","filename":"p3@2x.png","display-gamut":"display-P3"},)"
        R"({"idiom":"universal","scale":"2x","filename":"compact@2x.png","width-class":"compact"},)"
        R"({"idiom":"universal","scale":"2x","filename":"tall@2x.png","subtype":"retina4"},)"
        R"({"idiom":"universal","scale":"2x","filename":"big@2x.png","memory":"4GB"},)"
        R"({"idiom":"universal","scale":"2x","filename":"metal@2x.png","graphics-feature-set":"metal2v2"}]})";
    const std::string set = imageset(catalog, "logo.imageset", twins);
    for (const char* file : {"old@2x.png", "p3@2x.png", "compact@2x.png", "tall@2x.png", "big@2x.png", "metal@2x.png"})
        writeAll(set + "/" + file, std::string("the user's ") + file);
    const auto paired = ORVXCAssetsService::readImageset(set);
    ASSERT_EQ(paired.size(), 1u);
    EXPECT_EQ(ORVAssetImportService::importAssets({row("logo", paired.front())}, catalog, AssetFormat::png, false, true,
                                                  false),
              std::vector<std::string>{"logo"});
    EXPECT_EQ(run("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(sorted(i[\"filename\"] for i in "
                  "d[\"images\"]))' " +
                  shellQuote(contents("logo"))),
              "['big@2x.png', 'compact@2x.png', 'logo@2x.png', 'metal@2x.png', 'p3@2x.png', 'tall@2x.png']\n");
    for (const char* file : {"p3@2x.png", "compact@2x.png", "tall@2x.png", "big@2x.png", "metal@2x.png"})
        EXPECT_EQ(readAll(set + "/" + file), std::string("the user's ") + file);
}

// A design asset "Café" in composed form finds the catalog's decomposed "Café.imageset" (as a
// decomposing file system or tool writes it): written into it, no second set of the name.
TEST_F(ImagesetWriter, AComposedNameFindsTheDecomposedSet) {
    const std::string composed = "Caf\xC3\xA9", decomposed = "Cafe\xCC\x81";
    design.png(composed, F::png1x, 4, 4);
    const std::string set = imageset(catalog, decomposed + ".imageset", contentsListing({{"2x", "old@2x.png"}}));
    writeAll(set + "/old@2x.png", "the user's");
    const auto paired = ORVXCAssetsService::readImageset(set);
    ASSERT_EQ(paired.size(), 1u);
    EXPECT_EQ(ORVAssetImportService::importAssets({row(composed, paired.front())}, catalog, AssetFormat::png, true, false,
                                                  false),
              std::vector<std::string>{composed});
    EXPECT_EQ(plat::fs::contentsOfDirectory(catalog), std::vector<std::string>{decomposed + ".imageset"});
    const auto sets = ORVXCAssetsService::imagesets(catalog);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_TRUE(sets[0]->is1x && sets[0]->is2x);
    // The collision window's import of the layer writes into the same set.
    EXPECT_TRUE(ORVAssetCollisionService::importAsset(layer(composed), catalog, *design.bundle, false));
    EXPECT_EQ(plat::fs::contentsOfDirectory(catalog), std::vector<std::string>{decomposed + ".imageset"});
}
