#pragma once
// The sign-in state of the whole application: the signed-in user's token set, when it runs out,
// who the user is, and the sign-in screen. The tokens themselves live in the Secret Service; the
// rest of the set ("expirationDate", "tokenType", "expiresIn") in the defaults store.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "foundation/TokenVault.h"
#include "foundation/Value.h"
#include "service/Account.h"

namespace mirelo {

class OrveltUserDefaults;

inline constexpr const char* kLoginDidEndNotification = "LoginDidEndNotification";
inline constexpr const char* kDidLogOutNotification = "DidLogOutNotification";
// The third name of the sign-in state, kDidPerformUnauthorizedRequestNotification, is posted by
// the request layer (service/RestRequest.h).

// What the sign-in state needs of the e-mail and password screen: the flag that gates the
// new-version prompt.
class LoginScreen {
public:
    virtual ~LoginScreen() = default;
    virtual bool isVersionChecked() const = 0;
    virtual void setVersionChecked(bool checked) = 0;
};

class AuthController final : public plat::Object, public AccountStore {
public:
    using LoginScreenFactory = std::function<std::shared_ptr<LoginScreen>()>;

    struct Dependencies {
        // OrveltUserDefaults::standard() when null.
        OrveltUserDefaults* store = nullptr;
        // signInTokenVault() when null.
        std::shared_ptr<plat::TokenVault> vault;
        // The factory given to setLoginScreenFactory when empty.
        LoginScreenFactory makeLoginScreen;
    };

    // Owned through a shared pointer (the refresh and the notifications refer to it).
    // Runs the start-up check: clears the design cache once per application version, then
    // restores the stored token set.
    AuthController();
    explicit AuthController(Dependencies dependencies);
    ~AuthController() override;
    std::string className() const override { return "AuthController"; }

    // The held set, returned whatever its expiry. With none held, a stored set that runs out more
    // than 600 s from now becomes the held one; one that runs out sooner starts a refresh (at most
    // one at a time) and gives nothing until the refreshed set has been kept.
    std::shared_ptr<Account> account();
    // Made on first read and kept.
    std::shared_ptr<LoginScreen> loginViewController();
    // The stored set and its expiry; nothing when a value is missing or of another kind.
    std::optional<std::pair<std::shared_ptr<Account>, plat::Date>> loadAccount() const;
    // Keeps a set the refresh obtained; a set that is not storable, or that belongs to a refresh
    // of a set no longer held or stored, is ignored. Posts nothing.
    bool saveRefreshedAccount(const std::shared_ptr<Account>& account, const std::string& sentRefreshToken) override;
    // Makes the stored set the held one, whatever its expiry.
    bool restoreAccount();
    // The end of a sign-in: keeps the set and posts "LoginDidEndNotification" with this
    // controller, on the caller's thread. A set that is not storable is refused (and logged) and
    // false returned: the sign-in page that offered it must say so and take input again.
    bool setNewAccount(const std::shared_ptr<Account>& account);
    // Drops the held set, the stored tokens and the user record, and asks for the version check
    // again. Posts nothing.
    void logout();

    // Which session is current (SignInSession, service/RequestScope.h): a new number at every
    // sign-in and log-out (a refresh keeps it). An answer fetched for one session is kept only while
    // that session lasts.
    std::uint64_t session() const;
    std::shared_ptr<User> user() const;
    void setUser(std::shared_ptr<User> user);
    // Keeps the record only while `session` is still the current one; false when it was dropped.
    bool setUser(std::shared_ptr<User> user, std::uint64_t session);
    std::optional<plat::Date> expiryTime() const;

    // How the sign-in screen is made (registered by the screen's own code).
    static void setLoginScreenFactory(LoginScreenFactory factory);
    // The program's vault of sign-in tokens (schema "io.orvelt.SignInToken", attributes "token"
    // and "folder").
    static std::shared_ptr<plat::TokenVault> signInTokenVault();

private:
    void clearCacheAndUpdatePluginUpdatedStatus();
    // Writes the whole set: the tokens to the vault, the rest to the store.
    void persist(const Account& account, plat::Date expiry);
    plat::TokenVault::Attributes tokenAttributes(const std::string& key) const;
    void refreshEnded(std::uint64_t generation);

    OrveltUserDefaults& store_;
    std::shared_ptr<plat::TokenVault> vault_;
    LoginScreenFactory makeLoginScreen_;
    std::string dataFolder_;

    // Serialises reading and writing the stored set, so no one sees half of two sets.
    mutable std::mutex storageMutex_;
    // Guards the fields below.
    mutable std::mutex mutex_;
    std::shared_ptr<Account> account_;
    std::shared_ptr<User> user_;
    std::optional<plat::Date> expiryTime_;
    std::shared_ptr<LoginScreen> loginScreen_;
    bool refreshing_ = false;
    double refreshStarted_ = 0;
    std::uint64_t refreshGeneration_ = 0;
};

}  // namespace mirelo
