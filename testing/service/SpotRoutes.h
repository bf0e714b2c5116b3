#pragma once
// The stand-in service's spot requests under the API base path: "POST /spots" (create), "PUT
// /spots/<id>" (update) and "DELETE /spots/<id>". An authorised create or update is answered with
// the spot it sent, read back as the service stores it ({"status": 200, "data": <spot>}; a created
// spot gets the id "spot-<n>"), a delete with {"status": 200}. A test may make every endpoint answer
// with another status, or with a canned reply, or hold its replies. Bodies are recorded with the
// requests.
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "testing/service/StandInService.h"

namespace orvtest {

class SpotRoutes : public std::enable_shared_from_this<SpotRoutes> {
public:
    static std::shared_ptr<SpotRoutes> install(StandInService& service, const std::string& apiBase = "/api") {
        auto routes = std::shared_ptr<SpotRoutes>(new SpotRoutes(service));
        auto keep = routes;
        service.routePattern("PUT", apiBase + "/spots/(.+)",
                             [keep](const httplib::Request& req, httplib::Response& res) { keep->update(req, res); });
        service.route("POST", apiBase + "/spots",
                      [keep](const httplib::Request& req, httplib::Response& res) { keep->update(req, res); });
        service.routePattern("DELETE", apiBase + "/spots/(.+)",
                             [keep](const httplib::Request& req, httplib::Response& res) { keep->update(req, res); });
        return routes;
    }

    // Every later authorised request is answered with this; none: served.
    void answerWith(std::optional<CannedReply> reply) {
        std::lock_guard lock(mutex_);
        canned_ = std::move(reply);
    }

    // Every later update is answered with this status and a JSON error body; none: served.
    void failWith(std::optional<int> status) {
        std::lock_guard lock(mutex_);
        failure_ = status;
    }
    // An access token the endpoint accepts besides those the token endpoint issued.
    void acceptAccessToken(std::string token) {
        std::lock_guard lock(mutex_);
        token_ = std::move(token);
    }
    // Until the returned hold goes, every request waits before its reply (at most a minute), as on
    // a slow service. Holds add up: the requests wait until the last goes.
    std::shared_ptr<void> hold() {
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

private:
    explicit SpotRoutes(StandInService& service) : service_(service) {}

    void update(const httplib::Request& req, httplib::Response& res) {
        std::optional<int> failure;
        std::optional<CannedReply> canned;
        std::string token;
        {
            std::unique_lock lock(mutex_);
            released_.wait_for(lock, std::chrono::minutes(1), [&] { return held_ == 0; });
            failure = failure_;
            canned = canned_;
            token = token_;
        }
        const std::string auth = req.get_header_value("Authorization");
        if (!service_.isAuthorized(req) && (token.empty() || auth != "Bearer " + token))
            return StandInService::replyJSON(res, 401, R"({"status":401,"message":"unauthorized"})");
        if (failure) return StandInService::replyJSON(res, *failure, R"({"status":)" + std::to_string(*failure) + "}");
        if (canned) return StandInService::reply(res, *canned);
        if (req.method == "DELETE") return StandInService::replyJSON(res, 200, R"({"status":200})");
        boost::system::error_code ec;
        auto body = boost::json::parse(req.body, ec);
        if (ec || !body.is_object())
            return StandInService::replyJSON(res, 400, R"({"status":400,"message":"not a spot"})");
        auto spot = body.as_object();
        if (req.method == "POST") {
            std::lock_guard lock(mutex_);
            spot["id"] = "spot-" + std::to_string(++created_);
        } else {
            spot["id"] = req.matches[1].str();
        }
        boost::json::object reply{{"status", 200}, {"data", spot}};
        StandInService::replyJSON(res, 200, boost::json::serialize(reply));
    }

    StandInService& service_;
    std::mutex mutex_;
    std::condition_variable released_;
    int held_ = 0;
    std::optional<int> failure_;
    std::optional<CannedReply> canned_;
    std::string token_;
    int created_ = 0;
};

}  // namespace orvtest
