/*
 * Carries company sign-on over the server's REST interface and keeps the chosen company in the
 * user defaults. A domain is looked up to get a SAMLCompany, saveCompany stores it, and company()
 * reads it back only if it is complete and its addresses are https. For the sign-in itself,
 * receiveToken obtains a token and authorize exchanges a token for an Account. Each network call
 * builds an optional request and passes it to send together with a reader, which checks the reply
 * and either calls the success handler or returns a stage error. Lookup and settings use the
 * default address, while the two token calls use the address in use.
 */
#include "service/SAML/SAMLServiceImpl.h"

#include <cmath>

#include "clock/Clock.h"
#include "foundation/Json.h"
#include "net/URLSession.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "service/StagedRequest.h"
#include "utilities/AppIdentity.h"
#include "utilities/DateUtils.h"
#include "utilities/FilesystemUtils.h"
#include "utilities/defaults/OrveltUserDefaults.h"

namespace mirelo {

namespace {

// The object member of an object, or nothing.
const boost::json::object* member(const boost::json::object* object, const char* key) {
    // Accepting null lets calls be nested: for "settings" then "saml", a missing or non-object
    // "settings" gives null, and the outer call passes that null on.
    if (!object) return nullptr;
    auto* value = object->if_contains(key);
    return value && value->is_object() ? &value->as_object() : nullptr;
}

plat::Data jsonBody(const boost::json::object& object) {
    auto text = plat::json::write(object);
    return plat::Data(text.begin(), text.end());
}

// The client's credentials as the sign-on token requests carry them; nothing without a secret.
std::optional<plat::Data> clientBody() {
    // Without a secret there is no body, so postTo builds no request and the credentials are never
    // sent half filled.
    auto secret = ClientCredentials::clientSecret();
    if (!secret) return std::nullopt;
    return jsonBody({{"clientId", ClientCredentials::kClientId}, {"clientSecret", *secret}});
}

// Wraps the caller's failure handler so that an error is logged even when no handler was given.
// The function name is held as a bare pointer until a failure is reported, so pass a string
// literal. A missing request is still handed to sendStaged, not dropped here.
void send(std::optional<plat::URLRequest> request, const char* function, StageCodes codes,
          SAMLService::Failure failure, StagedReader read) {
    auto fail = [function, failure = std::move(failure)](const plat::Error& error) {
        ORV_LOG_ERROR(error, function);
        if (failure) failure(error);
    };
    sendStaged(std::move(request), std::move(codes), std::move(fail), std::move(read));
}

// Joins host, base path and path without adding separators, so path must begin with "/". If either
// the host or the base path is unknown there is no address, and the callers then make no request.
std::optional<std::string> addressOn(const std::optional<std::string>& host, const std::string& path) {
    auto base = ServiceAddress::apiBasePath();
    if (!host || !base) return std::nullopt;
    return *host + *base + path;
}

std::optional<plat::URLRequest> postTo(const std::optional<std::string>& address,
                                       const std::optional<plat::Data>& body) {
    if (!address || !body) return std::nullopt;
    return SAMLServiceImpl::makePostRequest(*address, body);
}

}  // namespace

// Needs a parsable URL, the scheme "https" and a non-empty host; an http address or a bare host
// name is refused.
bool isHTTPSAddress(const std::string& address) {
    auto url = plat::URL::fromString(address);
    return url && url->scheme() == "https" && !url->host().empty();
}

SAMLServiceImpl::SAMLServiceImpl() : SAMLServiceImpl(OrveltUserDefaults::standard()) {}

SAMLServiceImpl::SAMLServiceImpl(OrveltUserDefaults& localStorage) : localStorage_(localStorage) {}

// Looks at the stored name alone. It can therefore be true while company() returns nothing, for
// instance when the stored ssoUrl is not https, so callers still have to check company().
bool SAMLServiceImpl::isEnabled() const { return !localStorage_.valueForKey(kNameKey).isNothing(); }

// Passing no company writes an empty value under all four keys, so no part of the former company
// is left behind. Addresses are not checked here; company() does that on reading.
void SAMLServiceImpl::saveCompany(const std::optional<SAMLCompany>& company) {
    auto value = [&](const std::string SAMLCompany::*field) {
        return company ? plat::Value(company.value().*field) : plat::Value();
    };
    localStorage_.set(value(&SAMLCompany::name), kNameKey);
    localStorage_.set(value(&SAMLCompany::domain), kDomainKey);
    localStorage_.set(value(&SAMLCompany::baseUrl), kBaseURLKey);
    localStorage_.set(value(&SAMLCompany::ssoUrl), kSSOURLKey);
}

std::optional<SAMLCompany> SAMLServiceImpl::company() const {
    SAMLCompany company;
    for (auto [key, field] :
         {std::pair{kNameKey, &company.name}, std::pair{kDomainKey, &company.domain},
          std::pair{kBaseURLKey, &company.baseUrl}, std::pair{kSSOURLKey, &company.ssoUrl}}) {
        // The text is read through a pointer obtained from value, so value stays in a local until
        // the copy is made. One missing or non-text entry discards the whole company.
        auto value = localStorage_.valueForKey(key);
        auto* stored = value.string();
        if (!stored) return std::nullopt;
        *field = *stored;
    }
    // Never let a stored company send credentials anywhere but to https peers.
    if (!isHTTPSAddress(company.baseUrl) || !isHTTPSAddress(company.ssoUrl)) return std::nullopt;
    return company;
}

std::optional<plat::URLRequest> SAMLServiceImpl::makeAuthorizedRequest(
    const std::string& address, const std::shared_ptr<Account>& account) {
    return makeStagedRequest(address, "GET", true, account);
}

// Passes no account: the callers here put what the server needs into the body.
std::optional<plat::URLRequest> SAMLServiceImpl::makePostRequest(const std::string& address,
                                                                 const std::optional<plat::Data>& body) {
    return makeStagedRequest(address, "POST", false, nullptr, body);
}

// The token becomes part of the path, so it is percent-encoded to keep characters such as "/" from
// changing the route. Errors carry a domain with the class name appended, unlike the other calls,
// which use the bare prefix.
void SAMLServiceImpl::authorize(const std::string& token, AccountSuccess success, Failure failure) {
    std::string domain = std::string(kReverseDomainPrefix) + ".SAMLServiceImpl";
    auto address = addressOn(ServiceAddress::inUse(), "/saml/auth/" + percentEncodedIdentifier(token));
    send(postTo(address, clientBody()), "authorize(with:success:failure:)",
         StageCodes{domain, 112, 127, 142, 255, 163, 178, true}, std::move(failure),
         [domain, success = std::move(success)](const StagedReply& reply) -> std::optional<plat::Error> {
             auto* status = reply.body.if_contains("status");
             if (!status || !(status->is_int64() || status->is_uint64())) return stageError(domain, 193);
             // The reply's own status must be the integer 200; a text "200" already failed above
             // with 193. Any other integer gives 240 with the server's message, or "n/a" without
             // one. This comes before the data is read, so a refusal is not reported as missing
             // tokens.
             if (!(status->is_int64() && status->as_int64() == 200)) {
                 auto message = textMember(&reply.body, "message");
                 return stageError(domain, 240, message.value_or("n/a"));
             }
             auto* data = reply.data();
             auto accessToken = textMember(data, "accessToken");
             auto expiredAt = textMember(data, "expiredAt");
             auto refreshToken = textMember(data, "refreshToken");
             if (!accessToken || !expiredAt || !refreshToken) return stageError(domain, 212);
             // The account takes a lifetime in seconds, not a date. An expiry 3600.9 seconds ahead
             // gives 3600, one 10 seconds past gives -10, and an unreadable date leaves 0 without
             // failing the sign-in.
             std::int64_t lifetime = 0;
             if (auto expiry = dateFromServerString(expiredAt))
                 lifetime = std::int64_t(std::trunc(expiry->secondsSince1970 - plat::clock().now()));
             if (success)
                 success(std::make_shared<Account>(std::move(accessToken), std::move(refreshToken), lifetime,
                                                   std::string("Bearer")));
             return std::nullopt;
         });
}

void SAMLServiceImpl::receiveToken(TokenSuccess success, Failure failure) {
    std::string domain = kReverseDomainPrefix;
    send(postTo(addressOn(ServiceAddress::inUse(), "/saml/auth"), clientBody()),
         "receiveToken(success:failure:)", StageCodes{domain, -200, -200, -201, -205, -202, -203},
         std::move(failure),
         [domain, success = std::move(success)](const StagedReply& reply) -> std::optional<plat::Error> {
             auto* data = reply.data();
             SAMLToken token;
             // All five texts are required: the first one missing ends the read with -204, and the
             // partly filled token is never handed out.
             for (auto [key, field] :
                  {std::pair{"clientId", &token.clientId}, std::pair{"created", &token.created},
                   std::pair{"expiredAt", &token.expiredAt}, std::pair{"id", &token.id},
                   std::pair{"token", &token.token}}) {
                 auto value = textMember(data, key);
                 if (!value) return stageError(domain, -204);
                 *field = std::move(*value);
             }
             if (success) success(std::move(token));
             return std::nullopt;
         });
}

// Asks the default address because the company's own baseUrl is only learned from this reply. The
// domain travels in the JSON body, so it needs no percent-encoding.
void SAMLServiceImpl::lookup(const std::string& domain, CompanySuccess success, Failure failure) {
    std::string errorDomain = kReverseDomainPrefix;
    send(postTo(addressOn(ServiceAddress::defaultAddress(), "/saml/lookup"), jsonBody({{"domain", domain}})),
         "lookup(_:success:failure:)", StageCodes{errorDomain, -300, -300, -301, -305, -302, -303},
         std::move(failure),
         [errorDomain, success = std::move(success)](const StagedReply& reply) -> std::optional<plat::Error> {
             auto* data = reply.data();
             auto name = textMember(data, "name");
             auto baseUrl = textMember(data, "baseUrl");
             // Every later request, passwords and tokens included, goes to this address.
             if (!name || !baseUrl || !isHTTPSAddress(*baseUrl)) return stageError(errorDomain, -303);
             // A missing "settings" or "saml" object ends in the same -304 as a missing domain or
             // ssoUrl inside it.
             auto* saml = member(member(data, "settings"), "saml");
             auto samlDomain = textMember(saml, "domain");
             auto ssoUrl = textMember(saml, "ssoUrl");
             // The sign-on token goes to this one.
             if (!samlDomain || !ssoUrl || !isHTTPSAddress(*ssoUrl)) return stageError(errorDomain, -304);
             if (success)
                 success(SAMLCompany{std::move(*name), std::move(*samlDomain), std::move(*baseUrl),
                                     std::move(*ssoUrl)});
             return std::nullopt;
         });
}

void SAMLServiceImpl::receiveSettings(const std::string& domain, const std::shared_ptr<Account>& account,
                                      SettingsSuccess success, Failure failure) {
    std::string errorDomain = kReverseDomainPrefix;
    auto address =
        addressOn(ServiceAddress::defaultAddress(), "/saml/settings/" + percentEncodedIdentifier(domain));
    // The address is tested before it is dereferenced; without one, send is still called, with no
    // request.
    send(address ? makeAuthorizedRequest(*address, account) : std::nullopt,
         "receiveSettings(for:account:success:failure:)",
         StageCodes{errorDomain, -400, -400, -401, -405, -402, -403}, std::move(failure),
         [errorDomain, success = std::move(success)](const StagedReply& reply) -> std::optional<plat::Error> {
             auto* saml = member(member(reply.data(), "settings"), "saml");
             if (!saml) return stageError(errorDomain, -304);
             auto* enabled = saml->if_contains("sloEnabled");
             // The flag must be a real JSON boolean; 1 or "true" gives -404. The log-out address
             // is optional, so sloEnabled can be true while sloUrl is empty, and callers must
             // check both.
             if (!enabled || !enabled->is_bool()) return stageError(errorDomain, -404);
             SAMLSettings settings{enabled->as_bool(), std::nullopt};
             // The log-out page is visited signed in: like every company address it must be https,
             // otherwise the settings carry no log-out page.
             if (auto url = textMember(saml, "sloUrl"); url && isHTTPSAddress(*url)) settings.sloUrl = plat::URL::fromString(*url);
             if (success) success(std::move(settings));
             return std::nullopt;
         });
}

}  // namespace mirelo
