#include "inspector/ORVBubbleView.h"

#include "inspector/MeasurmentBubble.h"
#include "ui/AnimationContext.h"

namespace mirelo {

void ORVBubbleView::show(BubbleState state) {
    state_ = state;
    setAlphaValue(1);
    setNeedsDisplay(true);
    auto self = std::static_pointer_cast<ORVBubbleView>(shared_from_this());
    std::weak_ptr<ORVBubbleView> weak = self;
    plat::AnimationContext::runAnimationGroup(
        [&](plat::AnimationContext& context) {
            context.duration = kFadeDuration;
            context.timingFunction = plat::TimingFunction::EaseInEaseOut;
            context.setAlphaValue(self, 0);
        },
        [weak] {
            if (auto view = weak.lock()) view->removeFromSuperview();
        });
}

void ORVBubbleView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    if (state_) drawMeasurmentBubble(ctx, *state_, bounds());
}

void showResultBubble(const plat::ViewPtr& control, BubbleState state) {
    if (!control) return;
    auto container = control->superviewPtr();
    if (!container) return;
    auto bubble = std::make_shared<ORVBubbleView>(
        plat::Rect{container->frame().x() + 6, control->frame().y(), 200, 16});
    bubble->setNeedsDisplay(true);
    container->addSubview(bubble);
    bubble->show(state);
}

}  // namespace mirelo
