/*
 * Answers a small set of sign-on and account requests for tests from data held in memory. A test
 * registers companies and account details, and the HTTP handlers read them under one mutex. In the
 * company flow a client looks up a domain, obtains a one-time sign-on token and trades it for an
 * access token and a refresh token. The access token is remembered here and then accepted by the
 * endpoints that need a signed-in caller, while the refresh token is handed to the service.
 */
#pragma once
// The stand-in service's user and company sign-on endpoints, under the API base path: "/auths"
// (web token), "/account" (who is signed in), "/saml/lookup", "/saml/settings/<domain>",
// "/saml/auth" (a one-time sign-on token) and "/saml/auth/<token>" (its token set).
#include <boost/json.hpp>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/service/StandInService.h"

namespace orvtest {

// One company as lookup and settings report it; domain is the key both search by, compared
// exactly.
struct StandInCompany {
    std::string name;
    std::string domain;
    std::string baseUrl;
    std::string ssoUrl;
    bool sloEnabled = false;
    // When unset, the settings answer leaves the key out instead of sending null.
    std::optional<std::string> sloUrl;
};

class AuthRoutes : public std::enable_shared_from_this<AuthRoutes> {
public:
    // Seconds added to the current time to give the expiredAt of a token set.
    static constexpr int kSignOnLifetime = 3600;

    // Adds the endpoints to the service; the routes keep the returned object alive.
    static std::shared_ptr<AuthRoutes> install(StandInService& service, const std::string& apiBase = "/api") {
        // The constructor is private, so make_shared cannot be used. A shared_ptr must own the
        // object before installOn runs, because shared_from_this throws without an owner.
        auto routes = std::shared_ptr<AuthRoutes>(new AuthRoutes(service));
        routes->installOn(apiBase);
        return routes;
    }

    // The account "/account" describes.
    void setAccount(std::string id, std::string email) {
        std::lock_guard lock(mutex_);
        accountId_ = std::move(id);
        email_ = std::move(email);
    }
    void addCompany(StandInCompany company) {
        std::lock_guard lock(mutex_);
        companies_.push_back(std::move(company));
    }
    // Lists only tokens not yet exchanged, since authorize erases them. The order is that of the
    // strings, not of issue: "sso-10-..." comes before "sso-2-...".
    std::vector<std::string> issuedSignOnTokens() const {
        std::lock_guard lock(mutex_);
        return {signOnTokens_.begin(), signOnTokens_.end()};
    }
    // Runs on the server's thread before each sign-on exchange is answered: a test holds the
    // answer back with it, as a slow identity provider would.
    void setBeforeExchange(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        beforeExchange_ = std::move(hook);
    }
    bool isIssuedAccessToken(const std::string& token) const {
        std::lock_guard lock(mutex_);
        return accessTokens_.count(token) > 0;
    }

    // "yyyy-MM-dd'T'HH:mm:ss.SSSZ", as the service writes its timestamps.
    static std::string timestamp(double secondsSince1970) {
        auto whole = std::time_t(secondsSince1970);
        // Rounds to the nearest millisecond, which can give 1000: 1.9996 has whole 1 and millis
        // 1000, and the carry below turns that into second 2, millis 0.
        int millis = int((secondsSince1970 - double(whole)) * 1000 + 0.5);
        if (millis >= 1000) {
            ++whole;
            millis -= 1000;
        }
        std::tm parts{};
        // Fills the caller's own struct, unlike gmtime, whose shared buffer could be overwritten
        // by another thread.
        gmtime_r(&whole, &parts);
        char text[96];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
        return text;
    }

private:
    explicit AuthRoutes(StandInService& service) : service_(service) {}

    static void reply(httplib::Response& res, int status, const boost::json::value& body) {
        StandInService::replyJSON(res, status, boost::json::serialize(body));
    }
    static void replyData(httplib::Response& res, boost::json::object data) {
        reply(res, 200, boost::json::object{{"status", 200}, {"data", std::move(data)}});
    }
    // Malformed JSON, a body that is not an object, a missing key and a value that is not a string
    // all give an empty string, so callers need no error path of their own.
    static std::string member(const std::string& body, const char* key) {
        boost::system::error_code ec;
        auto value = boost::json::parse(body, ec);
        if (ec || !value.is_object()) return {};
        auto* m = value.as_object().if_contains(key);
        return m && m->is_string() ? std::string(m->as_string()) : std::string();
    }

    // Must be called without mutex_ held: isIssuedAccessToken locks it, and a std::mutex cannot be
    // locked twice by one thread.
    bool authorized(const httplib::Request& req) const {
        if (service_.isAuthorized(req)) return true;
        std::string value = req.get_header_value("Authorization");
        // The prefix has 7 characters, so "Bearer saml-access-3-1700000000" is looked up as
        // "saml-access-3-1700000000".
        return value.rfind("Bearer ", 0) == 0 && isIssuedAccessToken(value.substr(7));
    }

    // Call with mutex_ held, as it changes counter_. The counter keeps tokens distinct within the
    // same second, for example "web-1-1700000000" and then "web-2-1700000000".
    std::string newToken(const char* prefix) {
        return prefix + std::to_string(++counter_) + "-" + std::to_string(std::time(nullptr));
    }

    void installOn(const std::string& api) {
        // The routes hold the object, so it lives as long as the service.
        auto keep = shared_from_this();
        // Turns a member function into a route handler; each handler holds its own copy of the
        // shared_ptr.
        auto bind = [keep](void (AuthRoutes::*handler)(const httplib::Request&, httplib::Response&)) {
            return [keep, handler](const httplib::Request& req, httplib::Response& res) {
                ((*keep).*handler)(req, res);
            };
        };
        service_.route("POST", api + "/auths", bind(&AuthRoutes::auths));
        service_.route("GET", api + "/account", bind(&AuthRoutes::account));
        service_.route("POST", api + "/saml/lookup", bind(&AuthRoutes::lookup));
        // The part matched by (.+) reaches the handler as req.matches[1].
        service_.routePattern("GET", api + "/saml/settings/(.+)", bind(&AuthRoutes::settings));
        service_.route("POST", api + "/saml/auth", bind(&AuthRoutes::signOnToken));
        service_.routePattern("POST", api + "/saml/auth/(.+)", bind(&AuthRoutes::authorize));
    }

    void auths(const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req))
            return reply(res, 401, boost::json::object{{"status", 401}, {"message", "Unauthorized"}});
        std::lock_guard lock(mutex_);
        replyData(res, {{"token", newToken("web-")}});
    }

    void account(const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req))
            return reply(res, 401, boost::json::object{{"status", 401}, {"message", "Unauthorized"}});
        std::lock_guard lock(mutex_);
        replyData(res, {{"id", accountId_}, {"email", email_}});
    }

    // The pointer leads into companies_, so keep mutex_ held while using it: addCompany may
    // reallocate the vector. With duplicate domains the one added first wins.
    const StandInCompany* company(const std::string& domain) const {
        for (const auto& c : companies_)
            if (c.domain == domain) return &c;
        return nullptr;
    }

    void lookup(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        auto* c = company(member(req.body, "domain"));
        if (!c)
            return reply(res, 404, boost::json::object{{"status", 404}, {"message", "Company not found"}});
        replyData(res,
                  {{"name", c->name},
                   {"baseUrl", c->baseUrl},
                   {"settings", boost::json::object{{"saml", boost::json::object{{"domain", c->domain},
                                                                                 {"ssoUrl", c->ssoUrl}}}}}});
    }

    void settings(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        auto* c = company(req.matches[1].str());
        if (!c)
            return reply(res, 404, boost::json::object{{"status", 404}, {"message", "Company not found"}});
        boost::json::object saml{{"sloEnabled", c->sloEnabled}};
        if (c->sloUrl) saml["sloUrl"] = *c->sloUrl;
        replyData(res, {{"settings", boost::json::object{{"saml", saml}}}});
    }

    void signOnToken(const httplib::Request& req, httplib::Response& res) {
        // Any non-empty clientSecret is accepted.
        if (member(req.body, "clientId") != "mirelo-ps" || member(req.body, "clientSecret").empty())
            return reply(res, 401, boost::json::object{{"status", 401}, {"message", "Unknown client"}});
        std::lock_guard lock(mutex_);
        std::string token = newToken("sso-");
        // The token stays in the set until authorize exchanges it.
        signOnTokens_.insert(token);
        double now = double(std::time(nullptr));
        replyData(res, {{"clientId", "mirelo-ps"},
                        {"created", timestamp(now)},
                        {"expiredAt", timestamp(now + 300)},
                        {"id", newToken("id-")},
                        {"token", token}});
    }

    // The identity page of the stand-in lets every issued token through, once.
    void authorize(const httplib::Request& req, httplib::Response& res) {
        std::function<void()> before;
        {
            std::lock_guard lock(mutex_);
            // Copied so that the hook runs without the lock: it may block for long or call this
            // object's public methods, and a test may replace it meanwhile.
            before = beforeExchange_;
        }
        if (before) before();
        std::string refresh;
        {
            std::lock_guard lock(mutex_);
            // Erasing is both the check and the use, so of two requests with the same token only
            // one succeeds. The other gets HTTP 200 with status 401 in the body.
            if (!signOnTokens_.erase(req.matches[1].str()))
                return reply(res, 200,
                             boost::json::object{{"status", 401}, {"message", "Invalid sign-on token"}});
            std::string access = newToken("saml-access-");
            refresh = newToken("saml-refresh-");
            accessTokens_.insert(access);
            replyData(res, {{"accessToken", access},
                            {"expiredAt", timestamp(double(std::time(nullptr)) + kSignOnLifetime)},
                            {"refreshToken", refresh}});
        }
        // Runs after mutex_ is released, so the service is not called under this lock, yet before
        // the handler returns and the answer goes out, so the client cannot present the refresh
        // token too early.
        service_.addRefreshToken(refresh);
    }

    StandInService& service_;
    // Guards the fields below, which test code and server threads share; mutable so that const
    // readers can lock it.
    mutable std::mutex mutex_;
    std::string accountId_ = "5f1e0c2a9b";
    std::string email_ = "demo@orvelt.local";
    std::vector<StandInCompany> companies_;
    std::set<std::string> signOnTokens_;
    std::function<void()> beforeExchange_;
    std::set<std::string> accessTokens_;
    unsigned long long counter_ = 0;
};

}  // namespace orvtest
