#pragma once
// The signed-in user's project list from the service, its copy in the design cache
// ("GetProjectsResponse.json") for when the service is out of reach, and project invitations.
#include <boost/json.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "net/URLSession.h"
#include "service/Account.h"
#include "service/BundleItem.h"
#include "service/Guarded.h"
#include "service/ProjectItem.h"

namespace mirelo {

inline constexpr const char* kProjectsCacheFileName = "GetProjectsResponse.json";

class ProjectsService : public plat::Object {
public:
    using ProjectsCompletion = std::function<void(MireloProjectsCollectionPtr, std::optional<plat::Error>)>;
    using InviteCompletion = std::function<void(std::optional<plat::Data>, std::optional<plat::Error>)>;

    ProjectsService() = default;
    std::string className() const override { return "ProjectsService"; }

    // The running list request, kept so that it can be cancelled when the session ends.
    Guarded<std::shared_ptr<plat::URLSessionDataTask>> dataTask;

    // GET of the address + "&populate=company&select=-data" on a session of its own. Returns at
    // once; the completion is called once: with the projects (also cached) or a "Data Error" on
    // the session's queue, with an HTTP, content or transport error on the main queue. A 401 only
    // posts the unauthorised-request notification. An empty completion is allowed: the list is
    // still fetched and cached.
    void receiveProjects(const std::string& address, const std::shared_ptr<Account>& account,
                         ProjectsCompletion completion);
    // POST of {"token": ...} on the shared session. Returns at once; the completion is called
    // once, on the main queue, with the reply's bytes when its "status" is 200, else an error. A
    // 401 only posts the unauthorised-request notification. An empty completion is allowed.
    void applyInviteProject(const std::string& address, const ApplyInviteProjectRequest& request,
                            const std::shared_ptr<Account>& account, InviteCompletion completion);
    // The cached list, read on the caller's thread; nothing without a usable cache file.
    static MireloProjectsCollectionPtr loadCachedProjects();

    // One project object of a list reply; nothing for an element without a text "id".
    static MireloProjectItemPtr decodeProject(const boost::json::value& element);
    // The projects of a reply's "data" array, in order; nothing for a list of more than
    // kMaxListElements (service/ListCap.h).
    static MireloProjectsCollectionPtr decodeProjects(const boost::json::array& data);
    static std::string cacheFilePath();
};

}  // namespace mirelo
