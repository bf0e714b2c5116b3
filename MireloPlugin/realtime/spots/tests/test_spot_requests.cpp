// Spot requests against the loopback stand-in service: the create request and how its replies are
// read, and the provider's save and delete.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

#include "dispatch/Dispatch.h"
#include "foundation/Notification.h"
#include "service/MireloSpotsService.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "service/UserAgent.h"
#include "testing/TestSupport.h"
#include "testing/service/SpotRoutes.h"
#include "testing/service/StandInService.h"

using mirelo::MireloSpotsService;

namespace {

// Each test gets a new fixture, so the recorded requests and the notification count start from
// nothing every time.
class SpotRequests : public ::testing::Test {
protected:
    // The service has to be started before its base URL is read and put in use. If the start
    // fails, the assertion leaves this method early and the test body is skipped, but TearDown
    // still runs, with the token at its initial 0.
    void SetUp() override {
        routes = orvtest::SpotRoutes::install(service);
        routes->acceptAccessToken("access-1");
        ASSERT_TRUE(service.start());
        mirelo::ServiceAddress::setInUse(service.baseURL());
        // The count is a plain int because the notification is expected on the main thread, the
        // same thread that reads the count while pumping.
        unauthorized = plat::NotificationCenter::defaultCenter().addObserver(
            mirelo::kDidPerformUnauthorizedRequestNotification, nullptr, nullptr, [this](const plat::Notification&) {
                EXPECT_TRUE(plat::isMainThread());
                ++unauthorizedPosts;
            });
    }
    // The default centre outlives the fixture and the observer captures `this`, so it must be
    // removed before the fixture is destroyed.
    void TearDown() override { plat::NotificationCenter::defaultCenter().removeObserver(unauthorized); }

    // The access token matches the one the routes accept in SetUp. Passing nullopt gives an
    // account without a token type, which the tests use to show that nothing gets sent.
    std::shared_ptr<mirelo::Account> account(std::optional<std::string> tokenType = "Bearer") {
        return std::make_shared<mirelo::Account>("access-1", "refresh-1", 3600, tokenType);
    }

    // `called` tells a completion that never came from one that came without a spot or an error;
    // the 401 test depends on that difference.
    struct Outcome {
        bool called = false;
        mirelo::MireloSpotItemPtr spot;
        std::optional<plat::Error> error;
    };
    // Posts a spot and reads the reply; waits for the completion, or for the reply when none comes.
    Outcome create(const std::optional<orvtest::CannedReply>& reply) {
        // With nullopt the routes give their own answer, a created spot with the id "spot-1";
        // otherwise the canned reply is returned as given.
        routes->answerWith(reply);
        auto request = MireloSpotsService::makeRequest(*MireloSpotsService::spotsAddress(), R"({"id":"","title":""})",
                                                       account(), mirelo::SpotRequestMethod::post);
        auto outcome = std::make_shared<Outcome>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::mutex mutex;
        plat::URLSession::shared()
            ->dataTask(std::move(*request),
                       [outcome, done, &mutex](std::optional<plat::Data> data, std::shared_ptr<plat::HTTPURLResponse> response,
                                               std::optional<plat::Error> error) {
                           // `done` is set after the reply has been handled, whether or not the
                           // completion was called. A 401, which calls no completion, therefore
                           // ends the wait below just as quickly as the other replies.
                           MireloSpotsService::handleCreateReply(data, response, error,
                                                                 [outcome, &mutex](mirelo::MireloSpotItemPtr spot,
                                                                                   std::optional<plat::Error> failure) {
                                                                     std::lock_guard lock(mutex);
                                                                     outcome->called = true;
                                                                     outcome->spot = spot;
                                                                     outcome->error = failure;
                                                                 });
                           *done = true;
                       })
            ->resume();
        EXPECT_TRUE(orvtest::pumpUntil([&] { return done->load(); }));
        // The condition is never true, so this just runs the main queue for 0.05 s and lets work
        // queued there by the reply handling take effect before the outcome is copied.
        orvtest::pumpUntil([] { return false; }, 0.05);  // the main queue's share
        std::lock_guard lock(mutex);
        return *outcome;
    }

    orvtest::StandInService service;
    std::shared_ptr<orvtest::SpotRoutes> routes;
    plat::NotificationCenter::Token unauthorized = 0;
    int unauthorizedPosts = 0;
};

orvtest::CannedReply cannedJSON(int status, std::string body, std::string type = "application/json") {
    return {status, std::move(body), std::move(type)};
}

}  // namespace

TEST_F(SpotRequests, ACreateCarriesTheHeadersInOrderAndNeedsATokenType) {
    // The first request lacks only the token type and the second has only a bad address, so each
    // refusal has a single cause.
    EXPECT_FALSE(MireloSpotsService::makeRequest(*MireloSpotsService::spotsAddress(), "{}", account(std::nullopt),
                                                 mirelo::SpotRequestMethod::post))
        << "no token type: nothing to send";
    EXPECT_FALSE(MireloSpotsService::makeRequest("::not a url", "{}", account(), mirelo::SpotRequestMethod::post));
    auto outcome = create(std::nullopt);
    // Building a request sends nothing: the two refused ones above leave no trace, and only the
    // create has reached the service.
    ASSERT_EQ(service.requests().size(), 1u);
    const auto sent = service.requests().front();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/api/spots");
    // The vectors are compared element by element, so a header that is added, missing or moved
    // fails the test. "Bearer access-1" is the account's token type and access token joined by a
    // space.
    EXPECT_EQ(sent.restFields(), (std::vector<std::pair<std::string, std::string>>{
                                     {"User-Agent", mirelo::UserAgent::userAgent()},
                                     {"content-type", "application/json"},
                                     {"Accept-Charset", "UTF-8"},
                                     {"Authorization", "Bearer access-1"}}));
    ASSERT_TRUE(outcome.spot);
    EXPECT_EQ(outcome.spot->id, "spot-1");
}

TEST_F(SpotRequests, CreateRepliesGiveTheSpotOrTheirError) {
    // Each row expects either a spot or an error, never both. The HTTP status and the status
    // inside the body are judged separately: a 403 in the body of a 200 reply gives "Can't add
    // annotation", while an HTTP 403 gives "Account Error". A good body under a content type of
    // text/html, or an empty one, is still refused.
    struct Case {
        orvtest::CannedReply reply;
        const char* spotId;     // nullptr: no spot
        const char* domain;     // nullptr: no error
        std::string description;  // checked when not empty
    } cases[] = {
        {cannedJSON(200, R"({"status":200,"data":{"id":"n1","hex":"#123456"}})"), "n1", nullptr, ""},
        {cannedJSON(200, R"({"status":200,"data":[{"id":"n1"}]})"), nullptr, "Creating Spot Error", ""},
        {cannedJSON(200, R"({"status":403,"data":{"id":"n1"}})"), nullptr, "Can't add annotation", ""},
        {cannedJSON(200, R"({"data":{}})"), nullptr, "Account Error", ""},
        {cannedJSON(200, R"(not json)"), nullptr, "Account Error", ""},
        {cannedJSON(403, R"({"status":403})"), nullptr, "Account Error", "forbidden"},
        {cannedJSON(200, R"({"status":200,"data":{"id":"n1"}})", "text/html"), nullptr, "Account Error",
         "Invalid email or password"},
        {cannedJSON(200, R"({"status":200,"data":{"id":"n1"}})", ""), nullptr, "Account Error", "Invalid email or password"},
    };
    for (const auto& c : cases) {
        auto outcome = create(c.reply);
        SCOPED_TRACE(c.reply.body + " " + std::to_string(c.reply.status) + " " + c.reply.contentType);
        EXPECT_TRUE(outcome.called);
        // Both sides use "none" for a missing value, so a spot or error that should not be there
        // fails the comparison just as a wrong one does.
        EXPECT_EQ(outcome.spot ? outcome.spot->id : "none", c.spotId ? c.spotId : "none");
        EXPECT_EQ(outcome.error ? outcome.error->domain : "none", c.domain ? c.domain : "none");
        if (!c.description.empty() && outcome.error) {
            EXPECT_NE(outcome.error->localizedDescription().find(c.description), std::string::npos)
                << outcome.error->localizedDescription();
        }
    }
    // None of the replies above had the HTTP status 401, so even the two that carry a 403 must not
    // post the notification.
    EXPECT_EQ(unauthorizedPosts, 0);

    // The wait inside `create` ends although no completion comes, so the untouched `called` shows
    // that the reply was handled without one. The notification may arrive later, hence the further
    // wait of up to 2 s.
    auto rejected = create(cannedJSON(401, R"({"status":401})"));
    EXPECT_FALSE(rejected.called) << "401: no completion";
    EXPECT_TRUE(orvtest::pumpUntil([&] { return unauthorizedPosts == 1; }, 2)) << "the notification, on main";
}

TEST_F(SpotRequests, TheProviderSendsTheIdAsOneSegmentAndReportsARefusal) {
    mirelo::MireloSpotAPIProvider provider;
    // The id holds a slash and two dots on purpose: put into the path as it stands, it would
    // address something outside the spots collection.
    auto spot = std::make_shared<mirelo::MireloSpotItem>("../x", "T", std::nullopt, "b1", std::nullopt, "#00FF00", 2.0,
                                                         1.0, std::nullopt, std::nullopt, std::nullopt);
    std::vector<std::optional<plat::Error>> outcomes;
    // `record` and `count` both take this lock because a completion may run on another thread
    // while the main one is polling the count.
    std::mutex mutex;
    auto record = [&](std::optional<plat::Error> error) {
        std::lock_guard lock(mutex);
        outcomes.push_back(error);
    };
    auto count = [&] {
        std::lock_guard lock(mutex);
        return outcomes.size();
    };
    // Both requests are started before either is waited for, so their order of arrival is open.
    // That is why the requests are gathered in a set and the two outcomes are checked together.
    provider.save(spot, account(), record);
    provider.delete_("../x", account(), record);
    ASSERT_TRUE(orvtest::pumpUntil([&] { return count() == 2; }));
    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 2u);
    std::set<std::string> seen;
    // The raw target is used so that the escaping stays visible: the slash in "../x" must arrive
    // as %2F, which keeps the id a single path segment.
    for (const auto& r : sent) seen.insert(r.method + " " + r.target);
    EXPECT_EQ(seen, (std::set<std::string>{"PUT /api/spots/..%2Fx", "DELETE /api/spots/..%2Fx"}));
    for (const auto& r : sent) {
        if (r.method == "PUT") {
            EXPECT_NE(r.body.find(R"("hex":"#00FF00")"), std::string::npos) << r.body;
        }
    }
    EXPECT_FALSE(outcomes[0] || outcomes[1]) << "served: no error";

    // A refused change is a failure; without a token type nothing is sent and nothing called.
    routes->failWith(500);
    // This is the third request and the third completion; the counts further down build on that.
    provider.save(spot, account(), record);
    ASSERT_TRUE(orvtest::pumpUntil([&] { return count() == 3; }));
    EXPECT_TRUE(outcomes[2]) << "a 500 is no success";
    // Neither call has what it needs, one lacking a token type and the other a spot. Both are
    // dropped silently, without even an error to the completion.
    provider.delete_("s1", account(std::nullopt), record);
    provider.save(nullptr, account(), record);
    // Something that must not happen cannot be waited for, so the main queue runs for 0.2 s to
    // give a wrong completion or request time to show before the counts are compared.
    orvtest::pumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(count(), 3u);
    EXPECT_EQ(service.requests().size(), 3u);

    routes->failWith(401);
    provider.delete_("s1", account(), record);
    // A 401 is reported by the notification instead of the completion. The count is still 3 after
    // another 0.1 s, so the caller of `delete_` hears nothing directly.
    EXPECT_TRUE(orvtest::pumpUntil([&] { return unauthorizedPosts == 1; }));
    orvtest::pumpUntil([] { return false; }, 0.1);
    EXPECT_EQ(count(), 3u) << "401: no completion";
}
