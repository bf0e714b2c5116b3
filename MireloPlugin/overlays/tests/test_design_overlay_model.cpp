// The overlay model: blending choices, notifications, the design picture from the cache, and
// writes from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "overlays/DesignOverlayModel.h"
#include "overlays/tests/SimOverlaySupport.h"
#include "runtime/KeyValue.h"
#include "testing/TestSupport.h"

using namespace mirelo;
namespace kvo = plat::runtime;

namespace {

struct Heard : kvo::KeyValueObserver {
    std::vector<std::string> keys;
    void observeValueForKeyPath(const std::string& keyPath, plat::Object&, const kvo::KeyValueChange&,
                                void*) override {
        keys.push_back(keyPath);
    }
};

TEST(DesignOverlayModel, BlendingChoices) {
    auto model = std::make_shared<DesignOverlayModel>();
    EXPECT_EQ(model->blendingModeButtonIndex(), 0);
    EXPECT_EQ(model->blendingMode(), 0);
    EXPECT_FALSE(model->invert());
    EXPECT_EQ(model->stretchingMode(), OverlayStretchingMode::fitWidth);
    EXPECT_EQ(model->alignMode(), OverlayAlignmentMode::center);
    EXPECT_EQ(model->valignMode(), OverlayVerticalAlignmentMode::top);
    EXPECT_TRUE(model->frame().isNull());

    model->setBlendingModeButtonIndex(2);
    EXPECT_EQ(model->blendingMode(), 1);
    EXPECT_TRUE(model->invert());
    EXPECT_EQ(model->blendingModeButtonIndex(), 2);

    model->setBlendingMode(23);  // 23 with inversion is no offered choice
    EXPECT_EQ(model->blendingModeButtonIndex(), 0);
    model->setInvert(false);
    EXPECT_EQ(model->blendingModeButtonIndex(), 3);

    EXPECT_EQ(overlayStretchingMode(3), OverlayStretchingMode::unscaled);
    EXPECT_FALSE(overlayStretchingMode(4));
    EXPECT_FALSE(overlayAlignmentMode(3));
    EXPECT_FALSE(overlayVerticalAlignmentMode(-1));
}

TEST(DesignOverlayModel, OneIndexChangeTellsThreeKeys) {
    auto model = std::make_shared<DesignOverlayModel>();
    Heard heard;
    for (const char* key : {"blendingMode", "invert", "blendingModeButtonIndex"})
        kvo::addObserver(*model, heard, key, kvo::ObservingOptionNew);
    model->setBlendingModeButtonIndex(2);
    EXPECT_EQ(heard.keys, (std::vector<std::string>{"blendingMode", "invert", "blendingModeButtonIndex"}));

    // A binding's write goes through key-value access and is announced the same way.
    heard.keys.clear();
    kvo::setValueForKey(*model, plat::Value(3), "blendingModeButtonIndex");
    EXPECT_EQ(model->blendingMode(), 23);
    EXPECT_EQ(heard.keys, (std::vector<std::string>{"blendingMode", "invert", "blendingModeButtonIndex"}));
    for (const char* key : {"blendingMode", "invert", "blendingModeButtonIndex"}) kvo::removeObserver(*model, heard, key);
}

TEST(DesignOverlayModel, DesignPictureFromTheCache) {
    orvtest::TempHome home;
    simtest::writeCachedDesign("design-1", 750, 1334, plat::Color::red());
    auto model = std::make_shared<DesignOverlayModel>();
    Heard heard;
    kvo::addObserver(*model, heard, "layerImage");

    model->setSelectedBundleItem(std::make_shared<MireloBundleItem>(
        "design-1", "Home", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    auto image = model->layerImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image.size(), (plat::Size{750, 1334}));  // one unit per pixel
    EXPECT_EQ(image.pixelWidth(), 750);
    EXPECT_EQ(heard.keys.size(), 1u);

    // An id that is no single safe folder name reads nothing, even where a design lies.
    simtest::writeCachedDesign("x", 10, 10, plat::Color::red());
    for (const char* id : {"../x", "..", "", "a/../../x"}) {
        auto item = std::make_shared<MireloBundleItem>();
        item->id = std::optional<std::string>(id);
        model->setSelectedBundleItem(item);
        EXPECT_FALSE(model->layerImage()) << id;
    }
    model->setSelectedBundleItem(nullptr);
    EXPECT_FALSE(model->layerImage());
    kvo::removeObserver(*model, heard, "layerImage");
}

TEST(DesignOverlayModel, WritesFromManyThreads) {
    auto model = std::make_shared<DesignOverlayModel>();
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 2000; ++i) {
                model->setOriginalContentSize({double(i), double(t)});
                model->setScrollOffset({double(t), double(i)});
                model->setBlendingModeButtonIndex((i + t) % 4);
                (void)model->blendingModeButtonIndex();
                (void)model->originalContentSize();
            }
        });
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_LE(model->blendingModeButtonIndex(), 3);
}

}  // namespace
