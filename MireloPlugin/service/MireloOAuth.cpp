#include "service/MireloOAuth.h"

#include <algorithm>
#include <cmath>

#include "foundation/Json.h"
#include "foundation/Log.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"

namespace mirelo {

namespace {

// About 68 years: no service means this by a token's lifetime.
constexpr double kImplausibleLifetime = 2147483647.0;

// "expires_in" as a whole number of seconds, whatever its size; nothing when it is not one.
std::optional<double> lifetimeSeconds(const boost::json::object& reply) {
    auto* v = reply.if_contains("expires_in");
    if (!v) return std::nullopt;
    if (v->is_int64()) return double(v->as_int64());
    if (v->is_uint64()) return double(v->as_uint64());
    if (v->is_double() && std::trunc(v->as_double()) == v->as_double()) return v->as_double();
    return std::nullopt;
}

}  // namespace

MireloOAuth::MireloOAuth(std::string grantType, std::string clientId, std::string clientSecret, std::string refreshToken)
    : grantType(std::move(grantType)),
      clientId(std::move(clientId)),
      clientSecret(std::move(clientSecret)),
      refreshToken(std::move(refreshToken)) {}

std::vector<std::string> MireloOAuth::jsonProperties() const {
    return {"grant_type", "refresh_token", "client_id", "client_secret"};
}

plat::Value MireloOAuth::valueForKey(const std::string& key) const {
    if (key == "grant_type") return grantType;
    if (key == "client_id") return clientId;
    if (key == "client_secret") return clientSecret;
    if (key == "refresh_token") return refreshToken;
    return {};
}

std::optional<plat::URL> MireloOAuthService::tokenEndpoint() {
    auto host = ServiceAddress::inUse();
    if (!host) return std::nullopt;
    return plat::URL::fromString(*host + "/api/oauth/token");
}

void MireloOAuthService::receiveToken(const std::string& refreshToken, std::shared_ptr<AccountStore> store,
                                      Success success, Failure failure) {
    auto secret = ClientCredentials::clientSecret();
    auto address = tokenEndpoint();
    if (!secret || !address) {
        plat::log("ERROR: MireloLoginService.receiveToken");
        if (failure) failure(toError(MireloBundlesServiceError::urlError));
        return;
    }
    MireloOAuth body("refresh_token", ClientCredentials::kClientId, *secret, refreshToken);
    auto request = makeTokenRequest(*address, jsonString(body));
    plat::URLSession::shared()
        ->dataTask(std::move(request),
                   [store, refreshToken, success = std::move(success), failure = std::move(failure)](
                       std::optional<plat::Data> data, std::shared_ptr<plat::HTTPURLResponse> response,
                       std::optional<plat::Error> error) {
                       TokenReply reply = handleTokenReply(data, response, error);
                       if (reply.unauthorized) return;
                       if (reply.account) {
                           // The set the refresh was sent for is gone (logout, another user):
                           // its caller must not go on with the new tokens either.
                           if (store && !store->saveRefreshedAccount(reply.account, refreshToken)) {
                               if (failure) failure(toError(MireloBundlesServiceError::authError));
                               return;
                           }
                           if (success) success(reply.account);
                       } else if (failure) {
                           failure(reply.error);
                       }
                   })
        ->resume();
}

plat::URLRequest MireloOAuthService::makeTokenRequest(const plat::URL& address, const std::string& body) {
    plat::URLRequest request(address);
    request.setHTTPMethod("POST");
    request.setHTTPBody(std::string_view(body));
    setStandardHeaders(request);
    return request;
}

MireloOAuthService::TokenReply MireloOAuthService::handleTokenReply(const std::optional<plat::Data>& data,
                                                                    const std::shared_ptr<plat::HTTPURLResponse>& response,
                                                                    const std::optional<plat::Error>& error) {
    TokenReply reply;
    auto verdict = judgeReply(data, response, error,
                              {ReplyTest::unauthorized, ReplyTest::transport, ReplyTest::status, ReplyTest::contentType,
                               ReplyTest::bodyPresent, ReplyTest::envelope},
                              EnvelopeRule{{}, true});
    if (verdict.failed) {
        switch (*verdict.failed) {
            case ReplyTest::unauthorized: reply.unauthorized = true; break;
            case ReplyTest::transport: break;
            case ReplyTest::status:
            case ReplyTest::contentType:
            case ReplyTest::bodyPresent: reply.error = toError(MireloBundlesServiceError::httpResponseError); break;
            case ReplyTest::envelope: reply.error = toError(MireloBundlesServiceError::jsonError); break;
        }
        return reply;
    }
    // A success without a token would be a failure reported as success: the caller would go on
    // signed in with nothing to sign with. A token past the cap, or a lifetime that is no count of
    // seconds a service sends, is a malformed reply; neither reaches the keyring.
    auto* access = verdict.body->if_contains("access_token");
    auto account = accountFromReply(*verdict.body);
    bool tokenOk = access && access->is_string() && !access->as_string().empty() &&
                   access->as_string().size() <= kMaximumTokenLength &&
                   (!account->refreshToken || account->refreshToken->size() <= kMaximumTokenLength) &&
                   (!account->tokenType || account->tokenType->size() <= kMaximumTokenLength);
    auto lifetime = lifetimeSeconds(*verdict.body);
    if (!tokenOk || (lifetime && std::fabs(*lifetime) > kImplausibleLifetime)) {
        plat::log("MireloOAuthService: a token reply out of bounds was refused");
        reply.error = toError(MireloBundlesServiceError::jsonError);
        return reply;
    }
    reply.account = std::move(account);
    return reply;
}

std::shared_ptr<Account> MireloOAuthService::accountFromReply(const boost::json::object& reply) {
    auto text = [&](const char* key) { return plat::json::textAt(reply, key); };
    // Seconds as an integer. A lifetime past a year is trimmed to one and a negative one counts
    // as run out; beyond kImplausibleLifetime the number is no lifetime at all and is left out.
    std::optional<std::int64_t> expiresIn;
    if (auto seconds = lifetimeSeconds(reply); seconds && std::fabs(*seconds) <= kImplausibleLifetime)
        expiresIn = std::clamp<std::int64_t>(std::int64_t(*seconds), 0, kMaximumTokenLifetime);
    return std::make_shared<Account>(text("access_token"), text("refresh_token"), expiresIn, text("token_type"));
}

}  // namespace mirelo
