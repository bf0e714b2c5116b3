// The overlay model: blending choices, notifications, the design picture from the cache, and
// writes from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "dispatch/Dispatch.h"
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
    // Read and decoded off the main thread, then set on it.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return bool(model->layerImage()); }));
    auto image = model->layerImage();
    EXPECT_EQ(image.size(), (plat::Size{750, 1334}));  // one unit per pixel
    EXPECT_EQ(image.pixelWidth(), 750);
    EXPECT_EQ(heard.keys.size(), 1u);

    // An id that is no single safe folder name reads nothing, even where a design lies.
    simtest::writeCachedDesign("x", 10, 10, plat::Color::red());
    for (const char* id : {"../x", "..", "", "a/../../x"}) {
        auto item = std::make_shared<MireloBundleItem>();
        item->id = std::optional<std::string>(id);
        model->setSelectedBundleItem(item);
        plat::waitForBackgroundWork(5);
        plat::RunLoop::drain();
        EXPECT_FALSE(model->layerImage()) << id;
    }
    model->setSelectedBundleItem(nullptr);
    EXPECT_FALSE(model->layerImage());
    kvo::removeObserver(*model, heard, "layerImage");
}

// Two threads write while two others read, all at once. Each write puts one number into every
// part of a value (a frame's four, a size's two, a getter's picture), so a read that sees two
// numbers in one value saw a write half done; each write is told to the observers once.
TEST(DesignOverlayModel, WritesFromManyThreads) {
    struct Counted : kvo::KeyValueObserver {
        std::atomic<int> heard{0};
        void observeValueForKeyPath(const std::string&, plat::Object&, const kvo::KeyValueChange&, void*) override {
            ++heard;
        }
    } counted;
    auto model = std::make_shared<DesignOverlayModel>();
    model->setFrame({0, 0, 0, 0});
    kvo::addObserver(*model, counted, "frame", kvo::ObservingOptionNew);
    constexpr int kWriters = 2, kReaders = 2, kRounds = 60000;
    constexpr long kMaxReads = 5'000'000;  // per reader, should the writers stall
    std::atomic<int> ready{0}, writing{kWriters}, torn{0}, getters{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> threads;
    auto start = [&] {  // so that the writes and reads really overlap
        ++ready;
        while (ready < kWriters + kReaders) std::this_thread::yield();
    };
    for (int t = 0; t < kWriters; ++t)
        threads.emplace_back([&, t] {
            start();
            for (int i = 0; i < kRounds; ++i) {
                const double v = 1 + t + kWriters * i;  // no two writes alike
                model->setFrame({v, v, v, v});
                model->setOriginalContentSize({v, v});
                model->setSnapshotGetter([t]() -> std::optional<plat::Image> {
                    return plat::Image::blank({double(t + 1), double(t + 1)}, 1);
                });
            }
            --writing;
        });
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&] {
            start();
            for (long n = 0; writing > 0 && n < kMaxReads; ++n, ++reads) {
                const auto f = model->frame();
                if (f.x() != f.y() || f.y() != f.width() || f.width() != f.height()) ++torn;
                const auto size = model->originalContentSize();
                if (size.width != size.height) ++torn;
                if (auto getter = model->snapshotGetter()) {
                    auto picture = getter();
                    if (!picture || picture->size().width != picture->size().height || picture->size().width < 1 ||
                        picture->size().width > kWriters)
                        ++torn;
                    else ++getters;
                }
            }
        });
    for (auto& th : threads) th.join();
    kvo::removeObserver(*model, counted, "frame");
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_GT(getters, 0);
    EXPECT_EQ(counted.heard, kWriters * kRounds);
    // The last write of one of the writers.
    const double last = model->frame().x();
    EXPECT_TRUE(last == 1 + kWriters * (kRounds - 1) || last == 2 + kWriters * (kRounds - 1)) << last;
}

}  // namespace
