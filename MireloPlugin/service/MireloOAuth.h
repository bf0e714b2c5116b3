#pragma once
// The token endpoint: the refresh-token grant and the token set it gives.
#include <boost/json.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "net/URLSession.h"
#include "service/Account.h"
#include "utilities/Serializable.h"

namespace mirelo {

// The body of the refresh request.
class MireloOAuth final : public plat::Object, public Serializable {
public:
    MireloOAuth(std::string grantType, std::string clientId, std::string clientSecret, std::string refreshToken);

    std::string grantType;
    std::string clientId;
    std::string clientSecret;
    std::string refreshToken;

    std::string className() const override { return "MireloOAuth"; }
    std::vector<std::string> jsonProperties() const override;
    plat::Value valueForKey(const std::string& key) const override;
    // Never the secret or the token.
    std::string description() const override { return "<MireloOAuth " + grantType + ">"; }
};

class MireloOAuthService {
public:
    MireloOAuthService() = delete;

    using Success = std::function<void(std::shared_ptr<Account>)>;
    using Failure = std::function<void(std::optional<plat::Error>)>;

    // The service address in use + "/api/oauth/token"; nothing when it cannot be formed.
    static std::optional<plat::URL> tokenEndpoint();

    // Asks the token endpoint, on the shared session, for a new token set. Exactly one callback
    // runs, on the session's queue (success after the store kept the set), except after a 401,
    // which only posts "DidPerformUnauthorizedRequestNotification" from the main queue. Without
    // an address or a client secret nothing is sent and failure gets urlError at once.
    static void receiveToken(const std::string& refreshToken, std::shared_ptr<AccountStore> store, Success success,
                             Failure failure);

    // POST, default cache policy, the standard headers without "Authorization", the body as UTF-8.
    static plat::URLRequest makeTokenRequest(const plat::URL& address, const std::string& body);

    struct TokenReply {
        bool unauthorized = false;  // the notice is on its way; no callback runs
        std::shared_ptr<Account> account;
        std::optional<plat::Error> error;  // with no account: the failure's error, maybe none
    };
    static TokenReply handleTokenReply(const std::optional<plat::Data>& data,
                                       const std::shared_ptr<plat::HTTPURLResponse>& response,
                                       const std::optional<plat::Error>& error);

    // "access_token", "refresh_token", "token_type" texts and "expires_in" whole seconds, trimmed
    // to 0...kMaximumTokenLifetime; a missing or mistyped member, or a lifetime of more than 2^31
    // seconds, leaves its field empty. handleTokenReply refuses such a lifetime, an empty access
    // token and a token longer than kMaximumTokenLength as jsonError.
    static std::shared_ptr<Account> accountFromReply(const boost::json::object& reply);
};

}  // namespace mirelo
