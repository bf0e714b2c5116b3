/*
 * Checks a layer built in memory or decoded from a short JSON text: its scale factor, geometry,
 * names and comparison with other layers. A layer's rarer values live in a separate record that is
 * made on the first write, so several tests ask whether that record exists before and after a
 * read. Parents hold children strongly and children point back weakly, which the tests on freeing
 * rely on. The last two tests reach further, to files under a temporary home and to a python3
 * process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "model/DesignFile.h"
#include "model/Layer.h"
#include "testing/TestSupport.h"

using namespace mirelo;

namespace {

// Only the root survives the call. Children refer to their parent weakly, so a test that walks
// upwards has to keep this pointer in a variable.
LayerPtr layerFromJson(const std::string& json) { return loadDesignFromBytes(json, "/d").root; }

// The order is left, right, top, bottom: edges(1, 4, 0, 2) is 3 wide and 2 high. An edge passed as
// std::nullopt is absent, which the tests below keep apart from an edge at 0.
BoundsPtr edges(std::optional<double> left, std::optional<double> right, std::optional<double> top,
                std::optional<double> bottom) {
    return std::make_shared<Bounds>(left, right, top, bottom);
}

TEST(Layer, MultiplierFromOwnOrRootBaselineOnce) {
    // Three levels tell the root from the parent: the root's "xhdpi" gives 2 and the middle
    // layer's "@3x" gives 3. Once the leaf has no baseline it must answer 2, so the parent's value
    // is passed over.
    auto root =
        layerFromJson(R"({"baseline": "xhdpi", "layers": [{"baseline": "@3x", "layers": [{"name": "c"}]}]})");
    auto child = root->layers[0]->layers[0];
    child->baseline.reset();  // the decoder gave it "@1x"
    EXPECT_EQ(child->multiplier(), 2);
    child->baseline = "@3x";
    EXPECT_EQ(child->multiplier(), 2);  // kept from the first read
    EXPECT_EQ(root->layers[0]->multiplier(), 3);

    // First reads from several threads agree.
    auto fresh = std::make_shared<Layer>();
    fresh->baseline = "ldpi";
    std::vector<std::thread> readers;
    std::vector<double> seen(4);
    for (int i = 0; i < 4; ++i) readers.emplace_back([&, i] { seen[i] = fresh->multiplier(); });
    for (auto& t : readers) t.join();
    EXPECT_EQ(seen, std::vector<double>(4, 0.75));

    EXPECT_EQ(std::make_shared<Layer>()->multiplier(), 1);
}

TEST(Layer, AGivenMultiplierIsKeptWhateverItIs) {
    auto layer = std::make_shared<Layer>();
    layer->setMultiplier(3);  // one a baseline gives: no record needed
    EXPECT_FALSE(layer->hasExtras());
    // The comparison is exact, so a factor has to come back unrounded. The last one, 7.0, is what
    // the checks after this loop expect to find.
    for (double factor : {2.5, 3.0, 0.75, 1e-9, 7.0}) {
        layer->setMultiplier(factor);
        EXPECT_EQ(layer->multiplier(), factor);
    }
    // Zero, a negative number, NaN and infinity are ignored rather than stored, so the earlier 7.0
    // stays.
    for (double refused : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        layer->setMultiplier(refused);
        EXPECT_EQ(layer->multiplier(), 7.0);
    }
    layer->baseline = "@2x";
    EXPECT_EQ(layer->multiplier(), 7.0);
}

TEST(Layer, WhatALayerLacksCostsNoRecordUntilWritten) {
    auto root = layerFromJson(R"({"colors": [{"name": "Brand"}], "layers": [
        {"type": "shapeLayer", "id": 1, "name": "plain"},
        {"type": "shapeLayer", "id": 2, "name": "filled", "fills": {"items": [{"type": "color"}]}}]})");
    ASSERT_EQ(root->layers.size(), 2u);
    EXPECT_TRUE(root->hasExtras());
    EXPECT_EQ(root->colors().size(), 1u);
    const LayerPtr& plain = root->layers[0];
    EXPECT_FALSE(plain->hasExtras());
    EXPECT_TRUE(root->layers[1]->hasExtras());
    EXPECT_EQ(root->layers[1]->fills().size(), 1u);

    // Reading, also through a layer that may be changed, never makes the record.
    EXPECT_TRUE(plain->fills().empty() && plain->colors().empty() && plain->fonts().empty());
    EXPECT_FALSE(plain->shape() || plain->blendOptions() || plain->constraints() || plain->layerEffects() ||
                 plain->textModel() || plain->text() || plain->shapeGroup() || plain->selectionBounds());
    EXPECT_FALSE(plain->bezierPath() || plain->psShapeModels() || plain->protocolVersion() || plain->image() ||
                 plain->imageLayer() || plain->imageWidth() || plain->imageHeight());
    // effects() hands back an empty value where layerEffects() is null, so callers can loop over
    // it without a check and without creating a record.
    EXPECT_TRUE(plain->effects().borders.empty());
    EXPECT_FALSE(plain->hasExtras());

    plain->extras().selectionBounds = edges(1, 2, 3, 4);
    EXPECT_TRUE(plain->hasExtras());
    EXPECT_EQ(plain->displayBounds(), plain->selectionBounds());
}

// A layer and its record are made member by member, not zeroed whole first: made over memory
// that held something else, every member still starts as a new one does.
TEST(Layer, MadeOverUsedMemoryALayerAndItsRecordStartAtTheirDefaults) {
    // Placement new needs storage of the right size and alignment, hence alignas. After the 0xA5
    // fill, a member that no initialiser sets is likely to show up as non-zero instead of passing
    // by luck on fresh memory.
    alignas(Layer) unsigned char layerMemory[sizeof(Layer)];
    alignas(LayerExtras) unsigned char recordMemory[sizeof(LayerExtras)];
    std::memset(layerMemory, 0xA5, sizeof layerMemory);
    std::memset(recordMemory, 0xA5, sizeof recordMemory);
    auto* layer = new (layerMemory) Layer();
    EXPECT_FALSE(layer->marker || layer->isPsArtboard || layer->isSmartObject || layer->isInstalled ||
                 layer->isModified || layer->searchMatch || layer->mixedAssetType || layer->selected ||
                 layer->resizingType);
    EXPECT_TRUE(layer->visible);
    EXPECT_EQ(layer->wordDistance, 255);
    EXPECT_FALSE(layer->identifier || layer->originalName || layer->name || layer->source || layer->type ||
                 layer->baseline || layer->id() || layer->bounds || layer->imagePath || layer->hasExtras());
    EXPECT_TRUE(layer->layers.empty());
    EXPECT_TRUE(layer->ancestor.expired());
    EXPECT_EQ(layer->multiplier(), 1);
    // An object made by placement new is not destroyed at the end of the scope, so both
    // destructors are called by hand.
    layer->~Layer();
    auto* record = new (recordMemory) LayerExtras();
    EXPECT_FALSE(record->index || record->boundsActual || record->role || record->psShapeModels ||
                 record->bezierPath || record->shapeGroup || record->blendOptions || record->constraints ||
                 record->shape || record->protocolVersion || record->selectionBounds || record->image ||
                 record->imageLayer || record->imageWidth || record->imageHeight || record->layerEffects ||
                 record->text || record->textModel);
    EXPECT_TRUE(record->fills.empty() && record->colors.empty() && record->fonts.empty());
    EXPECT_EQ(record->multiplier.load(), 0);
    record->~LayerExtras();
}

TEST(Layer, ThreadsWritingExtrasAtOnceShareOneRecord) {
    std::vector<LayerPtr> layers;
    for (int i = 0; i < 2000; ++i) layers.push_back(std::make_shared<Layer>());
    std::vector<LayerExtras*> first(layers.size()), second(layers.size());
    std::atomic<int> ready{0};
    auto writer = [&](std::vector<LayerExtras*>& seen) {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();  // both start together
        for (std::size_t i = 0; i < layers.size(); ++i) seen[i] = &layers[i]->extras();
    };
    std::thread a(writer, std::ref(first)), b(writer, std::ref(second));
    a.join();
    b.join();
    // Two records for one layer would show as different addresses at its position. The loop below
    // asks once more, so a record replaced later is noticed too.
    EXPECT_EQ(first, second);
    for (std::size_t i = 0; i < layers.size(); ++i) EXPECT_EQ(&layers[i]->extras(), first[i]);
}

TEST(Layer, FreeingATreeLeavesWhatIsHeldElsewhereWhole) {
    // A group and a leaf kept by another owner (a selection, a search result) outlive the tree,
    // the group with everything below it; the rest goes with the tree.
    auto root = layerFromJson(R"({"layers": [{"name": "g", "layers": [{"name": "a", "layers": [{"name": "b"}]},
        {"name": "c"}]}, {"name": "leaf"}, {"name": "h", "layers": [{"name": "d"}]}]})");
    LayerPtr group = root->layers[0]->layers[0];
    LayerPtr leaf = root->layers[1];
    std::weak_ptr<Layer> gone = root->layers[2]->layers[0];
    root.reset();
    EXPECT_TRUE(gone.expired());
    ASSERT_EQ(group->layers.size(), 1u);
    EXPECT_EQ(*group->layers[0]->name, "b");
    EXPECT_EQ(*leaf->name, "leaf");
    EXPECT_EQ(*group->name, "a");
}

TEST(Layer, BoundsValues) {
    // Edges are rounded to two decimals before the subtraction, so 100.004 gives a width of 100.0.
    // The difference is not rounded again: 0.3 - 0.1 in single precision is 0.20000002, and the
    // height is 7 + 2.35 = 9.35.
    EXPECT_EQ(edges(0, 100.004, 0, 50)->description(), "x: 0.0, y: 0.0, width: 100.0, height: 50.0");
    EXPECT_EQ(edges(0.1, 0.3, -2.345, 7)->description(), "x: 0.1, y: -2.35, width: 0.20000002, height: 9.35");
    EXPECT_EQ(edges(0, 1, 0, std::nullopt)->description(), "n/a");
    // A right edge that lies before the left one counts as width 0, not -5, so the area is 0
    // instead of -200. A missing edge gives 0 as well.
    EXPECT_EQ(edges(10, 5, 0, 40)->area(), 0);
    EXPECT_EQ(edges(0, 4, 0, std::nullopt)->area(), 0);
    EXPECT_EQ(edges(1, 4, 0, 2)->area(), 6);
    auto b = edges(1, std::nullopt, 3, 4);
    EXPECT_EQ(b->valueForKey("left"), plat::Value(1.0));
    EXPECT_TRUE(b->valueForKey("right").isNothing());
    EXPECT_TRUE(b->valueForKey("width").isNothing());
}

TEST(Layer, DerivedGeometry) {
    auto layer = std::make_shared<Layer>();
    layer->baseline = "@2x";
    EXPECT_FALSE(layer->sizeInPoints());
    // The right edge lies 5 before the left one, so the width is held at 0, and the height is 40 /
    // 2 = 20 points at "@2x".
    layer->bounds = edges(10, 5, 0, 40);
    layer->extras().boundsActual = edges(0, 100, 0, 100);
    EXPECT_EQ(layer->sizeInPoints(), (plat::Size{0, 20}));  // from bounds, not boundsActual
    // The area does use boundsActual: 100 * 100 = 10000, where bounds would give 0.
    EXPECT_EQ(layer->area(), 10000);

    layer->extras().boundsActual = edges(0, 100, 0, std::nullopt);  // incomplete: falls back to bounds
    EXPECT_EQ(layer->actualBounds(), layer->bounds);
    auto scaled = layer->scaledBounds(2);
    EXPECT_EQ(scaled->left, 20);
    EXPECT_EQ(scaled->bottom, 80);
    auto projected = layer->projectedBounds(2, 1, -1);
    EXPECT_EQ(projected->left, 21);
    EXPECT_EQ(projected->top, -1);

    layer->bounds = edges(10, std::nullopt, 0, 40);  // only present edges are mapped
    EXPECT_FALSE(layer->scaledBounds(2)->right);
    EXPECT_EQ(layer->scaledBounds(2)->left, 20);

    // displayBounds() returns the selection bounds even with an edge missing, unlike
    // actualBounds() above, but projecting them then gives nothing. With four edges the right one
    // becomes 2 * 10 + 5 = 25.
    layer->extras().selectionBounds = edges(1, 2, 3, std::nullopt);
    EXPECT_EQ(layer->displayBounds(), layer->selectionBounds());
    EXPECT_FALSE(layer->projectedDisplayBounds(1, 0, 0));
    layer->extras().selectionBounds = edges(1, 2, 3, 4);
    EXPECT_EQ(layer->projectedDisplayBounds(10, 5, 0)->right, 25);
}

TEST(Layer, PlatformInfoAndVariableName) {
    struct Case {
        std::optional<std::string> type, baseline;
        std::string info;
    };
    // An unknown baseline such as "4x" falls back to "@1x", "2x" is accepted without its sign and
    // printed with it, and the density name "xxhdpi" is kept. Without a type there is no platform
    // word in front.
    const Case cases[] = {{"android", "xxhdpi", "Android@xxhdpi"},
                          {std::nullopt, std::nullopt, "@1x"},
                          {"ios", "4x", "iOS@1x"},
                          {"ios", "@3x", "iOS@3x"},
                          {"web", "2x", "Web@2x"}};
    for (const auto& c : cases) {
        Layer layer;
        layer.type = c.type;
        layer.baseline = c.baseline;
        EXPECT_EQ(layer.platformInfo(), c.info);
    }
    // Letters become lower case, and each space, slash or accented letter here becomes one
    // underscore, so "Ä" gives one although it takes two bytes in UTF-8. An empty name stays
    // empty, an absent one absent.
    const std::pair<std::optional<std::string>, std::optional<std::string>> names[] = {
        {"Sign Up Button", "sign_up_button"},
        {"a  b", "a__b"},
        {"", ""},
        {std::nullopt, std::nullopt},
        {"Ärger/2x", "_rger_2x"}};
    for (const auto& [name, variable] : names) {
        Layer layer;
        layer.name = name;
        EXPECT_EQ(layer.variableName(), variable);
    }
}

TEST(Layer, EqualityKeysAndParent) {
    // The first two layers have no id, and the decoder gives them an empty identifier, while a
    // layer built directly has none. Equality looks at the identifier, so their differing names do
    // not matter.
    auto root = layerFromJson(R"({"id": "r", "layers": [{"name": "a"}, {"name": "b"}, {"id": 3}]})");
    const auto& l = root->layers;
    EXPECT_TRUE(l[0]->isEqual(l[1]));   // both identifiers are the empty text
    EXPECT_FALSE(l[0]->isEqual(l[2]));  // "" and "3"
    Layer bare;
    Layer other;
    EXPECT_TRUE(bare.isEqual(&other));  // both absent
    EXPECT_FALSE(bare.isEqual(l[0]));   // absent and present
    EXPECT_FALSE(bare.isEqual(std::make_shared<Bounds>()));

    EXPECT_EQ(l[0]->outlineParent(), root);
    EXPECT_FALSE(root->outlineParent());
    {
        // A child kept on its own does not keep its parent alive.
        auto tree = layerFromJson(R"({"layers": [{}]})");
        std::weak_ptr<Layer> parent = tree;
        LayerPtr kept = tree->layers[0];
        tree.reset();
        EXPECT_TRUE(parent.expired());
        EXPECT_FALSE(kept->outlineParent());
    }
    auto children = root->valueForKey("layers");
    ASSERT_TRUE(children.array());
    EXPECT_EQ(children.array()->size(), 3u);
    auto none = l[0]->valueForKey("layers");
    ASSERT_TRUE(none.array());
    EXPECT_TRUE(none.array()->empty());
    EXPECT_TRUE(l[0]->valueForKey("selected").isNothing());
    EXPECT_EQ(l[2]->valueForKey("id"), plat::Value(3));
    EXPECT_TRUE(l[0]->valueForKey("id").isNothing());
}

TEST(Layer, SvgCandidatesInOrder) {
    orvtest::TempHome home;
    const std::string shapes = home.path() + "/.orvelt/xbundles/b1/bundle/shapes";
    ASSERT_TRUE(plat::fs::createDirectory(shapes, true));
    Layer shape;
    shape.type = "shapeLayer";
    shape.identifier = "12:34";
    EXPECT_FALSE(shape.svgURL("b1"));
    // Files are added from the least to the most preferred spelling and none is removed, so each
    // new one has to win over those already there: the colon form comes first, then the hyphen,
    // then the underscore.
    ASSERT_TRUE(plat::fs::writeAtomically(shapes + "/12_34.svg", std::string_view("<svg/>")));
    EXPECT_EQ(shape.svgURL("b1"), shapes + "/12_34.svg");
    ASSERT_TRUE(plat::fs::writeAtomically(shapes + "/12-34.svg", std::string_view("<svg/>")));
    EXPECT_EQ(shape.svgURL("b1"), shapes + "/12-34.svg");
    ASSERT_TRUE(plat::fs::writeAtomically(shapes + "/12:34.svg", std::string_view("<svg/>")));
    EXPECT_EQ(shape.svgURL("b1"), shapes + "/12:34.svg");

    EXPECT_FALSE(shape.svgURL("../b1"));
    EXPECT_FALSE(shape.svgURL(""));
    Layer text = Layer();
    text.type = "textLayer";
    text.identifier = "12:34";
    EXPECT_FALSE(text.svgURL("b1"));
    shape.identifier = "..";
    EXPECT_FALSE(shape.svgURL("shapes"));
}

TEST(Layer, JsonTextReadByPython) {
    auto root =
        layerFromJson(R"({"id": 1, "name": "Root \"R\" a/b", "type": "ios", "bounds": {"left": 0, "right": 10.5},
        "layers": [{"id": 2, "name": "Zoë ✓", "role": "assetSource", "visible": false},
                   {"id": "x:y", "name": "Third"}]})");
    const std::string text = jsonString(*root);
    // The text arrives as sys.argv[1]. Python treats True as equal to 1, so the checks on
    // "visible" accept a JSON boolean as well as a number. A failed assertion ends the script
    // before it prints "ok".
    const char* check = R"(
import json, sys
d = json.loads(sys.argv[1])
assert d["name"] == 'Root "R" a/b', d["name"]
assert d["id"] == 1 and d["type"] == "ios" and d["visible"] == 1
assert d["bounds"] == {"left": 0, "right": 10.5}, d["bounds"]
assert "boundsActual" not in d and "role" not in d
c = d["layers"]
assert [x["name"] for x in c] == ["Zoë ✓", "Third"]
assert c[0]["id"] == 2 and c[0]["role"] == "assetSource" and c[0]["visible"] == 0 and c[0]["layers"] == []
assert c[1]["id"] == 0  # a text id that is no number reads as 0
print("ok")
)";
    auto result = plat::runProcess("/usr/bin/env", {"python3", "-c", check, text});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->output, "ok\n") << result->errorOutput << text;
}

}  // namespace
