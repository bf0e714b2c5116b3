#pragma once
// The members of a project: GET "/projects/<id>/users" and its reply. Kept beside the member
// record it makes; the other requests of the bundle service are in service/MireloBundlesService.h.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/MireloBundlesService.h"
#include "service/ProjectUser.h"

namespace mirelo {

using ProjectUsersCallback =
    std::function<void(std::optional<std::vector<ProjectUserPtr>>, std::optional<plat::Error>)>;

// On the shared session; `failure` (when given) hears of an address or account that cannot make
// the request, and nothing is sent then. The handler runs on the session's queue.
void receiveProjectUsers(const std::string& projectId, const std::shared_ptr<Account>& account,
                         RequestFailure failure, ProjectUsersCallback handler);

// Objects the member record refuses are left out; an element that is no object fails the reply.
void handleProjectUsersReply(const OptionalData& data, const ResponsePtr& response,
                             const OptionalError& error, const ProjectUsersCallback& callback);

}  // namespace mirelo
