#pragma once
// The two views a tracked drag onto Xcode shows: the connection line from where the drag began
// to the pointer, with a target marker and its text bubble, and the highlight box of a drop
// position in Xcode's code editor.
#include <optional>
#include <string>

#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/Geometry.h"
#include "ui/View.h"

namespace mirelo {

class ORVConnectionLineView : public plat::View {
public:
    explicit ORVConnectionLineView(plat::Rect frame = plat::Rect());
    // An archived view gets the same constants as one made from a frame.
    static std::shared_ptr<ORVConnectionLineView> fromArchive();
    std::string className() const override { return "ORVConnectionLineView"; }

    std::optional<std::string> bubble;

    const plat::Font TARGET_BUBBLE_FONT;
    const plat::Color TARGET_BUBBLE_FONT_COLOR;
    const plat::Color TARGET_BUBBLE_FILL_COLOR;
    const plat::Color TARGET_BUBBLE_STROKE_COLOR;
    const double TARGET_BUBBLE_STROKE_WIDTH;
    // Kept with the view; the drawing does not read it.
    const double TARGET_BUBBLE_OFFSET;
    const double TARGET_BUBBLE_WIDTH;
    const double TARGET_BUBBLE_HEIGHT;
    const double TARGET_BUBBLE_RADIUS;
    const double TARGET_BUBBLE_SHADOW_OPACITY;  // not read by the drawing
    const double TARGET_BUBBLE_OPACITY;         // not read by the drawing
    const double TARGET_RADIUS;                 // not read by the drawing
    const double LINE_END_WHITE_RADIUS;
    const double LINE_END_BLUE_RADIUS;
    const plat::Color BLUE_LINE_COLOR;
    const double LINE_WIDTH;
    const plat::Color TARGET_COLOR;
    const plat::Color DARK_TARGET_COLOR;
    const plat::Color CONNECTION_COLOR;  // not read by the drawing
    const plat::Color SHADOW_COLOR;
    const double SHADOW_BLUR_RADIUS;
    const plat::Size SHADOW_OFFSET;
    const plat::Color LINE_SHADOW_COLOR;
    const double LINE_SHADOW_BLUR_RADIUS;
    const plat::Size LINE_SHADOW_OFFSET;

    // In the view's coordinates; all empty after creation.
    std::optional<plat::Point> startPoint, endPoint, targetStartPoint, targetEndPoint;

    // The connection line when both of its ends are set, the target line and circle when both
    // target points are, and the bubble when there is a target end and a bubble text.
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
    // A rounded box of TARGET_BUBBLE_WIDTH × TARGET_BUBBLE_HEIGHT hanging from `point`, the text
    // centred, wrapped to the box's width and clipped to the box.
    void drawTargetBubble(plat::GraphicsContext& ctx, const std::string& text, plat::Point point);
};

class ORVCodeHighlightView : public plat::View {
public:
    explicit ORVCodeHighlightView(plat::Rect frame = plat::Rect());
    static std::shared_ptr<ORVCodeHighlightView> fromArchive();
    std::string className() const override { return "ORVCodeHighlightView"; }

    const plat::Color GRADIENT_DARK_COLOR;
    const plat::Color GRADIENT_LIGHT_COLOR;
    const double OUTER_STROKE_INSET;
    const double OUTER_STROKE_WIDTH;
    const plat::Color OUTER_STROKE_COLOR;
    const double INNER_STROKE_WIDTH;
    const plat::Color INNER_STROKE_COLOR;
    const double INNER_STROKE_RADIUS;
    const double OUTER_STROKE_RADIUS;

    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

}  // namespace mirelo
