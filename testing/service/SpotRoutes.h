#pragma once
// The stand-in service's spot update "PUT /spots/<id>" under the API base path: an authorised
// request is answered with the spot it sent, read back as the service stores it
// ({"status": 200, "data": <spot>}); a test may make the endpoint answer with another status.
#include <boost/json.hpp>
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
        service.routePattern("PUT", apiBase + "/spots/([^/]+)",
                             [keep](const httplib::Request& req, httplib::Response& res) { keep->update(req, res); });
        return routes;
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

private:
    explicit SpotRoutes(StandInService& service) : service_(service) {}

    void update(const httplib::Request& req, httplib::Response& res) {
        std::optional<int> failure;
        std::string token;
        {
            std::lock_guard lock(mutex_);
            failure = failure_;
            token = token_;
        }
        const std::string auth = req.get_header_value("Authorization");
        if (!service_.isAuthorized(req) && (token.empty() || auth != "Bearer " + token))
            return StandInService::replyJSON(res, 401, R"({"status":401,"message":"unauthorized"})");
        if (failure) return StandInService::replyJSON(res, *failure, R"({"status":)" + std::to_string(*failure) + "}");
        boost::system::error_code ec;
        auto body = boost::json::parse(req.body, ec);
        if (ec || !body.is_object())
            return StandInService::replyJSON(res, 400, R"({"status":400,"message":"not a spot"})");
        auto spot = body.as_object();
        spot["id"] = req.matches[1].str();
        boost::json::object reply{{"status", 200}, {"data", spot}};
        StandInService::replyJSON(res, 200, boost::json::serialize(reply));
    }

    StandInService& service_;
    std::mutex mutex_;
    std::optional<int> failure_;
    std::string token_;
};

}  // namespace orvtest
