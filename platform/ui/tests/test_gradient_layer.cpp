// A gradient layer draws its colours between its start and end points, over its view's layer and
// under its own sublayers, continuing the end colours beyond them.
#include <gtest/gtest.h>

#include "ui/View.h"

namespace {

using plat::RGBA8;

TEST(GradientLayer, ALeftToRightStripRunsFromTheFirstColourToTheLastOverItsFrame) {
    auto view = std::make_shared<plat::View>(plat::Rect{0, 0, 100, 20});
    view->setWantsLayer(true);
    view->layer()->backgroundColor = plat::Color::rgb(0, 1, 0);
    auto strip = std::make_shared<plat::GradientLayer>();
    strip->frame = {10, 0, 80, 20};
    strip->colors = {plat::Color::rgb(1, 0, 0), plat::Color::rgb(0, 0, 1)};
    strip->locations = {0.25, 0.75};
    strip->startPoint = {0, 0.5};
    strip->endPoint = {1, 0.5};
    view->layer()->sublayers.push_back(strip);
    auto image = view->renderImage(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.pixel(5, 10), (RGBA8{0, 255, 0, 255})) << "outside the layer";
    EXPECT_EQ(image.pixel(12, 10), (RGBA8{255, 0, 0, 255})) << "the first colour before its location";
    EXPECT_EQ(image.pixel(88, 10), (RGBA8{0, 0, 255, 255})) << "the last colour after its location";
    // Pixel 50's centre lies at 0.506 of the strip: 0.5125 of the way from the first location to
    // the second.
    const auto middle = image.pixel(50, 10);
    EXPECT_NEAR(middle.r, 124, 2);
    EXPECT_NEAR(middle.b, 131, 2);
    EXPECT_EQ(middle.g, 0);
}

TEST(GradientLayer, ColoursWithoutMatchingLocationsSpreadEvenly) {
    auto view = std::make_shared<plat::View>(plat::Rect{0, 0, 100, 10});
    view->setWantsLayer(true);
    auto strip = std::make_shared<plat::GradientLayer>();
    strip->frame = {0, 0, 100, 10};
    strip->colors = {plat::Color::rgb(1, 1, 1), plat::Color::rgb(0, 0, 0)};
    strip->locations = {0.5};
    strip->startPoint = {0, 0.5};
    strip->endPoint = {1, 0.5};
    view->layer()->sublayers.push_back(strip);
    auto image = view->renderImage(1);
    EXPECT_NEAR(image.pixel(50, 5).r, 128, 3);
    EXPECT_GT(image.pixel(1, 5).r, 245);
    EXPECT_LT(image.pixel(98, 5).r, 10);
}

}  // namespace
