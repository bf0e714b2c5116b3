#pragma once
// The one way requests to the service's REST interface are built and replies are judged.
#include <boost/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "net/URLSession.h"
#include "service/Account.h"

namespace mirelo {

inline constexpr const char* kDidPerformUnauthorizedRequestNotification = "DidPerformUnauthorizedRequestNotification";

// "User-Agent", "content-type" and "Accept-Charset", in this order.
void setStandardHeaders(plat::URLRequest& request);

// GET with the default cache policy and time-out, the standard headers and "Authorization" =
// token type, a space, access token.
plat::URLRequest makeRequest(const plat::URL& url, const std::string& tokenType, const std::string& accessToken);
// The same from an account; a missing text counts as empty, so an empty account sends " ".
plat::URLRequest makeAccountRequest(const plat::URL& url, const Account& account);
// The same without "Authorization".
plat::URLRequest makePublicRequest(const plat::URL& url);
// The bundle-list GET: the last path segment cut before its first " - ", no caches, 100 s;
// "Authorization" only for an account with both texts. Nothing when the address does not form
// a URL.
std::optional<plat::URLRequest> makeBundleListRequest(const std::string& address, const std::shared_ptr<Account>& account);
// The add-shared-bundle POST: no caches, 30 s, the body as UTF-8, "Authorization" only for an
// account with both texts. Nothing when the address does not form a URL.
std::optional<plat::URLRequest> applyInviteBundle(const std::string& address, const std::shared_ptr<Account>& account,
                                                  const std::string& body);

// The error of a rejected reply: domain "Account Error", code 0, "Invalid email or password" or
// the platform's phrase for the status.
plat::Error errorForResponse(const std::shared_ptr<plat::HTTPURLResponse>& response);

// Posts "DidPerformUnauthorizedRequestNotification" (no object, no user info) here and now.
void postUnauthorizedRequest();
// The way reply handlers signal it: posted from the main queue, later.
void postUnauthorizedRequestOnMain();

enum class MireloBundlesServiceError { jsonError, authError, urlError, urlSessionError, httpResponseError };
inline constexpr const char* kMireloBundlesServiceErrorDomain = "OrveltXcode8.MireloBundlesServiceError";
std::optional<MireloBundlesServiceError> mireloBundlesServiceErrorFromRawValue(std::string_view raw);
std::string rawValue(MireloBundlesServiceError error);
// Domain: the enumeration's qualified name; code: the case's position.
plat::Error toError(MireloBundlesServiceError error);

// The tests a reply handler picks from, applied in the order the handler lists them.
enum class ReplyTest {
    unauthorized,  // HTTP 401: the unauthorized notice goes to the main queue
    transport,     // the session reported an error
    status,        // an HTTP reply with status exactly 200
    contentType,   // "Content-Type", lower-cased, contains "json"
    bodyPresent,   // the reply carries data
    envelope,      // a JSON object holding the members asked for
};

struct EnvelopeRule {
    std::vector<std::string> members;
    bool statusMustBe200 = false;  // "status" is the number 200 (a text does not count)
};

struct ReplyVerdict {
    // The first test that failed; none when all passed.
    std::optional<ReplyTest> failed;
    // The body's object once the envelope test ran and passed.
    std::optional<boost::json::object> body;
    bool ok() const { return !failed; }
};

ReplyVerdict judgeReply(const std::optional<plat::Data>& data, const std::shared_ptr<plat::HTTPURLResponse>& response,
                        const std::optional<plat::Error>& error, const std::vector<ReplyTest>& tests,
                        const EnvelopeRule& envelope = {});

}  // namespace mirelo
