/*
 * Shows the sign-in page and trades an email address and password for account tokens. A press of
 * the login button goes through loginAction and showStatus to sendPasswordGrant, whose reply is
 * sorted by handleTokenReply into no response, an error or a token set. That outcome is carried to
 * the main queue, where it either returns the page to its ready state with a message or goes to
 * the delegate's auth controller. The page holds its controls and its delegate weakly, so each use
 * locks them first and copes with a missing one.
 */
#include "service/LoginViewController.h"

#include <boost/json.hpp>
#include <cmath>
#include <cstdint>

#include "dispatch/Dispatch.h"
#include "foundation/JsonParser.h"
#include "foundation/Text.h"
#include "graphics/AttributedString.h"
#include "service/MireloOAuth.h"
#include "service/ServiceConfiguration.h"
#include "ui/Application.h"
#include "ui/Workspace.h"
#include "utilities/AppIdentity.h"

namespace mirelo {

namespace {

constexpr const char* kSignInAccountErrorDomain = "Account Error";
// Serves as a marker as well as a text: handleTokenReply puts it in the error and showError
// compares against it to choose the longer activation message. Both must use this constant.
constexpr const char* kSignInNotActivatedText = "Account with that email not activated.";
constexpr double kPasswordGrantTimeout = 30;

using plat::AutoresizingMask::MaxXMargin;
using plat::AutoresizingMask::MaxYMargin;
using plat::AutoresizingMask::MinXMargin;
using plat::AutoresizingMask::MinYMargin;

// The application's string table has no entries: every text stands for itself.
std::string signInLocalized(const std::string& key) { return key; }

// Builds the view tree in code and hands the page its references. The tree owns the controls,
// since the page's own pointers are weak; a control that is not added to the panel would vanish
// when this function returns.
void buildSignInLayout(const std::shared_ptr<LoginViewController>& page) {
    auto view = std::make_shared<plat::View>(plat::Rect(0, 0, 480, 360));
    auto panel = std::make_shared<ORVLoginView>(plat::Rect(60, 30, 360, 300));
    // With all four margins flexible the panel stays centred as the view resizes. It starts
    // centred too: 60 + 360 + 60 fills the width of 480, and 30 + 300 + 30 the height of 360.
    panel->setAutoresizingMask(MinXMargin | MaxXMargin | MinYMargin | MaxYMargin);
    view->addSubview(panel);
    auto heading = plat::TextField::label("Sign in to Orvelt", plat::Rect(20, 250, 320, 24));
    heading->setFont(plat::Font::boldSystemFont(15));
    heading->setAlignment(plat::TextAlignment::Center);
    auto email = std::make_shared<plat::TextField>(plat::Rect(20, 206, 320, 24));
    email->setPlaceholderString("Email");
    auto password = std::make_shared<plat::SecureTextField>(plat::Rect(20, 172, 320, 24));
    password->setPlaceholderString("Password");
    auto login = std::make_shared<plat::Button>(plat::Rect(20, 128, 320, 30), "Sign In");
    // Lets the Return key press the button.
    login->setKeyEquivalent("\r");
    login->setTargetAction(page, &LoginViewController::loginAction);
    auto spinner = std::make_shared<plat::ProgressIndicator>(plat::Rect(20, 100, 16, 16));
    spinner->setStyle(plat::ProgressIndicator::Style::Spinning);
    spinner->setDisplayedWhenStopped(false);
    auto status = plat::TextField::label("", plat::Rect(44, 84, 296, 40));
    status->setTextColor(plat::Color::black());
    auto signUp = std::make_shared<ORVSignUpButton>(plat::Rect(20, 50, 320, 20), "Don't have an account? Sign up");
    signUp->setBordered(false);
    signUp->setButtonType(plat::ButtonType::MomentaryChange);  // the dark alternate title while pressed
    signUp->setTargetAction(page, &LoginViewController::signUpAction);
    auto settings = std::make_shared<plat::Button>(plat::Rect(20, 18, 320, 20), "Sign in with my company (SSO)");
    settings->setBordered(false);
    settings->setTargetAction(page, &LoginViewController::actionSettings);
    for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{heading, email, password, login, spinner, status, signUp, settings})
        panel->addSubview(v);
    page->setView(view);
    page->usernameField = email;
    page->passwordField = password;
    page->loginButton = login;
    page->progressIndicator = spinner;
    page->statusLabel = status;
    page->signUpButton = signUp;
    page->settingsButton = settings;
}

// What a finished token request comes to.
struct SignInTokenOutcome {
    bool noResponse = false;
    std::optional<plat::Error> error;
    std::string accessToken, refreshToken, tokenType;
    std::int64_t expiresIn = 0;
};

// Gives the body as a JSON object, or nothing when it is absent, empty, malformed, nested deeper
// than 64 levels or has another kind of value at the top, such as an array. Callers thus need a
// single test for all of these.
std::optional<boost::json::object> signInJsonObject(const std::optional<plat::Data>& body) {
    if (!body || body->empty()) return std::nullopt;
    boost::system::error_code ec;
    boost::json::parse_options options;
    options.max_depth = 64;
    auto value = plat::json::parse(
        boost::json::string_view(reinterpret_cast<const char*>(body->data()), body->size()), ec, {}, options);
    if (ec || !value.is_object()) return std::nullopt;
    return value.as_object();
}

}  // namespace

plat::Color signInErrorColor() { return plat::Color::red(); }

void registerLoginViewController() {
    // The initializer of a local static runs once, even with several threads calling, so this
    // function can be called repeatedly without registering the page twice.
    static const bool registered = [] {
        plat::Storyboard::registerController(kMireloMainStoryboard, kLoginViewControllerIdentifier,
                                             [] { return std::make_shared<LoginViewController>(); });
        // A page made by this factory starts without a delegate. One has to be assigned before a
        // reply arrives, because didReceiveAccount passes the tokens on through it.
        AuthController::setLoginScreenFactory([]() -> std::shared_ptr<LoginScreen> {
            return LoginViewController::instantiate(nullptr);
        });
        return true;
    }();
    (void)registered;
}

namespace {
// The page is there as soon as the library is: the sign-in state asks for it by its factory.
const bool gLoginViewControllerRegistered = (registerLoginViewController(), true);
}  // namespace

std::shared_ptr<LoginViewController> LoginViewController::instantiate(
    const std::shared_ptr<LoginViewControllerDelegate>& delegate) {
    // Does nothing after the first call. It covers a call made before this file's own static
    // initializer has run.
    registerLoginViewController();
    auto storyboard = plat::Storyboard::named(kMireloMainStoryboard);
    auto page = storyboard ? storyboard->instantiate<LoginViewController>(kLoginViewControllerIdentifier) : nullptr;
    if (page) page->delegate = delegate;
    return page;
}

// The endpoint may be absent; construction still succeeds, and sendPasswordGrant deals with the
// gap when a sign-in is tried.
LoginViewController::LoginViewController() : AUTH_URL(MireloOAuthService::tokenEndpoint()) {}

LoginWindow::LoginWindow(plat::Rect contentRect, unsigned styleMask) : plat::Window(contentRect, styleMask) {
    setCollectionBehavior(kCollectionBehavior);
    setIdentifier(std::string(kReverseDomainPrefix) + ".LoginWindowController");
}

bool LoginViewController::isVersionChecked() const {
    // The lock lets the flag be read and set from different threads.
    std::lock_guard lock(flagMutex_);
    return versionChecked_;
}

void LoginViewController::setVersionChecked(bool checked) {
    std::lock_guard lock(flagMutex_);
    versionChecked_ = checked;
}

void LoginViewController::loadView() { buildSignInLayout(std::static_pointer_cast<LoginViewController>(self())); }

void LoginViewController::viewDidLoad() {
    // The title styling needs the button that loadView created; without it there is nothing to
    // style.
    auto button = signUpButton.lock();
    if (!button) return;
    auto attributes = plat::TextAttributes::withFont(plat::Font::systemFont(12), plat::Color::selectedContentBackground());
    plat::ParagraphStyle paragraph;
    paragraph.alignment = plat::TextAlignment::Left;
    attributes.paragraphStyle = paragraph;
    button->setAttributedTitle(plat::AttributedString(button->title(), attributes));
    // Only the colour changes between the two titles; font, alignment and text are shared, so the
    // label does not shift while pressed.
    attributes.foregroundColor = plat::Color::darkGray();
    button->setAttributedAlternateTitle(plat::AttributedString(button->title(), attributes));
}

void LoginViewController::viewDidAppear() {
    plat::ViewController::viewDidAppear();
    plat::Application::shared().activate(true);
    auto field = usernameField.lock();
    // The field has a window only once it is on screen, which is why the focus is set here and not
    // in viewDidLoad.
    if (auto window = field ? field->window() : nullptr) window->makeFirstResponder(field);
}

// An absent colour keeps the current one. For instance, after "Connecting.." has set black, an
// error text passed without a colour is shown in black as well.
void LoginViewController::setStatusLine(const std::string& text, std::optional<plat::Color> color) {
    auto line = statusLabel.lock();
    if (!line) return;
    if (color) line->setTextColor(*color);
    line->setStringValue(text);
}

// Puts the controls into the state that belongs to the status, and for connecting also sends the
// request. Passing connecting is therefore an action, not just a change of display.
void LoginViewController::showStatus(LoginStatus status) {
    bool connecting = status == LoginStatus::connecting;
    // The casts bring three control types under one base so that a single loop can switch them; a
    // control that is gone is skipped.
    for (auto control : {std::static_pointer_cast<plat::Control>(loginButton.lock()),
                         std::static_pointer_cast<plat::Control>(usernameField.lock()),
                         std::static_pointer_cast<plat::Control>(passwordField.lock())})
        if (control) control->setEnabled(!connecting);
    if (auto spinner = progressIndicator.lock()) connecting ? spinner->startAnimation() : spinner->stopAnimation();
    switch (status) {
        // Leaves the status line alone, so callers can set a message and then call this to unlock
        // the controls without losing the text.
        case LoginStatus::ready: break;
        case LoginStatus::missingCredentials:
            setStatusLine("Please enter your email address and password.", signInErrorColor());
            break;
        case LoginStatus::missingPassword: setStatusLine("Please enter your password.", signInErrorColor()); break;
        case LoginStatus::missingEmail: setStatusLine("Please enter your email address.", signInErrorColor()); break;
        case LoginStatus::connecting:
            setStatusLine("Connecting..", plat::Color::black());
            // Comes after the controls are disabled, so a second press of the button cannot start
            // another request while this one is pending.
            sendPasswordGrant();
            break;
    }
}

void LoginViewController::loginAction(const plat::ObjectPtr&) {
    auto email = usernameField.lock();
    auto password = passwordField.lock();
    if (!email || !password) return;
    bool noEmail = email->stringValue().empty(), noPassword = password->stringValue().empty();
    // The case of both fields empty has to be tested first, or it would be reported as a missing
    // email alone. Text is not trimmed: a single space counts as filled in and is sent.
    if (noEmail && noPassword) showStatus(LoginStatus::missingCredentials);
    else if (noEmail) showStatus(LoginStatus::missingEmail);
    else if (noPassword) showStatus(LoginStatus::missingPassword);
    else showStatus(LoginStatus::connecting);
}

void LoginViewController::sendPasswordGrant() {
    auto email = usernameField.lock();
    auto password = passwordField.lock();
    auto secret = ClientCredentials::clientSecret();
    // The reply handler holds this strong reference, so the page outlives the request even if its
    // window is closed in the meantime.
    auto page = std::static_pointer_cast<LoginViewController>(self());
    if (!email || !password || !AUTH_URL || !secret) {
        // No address or client secret to send the grant with: the same as no answer.
        plat::DispatchQueue::main()->async([page] { page->handleTokenReply(std::nullopt, nullptr, std::nullopt); });
        return;
    }
    User body("password", ClientCredentials::kClientId, *secret, email->stringValue(), password->stringValue());
    auto request = MireloOAuthService::makeTokenRequest(*AUTH_URL, jsonString(body));
    auto configuration = plat::URLSessionConfiguration::defaultConfiguration();
    configuration.timeoutIntervalForRequest = kPasswordGrantTimeout;
    configuration.timeoutIntervalForResource = kPasswordGrantTimeout;
    auto session = plat::URLSession::make(configuration);
    authTask = session->dataTask(std::move(request), [page](std::optional<plat::Data> data,
                                                            std::shared_ptr<plat::HTTPURLResponse> response,
                                                            std::optional<plat::Error> error) {
        page->handleTokenReply(data, response, error);
    });
    authTask->resume();
    // The session serves this one request. It is closed only after the task exists and has been
    // resumed, since an invalidated session accepts no new tasks but lets running ones finish.
    session->finishTasksAndInvalidate();
}

// Runs on whichever queue delivers the reply, so it only computes an outcome here and leaves every
// change to the controls to the block it sends to the main queue.
void LoginViewController::handleTokenReply(const std::optional<plat::Data>& body,
                                           const std::shared_ptr<plat::HTTPURLResponse>& response,
                                           const std::optional<plat::Error>& error) {
    SignInTokenOutcome outcome;
    // Without a response the outcome is the network message, whatever the error says.
    if (!response) {
        outcome.noResponse = true;
    } else {
        auto contentType = response->value("Content-Type");
        // A case-insensitive substring test, so "application/json; charset=utf-8" and
        // "application/problem+JSON" both count as JSON.
        bool json = contentType && plat::text::lowercased(*contentType).find("json") != std::string::npos;
        // Parsed before the status is looked at because both branches use it: one for the tokens,
        // the other for error_description.
        auto object = signInJsonObject(body);
        if (response->statusCode() == 200 && json) {
            // Points into object, as do the strings returned by the lambda below, so object must
            // stay alive and unchanged until the tokens have been copied out. It stays null when
            // an error came along or "data" is not an object, and each lookup then finds nothing.
            const boost::json::object* data = nullptr;
            if (!error && object)
                if (auto* d = object->if_contains("data"); d && d->is_object()) data = &d->as_object();
            auto text = [&](const char* key) -> const boost::json::string* {
                auto* v = data ? data->if_contains(key) : nullptr;
                return v && v->is_string() ? &v->as_string() : nullptr;
            };
            auto* lifetime = data ? data->if_contains("expiresIn") : nullptr;
            // Accepts the number in any of the parser's forms: 3600 arrives as an integer and
            // 3.6e3 as a double, and both give 3600. The limits keep the conversion within the
            // signed 64-bit range; 1e16 written as a double leaves this empty. A negative value is
            // not turned away here.
            std::optional<std::int64_t> seconds;
            if (lifetime && lifetime->is_int64()) seconds = lifetime->as_int64();
            else if (lifetime && lifetime->is_uint64() && lifetime->as_uint64() <= std::uint64_t(INT64_MAX))
                seconds = std::int64_t(lifetime->as_uint64());
            // A fraction or a number beyond what a lifetime can be is no lifetime.
            else if (lifetime && lifetime->is_double() && std::isfinite(lifetime->as_double()) &&
                     std::fabs(lifetime->as_double()) < 9e15)
                seconds = std::int64_t(lifetime->as_double());
            // All four members are required. One missing or of the wrong type makes the whole
            // reply an error, and with status 200 replyError words it as "Invalid email or
            // password." An empty string still passes this test and is left for setNewAccount to
            // judge.
            if (text("accessToken") && text("refreshToken") && text("tokenType") && seconds) {
                outcome.accessToken = std::string(*text("accessToken"));
                outcome.refreshToken = std::string(*text("refreshToken"));
                outcome.tokenType = std::string(*text("tokenType"));
                outcome.expiresIn = *seconds;
            } else {
                outcome.error = replyError(response);
            }
        } else {
            // Reached for a status other than 200 or a body not declared as JSON. The description
            // is searched in lower case, so "User Not Activated" matches; other replies are worded
            // from their status code.
            const boost::json::value* description = object ? object->if_contains("error_description") : nullptr;
            if (description && description->is_string() &&
                plat::text::lowercased(std::string(description->as_string())).find("not activated") != std::string::npos)
                outcome.error = plat::Error{kSignInAccountErrorDomain, 0, signInLocalized(kSignInNotActivatedText), {}};
            else
                outcome.error = replyError(response);
        }
    }
    auto page = std::static_pointer_cast<LoginViewController>(self());
    // The outcome is moved into the block and the page is held strongly, so both are valid when
    // the main queue gets to it.
    plat::DispatchQueue::main()->async([page, outcome = std::move(outcome)] {
        if (outcome.noResponse) {
            page->setStatusLine("Unrecognized network problem", signInErrorColor());
            page->showStatus(LoginStatus::ready);
        } else if (outcome.error) {
            page->showError(*outcome.error);
        } else {
            // Success does not call showStatus: the controls stay disabled and the spinner keeps
            // turning while the account is handed over.
            page->didReceiveAccount(outcome.accessToken, outcome.refreshToken, outcome.expiresIn, outcome.tokenType);
        }
    });
}

// Words an error from the status alone. A null response or a status below 300 gives "Invalid email
// or password."; 500 gives the lower-cased status text. The lower case matters, because showError
// compares with "forbidden" exactly.
plat::Error LoginViewController::replyError(const std::shared_ptr<plat::HTTPURLResponse>& response) {
    std::string text = !response || response->statusCode() < 300
                           ? signInLocalized("Invalid email or password.")
                           : signInLocalized(plat::text::lowercased(plat::HTTPURLResponse::localizedString(response->statusCode())));
    return plat::Error{kSignInAccountErrorDomain, 0, text, {}};
}

// Picks the message by comparing the description text, so rewording a text where the error is made
// also changes which branch is taken here. A 403 reply, for example, comes in as "forbidden" and
// is shown as wrong credentials. Descriptions without a match are shown unchanged in the current
// colour.
void LoginViewController::showError(const plat::Error& error) {
    const std::string& description = error.localizedDescription();
    if (description == signInLocalized(kSignInNotActivatedText))
        setStatusLine("Hey, it seems like your account was not activated yet. Please check your inbox and click the "
                      "activation link.",
                      signInErrorColor());
    else if (description == "forbidden")
        setStatusLine("Invalid email or password.", signInErrorColor());
    else if (description == "The request has timed out.")
        setStatusLine("Hey, it seems like you went offline, please check your internet connection and try again.",
                      signInErrorColor());
    else
        setStatusLine(description, std::nullopt);
    // Called last to unlock the controls for another attempt; the message set above remains.
    showStatus(LoginStatus::ready);
}

void LoginViewController::didReceiveAccount(std::string accessToken, std::string refreshToken, std::int64_t expiresIn,
                                            std::string tokenType) {
    // The delegate is held weakly and may be gone by the time the reply arrives. Without it or its
    // auth controller there is nobody to take the tokens, and they are dropped.
    auto host = delegate.lock();
    auto auth = host ? host->loginAuthController() : nullptr;
    if (!auth) return;
    // A set the sign-in state refuses (an empty or oversized token, a lifetime out of range) is a
    // reply as unusable as one that lacks a member: without this the page would stay connecting.
    if (!auth->setNewAccount(std::make_shared<Account>(std::move(accessToken), std::move(refreshToken), expiresIn,
                                                       std::move(tokenType))))
        showError(replyError(nullptr));
}

void LoginViewController::signUpAction(const plat::ObjectPtr&) {
    // With no service address in use the click has no effect.
    if (auto host = ServiceAddress::inUse()) plat::Workspace::shared().openURL(*host + "/signup");
}

void LoginViewController::actionSettings(const plat::ObjectPtr&) {
    auto host = delegate.lock();
    if (!host) return;
    // The settings page is embedded in the host rather than in this page, and gets the same host
    // to work with.
    host->embedChild(SettingsViewController::make(host));
}

}  // namespace mirelo
