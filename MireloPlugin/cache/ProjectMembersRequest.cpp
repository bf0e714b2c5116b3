/*
 * Asks the service for a project's members and turns the JSON reply into member records. The
 * request goes out only once an address and both token parts are at hand; trouble before that goes
 * to the failure callback, trouble in the reply to the handler's error argument.
 */
#include "cache/ProjectMembersRequest.h"

#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "service/RequestScope.h"

namespace mirelo {

void receiveProjectUsers(const std::string& projectId, const std::shared_ptr<Account>& account,
                         RequestFailure failure, ProjectUsersCallback handler) {
    auto address = ServiceAddress::restAddress("/projects/" + percentEncodedIdentifier(projectId) + "/users");
    auto url = address ? plat::URL::fromString(*address) : std::nullopt;
    if (!url) {
        if (failure) failure(toError(MireloBundlesServiceError::urlError));
        return;
    }
    // Both optionals are dereferenced for the request below, so each must hold a value first.
    if (!account || !account->tokenType || !account->accessToken) {
        if (failure) failure(toError(MireloBundlesServiceError::authError));
        return;
    }
    sendInScope(plat::URLSession::shared(), makeRequest(*url, *account->tokenType, *account->accessToken),
                [handler = std::move(handler)](OptionalData data, ResponsePtr response, OptionalError error) {
                    handleProjectUsersReply(data, response, error, handler);
                });
}

void handleProjectUsersReply(const OptionalData& data, const ResponsePtr& response,
                             const OptionalError& error, const ProjectUsersCallback& callback) {
    auto reply = judgeServiceDataReply(data, response, error);
    // A verdict with neither data nor error ends here without calling back, so a caller cannot
    // count on an answer.
    if (!callback || (!reply.data && !reply.error)) return;
    if (reply.error) return callback(std::nullopt, reply.error);
    const auto* list = reply.data->if_array();
    bool allObjects = list != nullptr;
    // The whole array is checked before a record is made: one number among three objects yields
    // jsonError and no partial list. An empty array passes and gives an empty list.
    if (list)
        for (const auto& element : *list) allObjects = allObjects && element.is_object();
    if (!allObjects) return callback(std::nullopt, toError(MireloBundlesServiceError::jsonError));
    std::vector<ProjectUserPtr> users;
    for (const auto& element : *list)
        if (auto user = ProjectUser::fromJSON(element.get_object())) users.push_back(std::move(user));
    callback(std::move(users), std::nullopt);
}

}  // namespace mirelo
