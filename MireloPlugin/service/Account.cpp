/*
 * Holds an account's tokens and a login's credentials as optional fields that serialise to JSON by
 * key. Unlike the usage event records, these list a fixed set of keys, and an unset field gives an
 * empty value. isStorable decides whether an account is complete and within limits.
 */
#include "service/Account.h"

namespace mirelo {

namespace {

plat::Value text(const std::optional<std::string>& value) { return value ? plat::Value(*value) : plat::Value(); }

}  // namespace

Account::Account(std::optional<std::string> accessToken, std::optional<std::string> refreshToken,
                 std::optional<std::int64_t> expiresIn, std::optional<std::string> tokenType)
    : accessToken(std::move(accessToken)),
      refreshToken(std::move(refreshToken)),
      expiresIn(expiresIn),
      tokenType(std::move(tokenType)) {}

// Both tokens must be present, non-empty and within the length limit. The token type must be
// present but may be empty. The lifetime may be 0 and may equal the maximum.
bool isStorable(const Account& account) {
    auto token = [](const std::optional<std::string>& t) {
        return t && !t->empty() && t->size() <= kMaximumTokenLength;
    };
    return token(account.accessToken) && token(account.refreshToken) && account.tokenType &&
           account.tokenType->size() <= kMaximumTokenLength && account.expiresIn && *account.expiresIn >= 0 &&
           *account.expiresIn <= kMaximumTokenLifetime;
}

std::vector<std::string> Account::jsonProperties() const {
    return {"access_token", "refreshToken", "expiresIn", "tokenType"};
}

plat::Value Account::valueForKey(const std::string& key) const {
    if (key == "access_token") return text(accessToken);
    if (key == "refreshToken") return text(refreshToken);
    // std::int64_t is long on some platforms and long long on others; the cast settles which type
    // plat::Value receives.
    if (key == "expiresIn") return expiresIn ? plat::Value(static_cast<long long>(*expiresIn)) : plat::Value();
    if (key == "tokenType") return text(tokenType);
    return {};
}

// Shows the type and lifetime but neither token, so the text can be logged without giving them
// away.
std::string Account::description() const {
    return "<Account tokenType: " + tokenType.value_or("nil") +
           ", expiresIn: " + (expiresIn ? std::to_string(*expiresIn) : std::string("nil")) + ">";
}

User::User(std::optional<std::string> grantType, std::optional<std::string> clientId,
           std::optional<std::string> clientSecret, std::optional<std::string> username,
           std::optional<std::string> password)
    : grantType(std::move(grantType)),
      clientId(std::move(clientId)),
      clientSecret(std::move(clientSecret)),
      username(std::move(username)),
      password(std::move(password)) {}

std::vector<std::string> User::jsonProperties() const {
    return {"grant_type", "client_id", "client_secret", "username", "password"};
}

plat::Value User::valueForKey(const std::string& key) const {
    if (key == "grant_type") return text(grantType);
    if (key == "client_id") return text(clientId);
    if (key == "client_secret") return text(clientSecret);
    if (key == "username") return text(username);
    if (key == "password") return text(password);
    return {};
}

// Names the user only; the password and client secret stay out.
std::string User::description() const { return "<User " + username.value_or("nil") + ">"; }

}  // namespace mirelo
