#pragma once
// The stand-in service's project endpoints, under the API base path: the project list
// "GET /projects" (optionally "&type=<platform>") and the project invitation
// "POST /invites/project/apply" with {"token": ...}, answered with the project's platform as
// "resourceType"; an accepted project is listed from then on. A test may hold the list's replies.
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "testing/service/StandInService.h"

namespace orvtest {

class ProjectRoutes : public std::enable_shared_from_this<ProjectRoutes> {
public:
    // Adds the endpoints; the routes keep the returned object alive.
    static std::shared_ptr<ProjectRoutes> install(StandInService& service,
                                                  const std::string& apiBase = "/api") {
        auto routes = std::shared_ptr<ProjectRoutes>(new ProjectRoutes(service));
        auto keep = routes;
        service.route("GET", apiBase + "/projects",
                      [keep](const httplib::Request& req, httplib::Response& res) { keep->list(req, res); });
        service.route("POST", apiBase + "/invites/project/apply",
                      [keep](const httplib::Request& req, httplib::Response& res) { keep->apply(req, res); });
        return routes;
    }

    // The project objects the list answers with, as the service writes them.
    void setProjects(boost::json::array projects) {
        std::lock_guard lock(mutex_);
        projects_ = std::move(projects);
    }
    // Another user's list: requests with that access token see these projects alone (the token is
    // accepted from then on).
    void setProjectsOf(std::string accessToken, boost::json::array projects) {
        std::lock_guard lock(mutex_);
        tokens_.insert(accessToken);
        projectsOf_[std::move(accessToken)] = std::move(projects);
    }
    // An access token the endpoints accept besides those the token endpoint issued.
    void acceptAccessToken(std::string token) {
        std::lock_guard lock(mutex_);
        tokens_.insert(std::move(token));
    }
    // Until the returned hold goes, list requests wait before their reply (at most a minute), as on
    // a slow service. Holds add up: the requests wait until the last goes.
    std::shared_ptr<void> holdList() {
        {
            std::lock_guard lock(mutex_);
            ++held_;
        }
        auto self = shared_from_this();
        return std::shared_ptr<void>(nullptr, [self](void*) {
            {
                std::lock_guard lock(self->mutex_);
                --self->held_;
            }
            self->released_.notify_all();
        });
    }
    // An invitation token that adds the project with that id, made for that platform ("ios",
    // "android", "web"). Once accepted the project is in the list.
    void addInvitation(std::string token, std::string projectId, std::string platform = "ios") {
        std::lock_guard lock(mutex_);
        invitations_[std::move(token)] = {std::move(projectId), std::move(platform)};
    }

private:
    explicit ProjectRoutes(StandInService& service) : service_(service) {}

    static void reply(httplib::Response& res, int status, const boost::json::value& body) {
        StandInService::replyJSON(res, status, boost::json::serialize(body));
    }

    bool authorized(const httplib::Request& req) const {
        if (service_.isAuthorized(req)) return true;
        std::string value = req.get_header_value("Authorization");
        std::lock_guard lock(mutex_);
        return value.rfind("Bearer ", 0) == 0 && tokens_.count(value.substr(7)) > 0;
    }

    void list(const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req))
            return reply(res, 401, boost::json::object{{"status", 401}, {"message", "Unauthorized"}});
        std::string type = req.has_param("type") ? req.get_param_value("type") : std::string();
        boost::json::array data;
        {
            std::unique_lock lock(mutex_);
            released_.wait_for(lock, std::chrono::minutes(1), [&] { return held_ == 0; });
            const std::string bearer = req.get_header_value("Authorization");
            auto own = bearer.rfind("Bearer ", 0) == 0 ? projectsOf_.find(bearer.substr(7)) : projectsOf_.end();
            for (const auto& project : own != projectsOf_.end() ? own->second : projects_) {
                const auto* object = project.if_object();
                const auto* projectType = object ? object->if_contains("type") : nullptr;
                if (type.empty() ||
                    (projectType && projectType->is_string() && projectType->get_string() == type))
                    data.push_back(project);
            }
        }
        reply(res, 200, boost::json::object{{"status", 200}, {"data", std::move(data)}});
    }

    void apply(const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req))
            return reply(res, 401, boost::json::object{{"status", 401}, {"message", "Unauthorized"}});
        boost::system::error_code ec;
        auto body = boost::json::parse(req.body, ec);
        const auto* token = !ec && body.is_object() ? body.as_object().if_contains("token") : nullptr;
        std::lock_guard lock(mutex_);
        auto it = token && token->is_string() ? invitations_.find(std::string(token->get_string()))
                                              : invitations_.end();
        if (it == invitations_.end())
            return reply(res, 200, boost::json::object{{"status", 404}, {"message", "Invitation not found"}});
        const auto& [projectId, platform] = it->second;
        bool listed = false;
        for (const auto& project : projects_)
            if (const auto* object = project.if_object(); object && object->if_contains("id") &&
                                                          object->at("id") == boost::json::value(projectId))
                listed = true;
        if (!listed)
            projects_.push_back(boost::json::object{{"id", projectId}, {"name", "Shared " + projectId}, {"type", platform}});
        reply(res, 200,
              boost::json::object{
                  {"status", 200},
                  {"data", boost::json::object{{"resourceType", platform}, {"project", projectId}}}});
    }

    StandInService& service_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    int held_ = 0;
    boost::json::array projects_;
    std::map<std::string, boost::json::array> projectsOf_;
    std::set<std::string> tokens_;
    std::map<std::string, std::pair<std::string, std::string>> invitations_;
};

}  // namespace orvtest
