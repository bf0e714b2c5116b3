/*
 * Turns each animator call into a deferred write and applies a group's writes together when its
 * time is up. A call only queues a closure; the end closure, scheduled on the clock and passed to
 * the main queue, runs them in call order, so the later of two writes to one value wins. That
 * closure shares ownership of the group, which keeps the list alive after runAnimationGroup
 * returns.
 */
#include "ui/AnimationContext.h"

#include <atomic>

#include "clock/Clock.h"
#include "dispatch/Dispatch.h"

namespace plat {

namespace {
std::atomic<std::size_t> animationGroupsPending{0};

// Keeps a weak target and applies the final value when it still exists.
template <class T, class F>
std::function<void()> onTarget(const std::shared_ptr<T>& target, F apply) {
    std::weak_ptr<T> weak = target;
    return [weak, apply] {
        if (auto t = weak.lock()) apply(*t);
    };
}
}  // namespace

void AnimationContext::runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                         std::function<void()> completion) {
    auto group = std::shared_ptr<AnimationContext>(new AnimationContext());
    if (changes) changes(*group);
    // Counted once `changes` has returned and taken down before the completion runs, so a
    // completion reading pendingGroups() no longer finds its own group in it.
    ++animationGroupsPending;
    auto end = [group, completion = std::move(completion)] {
        for (auto& final : group->finals_) final();
        --animationGroupsPending;
        if (completion) completion();
    };
    // Read after `changes`, so a duration set in there counts; a negative one becomes 0.
    const double delay = group->duration > 0 ? group->duration : 0;
    clock().schedule(delay, [end] { DispatchQueue::main()->async(end); });
}

std::size_t AnimationContext::pendingGroups() { return animationGroupsPending.load(); }

void AnimationContext::setAlphaValue(const ViewPtr& view, double alpha) {
    finals_.push_back(onTarget(view, [alpha](View& v) {
        v.setAlphaValue(alpha);
        v.setNeedsDisplay(true);
    }));
}

void AnimationContext::setFrame(const ViewPtr& view, const Rect& frame) {
    finals_.push_back(onTarget(view, [frame](View& v) { v.setFrame(frame); }));
}

void AnimationContext::setHidden(const ViewPtr& view, bool hidden) {
    finals_.push_back(onTarget(view, [hidden](View& v) { v.setHidden(hidden); }));
}

void AnimationContext::setConstant(const ConstraintPtr& constraint, double constant) {
    finals_.push_back(onTarget(constraint, [constant](LayoutConstraint& c) { c.constant = constant; }));
}

void AnimationContext::setAttributedTitle(const std::shared_ptr<Button>& button, AttributedString title) {
    finals_.push_back(onTarget(button, [title](Button& b) {
        b.setAttributedTitle(title);
        b.setNeedsDisplay(true);
    }));
}

}  // namespace plat
