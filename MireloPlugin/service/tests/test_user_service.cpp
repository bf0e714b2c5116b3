// The user service against the loopback stand-in service.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "foundation/Log.h"
#include "service/OrveltUserService.h"
#include "service/ServiceConfiguration.h"
#include "service/UserAgent.h"
#include "testing/service/StandInService.h"

using namespace mirelo;
using orvtest::StandInService;

namespace {

// A distinctive text, so that finding it in the log can mean nothing but a leaked token.
const char* const kAccessToken = "user-service-access-7f3a";

// Gathers whichever callback ran into one value: a token or a user on success, an error on
// failure, and the thread the callback ran on.
struct UserOutcome {
    std::optional<std::string> token;
    std::shared_ptr<User> user;
    std::optional<plat::Error> error;
    std::thread::id thread;
};

class UserServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        ServiceAddress::setInUse(service.baseURL());
        account = std::make_shared<Account>(kAccessToken, std::nullopt, 3600, "Bearer");
    }

    // Runs after every test of this fixture, so failing requests are held to the same rule as
    // successful ones.
    void TearDown() override { EXPECT_FALSE(log.contains(kAccessToken)) << "the log holds the access token"; }

    // Turns the callback interface into a plain call by waiting up to ten seconds for an answer.
    // Success and failure share one promise, which can be set just once, so a service that called
    // both would raise an exception.
    UserOutcome run(bool webToken, const std::shared_ptr<Account>& with) {
        std::promise<UserOutcome> done;
        auto finish = [&done](UserOutcome o) {
            // The thread is noted inside the callback, since the test's own thread is the one
            // waiting below.
            o.thread = std::this_thread::get_id();
            done.set_value(std::move(o));
        };
        auto failure = [finish](plat::Error e) { finish(UserOutcome{std::nullopt, nullptr, e, {}}); };
        if (webToken)
            impl.receiveWebToken(
                with,
                [finish](std::string t) {
                    finish(UserOutcome{t, nullptr, std::nullopt, {}});
                },
                failure);
        else
            impl.receiveUserInfo(
                with,
                [finish](std::shared_ptr<User> u) {
                    finish(UserOutcome{std::nullopt, u, std::nullopt, {}});
                },
                failure);
        auto future = done.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    }

    // Makes the stand-in accept our access token.
    void acceptToken() {
        // Any other header value gets a 401, so a successful outcome also proves that token type
        // and token were sent in the right form.
        service.route("POST", "/api/auths", [](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("Authorization") != std::string("Bearer ") + kAccessToken)
                res.status = 401;
            else
                StandInService::replyJSON(res, 200, R"({"status":200,"data":{"token":"web-1"}})");
        });
        service.route("GET", "/api/account", [](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("Authorization") != std::string("Bearer ") + kAccessToken)
                res.status = 401;
            else
                StandInService::replyJSON(res, 200,
                                          R"({"status":200,"data":{"id":"u-42","email":"ann@example.com"}})");
        });
    }

    plat::LogCapture log;
    StandInService service;
    std::shared_ptr<Account> account;
    OrveltUserServiceImpl impl;
};

}  // namespace

TEST_F(UserServiceTest, AsksForAWebTokenAndTheAccountWithTheStandardHeaders) {
    acceptToken();
    auto web = run(true, account);
    ASSERT_FALSE(web.error) << web.error->description;
    EXPECT_EQ(web.token, std::optional<std::string>("web-1"));
    // The callback arrives on a thread other than the caller's, so code that uses this service
    // must not assume its own thread.
    EXPECT_NE(web.thread, std::this_thread::get_id());

    auto info = run(false, account);
    ASSERT_TRUE(info.user);
    // The account's id becomes the client id and its email the user name; the remaining
    // credentials stay empty.
    EXPECT_EQ(info.user->clientId, std::optional<std::string>("u-42"));
    EXPECT_EQ(info.user->username, std::optional<std::string>("ann@example.com"));
    EXPECT_FALSE(info.user->grantType || info.user->clientSecret || info.user->password);

    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/auths");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/api/account");
    // The fields are compared as an ordered list, so a reordered, repeated or missing one fails
    // too.
    for (const auto& r : requests)
        EXPECT_EQ(r.restFields(), (std::vector<std::pair<std::string, std::string>>{
                                      {"User-Agent", UserAgent::userAgent()},
                                      {"content-type", "application/json"},
                                      {"Accept-Charset", "UTF-8"},
                                      {"Authorization", std::string("Bearer ") + kAccessToken}}));

    // The cache policy and timeout do not show in what the server receives, so they are checked on
    // a request built directly.
    auto request = OrveltUserServiceImpl::makeRequest(service.baseURL() + "/api/account", account, "GET");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->cachePolicy(), plat::URLRequest::CachePolicy::reloadIgnoringLocalAndRemoteCacheData);
    EXPECT_EQ(request->timeoutInterval(), 30);
    // A missing token type does not prevent the request here: the header becomes an empty type, a
    // space and the token, hence " t". MireloSpotsService::makeRequest returns nothing for such an
    // account.
    auto noType = OrveltUserServiceImpl::makeRequest(
        service.baseURL() + "/api/account",
        std::make_shared<Account>("t", std::nullopt, std::nullopt, std::nullopt), "GET");
    EXPECT_EQ(noType->value("Authorization"), std::optional<std::string>(" t"));
}

TEST_F(UserServiceTest, EachBadReplyFailsWithItsCodeAndIsLoggedNamingTheOperation) {
    // The description is mostly the same, so the code is what tells the failures apart, and each
    // operation has its own set. A null body gives 94 for the web token and 230 for the account.
    // The HTTP status is judged before the body: the 500 reply holds a usable token and still
    // fails with 58, just as the empty 204 does.
    struct Case {
        bool webToken;
        int status;
        std::string body;
        std::int64_t code;
        std::string description;
    } cases[] = {
        {true, 204, "", 58, "Invalid Server Response. HTTP Error 204."},
        {false, 204, "", 194, "Invalid Server Response. HTTP Error 204."},
        {true, 500, R"({"data":{"token":"x"}})", 58, "Invalid Server Response. HTTP Error 500."},
        {true, 200, R"({"data":{"token":123}})", 124, "Invalid Server Response."},
        {false, 200, R"({"data":{"id":260,"email":"a@b.c"}})", 260, "Invalid Server Response."},
        {false, 200, R"({"data":{"id":"u"}})", 260, "Invalid Server Response."},
        {true, 200, "null", 94, "Invalid Server Response."},
        {false, 200, "null", 230, "Invalid Server Response."},
        {true, 200, "{nope", 141, "Invalid Server Response."},
        {false, 200, "<html>", 282, "Invalid Server Response."},
        {true, 200, R"({"data":[{"token":"x"}]})", 109, "Invalid Server Response."},
        {false, 200, R"({"status":200})", 245, "Invalid Server Response."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body + " " + std::to_string(c.status));
        auto handler = [c](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            if (!c.body.empty()) res.set_content(c.body, "application/json");
        };
        // Both routes are registered again in each round, so the newest handler has to replace the
        // earlier one for the codes to match.
        service.route("POST", "/api/auths", handler);
        service.route("GET", "/api/account", handler);
        // Without clearing, an entry left by an earlier case could satisfy the log checks below.
        log.clear();
        auto outcome = run(c.webToken, account);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, "io.orvelt.OrveltUserServiceImpl");
        EXPECT_EQ(outcome.error->code, c.code);
        EXPECT_EQ(outcome.error->description, c.description);
        EXPECT_FALSE(outcome.token || outcome.user);
        // The logged function name is a fixed text that must match the operation, so renaming it
        // in the service breaks this check.
        std::string function =
            c.webToken ? "receiveWebToken(with:success:failure:)" : "receiveUserInfo(with:success:failure:)";
        EXPECT_TRUE(
            log.contains("*********** ERROR ***********\nFile: OrveltUserService.cpp\nFunction: " + function))
            << log.text();
        EXPECT_TRUE(log.contains("Code: " + std::to_string(c.code)));
    }
}

TEST_F(UserServiceTest, ATransportErrorComesThroughUnchanged) {
    // The address in use was set while the service ran, so the request goes to a port where nobody
    // listens any more.
    service.stop();
    auto outcome = run(false, account);
    ASSERT_TRUE(outcome.error);
    // The error keeps the transport's own domain and code instead of being wrapped in the
    // service's domain, though it is still logged under the operation's name.
    EXPECT_EQ(outcome.error->domain, plat::URLError::kDomain);
    EXPECT_EQ(outcome.error->code, plat::URLError::cannotConnectToHost);
    EXPECT_TRUE(log.contains("Function: receiveUserInfo(with:success:failure:)"));
}

TEST_F(UserServiceTest, RequestsRedirectedFromHttpsToPlainHttpSendNothingThere) {
    orvtest::SecureStandInService secure;
    ASSERT_TRUE(secure.start());
    acceptToken();  // the plain server would answer
    // Replaces the plain address that SetUp chose, so both operations now begin over HTTPS.
    ServiceAddress::setInUse(secure->baseURL());
    // 307 and 308 keep the method and body, while clients commonly turn a POST into a GET on 302,
    // so both ways of following are covered.
    for (int status : {307, 302, 308}) {
        SCOPED_TRACE(status);
        for (const auto& [method, path] : {std::pair{"POST", "/api/auths"}, std::pair{"GET", "/api/account"}}) {
            // The path is copied into the handler, which is called after this loop has ended.
            secure->route(method, path, [this, status, path = std::string(path)](const httplib::Request&, httplib::Response& res) {
                res.status = status;
                res.set_header("Location", service.baseURL() + path);
            });
        }
        for (bool webToken : {true, false}) {
            UserOutcome o = run(webToken, account);
            ASSERT_TRUE(o.error);
            // The refusal surfaces as a transport error, not as a bad reply from the service.
            EXPECT_EQ(o.error->domain, plat::URLError::kDomain);
            EXPECT_FALSE(o.token || o.user);
        }
    }
    // Three statuses times two operations make six requests to the secure server. The zero below
    // shows that no redirect was followed, so the token did not travel in plain text.
    EXPECT_EQ(secure->requestCount(), 6u);
    EXPECT_EQ(service.requestCount(), 0u);
}
