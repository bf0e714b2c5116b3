#pragma once
// Animation groups. Changes made through a group's animator calls are the targets of one
// animation: they become final together when the group ends, `duration` seconds of the current
// clock after it was run, and the completion then runs on the main queue. Nothing in between is
// drawn (the stand-in has no frames to show), so a view keeps its old values until the end.
// Targets are held weakly: one that is gone by then is skipped. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/AttributedString.h"
#include "ui/Controls.h"
#include "ui/View.h"

namespace plat {

enum class TimingFunction { Default, Linear, EaseIn, EaseOut, EaseInEaseOut };

class AnimationContext {
public:
    // The platform's default duration of a group.
    static constexpr double kDefaultDuration = 0.25;

    // Runs `changes` with a new group; its animator changes become final and then `completion`
    // runs, both on the main queue, when the group's duration has passed.
    static void runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                  std::function<void()> completion = {});
    // Groups begun and not yet ended (tests).
    static std::size_t pendingGroups();

    double duration = kDefaultDuration;
    TimingFunction timingFunction = TimingFunction::Default;

    // The animator: each call sets where the value ends.
    void setAlphaValue(const ViewPtr& view, double alpha);
    void setFrame(const ViewPtr& view, const Rect& frame);
    void setHidden(const ViewPtr& view, bool hidden);
    void setConstant(const ConstraintPtr& constraint, double constant);
    void setAttributedTitle(const std::shared_ptr<Button>& button, AttributedString title);

private:
    AnimationContext() = default;
    std::vector<std::function<void()>> finals_;
};

}  // namespace plat
