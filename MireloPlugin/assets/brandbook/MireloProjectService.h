#pragma once
// A project's brand book and its project-wide fonts and colours, asked of the service
// ("/projects/<id>?populate=brandbook") and kept as the raw reply in the design cache
// ("<id>_data.json"), from which the project can be filled again without the network.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "model/Brandbook.h"
#include "model/ColorItem.h"
#include "model/FontItem.h"
#include "net/URLSession.h"
#include "service/Account.h"

namespace mirelo {

// What a reply (or its cache) fills a project with.
struct MireloProjectData {
    std::vector<FontItemPtr> fonts;
    std::vector<ColorItemPtr> colors;
    std::shared_ptr<MireloProjectBrandbook> brandbook;
    std::optional<std::vector<std::string>> flatArtboards;
};

class MireloProjectService : public plat::Object {
public:
    MireloProjectService() = delete;

    // Called once on the shared session's queue: the decoded reply, or empty data and the error.
    using Completion = std::function<void(const MireloProjectData&, const std::optional<plat::Error>&)>;

    // GET of the address in use, the API base, "/projects/", the id as one percent-encoded path
    // segment and "?populate=brandbook", on the shared session. `done` runs at once on the
    // caller's thread instead when no request can be made (no host or API base, no URL, no token
    // type or access token). A 401 reply posts "DidPerformUnauthorizedRequestNotification" on the
    // main queue and calls neither.
    static void loadBrandbook(const std::string& projectId, const std::shared_ptr<Account>& account,
                              Completion completion, std::function<void()> done);
    // Reads one reply. The cache file is replaced only by a 200 reply with a JSON content type
    // whose body passed every check, so a rejected reply never replaces a good cache.
    static void handleBrandbookReply(const std::optional<plat::Data>& data,
                                     const std::shared_ptr<plat::HTTPURLResponse>& response,
                                     const std::optional<plat::Error>& error, const std::string& projectId,
                                     const Completion& completion);
    // The cached reply decoded, on the caller's thread; nothing without a usable cache file.
    static std::optional<MireloProjectData> loadCachedProject(const std::string& projectId);

    // "~/.orvelt/xbundles/<id>_data.json"; nothing for an id that is not one safe file name
    // (nothing is read or written for it then).
    static std::optional<std::string> cacheFilePath(const std::string& projectId);
    // A reply body or cache file of the expected shape decoded; nothing otherwise.
    static std::optional<MireloProjectData> decode(std::string_view body);
};

}  // namespace mirelo
