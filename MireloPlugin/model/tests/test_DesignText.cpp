// A layer's texts: one pointer wide, the repeated ones shared, the decoded ones lent by the tree's
// store, and every copy or move out of a layer its own.
#include <gtest/gtest.h>

#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/DesignFile.h"
#include "model/DesignText.h"
#include "model/Layer.h"
#include "model/LayerSlab.h"

using namespace mirelo;

TEST(DesignText, ReadsAsAnOptionalText) {
    DesignText none, empty(""), some(std::string("Layer 12")), fromOptional(std::optional<std::string>("x"));
    EXPECT_FALSE(none);
    EXPECT_EQ(none, std::nullopt);
    EXPECT_THROW((void)none.value(), std::bad_optional_access);
    EXPECT_EQ(none.value_or("@1x"), "@1x");
    EXPECT_EQ(none.optional(), std::nullopt);
    EXPECT_TRUE(empty && empty->empty());
    EXPECT_EQ(*some, "Layer 12");
    EXPECT_EQ(some.optional(), std::optional<std::string>("Layer 12"));
    EXPECT_EQ(fromOptional, "x");
    EXPECT_FALSE(none == "x");
    EXPECT_LT(none, empty);
    EXPECT_LT(empty, some);
    some = std::nullopt;
    EXPECT_FALSE(some);
}

TEST(DesignText, RepeatedTextsShareOneCopy) {
    DesignText a("shapeLayer"), b(std::string("shapeLayer"));
    DesignText c = a;
    ASSERT_NE(DesignText::known("shapeLayer"), nullptr);
    EXPECT_EQ(&*a, DesignText::known("shapeLayer"));
    EXPECT_EQ(&*b, &*a);
    EXPECT_EQ(&*c, &*a);
    EXPECT_EQ(DesignText::known("Layer 12"), nullptr);
    // Of the length and first character of a kept text ("ldpi"), and the empty text.
    EXPECT_EQ(DesignText::known("lxpi"), nullptr);
    EXPECT_EQ(DesignText::known("ldpi"), &*DesignText("ldpi"));
    ASSERT_NE(DesignText::known(""), nullptr);
    EXPECT_EQ(*DesignText::known(""), "");
}

// Every text designs repeat is found whatever slot it hashes to, and texts beside them (one
// character off, a prefix, the same ends) are not.
TEST(DesignText, KnownTextsAreFoundAndTheirNeighboursAreNot) {
    for (const char* kept : {"1x", "2x", "3x", "@1x", "@2x", "@3x", "adjustmentLayer", "android", "artboard", "asset",
                             "assetSource", "figma-native", "group", "hdpi", "ios", "layer", "layerSection", "ldpi",
                             "mdpi", "page", "photoshop", "photoshop-flat", "shapeLayer", "sketch", "symbol",
                             "textLayer", "web", "xd", "xd-native", "xhdpi", "xxhdpi", "xxxhdpi", ""}) {
        const std::string* found = DesignText::known(kept);
        ASSERT_NE(found, nullptr) << kept;
        EXPECT_EQ(*found, kept);
    }
    for (const char* other : {"4x", "@4x", "@1X", "x", "adjustmentLayers", "adjustmentLayeR", "skctch", "sketcH",
                              "symbo", "shapeLayer ", "Layer 12", "layer\n", "xxxxhdpi", "a", "photoshop-flax"})
        EXPECT_EQ(DesignText::known(other), nullptr) << other;
}

// A text read in place is copied into the slab (or not at all when known), and lives as long as
// what the slab made, after the characters it was read from are gone.
TEST(DesignText, TheSlabKeepsTextsReadInPlace) {
    LayerPtr layer;
    {
        LayerSlab::Scope scope;
        layer = LayerSlab::makeShared<Layer>();
        std::string read = "shapeLayer|Layer 12|a name longer than a short string holds";
        const std::string_view text(read);
        scope.slab().keep(layer->type, text.substr(0, 10));
        scope.slab().keep(layer->name, text.substr(11, 8));
        scope.slab().keep(layer->identifier, text.substr(20));
        read.assign(read.size(), 'x');
        EXPECT_EQ(&*layer->type, DesignText::known("shapeLayer"));
    }
    EXPECT_EQ(*layer->name, "Layer 12");
    EXPECT_EQ(*layer->identifier, "a name longer than a short string holds");
    DesignText copy = layer->identifier;
    layer.reset();
    EXPECT_EQ(*copy, "a name longer than a short string holds");
}

TEST(DesignText, CopiesAndMovesOfALentTextOwnIt) {
    auto store = std::make_unique<std::string>("a name longer than a short string holds");
    DesignText lent;
    lent.lend(*store);
    EXPECT_EQ(&*lent, store.get());
    DesignText copy = lent;
    DesignText moved = std::move(lent);
    DesignText assigned;
    assigned = moved;
    store.reset();  // the store goes first, as a tree's store may
    EXPECT_EQ(*copy, "a name longer than a short string holds");
    EXPECT_EQ(*moved, *copy);
    EXPECT_EQ(*assigned, *copy);
}

// Lending what another text holds: the kept copy stays the kept copy, any other text is lent as
// it is, and copies out of the borrower own theirs.
TEST(DesignText, LendingFromAnotherTextHoldsTheSameText) {
    const std::string name = "a name longer than a short string holds";
    DesignText kept("shapeLayer"), owned(name), absent, lent;
    auto store = std::make_unique<std::string>("Layer 12");
    lent.lend(*store);
    DesignText fromKept, fromOwned, fromLent, fromAbsent("x");
    fromKept.lendFrom(kept);
    fromOwned.lendFrom(owned);
    fromLent.lendFrom(lent);
    fromAbsent.lendFrom(absent);
    EXPECT_EQ(&*fromKept, DesignText::known("shapeLayer"));
    EXPECT_EQ(&*fromOwned, &*owned);
    EXPECT_EQ(&*fromLent, store.get());
    EXPECT_FALSE(fromAbsent);
    fromOwned.lendFrom(fromOwned);
    EXPECT_EQ(&*fromOwned, &*owned);
    DesignText copy = fromOwned;
    fromOwned.reset();
    owned = std::nullopt;
    EXPECT_EQ(*copy, name);
}

TEST(DesignText, DecodedTextsOutliveTheirTreeOnlyAsCopies) {
    const std::string name = "a name longer than a short string holds";
    auto design = loadDesignFromBytes(R"({"layers": [{"id": 7, "type": "textLayer", "name": ")" + name + R"("}]})",
                                      "/d");
    ASSERT_EQ(design.root->layers.size(), 1u);
    auto child = design.root->layers[0];
    // The name and the original name are one text, the type the shared one.
    EXPECT_EQ(&*child->name, &*child->originalName);
    EXPECT_EQ(&*child->type, DesignText::known("textLayer"));
    auto other = Layer::makePrepared();
    other->name = child->name;
    other->identifier = child->identifier;
    child->name = "renamed";
    EXPECT_EQ(*child->originalName, name);
    design.root.reset();
    child.reset();
    EXPECT_EQ(*other->name, name);
    EXPECT_EQ(*other->identifier, "7");
}

// What a slab made goes on whichever thread lets go of it last: threads freeing a tree's layers at
// once leave the slab, and the texts it keeps, until the last of them (use after free or a leak
// otherwise, which the sanitizer tree reports).
TEST(DesignText, TheSlabAndItsTextsGoWithTheLastLayerOnAnyThread) {
    constexpr int kThreads = 4;
    constexpr int kLayers = 4000;
    std::vector<std::vector<LayerPtr>> parts(kThreads);
    {
        LayerSlab::Scope scope;
        for (int i = 0; i < kLayers; ++i) {
            auto layer = LayerSlab::makeShared<Layer>();
            scope.slab().keep(layer->name, "a name longer than a short string holds, " + std::to_string(i));
            scope.slab().keep(layer->identifier, std::to_string(i));
            parts[i % kThreads].push_back(std::move(layer));
        }
    }
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    std::vector<int> intact(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (auto& layer : parts[t]) {
                const int i = std::stoi(*layer->identifier);
                intact[t] += *layer->name == "a name longer than a short string holds, " + std::to_string(i);
                layer.reset();
            }
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(intact[t], kLayers / kThreads);
}

TEST(DesignText, TreesMadeAtOnceOnSeveralThreadsInBlocksOthersLeftHoldOnlyTheirOwn) {
    // Each round four threads each make a tree of several of the largest blocks, while the last
    // round's trees go: the blocks a tree leaves are taken by the next ones. A block handed to two
    // trees, or one still in use handed out, would show a layer holding another's text.
    constexpr int kThreads = 4, kRounds = 4, kLayers = 60000;
    std::vector<std::vector<LayerPtr>> trees(kThreads);
    std::vector<int> wrong(kThreads, 0);
    for (int round = 0; round < kRounds; ++round) {
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                trees[t].clear();
                std::vector<LayerPtr> made;
                {
                    LayerSlab::Scope scope;
                    for (int i = 0; i < kLayers; ++i) {
                        auto layer = LayerSlab::makeShared<Layer>();
                        wrong[t] += layer->name || layer->identifier || layer->hasExtras();
                        scope.slab().keep(layer->identifier, std::to_string(round * kThreads + t) + "/" + std::to_string(i));
                        made.push_back(std::move(layer));
                    }
                }
                for (int i = 0; i < kLayers; ++i)
                    wrong[t] += *made[i]->identifier != std::to_string(round * kThreads + t) + "/" + std::to_string(i);
                trees[t] = std::move(made);
            });
        for (auto& thread : threads) thread.join();
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}
