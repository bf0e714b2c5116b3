#pragma once
// What the service knows of the signed-in user: a one-time web token that opens the web
// application already signed in, and the account's identifier and e-mail address.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "net/URLSession.h"
#include "service/Account.h"
#include "service/StagedRequest.h"

namespace mirelo {

class OrveltUserService {
public:
    using WebTokenSuccess = std::function<void(std::string token)>;
    using UserSuccess = std::function<void(std::shared_ptr<User> user)>;
    using Failure = std::function<void(plat::Error error)>;

    virtual ~OrveltUserService() = default;
    // Exactly one callback runs, on the shared session's queue.
    virtual void receiveWebToken(const std::shared_ptr<Account>& account, WebTokenSuccess success,
                                 Failure failure) = 0;
    virtual void receiveUserInfo(const std::shared_ptr<Account>& account, UserSuccess success,
                                 Failure failure) = 0;
};

class OrveltUserServiceImpl final : public OrveltUserService {
public:
    static constexpr const char* kErrorDomainSuffix = ".OrveltUserServiceImpl";

    void receiveWebToken(const std::shared_ptr<Account>& account, WebTokenSuccess success,
                         Failure failure) override;
    void receiveUserInfo(const std::shared_ptr<Account>& account, UserSuccess success,
                         Failure failure) override;

    // No caches, 30 s, the method, the standard headers and "Authorization" = token type, a space,
    // access token (a missing text counts as empty). Nothing when the address is no URL.
    static std::optional<plat::URLRequest> makeRequest(const std::string& address,
                                                       const std::shared_ptr<Account>& account,
                                                       const std::string& method);
};

}  // namespace mirelo
