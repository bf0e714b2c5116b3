// The unread-messages dot, the message composer background and the chat's message list, drawn at
// one pixel per point and read back by ImageMagick.
#include <gtest/gtest.h>

#include "chat/Chat.h"
#include "foundation/Json.h"
#include "foundation/Process.h"
#include "realtime/spots/Message.h"
#include "realtime/spots/SpotViews.h"
#include "runtime/Runtime.h"
#include "testing/TestSupport.h"
#include "utilities/ColorUtils.h"

namespace {

// At scale 1.0 a pixel's coordinates are the view's own points. The result is red, green, blue and
// alpha as text, or "not written", which matches no expected colour.
std::string renderedPixel(plat::View& view, int x, int y, const std::string& name) {
    orvtest::TempHome home;
    const std::string file = home.path() + "/" + name + ".png";
    if (!view.renderImage(1.0).writePNG(file)) return "not written";
    return orvtest::pngPixel(file, x, y);
}

// ImageMagick's count of the pixels of a rendered view for which the fx condition holds.
int renderedPixelsWhere(plat::View& view, const std::string& condition) {
    orvtest::TempHome home;
    const std::string file = home.path() + "/chat.png";
    if (!view.renderImage(1.0).writePNG(file)) return -1;
    // The condition turns each pixel into 1 or 0, so the mean times width and height is the number
    // of matches. Adding 0.5 before the cut to an integer absorbs floating-point error: 25 matches
    // in 100 pixels give 25.5, then 25. A failure returns -1, which fails both the zero checks and
    // the "more than 20" checks.
    auto r = plat::runProcess("/usr/bin/convert", {file, "-alpha", "off", "-fx", "(" + condition + ")?1:0", "-format",
                                                   "%[fx:int(mean*w*h+0.5)]", "info:"});
    return r && r->exitStatus == 0 ? std::atoi(r->output.c_str()) : -1;
}

// Pure blue meets this condition but not the text one, since its blue part is above 0.6. White
// meets neither, so an empty chat counts zero for both.
constexpr const char* kLinkBluePixel = "b>0.6 && r<0.4 && g<0.4";
constexpr const char* kTextPixel = "r<0.6 && g<0.6 && b<0.6";

std::shared_ptr<mirelo::Message> chatMessage(const std::string& id, const std::string& spot, const std::string& text) {
    // The values are pasted into the JSON unescaped, so ids and texts must not contain quotes or
    // backslashes.
    auto json = plat::json::parse(R"({"id":")" + id + R"(","bundleSpot":")" + spot +
                                  R"(","sender":{"email":"bob@x.io","profile":{"name":"Bob"}},"message":")" + text + "\"}");
    return json ? mirelo::Message::initWithJSON(json->as_object()) : nullptr;
}

}  // namespace

TEST(SpotViews, TheBubbleIsADotOnALightDiscInTheTopRightCorner) {
    // The runtime returns a general object, so the cast checks both that the name is known and
    // that it yields the right type. The values below are then the defaults of a view made without
    // constructor arguments.
    auto made = std::dynamic_pointer_cast<mirelo::SpotBubbleView>(plat::runtime::allocClassNamed("SpotBubbleView"));
    ASSERT_TRUE(made) << "made by its class name";
    EXPECT_EQ(made->bubbleStrokeWidth, 10.0);
    EXPECT_EQ(made->bubbleWidth, 6.0);
    EXPECT_TRUE(made->enabled);

    mirelo::SpotBubbleView bubble(plat::Rect(0, 0, 24, 24));
    // The hex digits D3, A5 and B5 are 211, 165 and 181, the values read back from the dot.
    bubble.color = mirelo::NSColor::fromHexString("#D3A5B5");
    EXPECT_EQ(renderedPixel(bubble, 18, 5, "bubble"), "211,165,181,255") << "the dot";
    EXPECT_EQ(renderedPixel(bubble, 18, 1, "bubble"), "246,246,246,255") << "the disc around it";
    // Alpha 0 shows that the view leaves the rest of its area transparent, so what lies behind it
    // stays visible.
    EXPECT_EQ(renderedPixel(bubble, 5, 5, "bubble"), "0,0,0,0") << "nothing elsewhere";

    // Another colour changes only the dot.
    bubble.color = plat::Color::red();
    EXPECT_EQ(renderedPixel(bubble, 18, 5, "bubble"), "255,0,0,255");
    EXPECT_EQ(renderedPixel(bubble, 18, 1, "bubble"), "246,246,246,255");
}

TEST(SpotViews, TheComposerBackgroundIsLightOnlyWhenLayerBacked) {
    auto made = std::dynamic_pointer_cast<mirelo::ORVMessageSendView>(plat::runtime::allocClassNamed("ORVMessageSendView"));
    ASSERT_TRUE(made) << "made by its class name";
    // The view was made by name without a frame, so it needs a size before it can be rendered.
    made->setFrame(plat::Rect(0, 0, 40, 30));
    EXPECT_EQ(renderedPixel(*made, 20, 15, "plain"), "0,0,0,0") << "without a layer it draws nothing of its own";
    // Only this switch changes between the two renderings, so the light fill must come from the
    // layer's background colour. Hex f6 is 246 in each channel.
    made->setWantsLayer(true);
    EXPECT_EQ(renderedPixel(*made, 20, 15, "layered"), "246,246,246,255");
    ASSERT_TRUE(made->layer()->backgroundColor);
    EXPECT_EQ(made->layer()->backgroundColor->description(), mirelo::NSColor::fromHexString("#f6f6f6").description());
}

TEST(SpotViews, TheChatDrawsTheMessagesOfItsSpotOnWhiteAndLinksInBlue) {
    auto controller = std::make_shared<plat::ChatViewController>();
    // The chat is configured for spot "s1" before its view is first asked for; that id decides
    // which of the messages below are drawn.
    controller->configure(std::make_shared<plat::Chat>("s1", nullptr, std::vector<std::shared_ptr<plat::ChatUser>>{},
                                                       plat::ChatSettings{"#E42B27", {10, 20}, false}),
                          nullptr, nullptr);
    auto& view = *controller->view();
    ASSERT_EQ(view.bounds().size, (plat::Size{plat::ChatViewController::kWidth, plat::ChatViewController::kHeight}));
    EXPECT_EQ(renderedPixelsWhere(view, kTextPixel), 0) << "no message yet";

    auto plain = chatMessage("m1", "s1", "hello");
    // The message for the other spot holds a link on purpose: if it were drawn by mistake, its
    // blue pixels would show up in the count two lines down.
    controller->socketDidReceiveMessages({plain, chatMessage("m2", "other", "see https://x.io/a")});
    EXPECT_GT(renderedPixelsWhere(view, kTextPixel), 20) << "the sender line and the message";
    EXPECT_EQ(renderedPixelsWhere(view, kLinkBluePixel), 0) << "another spot's message is not drawn";
    EXPECT_EQ(renderedPixel(view, 295, 355, "chat"), "255,255,255,255");

    auto linked = chatMessage("m3", "s1", "see https://x.io/a?b=1");
    // This goes through the single-message call, where the earlier messages came as a list; both
    // have to end up in the same drawing.
    controller->socketDidReceiveMessage(linked);
    EXPECT_GT(renderedPixelsWhere(view, kLinkBluePixel), 20) << "the link, underlined";

    // The deletions pass the same message objects that were received. If either message stayed,
    // its dark text would keep the count below above zero.
    controller->socketDidReceiveMessageDeleted(plain);
    controller->socketDidReceiveMessageDeleted(linked);
    EXPECT_EQ(renderedPixelsWhere(view, kTextPixel), 0) << "both deleted: white again";
}
