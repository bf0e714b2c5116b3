/*
 * Turns one user action into a JSON POST and sorts out the reply. TrackerService::track fills an
 * IntercomMetaData from the delegate's AuthController and hands it with the account to
 * IntercomService::send, which wraps it in an IntercomEventRequest, gets the request from
 * applyInviteBundle and leaves the reply to handleResponse. Both record types serialise through a
 * key list and a lookup by key, so the two must spell their keys alike. The delegate is the state
 * shared between callers; the mutex guards it, and without one nothing is sent.
 */
#include "realtime/tracking/TrackerService.h"

#include <algorithm>
#include <cctype>

#include "foundation/Bundle.h"
#include "foundation/JsonParser.h"
#include "foundation/Log.h"
#include "net/URLSession.h"
#include "service/RequestScope.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"

namespace mirelo {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would give where char is signed.
std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

plat::Value optionalText(const std::optional<std::string>& text) { return text ? plat::Value(*text) : plat::Value(); }

plat::Error usageAccountError() { return plat::Error{"Account Error", 0, "Account Error", {}}; }

}  // namespace

// ---- records ------------------------------------------------------------------------------------

IntercomMetaData::IntercomMetaData() : platform("ios") {
    // An empty app version leaves the field unset, so the "version" key is left out instead of
    // being sent as an empty text.
    auto shortVersion = AppVersion::shortVersion();
    if (!shortVersion.empty()) version = shortVersion;
}

std::vector<std::string> IntercomMetaData::jsonProperties() const {
    auto& self = const_cast<IntercomMetaData&>(*this);
    if (!user || user->empty()) self.user = "xcode-user";
    std::vector<std::string> keys{"user"};
    // The test is has_value(), not the content: a description set to "" still gets its key. Only
    // the user is checked for being empty.
    auto add = [&](const char* key, bool set) {
        if (set) keys.emplace_back(key);
    };
    add("project_id", projectId.has_value());
    add("bundle_id", bundleId.has_value());
    add("description", description.has_value());
    add("link", link.has_value());
    add("platform", platform.has_value());
    add("error_code", errorCode.has_value());
    add("version", version.has_value());
    add("error_description", errorDescription.has_value());
    return keys;
}

plat::Value IntercomMetaData::valueForKey(const std::string& key) const {
    if (key == "user") return optionalText(user);
    if (key == "project_id") return optionalText(projectId);
    if (key == "bundle_id") return optionalText(bundleId);
    if (key == "description") return optionalText(description);
    if (key == "link") return optionalText(link);
    if (key == "platform") return optionalText(platform);
    if (key == "error_code") return errorCode ? plat::Value(*errorCode) : plat::Value();
    if (key == "version") return optionalText(version);
    if (key == "error_description") return optionalText(errorDescription);
    return {};
}

std::vector<std::string> IntercomEventRequest::jsonProperties() const {
    std::vector<std::string> keys;
    if (name) keys.emplace_back("eventName");
    if (metadata) keys.emplace_back("metadata");
    return keys;
}

plat::Value IntercomEventRequest::valueForKey(const std::string& key) const {
    if (key == "eventName") return optionalText(name);
    // The cast picks the plat::Object base, so the metadata is nested in the event as an object
    // with its own keys.
    if (key == "metadata" && metadata) return plat::Value(std::static_pointer_cast<plat::Object>(metadata));
    return {};
}

// ---- sending ------------------------------------------------------------------------------------

IntercomService& IntercomService::shared() {
    static IntercomService service;
    return service;
}

std::string IntercomService::eventURL() const { return ServiceAddress::inUse().value_or("") + "/api/event"; }

std::string IntercomService::productionMarker() {
    std::string host = "app.orvelt.io";
    auto value = plat::Bundle::main()->objectForInfoDictionaryKey("OrveltProductionHost");
    if (auto text = value.string(); text && !text->empty()) host = *text;
    return "https://" + lowerCased(host.substr(0, host.find('.')));
}

bool IntercomService::isProductionHost(const std::string& host) {
    return lowerCased(host).find(productionMarker()) != std::string::npos;
}

void IntercomService::send(const std::string& eventName, const std::shared_ptr<Account>& account,
                           const std::shared_ptr<IntercomMetaData>& metadata, Completion completion) {
    // The host in use: a company's token goes only to the company's service.
    auto host = ServiceAddress::inUse();
    // An event dropped here makes no completion call.
    if (!host || !isProductionHost(*host)) return;
    std::string json = jsonString(IntercomEventRequest(eventName, metadata));
    // The account is not part of the event object, so the logged body holds no token.
    plat::log(json);
    // Uses the host copy that was just checked. Calling eventURL() here would read the address a
    // second time and could get a different host.
    auto request = eventRequest(*host + "/api/event", account, json);
    if (!request) {
        auto error = usageAccountError();
        plat::log("STATUS ERROR: " + error.localizedDescription());
        if (completion) completion(error);
        return;
    }
    plat::URLSession::shared()
        ->dataTask(*request,
                   [completion](std::optional<plat::Data> data, std::shared_ptr<plat::HTTPURLResponse> reply,
                                std::optional<plat::Error> error) { handleResponse(data, reply, error, completion); })
        ->resume();
}

std::optional<plat::URLRequest> IntercomService::eventRequest(const std::string& url, const std::shared_ptr<Account>& account,
                                                              const std::optional<std::string>& body) {
    auto request = applyInviteBundle(url, account, body.value_or(""));
    if (request) request->addValue("application/json", "Accept");
    return request;
}

// The checks run in a fixed order: HTTP status, content type, transport error, body, then the
// "status" inside it. The first that fails decides the error. The completion reports failures
// only: success calls nothing, nor does an absent reply or a body that does not parse, so a caller
// must not wait for it without a time limit.
void IntercomService::handleResponse(const std::optional<plat::Data>& data, const std::shared_ptr<plat::HTTPURLResponse>& reply,
                                     const std::optional<plat::Error>& error, const Completion& completion) {
    if (!reply) return;
    // Reads the reply, so it may be called only after the null check above.
    auto rejected = [&] {
        if (completion) completion(errorForResponse(reply));
    };
    if (reply->statusCode() != 200) return rejected();
    // A 200 without a JSON content type (or without any) is no answer to read.
    auto contentType = reply->value("Content-Type");
    if (!contentType || lowerCased(*contentType).find("json") == std::string::npos) return rejected();
    if (error) {
        plat::log("REQUEST ERROR: " + error->localizedDescription());
        return rejected();
    }
    auto noBody = [&] {
        auto failure = usageAccountError();
        plat::log("STATUS ERROR: " + failure.localizedDescription());
        if (completion) completion(failure);
    };
    if (!data) return noBody();
    // With an error_code the parser reports bad JSON through ec instead of throwing out of the
    // reply handler.
    boost::system::error_code ec;
    auto json =
        plat::json::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), ec);
    if (ec) return;
    // if_object() gives null for an array or a bare number, so JSON of the wrong shape ends like a
    // body without "status".
    auto* object = json.if_object();
    auto* status = object ? object->if_contains("status") : nullptr;
    if (!status) return noBody();
    // Only the integer 200 counts as success. {"status":403} or {"status":"200"} goes on to the
    // failure below, although the HTTP status was 200.
    if (status->is_int64() && status->get_int64() == 200) return;
    plat::Error failure{"Can't to add project", 0, "Can't to add project", {}};
    plat::log("CODE ERROR: " + failure.localizedDescription());
    if (completion) completion(failure);
}

// ---- recording ----------------------------------------------------------------------------------

TrackerService& TrackerService::shared() {
    static TrackerService tracker;
    return tracker;
}

void TrackerService::setDelegate(std::function<std::shared_ptr<AuthController>()> auth) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(auth);
}

void TrackerService::track(const std::string& event, const std::optional<std::string>& description,
                           const std::optional<std::string>& bundleId, const std::optional<std::string>& projectId,
                           const std::optional<plat::Error>& error) {
    // The event belongs to the session of what caused it: the handler running now (a reply's
    // handler runs in the scope of its request), else the current one.
    const auto cause = RequestScope::ambient("").sessionOnly("the usage event \"" + event + "\"");
    auto metadata = std::make_shared<IntercomMetaData>();
    std::shared_ptr<AuthController> auth;
    {
        // The delegate is called with the lock held, so it must not call setDelegate or track
        // itself: std::mutex is not recursive. The test before the call is needed because an empty
        // std::function throws when called.
        std::lock_guard lock(mutex_);
        if (delegate_) auth = delegate_();
    }
    if (auth)
        if (auto user = auth->user(); user && user->username) metadata->user = *user->username;
    metadata->bundleId = bundleId;
    metadata->projectId = projectId;
    metadata->description = description;
    // Only the text of the error is copied. Its code is not, so "error_code" stays out of events
    // sent from here.
    if (error) metadata->errorDescription = error->localizedDescription();
    auto account = auth ? auth->account() : nullptr;
    if (!account) return;
    // Read before the check: when its session is still current here, the user and the account
    // read above are that session's; otherwise the event is dropped, never sent as another user's.
    if (!cause.admits()) return;
    IntercomService::shared().send(event, account, metadata);
}

}  // namespace mirelo
