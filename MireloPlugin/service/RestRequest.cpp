/*
 * Builds the requests for the service with one set of headers and judges replies by a list of
 * tests the caller picks. Builders that take a URL give back a request in every case, while those
 * that take an address text give nothing when it forms no URL. judgeReply stops at the first test
 * that fails, so the order of the list decides which failure is reported and whether a 401 is
 * announced at all. The remaining functions turn rejected replies and service error cases into
 * platform errors.
 */
#include "service/RestRequest.h"

#include "foundation/Json.h"
#include "foundation/Notification.h"
#include "foundation/Text.h"
#include "service/UserAgent.h"

namespace mirelo {

namespace {

using CachePolicy = plat::URLRequest::CachePolicy;

// Only missing texts are refused; an empty text counts as present.
bool hasBothTexts(const std::shared_ptr<Account>& account) {
    return account && account->tokenType && account->accessToken;
}

// The parser may hold a number as signed, unsigned or floating point, so 200 and 200.0 both pass,
// while the text "200" fails.
bool isNumber200(const boost::json::value& v) {
    if (v.is_int64()) return v.as_int64() == 200;
    if (v.is_uint64()) return v.as_uint64() == 200;
    if (v.is_double()) return v.as_double() == 200.0;
    return false;
}

}  // namespace

void setStandardHeaders(plat::URLRequest& request) {
    request.setValue(UserAgent::userAgent(), "User-Agent");
    request.setValue("application/json", "content-type");
    request.setValue("UTF-8", "Accept-Charset");
}

plat::URLRequest makeRequest(const plat::URL& url, const std::string& tokenType, const std::string& accessToken) {
    plat::URLRequest request = makePublicRequest(url);
    request.setValue(tokenType + " " + accessToken, "Authorization");
    return request;
}

plat::URLRequest makeAccountRequest(const plat::URL& url, const Account& account) {
    return makeRequest(url, account.tokenType.value_or(""), account.accessToken.value_or(""));
}

plat::URLRequest makePublicRequest(const plat::URL& url) {
    plat::URLRequest request(url);
    setStandardHeaders(request);
    return request;
}

std::optional<plat::URLRequest> makeBundleListRequest(const std::string& address, const std::shared_ptr<Account>& account) {
    std::string text = address;
    auto slash = text.rfind('/');
    // The search starts after the last slash, so a dash in an earlier segment survives: "x/a -
    // b/12 - c" becomes "x/a - b/12". Without a slash the whole text is the segment.
    std::size_t segmentStart = slash == std::string::npos ? 0 : slash + 1;
    if (auto dash = text.find(" - ", segmentStart); dash != std::string::npos) text.erase(dash);
    auto url = plat::URL::fromString(text);
    if (!url) return std::nullopt;
    plat::URLRequest request(*url, CachePolicy::reloadIgnoringLocalAndRemoteCacheData, 100);
    setStandardHeaders(request);
    if (hasBothTexts(account)) request.setValue(*account->tokenType + " " + *account->accessToken, "Authorization");
    return request;
}

std::optional<plat::URLRequest> applyInviteBundle(const std::string& address, const std::shared_ptr<Account>& account,
                                                  const std::string& body) {
    auto url = plat::URL::fromString(address);
    if (!url) return std::nullopt;
    plat::URLRequest request(*url, CachePolicy::reloadIgnoringLocalAndRemoteCacheData, 30);
    request.setHTTPMethod("POST");
    request.setHTTPBody(std::string_view(body));
    setStandardHeaders(request);
    if (hasBothTexts(account)) request.setValue(*account->tokenType + " " + *account->accessToken, "Authorization");
    return request;
}

plat::Error errorForResponse(const std::shared_ptr<plat::HTTPURLResponse>& response) {
    // The application ships no translations: each text is its own localisation.
    std::string description = "Invalid email or password";
    // A missing response or a status up to 299 keeps the text above. A status such as 500 takes
    // the platform's phrase, except that the phrase "unauthorized" is passed over in favour of the
    // text about email and password.
    if (response && response->statusCode() > 299) {
        std::string phrase = plat::HTTPURLResponse::localizedString(response->statusCode());
        if (phrase != "unauthorized") description = phrase;
    }
    return plat::Error{"Account Error", 0, description, {}};
}

void postUnauthorizedRequest() { plat::NotificationCenter::defaultCenter().post(kDidPerformUnauthorizedRequestNotification); }

void postUnauthorizedRequestOnMain() {
    plat::NotificationCenter::defaultCenter().postOnMain(plat::Notification{kDidPerformUnauthorizedRequestNotification, nullptr, {}});
}

std::optional<MireloBundlesServiceError> mireloBundlesServiceErrorFromRawValue(std::string_view raw) {
    // Matching goes through rawValue, so the spellings live in one place and case matters:
    // "JsonError" is found, "jsonerror" is not. A new case must be added to this list as well as
    // to the switch below.
    for (auto e : {MireloBundlesServiceError::jsonError, MireloBundlesServiceError::authError,
                   MireloBundlesServiceError::urlError, MireloBundlesServiceError::urlSessionError,
                   MireloBundlesServiceError::httpResponseError})
        if (rawValue(e) == raw) return e;
    return std::nullopt;
}

std::string rawValue(MireloBundlesServiceError error) {
    switch (error) {
        case MireloBundlesServiceError::jsonError: return "JsonError";
        case MireloBundlesServiceError::authError: return "AuthError";
        case MireloBundlesServiceError::urlError: return "UrlError";
        case MireloBundlesServiceError::urlSessionError: return "UrlSessionError";
        case MireloBundlesServiceError::httpResponseError: return "HttpResponseError";
    }
    // Reached only by a value that is none of the named cases.
    return {};
}

plat::Error toError(MireloBundlesServiceError error) {
    // Positions count from 0, so urlError has code 2 and its text ends in "error 2.)". Reordering
    // the enumeration changes the codes.
    int code = static_cast<int>(error);
    return plat::Error{kMireloBundlesServiceErrorDomain, code,
                       "The operation couldn\u2019t be completed. (" + std::string(kMireloBundlesServiceErrorDomain) +
                           " error " + std::to_string(code) + ".)",
                       {}};
}

ReplyVerdict judgeReply(const std::optional<plat::Data>& data, const std::shared_ptr<plat::HTTPURLResponse>& response,
                        const std::optional<plat::Error>& error, const std::vector<ReplyTest>& tests,
                        const EnvelopeRule& envelope) {
    ReplyVerdict verdict;
    // An empty list passes with no body.
    for (ReplyTest test : tests) {
        bool passed = true;
        switch (test) {
            case ReplyTest::unauthorized:
                // Without a response this test passes and leaves the judgement to the others. If
                // an earlier test in the list fails, this one is not reached and no notice is
                // posted.
                if (response && response->statusCode() == 401) {
                    postUnauthorizedRequestOnMain();
                    passed = false;
                }
                break;
            case ReplyTest::transport: passed = !error; break;
            // Other success codes, such as 204, fail too.
            case ReplyTest::status: passed = response && response->statusCode() == 200; break;
            case ReplyTest::contentType: {
                // A missing header fails. "Application/JSON; charset=utf-8" passes once
                // lower-cased.
                auto type = response ? response->value("Content-Type") : std::nullopt;
                passed = type && plat::text::lowercased(*type).find("json") != std::string::npos;
                break;
            }
            // Data of zero bytes still counts as present.
            case ReplyTest::bodyPresent: passed = data.has_value(); break;
            case ReplyTest::envelope: {
                // Starts as failed, so each early break below rejects the reply.
                passed = false;
                if (!data) break;
                // The view carries its length, so the bytes need no terminating zero.
                auto json = plat::json::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
                if (!json || !json->is_object()) break;
                const auto& object = json->as_object();
                bool complete = true;
                // Only presence is tested: a member whose value is null still counts.
                for (const auto& member : envelope.members) complete = complete && object.contains(member);
                if (envelope.statusMustBe200) {
                    auto* status = object.if_contains("status");
                    complete = complete && status && isNumber200(*status);
                }
                if (!complete) break;
                verdict.body = object;
                passed = true;
                break;
            }
        }
        if (!passed) {
            verdict.failed = test;
            // A test listed after the envelope may fail once the body is stored; clearing it means
            // a failed verdict carries no body.
            verdict.body.reset();
            return verdict;
        }
    }
    return verdict;
}

}  // namespace mirelo
