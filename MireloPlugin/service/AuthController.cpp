#include "service/AuthController.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "clock/Clock.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "service/MireloOAuth.h"
#include "service/RequestScope.h"
#include "service/ServiceConfiguration.h"
#include "utilities/AppIdentity.h"
#include "utilities/defaults/OrveltUserDefaults.h"

namespace mirelo {

namespace {

constexpr const char* kAccessToken = "accessToken";
constexpr const char* kRefreshToken = "refreshToken";
constexpr const char* kExpirationDate = "expirationDate";
constexpr const char* kTokenType = "tokenType";
constexpr const char* kExpiresIn = "expiresIn";
constexpr const char* kUpdateStatus = "update_status";

// A stored set this close to its expiry is refreshed rather than used.
constexpr double kRefreshMargin = 600;
// A refresh answered with 401 calls nothing back; after this long another may start.
constexpr double kRefreshPatience = 60;

// Stands in for the sign-in screen until its own code registers a factory.
class FlagOnlyLoginScreen final : public LoginScreen {
public:
    bool isVersionChecked() const override { return checked_; }
    void setVersionChecked(bool checked) override { checked_ = checked; }

private:
    bool checked_ = false;
};

std::mutex& factoryMutex() {
    static auto* m = new std::mutex;
    return *m;
}

AuthController::LoginScreenFactory& registeredFactory() {
    static auto* f = new AuthController::LoginScreenFactory;
    return *f;
}

std::string parentFolder(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

AuthController::AuthController() : AuthController(Dependencies{}) {}

AuthController::AuthController(Dependencies dependencies)
    : store_(dependencies.store ? *dependencies.store : OrveltUserDefaults::standard()),
      vault_(dependencies.vault ? std::move(dependencies.vault) : signInTokenVault()),
      makeLoginScreen_(std::move(dependencies.makeLoginScreen)),
      dataFolder_(parentFolder(store_.path())) {
    auto status = store_.valueForKey(kUpdateStatus);
    auto* text = status.string();
    if (!text || *text != AppVersion::shortVersion()) clearCacheAndUpdatePluginUpdatedStatus();
    restoreAccount();
}

AuthController::~AuthController() = default;

void AuthController::setLoginScreenFactory(LoginScreenFactory factory) {
    std::lock_guard lock(factoryMutex());
    registeredFactory() = std::move(factory);
}

std::shared_ptr<plat::TokenVault> AuthController::signInTokenVault() {
    static auto vault = std::make_shared<plat::TokenVault>(std::string(kReverseDomainPrefix) + ".SignInToken",
                                                           std::vector<std::string>{"token", "folder"});
    return vault;
}

plat::TokenVault::Attributes AuthController::tokenAttributes(const std::string& key) const {
    // The tokens belong to the data folder whose store holds the rest of their set.
    return {{"token", key}, {"folder", dataFolder_}};
}

void AuthController::clearCacheAndUpdatePluginUpdatedStatus() {
    store_.set(plat::Value(AppVersion::shortVersion()), kUpdateStatus);
    const std::string cache = dataFolder_ + "/xbundles";
    if (plat::fs::removeItem(cache)) return;
    // No cache to remove (a fresh start) is no error; one that is still there is.
    struct stat st {};
    if (::lstat(cache.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return;
    plat::log("Error clearCacheAndUpdatePluginUpdatedStatus()");
}

std::optional<std::pair<std::shared_ptr<Account>, plat::Date>> AuthController::loadAccount() const {
    std::lock_guard storage(storageMutex_);
    // The store first: when its part is missing the Secret Service is not asked at all.
    auto expiration = store_.valueForKey(kExpirationDate);
    auto tokenType = store_.valueForKey(kTokenType);
    auto expiresIn = store_.valueForKey(kExpiresIn);
    if (!expiration.date() || !tokenType.string() || !expiresIn.integer()) return std::nullopt;
    auto accessToken = vault_->lookup(tokenAttributes(kAccessToken));
    if (!accessToken) return std::nullopt;
    auto refreshToken = vault_->lookup(tokenAttributes(kRefreshToken));
    if (!refreshToken) return std::nullopt;
    auto account = std::make_shared<Account>(std::move(accessToken), std::move(refreshToken),
                                             *expiresIn.integer(), *tokenType.string());
    return std::make_pair(std::move(account), *expiration.date());
}

void AuthController::persist(const Account& account, plat::Date expiry) {
    vault_->store(tokenAttributes(kAccessToken), "Orvelt sign-in token (accessToken)", *account.accessToken);
    store_.set(plat::Value(expiry), kExpirationDate);
    vault_->store(tokenAttributes(kRefreshToken), "Orvelt sign-in token (refreshToken)",
                  *account.refreshToken);
    store_.set(plat::Value(*account.tokenType), kTokenType);
    store_.set(plat::Value(*account.expiresIn), kExpiresIn);
}

std::shared_ptr<Account> AuthController::account() {
    {
        std::lock_guard lock(mutex_);
        if (account_) return account_;
        if (refreshing_ && plat::clock().now() - refreshStarted_ < kRefreshPatience) return nullptr;
    }
    // A log-out or sign-in while the stored set is read makes what was read another session's: it
    // must not become the held set (it would sign the logged-out user back in).
    const auto readIn = SignInSession::current();
    auto loaded = loadAccount();
    if (!loaded) return nullptr;
    auto& [stored, expiry] = *loaded;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (account_) return account_;
        if (SignInSession::current() != readIn) return nullptr;
        double now = plat::clock().now();
        if (expiry.secondsSince1970 > now + kRefreshMargin) {
            account_ = stored;
            expiryTime_ = expiry;
            return account_;
        }
        if (refreshing_ && now - refreshStarted_ < kRefreshPatience) return nullptr;
        refreshing_ = true;
        refreshStarted_ = now;
        generation = ++refreshGeneration_;
    }
    auto self = std::static_pointer_cast<AuthController>(shared_from_this());
    std::weak_ptr<AuthController> weak = self;
    auto ended = [weak, generation] {
        if (auto controller = weak.lock()) controller->refreshEnded(generation);
    };
    MireloOAuthService::receiveToken(
        *stored->refreshToken, self, [ended](std::shared_ptr<Account>) { ended(); },
        [ended](std::optional<plat::Error>) { ended(); });
    return nullptr;
}

void AuthController::refreshEnded(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation == refreshGeneration_) refreshing_ = false;
}

bool AuthController::saveRefreshedAccount(const std::shared_ptr<Account>& account, const std::string& sentRefreshToken) {
    if (!account || !isStorable(*account)) return false;
    std::lock_guard storage(storageMutex_);
    // A refresh that ends after logout() must not sign the user back in, and one that ends after
    // another sign-in must not replace that user's set: the set it was sent for must still be the
    // held one, or with none held the stored one.
    std::optional<std::string> current;
    {
        std::lock_guard lock(mutex_);
        if (account_) current = account_->refreshToken;
    }
    if (!current) current = vault_->lookup(tokenAttributes(kRefreshToken));
    if (!current || *current != sentRefreshToken) {
        plat::log("saveRefreshedAccount: the refreshed set belongs to a set no longer signed in");
        return false;
    }
    plat::Date expiry{plat::clock().now() + double(*account->expiresIn)};
    persist(*account, expiry);
    std::lock_guard lock(mutex_);
    account_ = account;
    expiryTime_ = expiry;
    refreshing_ = false;
    return true;
}

bool AuthController::restoreAccount() {
    auto loaded = loadAccount();
    if (!loaded) {
        std::fputs("LOGIN ERROR: required key doesn't exist in local storage\n", stdout);
        std::fflush(stdout);
        return false;
    }
    std::lock_guard lock(mutex_);
    account_ = loaded->first;
    expiryTime_ = loaded->second;
    return true;
}

bool AuthController::setNewAccount(const std::shared_ptr<Account>& account) {
    if (!account || !isStorable(*account)) {
        plat::log("setNewAccount: an incomplete token set was refused");
        return false;
    }
    plat::Date expiry{plat::clock().now() + double(*account->expiresIn)};
    {
        std::lock_guard storage(storageMutex_);
        {
            std::lock_guard lock(mutex_);
            account_ = account;
            expiryTime_ = expiry;
            refreshing_ = false;
            // Whoever signs in now is asked for anew; the record of the one before is not theirs.
            user_.reset();
            // The replies of the session before are dropped from now on, and its requests end.
            SignInSession::begin();
        }
        persist(*account, expiry);
    }
    plat::NotificationCenter::defaultCenter().post(kLoginDidEndNotification, shared_from_this());
    return true;
}

void AuthController::logout() {
    {
        std::lock_guard storage(storageMutex_);
        {
            std::lock_guard lock(mutex_);
            account_.reset();
            expiryTime_.reset();
            refreshing_ = false;
            ++refreshGeneration_;
            user_.reset();
            SignInSession::begin();
        }
        vault_->remove(tokenAttributes(kAccessToken));
        vault_->remove(tokenAttributes(kRefreshToken));
        store_.set(plat::Value(), kTokenType);
        store_.set(plat::Value(), kExpiresIn);
    }
    loginViewController()->setVersionChecked(false);
}

std::shared_ptr<LoginScreen> AuthController::loginViewController() {
    std::lock_guard lock(mutex_);
    if (!loginScreen_) {
        LoginScreenFactory factory = makeLoginScreen_;
        if (!factory) {
            std::lock_guard factoryLock(factoryMutex());
            factory = registeredFactory();
        }
        if (factory) loginScreen_ = factory();
        if (!loginScreen_) loginScreen_ = std::make_shared<FlagOnlyLoginScreen>();
    }
    return loginScreen_;
}

std::shared_ptr<User> AuthController::user() const {
    std::lock_guard lock(mutex_);
    return user_;
}

void AuthController::setUser(std::shared_ptr<User> user) {
    std::lock_guard lock(mutex_);
    user_ = std::move(user);
}

std::uint64_t AuthController::session() const { return SignInSession::current(); }

bool AuthController::setUser(std::shared_ptr<User> user, std::uint64_t session) {
    std::lock_guard lock(mutex_);
    if (session != SignInSession::current()) return false;
    user_ = std::move(user);
    return true;
}

std::optional<plat::Date> AuthController::expiryTime() const {
    std::lock_guard lock(mutex_);
    return expiryTime_;
}

}  // namespace mirelo
