// The sign-in state against the real Secret Service (gnome-keyring, started by scripts/test), its
// own defaults store over a temporary home, the loopback stand-in's token endpoint, and
// secret-tool and python3's plistlib as independent readers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <future>
#include <thread>

#include "clock/Clock.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/Process.h"
#include "service/AuthController.h"
#include "service/MireloOAuth.h"
#include "service/ServiceConfiguration.h"
#include "testing/TestSupport.h"
#include "testing/service/StandInService.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;
using orvtest::StandInService;

namespace {

// Expected exactly once in the error output of a run without a Secret Service.
const char* const kNoSecretService = "No Secret Service: sign-in tokens are kept in memory for this run only";
// Compared with the whole captured output of a signed-out launch, so the line break at its end
// counts.
const char* const kLoginError = "LOGIN ERROR: required key doesn't exist in local storage\n";

std::shared_ptr<Account> tokenSet(const std::string& access, const std::string& refresh,
                                  std::int64_t lifetime) {
    return std::make_shared<Account>(access, refresh, lifetime, "Bearer");
}

// secret-tool's answer for the README's attributes; nothing when it finds no item.
std::optional<std::string> keyringToken(const std::string& token, const std::string& folder) {
    // A separate process asks the keyring, so a token held only in the controller's memory does
    // not satisfy the check.
    auto r = plat::runProcess("/usr/bin/secret-tool", {"lookup", "token", token, "folder", folder});
    if (!r || r->exitStatus != 0) return std::nullopt;
    return r->output;
}

// The store file as python's plistlib reads it: key -> "type:value".
std::string plistlibView(const std::string& file) {
    // The type name is printed with the value because the kind of a stored value matters: the
    // number 3600 shows as "int:3600", the same digits as text as "str:3600".
    auto r = plat::runProcess(
        "/usr/bin/python3",
        {"-c",
         "import plistlib,sys,json;d=plistlib.load(open(sys.argv[1],'rb'));"
         "print(json.dumps({k:type(v).__name__+':'+str(v) for k,v in d.items()},sort_keys=True))",
         file});
    EXPECT_TRUE(r && r->exitStatus == 0) << (r ? r->errorOutput : "no python3");
    return r ? r->output : "";
}

// Moves on by one character after each hit, so overlapping hits count: "aa" is found twice in
// "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Gives each test a manual clock, a log capture, a temporary home with its own store, and a local
// service that the process-wide service address points to. A test launches controllers over that
// store and lists every token it uses in `tokens`, which TearDown() then looks for in the log.
class AuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings folder has to be there before the store is opened over the home.
        ASSERT_TRUE(plat::fs::createDirectory(folder));
        store = std::make_unique<OrveltUserDefaults>(home.path());
        ASSERT_TRUE(service.start());
        service.setClientCredentials(ClientCredentials::kClientId, ClientCredentials::clientSecret());
        // The address is shared by the whole process, so each test sets it anew, once its own
        // service has started.
        ServiceAddress::setInUse(service.baseURL());
    }

    void TearDown() override {
        // Covers only the tokens the test has listed, so a new test must add its own. Assigning to
        // `tokens` drops those that storeSet() added, which is why tests that call it insert
        // instead.
        for (const auto& token : tokens) EXPECT_FALSE(log.contains(token)) << "the log holds " << token;
    }

    // A new controller over the same store stands for a restart of the plugin in the same home.
    // Without a vault the controller is left to find its own.
    std::shared_ptr<AuthController> launch(std::shared_ptr<plat::TokenVault> vault = nullptr) {
        return std::make_shared<AuthController>(
            AuthController::Dependencies{store.get(), std::move(vault), {}});
    }

    // Writes a token set as another running copy would: tokens by the README's attributes.
    void storeSet(const std::string& access, const std::string& refresh, double expiresAfter,
                  plat::Value expiresIn = plat::Value(3600)) {
        tokens.push_back(access);
        tokens.push_back(refresh);
        // A vault object of its own writes the tokens, so the controller under test has to find
        // them in the keyring and cannot know them from memory.
        plat::TokenVault vault("io.orvelt.SignInToken", {"token", "folder"});
        vault.store({{"token", "accessToken"}, {"folder", folder}}, "test", access);
        vault.store({{"token", "refreshToken"}, {"folder", folder}}, "test", refresh);
        // The expiry counts from the manual clock and is independent of expiresIn: a set may carry
        // a lifetime of 3600 and still end in 300 s.
        store->set(plat::Value(plat::Date{clock->now() + expiresAfter}), "expirationDate");
        store->set(plat::Value("Bearer"), "tokenType");
        store->set(expiresIn, "expiresIn");
    }

    // Runs the refresh request for the controller: whether it succeeded, nothing when no callback
    // came within 20 s.
    static std::optional<bool> refresh(const std::string& refreshToken, const std::shared_ptr<AuthController>& controller) {
        // Shared with both callbacks, so one that comes after the 20 s wait still finds a live
        // promise.
        auto done = std::make_shared<std::promise<bool>>();
        MireloOAuthService::receiveToken(
            refreshToken, controller, [done](std::shared_ptr<Account>) { done->set_value(true); },
            [done](std::optional<plat::Error>) { done->set_value(false); });
        auto future = done->get_future();
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
        return future.get();
    }

    // The token endpoint answers `reply` once the returned promise is set (at most 10 s later).
    std::shared_ptr<std::promise<void>> holdTokenReply(std::string reply) {
        auto release = std::make_shared<std::promise<void>>();
        // A shared future can be copied into the route's handler and waited on by more than one
        // request.
        std::shared_future<void> released = release->get_future().share();
        service.route("POST", "/api/oauth/token",
                      [released, reply = std::move(reply)](const httplib::Request&, httplib::Response& res) {
                          // The limit keeps a test that fails before the release from blocking the
                          // service for good.
                          released.wait_for(std::chrono::seconds(10));
                          StandInService::replyJSON(res, 200, reply);
                      });
        return release;
    }

    plat::ManualClock::Scope clock;
    plat::LogCapture log;
    orvtest::TempHome home;
    // Built from home.path(), so `home` has to be declared before it.
    std::string folder = home.path() + "/.orvelt";
    std::unique_ptr<OrveltUserDefaults> store;
    StandInService service;
    std::vector<std::string> tokens;
};

}  // namespace

// "update_status" holds the version whose launch last cleared the cache. The test plants a cache,
// relaunches with that entry equal to the running version, older, or not a text, and looks at the
// cache, the account and the log after each launch.
TEST_F(AuthTest, TheDesignCacheIsClearedOncePerVersionAndTheAccountSurvivesAnUpdate) {
    std::string cache = folder + "/xbundles";
    auto plant = [&] {
        ASSERT_TRUE(plat::fs::createDirectory(cache + "/p1", true));
        ASSERT_TRUE(plat::fs::writeAtomically(cache + "/p1/data.json", std::string_view("{}")));
    };
    plant();
    testing::internal::CaptureStdout();
    auto first = launch();
    // Nobody is signed in yet, so the first launch prints the missing-key line and nothing else.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kLoginError);
    EXPECT_FALSE(plat::fs::exists(cache));
    EXPECT_EQ(store->valueForKey("update_status"), plat::Value(AppVersion::shortVersion()));
    EXPECT_EQ(first->account(), nullptr);
    EXPECT_FALSE(log.contains("Error clearCacheAndUpdatePluginUpdatedStatus()"));

    plant();
    first->setNewAccount(tokenSet("acc-update", "ref-update", 3600));
    tokens = {"acc-update", "ref-update"};
    // The returned controller is dropped at once: the check of the version and the clearing happen
    // while it is constructed.
    launch();
    EXPECT_TRUE(plat::fs::exists(cache + "/p1/data.json"))
        << "a second launch of the same version keeps the cache";

    // An older version in the store makes the next launch an update. It has to clear the cache but
    // keep the signed-in set, and with the set found nothing is printed.
    store->set(plat::Value("1.9"), "update_status");
    testing::internal::CaptureStdout();
    auto updated = launch();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(plat::fs::exists(cache));
    ASSERT_NE(updated->account(), nullptr);
    EXPECT_EQ(updated->account()->accessToken, std::optional<std::string>("acc-update"));

    // A number where a text belongs counts as another version. The cache is already gone at this
    // point, so the launch has nothing to delete and must not log that as a failure.
    store->set(plat::Value(19), "update_status");
    launch();
    EXPECT_FALSE(log.contains("Error clearCacheAndUpdatePluginUpdatedStatus()"))
        << "no cache folder to delete is no error";
    EXPECT_EQ(store->valueForKey("update_status"), plat::Value(AppVersion::shortVersion()));

    // A cache that stays (a folder in it that may not be changed) is one.
    plant();
    // Without write permission on the folder its file cannot be removed, so clearing the cache
    // fails. A superuser is not bound by the mode, hence the error is expected only if the file is
    // still there.
    ASSERT_EQ(::chmod((cache + "/p1").c_str(), 0500), 0);
    store->set(plat::Value("1.9"), "update_status");
    launch();
    // Looked up before the permissions are given back, which the temporary home needs to be
    // removed.
    bool stayed = plat::fs::exists(cache + "/p1/data.json");
    ::chmod((cache + "/p1").c_str(), 0700);
    if (stayed) {
        EXPECT_TRUE(log.contains("Error clearCacheAndUpdatePluginUpdatedStatus()"));
    }
}

// Follows one token set through sign-in, a second running copy and logout. The two tokens may
// exist only in the keyring; the expiry, the lifetime and the token type go to the store file.
TEST_F(AuthTest, SignInKeepsTheTokensInTheSecretServiceAndTheRestInTheStore) {
    auto controller = launch();
    // Stops here without a keyring, as the look-ups below would then fail for a reason that has
    // nothing to do with the controller.
    ASSERT_TRUE(AuthController::signInTokenVault()->usesSecretService())
        << "run the tests through scripts/test";
    plat::NotificationCenter::Recorder posted;
    tokens = {"acc-sign-in", "ref-sign-in"};
    controller->setNewAccount(tokenSet("acc-sign-in", "ref-sign-in", 3600));

    auto notices = posted.named(kLoginDidEndNotification);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].notification.object.get(), controller.get());
    EXPECT_EQ(keyringToken("accessToken", folder), std::optional<std::string>("acc-sign-in"));
    EXPECT_EQ(keyringToken("refreshToken", folder), std::optional<std::string>("ref-sign-in"));
    EXPECT_EQ(controller->expiryTime(), std::optional<plat::Date>(plat::Date{clock->now() + 3600}));

    // The file is read by another program, so pending changes have to be written out first.
    store->synchronize();
    std::string view = plistlibView(store->path());
    // The manual clock stands at 12:26:40; 3600 s later is 13:26:40.
    EXPECT_NE(view.find("\"expirationDate\": \"datetime:2020-09-13 13:26:40"), std::string::npos) << view;
    EXPECT_NE(view.find("\"expiresIn\": \"int:3600\""), std::string::npos) << view;
    EXPECT_NE(view.find("\"tokenType\": \"str:Bearer\""), std::string::npos) << view;
    EXPECT_EQ(view.find("accessToken"), std::string::npos) << view;
    EXPECT_EQ(view.find("refreshToken"), std::string::npos) << view;
    auto bytes = plat::fs::readText(store->path()).value_or("");
    // Both tokens end in "sign-in", so one search of the raw bytes covers the two.
    EXPECT_EQ(bytes.find("sign-in"), std::string::npos) << "a token in the store file";

    // Another running copy: its own store object and its own connection to the keyring.
    OrveltUserDefaults otherStore(home.path());
    // The explicit vault keeps this controller from sharing the first one's, so what it loads must
    // have come through the keyring and the file.
    auto other = std::make_shared<AuthController>(AuthController::Dependencies{
        &otherStore,
        std::make_shared<plat::TokenVault>("io.orvelt.SignInToken",
                                           std::vector<std::string>{"token", "folder"}),
        {}});
    auto loaded = other->account();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->accessToken, std::optional<std::string>("acc-sign-in"));
    EXPECT_EQ(loaded->refreshToken, std::optional<std::string>("ref-sign-in"));
    EXPECT_EQ(loaded->expiresIn, std::optional<std::int64_t>(3600));
    EXPECT_EQ(other->expiryTime(), controller->expiryTime());

    auto screen = controller->loginViewController();
    // The login screen is made once and kept, so the flag set here is on the same object that
    // logout() has to reset.
    EXPECT_EQ(controller->loginViewController(), screen);
    screen->setVersionChecked(true);
    controller->logout();
    EXPECT_FALSE(screen->isVersionChecked());
    EXPECT_EQ(controller->account(), nullptr);
    EXPECT_EQ(keyringToken("accessToken", folder), std::nullopt);
    EXPECT_EQ(keyringToken("refreshToken", folder), std::nullopt);
    // logout() removes the token type and the lifetime but leaves the expiry, so a stored expiry
    // alone does not mean that someone is signed in.
    EXPECT_EQ(store->valueForKey("expirationDate").kind(), plat::Value::Kind::Date) << "the expiry stays";
    EXPECT_TRUE(store->valueForKey("tokenType").isNothing());
    EXPECT_TRUE(store->valueForKey("expiresIn").isNothing());
    EXPECT_EQ(launch()->account(), nullptr);
    // Still the one notice of the sign-in: neither the second copy's load nor the logout has added
    // another.
    EXPECT_EQ(posted.count(kLoginDidEndNotification), 1u);
    EXPECT_EQ(posted.count(kDidLogOutNotification), 0u) << "logout() posts nothing";

    // Logging out before the screen was ever made makes it, with the flag cleared.
    auto fresh = launch();
    fresh->logout();
    EXPECT_FALSE(fresh->loginViewController()->isVersionChecked());
}

// A stored set with 600 s left is already too close to its expiry, while 601 s is enough in the
// table of stored sets below. While the refresh runs, account() gives nothing instead of waiting,
// and further calls must not start a second one.
TEST_F(AuthTest, AStoredSetCloseToItsExpiryIsRefreshedOnceWithItsRefreshToken) {
    auto controller = launch();
    // Written after the launch, so it is the call of account() that finds the set and starts the
    // refresh.
    storeSet("acc-old", "ref-old", 600);
    tokens.insert(tokens.end(), {"acc-new", "ref-new"});
    auto release = holdTokenReply(R"({"status":200,"access_token":"acc-new","refresh_token":"ref-new",)"
                                  R"("token_type":"Bearer","expires_in":3600})");

    EXPECT_EQ(controller->account(), nullptr);
    // Once the request has arrived its reply is held back, so all the readers below run in the
    // middle of the refresh.
    ASSERT_TRUE(service.waitForRequests(1));
    std::vector<std::thread> readers;
    // Four threads with 50 calls each give 200 chances to start another refresh; the single
    // request counted at the end shows that none did.
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            for (int n = 0; n < 50; ++n) EXPECT_EQ(controller->account(), nullptr);
        });
    for (auto& reader : readers) reader.join();
    release->set_value();

    std::shared_ptr<Account> refreshed;
    // Polls in real time, at most 1000 times 5 ms, about 5 s; the manual clock does not move
    // meanwhile.
    for (int i = 0; i < 1000 && !refreshed; ++i) {
        refreshed = controller->account();
        if (!refreshed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(refreshed, nullptr);
    EXPECT_EQ(refreshed->accessToken, std::optional<std::string>("acc-new"));
    EXPECT_EQ(controller->expiryTime(), std::optional<plat::Date>(plat::Date{clock->now() + 3600}));
    EXPECT_EQ(keyringToken("accessToken", folder), std::optional<std::string>("acc-new"));
    EXPECT_EQ(keyringToken("refreshToken", folder), std::optional<std::string>("ref-new"));
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/oauth/token");
    // The refresh has to send the stored refresh token, not the one it gets back.
    EXPECT_NE(requests[0].body.find(R"("refresh_token":"ref-old")"), std::string::npos) << requests[0].body;
}

// Since a refusal calls nothing back, only time can end the block: no new request after 59 s, a
// second one after 59 + 2 = 61 s. The set has 300 s left at the start, so it needs a refresh
// throughout.
TEST_F(AuthTest, ARefreshAnsweredWith401BlocksAnotherOnlyForAMinute) {
    auto controller = launch();
    storeSet("acc-401", "ref-401", 300);
    // The service refuses the refresh token: the refresh calls nothing back.
    EXPECT_EQ(controller->account(), nullptr);
    // Requests go out in the background, so the test waits for each to arrive before it counts or
    // moves the clock.
    ASSERT_TRUE(service.waitForRequests(1));
    EXPECT_EQ(controller->account(), nullptr);
    clock->advance(59);
    EXPECT_EQ(controller->account(), nullptr);
    EXPECT_EQ(service.requestCount(), 1u);
    clock->advance(2);
    EXPECT_EQ(controller->account(), nullptr);
    ASSERT_TRUE(service.waitForRequests(2));
    EXPECT_EQ(service.requests().at(1).target, "/api/oauth/token");
}

// Each case stores one set and asks for it through account() and restoreAccount(), which must
// agree. No case may send a request, not even the one 10 s before its expiry, as it has no refresh
// token to send.
TEST_F(AuthTest, StoredSetsThatAreUsedAsTheyAreOrNotAtAll) {
    struct Case {
        const char* what;
        double expiresAfter;
        plat::Value expiresIn;
        bool dropRefreshToken;
        bool expectAccount;
    } cases[] = {
        {"601 s ahead is used", 601, plat::Value(3600), false, true},
        {"expiresIn as text", 3600, plat::Value("3600"), false, false},
        {"no refresh token", 3600, plat::Value(3600), true, false},
        {"no refresh token and close to expiry", 10, plat::Value(3600), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto controller = launch();
        // Removes the tokens of the case before, so a leftover refresh token cannot complete a set
        // that should lack one.
        controller->logout();
        storeSet("acc-case", "ref-case", c.expiresAfter, c.expiresIn);
        if (c.dropRefreshToken)
            plat::TokenVault("io.orvelt.SignInToken", {"token", "folder"})
                .remove({{"token", "refreshToken"}, {"folder", folder}});
        auto account = controller->account();
        EXPECT_EQ(account != nullptr, c.expectAccount);
        EXPECT_EQ(controller->restoreAccount(), c.expectAccount);
    }
    EXPECT_EQ(service.requestCount(), 0u) << "nothing to refresh";

    // A held set is used after its expiry, without a refresh.
    auto controller = launch();
    // The limit applies when a set is loaded from storage. This one, with a lifetime of 10 s, is
    // already held by the controller, which still gives it out 7200 s later.
    tokens.insert(tokens.end(), {"acc-held", "ref-held"});
    controller->setNewAccount(tokenSet("acc-held", "ref-held", 10));
    clock->advance(7200);
    ASSERT_NE(controller->account(), nullptr);
    EXPECT_EQ(controller->account()->accessToken, std::optional<std::string>("acc-held"));
    EXPECT_EQ(service.requestCount(), 0u);
}

// A set needs both tokens and a lifetime to be taken, by sign-in and by refresh alike. A refused
// set must leave no account, no notice and no token in the keyring.
TEST_F(AuthTest, IncompleteOrLateSetsAreRefused) {
    auto controller = launch();
    plat::NotificationCenter::Recorder posted;
    tokens = {"acc-half", "acc-late", "ref-late"};
    controller->setNewAccount(std::make_shared<Account>("acc-half", std::nullopt, 3600, "Bearer"));
    EXPECT_TRUE(log.contains("setNewAccount: an incomplete token set was refused"));
    EXPECT_EQ(posted.count(kLoginDidEndNotification), 0u);
    EXPECT_EQ(controller->account(), nullptr);
    // Here the lifetime is missing; the second argument is the refresh token the refresh was made
    // with.
    EXPECT_FALSE(controller->saveRefreshedAccount(std::make_shared<Account>("acc-half", "r", std::nullopt, "Bearer"), "r"));
    EXPECT_EQ(controller->account(), nullptr);

    // A refresh that answers after logout() does not sign the user back in.
    EXPECT_FALSE(controller->saveRefreshedAccount(tokenSet("acc-late", "ref-late", 3600), "ref-before"));
    EXPECT_EQ(controller->account(), nullptr);
    EXPECT_EQ(keyringToken("accessToken", folder), std::nullopt);
}

// The reply to A's refresh is held until A has logged out and B has signed in. It must then be
// dropped, because the token it was asked with is not B's.
TEST_F(AuthTest, ALateRefreshNeverReplacesTheNextUsersSet) {
    auto controller = launch();
    storeSet("acc-a", "ref-a", 300);
    tokens.insert(tokens.end(), {"acc-a2", "ref-a2", "acc-b", "ref-b"});
    auto release = holdTokenReply(R"({"status":200,"access_token":"acc-a2","refresh_token":"ref-a2",)"
                                  R"("token_type":"Bearer","expires_in":3600})");
    EXPECT_EQ(controller->account(), nullptr) << "A's set is near its expiry: a refresh starts";
    ASSERT_TRUE(service.waitForRequests(1));
    controller->logout();
    controller->setNewAccount(tokenSet("acc-b", "ref-b", 3600));
    release->set_value();

    const char* refused = "saveRefreshedAccount: the refreshed set belongs to a set no longer signed in";
    // The refusal shows only in the log, so the test polls for that line, for about 5 s at most,
    // before it checks that B's set is untouched.
    for (int i = 0; i < 1000 && !log.contains(refused); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(log.contains(refused));
    ASSERT_NE(controller->account(), nullptr);
    EXPECT_EQ(controller->account()->accessToken, std::optional<std::string>("acc-b"));
    EXPECT_EQ(keyringToken("accessToken", folder), std::optional<std::string>("acc-b"));
    EXPECT_EQ(keyringToken("refreshToken", folder), std::optional<std::string>("ref-b"));
    // A new controller reads the stored set, which shows that B's is also what a restart would
    // find.
    EXPECT_EQ(launch()->account()->accessToken, std::optional<std::string>("acc-b"));
}

// Each reply comes with status 200 and differs only in its values. A refused one must leave
// tokens, lifetime and expiry as they were; one with too long a lifetime is kept, but cut to a
// year.
TEST_F(AuthTest, TokenRepliesOutOfBoundsLeaveTheStoredSetAlone) {
    const std::string huge(20'000'000, 'h');
    struct Case {
        const char* what;
        std::string reply;
        // The lifetime the store must hold afterwards: ten years are 315360000 s and are cut to
        // 365 * 24 * 3600 = 31536000 s.
        std::optional<std::int64_t> storedLifetime;  // nothing: refused
    } cases[] = {
        {"empty access token", R"("access_token":"","refresh_token":"ref-n","expires_in":3600)", std::nullopt},
        {"lifetime 2^63-1", R"("access_token":"acc-n","refresh_token":"ref-n","expires_in":9223372036854775807)",
         std::nullopt},
        {"a 20 MB token", R"("access_token":")" + huge + R"(","refresh_token":"ref-n","expires_in":3600)",
         std::nullopt},
        {"ten years, trimmed to one", R"("access_token":"acc-n","refresh_token":"ref-n","expires_in":315360000)",
         365LL * 24 * 3600},
    };
    tokens.insert(tokens.end(), {"acc-n", "ref-n"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto controller = launch();
        // The case before may have left a set signed in; each case starts from "acc-keep" alone.
        controller->logout();
        storeSet("acc-keep", "ref-keep", 300);
        std::string reply = R"({"status":200,"token_type":"Bearer",)" + c.reply + "}";
        service.route("POST", "/api/oauth/token", [reply](const httplib::Request&, httplib::Response& res) {
            StandInService::replyJSON(res, 200, reply);
        });
        EXPECT_EQ(refresh("ref-keep", controller), std::optional<bool>(c.storedLifetime.has_value()));

        store->synchronize();
        std::string view = plistlibView(store->path());
        if (!c.storedLifetime) {
            EXPECT_EQ(keyringToken("accessToken", folder), std::optional<std::string>("acc-keep"));
            EXPECT_EQ(keyringToken("refreshToken", folder), std::optional<std::string>("ref-keep"));
            EXPECT_NE(view.find("\"expiresIn\": \"int:3600\""), std::string::npos) << view;
            // The expiry that storeSet() wrote, 300 s after 12:26:40, has not moved.
            EXPECT_NE(view.find("\"expirationDate\": \"datetime:2020-09-13 12:31:40"), std::string::npos) << view;
        } else {
            EXPECT_EQ(keyringToken("accessToken", folder), std::optional<std::string>("acc-n"));
            EXPECT_NE(view.find("\"expiresIn\": \"int:" + std::to_string(*c.storedLifetime) + "\""), std::string::npos)
                << view;
            // The cut lifetime also sets the expiry: 365 days after the clock's 2020-09-13
            // 12:26:40.
            EXPECT_NE(view.find("\"expirationDate\": \"datetime:2021-09-13 12:26:40"), std::string::npos) << view;
        }
    }
}

// An https service answers the refresh with a redirect to a plain http one. The refresh token must
// not follow it there, and the stored set has to survive the failed refresh.
TEST_F(AuthTest, ARefreshRedirectedToPlainHttpSendsNothingThereAndStoresNothing) {
    orvtest::SecureStandInService secure;
    ASSERT_TRUE(secure.start());
    StandInService plain;
    ASSERT_TRUE(plain.start());
    plain.setClientCredentials(ClientCredentials::kClientId, ClientCredentials::clientSecret());
    // The plain service would accept this token, so a followed redirect would end in success and
    // not in the expected failure.
    plain.addRefreshToken("ref-moved");
    ServiceAddress::setInUse(secure->baseURL());
    auto controller = launch();
    storeSet("acc-moved", "ref-moved", 300);
    // 307 and 308 ask for the same method and body again, while clients commonly turn a POST into
    // a GET on 302; neither way may reach the plain service.
    for (int status : {307, 302, 308}) {
        SCOPED_TRACE(status);
        secure->route("POST", "/api/oauth/token", [&plain, status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_header("Location", plain.baseURL() + "/api/oauth/token");
        });
        EXPECT_EQ(refresh("ref-moved", controller), std::optional<bool>(false));
    }
    // One request for each of the three statuses, so every refresh did get as far as the redirect.
    EXPECT_EQ(secure->requestCount(), 3u);
    EXPECT_EQ(plain.requestCount(), 0u);
    EXPECT_EQ(keyringToken("accessToken", folder), std::optional<std::string>("acc-moved"));
    EXPECT_EQ(keyringToken("refreshToken", folder), std::optional<std::string>("ref-moved"));
}

// Without a Secret Service on the bus: two runs in child processes over one home folder.
TEST_F(AuthTest, WithoutASecretServiceTheTokensLiveForOneRunOnly) {
    // The test starts its own program again with this variable set; the child then takes this
    // branch and plays one of the two runs, "sign-in" or "restart".
    if (const char* step = std::getenv("ORV_AUTH_CHILD")) {
        OrveltUserDefaults childStore(std::getenv("ORV_AUTH_HOME"));
        auto controller =
            std::make_shared<AuthController>(AuthController::Dependencies{&childStore, nullptr, {}});
        if (std::string(step) == "sign-in") {
            controller->setNewAccount(tokenSet("acc-memory", "ref-memory", 3600));
            auto account = controller->account();
            ASSERT_NE(account, nullptr);
            EXPECT_EQ(account->accessToken, std::optional<std::string>("acc-memory"));
            // launch() uses the fixture's store, which lies in another home, so tokens held in
            // memory must be kept apart by folder.
            EXPECT_EQ(launch()->account(), nullptr) << "another folder's set";
            auto again =
                std::make_shared<AuthController>(AuthController::Dependencies{&childStore, nullptr, {}});
            // A second controller over the same store finds the tokens, so they belong to the
            // process and not to one controller.
            EXPECT_NE(again->account(), nullptr) << "the same run keeps the set";
            EXPECT_FALSE(AuthController::signInTokenVault()->usesSecretService());
        } else {
            EXPECT_EQ(controller->account(), nullptr);
        }
        // The parent reads the store file after this process has ended, so the changes are written
        // out here.
        childStore.synchronize();
        return;
    }
    char self[PATH_MAX];
    // readlink() adds no terminating zero, which is why the path is later built from `self` and
    // the length n.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string dir = plat::fs::makeTemporaryDirectory("auth-no-secrets");
    ASSERT_TRUE(plat::fs::createDirectory(dir + "/.orvelt"));
    auto run = [&](const std::string& step) {
        // env sets the variables for the child alone. The bus address leads to no socket, so the
        // child finds no Secret Service, and the filter makes it run this one test.
        auto r = plat::runProcess(
            "/usr/bin/env", {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus", "ORV_AUTH_CHILD=" + step,
                             "ORV_AUTH_HOME=" + dir, std::string(self, std::size_t(n)),
                             "--gtest_filter=AuthTest.WithoutASecretServiceTheTokensLiveForOneRunOnly"});
        EXPECT_TRUE(r);
        return r.value_or(plat::ProcessResult{});
    };
    auto signIn = run("sign-in");
    EXPECT_EQ(signIn.exitStatus, 0) << signIn.output;
    // The first child makes three controllers, yet the notice may appear only once in a run.
    EXPECT_EQ(occurrences(signIn.errorOutput, kNoSecretService), 1u) << signIn.errorOutput;
    EXPECT_EQ(signIn.errorOutput.find("acc-memory"), std::string::npos);
    std::string view = plistlibView(dir + "/.orvelt/.defaults");
    // The token type does reach the file, so the missing "memory", a part of both tokens, is not
    // due to an unwritten store.
    EXPECT_NE(view.find("\"tokenType\": \"str:Bearer\""), std::string::npos) << view;
    EXPECT_EQ(plat::fs::readText(dir + "/.orvelt/.defaults").value_or("").find("memory"), std::string::npos);

    auto restart = run("restart");
    EXPECT_EQ(restart.exitStatus, 0) << restart.output;
    // The second child finds the first one's lifetime and token type in the store but no tokens,
    // and that counts as signed out.
    EXPECT_NE(restart.output.find(kLoginError), std::string::npos) << "the new run starts signed out";
    plat::fs::removeItem(dir);
}
