#pragma once
// Two small views of the messages interface: the unread-messages dot over the canvas's spots
// switch (a light disc with a coloured dot in the top-right corner) and the plain background of
// the message-sending area. Both can be made by class name ("SpotBubbleView", "ORVMessageSendView").
#include "graphics/Color.h"
#include "ui/View.h"

namespace mirelo {

class SpotBubbleView : public plat::View {
public:
    SpotBubbleView() : SpotBubbleView(plat::Rect()) {}
    explicit SpotBubbleView(const plat::Rect& frame);
    std::string className() const override { return "SpotBubbleView"; }
    // Drawing does not depend on `enabled`; the canvas keeps it with the colour.
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;

    double bubbleStrokeWidth = 10.0;
    double bubbleWidth = 6.0;
    plat::Color color = plat::Color::red();
    bool enabled = true;
};

class ORVMessageSendView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVMessageSendView"; }
    // A layer-backed view paints its layer "#f6f6f6" first.
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

// Registers both classes by name (done at load; again at no cost).
void registerSpotViews();

}  // namespace mirelo
