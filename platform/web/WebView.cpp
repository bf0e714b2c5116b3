/*
 * Runs each navigation through a policy question and moves the main frame's address only when the
 * answer is Use. A load waits for a later main-queue turn, while navigate() asks at once; both end
 * in startNavigation(), which records the navigation and hands the delegate a listener, or answers
 * Use itself when no delegate is alive. The listener's answer comes back through decided() on the
 * main thread. The index finds the record, and generation_ tells whether stopLoading() came in
 * between.
 */
#include "web/WebView.h"

#include <algorithm>

#include "dispatch/Dispatch.h"
#include "graphics/AttributedString.h"

namespace plat {

WebPolicyDecisionListener::Decision WebPolicyDecisionListener::decision() const {
    std::lock_guard lock(mutex_);
    return decision_;
}

void WebPolicyDecisionListener::decide(Decision d) {
    std::function<void(Decision)> onDecision;
    {
        std::lock_guard lock(mutex_);
        if (decision_ != Decision::Pending) return;
        decision_ = d;
        onDecision = std::move(onDecision_);
    }
    // Called after the lock is released, because code reached from here may ask this listener for
    // its decision() and would deadlock on mutex_.
    if (onDecision) onDecision(d);
}

void WebFrame::loadRequest(const URLRequest& request) {
    view_.loads_.push_back(request);
    std::weak_ptr<View> weak = view_.self();
    // Taken now rather than in the queued block: a load made at generation 0 and stopped before
    // its turn finds 1 there and is dropped without being recorded as a navigation.
    std::uint64_t generation = view_.generation_;
    DispatchQueue::main()->async([weak, request, generation] {
        auto view = std::static_pointer_cast<WebView>(weak.lock());
        if (view && view->generation_ == generation) view->startNavigation(request, WebNavigationType::Other, true);
    });
}

void WebFrame::stopLoading() { ++view_.generation_; }

WebView::WebView(Rect frame) : View(frame), mainFrame_(new WebFrame(*this)) {}

WebView::~WebView() = default;

std::string WebView::mainFrameURL() const {
    return mainFrame_->url_ ? mainFrame_->url_->absoluteString() : std::string();
}

void WebView::navigate(const URLRequest& request, WebNavigationType type) { startNavigation(request, type, false); }

void WebView::startNavigation(const URLRequest& request, WebNavigationType type, bool fromLoad) {
    // Entries are only ever appended, so the index still finds this navigation when the answer
    // comes much later.
    std::size_t index = navigations_.size();
    navigations_.push_back({request, type, WebPolicyDecisionListener::Decision::Pending, false});
    const auto& shown = mainFrame_->url_;
    // A page the user reached over https never hands them on to plain http.
    if (!fromLoad && shown && shown->scheme() == "https" && request.url().scheme() == "http") {
        navigations_[index].refusedDowngrade = true;
        navigations_[index].decision = WebPolicyDecisionListener::Decision::Ignore;
        return;
    }
    std::weak_ptr<View> weak = self();
    std::uint64_t generation = generation_;
    auto listener = std::shared_ptr<WebPolicyDecisionListener>(
        new WebPolicyDecisionListener([weak, index, generation](WebPolicyDecisionListener::Decision d) {
            auto apply = [weak, index, generation, d] {
                if (auto view = std::static_pointer_cast<WebView>(weak.lock())) view->decided(index, generation, d);
            };
            // An answer on the main thread takes effect before use() returns. From another thread
            // it has to be queued, since the view's records and address have no lock.
            if (isMainThread()) apply();
            else DispatchQueue::main()->async(apply);
        }));
    Dictionary info;
    info[kWebActionNavigationTypeKey] = Value(std::int64_t(type));
    info[kWebActionOriginalURLKey] = Value(request.url().absoluteString());
    if (auto delegate = policyDelegate_.lock()) delegate->decidePolicyForNavigationAction(*this, info, request, *mainFrame_, listener);
    else listener->use();
}

void WebView::decided(std::size_t index, std::uint64_t generation, WebPolicyDecisionListener::Decision decision) {
    if (index >= navigations_.size()) return;
    // The answer is recorded even when stopLoading() has made it stale; only the address change
    // below depends on the generation.
    navigations_[index].decision = decision;
    if (decision != WebPolicyDecisionListener::Decision::Use || generation != generation_) return;
    mainFrame_->url_ = navigations_[index].request.url();
    setNeedsDisplay(true);
}

void WebView::draw(GraphicsContext& ctx, const Rect&) {
    ctx.setFillColor(Color::white());
    ctx.fillRect(bounds());
    std::string address = mainFrameURL();
    if (address.empty()) return;
    // The address without its query: a sign-on page's query or last segment may carry a token.
    auto cut = address.find_first_of("?#");
    if (cut != std::string::npos) address.resize(cut);
    AttributedString text(address, TextAttributes::withFont(Font::systemFont(11), Color::gray()));
    // Clamped so that a view smaller than the margins gets an empty box: a width of 10 gives
    // max(0, 10 - 16) = 0.
    Rect box(8, 8, std::max(0.0, bounds().width() - 16), std::max(0.0, bounds().height() - 16));
    text.drawInRect(ctx, box);
}

}  // namespace plat
