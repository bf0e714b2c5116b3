/*
 * Checks which asset source layer pairs with which asset layer. Each row builds a small ancestor
 * chain, asks `isAssetSourceOf` in both directions, and expects a match one way at most.
 */
#include <gtest/gtest.h>

#include "model/Layer.h"

using mirelo::Layer;

TEST(AssetSourceMatch, PairsBySourceToolAndNeverReadsANegativePath) {
    struct Case {
        const char* tool;  // of the topmost layer; none: no source there
        const char* sourceId;
        const char* assetId;
        bool pairs;
    };
    // With "sketch" the asset's id must be exactly the source's plus "-asset"; with "figma",
    // "icon" matches the last path part of "asset:icons/icon:12", and without the ":12" nothing
    // pairs.
    const Case cases[] = {
        {"sketch", "icon", "icon-asset", true},
        {"sketch", "icon", "icon-asset2", false},
        {"figma", "icon", "asset:icons/icon:12", true},
        {"figma", "icon", "asset:icons/icon", false},
        {"figma", "5", "asset:5", false},
        {"figma", "\xC3\xA9t\xC3\xA9.png", "asset:\xC3\xA9/\xC3\xA9t\xC3\xA9.png:3", true},
        {nullptr, "icon", "asset:icons/icon:12", false},
    };
    for (const auto& c : cases) {
        auto design = std::make_shared<Layer>();
        if (c.tool) design->source = std::string(c.tool);
        auto group = std::make_shared<Layer>();
        // Only the topmost layer names the tool, two links above the source.
        group->ancestor = design;
        Layer source, asset;
        source.ancestor = group;
        source.extras().role = std::string("assetSource");
        source.identifier = std::string(c.sourceId);
        asset.extras().role = std::string("asset");
        asset.identifier = std::string(c.assetId);
        EXPECT_EQ(source.isAssetSourceOf(asset), c.pairs) << c.assetId;
        EXPECT_FALSE(asset.isAssetSourceOf(source)) << "the roles are not interchangeable";
    }
}
