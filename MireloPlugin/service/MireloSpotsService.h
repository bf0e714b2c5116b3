#pragma once
// The authorised JSON requests that write spots and the reading of their replies: creating a spot
// from its chat, moving one on the canvas, saving a changed spot and deleting one. Every address is
// the address in use (so a company token goes only to its issuer), read when the request is built.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "net/URLSession.h"
#include "service/Account.h"
#include "service/MireloSpotItem.h"

namespace mirelo {

enum class SpotRequestMethod { get = 0, post = 1, put = 2, del = 3 };

class MireloSpotsService {
public:
    MireloSpotsService() = delete;

    // No caches, 30 s, the body as UTF-8, the standard headers and "Authorization". Nothing when
    // the address is not a URL or the account lacks its token type or access token.
    static std::optional<plat::URLRequest> makeRequest(const std::string& address, const std::optional<std::string>& body,
                                                       const std::shared_ptr<Account>& account, SpotRequestMethod method);

    // The service's address of one spot: the address in use, the API base, "/spots/" and the id
    // as one path segment. Nothing when a setting is missing.
    static std::optional<std::string> spotAddress(const std::string& spotId);
    // Where new spots are posted: the address in use, the API base and "/spots".
    static std::optional<std::string> spotsAddress();

    using CreateCompletion = std::function<void(MireloSpotItemPtr, std::optional<plat::Error>)>;
    // Reads the reply to a created spot. No reply or no HTTP reply: nothing. 401: the unauthorised
    // notification on main and nothing else. Otherwise the completion gets the spot or an error
    // (neither for a reply without body), on the calling queue.
    static void handleCreateReply(const std::optional<plat::Data>& data, const std::shared_ptr<plat::HTTPURLResponse>& response,
                                  const std::optional<plat::Error>& error, const CreateCompletion& completion);

    using UpdateCompletion = std::function<void(std::optional<plat::Error>)>;
    // Reads the reply to a moved spot, as a created one; the completion gets the outcome (none on
    // success).
    static void handleUpdateReply(const std::optional<plat::Data>& data, const std::shared_ptr<plat::HTTPURLResponse>& response,
                                  const std::optional<plat::Error>& error, const UpdateCompletion& completion);

    // Posts "DidPerformUnauthorizedRequestNotification" (no object) here and now.
    static void postUnauthorized();
};

// The spot operations the chat calls on the application's one provider.
class SpotAPIProtocol {
public:
    virtual ~SpotAPIProtocol() = default;
    using Completion = std::function<void(std::optional<plat::Error>)>;
    virtual void save(const MireloSpotItemPtr& spot, const std::shared_ptr<Account>& account, Completion completion) = 0;
    virtual void delete_(const std::string& spotId, const std::shared_ptr<Account>& account, Completion completion) = 0;
};

class MireloSpotAPIProvider final : public plat::Object, public SpotAPIProtocol {
public:
    std::string className() const override { return "MireloSpotAPIProvider"; }
    // The host of its requests: the address in use, read per request.
    static std::optional<std::string> host();

    // PUT of the spot's JSON / DELETE to the spot's address, with the platform's default cache
    // policy and time-out. Nothing is sent (and the completion is not called) without a spot, an
    // address or the account's token type and access token. A 401 posts the unauthorised
    // notification on main and calls nothing; otherwise the completion gets the transport error,
    // else the error of a status other than 200, else none (on the session's queue).
    void save(const MireloSpotItemPtr& spot, const std::shared_ptr<Account>& account, Completion completion) override;
    void delete_(const std::string& spotId, const std::shared_ptr<Account>& account, Completion completion) override;

private:
    void send(const std::string& spotId, const std::optional<std::string>& body, const std::shared_ptr<Account>& account,
              SpotRequestMethod method, Completion completion);
};

}  // namespace mirelo
