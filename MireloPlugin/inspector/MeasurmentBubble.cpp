/*
 * Draws a small status pill: the state picks both the message and the fill colour, and the
 * measured message sets the width. bubblePillWidth lets a caller learn that width beforehand. It
 * repeats the font and the 10-point margin used in drawing, so both places must change together.
 */
#include "inspector/MeasurmentBubble.h"

#include <cmath>

#include "graphics/AttributedString.h"
#include "graphics/Font.h"
#include "graphics/Path.h"
#include "ui/SystemColors.h"

namespace mirelo {

std::string bubbleText(BubbleState state) {
    switch (state) {
    case BubbleState::Applied: return "Applied";
    case BubbleState::AlreadyApplied: return "Already applied";
    case BubbleState::Failed: return "Please select views";
    case BubbleState::Copied: return "Copied";
    case BubbleState::Missing: return "Font is not installed";
    case BubbleState::ApplyImpossible: return "Asset can't applied to this type of view";
    case BubbleState::NotAnswered: return "Xcode did not answer: nothing applied";
    }
    // Reached only by a value that matches no case above; the pill then has no text.
    return {};
}

plat::Color bubbleFillColor(BubbleState state) {
    switch (state) {
    case BubbleState::Applied:
    case BubbleState::Copied: return plat::keyboardFocusIndicatorColor();
    case BubbleState::AlreadyApplied: return plat::Color::orange();
    // Every state not named above is red, including one added later.
    default: return plat::Color::red();
    }
}

namespace {
// One line of text whose baseline-less box starts at `origin`: the box is lowered by the font's
// descender so that the glyphs sit where the platform's text frame puts them.
void drawBubbleLine(plat::GraphicsContext& ctx, const plat::AttributedString& text, const plat::Font& font,
                    plat::Point origin) {
    const plat::Size measured = text.size();
    // The origin is rounded and moved by half a point: with a descender of -3, (14.2, 23) becomes
    // (14.5, 20.5). The size is rounded up so that a fraction of a point does not cut the line.
    const plat::Rect box{std::round(origin.x) + 0.5, std::round(origin.y) + 0.5 + font.descender(),
                         std::ceil(measured.width), std::ceil(measured.height)};
    text.drawInRect(ctx, box);
}
}  // namespace

namespace {
plat::AttributedString bubbleLine(BubbleState state, const plat::Font& font) {
    return plat::AttributedString(bubbleText(state), plat::TextAttributes::withFont(font, plat::Color::white()));
}
}  // namespace

double bubblePillWidth(BubbleState state) { return bubbleLine(state, plat::Font::boldSystemFont(11)).size().width + 10; }

void drawMeasurmentBubble(plat::GraphicsContext& ctx, BubbleState state, const plat::Rect& rect) {
    const plat::Font font = plat::Font::boldSystemFont(11);
    const plat::AttributedString text = bubbleLine(state, font);
    // Only the position and height of rect are used. A text 40 wide makes a pill of 50, with 4
    // points free on the left and 6 on the right.
    const double width = text.size().width + 10;
    const double radius = rect.height() / 2;
    ctx.saveGState();
    ctx.setFillColor(bubbleFillColor(state));
    ctx.fill(plat::Path::roundedRect(plat::Rect{rect.x(), rect.y(), width, rect.height()}, radius, radius));
    ctx.restoreGState();
    drawBubbleLine(ctx, text, font, plat::Point{rect.x() + 4, rect.y() + 3});
}

}  // namespace mirelo
