/*
 * Runs an HTTP or HTTPS service inside the test process, records the requests it gets and answers
 * them from a table of routes. The library hands a request to dispatch(), which records it first
 * and then tries the matching routes from the latest to the earliest. The plain server has its own
 * connection loop, which passes the raw headers to record() through thread-local variables; the
 * TLS server uses the library's loop and header map. One mutex guards routes, records, connection
 * counts, users and tokens, and handlers run without it because several take it themselves.
 */
#include "testing/service/StandInService.h"
#include "testing/service/EventRoutes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <random>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "net/URLSession.h"

namespace orvtest {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter: std::tolower is undefined for a negative char, which a header byte above
    // 127 may be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Header fields of the request being served on this thread, in the order they arrived.
thread_local std::optional<std::vector<std::pair<std::string, std::string>>> tRawHeaders;
// The request being served on this thread, as the library will answer it.
thread_local httplib::Request* tServedRequest = nullptr;
// Set by a handler that leaves the request to an earlier route.
thread_local bool tPassedOn = false;

// Skips the request line and stops at the blank line, so body bytes are not read as fields. "GET
// /a HTTP/1.1", "Host: h:80", blank gives {"Host", "h:80"}: the line is cut at its first colon,
// and later colons stay in the value. A line without a colon is dropped; repeated names stay as
// separate entries.
std::vector<std::pair<std::string, std::string>> parseHeaderBlock(std::string_view raw) {
    std::vector<std::pair<std::string, std::string>> out;
    auto first = raw.find("\r\n");
    if (first == std::string_view::npos) return out;
    raw.remove_prefix(first + 2);
    while (!raw.empty()) {
        auto end = raw.find("\r\n");
        std::string_view line = raw.substr(0, end);
        if (line.empty()) break;
        if (auto colon = line.find(':'); colon != std::string_view::npos)
            out.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
        // A last line without CRLF took the rest of the text; going on would compute npos + 2,
        // which wraps round to 1.
        if (end == std::string_view::npos) break;
        raw.remove_prefix(end + 2);
    }
    return out;
}

// A socket stream that keeps the bytes the server has consumed, so that the header block can be
// read as it arrived (the server's own header map is sorted by name).
class RecordingStream final : public httplib::Stream {
public:
    RecordingStream(int sock, time_t readSec, time_t readUsec, time_t writeSec, time_t writeUsec)
        : sock_(sock), readTimeoutMs_(int(readSec * 1000 + readUsec / 1000)), writeTimeoutMs_(int(writeSec * 1000 + writeUsec / 1000)) {}

    // Bytes already taken from the socket count as readable; poll() no longer reports them.
    bool is_readable() const override { return pos_ < buffer_.size() || wait(POLLIN, readTimeoutMs_); }
    bool is_writable() const override { return wait(POLLOUT, writeTimeoutMs_); }

    // Hands out at most what is buffered and receives again once the buffer is used up, so a
    // refill overwrites no unread bytes. Returns 0 when the client has closed the connection and
    // -1 on a time-out or error. With 10 bytes buffered and size 4, three calls return 4, 4 and 2.
    ssize_t read(char* ptr, size_t size) override {
        if (pos_ >= buffer_.size()) {
            if (!wait(POLLIN, readTimeoutMs_)) return -1;
            char chunk[4096];
            ssize_t n;
            do {
                n = ::recv(sock_, chunk, sizeof chunk, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            buffer_.assign(chunk, chunk + n);
            pos_ = 0;
        }
        size_t n = std::min(size, buffer_.size() - pos_);
        std::memcpy(ptr, buffer_.data() + pos_, n);
        // Copies what the library takes, not what was received: the start of a following request
        // may already be in the buffer and must not be mixed into this one's headers.
        consumed_.append(buffer_.data() + pos_, n);
        pos_ += n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do {
            // MSG_NOSIGNAL turns a write to a closed connection into an error result; otherwise
            // SIGPIPE would by default end the test process. The result may be less than size.
            n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    socket_t socket() const override { return sock_; }

    bool hasBuffered() const { return pos_ < buffer_.size(); }
    std::string& consumed() { return consumed_; }

private:
    bool wait(short events, int timeoutMs) const {
        pollfd p{sock_, events, 0};
        int r;
        do {
            // An interrupted poll starts again with the full time-out, so signals can lengthen the
            // wait.
            r = ::poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        // An error or hang-up reported without the wanted event counts as not ready.
        return r > 0 && (p.revents & events);
    }

    void address(bool remote, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        int r = remote ? ::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len)
                       : ::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len);
        // On failure, or for an address that is not IPv4, ip and port keep the caller's values.
        if (r != 0 || addr.ss_family != AF_INET) return;
        auto* in = reinterpret_cast<sockaddr_in*>(&addr);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        ip = text;
        port = ntohs(in->sin_port);
    }

    int sock_;
    int readTimeoutMs_;
    int writeTimeoutMs_;
    std::string buffer_;
    // Start of the unread part of buffer_; never beyond its size. Equal to the size means that
    // read() has to receive again.
    size_t pos_ = 0;
    std::string consumed_;
};

}  // namespace

// The plain server, with its own connection loop around the library's request processing.
class StandInService::RecordingServer final : public httplib::Server {
public:
    explicit RecordingServer(StandInService& owner) : owner_(owner) {}

private:
    // Serves one connection from start to close on one library thread. Handlers run inside
    // process_request() on that same thread, which is why thread-local variables can carry the
    // headers and the request to them.
    bool process_and_close_socket(socket_t sock) override {
        {
            std::lock_guard lock(owner_.mutex_);
            // Raises the count and the peak under one lock, so that connections opening together
            // are all reflected in the peak.
            owner_.maxOpen_ = std::max(owner_.maxOpen_, ++owner_.open_);
        }
        RecordingStream stream(sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_);
        bool ok = true;
        // On the last permitted request left is 1, which tells the library to announce that the
        // connection closes.
        for (size_t left = keep_alive_max_count_; left > 0 && waitForRequest(stream); --left) {
            bool closed = false;
            // Drops the previous request's bytes, headers and body, so that parseHeaderBlock()
            // starts at the new request line.
            stream.consumed().clear();
            ok = process_request(stream, left == 1, closed, [&stream](httplib::Request& request) {
                // The library calls this once the headers are parsed and before it runs a handler,
                // so record() finds them in place.
                tRawHeaders = parseHeaderBlock(stream.consumed());
                tServedRequest = &request;
            });
            tRawHeaders.reset();
            // The request lives inside process_request(); the pointer must not outlast that call.
            tServedRequest = nullptr;
            if (!ok || closed) break;
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        {
            std::lock_guard lock(owner_.mutex_);
            --owner_.open_;
        }
        owner_.changed_.notify_all();
        return ok;
    }

    // The next request of a kept-alive connection, or the end of it (time-out, closed, stopped).
    bool waitForRequest(const RecordingStream& stream) {
        // A client may send its next request right behind the last; those bytes sit in the buffer,
        // where poll() would not see them.
        if (stream.hasBuffered()) return true;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        while (svr_sock_ != INVALID_SOCKET && std::chrono::steady_clock::now() < deadline) {
            pollfd p{stream.socket(), POLLIN, 0};
            // Short waits of 10 ms let the loop notice soon that the server has stopped, instead
            // of sitting out the keep-alive time.
            int r = ::poll(&p, 1, 10);
            if (r > 0) {
                char probe;
                // A closed connection also polls as readable. Peeking tells them apart without
                // taking the byte from the request: 1 means data, 0 means closed.
                return ::recv(stream.socket(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
            }
            if (r < 0 && errno != EINTR) return false;
        }
        return false;
    }

    StandInService& owner_;
};

// Gives the first field of that name, ignoring case. A field present with an empty value gives an
// empty string, an absent one nullopt.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (sameName(n, name)) return v;
    return std::nullopt;
}

// Counts repeated fields too, so a test can tell a header sent twice from one sent once.
std::size_t RecordedRequest::headerCount(std::string_view name) const {
    std::size_t count = 0;
    for (const auto& [n, v] : headers)
        if (sameName(n, name)) ++count;
    return count;
}

std::vector<std::string> RecordedRequest::headerNames() const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers) out.push_back(n);
    return out;
}

// Unlike header(), this compares names with their case: "content-type" is kept, "Content-Type" is
// not. The order is that of the recorded headers.
std::vector<std::pair<std::string, std::string>> RecordedRequest::restFields() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [n, v] : headers)
        if (n == "User-Agent" || n == "content-type" || n == "Accept-Charset" || n == "Authorization")
            out.emplace_back(n, v);
    return out;
}

StandInService::StandInService() : server_(std::make_unique<RecordingServer>(*this)) { install(); }

// The library's own TLS server does not go through RecordingServer: the connection counts are not
// updated, and record() takes its headers from the library's map.
StandInService::StandInService(const TLS& tls)
    : tls_(true), server_(std::make_unique<httplib::SSLServer>(tls.certificateFile.c_str(), tls.keyFile.c_str())) {
    install();
}

// The server thread uses this object, so it must have ended before the members go.
StandInService::~StandInService() { stop(); }

void StandInService::install() {
    // The library sends all paths of these methods here, and the real choice is made in
    // dispatch(). As routes_ has a lock, routes can be added while the server runs.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Patch(".*", handler);
    server_->Delete(".*", handler);
    server_->Options(".*", handler);
    // Reading a request body must not hang a stopped test for long, yet a TLS handshake with a
    // sanitized client on a busy machine takes seconds: 2 s failed such handshakes.
    server_->set_read_timeout(10, 0);
    server_->set_keep_alive_timeout(2);
    // These built-in routes come first in the table, so a route added later for the same path
    // takes precedence over them.
    route("POST", "/api/oauth/token", [this](const httplib::Request& req, httplib::Response& res) { serveToken(req, res); });
    EventRoutes::install(*this);
}

// Port 0 takes any free port, which baseURL() then reports. Returns false if the server could not
// be set up (for TLS, an unusable certificate or key), the port could not be bound, or the accept
// loop did not come up in time.
bool StandInService::start(int port, const std::string& host) {
    if (!server_->is_valid()) return false;
    if (port == 0) {
        port_ = server_->bind_to_any_port(host);
        if (port_ <= 0) return false;
    } else {
        if (!server_->bind_to_port(host, port)) return false;
        port_ = port;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is ignored by the library until the accept loop runs.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server_->is_running();
}

// May be called repeatedly: after the join the thread is no longer joinable and later calls return
// at once. It must not be called from a handler, since the join waits for the server to finish its
// requests.
void StandInService::stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

std::string StandInService::baseURL() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Adds without removing an earlier entry for the path. As dispatch() looks from the end, the new
// one answers; this is how EventRoutes::setReply() changes a reply. The path is compared without
// the query.
void StandInService::route(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_.push_back({method, path, std::nullopt, std::move(handler)});
}

// The pattern must match the whole path, and "(.+)" also takes slashes: "/api/projects/(.+)"
// matches "/api/projects/7/users" too. The more specific pattern must therefore be added later, as
// BundleRoutes does with its members route.
void StandInService::routePattern(const std::string& method, const std::string& pattern, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_.push_back({method, pattern, std::regex(pattern), std::move(handler)});
}

std::size_t StandInService::record(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    r.body = req.body;
    if (tRawHeaders) {
        r.headers = *tRawHeaders;
    } else {
        // Leaves out the four entries that the library adds to its map itself; the client did not
        // send them.
        for (const auto& [n, v] : req.headers)
            if (n != "REMOTE_ADDR" && n != "REMOTE_PORT" && n != "LOCAL_ADDR" && n != "LOCAL_PORT") r.headers.emplace_back(n, v);
    }
    std::size_t at = 0;
    {
        std::lock_guard lock(mutex_);
        at = requests_.size();
        requests_.push_back(std::move(r));
    }
    // Wakes waitForRequests(). The request is visible from here on, before its handler has run, so
    // a test can wait for a request whose reply is held.
    changed_.notify_all();
    return at;
}

void StandInService::dispatch(const httplib::Request& req, httplib::Response& res) {
    const std::size_t at = record(req);
    // The status it leaves with, kept beside it (unless the record was cleared meanwhile).
    struct Answered {
        StandInService& service;
        std::size_t at;
        const httplib::Request& req;
        httplib::Response& res;
        // Being a destructor, this runs on each way out of dispatch(), after the handler has set
        // the status.
        ~Answered() {
            std::lock_guard lock(service.mutex_);
            // After clearRequests() the index may be past the end or belong to a newer request;
            // the bounds and target checks keep the status from landing on a request for another
            // target.
            if (at < service.requests_.size() && service.requests_[at].target == req.target)
                service.requests_[at].status = res.status;
        }
    } answered{*this, at, req, res};
    // The matching routes, the latest first; each may pass the request on to the next.
    std::vector<std::pair<Handler, std::optional<std::regex>>> matching;
    {
        // Copies the handlers out under the lock and calls them after it is released: serveToken()
        // and isAuthorized() take this mutex, and a held handler may wait for a minute.
        std::lock_guard lock(mutex_);
        // HEAD is answered by the GET routes; the record keeps the method as sent.
        std::string method = req.method == "HEAD" ? "GET" : req.method;
        for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
            if (it->method != method) continue;
            if (it->pattern ? std::regex_match(req.path, *it->pattern) : it->path == req.path)
                matching.emplace_back(it->handler, it->pattern);
        }
    }
    for (const auto& [handler, pattern] : matching) {
        tPassedOn = false;
        if (!pattern) {
            handler(req, res);
        } else {
            // The library's own matches come from ".*" and have no groups. The copy gets this
            // route's groups, and they point into copy.path, so they are valid while the copy
            // lives.
            httplib::Request copy = req;
            std::regex_match(copy.path, copy.matches, *pattern);
            handler(copy, res);
        }
        // A handler that did not pass the request on has answered it. Otherwise the next one gets
        // the same response object.
        if (!tPassedOn) return;
    }
    tPassedOn = false;
    replyJSON(res, 404, R"({"status":404,"message":"Not found"})");
}

// Sets a flag and no more: the handler must return afterwards, leaving the response untouched for
// the route that takes over.
void StandInService::passToEarlierRoute() { tPassedOn = true; }

std::vector<RecordedRequest> StandInService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t StandInService::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

// Returns true at once if n requests are already there, false if the time runs out. The count
// starts again at clearRequests().
bool StandInService::waitForRequests(std::size_t n, double seconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return requests_.size() >= n; });
}

void StandInService::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

int StandInService::openConnections() const {
    std::lock_guard lock(mutex_);
    return open_;
}

int StandInService::maxOpenConnections() const {
    std::lock_guard lock(mutex_);
    return maxOpen_;
}

void StandInService::replyJSON(httplib::Response& res, int status, const std::string& json) {
    res.status = status;
    res.set_content(json, "application/json; charset=utf-8");
}

void StandInService::reply(httplib::Response& res, const CannedReply& canned) {
    res.status = canned.status;
    // An empty content type means a reply without a Content-Type header, so set_content() is
    // avoided.
    if (canned.contentType.empty()) res.body = canned.body;
    else res.set_content(canned.body, canned.contentType);
}

// The library cuts the body to the requested ranges after the handler returns, so clearing them
// makes it send the whole body. Handlers see a const request or a copy, hence the pointer to the
// real one. Under TLS the pointer is null and this does nothing.
void StandInService::ignoreRangeOfCurrentRequest() {
    if (tServedRequest) tServedRequest->ranges.clear();
}

// Without a secret, serveToken() checks the client id alone.
void StandInService::setClientCredentials(std::string clientId, std::optional<std::string> clientSecret) {
    std::lock_guard lock(mutex_);
    clientId_ = std::move(clientId);
    clientSecret_ = std::move(clientSecret);
}

void StandInService::addUser(std::string email, std::string password) {
    std::lock_guard lock(mutex_);
    users_.emplace_back(std::move(email), std::move(password));
}

void StandInService::addRefreshToken(std::string token) {
    std::lock_guard lock(mutex_);
    refreshTokens_.insert(std::move(token));
}

// Takes the mutex, so code that already holds it must not call this. Age is not looked at: a token
// is accepted even after the lifetime told to the client.
bool StandInService::isValidAccessToken(std::string_view token) const {
    std::lock_guard lock(mutex_);
    return accessTokens_.find(token) != accessTokens_.end();
}

bool StandInService::isAuthorized(const httplib::Request& req) const {
    std::string value = req.get_header_value("Authorization");
    constexpr std::string_view scheme = "Bearer ";
    // The scheme is compared with its case, and "Bearer " with nothing after it is refused.
    if (value.size() <= scheme.size() || value.compare(0, scheme.size(), scheme) != 0) return false;
    return isValidAccessToken(std::string_view(value).substr(scheme.size()));
}

// The caller must hold the mutex, as the counter is shared. The counter makes tokens of one
// service differ even if the random part repeats. At most 16 + 16 hex digits and the end mark, 33
// characters, fit the buffer.
std::string StandInService::newToken() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%08llx", static_cast<unsigned long long>(random()), ++tokenCounter_);
    return text;
}

void StandInService::serveToken(const httplib::Request& req, httplib::Response& res) {
    boost::system::error_code ec;
    auto body = boost::json::parse(req.body, ec);
    if (ec || !body.is_object()) {
        replyJSON(res, 400, R"({"error":"invalid_request","error_description":"Malformed body"})");
        return;
    }
    const auto& o = body.as_object();
    // A missing field and one that is not a string both read as empty text.
    auto text = [&](const char* key) -> std::string {
        auto* v = o.if_contains(key);
        return v && v->is_string() ? std::string(v->as_string()) : std::string();
    };
    // Held to the end, so that checking a refresh token, removing it and issuing the new pair are
    // one step: of two requests with the same token, one succeeds.
    std::lock_guard lock(mutex_);
    if (text("client_id") != clientId_ || (clientSecret_ && text("client_secret") != *clientSecret_)) {
        replyJSON(res, 401, R"({"error":"invalid_client","error_description":"Unknown client"})");
        return;
    }
    std::string grant = text("grant_type");
    if (grant == "password") {
        bool known = false;
        for (const auto& [email, password] : users_) known |= email == text("username") && password == text("password");
        // Forbidden, the reply the sign-in page shows as "Invalid email or password." (it shows
        // 400 as "bad request" and 401 as "unauthorized").
        if (!known) {
            replyJSON(res, 403, R"({"error":"invalid_grant","error_description":"Invalid email or password"})");
            return;
        }
    } else if (grant == "refresh_token") {
        if (!refreshTokens_.count(text("refresh_token"))) {
            replyJSON(res, 401, R"({"error":"invalid_grant","error_description":"Invalid refresh token"})");
            return;
        }
        // A refresh token works once; the client must go on with the new one from this reply.
        refreshTokens_.erase(text("refresh_token"));
    } else {
        replyJSON(res, 400, R"({"error":"unsupported_grant_type"})");
        return;
    }
    std::string access = newToken(), refresh = newToken();
    accessTokens_.insert(access);
    refreshTokens_.insert(refresh);
    boost::json::object reply{{"status", 200}};
    // The two grants answer in different shapes: a sign-in nests camel-case names under "data", a
    // refresh puts snake-case names at the top level.
    if (grant == "password") {
        reply["data"] = boost::json::object{
            {"accessToken", access}, {"refreshToken", refresh}, {"tokenType", "Bearer"}, {"expiresIn", kTokenLifetime}};
    } else {
        reply["access_token"] = access;
        reply["refresh_token"] = refresh;
        reply["token_type"] = "Bearer";
        reply["expires_in"] = kTokenLifetime;
    }
    replyJSON(res, 200, boost::json::serialize(reply));
}

// Writes the certificate and its unencrypted key into the folder, which the caller removes. The
// certificate names the loopback address because baseURL() uses it, and clients check the name.
// Returns nullopt if openssl cannot be run or fails.
std::optional<StandInService::TLS> makeSelfSignedCertificate(const std::string& folder) {
    StandInService::TLS tls{folder + "/service-cert.pem", folder + "/service-key.pem"};
    auto result = plat::runProcess("/usr/bin/openssl",
                                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                    "-keyout", tls.keyFile, "-out", tls.certificateFile, "-days", "2", "-subj",
                                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (!result || result->exitStatus != 0) return std::nullopt;
    return tls;
}

SecureStandInService::SecureStandInService() : folder_(plat::fs::makeTemporaryDirectory("orvelt-tls")) {}

SecureStandInService::~SecureStandInService() {
    // There is no service if start() was not called or the certificate could not be made.
    if (service_) service_->stop();
    plat::fs::removeItem(folder_);
}

bool SecureStandInService::start() {
    auto tls = makeSelfSignedCertificate(folder_);
    if (!tls) return false;
    // The client has to trust the certificate before its first connection, or the handshake fails.
    plat::URLSession::addTrustedCertificates(tls->certificateFile);
    service_ = std::make_unique<StandInService>(*tls);
    return service_->start();
}

}  // namespace orvtest
