/*
 * Builds authorised requests for spots and turns their replies into completion calls or, on a 401,
 * a notification. Both makeRequest and the provider's send build through authorisedSpotRequest.
 * Replies take two roads: handleCreateReply and handleUpdateReply put theirs through
 * readSpotReply, which settles the HTTP and JSON questions and leaves the handler to judge the
 * body's own "status" and "data", while the provider goes by the transport error and the HTTP
 * status and leaves the body unread. No state is kept here between calls.
 */
#include "service/MireloSpotsService.h"

#include <variant>

#include "foundation/Json.h"
#include "foundation/Notification.h"
#include "foundation/Text.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "utilities/Serializable.h"
#include "service/RequestScope.h"

namespace mirelo {

namespace {

// Indexed by the numeric value of SpotRequestMethod, so the order must stay get, post, put, del:
// del is 3 and picks "DELETE".
constexpr const char* kSpotMethodNames[] = {"GET", "POST", "PUT", "DELETE"};

// The code is 0 for each of these errors, so the domain text is what tells them apart.
plat::Error spotReplyError(const char* domain) { return plat::Error{domain, 0, {}, {}}; }

// Takes either integer kind a JSON value can hold. A text "200" or a floating-point 200.0 gives
// false, so such a reply is treated as refused.
bool spotStatusIs200(const boost::json::value& v) {
    if (v.is_int64()) return v.as_int64() == 200;
    if (v.is_uint64()) return v.as_uint64() == 200;
    return false;
}

std::optional<plat::URLRequest> authorisedSpotRequest(const std::string& address, const std::optional<std::string>& body,
                                                      const std::shared_ptr<Account>& account, SpotRequestMethod method,
                                                      bool noCaches) {
    auto url = plat::URL::fromString(address);
    if (!url) return std::nullopt;
    plat::URLRequest request = noCaches ? plat::URLRequest(*url, plat::URLRequest::CachePolicy::reloadIgnoringLocalAndRemoteCacheData, 30)
                                        : plat::URLRequest(*url);
    if (body) request.setHTTPBody(std::string_view(*body));
    setStandardHeaders(request);
    // Both token parts are needed for the header value. Giving up here, before the request is
    // returned, means a caller never gets one without "Authorization".
    if (!account || !account->tokenType || !account->accessToken) return std::nullopt;
    request.setValue(*account->tokenType + " " + *account->accessToken, "Authorization");
    request.setHTTPMethod(kSpotMethodNames[static_cast<int>(method)]);
    return request;
}

// What a create or move reply comes to before its "status" and "data" are looked at.
struct SpotReplySilent {};            // no reply, not HTTP, or 401 (the notification is on its way)
// Kept apart from plat::Error because the handlers report this case without an error.
struct SpotReplyNoBody {};
using SpotReplyBody = boost::json::object;  // an object with "status"
using SpotReply = std::variant<SpotReplySilent, plat::Error, SpotReplyNoBody, SpotReplyBody>;

// The order of the checks decides what the user hears. A 401 comes first, so it leads to the
// notification whatever its content type; then the status and type, so a refused request reports
// its HTTP status rather than a transport or parsing error; the body is parsed last, once it is
// known to be announced as JSON.
SpotReply readSpotReply(const std::optional<plat::Data>& data, const std::shared_ptr<plat::HTTPURLResponse>& response,
                        const std::optional<plat::Error>& error) {
    // A transport error that comes without a response ends here too: it is not passed on, and the
    // completion does not run.
    if (!response) return SpotReplySilent{};
    if (response->statusCode() == 401) {
        postUnauthorizedRequestOnMain();
        return SpotReplySilent{};
    }
    // A 200 without a Content-Type is not taken for JSON.
    auto type = response->value("Content-Type");
    // The type is lowercased and searched, not compared, so "Application/JSON; charset=utf-8"
    // passes, while a 200 with "text/html" becomes an error.
    if (response->statusCode() != 200 || !type || plat::text::lowercased(*type).find("json") == std::string::npos)
        return errorForResponse(response);
    // Reached when the headers said 200 but the transfer still failed, for instance while the body
    // was arriving.
    if (error) return *error;
    if (!data) return SpotReplyNoBody{};
    auto json = plat::json::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    // Text that does not parse, an array such as [1], or an object without "status" ends as
    // "Account Error". The handlers rely on this check when they call at("status").
    if (!json || !json->is_object() || !json->as_object().contains("status")) return spotReplyError("Account Error");
    return json->as_object();
}

}  // namespace

std::optional<plat::URLRequest> MireloSpotsService::makeRequest(const std::string& address,
                                                                const std::optional<std::string>& body,
                                                                const std::shared_ptr<Account>& account,
                                                                SpotRequestMethod method) {
    return authorisedSpotRequest(address, body, account, method, true);
}

std::optional<std::string> MireloSpotsService::spotAddress(const std::string& spotId) {
    return ServiceAddress::restAddress("/spots/" + percentEncodedIdentifier(spotId));
}

std::optional<std::string> MireloSpotsService::spotsAddress() { return ServiceAddress::restAddress("/spots"); }

void MireloSpotsService::postUnauthorized() {
    plat::NotificationCenter::defaultCenter().post(kDidPerformUnauthorizedRequestNotification, nullptr);
}

// The body's "status" is judged before "data": {"status":403} gives "Can't add annotation",
// whereas {"status":200} without an object in "data" gives "Creating Spot Error".
void MireloSpotsService::handleCreateReply(const std::optional<plat::Data>& data,
                                           const std::shared_ptr<plat::HTTPURLResponse>& response,
                                           const std::optional<plat::Error>& error, const CreateCompletion& completion) {
    auto reply = readSpotReply(data, response, error);
    if (std::holds_alternative<SpotReplySilent>(reply)) return;
    // Runs within this call, so capturing by reference is enough. An empty completion is allowed
    // and drops the outcome.
    auto report = [&](MireloSpotItemPtr spot, std::optional<plat::Error> outcome) {
        if (completion) completion(std::move(spot), std::move(outcome));
    };
    if (auto* failure = std::get_if<plat::Error>(&reply)) return report(nullptr, *failure);
    if (std::holds_alternative<SpotReplyNoBody>(reply)) return report(nullptr, std::nullopt);
    const auto& object = std::get<SpotReplyBody>(reply);
    // Points into the object held by `reply`, which therefore has to outlive its use below; null
    // when the key is absent.
    const auto* spotData = object.if_contains("data");
    if (!spotStatusIs200(object.at("status"))) return report(nullptr, spotReplyError("Can't add annotation"));
    if (!spotData || !spotData->is_object()) return report(nullptr, spotReplyError("Creating Spot Error"));
    report(MireloSpotItem::initWithJSON(spotData->get_object()), std::nullopt);
}

void MireloSpotsService::handleUpdateReply(const std::optional<plat::Data>& data,
                                           const std::shared_ptr<plat::HTTPURLResponse>& response,
                                           const std::optional<plat::Error>& error, const UpdateCompletion& completion) {
    auto reply = readSpotReply(data, response, error);
    if (std::holds_alternative<SpotReplySilent>(reply)) return;
    auto report = [&](std::optional<plat::Error> outcome) {
        if (completion) completion(std::move(outcome));
    };
    if (auto* failure = std::get_if<plat::Error>(&reply)) return report(*failure);
    if (std::holds_alternative<SpotReplyNoBody>(reply)) return report(std::nullopt);
    const auto& object = std::get<SpotReplyBody>(reply);
    const auto* spotData = object.if_contains("data");
    // "data" has to be an object, but its content is not read: the caller learns that the move was
    // accepted, not what the service stored. A wrong status and missing data share one error.
    if (spotStatusIs200(object.at("status")) && spotData && spotData->is_object()) return report(std::nullopt);
    report(spotReplyError("Can't add annotation"));
}

// ---- the provider -------------------------------------------------------------------------------

std::optional<std::string> MireloSpotAPIProvider::host() { return ServiceAddress::inUse(); }

void MireloSpotAPIProvider::save(const MireloSpotItemPtr& spot, const std::shared_ptr<Account>& account,
                                 Completion completion) {
    if (!spot) return;
    // The id gives the address and the whole spot gives the body, both taken now, so later changes
    // to the spot do not reach this request.
    send(spot->id, jsonString(*spot), account, SpotRequestMethod::put, std::move(completion));
}

void MireloSpotAPIProvider::delete_(const std::string& spotId, const std::shared_ptr<Account>& account,
                                    Completion completion) {
    send(spotId, std::nullopt, account, SpotRequestMethod::del, std::move(completion));
}

void MireloSpotAPIProvider::send(const std::string& spotId, const std::optional<std::string>& body,
                                 const std::shared_ptr<Account>& account, SpotRequestMethod method, Completion completion) {
    auto address = MireloSpotsService::spotAddress(spotId);
    auto request = address ? authorisedSpotRequest(*address, body, account, method, false) : std::nullopt;
    if (!request) return;
    // The closure holds the completion and not the provider, so the reply can still be handled
    // after the provider is gone.
    sendInScope(plat::URLSession::shared(), std::move(*request),
                [completion = std::move(completion)](std::optional<plat::Data>, std::shared_ptr<plat::HTTPURLResponse> response,
                                                     std::optional<plat::Error> error) {
                    // Tested before the completion and the error, so the notification goes out
                    // even when the caller passed no completion.
                    if (response && response->statusCode() == 401) return postUnauthorizedRequestOnMain();
                    if (!completion) return;
                    if (error) return completion(error);
                    // A refused change is a failure, not a success.
                    if (response && response->statusCode() != 200) return completion(errorForResponse(response));
                    completion(std::nullopt);
                });
}

}  // namespace mirelo
