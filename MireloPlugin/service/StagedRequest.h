#pragma once
// Requests of the user service and of company sign-on: both build them the same way, judge the
// reply in the same stages and name each failed stage by a code of the operation's own.
#include <boost/json.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "net/URLSession.h"
#include "service/Account.h"

namespace mirelo {

// The stages in which a reply is judged, in their order; the first that fails decides the error.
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

// An operation's error domain and its code for each failed stage.
struct StageCodes {
    std::string domain;
    std::int64_t notHTTP, status, noBody, notJSON, notObject, noData;
    // The status failure names the HTTP status in its description.
    bool statusInDescription = false;
};

inline constexpr const char* kInvalidServerResponse = "Invalid Server Response.";

plat::Error stageError(const std::string& domain, std::int64_t code,
                       std::string description = kInvalidServerResponse);
// The error of the failed stage; a transport error as it came.
plat::Error errorForStage(const StagedReply& reply, const StageCodes& codes);

// The text member of an object; nothing when either is missing or the member is no text.
std::optional<std::string> textMember(const boost::json::object* object, const char* key);

// No caches, 30 s, the method, the standard headers, then "Authorization" = token type, a space,
// access token when `authorized` (a missing account or text counts as empty, so no account gives
// " "), then the body when given. Nothing when the address is no URL.
std::optional<plat::URLRequest> makeStagedRequest(const std::string& address, const std::string& method,
                                                  bool authorized, const std::shared_ptr<Account>& account,
                                                  const std::optional<plat::Data>& body = std::nullopt);

// Reads the operation's values from a reply that passed every stage: calls success itself and
// gives nothing, or gives the error.
using StagedReader = std::function<std::optional<plat::Error>(const StagedReply&)>;

// Sends the request on the shared session through the request layer (service/RequestScope.h);
// `fail` (which logs in the caller's own name) gets a failure exactly once, unless the sign-in
// session the request was made in ends first: its reply is then dropped. Without a request it gets
// urlError at once.
void sendStaged(std::optional<plat::URLRequest> request, StageCodes codes,
                std::function<void(const plat::Error&)> fail, StagedReader read);

}  // namespace mirelo
