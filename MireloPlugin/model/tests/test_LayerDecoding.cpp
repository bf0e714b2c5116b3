/*
 * Feeds small JSON designs to the decoder and checks the layer tree that comes out, above all for
 * missing, mistyped or unusable values. Such a value leaves a default, an absent field or a
 * dropped entry, and the rest of the layer still decodes. Two tests check that parts of a tree
 * stay usable after its root is gone. Archived paths are made by a python3 script at run time,
 * because they have to pass through Base64 and a keyed archive before a path is read. The strict
 * Base64 and integer readers are also called directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "foundation/Process.h"
#include "model/DesignFile.h"
#include "model/Layer.h"
#include "model/LayerDecoding.h"
#include "testing/TestSupport.h"

using namespace mirelo;

namespace {

// The file's top-level object is the root layer object when it carries no design record.
LayerPtr decodedLayer(const std::string& json, const std::string& folder = "/designs/k/bundle") {
    return loadDesignFromBytes(json, folder).root;
}

// Keyed archives written by python3's plistlib, by kind (see the script).
std::map<std::string, std::string> archivesBase64() {
    // The script is given the kinds as arguments and its output is matched to them by position,
    // one line each, so the two orders have to agree.
    static const char* kinds[] = {"path", "dataobject", "nonpath", "dangling", "selfref"};
    auto script = orvtest::sourceDir() + "/MireloPlugin/model/tests/fixtures/make_keyed_archive.py";
    std::vector<std::string> args{"python3", script};
    args.insert(args.end(), std::begin(kinds), std::end(kinds));
    auto result = plat::runProcess("/usr/bin/env", args);
    // EXPECT is used because ASSERT cannot leave a function that returns a value. A failed run is
    // reported here and leaves kinds out of the map; looking one up then gives an empty text.
    EXPECT_TRUE(result && result->exitStatus == 0) << (result ? result->errorOutput : "python3 not started");
    std::map<std::string, std::string> archives;
    std::istringstream lines(result ? result->output : "");
    std::string line;
    for (auto kind : kinds)
        if (std::getline(lines, line)) archives[kind] = line;
    return archives;
}

LayerPtr withArchivedPath(const std::string& base64) {
    boost::json::object info{{"orveltShapeBezierPath", base64}};
    // Serialising through boost::json escapes the text, so even one with a line break reaches the
    // decoder inside a valid design.
    boost::json::object layer{{"type", "shapeLayer"}, {"orveltInfo", info}};
    return decodedLayer(boost::json::serialize(layer));
}

TEST(LayerDecoding, EmptyObjectGivesTheDefaults) {
    auto root = decodedLayer("{}");
    ASSERT_TRUE(root);
    // The decoder fills in more than a bare Layer has: a baseline, an empty identifier and
    // mixedAssetType set to true, which a newly made Layer leaves absent or false.
    EXPECT_EQ(root->baseline, "@1x");
    EXPECT_EQ(root->identifier, "");
    EXPECT_TRUE(root->visible);
    EXPECT_TRUE(root->mixedAssetType);
    EXPECT_FALSE(root->type);
    EXPECT_FALSE(root->marker);
    EXPECT_FALSE(root->bounds);
    EXPECT_FALSE(root->boundsActual());
    EXPECT_FALSE(root->layerEffects());  // made only for a layer that has effects
    EXPECT_TRUE(root->effects().shadows.empty() && root->effects().borders.empty());
}

TEST(LayerDecoding, IdentityKindAndChildren) {
    auto root = decodedLayer(R"({"id": 17, "baseline": 2, "name": 5, "layers": [
        1,
        {"type": "textLayer", "id": "t-1", "name": "Title"},
        {"type": "asset"},
        {"type": "shapeLayer"},
        {"type": "adjustmentLayer", "layers": [{"type": "asset", "name": "Lost"}]},
        {"type": "layer", "visible": false}]})");
    // Wrongly typed values do not stop the decoding: baseline 2 gives the default "@1x" and name 5
    // gives no name, while the numeric id 17 is kept both as a number and as the text "17".
    EXPECT_EQ(root->id(), 17);
    EXPECT_EQ(root->identifier, "17");
    EXPECT_EQ(root->baseline, "@1x");
    EXPECT_FALSE(root->name);
    ASSERT_EQ(root->layers.size(), 4u);  // the number and the adjustment layer (with its child) are dropped
    // Dropped entries leave no gap: six JSON entries become four layers, so layers[0] is the
    // second entry.
    EXPECT_EQ(root->layers[0]->marker, MarkerType::UILabel);
    EXPECT_EQ(root->layers[0]->identifier, "t-1");
    EXPECT_EQ(root->layers[0]->name, "Title");
    EXPECT_EQ(root->layers[0]->originalName, "Title");
    EXPECT_EQ(root->layers[1]->marker, MarkerType::UIImageView);
    EXPECT_EQ(root->layers[2]->marker, MarkerType::UIView);
    EXPECT_EQ(root->layers[3]->type, "layer");
    EXPECT_FALSE(root->layers[3]->visible);
    for (const auto& child : root->layers) EXPECT_EQ(child->ancestor.lock(), root);

    auto one = decodedLayer(R"({"layers": [1, {"type": "layer"}]})");
    EXPECT_EQ(one->layers.size(), 1u);
}

// Layers of one tree share their memory; any one kept outlives the others and the root, with
// its own subtree, and several trees decoded side by side keep apart.
TEST(LayerDecoding, LayersKeptOutliveTheirTree) {
    // Identifiers encode the place in the tree: design("a") gives groups "a0" to "a29", and
    // "a29-9" is the tenth leaf of the last group. The long leaf name does not fit in the string
    // object, so the text's own memory is put to the test too.
    auto design = [](const std::string& prefix) {
        std::string json = R"({"id": "root", "layers": [)";
        for (int group = 0; group < 30; ++group) {
            json += (group ? "," : "") + std::string(R"({"type": "layerSection", "id": ")") + prefix +
                    std::to_string(group) + R"(", "layers": [)";
            for (int leaf = 0; leaf < 10; ++leaf)
                json += (leaf ? "," : "") + std::string(R"({"type": "textLayer", "id": ")") + prefix +
                        std::to_string(group) + "-" + std::to_string(leaf) + R"(", "name": "a name too long to fit inline"})";
            json += "]}";
        }
        return decodedLayer(json + "]}");
    };
    std::vector<LayerPtr> kept;
    {
        auto first = design("a");
        auto second = design("b");
        ASSERT_EQ(first->layers.size(), 30u);
        // Kept are a whole group, the last leaf, a group of the other tree and a leaf from the
        // middle. Both roots end with this block.
        kept = {first->layers[0], first->layers[29]->layers[9], second->layers[15], first->layers[12]->layers[3]};
    }
    EXPECT_EQ(kept[0]->identifier, "a0");
    ASSERT_EQ(kept[0]->layers.size(), 10u);
    EXPECT_EQ(kept[0]->layers[9]->identifier, "a0-9");
    EXPECT_EQ(kept[0]->layers[9]->ancestor.lock(), kept[0]);
    EXPECT_EQ(kept[1]->identifier, "a29-9");
    EXPECT_EQ(kept[1]->name, "a name too long to fit inline");
    EXPECT_EQ(kept[2]->identifier, "b15");
    EXPECT_EQ(kept[2]->layers[0]->marker, MarkerType::UILabel);
    for (const auto& layer : kept) {
        EXPECT_EQ(layer->root(), layer);  // the ancestors are gone
        // Replacing the name gives up the old text and stores a longer one, so the layer has to be
        // writable as well as readable after its tree has gone.
        layer->name = std::string(100, 'n');
    }
    kept.erase(kept.begin(), kept.begin() + 3);
    EXPECT_EQ(kept[0]->identifier, "a12-3");
    EXPECT_EQ(*kept[0]->name, std::string(100, 'n'));
}

// What the decoder makes in a tree's memory besides the layers (their records, bounds and texts)
// keeps that memory on its own, with or without its layer, across the memory's blocks.
TEST(LayerDecoding, RecordsAndBoundsKeptOutliveTheirTree) {
    std::string json = R"({"layers": [)";
    for (int i = 0; i < 2000; ++i) {
        // The index, the left edge and the top edge all carry the layer's own number, so a value
        // read later shows which layer it came from.
        const std::string n = std::to_string(i);
        json += (i ? "," : "") + std::string(R"({"role": "asset", "index": )") + n +
                R"(, "name": "a name too long to fit inline )" + n + R"(", "bounds": {"left": )" + n +
                R"(}, "boundsActual": {"top": )" + n + "}}";
    }
    BoundsPtr bounds, actual;
    LayerPtr layer;
    {
        auto root = decodedLayer(json + "]}");
        ASSERT_EQ(root->layers.size(), 2000u);
        bounds = root->layers[1999]->bounds;
        actual = root->layers[0]->boundsActual();
        layer = root->layers[1000];
    }
    EXPECT_EQ(layer->index(), 1000);
    EXPECT_EQ(layer->role(), "asset");
    EXPECT_EQ(layer->name, "a name too long to fit inline 1000");
    EXPECT_EQ(layer->boundsActual()->top, 1000);
    // From here on neither the root nor a layer is held by the test, and the two bounds have to
    // keep their memory by themselves.
    layer.reset();
    EXPECT_EQ(bounds->left, 1999);
    EXPECT_EQ(actual->top, 0);
}

TEST(LayerDecoding, AssetFlagSmartObjectColoursAndFonts) {
    auto root = decodedLayer(R"({"layers": [
        {"type": "asset", "layers": [{"type": "layerSection", "layers": [{"name": "deep"}]}]},
        {"role": "assetSource"},
        {"type": "layerSection", "smartObject": {}},
        {"type": "layer", "smartObject": {}}],
      "colors": [{"name": "Brand"}, 3],
      "fonts": [{"name": "Roboto", "style": "Bold", "usages": [12, "a"], "info": {"postScriptName": "Roboto-Bold"}}, 7]})");
    // mixedAssetType turns false on an asset, on the layers below it and on a layer whose role is
    // "assetSource". A smart object counts on the "layerSection" but not on the plain "layer".
    auto asset = root->layers[0];
    EXPECT_FALSE(asset->mixedAssetType);
    EXPECT_FALSE(asset->layers[0]->layers[0]->mixedAssetType);
    EXPECT_FALSE(root->layers[1]->mixedAssetType);
    EXPECT_TRUE(root->layers[2]->mixedAssetType);
    EXPECT_TRUE(root->layers[2]->isSmartObject);
    EXPECT_FALSE(root->layers[3]->isSmartObject);

    // The number 3 still yields a colour, nameless, black and opaque, so the list keeps its
    // length; in the fonts the number 7 is dropped.
    ASSERT_EQ(root->colors().size(), 2u);
    EXPECT_EQ(root->colors()[0]->name, "Brand");
    EXPECT_FALSE(root->colors()[0]->hex);
    for (const auto& colour : root->colors()) {
        ASSERT_TRUE(colour->rgbColor);
        EXPECT_EQ(colour->rgbColor->hexCode(), "#000000");
        EXPECT_EQ(colour->rgbColor->alpha, 1);
    }
    EXPECT_FALSE(root->colors()[1]->name);
    ASSERT_EQ(root->fonts().size(), 1u);
    EXPECT_EQ(root->fonts()[0]->postScriptName, "Roboto-Bold");
    EXPECT_EQ(root->fonts()[0]->fontName, "Unknown");  // "info" without "name"
    EXPECT_EQ(root->fonts()[0]->originalName, "Roboto");
    EXPECT_EQ(root->fonts()[0]->usages, (std::vector<std::string>{"12", "a"}));
}

TEST(LayerDecoding, FlattenedArtboardsShareOneBounds) {
    const std::string child =
        R"({"id": "a", "artboard": {"artboardRect": {"left": 100, "top": 50, "right": 475, "bottom": 862}},
            "bounds": {"left": 1, "top": 2, "right": 3, "bottom": 4},
            "layers": [{"id": "b", "artboard": {"artboardRect": {"left": 0, "top": 0, "right": 1, "bottom": 1}}}]})";
    auto xd = decodedLayer(R"({"type": "ios", "source": "xd", "layers": [)" + child + "]}", "/d/bundle");
    auto artboard = xd->layers[0];
    EXPECT_TRUE(artboard->isPsArtboard);
    EXPECT_EQ(artboard->imagePath, "/d/bundle/document.png");
    ASSERT_TRUE(artboard->bounds);
    EXPECT_EQ(artboard->bounds, artboard->boundsActual());  // one object in both fields
    // The artboard's rectangle replaces the layer's own bounds and is moved to the origin: 475 -
    // 100 = 375 wide and 862 - 50 = 812 high.
    EXPECT_EQ(artboard->bounds->description(), "x: 0.0, y: 0.0, width: 375.0, height: 812.0");
    EXPECT_FALSE(artboard->layers[0]->isPsArtboard);  // its parent's identifier is not the root's

    // The same child under a "sketch" root is not flattened, so its own bounds stay and
    // boundsActual is absent.
    auto sketch = decodedLayer(R"({"type": "ios", "source": "sketch", "layers": [)" + child + "]}");
    EXPECT_FALSE(sketch->layers[0]->isPsArtboard);
    EXPECT_EQ(sketch->layers[0]->bounds->right, 3);
    EXPECT_NE(sketch->layers[0]->bounds, sketch->layers[0]->boundsActual());
    EXPECT_FALSE(sketch->layers[0]->boundsActual());
}

TEST(LayerDecoding, GeometryAndImagePaths) {
    // Bounds may be partial, but selection bounds need four numbers: three edges, or a bottom
    // given as the text "4", leave the layer without them.
    auto root = decodedLayer(R"({"type": "ios", "baseline": "@2x", "layers": [
        {"source": "sketch", "name": "Icon", "bounds": {"left": 10, "top": 20}},
        {"source": "sketch", "name": "../x", "selectionBounds": {"left": 1, "top": 2, "right": 3}},
        {"source": "sketch"},
        {"source": "figma-native", "name": "Anything"},
        {"type": "asset", "name": "logo"},
        {"id": 42, "selectionBounds": {"left": 1, "top": 2, "right": 3, "bottom": "4"}},
        {"id": 43, "selectionBounds": {"left": 1, "top": 2, "right": 3, "bottom": 4}}]})",
                        "/d/bundle");
    const auto& l = root->layers;
    EXPECT_EQ(l[0]->imagePath, "/d/bundle/Icon.png");
    ASSERT_TRUE(l[0]->bounds);
    EXPECT_EQ(l[0]->bounds->left, 10);
    EXPECT_EQ(l[0]->bounds->top, 20);
    EXPECT_FALSE(l[0]->bounds->right);
    EXPECT_FALSE(l[1]->imagePath);  // a name that would leave the folder
    EXPECT_FALSE(l[1]->selectionBounds());
    EXPECT_FALSE(l[2]->imagePath);  // no usable name
    EXPECT_EQ(l[3]->imagePath, "/d/bundle/document.png");
    // The asset goes into a folder named after the root's type, with the root's baseline as
    // suffix, whereas the layers with just an id take that id as file name.
    EXPECT_EQ(l[4]->imagePath, "/d/bundle/ios/logo@2x.png");
    EXPECT_EQ(l[5]->imagePath, "/d/bundle/42.png");
    EXPECT_FALSE(l[5]->selectionBounds());
    ASSERT_TRUE(l[6]->selectionBounds());
    EXPECT_EQ(l[6]->selectionBounds()->bottom, 4);
}

TEST(LayerDecoding, StyleGroups) {
    auto layer = decodedLayer(R"({
        "resizingType": 2,
        "blendOptions": {"mode": "multiply", "opacity": {"value": 60}},
        "shape": {"type": "rectangle", "rounds": [4, 4], "rotation": 90},
        "fills": {"items": [7, {"class": "MSFill", "color": {"red": 255, "green": 0, "blue": 0, "alpha": 1}}]},
        "layerEffects": {
            "innerShadows": {"items": [{"blur": 1}]},
            "dropShadows": {"items": [{"blur": 2}, {"blur": 3}]},
            "borders": {"items": [{"thickness": 2}, 5]}}})");
    EXPECT_EQ(layer->resizingType, ResizingType::resizeObject);
    EXPECT_EQ(layer->blendOptions()->mode, "multiply");
    EXPECT_EQ(layer->blendOptions()->value, 60);
    ASSERT_TRUE(layer->shape() && layer->shape()->rectRounds);
    EXPECT_EQ(layer->shape()->rectRounds->topRight, 4);
    EXPECT_EQ(layer->shape()->rectRounds->bottomLeft, 0);  // missing rounds are 0
    EXPECT_EQ(layer->shape()->rotation, 90);
    // The number 7 keeps its place as a fill with nothing set, so fills()[1] matches the second
    // entry of the JSON.
    ASSERT_EQ(layer->fills().size(), 2u);
    EXPECT_FALSE(layer->fills()[0]->type || layer->fills()[0]->fillClass || layer->fills()[0]->color ||
                 layer->fills()[0]->gradient || layer->fills()[0]->colorHex);
    EXPECT_EQ(layer->fills()[1]->fillClass, "MSFill");
    EXPECT_EQ(layer->fills()[1]->color->hexCode(), "#ff0000");
    const auto& shadows = layer->layerEffects()->shadows;
    // Drop shadows come before inner ones although the JSON lists them after, and blur ends up in
    // size: shadows[1] is the drop shadow with blur 3.
    ASSERT_EQ(shadows.size(), 3u);
    EXPECT_EQ(shadows[0]->type, "dropShadow");
    EXPECT_EQ(shadows[1]->size, 3);
    EXPECT_EQ(shadows[2]->type, "innerShadow");
    const auto& borders = layer->layerEffects()->borders;
    ASSERT_EQ(borders.size(), 2u);
    EXPECT_EQ(borders[0]->thickness, 2);
    EXPECT_EQ(borders[1]->position, "");
    ASSERT_TRUE(borders[1]->fills);
    EXPECT_FALSE(borders[1]->fills->color);

    auto oval = decodedLayer(R"({"resizingType": 4, "shape": {"type": "oval", "rounds": [10, 20]}})");
    // 4 is not accepted as a resizing type, so the field stays absent. An oval reads its two
    // rounds as vertical, then horizontal.
    EXPECT_FALSE(oval->resizingType);
    EXPECT_EQ(oval->shape()->ovalRounds->vertical, 10);
    EXPECT_EQ(oval->shape()->ovalRounds->horizontal, 20);
}

TEST(LayerDecoding, ConstraintLengthsAreSignedDecimalTexts) {
    auto layer = decodedLayer(R"({"userInfo": {"sketch-constraints": {"constraints": {
        "useTopPinning": 1, "disabled": 2, "topPinning": "16", "fixedWidth": "+8", "fixedHeight": 320,
        "leftPinning": "-12", "rightPinning": "1.5", "bottomPinning": "99999999999999999999"}}}})");
    ASSERT_TRUE(layer->constraints());
    const auto& c = *layer->constraints();
    EXPECT_TRUE(c.useTopPinning);
    // This flag takes 2 as true, unlike isClosed in a point list, where 2 gives false and 1 gives
    // true.
    EXPECT_TRUE(c.disabled);
    EXPECT_FALSE(c.useLeftPinning);
    EXPECT_EQ(c.topPinning, 16);
    EXPECT_EQ(c.fixedWidth, 8);
    EXPECT_FALSE(c.fixedHeight);  // a number, not a text
    EXPECT_EQ(c.leftPinning, -12);
    // A fraction and a twenty-digit number beyond 64 bits give no length rather than a cut or
    // clamped one.
    EXPECT_FALSE(c.rightPinning);
    EXPECT_FALSE(c.bottomPinning);

    EXPECT_FALSE(decodedLayer(R"({"userInfo": {"sketch-constraints": {}}})")->constraints());
    for (auto text : {"", "+", "+-5", " 5", "5 ", "0x10"}) EXPECT_FALSE(parseDecimalInteger(text)) << text;
    // The lowest 64-bit value has a magnitude one above the highest positive one, so reading the
    // digits as a positive number and negating afterwards would overflow.
    EXPECT_EQ(parseDecimalInteger("-9223372036854775808"), INT64_MIN);
}

TEST(LayerDecoding, PointList) {
    auto layer = decodedLayer(R"({"shape": {"path": {"isClosed": 2, "points": [
        {"point": {"x": 1, "y": 2}, "curveTo": {"x": 3, "y": 4}, "hasCurveTo": 1},
        {"point": {"x": 3}, "curveMode": 1, "hasCurveFrom": 1},
        "x"]}}})");
    ASSERT_TRUE(layer->shapeGroup() && layer->shapeGroup()->points);
    const auto& points = *layer->shapeGroup()->points;
    // All three entries become points, even the text "x". The second lacks y and so has no
    // position, but it keeps its curve mode and flag.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0]->point, (plat::Point{1, 2}));
    EXPECT_EQ(points[0]->curveToPoint, (plat::Point{3, 4}));
    EXPECT_TRUE(points[0]->hasCurveTo);
    EXPECT_FALSE(points[0]->curveMode);
    EXPECT_FALSE(points[1]->point);
    EXPECT_EQ(points[1]->curveMode, 1);
    EXPECT_TRUE(points[1]->hasCurveFrom);
    EXPECT_FALSE(layer->shapeGroup()->isClosed);
    EXPECT_TRUE(
        decodedLayer(R"({"shape": {"path": {"points": [], "isClosed": 1}}})")->shapeGroup()->isClosed);
}

TEST(LayerDecoding, ArchivedPathFromAKeyedArchive) {
    const plat::Path expected = [] {
        plat::Path p;
        p.moveTo({0, 0});
        p.lineTo({10, 0});
        p.curveTo({10, 5}, {5, 10}, {0, 10});
        p.closeSubpath();
        return p;
    }();
    auto archives = archivesBase64();
    for (auto kind : {"path", "dataobject"}) {
        auto layer = withArchivedPath(archives[kind]);
        ASSERT_TRUE(layer->bezierPath()) << kind;
        EXPECT_EQ(layer->bezierPath()->elements(), expected.elements()) << kind;
    }

    std::string good = archives["path"];
    std::string broken = good;
    // The line break is the only change to a good archive, so the strict Base64 reading is what
    // refuses this text.
    broken.insert(40, "\n");
    // Dividing by 4 and multiplying again cuts after a whole group of four characters: a length of
    // 1002 gives 501, then 500. The half therefore stays well-formed Base64, and the refusal has
    // to come from the incomplete archive.
    std::string truncated = good.substr(0, good.size() / 2 / 4 * 4);
    for (const std::string& text : {broken, archives["nonpath"], archives["dangling"], archives["selfref"],
                                    truncated, std::string("aGVsbG8gd29ybGQ="), std::string("not base64!")})
        EXPECT_FALSE(withArchivedPath(text)->bezierPath()) << text.substr(0, 30);
}

TEST(LayerDecoding, StrictBase64) {
    EXPECT_EQ(decodeBase64Strict("aGk="), (std::vector<std::uint8_t>{'h', 'i'}));
    EXPECT_EQ(decodeBase64Strict(""), std::vector<std::uint8_t>{});
    // Refused are missing, misplaced or surplus padding, white space at either end and a character
    // outside the alphabet; the reader does not skip or repair them. The empty text above is
    // different: it decodes to zero bytes.
    for (auto text : {"aGk", "aG=k", "a===", "aGk=\n", " aGk=", "aGk*"})
        EXPECT_FALSE(decodeBase64Strict(text)) << text;
}

}  // namespace
