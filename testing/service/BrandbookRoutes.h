#pragma once
// The stand-in service's project-with-brand-book endpoint under the API base path:
// "GET /projects/<id>?populate=brandbook". An authorised request gets the reply set for its
// project id (the id as the path decodes it), else the reply set for every project; an unknown
// project gets 404, a request without a valid token 401. Other requests under "/projects/" (the
// metadata and members) go on to the routes installed before.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "testing/service/StandInService.h"

namespace orvtest {

class BrandbookRoutes : public std::enable_shared_from_this<BrandbookRoutes> {
public:
    // Adds the endpoint; the route keeps the returned object alive.
    static std::shared_ptr<BrandbookRoutes> install(StandInService& service, const std::string& apiBase = "/api") {
        auto routes = std::shared_ptr<BrandbookRoutes>(new BrandbookRoutes(service));
        auto keep = routes;
        service.routePattern("GET", apiBase + "/projects/(.+)",
                             [keep](const httplib::Request& req, httplib::Response& res) { keep->serve(req, res); });
        return routes;
    }

    // The reply for that project id from now on; none: the reply for every project (or 404).
    void setReply(const std::string& projectId, std::optional<CannedReply> reply) {
        std::lock_guard lock(mutex_);
        if (reply) replies_[projectId] = std::move(*reply);
        else replies_.erase(projectId);
    }
    // The reply for projects without one of their own; none: 404.
    void setReplyForEveryProject(std::optional<CannedReply> reply) {
        std::lock_guard lock(mutex_);
        anyProject_ = std::move(reply);
    }
    // An access token the endpoint accepts besides those the token endpoint issued.
    void acceptAccessToken(std::string token) {
        std::lock_guard lock(mutex_);
        tokens_.insert(std::move(token));
    }

private:
    explicit BrandbookRoutes(StandInService& service) : service_(service) {}

    void serve(const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("populate") != "brandbook" || req.params.size() != 1)
            return StandInService::passToEarlierRoute();
        const std::string auth = req.get_header_value("Authorization");
        std::optional<CannedReply> reply;
        bool tokenAccepted = false;
        {
            std::lock_guard lock(mutex_);
            tokenAccepted = auth.rfind("Bearer ", 0) == 0 && tokens_.count(auth.substr(7)) > 0;
            auto it = replies_.find(req.matches[1].str());
            if (it != replies_.end()) reply = it->second;
            else reply = anyProject_;
        }
        if (!tokenAccepted && !service_.isAuthorized(req))
            return StandInService::replyJSON(res, 401, R"({"status":401,"message":"Unauthorized"})");
        if (!reply) return StandInService::replyJSON(res, 404, R"({"status":404,"message":"Project not found"})");
        StandInService::reply(res, *reply);
    }

    StandInService& service_;
    std::mutex mutex_;
    std::map<std::string, CannedReply> replies_;
    std::optional<CannedReply> anyProject_;
    std::set<std::string> tokens_;
};

}  // namespace orvtest
