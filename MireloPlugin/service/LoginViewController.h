#pragma once
// The page a plugin window shows while nobody is signed in: e-mail, password, a sign-in button, a
// status line with a spinner, a sign-up link and the way to the company sign-on settings. It
// checks the fields, sends the password grant and hands the token set to the sign-in state, or
// says on its status line what went wrong.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "net/URLRequest.h"
#include "net/URLSession.h"
#include "service/AuthController.h"
#include "service/SAML/SAMLPages.h"
#include "service/SignInDelegates.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace mirelo {

inline constexpr const char* kMireloMainStoryboard = "MireloMain";
inline constexpr const char* kLoginViewControllerIdentifier = "LoginViewController";

enum class LoginStatus { ready, missingCredentials, missingPassword, missingEmail, connecting };

class LoginViewController final : public plat::ViewController, public LoginScreen, public SignInPage {
public:
    // From the storyboard "MireloMain", identifier "LoginViewController".
    static std::shared_ptr<LoginViewController> instantiate(const std::shared_ptr<LoginViewControllerDelegate>& delegate);
    // Made by the storyboard only; AUTH_URL is formed here.
    LoginViewController();
    std::string className() const override { return "LoginViewController"; }

    std::weak_ptr<plat::Button> signUpButton;
    std::weak_ptr<plat::TextField> statusLabel;
    std::weak_ptr<plat::ProgressIndicator> progressIndicator;
    std::weak_ptr<plat::TextField> usernameField;
    std::weak_ptr<plat::SecureTextField> passwordField;
    std::weak_ptr<plat::Button> loginButton;
    std::weak_ptr<plat::Button> settingsButton;
    std::weak_ptr<LoginViewControllerDelegate> delegate;
    // The token endpoint of the service address in use when the page was made.
    const std::optional<plat::URL> AUTH_URL;
    // The sign-in request in flight (held, never cancelled).
    std::shared_ptr<plat::URLSessionDataTask> authTask;
    // The release notes of the new-version prompt: made by the shell on first use, then reused.
    std::shared_ptr<plat::ViewController> updatePluginController;

    void setContentController(const std::shared_ptr<SignInContentController>& controller) override {
        delegate = controller;
    }
    std::shared_ptr<plat::TextField> statusText() const override { return statusLabel.lock(); }

    bool isVersionChecked() const override;
    void setVersionChecked(bool checked) override;

    void loginAction(const plat::ObjectPtr& sender);
    void signUpAction(const plat::ObjectPtr& sender);
    void actionSettings(const plat::ObjectPtr& sender);

    void showStatus(LoginStatus status);
    void sendPasswordGrant();
    // Runs on the sign-in session's queue; every outcome is queued to the main thread.
    void handleTokenReply(const std::optional<plat::Data>& body, const std::shared_ptr<plat::HTTPURLResponse>& response,
                          const std::optional<plat::Error>& error);
    static plat::Error replyError(const std::shared_ptr<plat::HTTPURLResponse>& response);
    void showError(const plat::Error& error);
    void didReceiveAccount(std::string accessToken, std::string refreshToken, std::int64_t expiresIn,
                           std::string tokenType);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    void setStatusLine(const std::string& text, std::optional<plat::Color> color);
    mutable std::mutex flagMutex_;
    bool versionChecked_ = false;
};

// A window for the sign-in page on its own: it can always become key, even borderless, and
// follows the user to the active space and beside full-screen windows. The application shows
// the sign-in page inside its plugin windows and makes none of these itself.
class LoginWindow : public plat::Window {
public:
    // Move to the active space (2), transient (8), full-screen auxiliary (256).
    static constexpr unsigned kCollectionBehavior = 266;
    explicit LoginWindow(plat::Rect contentRect,
                         unsigned styleMask = plat::WindowStyle::Titled | plat::WindowStyle::Closable);
    std::string className() const override { return "LoginWindow"; }
    bool canBecomeKeyWindow() const override { return true; }
};

// What the page writes in red, and the platform's red and black of its status line.
plat::Color signInErrorColor();

// Registers the page with the storyboard "MireloMain" and as the sign-in state's screen. Runs
// when the library loads; calling it again changes nothing.
void registerLoginViewController();

}  // namespace mirelo
