/*
 * Checks what is asked of a finished layer tree: text search, the lists an outline shows, and the
 * paths and pictures belonging to a layer. Search writes its result into the layers themselves, as
 * a match flag and a distance, besides returning the set of marked layers; the outline lists then
 * filter by such a set and sort by those distances. The picture tests work on real files in a
 * temporary home and load them away from the main thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/Files.h"
#include "graphics/Image.h"
#include "model/DesignFile.h"
#include "model/Layer.h"
#include "model/LayerQueries.h"
#include "testing/TestSupport.h"

using namespace mirelo;

namespace {

LayerPtr queriedRoot(const std::string& json) { return loadDesignFromBytes(json, "/d").root; }

std::vector<std::string> names(const std::vector<LayerPtr>& layers) {
    std::vector<std::string> out;
    for (const auto& l : layers) out.push_back(l->name.value_or("?"));
    return out;
}

// root > Screen > [Group > [Icon Close (asset) > [Close Glyph], Big Closet (asset)], Logo (asset), Closed]
LayerPtr sample() {
    // The names put "close" at different positions: 5 characters in for Icon Close, 4 for Big
    // Closet and 0 for Closed and Close Glyph.
    return queriedRoot(R"({"name": "Root", "layers": [{"name": "Screen", "layers": [
        {"name": "Group", "layers": [
            {"type": "asset", "name": "Icon Close", "layers": [{"name": "Close Glyph"}]},
            {"type": "asset", "name": "Big Closet"}]},
        {"type": "asset", "name": "Logo"},
        {"name": "Closed"}]}]})");
}

TEST(LayerQueries, SearchMarksMatchesAndAncestors) {
    auto simple =
        queriedRoot(R"({"layers": [{"name": "Group", "layers": [{"type": "asset", "name": "Icon Close"}]}]})");
    Layer::search("asset", {simple}, "close");
    // The distance is the number of characters before the match, and "Icon " is 5 long. The group
    // takes the value over from the asset below it.
    EXPECT_EQ(simple->layers[0]->layers[0]->wordDistance, 5);
    EXPECT_EQ(simple->layers[0]->wordDistance, 5);
    EXPECT_TRUE(simple->layers[0]->searchMatch);

    auto root = sample();
    auto screen = root->layers[0];
    auto group = screen->layers[0];
    auto icon = group->layers[0];

    auto found = Layer::search("asset", {screen}, "CLOSE");
    EXPECT_EQ(icon->wordDistance, 5);
    EXPECT_TRUE(icon->searchMatch);
    EXPECT_EQ(group->layers[1]->wordDistance, 4);
    EXPECT_EQ(group->wordDistance, 4);  // the smallest distance below it
    EXPECT_TRUE(group->searchMatch);
    EXPECT_EQ(root->wordDistance, 0);  // above the searched layers too; "Closed" has 0
    EXPECT_FALSE(screen->layers[1]->searchMatch);
    EXPECT_EQ(screen->layers[1]->wordDistance, 255);
    // Non-asset layers outside assets take part in the asset mode; those inside do not.
    EXPECT_TRUE(screen->layers[2]->searchMatch);
    EXPECT_FALSE(icon->layers[0]->searchMatch);
    EXPECT_EQ(found.size(), 6u);  // the two assets, Closed, Group, Screen, Root
    EXPECT_TRUE(found.count(root));

    // In the layer mode assets never match, but their children are searched.
    auto again = Layer::search("layer", {screen}, "glyph");
    // Big Closet matched in the previous search, so a new search has to clear its flag and put its
    // distance back to 255. "Glyph" is found 6 characters into Close Glyph.
    EXPECT_FALSE(group->layers[1]->searchMatch);
    EXPECT_EQ(icon->layers[0]->wordDistance, 6);
    EXPECT_TRUE(icon->searchMatch);  // marked as an ancestor of the match
    EXPECT_EQ(icon->wordDistance, 6);
    EXPECT_EQ(group->layers[1]->wordDistance, 255);
    EXPECT_TRUE(again.count(icon));

    EXPECT_TRUE(Layer::search("layer", {root}, "").empty());
}

TEST(LayerQueries, SearchMatchesComposedAndDecomposedForms) {
    auto root = queriedRoot(
        R"({"layers": [{"name": "Caf\u00e9 Menu"}, {"name": "Cafe\u0301 Bar"}, {"name": "x\u00c9T\u00c9"},
                                         {"name": "\u00e9"}]})");
    // The query is a capital E followed by a combining accent. It has to find the single composed
    // character too, and in either case. The third name contains it twice, and the first place
    // counts, giving 1.
    Layer::search("layer", {root}, "E\u0301");
    EXPECT_EQ(root->layers[0]->wordDistance, 3);
    EXPECT_EQ(root->layers[1]->wordDistance, 3);  // characters, not code points
    EXPECT_EQ(root->layers[2]->wordDistance, 1);  // lower-cased both sides
    Layer::search("layer", {root}, "e");
    EXPECT_FALSE(root->layers[3]->searchMatch);  // a base letter inside a composed character does not match
    EXPECT_FALSE(root->layers[2]->searchMatch);
}

TEST(LayerQueries, OutlineChildren) {
    auto root = queriedRoot(
        R"({"layers": [{"type": "asset", "name": "g7"}, {"name": "a7"}, {"name": "b2"}, {"name": "c7"},
                                         {"name": "d"}, {"type": "asset", "name": "e2"}]})");
    const auto& l = root->layers;
    // The digit at the end of a name becomes its distance, so the expected order can be read from
    // the names. The layer "d" gets 0 and is the one left out of the results.
    for (const auto& layer : l)
        layer->wordDistance = layer->name->back() == 'd' ? 0 : layer->name->back() - '0';
    LayerSet results{l[0], l[1], l[2], l[3], l[5]};
    // With the first flag false the list holds results only, nearest match first; a7 and c7 tie at
    // 7. The next call passes true and gets the non-asset layers unfiltered, in document order.
    EXPECT_EQ(names(Layer::outlineChildren("layer", &results, root, false, false)),
              (std::vector<std::string>{"b2", "a7", "c7"}));
    EXPECT_EQ(names(Layer::outlineChildren("layer", &results, root, true, false)),
              (std::vector<std::string>{"a7", "b2", "c7", "d"}));
    EXPECT_EQ(names(Layer::outlineChildren("asset", &results, root, false, false)),
              (std::vector<std::string>{"e2", "g7"}));  // candidates are the assets below
    // An empty set does not mean an empty outline: the list comes back as if nothing had been
    // searched.
    LayerSet none;
    EXPECT_EQ(names(Layer::outlineChildren("layer", &none, root, false, false)),
              (std::vector<std::string>{"a7", "b2", "c7", "d"}));
}

TEST(LayerQueries, AssetListsFlatten) {
    auto root = sample();
    auto screen = root->layers[0];
    // Assets inside non-asset groups come up to the layer; layers without assets below give nothing.
    EXPECT_EQ(names(Layer::outlineChildren("asset", nullptr, screen, false, false)),
              (std::vector<std::string>{"Icon Close", "Big Closet", "Logo"}));
    EXPECT_EQ(names(Layer::outlineChildren("asset", nullptr, screen, true, true)),
              (std::vector<std::string>{"Group", "Logo", "Closed"}));
    EXPECT_EQ(names(Layer::assetLayers("asset", screen)),
              (std::vector<std::string>{"Icon Close", "Big Closet", "Logo"}));
    // In layer mode assetLayers() returns the direct children, the asset Logo included, whereas
    // outlineChildren() in layer mode leaves assets out in the test above.
    EXPECT_EQ(names(Layer::assetLayers("layer", screen)),
              (std::vector<std::string>{"Group", "Logo", "Closed"}));
    // An asset inside an asset is listed beside its parent asset.
    auto nested = queriedRoot(
        R"({"layers": [{"type": "asset", "name": "A", "layers": [{"type": "asset", "name": "B"}]}]})");
    EXPECT_EQ(names(Layer::outlineChildren("asset", nullptr, nested, false, false)),
              (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(Layer::isInsideAsset(nested->layers[0]->layers[0]));
    EXPECT_FALSE(Layer::isInsideAsset(nested));
}

TEST(LayerQueries, AssetImagePaths) {
    struct Case {
        const char* root;
        const char* layer;
        std::optional<std::string> path;
    };
    // Android turns the baseline into a folder, iOS into a suffix that "@1x" leaves out. Name and
    // baseline both become part of the path, so the last rows try to leave the folder through
    // either one and expect no path.
    const Case cases[] = {
        {R"("type": "ios", "baseline": "@3x")", R"("type": "asset", "name": "logo")", "/f/ios/logo@3x.png"},
        {R"("type": "ios", "baseline": "@1x")", R"("type": "asset", "name": "logo")", "/f/ios/logo.png"},
        {R"("type": "android", "baseline": "xhdpi")", R"("type": "asset", "name": "logo")",
         "/f/android/drawable-xhdpi/logo.png"},
        {R"("type": "web", "baseline": "@1x")", R"("type": "asset", "name": "logo")", std::nullopt},
        {R"("type": "ios", "baseline": "@3x")", R"("id": 42)", "/f/42.png"},
        {R"("type": "ios", "baseline": "@3x")", R"("name": "no id")", std::nullopt},
        {R"("type": "ios", "baseline": "@3x", "source": "figma-native")",
         R"("type": "asset", "name": "logo")", std::nullopt},
        {R"("type": "ios", "baseline": "@3x", "source": "figma-native")", R"("id": 42)", std::nullopt},
        {R"("baseline": "@3x")", R"("id": 42)", std::nullopt},
        {R"("type": "ios", "baseline": "@3x")", R"("type": "asset", "name": "../logo")", std::nullopt},
        {R"("type": "ios", "baseline": "/../../x")", R"("type": "asset", "name": "logo")", std::nullopt},
        {R"("type": "android", "baseline": "/../x")", R"("type": "asset", "name": "logo")", std::nullopt},
        {R"("type": "android", "baseline": "xhdpi")", R"("type": "asset", "name": "..")", std::nullopt},
    };
    for (const auto& c : cases) {
        auto root = queriedRoot(std::string("{") + c.root + R"(, "layers": [{)" + c.layer + "}]}");
        EXPECT_EQ(assetImagePath(root, root->layers[0], "/f"), c.path) << c.root << " / " << c.layer;
        // The decoder stored a path of its own while loading with "/d", and it has to follow the
        // same rules. substr(2) takes off "/f", so "/f/42.png" becomes "/d/42.png".
        EXPECT_EQ(root->layers[0]->imagePath,
                  c.path ? std::optional<std::string>("/d" + c.path->substr(2)) : std::nullopt);
    }
    EXPECT_FALSE(assetImagePath(nullptr, std::make_shared<Layer>(), "/f"));
}

class DocumentImage : public ::testing::Test {
protected:
    void SetUp() override {
        folder = home.path() + "/bundle";
        ASSERT_TRUE(plat::fs::createDirectory(folder));
    }
    void png(const std::string& name, int width, int height) {
        ASSERT_TRUE(plat::Image::blank({double(width), double(height)}).writePNG(folder + "/" + name));
    }
    // Layer pictures are decoded off the main thread.
    static std::optional<plat::Image> pictureOf(const LayerPtr& layer, bool asDocument) {
        std::optional<plat::Image> picture;
        // The local is captured by reference and returned right after, so the helper has to wait
        // for the work to finish.
        orvtest::offMainThread([&] { picture = documentImage(layer, asDocument); });
        return picture;
    }
    orvtest::TempHome home;
    std::string folder;
};

TEST_F(DocumentImage, CandidatesInOrder) {
    auto root = queriedRoot(R"({"layers": [{"name": "a"}, {"name": "b"}]})");
    // The tree was decoded for "/d", so this path is what leads to the test's folder, even while
    // missing.png itself does not exist.
    root->layers[1]->imagePath = folder + "/missing.png";
    EXPECT_FALSE(pictureOf(root, false));
    EXPECT_FALSE(pictureOf(root, true));  // nothing exists yet

    png("document.png", 4, 2);
    auto image = pictureOf(root, true);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 4);
    EXPECT_EQ(root->imageWidth(), 4);
    EXPECT_EQ(root->imageHeight(), 2);

    // The @2x file is preferred once it exists, but the size noted on the layer from the first
    // picture, 4 by 2, stays.
    png("document@2x.png", 8, 4);
    EXPECT_EQ(pictureOf(root, true)->pixelWidth(), 8);
    EXPECT_EQ(root->imageWidth(), 4);  // written only while one of them is absent

    // missing.png stands ahead of both document files. Now that it exists but cannot be decoded,
    // the answer is no picture, without falling through to the 8 by 4 one.
    ASSERT_TRUE(plat::fs::writeAtomically(folder + "/missing.png", std::string_view("not a png")));
    EXPECT_FALSE(pictureOf(root, true));  // the first existing candidate decides
    EXPECT_FALSE(pictureOf(nullptr, true));
}

TEST_F(DocumentImage, ThreadsNotingOneLayersSizeAtOnceNoteOnePicturesWidthAndHeight) {
    // The picture alternates between 4 x 2 and 8 x 16 (each written beside and renamed) while two
    // threads note the size of one fresh layer at a time; the pair must be one picture's.
    png("a.png", 4, 2);
    png("b.png", 8, 16);
    auto a = plat::fs::readFile(folder + "/a.png"), b = plat::fs::readFile(folder + "/b.png");
    ASSERT_TRUE(a && b);
    const std::string picture = folder + "/document.png";
    ASSERT_TRUE(plat::fs::writeAtomically(picture, *a));
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // The first pass writes b, since a is already on disk. The fixed limit ends the loop even
        // if stop is not set.
        for (int i = 0; !stop && i < 2'000'000; ++i) plat::fs::writeAtomically(picture, i % 2 ? *a : *b);
    });

    constexpr int kRounds = 4000;
    std::atomic<int> round{0}, finished{0};
    // The pointer itself is not atomic. It is written before round is raised and read by the
    // threads after that, and the main thread does not replace it until finished reaches 2, so it
    // is not read during a change.
    LayerPtr layer;
    std::vector<std::thread> noters;
    for (int n = 0; n < 2; ++n)
        noters.emplace_back([&] {
            // round moves on only after both threads have reported, so it is at most one ahead of
            // seen and no layer is skipped.
            for (int seen = 0; seen < kRounds; ++seen) {
                while (round.load() == seen) std::this_thread::yield();
                documentImage(layer, false);
                finished.fetch_add(1);
            }
        });
    int torn = 0;
    for (int r = 0; r < kRounds; ++r) {
        layer = std::make_shared<Layer>();
        layer->imagePath = picture;
        // finished has to go back to 0 before round is raised. In the other order a quick thread's
        // count could be wiped out, and the wait below would not end.
        finished = 0;
        round = r + 1;
        while (finished.load() < 2) std::this_thread::yield();
        // A size that was not noted reads as 0 and counts as torn, and so does a mix such as 4
        // with 16.
        auto size = std::make_pair(layer->imageWidth().value_or(0), layer->imageHeight().value_or(0));
        if (size != std::make_pair(4.0, 2.0) && size != std::make_pair(8.0, 16.0)) ++torn;
    }
    stop = true;
    swapper.join();
    for (auto& t : noters) t.join();
    EXPECT_EQ(torn, 0) << "of " << kRounds << " layers";
}

TEST(LayerQueries, ScaledImageFallsBackToTheOriginal) {
    auto image = plat::Image::blank({10, 6});
    auto doubled = scaledCIImage(image, 2).image;
    EXPECT_EQ(doubled.pixelWidth(), 20);
    EXPECT_EQ(doubled.pixelHeight(), 12);
    auto same = scaledCIImage(image, 0).image;  // the scaler gives nothing under one pixel
    // Falling back returns the image that was passed in, while an empty image stays empty.
    EXPECT_TRUE(same.sameImage(image));
    EXPECT_FALSE(scaledCIImage(plat::Image(), 2).image);
}

}  // namespace
