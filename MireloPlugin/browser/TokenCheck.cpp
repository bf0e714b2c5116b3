/*
 * Finds an account fit for sending: the stored one while its expiry is far enough ahead, otherwise
 * one fetched with its refresh token.
 */
#include "browser/TokenCheck.h"

#include "clock/Clock.h"
#include "service/MireloOAuth.h"

namespace mirelo {

void withCheckedAccount(const std::shared_ptr<AuthController>& auth,
                        std::function<void(std::shared_ptr<Account>)> ready, std::function<void()> expired) {
    auto stored = auth ? auth->loadAccount() : std::nullopt;
    if (!stored) return expired();
    // The comparison is strict: with the margin of 600, an expiry of 10000 passes at 9399 but goes
    // to renewal at 9400.
    if (stored->second.secondsSince1970 > plat::clock().now() + kTokenMargin) {
        auth->restoreAccount();
        return ready(stored->first);
    }
    const auto& refresh = stored->first->refreshToken;
    if (!refresh || refresh->empty()) return expired();
    MireloOAuthService::receiveToken(
        *refresh, auth, [ready = std::move(ready)](std::shared_ptr<Account> account) { ready(std::move(account)); },
        [expired = std::move(expired)](std::optional<plat::Error>) { expired(); });
}

}  // namespace mirelo
