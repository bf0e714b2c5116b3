// Kept text layouts: a text drawn again from its kept layout gives the pixels a fresh layout gives,
// and a change of attributes or fonts is never drawn from a stale one.
#include <gtest/gtest.h>

#include <string>

#include "graphics/AttributedString.h"
#include "graphics/BitmapContext.h"
#include "graphics/Font.h"
#include "graphics/GraphicsContext.h"
#include "graphics/KeptTextLayouts.h"
#include "graphics/TextSupport.h"

using namespace plat;

namespace {

// The pixels of one text drawn at (3, 4) into a fresh 80 × 24 bitmap, flipped or not.
Bytes drawn(const AttributedString& text, bool flipped, bool kept) {
    BitmapContext bitmap(80, 24);
    GraphicsContext& ctx = bitmap.context();
    if (flipped) {
        ctx.translate(0, 24);
        ctx.scaleBy(1, -1);
        ctx.setFlipped(true);
    }
    if (kept)
        textlayout::drawKept(ctx, text, {3, 4});
    else
        textlayout::draw(ctx, text, {3, 4}, 0);
    return bitmap.bytes(PixelLayout::RGBAPremultiplied);
}

}  // namespace

TEST(KeptTextLayouts, DrawAsAFreshLayoutDoesAndFollowTheAttributesAndFonts) {
    auto white = TextAttributes::withFont(Font::boldSystemFont(10), Color::white());
    auto grey = TextAttributes::withFont(Font::boldSystemFont(10), Color::gray());
    AttributedString mixed("x: 12.0pt", white);
    mixed.setAttributes(grey, {0, 2});
    const AttributedString texts[] = {
        AttributedString("12.0pt", white),
        AttributedString("12.0pt", grey),  // the same characters: the white one's layout is not reused
        mixed,
        AttributedString("12.0pt", TextAttributes::withFont(Font::systemFont(14), Color::black())),
        AttributedString(std::string(textlayout::kMaxKeptTextBytes + 1, 'w'), white),  // too long to keep
    };
    for (bool flipped : {false, true}) {
        for (const auto& text : texts) {
            SCOPED_TRACE(text.string().substr(0, 12) + (flipped ? " flipped" : ""));
            const Bytes fresh = drawn(text, flipped, false);
            EXPECT_NE(fresh, drawn(AttributedString(), flipped, false)) << "something is drawn";
            EXPECT_EQ(drawn(text, flipped, true), fresh) << "laid out";
            EXPECT_EQ(drawn(text, flipped, true), fresh) << "from the kept layout";
        }
    }
    // After a change of the process's fonts the text is laid out again in the new context.
    textsupport::fontsChanged();
    EXPECT_EQ(drawn(texts[0], true, true), drawn(texts[0], true, false));
}
