#pragma once
// The apply-result bubble: a pill sized to its text, filled in the colour of the outcome, with
// the outcome's text in white. The inspector's bubble view draws it, and so does the viewer's
// measurement service, which hands its bubble drawing here.
#include <string>

#include "graphics/Color.h"
#include "graphics/GraphicsContext.h"
#include "model/BubbleState.h"

namespace mirelo {

// What the bubble of a state says ("Please select views" for Failed, ...).
std::string bubbleText(BubbleState state);
// The pill's fill: the keyboard-focus blue for Applied and Copied, orange for AlreadyApplied, red
// for the failures.
plat::Color bubbleFillColor(BubbleState state);
// The width of the pill of `state`: its text's width plus 10.
double bubblePillWidth(BubbleState state);
// Draws the bubble of `state` in `rect` of the context's current (y upward) space: a pill at the
// rect's origin, the text width plus 10 wide, as high as the rect, corner radii half its height;
// the text (bold system font 11, white) at the origin moved by (4, 3).
void drawMeasurmentBubble(plat::GraphicsContext& ctx, BubbleState state, const plat::Rect& rect);

}  // namespace mirelo
