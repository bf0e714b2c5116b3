#pragma once
// The bundle service: bundle lists (live and cached), versions, the latest application version,
// shared bundles, spots, project metadata, design data files, and the queue archives are
// unpacked on. Identifiers go into addresses percent-encoded and into cache file names only as
// one safe path component. The members request lives beside its record, in the cache library.
#include <boost/json.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/Error.h"
#include "foundation/SystemError.h"
#include "net/URLSession.h"
#include "service/Account.h"
#include "service/BundleCollection.h"
#include "service/BundleItem.h"
#include "service/MireloSpotItem.h"

namespace mirelo {

// ---- Records and errors ----

// The latest released version of the application.
struct MireloVersion {
    std::string version;
    std::string type;
    std::string notes;  // release notes, HTML
    std::optional<plat::URL> url;
};

// The outcomes of a design download, as the browser reports them. noSpace: the archive or a file
// unpacked from it could not be written for lack of room (a full disk, a used-up quota).
enum class DesignDownloadError { bundleError, accountError, authExpired, deliveryError, cancelled, none, noSpace };
inline constexpr const char* kDesignDownloadErrorDomain = "OrveltXcode8.DesignDownloadError";
plat::Error toError(DesignDownloadError error);

// What the user is told of a design that could not be fetched or unpacked, wherever it was asked
// for: kDesignNoSpaceMessage for noSpace, kDesignCorruptedMessage for every other failure.
inline constexpr const char* kDesignCorruptedMessage = "Design is corrupted";
inline constexpr const char* kDesignNoSpaceMessage = "The design cannot be saved: the disk is full.";
std::string designDownloadFailureText(DesignDownloadError error);
// How a failed write, transfer or unpack is reported: noSpace when its error carries a system error
// that means no room (plat::isNoSpaceErrno), else `otherwise`.
DesignDownloadError designDownloadFailure(const std::optional<plat::Error>& error, DesignDownloadError otherwise);

// Domain of the design data file's errors (-100 ... -103).
std::string bundlesServiceErrorDomain();
inline constexpr const char* kReceiveBundleDataJsonFunction =
    "receiveBundleDataJson(_:auth:session:handler:)";

// ---- Callbacks ----

using BundleCollectionCallback = std::function<void(MireloBundleCollectionPtr, std::optional<plat::Error>)>;
using LoadBundlesCallback = std::function<void(std::optional<std::string> projectId,
                                               MireloBundleCollectionPtr, std::optional<plat::Error>)>;
using LastVersionCallback = std::function<void(std::optional<MireloVersion>, std::optional<plat::Error>)>;
using DataCallback = std::function<void(std::optional<plat::Data>, std::optional<plat::Error>)>;
using SpotsCallback = std::function<void(MireloSpotsCollectionPtr, std::optional<plat::Error>)>;
using TagItemsCallback = std::function<void(std::optional<std::vector<std::shared_ptr<MireloTagItem>>>,
                                            std::optional<plat::Error>)>;
// Called when a request cannot be sent: urlError (no address) or authError (no usable account).
using RequestFailure = std::function<void(const plat::Error&)>;
using OptionalData = std::optional<plat::Data>;
using ResponsePtr = std::shared_ptr<plat::HTTPURLResponse>;
using OptionalError = std::optional<plat::Error>;

// ---- Addresses and the queue ----

// The serial queue archives are unpacked on, one at a time ("<prefix>.ORVBundleDownloadManager").
std::shared_ptr<plat::DispatchQueue> bundleDownloadQueue();

// The bundle listing of a project; nothing without a project id or a service address.
std::optional<std::string> bundlesURL(const std::optional<std::string>& projectId);
inline std::optional<std::string> bundleListAddress(const std::optional<std::string>& projectId) {
    return bundlesURL(projectId);
}
std::optional<std::string> applyInviteBundleAddress();

// <cache>/"GetBundlesResponse" + project id + ".json"; nothing when that name is not one safe
// path component.
std::optional<std::string> cachedBundleListPath(const std::string& projectId);

// ---- Requests ----
// Each goes through the request layer (sendInScope, service/RequestScope.h): a request carrying the
// user's token records the ambient scope, and its callback does not run once that scope's session
// has ended or its subject is no longer shown.

// GET "/bundles/<id>/versions?limit=999"; the callback runs on the session's queue. Nothing is
// sent, and nothing called back, without a service address.
void receiveBundleVersions(const std::string& bundleId, const Account& account,
                           const std::shared_ptr<plat::URLSession>& session,
                           BundleCollectionCallback callback);
// GET "/versions/last?type=xcode" without authorization, on the shared session.
void receiveLastVersion(LastVersionCallback callback);
// GET the project's listing; the reply is cached, then only "ready" bundles are listed.
void receiveBundles(const std::string& projectId, const Account& account,
                    const std::shared_ptr<plat::URLSession>& session, BundleCollectionCallback callback);
// GET the project's listing on the shared session; the reply is cached, every bundle with an id
// is listed. Without a usable address the callback runs at once with -1212.
void loadBundles(const std::optional<std::string>& projectId, const std::shared_ptr<Account>& account,
                 LoadBundlesCallback callback);
// POST the body (the JSON of an ApplyInviteBundleRequest) to the address. Every callback runs on
// the main queue; an address that forms no request gives "Adding Bundle Error".
void addSharedBundle(const std::string& address, const std::shared_ptr<Account>& account,
                     const std::string& body, DataCallback callback);

// GET "/spots?bundle=<id>&limit=100" on the session.
void receiveSpots(const std::string& bundleId, const std::shared_ptr<Account>& account,
                  const std::shared_ptr<plat::URLSession>& session, SpotsCallback handler);
// GET "/projects/<id>?select=metadata" on the shared session.
void receiveProjectMetadata(const std::optional<std::string>& projectId,
                            const std::shared_ptr<Account>& account, RequestFailure failure,
                            TagItemsCallback handler);
// GET "<blobUrlPrefix>/bundle/data.json" as a plain data task (no standard headers); the handler
// gets the design data file to store. Without a prefix it is called at once with -100.
void receiveBundleDataJson(const MireloBundleItem& item, const std::shared_ptr<Account>& account,
                           const std::shared_ptr<plat::URLSession>& session, DataCallback handler);

// ---- Reply handlers (the requests above hand their replies to these) ----

void handleBundleVersionsReply(const OptionalData& data, const ResponsePtr& response,
                               const OptionalError& error, const BundleCollectionCallback& callback);
void handleBundlesReply(const OptionalData& data, const ResponsePtr& response, const OptionalError& error,
                        const BundleCollectionCallback& callback, const std::string& projectId);
void handleLastVersionReply(const OptionalData& data, const ResponsePtr& response, const OptionalError& error,
                            const LastVersionCallback& callback);
void handleBundleListReply(const OptionalData& data, const ResponsePtr& response, const OptionalError& error,
                           const LoadBundlesCallback& callback, const std::optional<std::string>& projectId);
void applyInviteBundleResponse(const OptionalData& data, const ResponsePtr& response,
                               const OptionalError& error, const DataCallback& callback);
void handleSpotsReply(const OptionalData& data, const ResponsePtr& response, const OptionalError& error,
                      const SpotsCallback& callback);
void handleProjectMetadataReply(const OptionalData& data, const ResponsePtr& response,
                                const OptionalError& error, const TagItemsCallback& callback);
void handleBundleDataReply(const OptionalData& data, const ResponsePtr& response, const OptionalError& error,
                           const MireloBundleItem& item, const DataCallback& callback);

// What the members, spots and metadata replies share: the "data" member of a {status: 200, data}
// reply, or the error to call back with; neither after a 401, whose notice goes to the main queue.
struct ServiceDataReply {
    std::optional<boost::json::value> data;
    std::optional<plat::Error> error;
};
ServiceDataReply judgeServiceDataReply(const OptionalData& data, const ResponsePtr& response,
                                       const OptionalError& error);

// ---- Lists and the design cache ----

// One item per element with "status" "ready", in array order; nothing for a list of more than
// kMaxListElements (service/ListCap.h).
MireloBundleCollectionPtr decodeBundles(const boost::json::array& bundles);
inline MireloBundleCollectionPtr decodeBundleArray(const boost::json::array& bundles) {
    return decodeBundles(bundles);
}
// One item per element whose "id" is text, whatever its status (the live listing's reading);
// nothing for a list beyond the cap.
MireloBundleCollectionPtr decodeBundleListing(const boost::json::array& bundles);
// The project's cached listing, decoded with decodeBundles; nothing when absent, unreadable or
// larger than a reply may be (64 MiB).
MireloBundleCollectionPtr loadCachedBundles(const std::string& projectId);
// Deletes <cache>/<key>, <cache>/<key>.tar.gz and, with previews, <key>.png and <key>_scaled.png.
// A key that is not a safe design id (isSafeDesignId) deletes nothing.
void removeLocalBundle(const std::string& key, bool includePreviews);

// The JSON reader's integer reading: a number by its value (fractions cut), a text holding a
// number by that number, true as 1, anything else 0.
std::int64_t integerReading(const boost::json::value* value);

}  // namespace mirelo
