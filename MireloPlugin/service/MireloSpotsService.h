#pragma once
// The authorised JSON requests that write spots, and the reading of the reply to a moved spot.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "net/URLSession.h"
#include "service/Account.h"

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

    using UpdateCompletion = std::function<void(std::optional<plat::Error>)>;
    // Reads the reply to a moved spot. No reply: nothing. 401: the unauthorised notification on
    // main and nothing else. Otherwise the completion gets the outcome (none on success), on the
    // calling queue.
    static void handleUpdateReply(const std::optional<plat::Data>& data, const std::shared_ptr<plat::HTTPURLResponse>& response,
                                  const std::optional<plat::Error>& error, const UpdateCompletion& completion);
};

}  // namespace mirelo
