#include <gtest/gtest.h>

#include <cmath>
#include <future>

#include "foundation/Json.h"
#include "foundation/Notification.h"
#include "dispatch/Dispatch.h"
#include "service/MireloSpotItem.h"
#include "service/MireloSpotsService.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "testing/service/SpotRoutes.h"
#include "testing/service/StandInService.h"

using namespace mirelo;
using namespace std::chrono_literals;

namespace {

// Goes through the JSON text and back, so the checks see what would be sent.
boost::json::object spotJSON(const Serializable& spot) { return boost::json::parse(jsonString(spot)).as_object(); }

std::shared_ptr<MireloSpotItem> spotFrom(const char* json) {
    return MireloSpotItem::initWithJSON(boost::json::parse(json).as_object());
}

}  // namespace

TEST(SpotRecord, ReadsEveryMemberAndFallsBackPerMember) {
    auto full = spotFrom(R"({"id":"s1","title":"Fix","number":4,"bundle":{"id":"B"},"user":"ann","hex":"#00FF00",
                             "position":{"left":12.5,"top":40},"createdAt":"c","updatedAt":"u","message":"hi"})");
    EXPECT_EQ(full->id, "s1");
    EXPECT_EQ(full->title, "Fix");
    EXPECT_EQ(full->spotNumber, 4);
    EXPECT_EQ(full->bundle, "B");
    EXPECT_EQ(full->user, "ann");
    EXPECT_EQ(full->color, "#00FF00");
    ASSERT_TRUE(full->center);
    EXPECT_EQ(full->center->x, 12.5);
    EXPECT_EQ(full->center->y, 40);
    EXPECT_EQ(full->createdAt, "c");
    EXPECT_EQ(full->updatedAt, "u");
    // The input does hold "message":"hi", so this shows that reading drops it on purpose.
    EXPECT_FALSE(full->message) << "a read spot has no first message";
    EXPECT_FALSE(full->isDraft);
    // The default colour stands beside the spot's own one: reading "#00FF00" into color leaves it
    // as it was.
    EXPECT_EQ(full->defaultHex, "#E42B27");
    // The bundle may come as an object with an id, as above, or as a plain string.
    EXPECT_EQ(spotFrom(R"({"bundle":"B"})")->bundle, "B");

    // Every member here has a wrong type or is incomplete: a number given as text, a colour given
    // as a number, a position without top, a bundle id that is no string. Each is dropped by
    // itself without failing the whole record.
    auto sparse = spotFrom(R"({"number":"4","hex":7,"position":{"left":3},"bundle":{"id":5}})");
    EXPECT_EQ(sparse->id, "");
    EXPECT_EQ(sparse->title, "");
    EXPECT_FALSE(sparse->spotNumber);
    EXPECT_FALSE(sparse->color);
    EXPECT_FALSE(sparse->center);
    EXPECT_FALSE(sparse->bundle);
    auto written = spotJSON(*sparse);
    // The id and title are written even when empty, whereas absent optional members are left out.
    EXPECT_EQ(written, (boost::json::object{{"id", ""}, {"title", ""}})) << "no position without both coordinates";

    // A position beyond any design, from another program, is no position.
    for (const char* position : {R"({"left":1e300,"top":4})", R"({"left":4,"top":-1e300})", R"({"left":1e7,"top":1.0000001e7})"})
        EXPECT_FALSE(spotFrom((std::string(R"({"id":"s","position":)") + position + "}").c_str())->center) << position;
    // The limit is inclusive: exactly 1e7 in either direction is kept, while 1.0000001e7 above is
    // refused.
    auto edge = spotFrom(R"({"id":"s","position":{"left":-1e7,"top":1e7}})");
    ASSERT_TRUE(edge->center);
    EXPECT_EQ(*edge->center, (plat::Point{-1e7, 1e7}));
}

TEST(SpotRecord, WritesWholeNumberTextsTowardZero) {
    // The coordinates are passed with top before left: 40.2 becomes top "40" and 12.7 becomes left
    // "12".
    MireloSpotItem moved("s9", std::nullopt, std::nullopt, "B", std::nullopt, std::nullopt, 40.2, 12.7, std::nullopt,
                         std::nullopt, std::nullopt);
    EXPECT_EQ(spotJSON(moved), (boost::json::object{{"id", "s9"},
                                                   {"bundle", "B"},
                                                   {"title", ""},
                                                   {"position", {{"top", "40"}, {"left", "12"}}}}));
    // A null left marks a case in which no position may be written.
    struct Case {
        double x, y;
        const char* left;
        const char* top;
    };
    // Fractions are cut off, not rounded or floored, so -3.9 gives "-3" and 0.99 gives "0". A huge
    // value, NaN and infinity have no usable whole number, and a single such coordinate discards
    // the whole position.
    for (const Case& c : {Case{-3.9, 0.99, "-3", "0"}, Case{1e300, 1, nullptr, nullptr},
                          Case{std::nan(""), 1, nullptr, nullptr}, Case{INFINITY, 1, nullptr, nullptr}}) {
        // Setting the centre directly bypasses the range check done when reading, so position()
        // has to refuse bad values by itself.
        moved.center = plat::Point{c.x, c.y};
        auto p = moved.position();
        if (!c.left) {
            EXPECT_FALSE(p) << c.x;
            EXPECT_FALSE(spotJSON(moved).contains("position"));
            continue;
        }
        ASSERT_TRUE(p);
        EXPECT_EQ(p->left, c.left);
        EXPECT_EQ(p->top, c.top);
    }

    // A draft has an empty id and carries its first message, which is written out here although
    // reading a spot ignores that member.
    MireloSpotItem draft("", "", std::nullopt, "B", std::nullopt, "#E42B27", std::nullopt, 3.0, std::nullopt,
                         std::nullopt, "first");
    EXPECT_FALSE(draft.center) << "a centre needs both coordinates";
    EXPECT_EQ(spotJSON(draft).at("message"), "first");
    EXPECT_EQ(spotJSON(draft).at("hex"), "#E42B27");
}

namespace {

class SpotServiceTest : public ::testing::Test {
protected:
    // The order matters: the routes are in place before the service starts, and its base URL is
    // taken after the start, when the service is listening.
    void SetUp() override {
        routes = orvtest::SpotRoutes::install(service);
        routes->acceptAccessToken("t0k");
        ASSERT_TRUE(service.start());
        ServiceAddress::setInUse(service.baseURL());
    }

    // Sends the request and reads its reply the way the canvas does.
    std::optional<std::optional<plat::Error>> sendUpdate(const plat::URLRequest& request) {
        // Two promises are needed because the handler may report nothing. The outcome is set when
        // it reports, and finished is set after it returns in either case, so waiting on finished
        // does not hang on a silent reply.
        std::promise<std::optional<plat::Error>> outcome;
        std::promise<void> finished;
        plat::URLSession::shared()
            ->dataTask(request,
                       [&](auto data, auto response, auto error) {
                           MireloSpotsService::handleUpdateReply(data, response, error,
                                                                 [&](auto e) { outcome.set_value(e); });
                           finished.set_value();
                       })
            ->resume();
        EXPECT_EQ(finished.get_future().wait_for(10s), std::future_status::ready);
        auto result = outcome.get_future();
        // The outer optional tells whether anything was reported, the inner one whether that was
        // an error. An empty outer value means silence, and a filled outer value with an empty
        // inner one means success.
        if (result.wait_for(0s) != std::future_status::ready) return std::nullopt;
        return result.get();
    }

    std::shared_ptr<Account> account = std::make_shared<Account>("t0k", "r", 3600, "Bearer");
    orvtest::StandInService service;
    std::shared_ptr<orvtest::SpotRoutes> routes;
};

}  // namespace

TEST_F(SpotServiceTest, MovedSpotIsPutToItsOwnEscapedAddress) {
    // Slashes in an id are escaped, so "a/../b" remains one path segment and cannot climb to
    // another address.
    EXPECT_EQ(MireloSpotsService::spotAddress("a/../b"), service.baseURL() + "/api/spots/a%2F..%2Fb");
    MireloSpotItem moved("s 1", std::nullopt, std::nullopt, "B", std::nullopt, std::nullopt, 40.2, 12.7,
                         std::nullopt, std::nullopt, std::nullopt);
    auto address = MireloSpotsService::spotAddress(moved.id);
    ASSERT_TRUE(address);
    auto request = MireloSpotsService::makeRequest(*address, jsonString(moved), account, SpotRequestMethod::put);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->timeoutInterval(), 30);
    auto outcome = sendUpdate(*request);
    // The first check asks for a report, the second for a report without an error.
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(*outcome) << (*outcome)->domain;
    auto sent = service.requests().back();
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.target, "/api/spots/s%201");
    EXPECT_EQ(sent.header("Authorization"), "Bearer t0k");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(boost::json::parse(sent.body).at("position"), (boost::json::object{{"top", "40"}, {"left", "12"}}));
}

// A text that is no URL, a missing account and an account without a token type each yield no
// request at all, so nothing can be sent unauthorised. A missing body is no obstacle, as the
// delete request shows.
TEST_F(SpotServiceTest, NoRequestWithoutAddressOrToken) {
    EXPECT_FALSE(MireloSpotsService::makeRequest("not a url", std::nullopt, account, SpotRequestMethod::put));
    EXPECT_FALSE(MireloSpotsService::makeRequest(service.baseURL(), std::nullopt, nullptr, SpotRequestMethod::put));
    auto noType = std::make_shared<Account>("t0k", "r", 3600, std::nullopt);
    EXPECT_FALSE(MireloSpotsService::makeRequest(service.baseURL(), std::nullopt, noType, SpotRequestMethod::put));
    auto del = MireloSpotsService::makeRequest(service.baseURL(), std::nullopt, account, SpotRequestMethod::del);
    ASSERT_TRUE(del);
    EXPECT_EQ(del->httpMethod(), "DELETE");
}

TEST_F(SpotServiceTest, UpdateRepliesAreReadInOrder) {
    auto url = *plat::URL::fromString(service.baseURL());
    // A null type builds a response without a Content-Type header.
    auto reply = [&](int status, const char* type) {
        plat::HTTPHeaders headers;
        if (type) headers.push_back({"Content-Type", type});
        return std::make_shared<plat::HTTPURLResponse>(url, status, headers);
    };
    auto bytes = [](std::string_view s) { return plat::Data(s.begin(), s.end()); };
    struct Case {
        std::optional<plat::Data> data;
        std::shared_ptr<plat::HTTPURLResponse> response;
        std::optional<plat::Error> transport;
        bool reported;
        std::optional<std::string> domain;  // of the reported error; none: success
    };
    const plat::Error lost{"NSURLErrorDomain", -1005, "lost", {}};
    // With no response at all, a transport error is kept silent, but the same error beside a good
    // response is reported. A good response without data counts as success. A body whose root is
    // no object gives "Account Error", while an object with a wrong "data" member or an inner
    // status of 403 gives "Can't add annotation", even though the HTTP status is 200.
    const std::vector<Case> cases = {
        {std::nullopt, nullptr, lost, false, std::nullopt},
        {bytes("{}"), reply(500, "application/json"), std::nullopt, true, "Account Error"},
        {bytes("{}"), reply(200, "text/html"), std::nullopt, true, "Account Error"},
        {bytes("{}"), reply(200, "application/json"), lost, true, "NSURLErrorDomain"},
        {std::nullopt, reply(200, "application/json"), std::nullopt, true, std::nullopt},
        {bytes("[1]"), reply(200, "application/json"), std::nullopt, true, "Account Error"},
        {bytes(R"({"status":200,"data":{"id":"s"}})"), reply(200, "application/json"), std::nullopt, true, std::nullopt},
        {bytes(R"({"status":200,"data":[]})"), reply(200, "application/json"), std::nullopt, true, "Can't add annotation"},
        {bytes(R"({"status":403,"data":{}})"), reply(200, "application/json"), std::nullopt, true, "Can't add annotation"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        int calls = 0;
        std::optional<plat::Error> got;
        // Calls are counted, so a handler that reported twice would fail as well as one that
        // stayed silent.
        MireloSpotsService::handleUpdateReply(c.data, c.response, c.transport, [&](auto e) {
            ++calls;
            got = e;
        });
        EXPECT_EQ(calls, c.reported ? 1 : 0) << i;
        EXPECT_EQ(got ? std::optional<std::string>(got->domain) : std::nullopt, c.domain) << i;
    }
}

TEST_F(SpotServiceTest, RejectedTokenPostsTheUnauthorizedNoticeOnly) {
    // The recorder has to exist before the request is sent, so that it is there when the notice is
    // posted.
    plat::NotificationCenter::Recorder recorder;
    auto stale = std::make_shared<Account>("old", "r", 3600, "Bearer");
    auto request = MireloSpotsService::makeRequest(*MireloSpotsService::spotAddress("s1"), "{}", stale,
                                                   SpotRequestMethod::put);
    ASSERT_TRUE(request);
    EXPECT_FALSE(sendUpdate(*request)) << "no outcome is reported";
    // Lets work queued on the run loop finish before the notices are counted.
    plat::RunLoop::drain();
    EXPECT_EQ(recorder.count(kDidPerformUnauthorizedRequestNotification), 1u);
}
