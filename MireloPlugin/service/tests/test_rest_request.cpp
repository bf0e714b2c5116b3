#include <gtest/gtest.h>

#include <future>

#include "foundation/Bundle.h"
#include "foundation/Notification.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "service/UserAgent.h"
#include "testing/service/StandInService.h"

using namespace mirelo;
using orvtest::RecordedRequest;
using orvtest::StandInService;
using namespace std::chrono_literals;

namespace {

class RestRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(AppVersion::shortVersion(), "2.1") << "the build's bundle sets the version";
        ASSERT_EQ(AppVersion::build(), "305");
        plat::ProcessInfo::setOperatingSystemVersion(plat::OperatingSystemVersion{10, 15, 7});
        UserAgent::setEnvironment({});
        service.route("GET", "/api/things", [](const httplib::Request&, httplib::Response& res) {
            StandInService::replyJSON(res, 200, R"({"status":200,"data":[]})");
        });
        ASSERT_TRUE(service.start());
        ServiceAddress::setInUse(service.baseURL());
    }
    // Both settings outlive the fixture object, so a 11.2.0 system or an Xcode lookup left by one
    // test would show up in the User-Agent of the next.
    void TearDown() override {
        UserAgent::setEnvironment({});
        plat::ProcessInfo::setOperatingSystemVersion(std::nullopt);
    }

    // Sends the request on the shared session and gives what the service received.
    RecordedRequest send(const plat::URLRequest& request) {
        // The completion runs asynchronously, so the promise holds the test until the reply is in,
        // for at most 10 seconds. By then the service has recorded the request.
        std::promise<void> done;
        plat::URLSession::shared()->dataTask(request, [&](auto, auto, auto) { done.set_value(); })->resume();
        EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
        // The record grows over the whole test, so the last entry is the request just sent. With
        // nothing recorded, an empty request is returned and the caller's expectations fail,
        // rather than back() being called on an empty vector.
        auto all = service.requests();
        return all.empty() ? RecordedRequest{} : all.back();
    }

    plat::URL things() { return *plat::URL::fromString(*ServiceAddress::restAddress("/things")); }

    StandInService service;
};

}  // namespace

TEST_F(RestRequestTest, EveryRequestCarriesTheStandardFieldsInOrder) {
    auto r = send(makeRequest(things(), "Bearer", "t0k"));
    EXPECT_EQ(r.path, "/api/things");
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // The comparison is between vectors of pairs, so a changed order fails as much as a changed
    // value.
    EXPECT_EQ(r.restFields(), (Fields{{"User-Agent", "OrveltXcodePlugin/2.1 (Mac OS 10.15.7; 305)"},
                                         {"content-type", "application/json"},
                                         {"Accept-Charset", "UTF-8"},
                                         {"Authorization", "Bearer t0k"}}));

    // Changing the system and the environment between two requests shows that the User-Agent
    // follows the current values: 10.15.7 becomes 11.2.0, and the Xcode suffix appears once the
    // lookup finds a bundle for that identifier.
    plat::ProcessInfo::setOperatingSystemVersion(plat::OperatingSystemVersion{11, 2, 0});
    UserAgent::setEnvironment({[](const std::string& id) {
                                   return id == "com.apple.dt.Xcode"
                                              ? plat::Bundle::withInfo({{"CFBundleShortVersionString", "12.4"}})
                                              : nullptr;
                               }});
    r = send(makePublicRequest(things()));
    EXPECT_EQ(r.header("User-Agent"), "OrveltXcodePlugin/2.1 (Mac OS 11.2.0; 305) Xcode/12.4");
    EXPECT_FALSE(r.header("Authorization"));
}

TEST_F(RestRequestTest, AccountWithoutTokensSendsABlankAuthorizationButTheBundleListNone) {
    auto empty = std::make_shared<Account>(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    auto request = makeAccountRequest(things(), *empty);
    // With neither token type nor token, only the space that separates them is left.
    EXPECT_EQ(request.value("Authorization"), " ");
    EXPECT_EQ(request.cachePolicy(), plat::URLRequest::CachePolicy::useProtocolCachePolicy);
    EXPECT_FALSE(request.hasExplicitTimeout());
    auto r = send(request);
    // The count is asserted apart from the value, because an empty field and an absent one mean
    // different things here.
    ASSERT_EQ(r.headerCount("Authorization"), 1u);
    EXPECT_EQ(r.header("Authorization"), "");  // the field goes out; HTTP drops surrounding blanks

    auto list = makeBundleListRequest(*ServiceAddress::restAddress("/things"), empty);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->timeoutInterval(), 100);
    EXPECT_EQ(list->cachePolicy(), plat::URLRequest::CachePolicy::reloadIgnoringLocalAndRemoteCacheData);
    r = send(*list);
    // The bundle list leaves the field out altogether, so three of the four standard fields
    // remain.
    EXPECT_EQ(r.headerCount("Authorization"), 0u);
    EXPECT_EQ(r.restFields().size(), 3u);

    auto signedIn = std::make_shared<Account>("a", "r", 3600, "Bearer");
    EXPECT_EQ(makeBundleListRequest("https://h/x", signedIn)->value("Authorization"), "Bearer a");
}

// The cut drops everything from the spaced dash on, query included: "P - copy&limit=999" becomes
// "P" and the limit is lost. In the second case the dash sits in an earlier segment, so the spaces
// stay and no request can be made from the address.
TEST(RestRequestBuilders, BundleListAddressIsCutBeforeTheFirstSpacedDash) {
    struct Case {
        const char* address;
        std::optional<std::string> sent;
    } cases[] = {
        {"https://h/api/bundles?project=P - copy&limit=999", "https://h/api/bundles?project=P"},
        {"https://h/api/a - b/bundles?project=P&limit=999", std::nullopt},  // the cut touches only the last segment
        {"https://h/api/bundles?project=P&limit=999", "https://h/api/bundles?project=P&limit=999"},
    };
    for (const auto& c : cases) {
        auto request = makeBundleListRequest(c.address, nullptr);
        // Asserting that both sides agree on having a value makes it valid to dereference c.sent
        // inside the branch.
        ASSERT_EQ(request.has_value(), c.sent.has_value()) << c.address;
        if (request) {
            EXPECT_EQ(request->url().absoluteString(), *c.sent);
        }
    }
}

TEST(RestRequestBuilders, InviteIsAPostWithTheBody) {
    auto request = applyInviteBundle("https://h/api/bundles/invite", nullptr, R"({"token":"abc"})");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->httpMethod(), "POST");
    EXPECT_EQ(request->timeoutInterval(), 30);
    EXPECT_EQ(std::string(request->httpBody()->begin(), request->httpBody()->end()), R"({"token":"abc"})");
    // No account means no Authorization field, unlike an account without tokens, which gives a
    // blank one in makeAccountRequest.
    EXPECT_FALSE(request->value("Authorization"));
    EXPECT_FALSE(applyInviteBundle("https://h/bundles/a b", nullptr, "{}"));
}

// A missing response, a 2xx status and 401 all give the sign-in text; 404 and 500 give their
// status phrase. Domain and code stay the same throughout, so only the text tells the cases apart.
TEST(RestRequestBuilders, ErrorForResponse) {
    auto reply = [](int status) {
        return std::make_shared<plat::HTTPURLResponse>(*plat::URL::fromString("https://h/"), status, plat::HTTPHeaders{});
    };
    struct Case {
        std::shared_ptr<plat::HTTPURLResponse> response;
        const char* text;
    } cases[] = {
        {nullptr, "Invalid email or password"},
        {reply(200), "Invalid email or password"},
        {reply(299), "Invalid email or password"},
        {reply(401), "Invalid email or password"},
        {reply(404), "not found"},
        {reply(500), "internal server error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorForResponse(c.response), (plat::Error{"Account Error", 0, c.text, {}}));
    }
}

// Raw values match by exact case, so a lower-case first letter gives no error value. The numeric
// code is separate from that string.
TEST(RestRequestBuilders, BundlesServiceErrorRawValues) {
    EXPECT_EQ(mireloBundlesServiceErrorFromRawValue("HttpResponseError"), MireloBundlesServiceError::httpResponseError);
    EXPECT_EQ(mireloBundlesServiceErrorFromRawValue("httpResponseError"), std::nullopt);
    EXPECT_EQ(mireloBundlesServiceErrorFromRawValue("JsonError"), MireloBundlesServiceError::jsonError);
    auto error = toError(MireloBundlesServiceError::httpResponseError);
    EXPECT_EQ(error.domain, "OrveltXcode8.MireloBundlesServiceError");
    EXPECT_EQ(error.code, 4);
    EXPECT_EQ(toError(MireloBundlesServiceError::urlError).code, 2);
}

TEST(RestRequestBuilders, IdentifiersArePercentEncodedAsOneSegment) {
    EXPECT_EQ(percentEncodedIdentifier("5f1a-b_c.d~e"), "5f1a-b_c.d~e");
    EXPECT_EQ(percentEncodedIdentifier("a b/../c?d=e&f#g"), "a%20b%2F..%2Fc%3Fd%3De%26f%23g");
    // Dots pass unchanged inside a longer identifier, but one that is just ".." is encoded, since
    // as a bare path segment it would mean the parent directory.
    EXPECT_EQ(percentEncodedIdentifier(".."), "%2E%2E");
    // Encoding works on UTF-8 bytes, so this single character gives two escapes.
    EXPECT_EQ(percentEncodedIdentifier("\xC3\xA9"), "%C3%A9");
    auto url = plat::URL::fromString("https://h/api/bundles/" + percentEncodedIdentifier("x/../../admin") + "/versions");
    ASSERT_TRUE(url);
    // The path keeps its escapes, so the slashes in the identifier do not split it and "versions"
    // still follows directly after one segment.
    EXPECT_EQ(url->path(), "/api/bundles/x%2F..%2F..%2Fadmin/versions");
}

TEST(RestRequestBuilders, UnauthorizedNoticeIsPostedFromTheMainQueue) {
    plat::NotificationCenter::Recorder recorder;
    auto reply = std::make_shared<plat::HTTPURLResponse>(*plat::URL::fromString("https://h/"), 401, plat::HTTPHeaders{});
    std::thread worker([&] {
        // A 401 fails both tests listed; the verdict names the first.
        auto verdict = judgeReply(plat::Data{}, reply, std::nullopt, {ReplyTest::unauthorized, ReplyTest::status});
        EXPECT_EQ(verdict.failed, ReplyTest::unauthorized);
    });
    worker.join();
    // The worker has finished, yet nothing is posted until the main run loop is drained. Counting
    // before the drain proves that the notice was queued and not posted from the worker.
    EXPECT_EQ(recorder.count(kDidPerformUnauthorizedRequestNotification), 0u);
    plat::RunLoop::drain();
    auto posted = recorder.named(kDidPerformUnauthorizedRequestNotification);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(posted[0].onMainThread);
    EXPECT_FALSE(posted[0].notification.object);
    EXPECT_TRUE(posted[0].notification.userInfo.empty());
}

// The verdict names the first test in the list that fails. The 201 reply has no content type
// either, yet it is reported as a status failure because status comes earlier. The
// "Application/JSON" header passes, so the type is compared without regard to case.
TEST(RestRequestBuilders, RepliesAreJudgedInTheHandlersOrder) {
    auto url = *plat::URL::fromString("https://h/");
    auto json = std::make_shared<plat::HTTPURLResponse>(url, 200, plat::HTTPHeaders{{"Content-Type", "Application/JSON"}});
    auto html = std::make_shared<plat::HTTPURLResponse>(url, 200, plat::HTTPHeaders{{"Content-Type", "text/html"}});
    auto bare = std::make_shared<plat::HTTPURLResponse>(url, 201, plat::HTTPHeaders{});
    auto bytes = [](std::string_view s) { return plat::Data(s.begin(), s.end()); };
    std::vector<ReplyTest> all = {ReplyTest::transport, ReplyTest::status, ReplyTest::contentType, ReplyTest::bodyPresent,
                                  ReplyTest::envelope};
    // The envelope must be an object with a data key and a numeric status of 200: the string
    // "200", a missing data key and a top-level array each fail.
    EnvelopeRule dataAnd200{{"data"}, true};
    struct Case {
        std::optional<plat::Data> data;
        std::shared_ptr<plat::HTTPURLResponse> response;
        std::optional<plat::Error> error;
        std::optional<ReplyTest> failed;
    } cases[] = {
        {bytes(R"({"status":200,"data":[]})"), json, plat::Error{"x", 1, "", {}}, ReplyTest::transport},
        {bytes(R"({"status":200,"data":[]})"), bare, std::nullopt, ReplyTest::status},
        {bytes(R"({"status":200,"data":[]})"), html, std::nullopt, ReplyTest::contentType},
        {std::nullopt, json, std::nullopt, ReplyTest::bodyPresent},
        {bytes(R"({"status":"200","data":[]})"), json, std::nullopt, ReplyTest::envelope},
        {bytes(R"({"status":200})"), json, std::nullopt, ReplyTest::envelope},
        {bytes(R"([{"status":200,"data":[]}])"), json, std::nullopt, ReplyTest::envelope},
        {bytes(R"({"status":200,"data":[1]})"), json, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto verdict = judgeReply(c.data, c.response, c.error, all, dataAnd200);
        EXPECT_EQ(verdict.failed, c.failed);
        // A body is handed over only when no test failed, so a caller can't read one from a
        // rejected reply.
        EXPECT_EQ(verdict.body.has_value(), !c.failed);
    }
}
