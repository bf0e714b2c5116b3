#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "foundation/Bundle.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "service/MireloOAuth.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "testing/service/StandInService.h"

using namespace mirelo;
using orvtest::StandInService;
using namespace std::chrono_literals;

namespace {

// Stands in for the sign-in state: keeps what the refresh hands it.
class RecordingStore final : public AccountStore {
public:
    // The save may come from the session's queue while the test thread owns the store, hence the
    // lock. Returning true reports the account as stored.
    bool saveRefreshedAccount(const std::shared_ptr<Account>& account, const std::string&) override {
        std::lock_guard lock(mutex);
        saved.push_back(account);
        return true;
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<Account>> saved;
};

// After a callback exactly one of succeeded and failed is true. Both stay false when no callback
// came, so a test that asserts either one fails by itself.
struct OAuthOutcome {
    bool succeeded = false;
    bool failed = false;
    std::shared_ptr<Account> account;
    std::optional<plat::Error> error;
    bool onSessionQueue = false;
    // Size of the store at the moment the success callback ran. A 1 after a single refresh proves
    // that saving comes before the callback.
    std::size_t savedBeforeCallback = 0;
};

class OAuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ClientCredentials::clientSecret()) << "the bundle's Info.plist holds the client secret";
        service.setClientCredentials(ClientCredentials::kClientId, ClientCredentials::clientSecret());
        ASSERT_TRUE(service.start());
        ServiceAddress::setInUse(service.baseURL());
    }

    void TearDown() override {
        // Neither the secret nor any token may reach the log.
        std::string log = capture.text();
        EXPECT_TRUE(log.find(*ClientCredentials::clientSecret()) == std::string::npos) << "the log holds the client secret";
        for (const auto& token : tokens) EXPECT_TRUE(log.find(token) == std::string::npos) << "the log holds a token";
    }

    // Runs a refresh and waits for its one callback (or, with `expectCallback` false, for the
    // session to have handled the reply).
    OAuthOutcome refresh(const std::string& refreshToken, bool expectCallback = true) {
        // Noted before the call, so teardown searches the log for it even if the refresh fails.
        tokens.push_back(refreshToken);
        // Both callbacks hold the promise, and it must outlive this function when the wait below
        // gives up, so it is shared rather than local.
        auto promise = std::make_shared<std::promise<OAuthOutcome>>();
        auto future = promise->get_future();
        auto queue = plat::URLSession::shared()->delegateQueue();
        auto store = this->store;
        MireloOAuthService::receiveToken(
            refreshToken, store,
            [promise, queue, store](std::shared_ptr<Account> account) {
                OAuthOutcome o;
                o.succeeded = true;
                o.account = account;
                o.onSessionQueue = queue->isCurrent();
                std::lock_guard lock(store->mutex);
                // Counted inside the callback: a count taken after the wait could not tell whether
                // the save came before or after it.
                o.savedBeforeCallback = store->saved.size();
                promise->set_value(o);
            },
            [promise, queue](std::optional<plat::Error> error) {
                OAuthOutcome o;
                o.failed = true;
                o.error = error;
                o.onSessionQueue = queue->isCurrent();
                promise->set_value(o);
            });
        if (!expectCallback) {
            service.waitForRequests(service.requestCount() + 1, 5);
            // The empty block runs behind the work already on the session's queue, so a callback
            // queued there has had its turn before the check.
            queue->sync([] {});
            EXPECT_NE(future.wait_for(50ms), std::future_status::ready) << "a callback ran";
            return {};
        }
        // The limit turns a lost callback into a test failure instead of a hang.
        if (future.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "no callback";
            return {};
        }
        OAuthOutcome o = future.get();
        // Tokens that came back must stay out of the log too, so they join the one that was sent.
        if (o.account && o.account->accessToken) tokens.push_back(*o.account->accessToken);
        if (o.account && o.account->refreshToken) tokens.push_back(*o.account->refreshToken);
        return o;
    }

    // Replaces the token endpoint with a fixed reply.
    void answer(int status, const std::string& contentType, const std::string& body) {
        // The handler runs later on a thread of the service, after this function has returned, so
        // it holds copies of the arguments.
        service.route("POST", "/api/oauth/token", [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, contentType.c_str());
        });
    }

    // Declared before the service, so it is built earlier and destroyed later, and covers whatever
    // the service logs over its whole life.
    plat::LogCapture capture;
    StandInService service;
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    std::vector<std::string> tokens;
};

}  // namespace

TEST_F(OAuthTest, RefreshSendsTheGrantAndStoresTheNewSetBeforeSuccess) {
    service.addRefreshToken("refresh-one");
    OAuthOutcome o = refresh("refresh-one");
    ASSERT_TRUE(o.succeeded);
    EXPECT_TRUE(o.onSessionQueue);
    EXPECT_EQ(o.savedBeforeCallback, 1u);
    // Compares pointers: the callback gets the very object that was saved, not an equal copy.
    EXPECT_EQ(store->saved.at(0), o.account);
    EXPECT_TRUE(service.isValidAccessToken(o.account->accessToken.value_or("")));
    EXPECT_EQ(o.account->tokenType, "Bearer");
    EXPECT_EQ(o.account->expiresIn, StandInService::kTokenLifetime);

    auto r = service.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/oauth/token");
    // A refresh identifies itself through the body alone, with no bearer header.
    EXPECT_EQ(r.headerCount("Authorization"), 0u);
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("Accept-Charset"), "UTF-8");
    // Only the prefix is fixed here; the rest of the text varies with the version and the system.
    EXPECT_TRUE(r.header("User-Agent").value_or("").starts_with("OrveltXcodePlugin/"));
    auto body = plat::json::parse(r.body);
    ASSERT_TRUE(body && body->is_object());
    const auto& o2 = body->as_object();
    // The exact size shows that nothing beyond the four members checked below is sent.
    EXPECT_EQ(o2.size(), 4u);
    EXPECT_EQ(o2.at("grant_type"), "refresh_token");
    EXPECT_EQ(o2.at("refresh_token"), "refresh-one");
    EXPECT_EQ(o2.at("client_id"), "mirelo-ps");
    // Compared without printing it.
    EXPECT_TRUE(o2.at("client_secret") == ClientCredentials::clientSecret()->c_str());
}

TEST_F(OAuthTest, RepliesThatAreNotATokenSetFail) {
    // The odd case and the parameter are deliberate. Cases with this type that end in jsonError
    // got past the header check, so the type is matched without regard to case or charset.
    const std::string json = "application/JSON; charset=utf-8";
    // A reply is judged in two steps. The HTTP status must be 200 and the type JSON, or the error
    // is httpResponseError, even with a good body as in the 201 case. Then the body must be an
    // object with the number 200 as status and a token, or the error is jsonError; the text "200"
    // does not count as the number.
    struct Case {
        int status;
        std::string contentType;
        std::string body;
        MireloBundlesServiceError error;
    } cases[] = {
        {200, json, R"({"status":"200","access_token":"a"})", MireloBundlesServiceError::jsonError},
        {200, "text/html", R"({"status":200,"access_token":"a"})", MireloBundlesServiceError::httpResponseError},
        {201, json, R"({"status":200,"access_token":"a"})", MireloBundlesServiceError::httpResponseError},
        {500, json, R"({"status":500})", MireloBundlesServiceError::httpResponseError},
        {200, json, "", MireloBundlesServiceError::jsonError},
        {200, json, R"(["status",200])", MireloBundlesServiceError::jsonError},
        // A 200 without a token is not a success.
        {200, json, R"({"status":200})", MireloBundlesServiceError::jsonError},
    };
    for (const auto& c : cases) {
        answer(c.status, c.contentType, c.body);
        OAuthOutcome o = refresh("stale-refresh-token");
        ASSERT_TRUE(o.failed) << c.body;
        EXPECT_TRUE(o.onSessionQueue);
        EXPECT_EQ(o.error, toError(c.error)) << c.status << " " << c.contentType << " " << c.body;
    }
    // The store is shared by the seven cases, so one check at the end covers them all.
    EXPECT_TRUE(store->saved.empty());
}

TEST_F(OAuthTest, MistypedMembersLeaveFieldsEmpty) {
    // Only the access token is required. The number 7 is not turned into a text, nor "60" into a
    // number, and the token type is absent, so these three fields stay empty while the refresh
    // still succeeds.
    answer(200, "application/json", R"({"status":200,"access_token":"fresh","refresh_token":7,"expires_in":"60"})");
    tokens.push_back("fresh");
    OAuthOutcome o = refresh("stale-refresh-token");
    ASSERT_TRUE(o.succeeded);
    EXPECT_EQ(o.account->accessToken, "fresh");
    EXPECT_FALSE(o.account->refreshToken);
    EXPECT_FALSE(o.account->expiresIn);
    EXPECT_FALSE(o.account->tokenType);
}

TEST_F(OAuthTest, UnauthorizedCallsNothingAndPostsOnceFromTheMainQueue) {
    // Has to exist before the refresh, or it could miss the notice.
    plat::NotificationCenter::Recorder recorder;
    answer(401, "application/json", R"({"error":"invalid_grant"})");
    // With false, the helper checks that neither the success nor the failure callback ran.
    refresh("stale", false);
    // The notice is posted from the main queue, which moves only when this thread drains it. The
    // loop gives up after 5000 rounds of at least 1 ms, about five seconds.
    for (int i = 0; i < 5000 && recorder.count(kDidPerformUnauthorizedRequestNotification) == 0; ++i) {
        plat::RunLoop::drain();
        std::this_thread::sleep_for(1ms);
    }
    // One more drain lets a second notice show up, so the count of one below means something.
    plat::RunLoop::drain();
    auto posted = recorder.named(kDidPerformUnauthorizedRequestNotification);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(posted[0].onMainThread);
    EXPECT_TRUE(store->saved.empty());
}

TEST_F(OAuthTest, NoServerMeansFailureWithoutAnErrorValue) {
    service.stop();
    OAuthOutcome o = refresh("stale-refresh-token");
    ASSERT_TRUE(o.failed);
    // With no reply to judge there is no error value. This is how a caller tells a lost connection
    // from a bad reply.
    EXPECT_FALSE(o.error);
}

TEST_F(OAuthTest, WithoutAnAddressOrASecretNothingIsSent) {
    // The space makes the host invalid, so no URL can be built and the refresh fails before it
    // reaches the session.
    ServiceAddress::setInUse("http://bad host");
    OAuthOutcome o = refresh("stale-refresh-token");
    ASSERT_TRUE(o.failed);
    EXPECT_FALSE(o.onSessionQueue);  // at once, on the caller's thread
    EXPECT_EQ(o.error, toError(MireloBundlesServiceError::urlError));
    EXPECT_TRUE(capture.contains("ERROR: MireloLoginService.receiveToken"));

    ServiceAddress::setInUse(service.baseURL());
    auto bundle = plat::Bundle::main();
    plat::Dictionary info = bundle->infoDictionary();
    // A missing secret is reported with the same urlError as a bad address.
    info.erase("OrveltClientSecret");
    plat::Bundle::setMain(plat::Bundle::withInfo(info));
    o = refresh("stale-refresh-token");
    // Restored before the assertion, because a failing ASSERT_TRUE returns at once, and teardown
    // and later tests need the secret from the main bundle.
    plat::Bundle::setMain(bundle);
    ASSERT_TRUE(o.failed);
    EXPECT_EQ(o.error, toError(MireloBundlesServiceError::urlError));
    // Covers both halves of the test: neither failure reached the service.
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST(MireloOAuthTest, BodyKeysAndAccountJSON) {
    MireloOAuth body("refresh_token", "mirelo-ps", "s", "r/1");
    EXPECT_EQ(body.jsonProperties(), (std::vector<std::string>{"grant_type", "refresh_token", "client_id", "client_secret"}));
    // Slashes are escaped in the written JSON, so r/1 becomes r\/1.
    EXPECT_NE(jsonString(body).find(R"("refresh_token":"r\/1")"), std::string::npos);
    // A key outside the four listed reads as nothing instead of failing.
    EXPECT_TRUE(body.valueForKey("username").isNothing());

    // The missing refresh token is left out of the JSON altogether, not written as null.
    Account account("secret-a", std::nullopt, 3600, "Bearer");
    auto parsed = plat::json::parse(jsonString(account));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, boost::json::parse(R"({"access_token":"secret-a","expiresIn":3600,"tokenType":"Bearer"})"));
    // The description is searched for the start of the token, so even a shortened token would be
    // caught.
    EXPECT_EQ(account.description().find("secret-"), std::string::npos);

    // The blanks around the name and the password must survive: they are sent as typed, not
    // trimmed. The absent secret leaves no member behind.
    User user("password", "mirelo-ps", std::nullopt, " me@x.io ", " pw ");
    parsed = plat::json::parse(jsonString(user));
    EXPECT_EQ(*parsed, boost::json::parse(
                           R"({"grant_type":"password","client_id":"mirelo-ps","username":" me@x.io ","password":" pw "})"));
}
