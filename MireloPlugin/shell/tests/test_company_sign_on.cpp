// Signing in from a plugin window: the password page typed as a user, and company sign-on from
// its settings to the signed-in account, with the company's own service over TLS, and the hidden
// log-out web view that empties the web session.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "browser/ProjectsListController.h"
#include "common/ProgressDialogs.h"
#include "net/HTTPCookieStorage.h"
#include "service/LoginViewController.h"
#include "service/SAML/SAMLPages.h"
#include "service/SAML/SAMLServiceImpl.h"
#include "service/ServiceConfiguration.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltPluginController.h"
#include "shell/OrveltViewController.h"
#include "shell/tests/ContentFixture.h"
#include "testing/service/AuthRoutes.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "web/URLCache.h"

using namespace mirelo;
using orvtest::DesktopSession;

namespace {

// Gives the page now shown in the window when it is of type Page, and null when another page is
// up. The tests use it both to reach a page's controls and as the condition to pump on.
template <class Page>
std::shared_ptr<Page> shown(const OrveltViewController& content) {
    return std::dynamic_pointer_cast<Page>(orvtest::pageOf(content));
}

// Sends one KeyDown for each char, so it suits single-byte text. The events go through the
// application to the key window, as real typing does, and land in whichever field has the focus;
// the key code is 0 because only the characters matter here.
void typeKeys(const std::string& text) {
    auto& app = plat::Application::shared();
    for (char c : text) app.sendEvent(plat::Event::key(plat::EventType::KeyDown, 0, std::string(1, c), app.keyWindow()));
}

void pressKey(int code, const std::string& chars) {
    auto& app = plat::Application::shared();
    app.sendEvent(plat::Event::key(plat::EventType::KeyDown, code, chars, app.keyWindow()));
}

// A plugin window over the stand-in, and a company whose own service runs over TLS.
class CompanySignOnTest : public ::testing::Test {
protected:
    explicit CompanySignOnTest(std::size_t windows = 1) : session(optionsFor(windows)) {}
    // Static because it is called while `session` is being constructed, before the fixture's other
    // members exist.
    static DesktopSession::Options optionsFor(std::size_t windows) {
        auto options = orvtest::onSystemClock();
        options.workspaceWindows = windows;
        return options;
    }

    // The company's service has to be running before its base URL can be registered. It is
    // registered with the session's own service, because that is where a domain such as acme.com
    // is looked up before the plugin knows the company's address. The window is opened last, and
    // set-up ends once the password page is up.
    void SetUp() override {
        ASSERT_TRUE(session.ready()) << session.failure();
        ASSERT_TRUE(company.start());
        companyRoutes = orvtest::AuthRoutes::install(*company);
        session.authRoutes()->addCompany({"Acme", "acme.com", company->baseURL(), "https://idp.acme.example/sso", true,
                                          "https://idp.acme.example/logout"});
        ASSERT_TRUE(session.openMainWindow(0));
        content = orvtest::contentOf(session.plugins()[0]);
        ASSERT_TRUE(content);
        ASSERT_TRUE(session.pumpUntil([&] { return shown<LoginViewController>(*content) != nullptr; }));
    }
    // The saved company is read back through fresh SAMLServiceImpl objects, so it outlives any one
    // of them. Clearing it lets the next test begin at the password page again.
    void TearDown() override { SAMLServiceImpl().saveCompany(std::nullopt); }

    // From the password page through the settings to the company's welcome page.
    std::shared_ptr<WelcomeViewController> configureCompany(const std::string& domain = "acme.com") {
        // The settings page replaces the password page during the click, so it is fetched without
        // pumping. Saving needs an answer from the service and is therefore pumped. Null is
        // returned when either page fails to appear, and callers assert on that.
        shown<LoginViewController>(*content)->settingsButton.lock()->performClick();
        auto settings = shown<SettingsViewController>(*content);
        if (!settings) return nullptr;
        settings->samlCheckbox.lock()->performClick();
        settings->samlDomainField.lock()->setStringValue(domain);
        settings->saveButton.lock()->performClick();
        session.pumpUntil([&] { return shown<WelcomeViewController>(*content) != nullptr; });
        return shown<WelcomeViewController>(*content);
    }

    // From the welcome page to the company's identity page.
    std::shared_ptr<BrowserViewController> openIdentityPage(const std::shared_ptr<WelcomeViewController>& welcome) {
        // The identity page appears only after a sign-on token has been fetched, hence the
        // pumping. The result of pumpUntil is not used, since a time-out already shows as a null
        // page.
        welcome->signInButton.lock()->performClick();
        session.pumpUntil([&] { return shown<BrowserViewController>(*content) != nullptr; });
        return shown<BrowserViewController>(*content);
    }

    // Members are destroyed in reverse order, so the content and the routes are released before
    // the company's service, and the session goes last.
    DesktopSession session;
    orvtest::SecureStandInService company;
    std::shared_ptr<orvtest::AuthRoutes> companyRoutes;
    std::shared_ptr<OrveltViewController> content;
};

// The same with a second plugin window, where the user can change the sign-in state while the
// first waits on the company.
class CompanySignOnTwoWindowsTest : public CompanySignOnTest {
protected:
    CompanySignOnTwoWindowsTest() : CompanySignOnTest(2) {}
};

// The company's answer to the sign-on exchange, held until the test lets it go.
class HeldExchange {
public:
    // The hook captures this object, so the object must stay alive for as long as the hook is
    // installed; the destructor removes it.
    explicit HeldExchange(orvtest::AuthRoutes& routes) : routes_(routes) {
        routes.setBeforeExchange([this] {
            std::unique_lock lock(mutex_);
            arrived_ = true;
            changed_.notify_all();
            // The 30 second limit keeps a test that fails early from blocking the service for
            // good. Because the predicate is checked first, an exchange that arrives after
            // release() goes straight through.
            changed_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
        });
    }
    ~HeldExchange() {
        // Releasing comes before removing the hook, so an exchange still waiting inside it is let
        // go at once instead of sitting out its limit.
        release();
        routes_.setBeforeExchange(nullptr);
    }
    bool waitUntilArrived() {
        std::unique_lock lock(mutex_);
        // False means that no exchange reached the company within 15 seconds.
        return changed_.wait_for(lock, std::chrono::seconds(15), [&] { return arrived_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        // The flag is set under the mutex, so the waiting side cannot test it and then fall asleep
        // in between, missing the notification.
        released_ = true;
        changed_.notify_all();
    }

private:
    orvtest::AuthRoutes& routes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false, released_ = false;
};

}  // namespace

TEST_F(CompanySignOnTest, ThePasswordPageTypedAsAUserSignsIn) {
    auto page = shown<LoginViewController>(*content);
    auto window = page->view()->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isKeyWindow());
    // Checked before typing, because the keys go to the first responder: without the focus here
    // the address would end up elsewhere.
    EXPECT_EQ(window->firstResponder(), page->usernameField.lock().get()) << "the e-mail field has the focus";
    plat::NotificationCenter::Recorder notifications;
    typeKeys(DesktopSession::kUserEmail);
    // Tab moves the focus on to the password field and Return submits the page, so no control is
    // touched directly.
    pressKey(plat::KeyCode::Tab, "\t");
    typeKeys(DesktopSession::kUserPassword);
    pressKey(plat::KeyCode::Return, "\r");
    ASSERT_TRUE(session.pumpUntil([&] { return notifications.count(kLoginDidEndNotification) == 1; }, 15));
    std::size_t grants = 0;
    // The comparison adds 1 for a token request and 0 for any other. A total of 1 shows that
    // Return submitted the form once and not twice.
    for (const auto& r : session.service()->requests()) grants += r.path == "/api/oauth/token";
    EXPECT_EQ(grants, 1u);
    EXPECT_TRUE(session.pumpUntil([&] { return orvtest::pageOf(*content) == content->projectsListController(); }));
}

TEST_F(CompanySignOnTest, FromTheSettingsToASignedInAccountAndBack) {
    // Copied before the company is set up, since the address in use changes with it; the end of
    // the test compares against this value.
    std::string defaultAddress = *ServiceAddress::inUse();
    auto welcome = configureCompany();
    ASSERT_TRUE(welcome);
    EXPECT_EQ(ServiceAddress::inUse(), company->baseURL()) << "every later request goes to the company";
    EXPECT_EQ(welcome->companyField.lock()->stringValue(), "Orvelt for Acme");
    EXPECT_EQ(SAMLServiceImpl().company()->domain, "acme.com");

    // Back from the identity page, then again: a new sign-on token each time.
    auto browser = openIdentityPage(welcome);
    ASSERT_TRUE(browser);
    // Going back is immediate, so the welcome page is read without pumping.
    browser->actionBack(nullptr);
    welcome = shown<WelcomeViewController>(*content);
    ASSERT_TRUE(welcome);
    browser = openIdentityPage(welcome);
    ASSERT_TRUE(browser);
    auto tokens = companyRoutes->issuedSignOnTokens();
    ASSERT_EQ(tokens.size(), 2u);
    auto web = browser->browserWebView.lock();
    auto loads = web->loadedRequests();
    // The second visit has a browser page with a web view of its own, so it holds one load
    // although two tokens were issued.
    ASSERT_EQ(loads.size(), 1u);
    // The token is appended to the company's identity address as the last path part. Comparing
    // with the token held by this browser page ties the load to the second visit.
    EXPECT_EQ(loads[0].url().absoluteString(), "https://idp.acme.example/sso/" + browser->token);
    EXPECT_EQ(loads[0].cachePolicy(), plat::URLRequest::CachePolicy::reloadIgnoringLocalCacheData);
    EXPECT_EQ(loads[0].timeoutInterval(), 30);

    // The identity page lets the user through to "/app": progress, then the company's token set.
    plat::NotificationCenter::Recorder notifications;
    session.pump();
    // "/apps" merely begins like "/app" and must not end the sign-on, while "/app?x=1" does,
    // because the query takes no part in the match. Both results are visible right after
    // navigate(), without pumping.
    web->navigate(plat::URLRequest(*plat::URL::fromString("https://idp.acme.example/apps")));
    EXPECT_TRUE(shown<BrowserViewController>(*content));
    web->navigate(plat::URLRequest(*plat::URL::fromString("https://idp.acme.example/app?x=1")));
    EXPECT_TRUE(shown<ProgressViewController>(*content));
    ASSERT_TRUE(session.pumpUntil([&] { return notifications.count(kLoginDidEndNotification) == 1; }, 15));
    auto account = session.controller()->auth()->account();
    ASSERT_TRUE(account && account->accessToken);
    // Asks the company's routes and not the session's, which shows that the token came from the
    // company's own service.
    EXPECT_TRUE(companyRoutes->isIssuedAccessToken(*account->accessToken));

    // Turning company sign-on off: the password page and the default address again.
    content->settingsDidTurnOffSignOn();
    EXPECT_TRUE(shown<LoginViewController>(*content));
    EXPECT_EQ(ServiceAddress::inUse(), defaultAddress);
    EXPECT_FALSE(SAMLServiceImpl().isEnabled());
}

TEST_F(CompanySignOnTest, AFailedExchangeIsAnAlertThenTheWelcomePage) {
    auto welcome = configureCompany();
    ASSERT_TRUE(welcome);
    // The HTTP status is 200 and the refusal is only in the body's status field, so the plugin has
    // to read the body to notice it. The body carries no message, and the alert then reads "n/a".
    company->routePattern("POST", "/api/saml/auth/(.+)", [](const httplib::Request&, httplib::Response& res) {
        orvtest::StandInService::replyJSON(res, 200, R"({"status":401,"data":{}})");
    });
    auto browser = openIdentityPage(welcome);
    ASSERT_TRUE(browser);
    std::vector<std::string> failures;
    plat::AlertScript alerts([&](const std::string& m) { failures.push_back(m); });
    // The answer is queued before the navigation because the alert comes up while the loop is
    // pumped, when the test cannot step in.
    alerts.answer("OK");
    browser->browserWebView.lock()->navigate(plat::URLRequest(*plat::URL::fromString("https://idp.acme.example/app")));
    ASSERT_TRUE(session.pumpUntil([&] { return shown<WelcomeViewController>(*content) != nullptr; }, 15));
    auto presented = alerts.presented();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].messageText, "n/a");
    EXPECT_EQ(presented[0].style, plat::AlertStyle::Critical);
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(SAMLServiceImpl().isEnabled()) << "the company stays";
    EXPECT_EQ(ServiceAddress::inUse(), company->baseURL());
}

TEST_F(CompanySignOnTest, ATokenSetTheSignInStateRefusesIsAnAlertThenTheWelcomePage) {
    auto welcome = configureCompany();
    ASSERT_TRUE(welcome);
    double now = double(std::time(nullptr));
    // Each case breaks one rule and is valid otherwise. The long token is one character over the
    // limit. The far expiry lies a day (86400 s) beyond 2^31 seconds, so the seconds the test
    // itself takes cannot bring it back within range.
    struct Case {
        std::string what, accessToken, expiredAt;
    } cases[] = {{"an empty access token", "", orvtest::AuthRoutes::timestamp(now + 3600)},
                 {"an access token over 16 KiB", std::string(kMaximumTokenLength + 1, 'x'),
                  orvtest::AuthRoutes::timestamp(now + 3600)},
                 {"an expiry passed", "a", orvtest::AuthRoutes::timestamp(now - 60)},
                 {"an expiry over 2^31 s ahead", "a", orvtest::AuthRoutes::timestamp(now + 2147483648.0 + 86400)}};
    // One recorder covers all the cases, so the count of 0 after the loop holds for every one of
    // them.
    plat::NotificationCenter::Recorder notifications;
    for (const auto& c : cases) {
        // The case is captured by value because the route stays installed after this round of the
        // loop and even after the test body has ended.
        company->routePattern("POST", "/api/saml/auth/(.+)", [c](const httplib::Request&, httplib::Response& res) {
            boost::json::object data{{"accessToken", c.accessToken}, {"expiredAt", c.expiredAt}, {"refreshToken", "r"}};
            orvtest::StandInService::replyJSON(
                res, 200, boost::json::serialize(boost::json::object{{"status", 200}, {"data", data}}));
        });
        // Each case ends on the welcome page, which is where the next one begins; a case that
        // failed to return there would stop the test at its own assertion.
        auto browser = openIdentityPage(shown<WelcomeViewController>(*content));
        ASSERT_TRUE(browser) << c.what;
        std::vector<std::string> failures;
        plat::AlertScript alerts([&](const std::string& m) { failures.push_back(m); });
        alerts.answer("OK");
        browser->browserWebView.lock()->navigate(
            plat::URLRequest(*plat::URL::fromString("https://idp.acme.example/app")));
        ASSERT_TRUE(session.pumpUntil([&] { return shown<WelcomeViewController>(*content) != nullptr; }, 15)) << c.what;
        auto presented = alerts.presented();
        ASSERT_EQ(presented.size(), 1u) << c.what;
        // All four refusals share this text, so `what` is added to the message to tell which case
        // failed.
        EXPECT_EQ(presented[0].messageText, "Invalid Server Response.") << c.what;
        EXPECT_EQ(presented[0].style, plat::AlertStyle::Critical) << c.what;
        EXPECT_TRUE(failures.empty()) << c.what;
    }
    EXPECT_EQ(notifications.count(kLoginDidEndNotification), 0u);
    EXPECT_EQ(session.controller()->auth()->account(), nullptr);
}

TEST_F(CompanySignOnTest, TheLogOutPageEmptiesTheWebSessionWhenItReachesLogin) {
    ASSERT_TRUE(configureCompany());
    ASSERT_TRUE(session.signIn());
    auto& cookies = plat::HTTPCookieStorage::shared();
    auto& cache = plat::URLCache::shared();
    // Puts one cookie and one cached response in place. Both stores are shared by the process, and
    // setting the same cookie and address again replaces them, so the counts stay at one.
    auto seed = [&] {
        plat::HTTPCookie cookie;
        cookie.name = "idp-session";
        cookie.value = "s1";
        cookie.domain = "idp.acme.example";
        cookies.setCookie(cookie);
        cache.storeCachedResponse(*plat::URL::fromString("https://idp.acme.example/logo.png"), plat::Data{1});
    };
    seed();
    // Sign-out with a company that asks for single log-out: its page loads in the hidden view.
    content->renewSession();
    auto web = content->samlWebView();
    // The log-out page is loaded only after sign-out has run for a while, so the test waits for
    // the first request to be recorded.
    ASSERT_TRUE(session.pumpUntil([&] { return !web->loadedRequests().empty(); }, 15));
    auto loads = web->loadedRequests();
    EXPECT_EQ(loads[0].url().absoluteString(), "https://idp.acme.example/logout");
    EXPECT_EQ(loads[0].cachePolicy(), plat::URLRequest::CachePolicy::reloadIgnoringLocalCacheData);
    EXPECT_EQ(loads[0].timeoutInterval(), 30);
    EXPECT_FALSE(web->window()) << "never put into a window";
    session.pump();
    EXPECT_EQ(cookies.cookies().size(), 1u) << "the log-out page itself changes nothing";

    // The last path part has to be exactly "login", in lower case. "login.html" and "Login" leave
    // the session alone, while "/a/login?next=1" clears it, since neither the folder before it nor
    // the query counts.
    struct Case {
        std::string address;
        bool clears;
    } cases[] = {{"https://idp.acme.example/a/login.html", false},
                 {"https://idp.acme.example/Login", false},
                 {"https://idp.acme.example/a/login?next=1", true},
                 {"https://idp.acme.example/login", true}};
    for (const auto& c : cases) {
        // Seeded again before every address, so that stores emptied by an earlier case cannot pass
        // for a clearing by this one.
        seed();
        web->navigate(plat::URLRequest(*plat::URL::fromString(c.address)));
        // Compares emptiness with the expectation in both directions: a needless clearing fails
        // just as a missing one does.
        EXPECT_EQ(cookies.cookies().empty(), c.clears) << c.address;
        EXPECT_EQ(cache.count() == 0, c.clears) << c.address;
        EXPECT_EQ(web->mainFrameURL(), c.address) << "every navigation is used";
    }
    EXPECT_TRUE(SAMLServiceImpl().isEnabled()) << "signing out keeps the company";
}

TEST_F(CompanySignOnTest, WithoutSingleLogOutSigningOutLoadsNoPageAndTheWelcomePageShowsAStatusInRed) {
    // The false flag and the absent address describe a company without single log-out. It shares
    // the running company service, so signing in works as it does for Acme.
    session.authRoutes()->addCompany({"Beta", "beta.com", company->baseURL(), "https://idp.beta.example/sso", false,
                                      std::nullopt});
    ASSERT_TRUE(configureCompany("beta.com"));
    ASSERT_TRUE(session.signIn());
    // Waiting for the projects list first means that the welcome page seen after sign-out is
    // really the result of signing out.
    ASSERT_TRUE(session.pumpUntil([&] { return orvtest::pageOf(*content) == content->projectsListController(); }));
    plat::NotificationCenter::Recorder notifications;
    content->renewSession();
    ASSERT_TRUE(session.pumpUntil([&] { return shown<WelcomeViewController>(*content) != nullptr; }, 15));
    EXPECT_EQ(notifications.count(kDidLogOutNotification), 1u);
    EXPECT_EQ(session.controller()->auth()->account(), nullptr);
    // Checked after the welcome page is up, when the sign-out has finished, so a log-out page
    // would already have been requested by now.
    EXPECT_TRUE(content->samlWebView()->loadedRequests().empty());

    content->showLogin("Sorry, your session is expired");
    auto welcome = shown<WelcomeViewController>(*content);
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->statusField.lock()->stringValue(), "Sorry, your session is expired");
    EXPECT_EQ(welcome->statusField.lock()->textColor(), plat::Color::red());
}

TEST_F(CompanySignOnTwoWindowsTest, AnExchangeAnsweredAfterTheCompanyWasTurnedOffElsewhereSignsNobodyIn) {
    auto welcome = configureCompany();
    ASSERT_TRUE(welcome);
    // Installed before the navigation, because reaching "/app" is what sends the exchange. As a
    // local it is destroyed before the fixture's members, so its hook is removed while the routes
    // still exist.
    HeldExchange exchange(*companyRoutes);
    auto browser = openIdentityPage(welcome);
    ASSERT_TRUE(browser);
    browser->browserWebView.lock()->navigate(plat::URLRequest(*plat::URL::fromString("https://idp.acme.example/app")));
    ASSERT_TRUE(shown<ProgressViewController>(*content));
    // From here on the request is in the company's hands and its answer is held back, so the
    // change made in the second window falls in the middle of the exchange.
    ASSERT_TRUE(exchange.waitUntilArrived());

    // Meanwhile the second window turns company sign-on off: the default service is in use again.
    std::string defaultAddress = *ServiceAddress::defaultAddress();
    ASSERT_TRUE(session.openMainWindow(1));
    auto other = orvtest::contentOf(session.plugins()[1]);
    ASSERT_TRUE(other);
    // Company sign-on is a setting of the whole plugin and not of one window, so turning it off
    // here also changes the address for the window that is waiting.
    other->settingsDidTurnOffSignOn();
    ASSERT_EQ(ServiceAddress::inUse(), defaultAddress);

    plat::NotificationCenter::Recorder notifications;
    exchange.release();
    // Waits only for the progress page to go, not for a certain page, so arriving at the wrong one
    // is reported by the next line instead of as a time-out.
    ASSERT_TRUE(session.pumpUntil([&] { return !shown<ProgressViewController>(*content); }, 15));
    EXPECT_TRUE(shown<LoginViewController>(*content)) << "the waiting window asks for a sign-in again";
    EXPECT_EQ(session.controller()->auth()->account(), nullptr) << "the company's token is not used with the default service";
    EXPECT_EQ(notifications.count(kLoginDidEndNotification), 0u);
    EXPECT_EQ(ServiceAddress::inUse(), defaultAddress);
    // A request without the header is read as an empty string and passes. The check covers the
    // default service's whole request list, so a single use of the company's token at any moment
    // of the test would fail it.
    for (const auto& request : session.service()->requests())
        EXPECT_EQ(request.header("Authorization").value_or("").find("saml-access-"), std::string::npos)
            << "the company's token went to the default service: " << request.target;
}
