#pragma once
// The legacy web view, without a page engine: a load into the main frame and every navigation a
// page makes are put to the policy delegate as the platform does, and a navigation the delegate
// uses becomes the frame's address. Nothing is fetched or rendered; tests script what a page
// would do (a link, a redirect) with navigate(). A page that came over https is never followed
// to an http address. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "net/URL.h"
#include "net/URLRequest.h"
#include "ui/View.h"

namespace plat {

class WebView;
class WebFrame;

// WebNavigationType values.
enum class WebNavigationType { LinkClicked = 0, FormSubmitted = 1, BackForward = 2, Reload = 3, FormResubmitted = 4,
                               Other = 5 };

// Keys of the action information given to the policy delegate.
inline constexpr const char* kWebActionNavigationTypeKey = "WebActionNavigationTypeKey";
inline constexpr const char* kWebActionOriginalURLKey = "WebActionOriginalURLKey";

// The answer to one policy question. The first decision counts; later ones are ignored.
class WebPolicyDecisionListener {
public:
    enum class Decision { Pending, Use, Ignore, Download };
    void use() { decide(Decision::Use); }
    void ignore() { decide(Decision::Ignore); }
    void download() { decide(Decision::Download); }
    Decision decision() const;

private:
    friend class WebView;
    explicit WebPolicyDecisionListener(std::function<void(Decision)> onDecision) : onDecision_(std::move(onDecision)) {}
    void decide(Decision d);
    mutable std::mutex mutex_;
    Decision decision_ = Decision::Pending;
    std::function<void(Decision)> onDecision_;
};

class WebPolicyDelegate {
public:
    virtual ~WebPolicyDelegate() = default;
    // Must answer through the listener, now or later; a navigation left pending goes nowhere.
    virtual void decidePolicyForNavigationAction(WebView& webView, const Dictionary& actionInformation,
                                                 const URLRequest& request, WebFrame& frame,
                                                 const std::shared_ptr<WebPolicyDecisionListener>& listener) = 0;
};

class WebFrame {
public:
    // Records the load and, on a later turn of the main run loop, asks the policy delegate about
    // it (type Other); used, the request's address becomes the frame's.
    void loadRequest(const URLRequest& request);
    // Navigations not yet decided go nowhere.
    void stopLoading();
    WebView& webView() const { return view_; }
    // The address of the page the frame shows; none before a navigation was used.
    std::optional<URL> url() const { return url_; }

private:
    friend class WebView;
    explicit WebFrame(WebView& view) : view_(view) {}
    WebView& view_;
    std::optional<URL> url_;
};

// One navigation put to the delegate (or refused before it), with what became of it.
struct WebNavigation {
    URLRequest request;
    WebNavigationType type = WebNavigationType::Other;
    WebPolicyDecisionListener::Decision decision = WebPolicyDecisionListener::Decision::Pending;
    // Refused without asking: an http address reached from a page that came over https.
    bool refusedDowngrade = false;
};

class WebView : public View {
public:
    explicit WebView(Rect frame = Rect());
    ~WebView() override;
    std::string className() const override { return "WebView"; }

    WebFrame& mainFrame() { return *mainFrame_; }
    std::shared_ptr<WebPolicyDelegate> policyDelegate() const { return policyDelegate_.lock(); }
    void setPolicyDelegate(const std::shared_ptr<WebPolicyDelegate>& delegate) { policyDelegate_ = delegate; }
    // The address the main frame shows, as text; empty before any.
    std::string mainFrameURL() const;

    // What the page would do: follow a link, submit a form or redirect to the request's address.
    // Asks the policy delegate at once (on the calling thread, the main one).
    void navigate(const URLRequest& request, WebNavigationType type = WebNavigationType::LinkClicked);

    // Every request loaded into the main frame, in order, with its cache policy and time-out.
    std::vector<URLRequest> loadedRequests() const { return loads_; }
    std::vector<WebNavigation> navigations() const { return navigations_; }

    // A white page with the frame's address in grey (no page is rendered).
    void draw(GraphicsContext& ctx, const Rect& dirty) override;

private:
    friend class WebFrame;
    void startNavigation(const URLRequest& request, WebNavigationType type, bool fromLoad);
    void decided(std::size_t index, std::uint64_t generation, WebPolicyDecisionListener::Decision decision);

    std::unique_ptr<WebFrame> mainFrame_;
    std::weak_ptr<WebPolicyDelegate> policyDelegate_;
    std::vector<URLRequest> loads_;
    std::vector<WebNavigation> navigations_;
    // stopLoading moves it on, so decisions about earlier navigations change nothing.
    std::uint64_t generation_ = 0;
};

}  // namespace plat
