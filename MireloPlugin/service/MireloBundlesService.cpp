/*
 * Asks the design service for bundles, versions, spots, project metadata and design data, and
 * turns the replies into records for the caller. A request function builds an address, sends the
 * request and leaves the reply to a matching handler, which judges the HTTP outcome first, then
 * the JSON, then calls back. Two list handlers also store the raw listing in the design cache,
 * from where loadCachedBundles decodes it again without the network. Most handlers answer a 401 by
 * posting the unauthorized notice instead of calling back. Some outcomes are queued to the main
 * thread and others run straight on the thread that delivers the reply, so a caller must look at
 * the function it uses before touching shared state.
 */
#include "service/MireloBundlesService.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "foundation/Text.h"
#include "service/ListCap.h"
#include "service/PrettyDate.h"
#include "service/RequestScope.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "utilities/AppIdentity.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

// The message travels in the domain; the code is 0 and the description stays empty, so code that
// tells these errors apart has to compare domains.
plat::Error plainError(std::string domain) { return plat::Error{std::move(domain), 0, {}, {}}; }
plat::Error dataError() { return plainError("Data Error"); }

// The view borrows the bytes, so the data must outlive it.
std::string_view bytesView(const plat::Data& data) {
    return std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
}

std::optional<boost::json::value> parseJSON(const plat::Data& data) {
    return plat::json::parse(bytesView(data));
}

// The match is a case-insensitive search for "json" inside the header, so "application/json;
// charset=utf-8" and "application/problem+json" both pass. A null response or a missing header
// gives false.
bool hasJSONContentType(const ResponsePtr& response) {
    auto type = response ? response->value("Content-Type") : std::nullopt;
    return type && plat::text::lowercased(*type).find("json") != std::string::npos;
}

// HTTP, 200, a JSON content type, no transport error, bytes.
bool isUsable(const OptionalData& data, const ResponsePtr& response, const OptionalError& error) {
    // The last test asks whether a body is present, not how long it is: an empty one passes here
    // and is left to the JSON parser.
    return response && response->statusCode() == 200 && hasJSONContentType(response) && !error && data;
}

// The block runs later, after the function that queued it may have returned, so it must hold its
// values by copy and not by reference.
void onMain(std::function<void()> block) { plat::DispatchQueue::main()->async(std::move(block)); }

// A missing address and one that does not parse both come out as no URL, so callers need a single
// test.
std::optional<plat::URL> urlFor(const std::optional<std::string>& address) {
    if (!address) return std::nullopt;
    return plat::URL::fromString(*address);
}

// Writes the listing as it came, owner-only; the folder is the design cache's, not made here.
void writeCachedListing(const std::string& projectId, const plat::Data& data) {
    // A project id that makes no acceptable file name has no path and is not cached. The result of
    // the write is not looked at: the cache is an extra and does not change what the caller hears.
    if (auto path = cachedBundleListPath(projectId)) plat::fs::writeAtomically(*path, data, 0600);
}

// Null is accepted so that the result of if_contains can be passed directly; it gives false.
bool isArrayOfObjects(const boost::json::value* value) {
    if (!value || !value->is_array()) return false;
    // One element of another kind rejects the whole list, which lets callers use get_object on the
    // elements without testing again. An empty array passes.
    for (const auto& element : value->get_array())
        if (!element.is_object()) return false;
    return true;
}

// Carries Cocoa's domain and code for malformed JSON, so it reads like the error the system's own
// parser reports.
plat::Error jsonParseError() {
    return plat::Error{"NSCocoaErrorDomain",
                       3840,
                       "The data couldn\u2019t be read because it isn\u2019t in the correct format.",
                       {}};
}

plat::Error bundlesServiceError(std::int64_t code, std::string description) {
    return plat::Error{bundlesServiceErrorDomain(), code, std::move(description), {}};
}

// The design record's "version": the item's text as a decimal integer, 1 without one, null when it
// is no integer.
boost::json::value versionMember(const std::optional<std::string>& version) {
    // A record without a version gets the number 1, while an unreadable version gets null further
    // down; the two cases stay distinct in the output.
    if (!version) return 1;
    // An optional sign, then decimal digits only.
    std::string_view digits = *version;
    // std::from_chars takes a minus sign but not a plus, so a plus is removed by hand. "+7" then
    // reads as 7, and the second test stops "+-7" from passing as -7.
    if (!digits.empty() && digits[0] == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits[0] == '-') return nullptr;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be used up: "12" gives 12, but "12a" stops at the letter and gives null.
    // Empty text and numbers beyond 64 bits come back with an error code and give null as well.
    if (ec != std::errc() || end != digits.data() + digits.size()) return nullptr;
    return value;
}

// A missing text becomes JSON null, so its key still appears in the record.
boost::json::value optionalText(const std::optional<std::string>& value) {
    if (value) return boost::json::string(*value);
    return nullptr;
}

// Shared by both list decoders. They pass id and bundle themselves, because they differ on what to
// do when one of these is missing.
MireloBundleItemPtr makeItem(const boost::json::object& object, const std::optional<std::string>& id,
                             const std::optional<std::string>& bundle) {
    // The version is normalised to a whole number in text: 3 and "3" both become "3", 2.7 becomes
    // "2", and a missing version becomes "0".
    auto version = std::to_string(integerReading(object.if_contains("version")));
    auto updatedAt = plat::json::textAt(object, "updatedAt");
    std::optional<ORVPlatrofmType> type;
    if (auto raw = plat::json::textAt(object, "type")) type = platformTypeFromRawValue(*raw);
    // updatedAt is passed twice, as the item's date and as its original date, so both start out
    // equal and in the service's own format. The readable form goes into prettyDate below.
    auto item = std::make_shared<MireloBundleItem>(
        id, plat::json::textAt(object, "name"), bundle, plat::json::textAt(object, "token"), plat::json::textAt(object, "fileName"),
        plat::json::textAt(object, "fileHash"), version, updatedAt, updatedAt, plat::json::textAt(object, "blobUrlPrefix"),
        plat::json::textAt(object, "status"), type);
    item->prettyDate = std::optional<std::string>(prettyDate(updatedAt, true, true));
    item->printVersion = std::optional<std::string>(version);
    // Assigned when the reply has one; otherwise the item keeps the value it was constructed with.
    if (auto artboard = plat::json::textAt(object, "artboardId")) item->artboardId = *artboard;
    return item;
}

// The requests in this file go through here, apart from the design data download, which uses its
// session directly.
void sendData(const std::shared_ptr<plat::URLSession>& session, plat::URLRequest request,
              plat::DataCompletion done) {
    sendInScope(session, std::move(request), std::move(done));
}

// Callers dereference both the token type and the access token right after this, so it must hold
// before a request is made with them. A null account gives false.
bool hasTokens(const std::shared_ptr<Account>& account) {
    return account && account->tokenType && account->accessToken;
}

}  // namespace

// ---- Records and errors ----

plat::Error toError(DesignDownloadError error) {
    // The enumerator's number becomes the code and also part of the text, so renumbering the enum
    // changes what is reported.
    auto code = static_cast<std::int64_t>(error);
    return plat::Error{kDesignDownloadErrorDomain,
                       code,
                       "The operation couldn\u2019t be completed. (" +
                           std::string(kDesignDownloadErrorDomain) + " error " + std::to_string(code) + ".)",
                       {}};
}

std::string designDownloadFailureText(DesignDownloadError error) {
    // Anything other than a full disk is told to the user as a corrupted design.
    return error == DesignDownloadError::noSpace ? kDesignNoSpaceMessage : kDesignCorruptedMessage;
}

DesignDownloadError designDownloadFailure(const std::optional<plat::Error>& error, DesignDownloadError otherwise) {
    // An error that carries a POSIX code for a full disk wins over the caller's own reading. With
    // no error, no POSIX code or a different one, the caller's fallback is returned unchanged.
    auto code = error ? plat::posixErrorCode(*error) : std::nullopt;
    return code && plat::isNoSpaceErrno(*code) ? DesignDownloadError::noSpace : otherwise;
}

std::string bundlesServiceErrorDomain() {
    return std::string(kReverseDomainPrefix) + ".MireloPlugin.MireloBundlesService";
}

std::int64_t integerReading(const boost::json::value* value) {
    // Reads a number leniently and does not fail: a missing value, null, an array, an object or
    // unreadable text counts as 0, so a caller cannot tell these from a real 0.
    if (!value) return 0;
    auto fromDouble = [](double d) -> std::int64_t {
        // NaN has to go first: it fails both comparisons below and would reach the cast, whose
        // result is undefined for it.
        if (std::isnan(d)) return 0;
        // The constant is 2^63. INT64_MAX has no exact double and would round up to that same
        // value, so the test is "at least" and not "greater than"; casting 2^63 itself would be
        // undefined.
        if (d >= 9.2233720368547758e18) return INT64_MAX;
        if (d <= -9.2233720368547758e18) return INT64_MIN;
        // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(d);
    };
    switch (value->kind()) {
        case boost::json::kind::int64:
            return value->get_int64();
        case boost::json::kind::uint64:
            // Unsigned values above the signed range are held at INT64_MAX; a plain conversion
            // would turn them into negative numbers.
            return value->get_uint64() > std::uint64_t(INT64_MAX) ? INT64_MAX
                                                                  : std::int64_t(value->get_uint64());
        case boost::json::kind::double_:
            return fromDouble(value->get_double());
        case boost::json::kind::bool_:
            return value->get_bool() ? 1 : 0;
        case boost::json::kind::string: {
            std::string s(value->get_string());
            if (s.empty()) return 0;
            char* end = nullptr;
            // Text is read as a floating-point number, so "1e3" gives 1000.
            double d = std::strtod(s.c_str(), &end);
            // The number must reach the end of the text: "12 px" or "12 " gives 0, not 12.
            // Comparing against size() also rejects text with a zero byte inside, where strtod
            // stops early.
            return end == s.c_str() + s.size() ? fromDouble(d) : 0;
        }
        default:
            return 0;
    }
}

// ---- Addresses and the queue ----

std::shared_ptr<plat::DispatchQueue> bundleDownloadQueue() {
    // Made once on first use, which the language guards against races, and then shared. The queue
    // is serial, so blocks from different callers run one after another.
    static const auto queue =
        plat::DispatchQueue::serial(std::string(kReverseDomainPrefix) + ".ORVBundleDownloadManager");
    return queue;
}

// The id is percent-encoded because it goes into the query, where a raw "&" or "#" would cut it
// short or add a parameter. Without a project there is no address.
std::optional<std::string> bundlesURL(const std::optional<std::string>& projectId) {
    if (!projectId) return std::nullopt;
    return ServiceAddress::restAddress("/bundles?project=" + percentEncodedIdentifier(*projectId) +
                                       "&limit=999");
}

std::optional<std::string> applyInviteBundleAddress() {
    return ServiceAddress::restAddress("/invites/bundle/apply");
}

// The id goes into the file name as it is, so "p1" gives "GetBundlesResponsep1.json". The check on
// the finished name keeps the path inside the cache folder; reader and writer both come through
// here and so agree on the file.
std::optional<std::string> cachedBundleListPath(const std::string& projectId) {
    std::string name = "GetBundlesResponse" + projectId + ".json";
    if (!plat::fs::isSafePathComponent(name)) return std::nullopt;
    return designCacheFolder() + "/" + name;
}

// ---- Requests ----

void receiveBundleVersions(const std::string& bundleId, const Account& account,
                           const std::shared_ptr<plat::URLSession>& session,
                           BundleCollectionCallback callback) {
    auto url = urlFor(ServiceAddress::restAddress("/bundles/" + percentEncodedIdentifier(bundleId) +
                                                  "/versions?limit=999"));
    // Without an address nothing is sent and the callback is not called.
    if (!url) return;
    sendData(session, makeAccountRequest(*url, account),
             [callback = std::move(callback)](OptionalData data, ResponsePtr response, OptionalError error) {
                 handleBundleVersionsReply(data, response, error, callback);
             });
}

// Needs no account: the request is made as a public one and goes over the shared session, so the
// update check works before sign-in.
void receiveLastVersion(LastVersionCallback callback) {
    auto url = urlFor(ServiceAddress::restAddress("/versions/last?type=xcode"));
    if (!url) return;
    sendData(plat::URLSession::shared(), makePublicRequest(*url),
             [callback = std::move(callback)](OptionalData data, ResponsePtr response, OptionalError error) {
                 handleLastVersionReply(data, response, error, callback);
             });
}

void receiveBundles(const std::string& projectId, const Account& account,
                    const std::shared_ptr<plat::URLSession>& session, BundleCollectionCallback callback) {
    auto url = urlFor(bundlesURL(projectId));
    if (!url) return;
    // The project id is copied into the completion because the handler names the cache file after
    // it.
    sendData(session, makeAccountRequest(*url, account),
             [callback = std::move(callback), projectId](OptionalData data, ResponsePtr response,
                                                         OptionalError error) {
                 handleBundlesReply(data, response, error, callback, projectId);
             });
}

void loadBundles(const std::optional<std::string>& projectId, const std::shared_ptr<Account>& account,
                 LoadBundlesCallback callback) {
    auto address = bundlesURL(projectId);
    // A missing address and a request that could not be made end in the same error below.
    auto request = address ? makeBundleListRequest(*address, account) : std::nullopt;
    // This failure is reported before the function returns, on the caller's own thread, so the
    // callback must be ready to run inside this call.
    if (!request) {
        if (callback)
            callback(projectId, nullptr, plat::Error{"Incorrect bundle request url", -1212, {}, {}});
        return;
    }
    sendData(plat::URLSession::shared(), std::move(*request),
             [callback = std::move(callback), projectId](OptionalData data, ResponsePtr response,
                                                         OptionalError error) {
                 handleBundleListReply(data, response, error, callback, projectId);
             });
}

void addSharedBundle(const std::string& address, const std::shared_ptr<Account>& account,
                     const std::string& body, DataCallback callback) {
    auto request = applyInviteBundle(address, account, body);
    if (!request) {
        // Unlike in loadBundles, this failure is queued to the main thread, the same way
        // applyInviteBundleResponse delivers its results.
        if (callback) onMain([callback] { callback(std::nullopt, plainError("Adding Bundle Error")); });
        return;
    }
    sendData(plat::URLSession::shared(), std::move(*request),
             [callback = std::move(callback)](OptionalData data, ResponsePtr response, OptionalError error) {
                 applyInviteBundleResponse(data, response, error, callback);
             });
}

void receiveSpots(const std::string& bundleId, const std::shared_ptr<Account>& account,
                  const std::shared_ptr<plat::URLSession>& session, SpotsCallback handler) {
    auto url = urlFor(
        ServiceAddress::restAddress("/spots?bundle=" + percentEncodedIdentifier(bundleId) + "&limit=100"));
    // The address is checked before the account, so a caller with neither hears urlError. Both
    // failures arrive inside this call, before anything is sent.
    if (!url) {
        if (handler) handler(nullptr, toError(MireloBundlesServiceError::urlError));
        return;
    }
    if (!hasTokens(account)) {
        if (handler) handler(nullptr, toError(MireloBundlesServiceError::authError));
        return;
    }
    sendData(session, makeRequest(*url, *account->tokenType, *account->accessToken),
             [handler = std::move(handler)](OptionalData data, ResponsePtr response, OptionalError error) {
                 handleSpotsReply(data, response, error, handler);
             });
}

void receiveProjectMetadata(const std::optional<std::string>& projectId,
                            const std::shared_ptr<Account>& account, RequestFailure failure,
                            TagItemsCallback handler) {
    // Stays empty without a project id, which then counts as a bad address.
    std::optional<plat::URL> url;
    if (projectId)
        url = urlFor(ServiceAddress::restAddress("/projects/" + percentEncodedIdentifier(*projectId) +
                                                 "?select=metadata"));
    // The failure callback serves just the problems found before sending. Once the request is out,
    // errors arrive through the handler, so a caller has to watch both.
    if (!url) {
        if (failure) failure(toError(MireloBundlesServiceError::urlError));
        return;
    }
    if (!hasTokens(account)) {
        if (failure) failure(toError(MireloBundlesServiceError::authError));
        return;
    }
    sendData(plat::URLSession::shared(), makeRequest(*url, *account->tokenType, *account->accessToken),
             [handler = std::move(handler)](OptionalData data, ResponsePtr response, OptionalError error) {
                 handleProjectMetadataReply(data, response, error, handler);
             });
}

void receiveBundleDataJson(const MireloBundleItem& item, const std::shared_ptr<Account>&,
                           const std::shared_ptr<plat::URLSession>& session, DataCallback handler) {
    // The account parameter is unnamed and unused: the data file is fetched by its plain URL,
    // without the account's tokens.
    auto prefix = item.blobUrlPrefix.get();
    auto url = prefix ? plat::URL::fromString(*prefix + "/bundle/data.json") : std::nullopt;
    // The data file comes over the service's own scheme, as archives and fonts do, or not at all.
    if (url && !ServiceAddress::admitsFetch(*prefix + "/bundle/data.json")) {
        auto error = bundlesServiceError(-100, "Bundle blobUrlPrefix leaves the service's scheme.");
        ORV_LOG_ERROR(error, kReceiveBundleDataJsonFunction);
        if (handler) handler(std::nullopt, error);
        return;
    }
    if (!url) {
        auto error = bundlesServiceError(-100, "Missing bundle blobUrlPrefix.");
        ORV_LOG_ERROR(error, kReceiveBundleDataJsonFunction);
        if (handler) handler(std::nullopt, error);
        return;
    }
    // The reply is wrapped with the record as it is now, not as it may be when the reply comes.
    auto record = std::make_shared<MireloBundleItem>(
        item.id.get(), item.name.get(), item.bundle.get(), item.token.get(), item.fileName.get(),
        item.fileHash.get(), item.version.get(), item.date.get(), item.originalDate.get(), prefix,
        item.status.get(), item.type.get());
    // The task is started at once and no handle to it is kept, so the download cannot be cancelled
    // from here.
    session
        ->dataTask(*url,
                   [record, handler = std::move(handler)](OptionalData data, ResponsePtr response,
                                                          OptionalError error) {
                       handleBundleDataReply(data, response, error, *record, handler);
                   })
        ->resume();
}

// ---- Reply handlers ----

void handleBundleVersionsReply(const OptionalData& data, const ResponsePtr& response,
                               const OptionalError& error, const BundleCollectionCallback& callback) {
    // Tested before usability, or an expired sign-in would reach the caller as an ordinary "Data
    // Error". The callback is not called in this case.
    if (response && response->statusCode() == 401) return postUnauthorizedRequestOnMain();
    auto call = [&](MireloBundleCollectionPtr c, OptionalError e) {
        if (callback) callback(std::move(c), std::move(e));
    };
    if (!isUsable(data, response, error)) return call(nullptr, dataError());
    auto json = parseJSON(*data);
    const auto* list = json && json->is_object() ? json->as_object().if_contains("data") : nullptr;
    if (!list || !list->is_array()) return call(nullptr, dataError());
    // Null means that the list is over the cap. An empty list, or one with no ready design, gives
    // an empty collection and is a success.
    auto bundles = decodeBundles(list->get_array());
    if (!bundles) return call(nullptr, dataError());
    call(std::move(bundles), std::nullopt);
}

void handleBundlesReply(const OptionalData& data, const ResponsePtr& response, const OptionalError& error,
                        const BundleCollectionCallback& callback, const std::string& projectId) {
    // As with versions, a 401 ends here with the notice: it neither calls back nor touches the
    // cached listing.
    if (response && response->statusCode() == 401) return postUnauthorizedRequestOnMain();
    auto call = [&](MireloBundleCollectionPtr c, OptionalError e) {
        if (callback) callback(std::move(c), std::move(e));
    };
    if (!isUsable(data, response, error)) return call(nullptr, dataError());
    auto json = parseJSON(*data);
    const auto* list = json && json->is_object() ? json->as_object().if_contains("data") : nullptr;
    // A list beyond the cap is not cached either: the cache would only refuse it again.
    if (list && list->is_array() && !listWithinCap(list->get_array(), "Design list"))
        return call(nullptr, dataError());
    // The raw bytes are stored, not the decoded items, so loadCachedBundles can run them through
    // the same decoder later.
    writeCachedListing(projectId, *data);
    if (!list || !list->is_array()) return call(nullptr, dataError());
    // The list has already passed the cap that decodeBundles tests, so null is not expected here.
    call(decodeBundles(list->get_array()), std::nullopt);
}

void handleLastVersionReply(const OptionalData& data, const ResponsePtr& response, const OptionalError& error,
                            const LastVersionCallback& callback) {
    // Without a reply the update check stays silent.
    if (!response) return;
    auto call = [&](std::optional<MireloVersion> v, OptionalError e) {
        if (callback) callback(std::move(v), std::move(e));
    };
    // A 401 has no special path here, since the request carries no account; it ends as "Data
    // Error" like other unusable replies.
    if (!isUsable(data, response, error)) return call(std::nullopt, dataError());
    auto json = parseJSON(*data);
    const auto* body = json && json->is_object() ? json->as_object().if_contains("data") : nullptr;
    if (!body || !body->is_object()) return call(std::nullopt, dataError());
    const auto& d = body->get_object();
    MireloVersion version;
    // Missing texts become empty strings and do not fail the reply.
    version.version = plat::json::textAt(d, "version").value_or("");
    version.type = plat::json::textAt(d, "type").value_or("");
    version.notes = plat::json::textAt(d, "notes").value_or("");
    const boost::json::object* files = nullptr;
    if (const auto* f = d.if_contains("files"); f && f->is_object())
        if (const auto* def = f->get_object().if_contains("default"); def && def->is_object())
            files = &def->get_object();
    // The prefix of the version itself comes first; the one inside files.default is a fallback.
    // The file name is taken from files.default alone.
    auto base = plat::json::textAt(d, "blobUrlPrefix");
    if (!base && files) base = plat::json::textAt(*files, "blobUrlPrefix");
    auto name = files ? plat::json::textAt(*files, "name") : std::nullopt;
    // The download URL needs both parts. Without them the version is still delivered without an
    // error, so callers must check url before using it.
    if (base && name)
        if (auto baseURL = plat::URL::fromString(*base)) version.url = baseURL->resolving(*name);
    call(std::move(version), std::nullopt);
}

void handleBundleListReply(const OptionalData& data, const ResponsePtr& response, const OptionalError& error,
                           const LoadBundlesCallback& callback, const std::optional<std::string>& projectId) {
    // Failures of the transport or the HTTP status go to the main thread through this helper.
    // Results after parsing, good or bad, are called directly on the handler's thread.
    auto callOnMain = [&](plat::Error e) {
        if (callback) onMain([callback, projectId, e] { callback(projectId, nullptr, e); });
    };
    // No reply at all (nothing listening, no network): the caller still hears once, or a list
    // and a synced project would wait for ever.
    if (!response) return callOnMain(error ? *error : plainError("Account Error"));
    // Must come before the general status test, which would otherwise turn a 401 into an ordinary
    // error for the callback.
    if (response->statusCode() == 401) return postUnauthorizedRequestOnMain();
    if (response->statusCode() != 200 || !hasJSONContentType(response))
        return callOnMain(errorForResponse(response));
    // A response with status 200 can still come with a transport error, for instance when the body
    // breaks off, so the error is tested on its own and before anything is cached.
    if (error) return callOnMain(*error);
    if (!data) return;
    writeCachedListing(projectId.value_or(""), *data);
    auto json = parseJSON(*data);
    // The reply must have a "status" member, but its value is not examined here.
    if (!json || !json->is_object() || !json->as_object().contains("status")) {
        if (callback) callback(projectId, nullptr, plainError("Account Error"));
        return;
    }
    const auto* list = json->as_object().if_contains("data");
    // A missing "data", or one that is no array, is read as an empty list and gives an empty
    // collection. Null is therefore left to mean a list over the cap.
    auto collection =
        decodeBundleListing(list && list->is_array() ? list->get_array() : boost::json::array());
    if (!collection) {
        if (callback) callback(projectId, nullptr, plainError("Account Error"));
        return;
    }
    if (callback) callback(projectId, collection, std::nullopt);
}

void applyInviteBundleResponse(const OptionalData& data, const ResponsePtr& response,
                               const OptionalError& error, const DataCallback& callback) {
    if (!response) return;
    // Checked ahead of the other outcomes; the caller hears nothing and the notice goes out
    // instead.
    if (response->statusCode() == 401) return postUnauthorizedRequestOnMain();
    auto callOnMain = [&](OptionalData d, OptionalError e) {
        // Copies of the callback and both values move into the block, because this handler's
        // references are gone by the time it runs.
        if (callback) onMain([callback, d = std::move(d), e = std::move(e)] { callback(d, e); });
    };
    if (response->statusCode() != 200 || !hasJSONContentType(response))
        return callOnMain(std::nullopt, errorForResponse(response));
    if (error) return callOnMain(std::nullopt, error);
    if (!data) return;
    auto json = parseJSON(*data);
    const auto* status = json && json->is_object() ? json->as_object().if_contains("status") : nullptr;
    if (!status) return callOnMain(std::nullopt, plainError("Account Error"));
    // The body carries a status of its own besides the HTTP one. It is read leniently, so 200 and
    // "200" both count as success, and the caller then gets the whole reply body unparsed.
    if (integerReading(status) == 200) return callOnMain(data, std::nullopt);
    callOnMain(std::nullopt, plainError("Adding Bundle Error"));
}

// Shared by the spot and metadata handlers. The result has three forms: data, an error, or
// neither.
ServiceDataReply judgeServiceDataReply(const OptionalData& data, const ResponsePtr& response,
                                       const OptionalError& error) {
    auto failure = [](plat::Error e) { return ServiceDataReply{std::nullopt, std::move(e)}; };
    auto httpError = toError(MireloBundlesServiceError::httpResponseError);
    if (!response) return failure(error ? *error : httpError);
    if (response->statusCode() == 401) {
        postUnauthorizedRequestOnMain();
        // Neither data nor error means the 401 has been dealt with; callers test for this and stay
        // silent.
        return {};
    }
    // A transport error is more telling than the status, so it is reported ahead of the general
    // HTTP error.
    if (error) return failure(*error);
    if (response->statusCode() != 200 || !hasJSONContentType(response) || !data) return failure(httpError);
    auto json = parseJSON(*data);
    auto jsonError = toError(MireloBundlesServiceError::jsonError);
    if (!json || !json->is_object()) return failure(jsonError);
    const auto& body = json->as_object();
    const auto* status = body.if_contains("status");
    // Stricter than integerReading: the status must be a JSON integer, so the text "200" and the
    // number 200.0 are both refused.
    bool is200 = status && ((status->is_int64() && status->get_int64() == 200) ||
                            (status->is_uint64() && status->get_uint64() == 200));
    const auto* payload = body.if_contains("data");
    if (!is200 || !payload) return failure(jsonError);
    // A payload of JSON null still counts as data, because the member exists; rejecting it by
    // shape is left to the handlers.
    return ServiceDataReply{*payload, std::nullopt};
}

void handleSpotsReply(const OptionalData& data, const ResponsePtr& response, const OptionalError& error,
                      const SpotsCallback& callback) {
    // Judged before the callback is looked at, so a 401 is announced even when nobody waits for
    // the spots.
    auto reply = judgeServiceDataReply(data, response, error);
    if (!callback || (!reply.data && !reply.error)) return;
    if (reply.error) return callback(nullptr, reply.error);
    // The shape test must stay first: the cap test calls get_array, which needs an array. A single
    // entry that is no object fails the whole reply.
    if (!isArrayOfObjects(&*reply.data) || !listWithinCap(reply.data->get_array(), "Spot list"))
        return callback(nullptr, toError(MireloBundlesServiceError::jsonError));
    auto spots = std::make_shared<MireloSpotsCollection>();
    for (const auto& element : reply.data->get_array())
        spots->array.push_back(MireloSpotItem::initWithJSON(element.get_object()));
    callback(spots, std::nullopt);
}

void handleProjectMetadataReply(const OptionalData& data, const ResponsePtr& response,
                                const OptionalError& error, const TagItemsCallback& callback) {
    auto reply = judgeServiceDataReply(data, response, error);
    if (!callback || (!reply.data && !reply.error)) return;
    if (reply.error) return callback(std::nullopt, reply.error);
    // The items sit at data.metadata.bundles. A missing or wrongly shaped step makes the pointer
    // null, and the next step passes that null on.
    const auto* metadata =
        reply.data->is_object() ? reply.data->get_object().if_contains("metadata") : nullptr;
    const auto* bundles =
        metadata && metadata->is_object() ? metadata->get_object().if_contains("bundles") : nullptr;
    // isArrayOfObjects refuses null, so the dereference after it is reached only with a real
    // array.
    if (!isArrayOfObjects(bundles) || !listWithinCap(bundles->get_array(), "Project metadata"))
        return callback(std::nullopt, toError(MireloBundlesServiceError::jsonError));
    std::vector<std::shared_ptr<MireloTagItem>> items;
    for (const auto& element : bundles->get_array()) {
        const auto& object = element.get_object();
        std::vector<std::string> tags;
        // Tags that are not strings are dropped one by one, so ["a", 5, "b"] gives "a" and "b"; an
        // entry without a tag list gets an empty one.
        if (const auto* list = object.if_contains("tags"); list && list->is_array())
            for (const auto& tag : list->get_array())
                if (tag.is_string()) tags.emplace_back(tag.get_string());
        items.push_back(std::make_shared<MireloTagItem>(
            plat::json::textAt(object, "id").value_or(""), plat::json::textAt(object, "projectId").value_or(""), std::move(tags)));
    }
    callback(std::move(items), std::nullopt);
}

void handleBundleDataReply(const OptionalData& data, const ResponsePtr& response, const OptionalError& error,
                           const MireloBundleItem& item, const DataCallback& callback) {
    // The caller is told first, then the same error is logged.
    auto fail = [&](plat::Error e) {
        if (callback) callback(std::nullopt, e);
        ORV_LOG_ERROR(e, kReceiveBundleDataJsonFunction);
    };
    if (error) return fail(*error);
    if (!response) return fail(bundlesServiceError(-101, "Invalid Server Response."));
    // A 401 is treated like other failures here and posts no sign-in notice, as the file was
    // requested without the account.
    if (response->statusCode() != 200)
        return fail(bundlesServiceError(
            -102, "Invalid Server Response. HTTP Error " + std::to_string(response->statusCode())));
    if (!data) return fail(bundlesServiceError(-103, "Invalid Server Response."));
    // The body must be valid JSON, but its content type and shape are not checked; whatever it
    // holds is embedded below as it is.
    auto design = parseJSON(*data);
    if (!design) return fail(jsonParseError());

    auto type = item.type.get();
    // The file holds just the design, so the item's fields are put around it again to form a full
    // service record. createdAt is taken from originalDate and updatedAt from date, which makeItem
    // fills with the same value.
    boost::json::object record{
        {"id", optionalText(item.id.get())},
        {"name", optionalText(item.name.get())},
        {"token", optionalText(item.token.get())},
        {"fileName", optionalText(item.fileName.get())},
        {"fileHash", optionalText(item.fileHash.get())},
        {"version", versionMember(item.version.get())},
        {"createdAt", optionalText(item.originalDate.get())},
        {"blobUrlPrefix", optionalText(item.blobUrlPrefix.get())},
        {"updatedAt", optionalText(item.date.get())},
        {"status", optionalText(item.status.get())},
        {"type",
         type ? boost::json::value(boost::json::string(rawValue(*type))) : boost::json::value(nullptr)},
        {"data", std::move(*design)},
    };
    // The outer object has the form of a successful service reply, so a consumer can read it like
    // one.
    boost::json::object result{{"data", std::move(record)}, {"code", "ok"}, {"status", 200}};
    std::string out = plat::json::write(result);
    if (callback) callback(plat::Data(out.begin(), out.end()), std::nullopt);
}

// ---- Lists and the design cache ----

MireloBundleCollectionPtr decodeBundles(const boost::json::array& bundles) {
    // Beyond the cap the whole list is refused, not shortened, and null tells the caller so.
    if (!listWithinCap(bundles, "Design list")) return nullptr;
    std::vector<MireloBundleItemPtr> items;
    for (const auto& element : bundles) {
        // An element that is no object is read as this empty one. It then has no status and is
        // skipped, so a stray entry does not fail the list. Being static, it can be bound by
        // reference without a copy.
        static const boost::json::object none;
        const auto& object = element.is_object() ? element.get_object() : none;
        // Designs with another status, or with none, are left out.
        if (plat::json::textAt(object, "status") != std::optional<std::string>("ready")) continue;
        auto id = plat::json::textAt(object, "id");
        auto bundle = plat::json::textAt(object, "bundle");
        // An entry without its own bundle id uses its id for both. Unlike decodeBundleListing,
        // this decoder keeps an entry that has no id.
        auto item = makeItem(object, id, bundle ? bundle : id);
        // The largest possible index, so an ascending sort by it puts these items behind those
        // with a given place.
        item->naturalIndex = INT64_MAX;
        item->projectId = plat::json::textAt(object, "project");
        items.push_back(std::move(item));
    }
    return std::make_shared<MireloBundleCollection>(std::move(items));
}

MireloBundleCollectionPtr decodeBundleListing(const boost::json::array& bundles) {
    // Looser than decodeBundles about status, which it does not filter, but stricter about the id:
    // entries without one are skipped. The id also serves as the bundle, and naturalIndex and
    // projectId are left as constructed.
    if (!listWithinCap(bundles, "Design list")) return nullptr;
    std::vector<MireloBundleItemPtr> items;
    for (const auto& element : bundles) {
        if (!element.is_object()) continue;
        const auto& object = element.get_object();
        auto id = plat::json::textAt(object, "id");
        if (!id) continue;
        items.push_back(makeItem(object, id, id));
    }
    return std::make_shared<MireloBundleCollection>(std::move(items));
}

MireloBundleCollectionPtr loadCachedBundles(const std::string& projectId) {
    auto path = cachedBundleListPath(projectId);
    // The listing was a reply of the service: no larger than a reply may be.
    auto bytes = path ? plat::fs::readRegularFile(*path, std::size_t(plat::URLSessionConfiguration().maximumReplyBodyBytes))
                      : std::nullopt;
    // No path, no file and a file that cannot be read within the limit all mean that there is no
    // cached list.
    if (!bytes) return nullptr;
    auto json = parseJSON(*bytes);
    const auto* list = json && json->is_object() ? json->as_object().if_contains("data") : nullptr;
    if (!list || !list->is_array()) return nullptr;
    // The cached file may come from either list handler but is decoded here by decodeBundles. A
    // design that is not ready can thus appear in a fresh loadBundles result and be absent when
    // the same bytes are read from the cache.
    return decodeBundles(list->get_array());
}

void removeLocalBundle(const std::string& key, bool includePreviews) {
    // "" would name the cache folder itself, ".." its parent, others the cache's own files.
    if (!isSafeDesignId(key)) return;
    std::string folder = designCacheFolder() + "/" + key;
    // For the key "abc" this names the unpacked folder "abc" and the archive "abc.tar.gz"; the
    // previews "abc.png" and "abc_scaled.png" stay unless asked for.
    std::vector<std::string> paths{folder, folder + ".tar.gz"};
    if (includePreviews) {
        paths.push_back(folder + ".png");
        paths.push_back(folder + "_scaled.png");
    }
    for (const auto& path : paths) {
        // A path that is not there is normal, for example a design that was never unpacked, and is
        // passed over without a log line.
        if (!plat::fs::exists(path)) continue;
        // A failed removal is logged and the loop goes on, so one stuck item does not keep the
        // others on disk. The caller is not told.
        if (!plat::fs::removeItem(path)) plat::log("Remove error at path: " + path);
    }
}

}  // namespace mirelo
