#pragma once
// The company sign-on pages of a plugin window's content area: the welcome page of a configured
// company, the settings page that finds a company by its domain or turns company sign-on off, and
// the browser page that shows the company's identity page and notices when the sign-in there is
// done. Each reports to its delegate, the content controller. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "service/SAMLService.h"
#include "service/SignInDelegates.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"
#include "web/WebView.h"

namespace mirelo {

// The green of a valid domain and the red and black of the pages' status lines.
plat::Color signOnValidColor();

// A white panel with a grey rule along its top and bottom edge.
class ORVLoginView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVLoginView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

// The sign-up link's class in the sign-in layouts; a plain button otherwise.
class ORVSignUpButton : public plat::Button {
public:
    using plat::Button::Button;
    std::string className() const override { return "ORVSignUpButton"; }
};

class WelcomeViewController final : public plat::ViewController, public SignInPage {
public:
    static constexpr const char* kNibName = "WelcomeViewController";
    // Makes the page over the shared defaults store and loads its layout.
    static std::shared_ptr<WelcomeViewController> make(const std::shared_ptr<WelcomeViewControllerDelegate>& delegate,
                                                       std::shared_ptr<SAMLService> service = nullptr);
    WelcomeViewController();
    std::string className() const override { return "WelcomeViewController"; }

    std::weak_ptr<plat::TextField> companyField;
    std::weak_ptr<plat::ProgressIndicator> progressIndicator;
    std::weak_ptr<plat::TextField> statusField;
    std::weak_ptr<plat::Button> signInButton;
    std::shared_ptr<SAMLService> samlService;
    std::weak_ptr<WelcomeViewControllerDelegate> delegate;

    void setContentController(const std::shared_ptr<SignInContentController>& controller) override {
        delegate = controller;
    }
    std::shared_ptr<plat::TextField> statusText() const override { return statusField.lock(); }

    void actionWelcome(const plat::ObjectPtr& sender);
    void actionSettings(const plat::ObjectPtr& sender);
    void viewDidLoad() override;
};

class SettingsViewController final : public plat::ViewController {
public:
    static constexpr const char* kNibName = "SettingsViewController";
    static std::shared_ptr<SettingsViewController> make(const std::shared_ptr<SettingsViewControllerDelegate>& delegate,
                                                        std::shared_ptr<SAMLService> service = nullptr);
    SettingsViewController();
    std::string className() const override { return "SettingsViewController"; }

    std::weak_ptr<plat::Button> samlCheckbox;
    std::weak_ptr<plat::Button> backButton;
    std::weak_ptr<plat::Button> saveButton;
    std::weak_ptr<plat::TextField> samlDomainField;
    std::weak_ptr<plat::ProgressIndicator> progressIndicator;
    std::weak_ptr<plat::TextField> statusLabel;
    std::weak_ptr<plat::ImageView> statusImageView;
    std::shared_ptr<SAMLService> samlService;
    std::weak_ptr<SettingsViewControllerDelegate> delegate;

    void actionSaml(const plat::ObjectPtr& sender);
    void actionSave(const plat::ObjectPtr& sender);
    void actionBack(const plat::ObjectPtr& sender);
    void viewDidLoad() override;
};

class BrowserViewController final : public plat::ViewController, public plat::WebPolicyDelegate {
public:
    static constexpr const char* kNibName = "BrowserViewController";
    static std::shared_ptr<BrowserViewController> make(std::string ssoUrl, std::string token,
                                                       const std::shared_ptr<BrowserViewControllerDelegate>& delegate);
    BrowserViewController();
    std::string className() const override { return "BrowserViewController"; }

    std::weak_ptr<plat::WebView> browserWebView;
    std::weak_ptr<plat::TextField> statusField;
    std::string ssoUrl;
    std::string token;
    std::weak_ptr<BrowserViewControllerDelegate> delegate;

    void actionBack(const plat::ObjectPtr& sender);
    void viewDidLoad() override;
    // A navigation to the path "/app" ends the sign-in: ignored, and the token goes to the
    // delegate; every other one is used.
    void decidePolicyForNavigationAction(plat::WebView& webView, const plat::Dictionary& actionInformation,
                                         const plat::URLRequest& request, plat::WebFrame& frame,
                                         const std::shared_ptr<plat::WebPolicyDecisionListener>& listener) override;
};

// The URL's path as the platform reads it: without a trailing "/" (the root stays "/").
std::string platformPath(const plat::URL& url);
// Its last path component as the platform reads it (a trailing "/" ignored).
std::string platformLastPathComponent(const plat::URL& url);

}  // namespace mirelo
