#include "service/MireloSpotsService.h"

#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "foundation/Text.h"
#include "foundation/Json.h"

namespace mirelo {

namespace {

constexpr const char* kSpotMethodNames[] = {"GET", "POST", "PUT", "DELETE"};

plat::Error spotReplyError(const char* domain) { return plat::Error{domain, 0, {}, {}}; }

bool spotStatusIs200(const boost::json::value& v) {
    if (v.is_int64()) return v.as_int64() == 200;
    if (v.is_uint64()) return v.as_uint64() == 200;
    return false;
}

}  // namespace

std::optional<plat::URLRequest> MireloSpotsService::makeRequest(const std::string& address,
                                                                const std::optional<std::string>& body,
                                                                const std::shared_ptr<Account>& account,
                                                                SpotRequestMethod method) {
    auto url = plat::URL::fromString(address);
    if (!url) return std::nullopt;
    plat::URLRequest request(*url, plat::URLRequest::CachePolicy::reloadIgnoringLocalAndRemoteCacheData, 30);
    if (body) request.setHTTPBody(std::string_view(*body));
    setStandardHeaders(request);
    if (!account || !account->tokenType || !account->accessToken) return std::nullopt;
    request.setValue(*account->tokenType + " " + *account->accessToken, "Authorization");
    request.setHTTPMethod(kSpotMethodNames[static_cast<int>(method)]);
    return request;
}

std::optional<std::string> MireloSpotsService::spotAddress(const std::string& spotId) {
    return ServiceAddress::restAddress("/spots/" + percentEncodedIdentifier(spotId));
}

void MireloSpotsService::handleUpdateReply(const std::optional<plat::Data>& data,
                                           const std::shared_ptr<plat::HTTPURLResponse>& response,
                                           const std::optional<plat::Error>& error, const UpdateCompletion& completion) {
    if (!response) return;
    if (response->statusCode() == 401) {
        postUnauthorizedRequestOnMain();
        return;
    }
    auto report = [&](std::optional<plat::Error> outcome) {
        if (completion) completion(std::move(outcome));
    };
    auto type = response->value("Content-Type");
    if (response->statusCode() != 200 || !type || plat::text::lowercased(*type).find("json") == std::string::npos)
        return report(errorForResponse(response));
    if (error) return report(error);
    if (!data) return report(std::nullopt);
    auto json = plat::json::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!json || !json->is_object() || !json->as_object().contains("status"))
        return report(spotReplyError("Account Error"));
    const auto& object = json->as_object();
    const auto* spotData = object.if_contains("data");
    if (spotStatusIs200(object.at("status")) && spotData && spotData->is_object()) return report(std::nullopt);
    report(spotReplyError("Can't add annotation"));
}

}  // namespace mirelo
