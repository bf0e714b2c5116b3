#include <gtest/gtest.h>
#include <boost/json.hpp>
#include <future>

#include "foundation/Bundle.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "realtime/tracking/TrackerService.h"
#include "service/ServiceConfiguration.h"
#include "testing/service/EventRoutes.h"
#include "testing/service/StandInService.h"

using namespace mirelo;

namespace {

// An https stand-in that counts as the production host: its address starts with "https://127".
class UsageEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved first, because googletest runs TearDown even when an assertion in SetUp fails, and
        // TearDown restores this value.
        previous_ = plat::Bundle::main();
        plat::Bundle::setMain(plat::Bundle::withInfo(
            {{"OrveltProductionHost", plat::Value("127.0.0.1")}, {"CFBundleShortVersionString", plat::Value("8.1")}}));
        ASSERT_TRUE(secure_.start());
        ServiceAddress::setInUse((*secure_).baseURL());
    }
    void TearDown() override {
        ServiceAddress::reset();
        plat::Bundle::setMain(previous_);
    }
    orvtest::StandInService& service() { return *secure_; }

    // Sends and waits for the reply's outcome (or for the request, when the reply is a success).
    std::optional<plat::Error> send(const std::string& name, const std::shared_ptr<IntercomMetaData>& metadata,
                                    std::shared_ptr<Account> account = nullptr) {
        if (!account) account = std::make_shared<Account>("secret-token", "r", 3600, "Bearer");
        // Held by shared_ptr because std::function needs a copyable callable and a promise can
        // only be moved. The shared ownership also keeps the promise alive for a completion that
        // comes after the wait below has ended.
        auto done = std::make_shared<std::promise<plat::Error>>();
        auto future = done->get_future();
        // Read before sending, so the wait asks for exactly one more request, whatever the test
        // has sent already.
        auto before = service().requestCount();
        IntercomService::shared().send(name, account, metadata, [done](const plat::Error& error) { done->set_value(error); });
        EXPECT_TRUE(service().waitForRequests(before + 1, 10));
        // A success calls nothing: the reply has had its time once a failure would have come.
        if (future.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready) return future.get();
        return std::nullopt;
    }
    // The metadata keys of the last request as jq reads them.
    std::string lastMetadataKeys() {
        // Having an outside program read the body checks that it is valid JSON without relying on
        // the code under test. Sorting makes the result independent of key order, and -c puts it
        // on one line, which is cut at the newline.
        auto folder = plat::fs::makeTemporaryDirectory("usage-event");
        auto file = folder + "/event.json";
        plat::fs::writeAtomically(file, std::string_view(service().requests().back().body));
        auto result = plat::runProcess("/usr/bin/jq", {"-c", ".metadata | keys_unsorted | sort", file});
        plat::fs::removeItem(folder);
        return result ? result->output.substr(0, result->output.find('\n')) : "jq failed";
    }

    std::shared_ptr<plat::Bundle> previous_;
    orvtest::SecureStandInService secure_;
};

}  // namespace

TEST_F(UsageEventsTest, ABareNameCarriesUserPlatformAndVersionWithTheTokenOnlyInAuthorization) {
    plat::LogCapture log;
    auto error = send("opened-project-xc", std::make_shared<IntercomMetaData>());
    ASSERT_FALSE(error) << error->description;
    auto request = service().requests().back();
    EXPECT_EQ(request.path, "/api/event");
    // Exactly these three keys: the unset fields must leave no key behind, not even one with a
    // null value.
    EXPECT_EQ(lastMetadataKeys(), R"(["platform","user","version"])");
    auto body = boost::json::parse(request.body).as_object();
    EXPECT_EQ(body["eventName"], "opened-project-xc");
    // The metadata had no user, so this is the name jsonProperties fills in.
    EXPECT_EQ(body["metadata"].as_object()["user"], "xcode-user");
    EXPECT_EQ(body["metadata"].as_object()["platform"], "ios");
    EXPECT_EQ(body["metadata"].as_object()["version"], "8.1");
    EXPECT_EQ(request.header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Accept-Charset"), "UTF-8");
    // rfind with position 0 can match only at the start, so this is a prefix test and the rest of
    // the User-Agent is left open.
    EXPECT_EQ(request.header("User-Agent")->rfind("OrveltXcodePlugin/8.1", 0), 0u);
    EXPECT_EQ(request.body.find("secret-token"), std::string::npos);
    EXPECT_FALSE(log.contains("secret-token"));
}

TEST_F(UsageEventsTest, AnErrorGivesItsDescriptionNeverACodeAndNoTokenTypeNoAuthorization) {
    auto metadata = std::make_shared<IntercomMetaData>();
    metadata->errorDescription = "It broke";
    metadata->user = "ann";
    // The account has a token but no token type, which must keep the Authorization header out
    // altogether.
    ASSERT_FALSE(send("updated-spots-xc", metadata, std::make_shared<Account>("t", "r", 3600, std::nullopt)));
    EXPECT_EQ(lastMetadataKeys(), R"(["error_description","platform","user","version"])");
    EXPECT_EQ(service().requests().back().header("Authorization"), std::nullopt);
}

TEST_F(UsageEventsTest, RepliesThatAreNoSuccessEndInTheCompletionAndTheLog) {
    plat::LogCapture log;
    // The HTTP status is 200 but the body says 403: the refusal has to be found in the JSON.
    orvtest::EventRoutes::setReply(service(), {200, "application/json", R"({"status":403})"});
    auto refused = send("merged-fonts-xc", std::make_shared<IntercomMetaData>());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->domain, "Can't to add project");
    EXPECT_TRUE(log.contains("CODE ERROR: "));
    // The body alone would be a success, so the error can come only from the missing content type.
    orvtest::EventRoutes::setReply(service(), {200, std::nullopt, R"({"status":200})"});
    auto untyped = send("merged-fonts-xc", std::make_shared<IntercomMetaData>());
    ASSERT_TRUE(untyped) << "a 200 without Content-Type is not JSON";
    EXPECT_EQ(untyped->domain, "Account Error");
}

TEST_F(UsageEventsTest, NothingGoesToAPlainOrAnotherHost) {
    orvtest::StandInService plain;
    ASSERT_TRUE(plain.start());
    auto before = service().requestCount();
    for (const std::string& host : std::vector<std::string>{plain.baseURL(), "https://staging.orvelt.io"}) {
        ServiceAddress::setInUse(host);
        IntercomService::shared().send("opened-project-xc", std::make_shared<Account>("t", "r", 3600, "Bearer"),
                                       std::make_shared<IntercomMetaData>());
    }
    EXPECT_TRUE(IntercomService::isProductionHost("HTTPS://127.0.0.1"));
    EXPECT_FALSE(IntercomService::isProductionHost("http://127.0.0.1"));
    // Without the Info.plist entry the default host applies, and its first label gives the marker.
    plat::Bundle::setMain(plat::Bundle::withInfo({}));
    EXPECT_EQ(IntercomService::productionMarker(), "https://app");
    // Nothing signals that an event was dropped, so the test allows time for a request to arrive
    // before it compares the counts.
    EXPECT_FALSE(plain.waitForRequests(1, 0.5));
    EXPECT_EQ(service().requestCount(), before);
}

TEST_F(UsageEventsTest, WithoutASignedInPluginNothingIsSent) {
    // Two ways of having no account: no delegate at all, then a delegate whose controller is gone.
    // The tracker is a singleton, so the second delegate stays set after this test.
    TrackerService::shared().setDelegate(nullptr);
    TrackerService::shared().track("logged-in-user-xc");
    TrackerService::shared().setDelegate([] { return std::shared_ptr<AuthController>(); });
    TrackerService::shared().track("logged-in-user-xc");
    EXPECT_FALSE(service().waitForRequests(1, 0.5));
}
