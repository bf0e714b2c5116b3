/*
 * Checks how design JSON becomes a LoadedDesign, which pairs an optional record of version
 * metadata and layout grid with a root layer and its tree. Small inputs are literals decoded from
 * memory through fromText and recordOf, while the file cases call loadDesign on a temporary folder
 * or on a fixture. Input that cannot be read or parsed must still yield a root, though an empty
 * one, and expectEmptyRoot holds that rule for both routes.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "model/DesignFile.h"
#include "model/Layer.h"
#include "testing/TestSupport.h"

using namespace mirelo;

namespace {

LoadedDesign fromText(const std::string& json) { return loadDesignFromBytes(json, "/d"); }

// Nests the text under the top-level "data" key, so "{}" becomes {"data": {}}. The check is
// non-fatal because a fatal gtest assertion cannot be used in a function that returns a value;
// value_or then supplies a default record, so the caller never reads an empty optional.
DesignRecord recordOf(const std::string& data) {
    auto design = fromText(R"({"data": )" + data + "}");
    EXPECT_TRUE(design.record) << data;
    return design.record.value_or(DesignRecord{});
}

// An empty root is not a null one: it exists, has no layers, and has bounds described as "n/a"
// with left and top unset. A fatal check returns from this helper only, so the caller goes on to
// its next case.
void expectEmptyRoot(const LoadedDesign& design, const std::string& what) {
    ASSERT_TRUE(design.root) << what;
    EXPECT_TRUE(design.root->layers.empty()) << what;
    ASSERT_TRUE(design.root->bounds && design.root->boundsActual()) << what;
    EXPECT_EQ(design.root->bounds->description(), "n/a") << what;
    EXPECT_FALSE(design.root->boundsActual()->left || design.root->boundsActual()->top) << what;
    EXPECT_FALSE(design.record) << what;
}

TEST(DesignFile, RecordFields) {
    auto full = recordOf(R"({"type": "ios", "id": "v1", "name": "Home", "token": "t", "fileName": "f.sketch",
        "fileHash": "h", "version": 4, "updatedAt": "u", "createdAt": "c", "blobUrlPrefix": "b", "status": "s"})");
    EXPECT_EQ(full.type, ORVPlatrofmType::iOS);
    EXPECT_EQ(full.id, "v1");
    // The input has no bundle key; the value follows id.
    EXPECT_EQ(full.bundle, "v1");
    EXPECT_EQ(full.name, "Home");
    EXPECT_EQ(full.token, "t");
    EXPECT_EQ(full.fileName, "f.sketch");
    EXPECT_EQ(full.fileHash, "h");
    // The JSON number 4 arrives as the string "4".
    EXPECT_EQ(full.version, "4");
    EXPECT_EQ(full.date, "u");
    EXPECT_EQ(full.originalDate, "c");
    EXPECT_EQ(full.blobUrlPrefix, "b");
    EXPECT_EQ(full.status, "s");
    EXPECT_FALSE(full.layoutGrid);

    auto empty = recordOf("{}");
    // An absent version falls back to "1", while type, id, name and date stay unset.
    EXPECT_EQ(empty.version, "1");
    EXPECT_FALSE(empty.type || empty.id || empty.name || empty.date);

    // A value of the wrong JSON type counts as absent: the number 42 gives no id, hence no bundle,
    // and the quoted "7" gives the default version "1".
    auto numbers = recordOf(R"({"id": 42, "version": "7", "type": ""})");
    EXPECT_FALSE(numbers.id);
    EXPECT_FALSE(numbers.bundle);
    EXPECT_EQ(numbers.version, "1");
    // An empty type maps to all, unlike a missing one, which stays unset.
    EXPECT_EQ(numbers.type, ORVPlatrofmType::all);
    // Matching is case-sensitive, so "IOS" gives no type at all.
    EXPECT_FALSE(recordOf(R"({"type": "IOS"})").type);
    EXPECT_EQ(recordOf(R"({"type": "android"})").type, ORVPlatrofmType::android);
}

TEST(DesignFile, LayoutGrid) {
    auto none = recordOf(R"({"data": {"name": "root"}})");
    EXPECT_FALSE(none.layoutGrid);

    // An empty layout object is enough to create a grid with default values; without the layout
    // key there is none.
    auto empty = recordOf(R"({"data": {"layout": {}}})");
    ASSERT_TRUE(empty.layoutGrid);
    EXPECT_EQ(*empty.layoutGrid, MireloLayoutGrid{});
    EXPECT_EQ(empty.layoutGrid->rulerData, (LayoutRulerData{0, 0}));

    // Quoted numbers are not converted: "60" leaves columnWidth unset, and the vertical base "3"
    // falls to 0, so the ruler data is {12.5, 0}.
    auto grid =
        recordOf(R"({"data": {"layout": {"isEnabled": false, "drawVertical": true, "numberOfColumns": 12,
        "gutterWidth": 20.5, "columnWidth": "60", "horizontalRulerData": {"base": 12.5},
        "verticalRulerData": {"base": "3"}}}})")
            .layoutGrid.value();
    EXPECT_EQ(grid.isEnabled, false);
    EXPECT_EQ(grid.drawVertical, true);
    EXPECT_FALSE(grid.drawHorizontal);
    EXPECT_EQ(grid.numberOfColumns, 12);
    EXPECT_EQ(grid.gutterWidth, 20.5);
    EXPECT_FALSE(grid.columnWidth);
    EXPECT_EQ(grid.rulerData, (LayoutRulerData{12.5, 0}));
}

TEST(DesignFile, LayerSource) {
    // A record without an inner layer object: the root comes from the top-level object.
    auto outer = fromText(R"({"name": "Top", "data": {"id": "r", "data": {}}})");
    EXPECT_EQ(outer.root->name, "Top");
    EXPECT_EQ(outer.record->id, "r");

    // Once the inner object has content it supplies the root, and the outer name "Top" is ignored.
    auto inner =
        fromText(R"({"name": "Top", "data": {"data": {"name": "Inner", "layers": [{"name": "c"}]}}})");
    EXPECT_EQ(inner.root->name, "Inner");
    EXPECT_EQ(inner.root->layers.size(), 1u);

    auto bare = fromText(R"({"type": "ios", "name": "Bare"})");
    EXPECT_EQ(bare.root->type, "ios");
    EXPECT_FALSE(bare.record);

    // An adjustment layer as root is dropped and leaves a null root, yet the record beside it
    // survives.
    auto adjustment = fromText(R"({"data": {"id": "v", "data": {"type": "adjustmentLayer"}}})");
    EXPECT_FALSE(adjustment.root);
    ASSERT_TRUE(adjustment.record);
    EXPECT_EQ(adjustment.record->id, "v");
}

TEST(DesignFile, MissingEmptyMalformedAndUnreadableFiles) {
    orvtest::TempHome home;
    const std::string folder = home.path() + "/bundle";
    ASSERT_TRUE(plat::fs::createDirectory(folder));
    struct Case {
        const char* name;
        const char* content;  // null: no file
    };
    // The array and the number are valid JSON, but their top level is not an object; they must end
    // like the truncated text.
    const Case cases[] = {{"missing", nullptr},
                          {"empty", ""},
                          {"not JSON", "{\"data\": "},
                          {"array", "[{\"name\": \"x\"}]"},
                          {"number", "12"}};
    plat::LogCapture log;
    for (const auto& c : cases) {
        const std::string path = folder + "/data.json";
        // The cases share one path, so the previous case's file has to go first. On the first pass
        // there is nothing to remove, and the result is not checked.
        plat::fs::removeItem(path);
        // This tests the pointer, not the text, so "" still writes a file of zero bytes.
        if (c.content) {
            ASSERT_TRUE(plat::fs::writeAtomically(path, std::string_view(c.content)));
        }
        expectEmptyRoot(loadDesign(path), c.name);
    }
    EXPECT_TRUE(log.messages().empty());

    // A folder where the file should be cannot be read: the one case that is logged.
    const std::string unreadable = folder + "/dir.json";
    ASSERT_TRUE(plat::fs::createDirectory(unreadable));
    expectEmptyRoot(loadDesign(unreadable), "unreadable");
    // The capture spans the whole test, so a single message here counts only because the list was
    // still empty after the loop.
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("dir.json"), std::string::npos);
}

TEST(DesignFile, FixtureFileWithRecordAndTree) {
    auto design = loadDesign(orvtest::sourceDir() + "/MireloPlugin/model/tests/fixtures/design_record.json");
    ASSERT_TRUE(design.root && design.record);
    EXPECT_EQ(design.record->version, "3");
    EXPECT_EQ(design.record->type, ORVPlatrofmType::iOS);
    ASSERT_TRUE(design.record->layoutGrid);
    EXPECT_EQ(design.record->layoutGrid->numberOfColumns, 12);
    auto artboard = design.root->layers.at(0);
    // The image path comes back absolute, in the folder of the design file itself.
    EXPECT_EQ(artboard->imagePath, orvtest::sourceDir() + "/MireloPlugin/model/tests/fixtures/Home.png");
    EXPECT_EQ(artboard->layers.size(), 2u);  // the adjustment layer is gone
    auto title = artboard->layers[0]->layers[0];
    ASSERT_TRUE(title->textModel());
    EXPECT_EQ(title->textModel()->textKey, "Welcome");
    EXPECT_EQ(title->constraints()->fixedWidth, 184);
    auto cross = artboard->layers[0]->layers[1]->layers[0];
    EXPECT_TRUE(cross->bezierPath());
    EXPECT_FALSE(cross->mixedAssetType);
}

TEST(DesignFile, DepthIsLimited) {
    // Far deeper than the parser's limit: a parse failure, never a crash.
    std::string deep(100000, '[');
    // The brackets balance, so depth is the only thing wrong with this text.
    deep += std::string(100000, ']');
    auto design = fromText(deep);
    expectEmptyRoot(design, "nested arrays");

    // A deep but allowed tree decodes to its last level.
    const int levels = 1500;
    std::string tree;
    for (int i = 0; i < levels; ++i) tree += R"({"name": "l", "layers": [)";
    tree += "{}";
    for (int i = 0; i < levels; ++i) tree += "]}";
    auto root = fromText(tree).root;
    int depth = 0;
    // Counts steps down rather than layers: two levels around "{}" make three layers and a depth
    // of 2. The innermost layer has no children and ends the loop.
    for (auto layer = root; !layer->layers.empty(); layer = layer->layers[0]) ++depth;
    EXPECT_EQ(depth, levels);
}

}  // namespace
