/*
 * Checks how ORVXCAssetsService turns asset catalogs on disk into records. Each test builds real
 * folders and files under a temporary folder, reads them back through the service and compares the
 * result with expected values. The first test reads single image sets with readImageset; the
 * second starts from project files and goes through catalogs, which finds the catalogs and the
 * sets in them. flagsOf serves both, reducing records to short text so that one comparison covers
 * names, count, order and flags.
 */
#include <gtest/gtest.h>

#include "assets/import/XCAssetsService.h"
#include "assets/import/tests/AssetFixtures.h"

namespace {

using namespace mirelo;
using namespace assettest;

// name:1x,2x,3x,pdf flags of each record, e.g. "logo:1100".
std::string flagsOf(const std::vector<ORVAssetRemotePtr>& sets) {
    std::string out;
    // Records are joined by a space, so no records give "", while one record without images gives
    // "empty:0000"; the table below relies on that difference.
    for (const auto& s : sets)
        out += (out.empty() ? "" : " ") + s->name + ":" + (s->is1x ? "1" : "0") + (s->is2x ? "1" : "0") +
               (s->is3x ? "1" : "0") + (s->isPdf ? "1" : "0");
    return out;
}

TEST(CatalogReader, ContentsFilesTable) {
    xcodetest::Folder folder;
    const std::string catalog = folder.path() + "/Assets.xcassets";
    const struct {
        const char* name;
        std::string contents;
        std::string expected;  // flagsOf, "" for no record
    } cases[] = {
        {"all", contentsListing({{"1x", "a.png"}, {"2x", "b.png"}, {"1x", "c.pdf"}}), "all:1101"},
        {"upper", contentsListing({{"1x", "a.PNG"}}), "upper:0000"},
        {"twice", contentsListing({{"2x", "b.png"}, {"2x", "b2.png"}}), "twice:0100"},
        {"pdf2x", contentsListing({{"2x", "c.pdf"}, {"3x", "d.png"}}), "pdf2x:0010"},
        {"empty", R"({"images":[]})", "empty:0000"},
        {"odd", R"({"images":[{}, 3, {"scale":1,"filename":"a.png"}, {"filename":"a.png"}, {"scale":"1x","filename":"../a.png"}]})", "odd:0000"},
        {"object", "{}", ""},
        {"notjson", "images", ""},
        {"noarray", R"({"images":{}})", ""},
        {"array", "[]", ""},
    };
    // Every image file is written for each case, so in "pdf2x" the 0 for 2x comes from the PDF
    // being listed at 2x, not from a missing c.pdf. Likewise "odd" lists a.png with a numeric
    // scale or none, and neither sets a flag.
    for (const auto& c : cases) {
        const std::string set = imageset(catalog, std::string(c.name) + ".imageset", c.contents);
        // The files are copied in beside Contents.json.
        for (const char* file : {"a.png", "b.png", "b2.png", "c.pdf", "a.PNG", "d.png"})
            writeAll(set + "/" + file, "x");
        auto read = ORVXCAssetsService::readImageset(set);
        EXPECT_EQ(flagsOf(read), c.expected) << c.name;
        // front() on an empty vector is undefined, and the last four cases expect no record.
        if (!read.empty()) {
            EXPECT_EQ(read.front()->assetCatalogPath, catalog) << c.name;
        }
    }
    auto twice = ORVXCAssetsService::readImageset(catalog + "/twice.imageset").front();
    // Of two entries for one scale the later wins: b2.png, not b.png.
    EXPECT_EQ(twice->png2xPath, catalog + "/twice.imageset/b2.png");
    EXPECT_TRUE(ORVXCAssetsService::readImageset(catalog + "/missing.imageset").empty());
}

TEST(CatalogReader, CatalogsOfTheWorkspaceProjects) {
    xcodetest::Folder folder;
    const std::string app = projectWithCatalog(folder.path() + "/app", "App");
    const std::string kit = projectWithCatalog(folder.path() + "/kit", "Kit", "Media.xcassets");
    const std::string catalog = folder.path() + "/app/Assets.xcassets";
    imageset(catalog, "logo.imageset", contentsListing({{"1x", "logo.png"}}));
    writeAll(catalog + "/logo.imageset/logo.png", "x");
    // The extension is matched by case, so this set must not appear in the flags expected below.
    imageset(catalog, "Logo.IMAGESET", contentsListing({}));
    imageset(catalog, "Icons/arrow.imageset", contentsListing({}));  // a folder group: not entered
    imageset(catalog, "broken.imageset", "{");

    auto catalogs = ORVXCAssetsService::catalogs({folder.path() + "/none/Gone.xcodeproj", app, kit, app});
    // Four paths give three catalogs, as the missing project adds none. ASSERT stops the test
    // here, before the indexing below could run past the end.
    ASSERT_EQ(catalogs.size(), 3u);
    EXPECT_EQ(catalogs[0]->name, "App - Assets.xcassets");
    EXPECT_EQ(catalogs[0]->path, catalog);
    EXPECT_EQ(flagsOf(catalogs[0]->assets), "logo:1000");
    EXPECT_EQ(catalogs[1]->name, "Kit - Media.xcassets");
    // A catalog without image sets is still listed.
    EXPECT_TRUE(catalogs[1]->assets.empty());
    EXPECT_TRUE(catalogs[2]->isEqual(*catalogs[0]));  // listed again for the second mention

    // References by source tree: the project folder, a group's folder; absolute paths and other
    // names are no catalogs of the project.
    writeAll(folder.path() + "/refs/Refs.xcodeproj/project.pbxproj",
             projectWithReferences({{"Root.xcassets", "SOURCE_ROOT"}, {"/abs/Abs.xcassets", "<absolute>"},
                                    {"Pictures.xcassetsx", "<group>"}, {"Built.xcassets", "BUILT_PRODUCTS_DIR"}},
                                   {"Grouped.xcassets"}));
    std::vector<std::string> paths;
    for (const auto& c : ORVXCAssetsService::catalogs({folder.path() + "/refs/Refs.xcodeproj"})) paths.push_back(c->path);
    // Two of the five references remain, each resolved to a full path.
    EXPECT_EQ(paths, (std::vector<std::string>{folder.path() + "/refs/Root.xcassets",
                                               folder.path() + "/refs/Icons/Grouped.xcassets"}));
    // A project file that does not open is skipped.
    writeAll(folder.path() + "/bad/Bad.xcodeproj/project.pbxproj", "not a project");
    EXPECT_TRUE(ORVXCAssetsService::catalogs({folder.path() + "/bad/Bad.xcodeproj"}).empty());
}

}  // namespace
