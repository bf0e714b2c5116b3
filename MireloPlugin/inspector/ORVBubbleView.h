#pragma once
// The result of an apply, shown next to the pressed button: a bubble that fades out over one
// second and then leaves its superview. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "model/BubbleState.h"
#include "ui/View.h"

namespace mirelo {

class ORVBubbleView : public plat::View {
public:
    static constexpr double kFadeDuration = 1.0;

    using plat::View::View;
    std::string className() const override { return "ORVBubbleView"; }

    const std::optional<BubbleState>& state() const { return state_; }
    // Shows the state at full opacity and fades the view out; it removes itself when the fade ends.
    void show(BubbleState state);
    // Nothing without a state.
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;

private:
    std::optional<BubbleState> state_;
};

// A new bubble of the state beside `control`, on top of the control's superview: 200 × 16, centred
// on the control's row, 6 points after what the row shows left of the control (its labels as far
// as their text), moved left to stay clear of the control where the row leaves no room, never
// nearer the container's left than 6. Nothing without a control or a superview.
// A Failed result shown within the action that failed, when that action gave up on an Xcode that
// did not answer, shows NotAnswered instead ("Xcode did not answer: nothing applied").
void showResultBubble(const plat::ViewPtr& control, BubbleState state);
// Failed, or NotAnswered when the calling action gave up on Xcode (said once for the turn).
BubbleState failureOfThisTurn();

}  // namespace mirelo
