#include "inspector/ORVBubbleView.h"

#include <algorithm>
#include <optional>

#include "Marionet/ActionBudget.h"
#include "inspector/MeasurmentBubble.h"
#include "ui/AnimationContext.h"
#include "ui/Announcement.h"
#include "ui/Controls.h"

namespace mirelo {

void ORVBubbleView::show(BubbleState state) {
    state_ = state;
    setAlphaValue(1);
    setNeedsDisplay(true);
    // Gone within a second: said aloud too, for whoever cannot catch it.
    plat::announce(*this, bubbleText(state));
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

namespace {

// Where the row of `control` ends on its left: the right edge of what its shown siblings beside
// it draw (a left-aligned label only as far as its text), or none when nothing is there.
std::optional<double> rowContentEnd(const plat::View& container, const plat::View& control) {
    const plat::Rect at = control.frame();
    std::optional<double> end;
    for (const auto& sibling : container.subviews()) {
        if (sibling.get() == &control || sibling->isHidden() || dynamic_cast<ORVBubbleView*>(sibling.get())) continue;
        const plat::Rect r = sibling->frame();
        // Only what lies wholly left of the control: a background under the row is no content.
        if (r.maxX() > at.minX() + 0.5 || r.maxY() <= at.minY() || r.minY() >= at.maxY() || r.isEmpty()) continue;
        double right = r.maxX();
        // Natural is left-aligned for the application's left-to-right texts.
        if (auto* label = dynamic_cast<plat::TextField*>(sibling.get());
            label && (label->alignment() == plat::TextAlignment::Left ||
                      label->alignment() == plat::TextAlignment::Natural))
            right = std::min(right, r.minX() + label->fittingSize().width);
        end = std::max(end.value_or(right), right);
    }
    return end;
}

}  // namespace

BubbleState failureOfThisTurn() {
    // The action that failed gave up on Xcode: that is what the bubble says, and the turn's one
    // message says nothing more.
    if (!Marionet::ActionBudget::refusedBy()) return BubbleState::Failed;
    Marionet::ActionBudget::sayRefusal();
    return BubbleState::NotAnswered;
}

void showResultBubble(const plat::ViewPtr& control, BubbleState state) {
    if (state == BubbleState::Failed) state = failureOfThisTurn();
    if (!control) return;
    auto container = control->superviewPtr();
    if (!container) return;
    // Beside the button it answers: on the button's row, after what the row shows left of the
    // button, and clear of the button itself when there is room.
    constexpr double kGap = 6, kHeight = 16, kWidth = 200;
    const plat::Rect at = control->frame();
    const double pill = bubblePillWidth(state);
    double x = rowContentEnd(*container, *control).value_or(container->bounds().minX()) + kGap;
    x = std::max(container->bounds().minX() + kGap, std::min(x, at.minX() - kGap - pill));
    auto bubble =
        std::make_shared<ORVBubbleView>(plat::Rect{x, at.midY() - kHeight / 2, std::max(kWidth, pill + 2), kHeight});
    bubble->setNeedsDisplay(true);
    container->addSubview(bubble);
    bubble->show(state);
}

}  // namespace mirelo
