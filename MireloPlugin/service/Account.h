#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "utilities/Serializable.h"

namespace mirelo {

// One token set as the token endpoint gives it. Not changed once made, so it may be read from any
// thread.
class Account final : public plat::Object, public Serializable {
public:
    Account(std::optional<std::string> accessToken, std::optional<std::string> refreshToken,
            std::optional<std::int64_t> expiresIn, std::optional<std::string> tokenType);

    const std::optional<std::string> accessToken;
    const std::optional<std::string> refreshToken;
    const std::optional<std::int64_t> expiresIn;  // seconds
    const std::optional<std::string> tokenType;

    std::string className() const override { return "Account"; }
    std::vector<std::string> jsonProperties() const override;
    plat::Value valueForKey(const std::string& key) const override;
    // Never the tokens themselves.
    std::string description() const override;
};

// The password-grant body, and the identity of the signed-in user (id in clientId, e-mail in
// username).
class User final : public plat::Object, public Serializable {
public:
    User(std::optional<std::string> grantType, std::optional<std::string> clientId,
         std::optional<std::string> clientSecret, std::optional<std::string> username,
         std::optional<std::string> password);

    const std::optional<std::string> grantType;
    const std::optional<std::string> clientId;
    const std::optional<std::string> clientSecret;
    const std::optional<std::string> username;
    const std::optional<std::string> password;

    std::string className() const override { return "User"; }
    std::vector<std::string> jsonProperties() const override;
    plat::Value valueForKey(const std::string& key) const override;
    // Never the secret or the password.
    std::string description() const override;
};

// A token longer than this is refused before it reaches the keyring.
inline constexpr std::size_t kMaximumTokenLength = 16 * 1024;
// A longer lifetime from the service is trimmed to this (a year).
inline constexpr std::int64_t kMaximumTokenLifetime = 365LL * 24 * 3600;

// True when every value is present, both tokens are non-empty and at most kMaximumTokenLength
// bytes, and the lifetime lies in 0...kMaximumTokenLifetime: only such a set is stored.
bool isStorable(const Account& account);

// What the token refresh needs of the sign-in state: it keeps a refreshed token set.
// AuthController implements it.
class AccountStore {
public:
    virtual ~AccountStore() = default;
    // Keeps the set a refresh obtained, unless the refresh no longer belongs to the signed-in set:
    // `sentRefreshToken` is the refresh token the request sent, and after a logout or another
    // sign-in it is not the held or stored one any more. False when the set was not kept.
    virtual bool saveRefreshedAccount(const std::shared_ptr<Account>& account, const std::string& sentRefreshToken) = 0;
};

}  // namespace mirelo
