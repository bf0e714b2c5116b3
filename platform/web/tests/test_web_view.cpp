// The legacy web view without a page engine: loads and scripted navigations put to the policy
// delegate, what its decisions do, the https rule, and the process's URL cache.
#include <gtest/gtest.h>

#include <thread>

#include "dispatch/Dispatch.h"
#include "web/URLCache.h"
#include "web/WebView.h"

using namespace plat;
using Decision = WebPolicyDecisionListener::Decision;

namespace {

// Answers with a fixed decision, or keeps the listener for later.
class PolicyScript : public WebPolicyDelegate {
public:
    // With nullopt the delegate answers nothing, and the test decides later through the listener
    // in kept.
    std::optional<Decision> answer = Decision::Use;
    std::vector<std::string> asked;
    std::vector<std::int64_t> types;
    std::shared_ptr<WebPolicyDecisionListener> kept;

    void decidePolicyForNavigationAction(WebView&, const Dictionary& info, const URLRequest& request, WebFrame&,
                                         const std::shared_ptr<WebPolicyDecisionListener>& listener) override {
        asked.push_back(request.url().absoluteString());
        auto it = info.find(kWebActionNavigationTypeKey);
        // -1 stands for a missing or non-integer type, which no WebNavigationType value can be
        // mistaken for.
        types.push_back(it != info.end() && it->second.integer() ? *it->second.integer() : -1);
        kept = listener;
        if (answer == Decision::Use) listener->use();
        else if (answer == Decision::Ignore) listener->ignore();
        else if (answer == Decision::Download) listener->download();
    }
};

// The parse result is dereferenced unchecked, so pass only addresses that URL::fromString accepts.
URLRequest request(const std::string& address) { return URLRequest(*URL::fromString(address)); }

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs what an earlier test left on the main queue, so that it cannot show up in this
        // test's own drains.
        RunLoop::drain();
        view->setPolicyDelegate(policy);
    }
    // Owned by a shared_ptr because queued loads and policy answers reach the view through a weak
    // pointer to itself.
    std::shared_ptr<WebView> view = std::make_shared<WebView>(Rect(0, 0, 400, 300));
    // The view holds its delegate weakly, so the fixture has to keep it alive.
    std::shared_ptr<PolicyScript> policy = std::make_shared<PolicyScript>();
};

}  // namespace

// The request is in loadedRequests() as soon as loadRequest() returns, but the question and the
// new address need a drain of the run loop.
TEST_F(WebViewTest, ALoadIsRecordedAndAskedAboutOnALaterTurn) {
    URLRequest load(*URL::fromString("https://idp.example/sso/tok-1"), URLRequest::CachePolicy::reloadIgnoringLocalCacheData,
                    30);
    view->mainFrame().loadRequest(load);
    ASSERT_EQ(view->loadedRequests().size(), 1u);
    EXPECT_EQ(view->loadedRequests()[0].cachePolicy(), URLRequest::CachePolicy::reloadIgnoringLocalCacheData);
    EXPECT_EQ(view->loadedRequests()[0].timeoutInterval(), 30);
    EXPECT_TRUE(policy->asked.empty()) << "the platform asks from the run loop, not inside the load";
    RunLoop::drain();
    EXPECT_EQ(policy->asked, std::vector<std::string>{"https://idp.example/sso/tok-1"});
    EXPECT_EQ(policy->types, std::vector<std::int64_t>{std::int64_t(WebNavigationType::Other)});
    EXPECT_EQ(view->mainFrameURL(), "https://idp.example/sso/tok-1");
}

TEST_F(WebViewTest, OnlyAUsedNavigationMovesTheFrame) {
    struct Case {
        std::optional<Decision> answer;
        bool moves;
    } cases[] = {{Decision::Use, true}, {Decision::Ignore, false}, {Decision::Download, false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        auto v = std::make_shared<WebView>();
        auto p = std::make_shared<PolicyScript>();
        v->setPolicyDelegate(p);
        // The first navigation is always used, so the frame has a known address from which a move,
        // or the lack of one, can be seen.
        p->answer = Decision::Use;
        v->navigate(request("https://idp.example/start"));
        p->answer = c.answer;
        v->navigate(request("https://idp.example/next?x=1"));
        EXPECT_EQ(v->mainFrameURL(), c.moves ? "https://idp.example/next?x=1" : "https://idp.example/start");
        // An unanswered question must stay Pending, which is what value_or supplies for the
        // nullopt case.
        EXPECT_EQ(v->navigations().back().decision, c.answer.value_or(Decision::Pending));
    }
    // Without a delegate every navigation is used.
    auto bare = std::make_shared<WebView>();
    bare->navigate(request("https://a.example/"));
    EXPECT_EQ(bare->mainFrameURL(), "https://a.example/");
}

// The downgrade check compares against the address the frame shows, so an https page has to be
// used first for the rule to apply.
TEST_F(WebViewTest, AnHttpsPageIsNeverFollowedToHttp) {
    view->navigate(request("https://idp.example/login"));
    view->navigate(request("http://idp.example/app"));
    EXPECT_EQ(policy->asked, std::vector<std::string>{"https://idp.example/login"}) << "refused before asking";
    EXPECT_TRUE(view->navigations().back().refusedDowngrade);
    EXPECT_EQ(view->mainFrameURL(), "https://idp.example/login");
    // A refusal leaves the frame where it was and does not block the next navigation; https to
    // https is asked about as usual.
    view->navigate(request("https://idp.example/app"));
    EXPECT_EQ(view->mainFrameURL(), "https://idp.example/app");
}

TEST_F(WebViewTest, LateFirstOnlyAndOtherThreadDecisions) {
    policy->answer = std::nullopt;
    view->navigate(request("https://idp.example/a"));
    auto first = policy->kept;
    // Answered from another thread: applied on the main thread.
    std::thread([first] {
        first->use();
        first->ignore();  // a second answer changes nothing
    }).join();
    // The join guarantees that use() has already run, yet the address is still empty: off the main
    // thread the answer only queues the change, which the drain below applies.
    EXPECT_EQ(view->mainFrameURL(), "");
    RunLoop::drain();
    EXPECT_EQ(view->mainFrameURL(), "https://idp.example/a");
    EXPECT_EQ(first->decision(), Decision::Use);

    // stopLoading: what was still undecided goes nowhere, also a load not yet asked about.
    view->navigate(request("https://idp.example/b"));
    // navigate() asks before it returns, so kept already holds the listener for /b and no longer
    // the one for /a.
    auto pending = policy->kept;
    view->mainFrame().loadRequest(request("https://idp.example/c"));
    // Both /b and /c were started at generation 0 and this moves it to 1. The answer for /b then
    // fails the comparison in decided(), and the queued block for /c fails it before asking.
    view->mainFrame().stopLoading();
    pending->use();
    RunLoop::drain();
    EXPECT_EQ(view->mainFrameURL(), "https://idp.example/a");
    // The two questions are /a and /b; /c never reached the delegate.
    EXPECT_EQ(policy->asked.size(), 2u);
}

TEST(URLCacheTest, RemovingAllEmptiesTheCacheAndIsCounted) {
    auto& cache = URLCache::shared();
    auto url = *URL::fromString("https://idp.example/logo.png");
    // The cache and its counter are shared by the whole process, so the test measures the increase
    // rather than expecting a count of 1.
    std::size_t before = cache.removeAllCount();
    cache.storeCachedResponse(url, Data{1, 2, 3});
    EXPECT_EQ(cache.cachedResponse(url), (Data{1, 2, 3}));
    // The usage sums every stored body, so 3 holds only if nothing else in this process has left a
    // response in the cache.
    EXPECT_EQ(cache.currentMemoryUsage(), 3u);
    cache.removeAllCachedResponses();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_FALSE(cache.cachedResponse(url));
    EXPECT_EQ(cache.removeAllCount(), before + 1);
}
