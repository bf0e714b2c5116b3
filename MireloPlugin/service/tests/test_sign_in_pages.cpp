// The password sign-in page and the company sign-on pages against loopback stand-ins: what each
// sends, what it shows for each reply, and what it tells its delegate.
#include <gtest/gtest.h>

#include <sstream>

#include "dispatch/Dispatch.h"
#include "foundation/Bundle.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/Process.h"
#include "service/LoginViewController.h"
#include "service/SAML/SAMLPages.h"
#include "service/SAML/SAMLServiceImpl.h"
#include "service/ServiceConfiguration.h"
#include "testing/TestSupport.h"
#include "testing/service/AuthRoutes.h"
#include "testing/service/StandInService.h"
#include "ui/Window.h"
#include "ui/Workspace.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;
using orvtest::StandInService;

namespace {

// The content controller's part, recorded.
class SignInHost : public SignInContentController {
public:
    // Handed to the login page on request. Tests read it afterwards to see whether an account was
    // taken over.
    std::shared_ptr<AuthController> auth;
    // Pages are only collected here and not shown; a test casts an entry to the type it expects.
    std::vector<std::shared_ptr<plat::ViewController>> pages;
    // One entry for each delegate call, in order. Tests compare the whole list, so an unexpected
    // or repeated call fails as well.
    std::vector<std::string> calls;
    std::optional<SAMLCompany> savedCompany;
    std::optional<SAMLToken> token;

    std::shared_ptr<AuthController> loginAuthController() override { return auth; }
    void embedChild(const std::shared_ptr<plat::ViewController>& page) override { pages.push_back(page); }
    void settingsDidSaveCompany(const SAMLCompany& company) override {
        calls.push_back("saveCompany");
        savedCompany = company;
    }
    void settingsDidTurnOffSignOn() override { calls.push_back("turnOff"); }
    void settingsDidGoBack() override { calls.push_back("settingsBack"); }
    void welcomeDidAskForSettings() override { calls.push_back("settings"); }
    void welcomeDidReceiveToken(const SAMLToken& t) override {
        calls.push_back("token");
        token = t;
    }
    // The token is joined to the name, so comparing the list checks the value handed over too.
    void browserDidReceiveToken(const std::string& t) override { calls.push_back("browserToken " + t); }
    void browserDidGoBack() override { calls.push_back("browserBack"); }
};

// An exact comparison of the three colour parts. Opacity is left out here, unlike in `isBlack`.
bool isRed(const plat::Color& c) {
    return c.redComponent() == 1 && c.greenComponent() == 0 && c.blueComponent() == 0;
}
// Opacity counts here, so a translucent black does not pass.
bool isBlack(const plat::Color& c) {
    return c.redComponent() == 0 && c.greenComponent() == 0 && c.blueComponent() == 0 && c.alphaComponent() == 1;
}

class SignInPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Work left on the run loop by an earlier test is finished here, before it can disturb
        // this one.
        plat::RunLoop::drain();
        ASSERT_TRUE(plat::fs::createDirectory(plat::fs::homeFolder() + "/.orvelt"));
        ASSERT_TRUE(ClientCredentials::clientSecret());
        service.setClientCredentials(ClientCredentials::kClientId, ClientCredentials::clientSecret());
        service.addUser("demo@orvelt.local", "orvelt");
        ASSERT_TRUE(service.start());
        routes = orvtest::AuthRoutes::install(service);
        // The company look-up goes to the default address, the bundle's "OrveltHostURL".
        original = plat::Bundle::main();
        auto info = original->infoDictionary();
        info["OrveltHostURL"] = service.baseURL();
        plat::Bundle::setMain(plat::Bundle::withInfo(info, original->bundlePath()));
        ServiceAddress::reset();
        ServiceAddress::setInUse(service.baseURL());
        host->auth = std::make_shared<AuthController>();
        // Starts signed out, so that a test finding no account at its end shows that the attempt
        // itself stored none.
        host->auth->logout();
    }

    void TearDown() override {
        std::string text = log.text();
        EXPECT_EQ(text.find(*ClientCredentials::clientSecret()), std::string::npos) << "the log holds the secret";
        for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << "the log holds " << secret;
        // The pages and these tests use a `SAMLServiceImpl` on the default store, which does not
        // belong to the fixture. A company left there would change the first state of the settings
        // page in a later test.
        SAMLServiceImpl().saveCompany(std::nullopt);
        plat::Bundle::setMain(original);
        ServiceAddress::reset();
        // Last, so that work still queued by the test's pages is done before the next test begins.
        plat::RunLoop::drain();
    }

    // The page in a shown window, as the content area would hold it.
    std::shared_ptr<LoginViewController> loginPage() {
        auto page = LoginViewController::instantiate(host);
        window->setContentViewController(page);
        window->makeKeyAndOrderFront();
        return page;
    }

    // The controls are held by weak pointers, so they can be locked only while the page is alive.
    // The password is also noted for the log check: "wrong" is looked for, three spaces are not.
    void fill(const std::shared_ptr<LoginViewController>& page, const std::string& email, const std::string& password) {
        page->usernameField.lock()->setStringValue(email);
        page->passwordField.lock()->setStringValue(password);
        // Only a password that cannot stand for other text in the log is looked for there.
        if (password.size() > 3 && password.find_first_not_of(' ') != std::string::npos) secrets.push_back(password);
    }

    std::size_t tokenRequests() const {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& r : service.requests()) n += r.path == "/api/oauth/token";
        return n;
    }

    // Presses sign-in and waits until the page is ready again (or `until`).
    void pressSignIn(const std::shared_ptr<LoginViewController>& page,
                     std::function<bool()> until = {}) {
        // The click has to disable the button at once, or the default condition would be true
        // before the reply came. After a successful sign-in the button stays disabled, so a caller
        // expecting success must pass its own `until`.
        page->loginButton.lock()->performClick();
        if (!until) until = [&] { return page->loginButton.lock()->isEnabled(); };
        // In a helper, a failed ASSERT leaves only the helper; the calling test goes on with its
        // own checks.
        ASSERT_TRUE(orvtest::pumpUntil(until, 15));
    }

    plat::LogCapture log;
    StandInService service;
    std::shared_ptr<orvtest::AuthRoutes> routes;
    std::shared_ptr<plat::Bundle> original;
    std::shared_ptr<SignInHost> host = std::make_shared<SignInHost>();
    std::shared_ptr<plat::Window> window = std::make_shared<plat::Window>(plat::Rect(100, 100, 480, 360));
    // Texts that TearDown looks for in the log. `fill` adds passwords, and a test adds the access
    // token it was given.
    std::vector<std::string> secrets;
};

// ImageMagick's count of the pixels that match an -fx test in a rectangle (from the top left) of
// a PNG.
int pixelsWhere(const std::string& png, const plat::Rect& r, const std::string& test) {
    std::ostringstream crop;
    // ImageMagick's geometry form: a 100 by 20 rectangle at (30, 40) becomes "100x20+30+40".
    // Fractions are cut off.
    crop << int(r.width()) << "x" << int(r.height()) << "+" << int(r.x()) << "+" << int(r.y());
    // `-fx` turns each pixel into 1 or 0, so the mean times the area is the number of matches: 40
    // in 1000 pixels give a mean of 0.04 and thus 40 again. Adding 0.5 before `int` rounds away
    // floating-point error. `+repage` discards the offset that the crop leaves behind.
    auto out = plat::runProcess("/usr/bin/convert", {png, "-crop", crop.str(), "+repage", "-fx", "(" + test + ") ? 1 : 0",
                                                     "-format", "%[fx:int(mean*w*h+0.5)]", "info:"});
    // If the tool cannot be run the result is -1, which fails both kinds of check used here, "more
    // than 20" and "equal to 0".
    return out ? std::atoi(out->output.c_str()) : -1;
}
// The limits leave some room around pure red, so that part of the blended edge pixels of text
// count too.
int redPixels(const std::string& png, const plat::Rect& r) { return pixelsWhere(png, r, "r>0.6 && g<0.35 && b<0.35"); }

// A view's frame in its window's picture, whose rows run from the top (the title bar included).
plat::Rect frameInPicture(const plat::View& view) {
    plat::Rect inWindow = view.convertRectTo(view.bounds(), nullptr);
    // View coordinates run upwards and picture rows downwards, so the top row is the window height
    // minus the view's upper edge: with a height of 380 and an upper edge at 100 it is 280.
    return plat::Rect(inWindow.x(), view.window()->frame().height() - inWindow.maxY(), inWindow.width(), inWindow.height());
}

}  // namespace

// One page goes through all three cases, so each message also has to replace the one before it.
TEST_F(SignInPagesTest, EmptyFieldsAreCheckedWithoutARequest) {
    struct Case {
        std::string email, password, text;
    } cases[] = {{"", "", "Please enter your email address and password."},
                 {"", "secret", "Please enter your email address."},
                 {"a@b.c", "", "Please enter your password."}};
    auto page = loginPage();
    for (const auto& c : cases) {
        fill(page, c.email, c.password);
        page->loginButton.lock()->performClick();
        // Anything the click may have queued runs now, so a request started late would still be in
        // the count at the end.
        plat::RunLoop::drain();
        auto line = page->statusLabel.lock();
        EXPECT_EQ(line->stringValue(), c.text);
        EXPECT_TRUE(isRed(line->textColor()));
        EXPECT_TRUE(page->loginButton.lock()->isEnabled());
    }
    EXPECT_EQ(tokenRequests(), 0u);
}

TEST_F(SignInPagesTest, EachReplyEndsOnTheStatusLine) {
    struct Case {
        int status;
        std::string contentType, body, text;
        // Only the 403 and the account that is not activated are shown in red; the other texts
        // must be plain black. The same words, "Invalid email or password.", therefore appear in
        // both colours.
        bool red;
    } cases[] = {
        {403, "application/json", "{}", "Invalid email or password.", true},
        {400, "application/json", R"({"error_description":"Account NOT activated"})",
         "Hey, it seems like your account was not activated yet. Please check your inbox and click the activation link.",
         true},
        {400, "application/json", R"({"error_description":"Invalid credentials"})", "bad request", false},
        {401, "application/json", R"({"error_description":"Nope"})", "unauthorized", false},
        {200, "application/json", R"({"data":{"accessToken":"a","refreshToken":"r","tokenType":"Bearer"}})",
         "Invalid email or password.", false},
        {200, "text/html", "<html>no</html>", "Invalid email or password.", false},
    };
    plat::NotificationCenter::Recorder notifications;
    for (const auto& c : cases) {
        // The handler runs later, on a request, and so keeps its own copy of the case.
        service.route("POST", "/api/oauth/token", [c](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, c.contentType.c_str());
        });
        // A new page each round, so the text checked cannot be left over from the case before.
        auto page = loginPage();
        // Three spaces count as a password: the page does not treat them as empty, and the end of
        // the test checks that they are sent untrimmed.
        fill(page, "demo@orvelt.local", "   ");
        pressSignIn(page);
        auto line = page->statusLabel.lock();
        EXPECT_EQ(line->stringValue(), c.text) << c.status << " " << c.body;
        EXPECT_TRUE(c.red ? isRed(line->textColor()) : isBlack(line->textColor())) << c.status << " " << c.body;
        EXPECT_FALSE(page->progressIndicator.lock()->isAnimating());
        EXPECT_EQ(page->usernameField.lock()->stringValue(), "demo@orvelt.local") << "the fields keep what was typed";
    }
    // Even the 401 among the cases must not raise this notification: a refused sign-in is reported
    // on the page alone.
    EXPECT_EQ(notifications.count("DidPerformUnauthorizedRequestNotification"), 0u);
    EXPECT_EQ(notifications.count(kLoginDidEndNotification), 0u);

    // The grant as sent: the password of three spaces unchanged.
    auto sent = service.requests().back();
    auto body = plat::json::parse(sent.body);
    ASSERT_TRUE(body && body->is_object());
    const auto& fields = body->as_object();
    EXPECT_EQ(fields.at("grant_type"), "password");
    EXPECT_EQ(fields.at("username"), "demo@orvelt.local");
    EXPECT_EQ(fields.at("password"), "   ");
    EXPECT_EQ(fields.at("client_id"), "mirelo-ps");
}

TEST_F(SignInPagesTest, ATokenSetTheSignInStateRefusesLeavesThePageReadyToTryAgain) {
    // A single character over the limit, so the check sits right at the boundary.
    std::string huge(kMaximumTokenLength + 1, 'x');
    struct Case {
        std::string what, accessToken, refreshToken;
        // Wider than `int` because 2147483648, which is 2^31, is one more than a signed 32-bit
        // number can hold.
        long long expiresIn;
    } cases[] = {{"an empty access token", "", "r", 3600},
                 {"an access token over 16 KiB", huge, "r", 3600},
                 {"a refresh token over 16 KiB", "a", huge, 3600},
                 {"a lifetime over 2^31 s", "a", "r", 2147483648LL},
                 {"a negative lifetime", "a", "r", -1}};
    plat::NotificationCenter::Recorder notifications;
    for (const auto& c : cases) {
        service.route("POST", "/api/oauth/token", [c](const httplib::Request&, httplib::Response& res) {
            // A case spoils one field and leaves the rest valid, with the right password typed, so
            // only the token set itself can be the reason for the refusal.
            boost::json::object data{{"accessToken", c.accessToken}, {"refreshToken", c.refreshToken},
                                     {"tokenType", "Bearer"}, {"expiresIn", c.expiresIn}};
            StandInService::replyJSON(res, 200, boost::json::serialize(boost::json::object{{"data", data}}));
        });
        auto page = loginPage();
        fill(page, "demo@orvelt.local", "orvelt");
        // Returning without a failure already shows the main point: the button was enabled again
        // after the refused set.
        pressSignIn(page);
        EXPECT_EQ(page->statusLabel.lock()->stringValue(), "Invalid email or password.") << c.what;
        EXPECT_FALSE(page->progressIndicator.lock()->isAnimating()) << c.what;
        EXPECT_TRUE(page->usernameField.lock()->isEnabled() && page->passwordField.lock()->isEnabled()) << c.what;
        EXPECT_EQ(page->passwordField.lock()->stringValue(), "orvelt") << c.what;
    }
    EXPECT_EQ(notifications.count(kLoginDidEndNotification), 0u);
    // A refused set must leave nothing behind, not even the parts of it that were valid.
    EXPECT_FALSE(host->auth->account());
}

TEST_F(SignInPagesTest, AForbiddenReplyIsRedInThePagesPicture) {
    service.route("POST", "/api/oauth/token", [](const httplib::Request&, httplib::Response& res) {
        res.status = 403;
        res.set_content("{}", "application/json");
    });
    auto page = loginPage();
    fill(page, "demo@orvelt.local", "wrong");
    pressSignIn(page);
    std::string png = plat::fs::homeFolder() + "/login.png";
    ASSERT_TRUE(window->savePNG(png));
    // Checks what is really drawn, not just the colour property: the glyphs of the message have to
    // give more than a few red pixels.
    EXPECT_GT(redPixels(png, frameInPicture(*page->statusLabel.lock())), 20);
    // The counter-check: a corner away from the message has no red, so the count above does not
    // come from a tinted window.
    EXPECT_EQ(redPixels(png, plat::Rect(0, 0, 60, 60)), 0);
}

// Unlike the cases with prepared replies, this one goes through the installed routes, which
// compare the password themselves.
TEST_F(SignInPagesTest, AWrongPasswordReadsInvalidEmailOrPassword) {
    auto page = loginPage();
    fill(page, "demo@orvelt.local", "not-the-password");
    pressSignIn(page);
    EXPECT_EQ(page->statusLabel.lock()->stringValue(), "Invalid email or password.");
    EXPECT_TRUE(isRed(page->statusLabel.lock()->textColor()));
    // Exactly one request, so a refused password is not tried again by itself.
    EXPECT_EQ(tokenRequests(), 1u);
    EXPECT_FALSE(host->auth->account());
}

TEST_F(SignInPagesTest, NothingListeningIsANetworkProblem) {
    // Replaces the address that SetUp put in use. The test relies on nothing listening on this
    // loopback port, so that the connection fails instead of giving an HTTP reply.
    ServiceAddress::setInUse("http://127.0.0.1:9");
    auto page = loginPage();
    fill(page, "demo@orvelt.local", "orvelt");
    pressSignIn(page);
    EXPECT_EQ(page->statusLabel.lock()->stringValue(), "Unrecognized network problem");
    EXPECT_TRUE(isRed(page->statusLabel.lock()->textColor()));
}

TEST_F(SignInPagesTest, ASignInHandsTheSetToTheSignInStateOnce) {
    plat::NotificationCenter::Recorder notifications;
    auto page = loginPage();
    // Typed as a user: the e-mail field has focus, Tab goes to the password, Return signs in.
    EXPECT_EQ(window->firstResponder(), page->usernameField.lock().get());
    // Letters are all sent with key code 0, as their text is in `chars`. Only Tab and Return need
    // their real codes.
    auto key = [&](int code, const std::string& chars) {
        window->sendEvent(plat::Event::key(plat::EventType::KeyDown, code, chars, window));
    };
    for (char c : std::string("demo@orvelt.local")) key(0, std::string(1, c));
    key(plat::KeyCode::Tab, "\t");
    for (char c : std::string("orvelt")) key(0, std::string(1, c));
    key(plat::KeyCode::Return, "\r");
    // Waits for the notification, because the button does not become enabled again after a
    // success.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return notifications.count(kLoginDidEndNotification) == 1; }, 15));
    EXPECT_EQ(tokenRequests(), 1u);
    auto account = host->auth->account();
    ASSERT_TRUE(account && account->accessToken);
    // From here on the real access token belongs to the texts that must not be in the log.
    secrets.push_back(*account->accessToken);
    EXPECT_TRUE(service.isValidAccessToken(*account->accessToken));
    // The page stays as it is until it is replaced.
    EXPECT_FALSE(page->loginButton.lock()->isEnabled());
    EXPECT_TRUE(page->progressIndicator.lock()->isAnimating());
    // Gives a second notification that might still be queued the chance to arrive before the count
    // is checked again.
    plat::RunLoop::drain();
    EXPECT_EQ(notifications.count(kLoginDidEndNotification), 1u);
}

TEST_F(SignInPagesTest, SignUpAndSettingsLeadOnward) {
    auto page = loginPage();
    // The sign-up link: blue, and dark grey while pressed.
    auto signUp = page->signUpButton.lock();
    // The alternate title is the one drawn while the button is pressed. Both styled titles must
    // have the same text as the plain one, or the words would change under the mouse.
    ASSERT_TRUE(signUp->attributedAlternateTitle());
    EXPECT_EQ(signUp->attributedAlternateTitle()->string(), signUp->title());
    EXPECT_EQ(signUp->attributedTitle().string(), signUp->title());
    for (bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "pressed" : "not pressed");
        signUp->highlight(pressed);
        std::string png = plat::fs::homeFolder() + "/signup.png";
        ASSERT_TRUE(window->savePNG(png));
        auto frame = frameInPicture(*signUp);
        int blue = pixelsWhere(png, frame, "b>0.6 && r<0.3");
        int darkGrey = pixelsWhere(png, frame, "abs(r-g)<0.05 && abs(g-b)<0.05 && r<0.45");
        // Each state is checked both ways. Pressed, there must be more than 20 dark grey pixels
        // and no blue one; released, the reverse. A title that mixed both colours would fail.
        EXPECT_GT(pressed ? darkGrey : blue, 20);
        EXPECT_EQ(pressed ? blue : darkGrey, 0);
    }
    signUp->highlight(false);
    // Drops what was recorded earlier, so the single call expected below belongs to this click.
    plat::Workspace::shared().clearRecorded();
    page->signUpButton.lock()->performClick();
    auto calls = plat::Workspace::shared().recorded();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, std::vector<std::string>{service.baseURL() + "/signup"});
    page->settingsButton.lock()->performClick();
    ASSERT_EQ(host->pages.size(), 1u);
    // The cast gives null for any other kind of page, so this also checks which page was embedded.
    auto settings = std::dynamic_pointer_cast<SettingsViewController>(host->pages[0]);
    ASSERT_TRUE(settings);
    settings->backButton.lock()->performClick();
    EXPECT_EQ(host->calls, std::vector<std::string>{"settingsBack"});
}

// ---- company sign-on pages -------------------------------------------------------------------

TEST_F(SignInPagesTest, SettingsFindTheCompanyOrSayWhyNot) {
    routes->addCompany({"Acme", "acme.com", "https://acme.example", "https://idp.acme.example/sso", false, std::nullopt});
    auto page = SettingsViewController::make(host);
    auto checkbox = page->samlCheckbox.lock();
    auto field = page->samlDomainField.lock();
    auto status = page->statusLabel.lock();
    auto image = page->statusImageView.lock();
    // No company stored: off, field disabled, nothing shown.
    EXPECT_EQ(checkbox->state(), plat::ControlState::Off);
    EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(status->isHidden());
    // Ticking the box changes only the page: it enables the field and shows the status line, while
    // the look-up waits for Save.
    checkbox->performClick();
    EXPECT_TRUE(field->isEnabled());
    EXPECT_FALSE(status->isHidden());

    // Lists the domains looked up so far, in order. A body without a text domain adds "?" instead
    // of being skipped, so the number of requests stays visible.
    auto lookups = [&] {
        std::vector<std::string> domains;
        for (const auto& r : service.requests())
            if (r.path == "/api/saml/lookup") {
                auto body = plat::json::parse(r.body);
                const auto* domain = body && body->is_object() ? body->as_object().if_contains("domain") : nullptr;
                domains.push_back(domain && domain->is_string() ? std::string(domain->as_string()) : "?");
            }
        return domains;
    };
    auto save = page->saveButton.lock();
    field->setStringValue("");
    save->performClick();
    EXPECT_EQ(status->stringValue(), "Please enter a valid domain name.");
    EXPECT_TRUE(isRed(status->textColor()));
    EXPECT_FALSE(image->isHidden());
    // An empty domain is refused on the page itself, without a request.
    EXPECT_TRUE(lookups().empty());

    // A single space is not treated as empty: it is sent as typed and appears in the list of
    // look-ups below. Both domains end in the same message.
    for (std::string domain : {" ", "unknown.example"}) {
        field->setStringValue(domain);
        save->performClick();
        // Checked before the run loop is pumped, so the field must have been disabled by the click
        // itself.
        EXPECT_FALSE(field->isEnabled()) << "disabled while looking";
        ASSERT_TRUE(orvtest::pumpUntil([&] { return save->isEnabled(); }));
        EXPECT_EQ(status->stringValue(), "SAML URL is invalid. Please contact your company\u2019s administrator.");
        EXPECT_TRUE(isRed(status->textColor()));
    }
    field->setStringValue("acme.com");
    save->performClick();
    ASSERT_TRUE(orvtest::pumpUntil([&] { return !host->calls.empty(); }));
    EXPECT_EQ(status->stringValue(), "Domain is valid.");
    EXPECT_EQ(status->textColor(), signOnValidColor());
    // The complete list shows that each domain was sent once and that the empty one was never
    // sent.
    EXPECT_EQ(lookups(), (std::vector<std::string>{" ", "unknown.example", "acme.com"}));
    EXPECT_EQ(host->savedCompany, (SAMLCompany{"Acme", "acme.com", "https://acme.example", "https://idp.acme.example/sso"}));
    EXPECT_FALSE(SAMLServiceImpl().isEnabled()) << "the page stores nothing itself";

    checkbox->performClick();
    EXPECT_EQ(status->stringValue(), "");
    EXPECT_TRUE(image->isHidden());
    // With the box off, Save tells the host to turn sign-on off instead of looking up the domain
    // still in the field.
    save->performClick();
    EXPECT_EQ(host->calls, (std::vector<std::string>{"saveCompany", "turnOff"}));
}

TEST_F(SignInPagesTest, WelcomeNamesTheCompanyAndFetchesASignOnToken) {
    orvtest::SecureStandInService company;
    ASSERT_TRUE(company.start());
    auto companyRoutes = orvtest::AuthRoutes::install(*company);
    // Stored before the page is made, because the name is expected in the field directly after
    // `make`.
    SAMLServiceImpl().saveCompany(SAMLCompany{"Acme", "acme.com", company->baseURL(), "https://idp.acme.example/sso"});
    ServiceAddress::setInUse(company->baseURL());

    auto page = WelcomeViewController::make(host);
    EXPECT_EQ(page->companyField.lock()->stringValue(), "Orvelt for Acme");
    page->signInButton.lock()->performClick();
    // Disabled by the click, before any reply can be handled, so a second click cannot start
    // another token request.
    EXPECT_FALSE(page->signInButton.lock()->isEnabled());
    ASSERT_TRUE(orvtest::pumpUntil([&] { return host->token.has_value(); }));
    EXPECT_TRUE(page->signInButton.lock()->isEnabled());
    EXPECT_EQ(companyRoutes->issuedSignOnTokens(), std::vector<std::string>{host->token->token});
    EXPECT_EQ(service.requestCount(), 0u) << "the token comes from the company's address";

    // A failing token request: the error line, red; the button works again.
    company->route("POST", "/api/saml/auth", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    page->signInButton.lock()->performClick();
    // The status text was empty until now, so any text in it marks the end of the failed request.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return !page->statusField.lock()->stringValue().empty(); }));
    EXPECT_EQ(page->statusField.lock()->stringValue(), "Invalid Server Response.");
    EXPECT_TRUE(isRed(page->statusField.lock()->textColor()));
    EXPECT_TRUE(page->signInButton.lock()->isEnabled());
    // Still the single entry from the first press: a failure is shown on the page and not reported
    // to the host.
    EXPECT_EQ(host->calls, std::vector<std::string>{"token"});
}

TEST_F(SignInPagesTest, BrowserLoadsTheIdentityPageAndCatchesTheEndOfSignIn) {
    auto page = BrowserViewController::make("https://idp.acme.example/sso", "tok-1", host);
    auto web = page->browserWebView.lock();
    ASSERT_TRUE(web);
    auto loads = web->loadedRequests();
    ASSERT_EQ(loads.size(), 1u);
    const auto& load = loads[0];
    // The address loaded is the identity page with the token added as one more path segment.
    EXPECT_EQ(load.url().absoluteString(), "https://idp.acme.example/sso/tok-1");
    EXPECT_EQ(load.cachePolicy(), plat::URLRequest::CachePolicy::reloadIgnoringLocalCacheData);
    EXPECT_EQ(load.timeoutInterval(), 30);
    // The request is recorded as soon as the page is made, but the main frame's address is only
    // checked after the run loop has had its turn.
    plat::RunLoop::drain();
    EXPECT_EQ(web->mainFrameURL(), "https://idp.acme.example/sso/tok-1");

    struct Case {
        std::string address;
        // What counts is that the last path component is exactly "app". "/apps" and "/app/x"
        // therefore pass as ordinary pages, while "/app/" and "/app?x=1" end the sign-in, on any
        // host.
        bool ends;
    } cases[] = {{"https://idp.acme.example/apps", false},  {"https://idp.acme.example/app/x", false},
                 {"https://other.example/app?x=1", true},   {"https://idp.acme.example/app/", true},
                 {"https://idp.acme.example/login", false}, {"https://idp.acme.example/app", true}};
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        web->navigate(plat::URLRequest(*plat::URL::fromString(c.address)));
        using Decision = plat::WebPolicyDecisionListener::Decision;
        // Ignore keeps the web view from opening the final page; Use lets an ordinary page load.
        EXPECT_EQ(web->navigations().back().decision, c.ends ? Decision::Ignore : Decision::Use) << c.address;
        if (c.ends) expected.push_back("browserToken tok-1");
    }
    EXPECT_EQ(host->calls, expected) << "each \"/app\" hands the token over again";
    page->view();
    // The Back button is found by its position among the subviews, so inserting a view before it
    // breaks this test.
    auto back = std::dynamic_pointer_cast<plat::Button>(page->view()->subviews()[1]);
    ASSERT_TRUE(back);
    back->performClick();
    EXPECT_EQ(host->calls.back(), "browserBack");

    // An identity page address that is not https is never loaded.
    auto plain = BrowserViewController::make("http://idp.acme.example/sso", "tok-2", host);
    EXPECT_TRUE(plain->browserWebView.lock()->loadedRequests().empty());
    // In place of a load, the page has to show some text; the wording is left open here.
    EXPECT_FALSE(plain->statusField.lock()->stringValue().empty());
}

TEST_F(SignInPagesTest, PathsAsThePlatformReadsThem) {
    struct Case {
        std::string address, path, last;
    } cases[] = {{"https://h/app", "/app", "app"},           {"https://h/app/", "/app", "app"},
                 {"https://h/a/login?next=1", "/a/login", "login"}, {"https://h/", "/", "/"},
                 {"https://h/login.html", "/login.html", "login.html"}};
    for (const auto& c : cases) {
        auto url = *plat::URL::fromString(c.address);
        EXPECT_EQ(platformPath(url), c.path) << c.address;
        EXPECT_EQ(platformLastPathComponent(url), c.last) << c.address;
    }
}

// Uses no fixture, since nothing is sent. By default a borderless window on this platform does not
// become key, so the window class has to allow it for typing to work.
TEST(LoginWindowTest, BorderlessItStillTakesTheKeyboardOnTheActiveSpace) {
    auto window = std::make_shared<LoginWindow>(plat::Rect(100, 100, 480, 360), plat::WindowStyle::Borderless);
    // The combined behaviour flags are compared as one number, so adding or removing any of them
    // fails here.
    EXPECT_EQ(window->collectionBehavior(), 266u);
    EXPECT_EQ(window->identifier(), "io.orvelt.LoginWindowController");
    // Made without a host, which is enough here because no button on the page is pressed.
    auto page = LoginViewController::instantiate(nullptr);
    window->setContentViewController(page);
    window->makeKeyAndOrderFront();
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(window->firstResponder(), page->usernameField.lock().get()) << "the e-mail field takes the typing";
    window->close();
    // Lets work queued by closing the window finish while this test is still running.
    plat::RunLoop::drain();
}
