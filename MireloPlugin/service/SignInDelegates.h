#pragma once
// What the sign-in pages of a plugin window ask of the content controller that shows them, and
// what the content controller asks of a sign-in page.
#include <memory>
#include <string>

#include "service/AuthController.h"
#include "service/SAML/SAMLCompany.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

class WelcomeViewControllerDelegate {
public:
    virtual ~WelcomeViewControllerDelegate() = default;
    virtual void welcomeDidAskForSettings() = 0;
    virtual void welcomeDidReceiveToken(const SAMLToken& token) = 0;
};

class SettingsViewControllerDelegate {
public:
    virtual ~SettingsViewControllerDelegate() = default;
    virtual void settingsDidSaveCompany(const SAMLCompany& company) = 0;
    virtual void settingsDidTurnOffSignOn() = 0;
    virtual void settingsDidGoBack() = 0;
};

class BrowserViewControllerDelegate {
public:
    virtual ~BrowserViewControllerDelegate() = default;
    virtual void browserDidReceiveToken(const std::string& token) = 0;
    virtual void browserDidGoBack() = 0;
};

// The password page's host: the page reaches the window's sign-in state through it, and it is
// the delegate of the settings page the page opens.
class LoginViewControllerDelegate : public SettingsViewControllerDelegate {
public:
    // The window's sign-in state (its plugin's AuthController); null when the plugin is gone.
    virtual std::shared_ptr<AuthController> loginAuthController() = 0;
    // Makes the page the only one of the content area.
    virtual void embedChild(const std::shared_ptr<plat::ViewController>& page) = 0;
};

// The content controller, as the sign-in pages see it.
class SignInContentController : public LoginViewControllerDelegate,
                                public WelcomeViewControllerDelegate,
                                public BrowserViewControllerDelegate {};

// A page that signs the user in (the password page, the company sign-on welcome page).
class SignInPage {
public:
    virtual ~SignInPage() = default;
    virtual void setContentController(const std::shared_ptr<SignInContentController>& controller) = 0;
    // The line the page writes its status in (`statusLabel`, `statusField`).
    virtual std::shared_ptr<plat::TextField> statusText() const = 0;
};

}  // namespace mirelo
