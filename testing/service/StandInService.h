#pragma once
// The loopback stand-in of the design-handoff service: a real HTTP (or HTTPS) server on
// 127.0.0.1 that records every request as it arrived (header fields in the order sent) and
// answers from a route table. Tests run it in-process; `orvelt-service` runs it for the app.
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orvtest {

struct RecordedRequest {
    std::string method;
    std::string path;    // without the query
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;
    // The status it was answered with; 0 until its handler is done.
    int status = 0;

    // The first field of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
    std::vector<std::string> headerNames() const;
    // The fields every REST request of the plugin sets (User-Agent, content-type, Accept-Charset,
    // Authorization), with their values, in the order sent; the transport's own are left out.
    std::vector<std::pair<std::string, std::string>> restFields() const;
};

// A reply a test sets for a route to give as it is.
struct CannedReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";  // empty: no Content-Type
};

class StandInService {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct TLS {
        std::string certificateFile;
        std::string keyFile;
    };

    StandInService();
    explicit StandInService(const TLS& tls);
    ~StandInService();
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    // Binds (port 0: any free port) and serves on a thread of its own. False when it cannot bind.
    bool start(int port = 0, const std::string& host = "127.0.0.1");
    void stop();
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (https for a TLS service).
    std::string baseURL() const;

    // Answers requests of that method (GET also serves HEAD) whose path is exactly `path`. A later
    // route for the same method and path replaces the earlier one.
    void route(const std::string& method, const std::string& path, Handler handler);
    // The same for paths matching a regular expression (captures in Request::matches).
    void routePattern(const std::string& method, const std::string& pattern, Handler handler);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Waits at most `seconds` of real time for the n-th request.
    bool waitForRequests(std::size_t n, double seconds = 5) const;
    void clearRequests();

    // Connections open at once, as the server counted them (plain HTTP only).
    int openConnections() const;
    int maxOpenConnections() const;

    // Token endpoint "/api/oauth/token". Client credentials: without a secret any secret passes.
    void setClientCredentials(std::string clientId, std::optional<std::string> clientSecret);
    void addUser(std::string email, std::string password);
    // Makes a refresh token valid, as if the endpoint had issued it.
    void addRefreshToken(std::string token);
    bool isValidAccessToken(std::string_view token) const;
    // True when the request carries "Authorization: Bearer <token>" for an issued token.
    bool isAuthorized(const httplib::Request& request) const;
    static constexpr int kTokenLifetime = 3600;

    // Called from a handler that does not serve this request after all: the route added before it
    // that also matches serves it (none: 404). The handler must leave the response unchanged.
    static void passToEarlierRoute();
    // Sets a JSON body with "application/json; charset=utf-8".
    static void replyJSON(httplib::Response& response, int status, const std::string& json);
    static void reply(httplib::Response& response, const CannedReply& canned);
    // Called from a handler: the reply to the request served on this thread is the whole body
    // with status 200, whatever its Range asked for (plain HTTP only; the library slices the body
    // for a Range otherwise).
    static void ignoreRangeOfCurrentRequest();

private:
    class RecordingServer;
    struct Route {
        std::string method;
        std::string path;
        std::optional<std::regex> pattern;
        Handler handler;
    };

    void install();
    void dispatch(const httplib::Request& request, httplib::Response& response);
    // The request's place among those recorded.
    std::size_t record(const httplib::Request& request);
    void serveToken(const httplib::Request& request, httplib::Response& response);
    std::string newToken();

    bool tls_ = false;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Route> routes_;
    std::vector<RecordedRequest> requests_;
    int open_ = 0;
    int maxOpen_ = 0;

    std::string clientId_ = "mirelo-ps";
    std::optional<std::string> clientSecret_;
    std::vector<std::pair<std::string, std::string>> users_;
    std::set<std::string> refreshTokens_;
    std::set<std::string, std::less<>> accessTokens_;
    unsigned long long tokenCounter_ = 0;
};

// Writes a self-signed certificate for 127.0.0.1 and its key into the folder with `openssl req`;
// nothing when openssl fails.
std::optional<StandInService::TLS> makeSelfSignedCertificate(const std::string& folder);

// A stand-in over TLS whose self-signed certificate every URL session of this process trusts
// from start() on; stopping it removes the certificate's folder.
class SecureStandInService {
public:
    SecureStandInService();
    ~SecureStandInService();
    SecureStandInService(const SecureStandInService&) = delete;
    SecureStandInService& operator=(const SecureStandInService&) = delete;

    // False when openssl cannot make the certificate or the service cannot bind.
    bool start();
    StandInService& operator*() { return *service_; }
    StandInService* operator->() { return service_.get(); }

private:
    std::string folder_;
    std::unique_ptr<StandInService> service_;
};

}  // namespace orvtest
