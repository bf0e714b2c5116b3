/*
 * Builds one large design in memory and checks that it decodes completely, first from bytes and
 * then from a file. largeDesign writes a regular tree of pages, groups and text leaves whose
 * values derive from their indices, and expectLargeDesign recomputes those values while walking
 * the decoded tree. The two must change together, since every expected string and colour is
 * repeated there.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/Files.h"
#include "model/DesignFile.h"
#include "model/Layer.h"
#include "testing/TestSupport.h"

using namespace mirelo;

namespace {

// Several megabytes, so that the parsed data spans many blocks and is freed while the later
// layers are still being decoded; every text is long enough to live outside its JSON value, and
// the root's own members follow its layers.
constexpr int kPages = 6, kGroups = 60, kLeaves = 40;

// The three indices make each name unique, for example "Leaf number 1.2.3", so a leaf that lands
// in the wrong place is noticed.
std::string leafName(int p, int g, int l) {
    return "Leaf number " + std::to_string(p) + "." + std::to_string(g) + "." + std::to_string(l);
}

std::string largeDesign() {
    std::string json = R"({"data": {"id": "version-with-a-long-identifier", "data": {"layers": [)";
    for (int p = 0; p < kPages; ++p) {
        // The comma goes before every element but the first, because JSON allows none after the
        // last.
        json += std::string(p ? "," : "") + R"({"type": "page", "name": "Page with a long name )" +
                std::to_string(p) + R"(", "layers": [)";
        for (int g = 0; g < kGroups; ++g) {
            json += std::string(g ? "," : "") + R"({"type": "layerSection", "layers": [)";
            for (int l = 0; l < kLeaves; ++l) {
                // Red carries the leaf index and green the group index, which ties each fill to
                // its position.
                json += std::string(l ? "," : "") + R"({"type": "textLayer", "name": ")" + leafName(p, g, l) +
                        R"(", "fills": {"items": [{"type": "color", "color": {"red": )" + std::to_string(l) +
                        R"(, "green": )" + std::to_string(g) + R"(}}]}, "text": {"textKey": "Text of )" +
                        leafName(p, g, l) + R"("}})";
            }
            // As with the root, the group's name follows its layers, so it is read after the whole
            // nested list.
            json += R"(], "name": "Group with a long name )" + std::to_string(g) + R"("})";
        }
        json += "]}";
    }
    json += R"(], "name": "Root named after its layers", "source": "sketch-with-a-long-source"}}})";
    return json;
}

void expectLargeDesign(const LoadedDesign& design) {
    ASSERT_TRUE(design.root && design.record);
    EXPECT_EQ(design.record->id, "version-with-a-long-identifier");
    EXPECT_EQ(design.root->name, "Root named after its layers");
    EXPECT_EQ(design.root->source, "sketch-with-a-long-source");
    ASSERT_EQ(design.root->layers.size(), static_cast<std::size_t>(kPages));
    // Counts differences instead of checking each of the 6 * 60 * 40 = 14400 leaves with its own
    // assertion, so a broad failure gives one number rather than thousands of messages.
    int mismatches = 0;
    for (int p = 0; p < kPages; ++p) {
        const auto& page = design.root->layers[p];
        EXPECT_EQ(page->name, "Page with a long name " + std::to_string(p));
        // Fatal, because the loop below indexes up to kGroups without another bounds check.
        ASSERT_EQ(page->layers.size(), static_cast<std::size_t>(kGroups));
        for (int g = 0; g < kGroups; ++g) {
            const auto& group = page->layers[g];
            mismatches += group->name != "Group with a long name " + std::to_string(g);
            ASSERT_EQ(group->layers.size(), static_cast<std::size_t>(kLeaves));
            for (int l = 0; l < kLeaves; ++l) {
                const auto& leaf = group->layers[l];
                mismatches += leaf->name != leafName(p, g, l);
                mismatches +=
                    !leaf->textModel() || leaf->textModel()->textKey != "Text of " + leafName(p, g, l);
                // The order matters: the size is tested before fills()[0] is read, and the colour
                // before its channels. A bad fill adds one, however many parts differ.
                mismatches += leaf->fills().size() != 1 || !leaf->fills()[0]->color ||
                              leaf->fills()[0]->color->red != l || leaf->fills()[0]->color->green != g;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(DesignFile, LargeFileDecodesWhole) {
    const std::string json = largeDesign();
    // 2u << 20 is 2097152 bytes; if the constants shrink too far, the test stops here instead of
    // passing on a small input.
    ASSERT_GT(json.size(), 2u << 20);
    expectLargeDesign(loadDesignFromBytes(json, "/d"));

    orvtest::TempHome home;
    const std::string path = home.path() + "/data.json";
    // The same bytes go to disk, so a failure in the second check alone points at the file route.
    ASSERT_TRUE(plat::fs::writeAtomically(path, std::string_view(json)));
    expectLargeDesign(loadDesign(path));
}

}  // namespace
