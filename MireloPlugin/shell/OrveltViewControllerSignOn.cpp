// The content controller's company sign-on side: the sign-in page it shows, what it does when the
// company sign-on pages report, and the hidden web view of the company's single log-out.
#include "common/ProgressDialogs.h"
#include "dispatch/Dispatch.h"
#include "net/HTTPCookieStorage.h"
#include "service/AuthController.h"
#include "service/SAML/SAMLPages.h"
#include "service/ServiceConfiguration.h"
#include "service/StagedRequest.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltViewController.h"
#include "ui/Alert.h"
#include "web/URLCache.h"

namespace mirelo {

namespace {

// A sign-on exchange that gave no usable account: a critical alert with the reason, then the
// sign-in page to start again from.
void showSignOnFailure(const std::shared_ptr<OrveltViewController>& controller, const std::string& message) {
    auto alert = std::make_shared<plat::Alert>();
    alert->setAlertStyle(plat::AlertStyle::Critical);
    alert->setMessageText(message);
    alert->runModal();
    if (controller) controller->showSignInScreen();
}

}  // namespace

void OrveltViewController::welcomeDidAskForSettings() { embedChild(SettingsViewController::make(self())); }

void OrveltViewController::welcomeDidReceiveToken(const SAMLToken& token) {
    auto company = samlService_.company();
    if (!company) return;
    embedChild(BrowserViewController::make(company->ssoUrl, token.token, self()));
}

void OrveltViewController::settingsDidSaveCompany(const SAMLCompany& company) {
    ServiceAddress::setInUse(company.baseUrl);
    samlService_.saveCompany(company);
    showSignInScreen();
}

void OrveltViewController::settingsDidTurnOffSignOn() {
    if (auto address = ServiceAddress::defaultAddress()) ServiceAddress::setInUse(*address);
    samlService_.saveCompany(std::nullopt);
    showSignInScreen();
}

void OrveltViewController::settingsDidGoBack() { showSignInScreen(); }

void OrveltViewController::browserDidGoBack() { showSignInScreen(); }

OrveltViewController::SignInMoment OrveltViewController::signInMoment() const {
    auto auth = this->auth();
    auto account = auth ? auth->account() : nullptr;
    return {account ? account->accessToken : std::nullopt, ServiceAddress::inUse()};
}

void OrveltViewController::leaveProgressAfterLateSignIn() {
    // Signed in elsewhere meanwhile: the sign-in notification has shown the content already. A
    // page the user has moved on to (typing into the password page, say) is left alone.
    auto auth = this->auth();
    if (auth && auth->account()) return;
    if (children().empty() || !std::dynamic_pointer_cast<ProgressViewController>(children().front())) return;
    showSignInScreen();
}

void OrveltViewController::browserDidReceiveToken(const std::string& token) {
    embedChild(std::make_shared<ProgressViewController>());
    std::weak_ptr<OrveltViewController> weak = self();
    auto sent = signInMoment();
    samlService_.authorize(
        token,
        [weak, sent](std::shared_ptr<Account> account) {
            plat::DispatchQueue::main()->async([weak, sent, account] {
                auto controller = weak.lock();
                auto auth = controller ? controller->auth() : nullptr;
                if (!auth) return;
                // Meanwhile another window signed in, signed out or chose another company: this
                // company's account must not replace that state.
                if (controller->signInMoment() != sent) {
                    controller->leaveProgressAfterLateSignIn();
                    return;
                }
                // A set the sign-in state refuses (a token empty or oversized, a lifetime run out
                // or out of range) is as unusable as a reply that lacks it.
                if (!auth->setNewAccount(account)) showSignOnFailure(controller, kInvalidServerResponse);
            });
        },
        [weak, sent](plat::Error error) {
            plat::DispatchQueue::main()->async([weak, sent, error] {
                auto controller = weak.lock();
                if (controller && controller->signInMoment() != sent) {
                    controller->leaveProgressAfterLateSignIn();
                    return;
                }
                showSignOnFailure(controller, error.localizedDescription());
            });
        });
}

std::shared_ptr<plat::WebView> OrveltViewController::samlWebView() {
    if (!samlWebView_) {
        samlWebView_ = std::make_shared<plat::WebView>();
        samlWebView_->setPolicyDelegate(std::static_pointer_cast<plat::WebPolicyDelegate>(self()));
    }
    return samlWebView_;
}

void OrveltViewController::loadSingleLogOut(const plat::URL& address) {
    samlWebView()->mainFrame().loadRequest(
        plat::URLRequest(address, plat::URLRequest::CachePolicy::reloadIgnoringLocalCacheData, 30));
}

void OrveltViewController::decidePolicyForNavigationAction(plat::WebView&, const plat::Dictionary&,
                                                           const plat::URLRequest& request, plat::WebFrame&,
                                                           const std::shared_ptr<plat::WebPolicyDecisionListener>& listener) {
    listener->use();
    // The company's log-out ends on its sign-in page: the web session it leaves behind goes.
    if (platformLastPathComponent(request.url()) != "login") return;
    plat::URLCache::shared().removeAllCachedResponses();
    auto& cookies = plat::HTTPCookieStorage::shared();
    for (const auto& cookie : cookies.cookies()) cookies.deleteCookie(cookie);
}

}  // namespace mirelo
