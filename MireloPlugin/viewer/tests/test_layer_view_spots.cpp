// Spots on the canvas: placing drafts, selecting, dragging and saving a moved spot to the
// stand-in service, and what the user is told when that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>

#include "foundation/Bundle.h"
#include "foundation/Files.h"
#include "foundation/Notification.h"
#include "foundation/Process.h"
#include "foundation/UserNotificationCenter.h"
#include "realtime/tracking/TrackerService.h"
#include "reporting/Reporting.h"
#include "service/AuthController.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "testing/TestSupport.h"
#include "testing/service/SpotRoutes.h"
#include "testing/service/StandInService.h"
#include "utilities/defaults/OrveltUserDefaults.h"
#include "viewer/tests/LayerViewFixture.h"

namespace {

using mirelo::MireloSpotItem;
using viewertest::CanvasWindow;

struct SpotPluginHost : mirelo::CanvasPluginHost {
    std::shared_ptr<mirelo::AuthController> authController;
    std::shared_ptr<mirelo::AuthController> auth() const override { return authController; }
    bool isServiceReachable() const override { return true; }
    std::shared_ptr<plat::Window> mainWindow() const override { return nullptr; }
};

// Over https to a stand-in that counts as the production host, so that usage events go out too.
class CanvasSpots : public ::testing::Test {
protected:
    // Order matters: the bundle settings come first, then the service is started, since its base
    // URL is needed for the address in use, then the account and the trackers. The canvas comes
    // last, when what its spots need is in place.
    void SetUp() override {
        ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/.orvelt"));
        store = std::make_unique<mirelo::OrveltUserDefaults>(home.path());
        // The main bundle is shared by the whole process. It is kept here and put back in
        // TearDown, so later tests do not see the altered settings.
        previousBundle = plat::Bundle::main();
        auto info = previousBundle ? previousBundle->infoDictionary() : plat::Dictionary{};
        info["OrveltProductionHost"] = plat::Value("127.0.0.1");
        info["OrveltAPIBaseURL"] = plat::Value("/api");
        plat::Bundle::setMain(plat::Bundle::withInfo(info, previousBundle ? previousBundle->bundlePath() : ""));
        mirelo::ServiceAddress::reset();
        ASSERT_TRUE(secure.start());
        routes = orvtest::SpotRoutes::install(service());
        routes->acceptAccessToken("access-1");
        mirelo::ServiceAddress::setInUse(service().baseURL());
        host->authController =
            std::make_shared<mirelo::AuthController>(mirelo::AuthController::Dependencies{store.get(), nullptr, {}});
        // The access token is the one the routes were told to accept, so requests succeed unless a
        // test makes them fail.
        host->authController->setNewAccount(std::make_shared<mirelo::Account>("access-1", "refresh-1", 3600, "Bearer"));
        // The tracker's delegate shares ownership of the controller, which in turn holds a plain
        // pointer to the store. TearDown clears the delegate so that the controller does not
        // outlive the store.
        mirelo::TrackerService::shared().setDelegate([auth = host->authController] { return auth; });
        plat::reporting::AnalyticsClient::shared().reset();
        plat::reporting::AnalyticsClient::shared().start("spots-test");
        w = std::make_unique<CanvasWindow>("spots1");
        w->controller->mireloPlugin = host;
        w->canvas->hasSpotsDisplayed = true;
        plat::UserNotificationCenter::defaultCenter().clear();
    }
    void TearDown() override {
        // The canvas goes first, while the tracker, the bundle and the service address it may use
        // are still set.
        w.reset();
        mirelo::TrackerService::shared().setDelegate({});
        plat::reporting::AnalyticsClient::shared().reset();
        plat::Bundle::setMain(previousBundle);
        mirelo::ServiceAddress::reset();
    }

    mirelo::MireloSpotItemPtr savedSpot(double x, double y) {
        // The constructor takes the top before the left, hence y before x. The id given here makes
        // this a saved spot, unlike the drafts placed by a press.
        auto spot = std::make_shared<MireloSpotItem>("s1", "Fix", 1, "bundle-1", "ann", "#00FF00", y, x, std::nullopt,
                                                     std::nullopt, std::nullopt);
        w->outline->panel->held.push_back(spot);
        return spot;
    }
    // Drags the spot at `from` to `to` and releases without a click.
    void dragSpot(plat::Point from, plat::Point to) {
        w->press(from.x, from.y);
        w->drag((from.x + to.x) / 2, (from.y + to.y) / 2);
        w->drag(to.x, to.y);
        w->release(to.x, to.y, 0, 0);
    }
    // Filters by title and text, because other notifications may be delivered to the same shared
    // centre.
    std::vector<plat::UserNotification> failures() const {
        std::vector<plat::UserNotification> out;
        for (const auto& n : plat::UserNotificationCenter::defaultCenter().delivered())
            if (n.title == "Orvelt Plugin" && n.informativeText == mirelo::LayerView::kSpotUpdateFailedText)
                out.push_back(n);
        return out;
    }

    // Members are destroyed from the last to the first: the canvas and host go before the service,
    // the store and finally the home directory that the store was given.
    orvtest::TempHome home;
    std::unique_ptr<mirelo::OrveltUserDefaults> store;
    orvtest::SecureStandInService secure;
    orvtest::StandInService& service() { return *secure; }
    std::shared_ptr<plat::Bundle> previousBundle;
    std::shared_ptr<orvtest::SpotRoutes> routes;
    std::shared_ptr<SpotPluginHost> host = std::make_shared<SpotPluginHost>();
    std::unique_ptr<CanvasWindow> w;
};

TEST_F(CanvasSpots, APlacementInTheMarginLandsOnTheEdgeAndReplacesTheDraft) {
    w->canvas->addSpotMode = true;
    // The press lies 30 left of the design and is moved to x = 0 while y is kept. Placing a spot
    // also turns the mode off, so it must be switched on again for the next one.
    w->press(-30, 100);
    ASSERT_EQ(w->outline->panel->held.size(), 1u);
    auto first = w->outline->panel->held.front();
    EXPECT_TRUE(first->isDraft);
    EXPECT_EQ(first->center, (plat::Point{0, 100}));
    EXPECT_EQ(first->bundle, "bundle-1");
    EXPECT_EQ(first->color, "#E42B27");
    EXPECT_FALSE(w->canvas->addSpotMode);
    EXPECT_EQ(w->outline->panel->chatsOpened, std::vector<mirelo::MireloSpotItemPtr>{first});

    auto saved = savedSpot(150, 150);
    w->canvas->addSpotMode = true;
    // The design is 200 high, so y = 250 becomes 200. The new draft takes the place of the first
    // one, and the saved spot between them is left alone.
    w->press(190, 250);
    auto& held = w->outline->panel->held;
    ASSERT_EQ(held.size(), 2u) << "one draft at a time";
    EXPECT_EQ(held[0], saved);
    EXPECT_TRUE(held[1]->isDraft);
    EXPECT_EQ(held[1]->center, (plat::Point{190, 200}));
    EXPECT_EQ(service().requestCount(), 0u);
}

TEST_F(CanvasSpots, AClickOpensTheChatAndADragClosesItAndSavesThePlace) {
    auto spot = savedSpot(100, 150);
    w->click(100, 150);
    EXPECT_EQ(w->outline->panel->chatsOpened, std::vector<mirelo::MireloSpotItemPtr>{spot});
    EXPECT_TRUE(spot->isSelected);
    EXPECT_EQ(w->outline->panel->chatsClosed, 0);

    w->press(100, 150);
    w->drag(50, 100);
    // The chat count is read after one drag event, before the release, to show that the closing
    // does not wait for the end of the move.
    EXPECT_EQ(w->outline->panel->chatsClosed, 1) << "the first drag event closes the chat";
    // The fractions are there to show how the place is sent: 12.7 and 40.2 go out as the strings
    // 12 and 40, cut off and not rounded.
    w->drag(12.7, 40.2);
    w->release(12.7, 40.2, 0, 0);
    ASSERT_TRUE(service().waitForRequests(1));
    auto sent = service().requests().front();
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.path, "/api/spots/s1");
    const std::string bodyFile = home.path() + "/body.json";
    ASSERT_TRUE(plat::fs::writeAtomically(bodyFile, sent.body));
    // jq sorts the keys and prints them on one line, so the body can be compared as text whatever
    // order its keys were written in. The newline in the expected text is jq's own.
    auto jq = plat::runProcess("/usr/bin/jq", {"-c", "-S", ".", bodyFile});
    ASSERT_TRUE(jq);
    EXPECT_EQ(jq->output, R"({"bundle":"bundle-1","id":"s1","position":{"left":"12","top":"40"},"title":""})" "\n");
    plat::RunLoop::drain();
    EXPECT_TRUE(failures().empty());
    // The save is counted: the usage event without an error, and the analytics event.
    ASSERT_TRUE(service().waitForRequests(2));
    auto event = boost::json::parse(service().requests().at(1).body).as_object();
    EXPECT_EQ(event["eventName"], "updated-spots-xc");
    EXPECT_FALSE(event["metadata"].as_object().contains("error_description"));
    const auto tracked = plat::reporting::AnalyticsClient::shared().trackedEvents();
    EXPECT_EQ(std::count(tracked.begin(), tracked.end(), "UpdateSpots"), 1);
}

TEST_F(CanvasSpots, ADraftMovesButSendsNothing) {
    w->canvas->addSpotMode = true;
    // This press places the draft and is not released. The drag that follows starts with its own
    // press on the same point, which now finds the draft there.
    w->press(100, 150);
    auto draft = w->outline->panel->held.front();
    dragSpot({100, 150}, {60, 60});
    EXPECT_EQ(draft->center, (plat::Point{60, 60}));
    // Pending work is run before counting, so that a request or a failure message put off to the
    // main loop would be noticed.
    plat::RunLoop::drain();
    EXPECT_EQ(service().requestCount(), 0u);
    EXPECT_TRUE(failures().empty());
}

TEST_F(CanvasSpots, AFailedSaveTellsTheUserOnceAndARejectedTokenOnlySignsOut) {
    savedSpot(100, 150);
    routes->failWith(500);
    dragSpot({100, 150}, {120, 150});
    ASSERT_TRUE(orvtest::pumpUntil([&] { return !failures().empty(); }));
    // Draining after the first message appeared gives a second one the chance to arrive; the exact
    // count of 1 would otherwise prove little.
    plat::RunLoop::drain();
    EXPECT_EQ(failures().size(), 1u);
    ASSERT_TRUE(service().waitForRequests(2));
    auto event = boost::json::parse(service().requests().at(1).body).as_object();
    EXPECT_EQ(event["eventName"], "updated-spots-xc");
    EXPECT_TRUE(event["metadata"].as_object().contains("error_description")) << "the failure goes with the event";

    // The earlier failure is cleared so that the empty list at the end speaks for the rejected
    // token alone. The recorder starts before the drag, or it could miss the notification.
    plat::UserNotificationCenter::defaultCenter().clear();
    plat::NotificationCenter::Recorder recorder;
    routes->failWith(401);
    // The drag starts from (120, 150), so the spot stayed where it was dropped although saving it
    // had failed.
    dragSpot({120, 150}, {140, 150});
    ASSERT_TRUE(orvtest::pumpUntil(
        [&] { return recorder.count(mirelo::kDidPerformUnauthorizedRequestNotification) > 0; }));
    plat::RunLoop::drain();
    EXPECT_TRUE(failures().empty());
}

TEST_F(CanvasSpots, WithoutAnAccountNoRequestGoesOutAndTheUserIsTold) {
    // Without an account the save fails before anything is sent. The user gets the same message as
    // for a failed reply.
    host->authController->logout();
    savedSpot(100, 150);
    dragSpot({100, 150}, {120, 150});
    plat::RunLoop::drain();
    EXPECT_EQ(service().requestCount(), 0u);
    EXPECT_EQ(failures().size(), 1u);
}

}  // namespace

namespace {

// A spot moved in one session whose reply lands after a log-out and the next user's sign-in: its
// usage event is not sent under the next user (nor at all), and its failure is not shown to them.
TEST_F(CanvasSpots, ASpotUpdatesUsageEventAfterALogOutIsNotSentUnderTheNextUser) {
    savedSpot(100, 150);
    // While this handle is alive the reply is held back, which leaves time to change the user
    // between the request and its answer.
    auto held = routes->hold();
    dragSpot({100, 150}, {40, 60});
    ASSERT_TRUE(service().waitForRequests(1));
    ASSERT_EQ(service().requests().front().path, "/api/spots/s1");

    plat::LogCapture log;
    // The log-out comes before the new sign-in, and both before the reply is let go, so the answer
    // arrives in a session it does not belong to.
    host->authController->logout();
    host->authController->setNewAccount(std::make_shared<mirelo::Account>("access-2", "refresh-2", 3600, "Bearer"));
    held.reset();
    ASSERT_TRUE(orvtest::pumpUntil([&] { return service().requests().front().status != 0; }));
    // The reply's handler has had its time: a second request would be the usage event.
    EXPECT_FALSE(service().waitForRequests(2, 1.0)) << service().requests().back().body;
    // The count alone would not tell whose token was used, so the requests seen are also checked
    // for the second user's.
    for (const auto& request : service().requests())
        EXPECT_NE(request.header("Authorization"), std::optional<std::string>("Bearer access-2")) << request.path;
    plat::RunLoop::drain();
    EXPECT_TRUE(failures().empty());
    // The log line shows that the reply did arrive and was dropped because its session had ended.
    // Silence alone could also mean that it was never handled.
    EXPECT_TRUE(orvtest::pumpUntil([&] {
        return log.contains("Dropped the reply of PUT /api/spots/s1: its sign-in session has ended");
    })) << log.text();
}

}  // namespace
