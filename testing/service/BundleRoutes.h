#pragma once
// The stand-in service's bundle endpoints, under the API base path, and a file host for design
// files. Replies are set per id by the test; the endpoints check what the service checks:
//   GET  /bundles?project=<id>&limit=999          listing (authorized)
//   GET  /bundles/<id>/versions?limit=999         versions (authorized)
//   GET  /versions/last?type=xcode                latest application version (public)
//   POST /invites/bundle/apply {"token": text}    shared bundle (authorized)
//   GET  /projects/<id>/users                     members (authorized)
//   GET  /projects/<id>?select=metadata           metadata (authorized)
//   GET  /spots?bundle=<id>&limit=100             spots (authorized)
//   GET  <files>/<path>                           design files; refused when they carry tokens
// An id or path without a reply gets 404; a wrong query 400; a missing or unknown token 401.
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "testing/service/StandInService.h"

namespace orvtest {

class BundleRoutes : public std::enable_shared_from_this<BundleRoutes> {
public:
    static std::shared_ptr<BundleRoutes> install(StandInService& service, const std::string& apiBase = "/api",
                                                 const std::string& filesBase = "/files") {
        auto routes = std::shared_ptr<BundleRoutes>(new BundleRoutes(service, filesBase));
        auto keep = routes;
        auto api = [&](const std::string& method, const std::string& path, const std::string& kind,
                       std::map<std::string, std::string> query, bool authorized, int capture) {
            auto handler = [keep, kind, query, authorized, capture](const httplib::Request& req,
                                                                    httplib::Response& res) {
                keep->serve(req, res, kind, query, authorized, capture);
            };
            if (capture)
                service.routePattern(method, path, handler);
            else
                service.route(method, path, handler);
        };
        api("GET", apiBase + "/bundles", "listing", {{"project", ""}, {"limit", "999"}}, true, 0);
        api("GET", apiBase + "/bundles/(.+)/versions", "versions", {{"limit", "999"}}, true, 1);
        api("GET", apiBase + "/versions/last", "last", {{"type", "xcode"}}, false, 0);
        api("POST", apiBase + "/invites/bundle/apply", "invite", {}, true, 0);
        api("GET", apiBase + "/projects/(.+)", "metadata", {{"select", "metadata"}}, true, 1);
        api("GET", apiBase + "/projects/(.+)/users", "members", {}, true, 1);
        api("GET", apiBase + "/spots", "spots", {{"bundle", ""}, {"limit", "100"}}, true, 0);
        service.routePattern(
            "GET", filesBase + "/(.+)",
            [keep](const httplib::Request& req, httplib::Response& res) { keep->serveFile(req, res); });
        return routes;
    }

    // An access token the endpoints accept besides those the token endpoint issued.
    void acceptAccessToken(std::string token) {
        std::lock_guard lock(mutex_);
        tokens_.insert(std::move(token));
    }
    // kind: "listing" (project id), "versions" (bundle id), "last", "invite", "members" and
    // "metadata" (project id), "spots" (bundle id). "last" and "invite" take the empty id.
    void setReply(const std::string& kind, const std::string& id, CannedReply reply) {
        std::lock_guard lock(mutex_);
        replies_[key(kind, id)] = std::move(reply);
    }
    // Until the returned hold goes, requests of that kind and id wait before their reply, as on a
    // slow service, so that a test can see what a client shows while it waits. A request waits at
    // most a minute, so that a failed test never keeps the service's threads.
    // Holds of one kind and id add up: the requests wait until the last goes.
    std::shared_ptr<void> hold(const std::string& kind, const std::string& id) {
        auto held = key(kind, id);
        {
            std::lock_guard lock(mutex_);
            held_.insert(held);
        }
        auto self = shared_from_this();
        return std::shared_ptr<void>(nullptr, [self, held](void*) {
            {
                std::lock_guard lock(self->mutex_);
                self->held_.erase(self->held_.find(held));
            }
            self->released_.notify_all();
        });
    }
    // A file below the files base, e.g. "v1/bundle/data.json".
    void setFile(const std::string& path, CannedReply reply) {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(reply);
    }
    // The address a bundle record's "blobUrlPrefix" would hold for a folder of the file host.
    std::string filePrefix(const std::string& folder) const {
        return service_.baseURL() + filesBase_ + "/" + folder;
    }

private:
    BundleRoutes(StandInService& service, std::string filesBase)
        : service_(service), filesBase_(std::move(filesBase)) {}

    static std::string key(const std::string& kind, const std::string& id) { return kind + "\n" + id; }

    bool authorized(const httplib::Request& req) const {
        if (service_.isAuthorized(req)) return true;
        std::string value = req.get_header_value("Authorization");
        std::lock_guard lock(mutex_);
        return value.rfind("Bearer ", 0) == 0 && tokens_.count(value.substr(7)) > 0;
    }

    // `query` lists the parameters the request must carry; an empty value marks the id.
    void serve(const httplib::Request& req, httplib::Response& res, const std::string& kind,
               const std::map<std::string, std::string>& query, bool needsToken, int capture) {
        if (needsToken && !authorized(req))
            return StandInService::replyJSON(res, 401, R"({"status":401,"message":"Unauthorized"})");
        std::string id = capture ? std::string(req.matches[capture]) : std::string();
        if (req.params.size() != query.size())
            return StandInService::replyJSON(res, 400, R"({"status":400,"message":"Bad query"})");
        for (const auto& [name, value] : query) {
            if (!req.has_param(name.c_str()) || req.get_param_value_count(name.c_str()) != 1)
                return StandInService::replyJSON(res, 400, R"({"status":400,"message":"Bad query"})");
            if (value.empty())
                id = req.get_param_value(name.c_str());
            else if (req.get_param_value(name.c_str()) != value)
                return StandInService::replyJSON(res, 400, R"({"status":400,"message":"Bad query"})");
        }
        if (kind == "invite") {
            boost::system::error_code ec;
            auto body = boost::json::parse(req.body, ec);
            const auto* token = !ec && body.is_object() ? body.as_object().if_contains("token") : nullptr;
            if (!token || !token->is_string() || body.as_object().size() != 1)
                return StandInService::replyJSON(res, 400, R"({"status":400,"message":"Bad body"})");
        }
        std::optional<CannedReply> reply;
        {
            std::unique_lock lock(mutex_);
            released_.wait_for(lock, std::chrono::minutes(1), [&] { return !held_.count(key(kind, id)); });
            auto it = replies_.find(key(kind, id));
            if (it != replies_.end()) reply = it->second;
        }
        if (!reply) return StandInService::replyJSON(res, 404, R"({"status":404,"message":"Not found"})");
        StandInService::reply(res, *reply);
    }

    void serveFile(const httplib::Request& req, httplib::Response& res) {
        // The file host is not the API: a token sent there has leaked.
        if (req.has_header("Authorization"))
            return StandInService::replyJSON(res, 400, R"({"status":400,"message":"Unexpected token"})");
        std::optional<CannedReply> reply;
        {
            std::lock_guard lock(mutex_);
            auto it = files_.find(req.matches[1]);
            if (it != files_.end()) reply = it->second;
        }
        if (!reply) return StandInService::replyJSON(res, 404, R"({"status":404,"message":"Not found"})");
        StandInService::reply(res, *reply);
    }

    StandInService& service_;
    const std::string filesBase_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::multiset<std::string> held_;
    std::set<std::string> tokens_;
    std::map<std::string, CannedReply> replies_;
    std::map<std::string, CannedReply> files_;
};

}  // namespace orvtest
