#pragma once
// A transient message: a grey rounded box with a short white text, laid over a view (centred
// across it, its top at the given height) and removed by itself 1.5 s after it was drawn.
#include <memory>
#include <optional>
#include <string>

#include "clock/Clock.h"
#include "ui/View.h"

namespace mirelo {

class BubbleView : public plat::View {
public:
    static constexpr double kLifetime = 1.5;

    // Made in code only, with a frame covering the view it annotates; add it there, then give it
    // a title and a position.
    explicit BubbleView(plat::Rect frame);
    ~BubbleView() override;
    std::string className() const override { return "BubbleView"; }

    bool isVisible() const { return visible_; }
    const std::optional<plat::Point>& position() const { return position_; }
    // Asks for a redraw when a title is set.
    void setPosition(std::optional<plat::Point> position);
    const std::optional<std::string>& title() const { return title_; }
    // Asks for a redraw when a position is set.
    void setTitle(std::optional<std::string> title);
    // The removal timer's action: hides the bubble for good.
    void removeView();
    // Where the bubble was drawn, in the view's coordinates; none before.
    std::optional<plat::Rect> bubbleFrame() const { return frameDrawn_; }

    // A redraw asked for while the bubble shows ends it; drawing again without one (a window
    // picture) paints what is shown.
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;

private:
    void paint(plat::GraphicsContext& ctx) const;
    void stopTimer();

    bool visible_ = false;
    std::optional<plat::TimerId> timer_;
    std::shared_ptr<plat::Clock> timerClock_;
    std::optional<plat::Point> position_;
    std::optional<std::string> title_;
    std::optional<plat::Rect> frameDrawn_;
};

}  // namespace mirelo
