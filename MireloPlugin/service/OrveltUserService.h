#pragma once
// What the service knows of the signed-in user: a one-time web token that opens the web
// application already signed in, and the account's identifier and e-mail address.
#include <boost/json.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "net/URLSession.h"
#include "service/Account.h"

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

// The stages in which the user service and company sign-on judge a reply, in their order; the
// first that fails decides the error.
enum class ReplyStage { transport, notHTTP, status, noBody, notJSON, notObject, noDataObject };

struct StagedReply {
    std::optional<ReplyStage> failed;
    std::optional<plat::Error> transportError;
    int statusCode = 0;
    // Once the body was read as an object.
    boost::json::object body;
    // body["data"], once it is an object.
    const boost::json::object* data() const;
};

StagedReply judgeStagedReply(const std::optional<plat::Data>& data,
                             const std::shared_ptr<plat::HTTPURLResponse>& response,
                             const std::optional<plat::Error>& error);

}  // namespace mirelo
