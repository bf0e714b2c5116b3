// The unread-messages dot and the message composer background, drawn at one pixel per point and
// read back by ImageMagick.
#include <gtest/gtest.h>

#include "realtime/spots/SpotViews.h"
#include "runtime/Runtime.h"
#include "testing/TestSupport.h"
#include "utilities/ColorUtils.h"

namespace {

std::string renderedPixel(plat::View& view, int x, int y, const std::string& name) {
    orvtest::TempHome home;
    const std::string file = home.path() + "/" + name + ".png";
    if (!view.renderImage(1.0).writePNG(file)) return "not written";
    return orvtest::pngPixel(file, x, y);
}

}  // namespace

TEST(SpotViews, TheBubbleIsADotOnALightDiscInTheTopRightCorner) {
    auto made = std::dynamic_pointer_cast<mirelo::SpotBubbleView>(plat::runtime::allocClassNamed("SpotBubbleView"));
    ASSERT_TRUE(made) << "made by its class name";
    EXPECT_EQ(made->bubbleStrokeWidth, 10.0);
    EXPECT_EQ(made->bubbleWidth, 6.0);
    EXPECT_TRUE(made->enabled);

    mirelo::SpotBubbleView bubble(plat::Rect(0, 0, 24, 24));
    bubble.color = mirelo::NSColor::fromHexString("#D3A5B5");
    EXPECT_EQ(renderedPixel(bubble, 18, 5, "bubble"), "211,165,181,255") << "the dot";
    EXPECT_EQ(renderedPixel(bubble, 18, 1, "bubble"), "246,246,246,255") << "the disc around it";
    EXPECT_EQ(renderedPixel(bubble, 5, 5, "bubble"), "0,0,0,0") << "nothing elsewhere";

    // Another colour changes only the dot.
    bubble.color = plat::Color::red();
    EXPECT_EQ(renderedPixel(bubble, 18, 5, "bubble"), "255,0,0,255");
    EXPECT_EQ(renderedPixel(bubble, 18, 1, "bubble"), "246,246,246,255");
}

TEST(SpotViews, TheComposerBackgroundIsLightOnlyWhenLayerBacked) {
    auto made = std::dynamic_pointer_cast<mirelo::ORVMessageSendView>(plat::runtime::allocClassNamed("ORVMessageSendView"));
    ASSERT_TRUE(made) << "made by its class name";
    made->setFrame(plat::Rect(0, 0, 40, 30));
    EXPECT_EQ(renderedPixel(*made, 20, 15, "plain"), "0,0,0,0") << "without a layer it draws nothing of its own";
    made->setWantsLayer(true);
    EXPECT_EQ(renderedPixel(*made, 20, 15, "layered"), "246,246,246,255");
    ASSERT_TRUE(made->layer()->backgroundColor);
    EXPECT_EQ(made->layer()->backgroundColor->description(), mirelo::NSColor::fromHexString("#f6f6f6").description());
}
