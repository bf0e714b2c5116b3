#include "net/URLSession.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <map>
#include <thread>

#include "clock/Clock.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "net/HTTPCookieStorage.h"

namespace plat {

namespace {

constexpr const char* kDownloadPrefix = "CFNetworkDownload_";

void initCurl() {
    static std::once_flag flag;
    std::call_once(flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::mutex gTrustMutex;
std::string gExtraCertificates;
std::optional<std::string> gSystemCertificates;

// The system's certificate authorities followed by the added ones; empty when none were added
// (then curl reads the system's own file).
std::string trustedCertificates() {
    std::lock_guard lock(gTrustMutex);
    if (gExtraCertificates.empty()) return {};
    if (!gSystemCertificates) {
        gSystemCertificates = std::string();
        if (CURL* probe = curl_easy_init()) {
            char* path = nullptr;
            if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path)
                gSystemCertificates = fs::readText(path).value_or("");
            curl_easy_cleanup(probe);
        }
    }
    return *gSystemCertificates + "\n" + gExtraCertificates;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

URLError::Code codeFor(CURLcode rc) {
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT: return URLError::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return URLError::cannotFindHost;
        case CURLE_COULDNT_CONNECT: return URLError::cannotConnectToHost;
        case CURLE_UNSUPPORTED_PROTOCOL: return URLError::unsupportedURL;
        case CURLE_URL_MALFORMAT: return URLError::badURL;
        case CURLE_TOO_MANY_REDIRECTS: return URLError::httpTooManyRedirects;
        case CURLE_PEER_FAILED_VERIFICATION: return URLError::serverCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE: return URLError::secureConnectionFailed;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_GOT_NOTHING: return URLError::badServerResponse;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return URLError::networkConnectionLost;
        case CURLE_WRITE_ERROR: return URLError::cannotWriteToFile;
        default: return URLError::unknown;
    }
}

}  // namespace

Error URLError::make(Code code, const std::string& failingURL) {
    std::string text;
    switch (code) {
        case cancelled: text = "cancelled"; break;
        case badURL: text = "bad URL"; break;
        case timedOut: text = "The request has timed out."; break;
        case unsupportedURL: text = "unsupported URL"; break;
        case cannotFindHost: text = "A server with the specified hostname could not be found."; break;
        case cannotConnectToHost: text = "Could not connect to the server."; break;
        case networkConnectionLost: text = "The network connection was lost."; break;
        case httpTooManyRedirects: text = "too many HTTP redirects"; break;
        case badServerResponse: text = "The server returned a bad response."; break;
        case secureConnectionFailed:
            text = "An SSL error has occurred and a secure connection to the server cannot be made.";
            break;
        case serverCertificateUntrusted: text = "The certificate for this server is invalid."; break;
        case cannotCreateFile: text = "The file could not be created."; break;
        case cannotWriteToFile: text = "The file could not be written."; break;
        case dataLengthExceedsMaximum: text = "resource exceeds maximum size"; break;
        case appTransportSecurityRequiresSecureConnection:
            text = "The resource could not be loaded because the App Transport Security policy requires the use of a "
                   "secure connection.";
            break;
        case unknown: text = "unknown error"; break;
    }
    Error error{kDomain, code, text, {}};
    if (!failingURL.empty()) error.userInfo[kFailingURLKey] = failingURL;
    return error;
}

URLSessionConfiguration URLSessionConfiguration::background(std::string identifier) {
    URLSessionConfiguration c;
    c.identifier = std::move(identifier);
    return c;
}


// ---------------------------------------------------------------------------------------------
// The engine: one curl multi handle per session, driven by a worker thread that lives while the
// session has transfers. Everything curl is touched on that thread only.

struct NetTransfer {
    std::shared_ptr<URLSessionTask> task;
    std::shared_ptr<URLSession> session;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string body;
    std::string urlText;

    HTTPHeaders replyHeaders;
    std::shared_ptr<HTTPURLResponse> response;
    // A data task's body in blocks, so that growing it never copies what arrived (a growing
    // vector holds old and new storage at once: up to three times the body).
    std::vector<Data> blocks;
    std::int64_t bodyBytes = 0;
    std::int64_t bodyCap = 0;
    bool secure = false;
    bool bodyStarted = false;
    std::optional<Error> failure;

    // Downloads: the file, where this reply's body starts in it, and what was asked to resume.
    int fd = -1;
    std::string path;
    std::int64_t fileOffset = 0;
    std::int64_t written = 0;
    std::int64_t expectedTotal = -1;
    bool resuming = false;
    std::int64_t resumeOffset = 0;
    // The kept part belongs to another version of the file: fetch all of it again.
    bool startOver = false;

    std::shared_ptr<Clock> clock;
    double started = 0;
    double lastActivity = 0;
    double requestTimeout = 60;
    double resourceTimeout = 0;
    TimerId idleTimer = 0;
    TimerId resourceTimer = 0;

    ~NetTransfer() {
        if (headerList) curl_slist_free_all(headerList);
        if (fd >= 0) ::close(fd);
    }

    void touch() { lastActivity = clock->monotonic(); }

    std::shared_ptr<URLSessionDelegate> delegate() const { return session->delegate(); }
    bool reportsToDelegate() const { return !task->dataCompletion_ && !task->downloadCompletion_; }

    void buildResponse() {
        if (response) return;
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        auto url = effective ? URL::fromString(effective) : std::nullopt;
        response = std::make_shared<HTTPURLResponse>(url.value_or(task->request_.url()), int(code), replyHeaders);
        {
            std::lock_guard lock(task->mutex_);
            task->response_ = response;
        }
        std::int64_t length = response->expectedContentLength();
        task->expected_ = length;
        expectedTotal = length;
    }

    // The reply names the validator the resume data holds (an ETag, or a Last-Modified date).
    bool sameValidator() const {
        const std::string& kept = task->resumeValidator_;
        bool isTag = kept.starts_with("\"") || kept.starts_with("W/");
        auto now = response->value(isTag ? "ETag" : "Last-Modified");
        return now && trim(*now) == kept;
    }

    // Decides, once the reply is known, whether the body continues the kept file or replaces it.
    bool beginFileBody() {
        int status = response->statusCode();
        std::int64_t length = response->expectedContentLength();
        bool continues = false;
        if (status == 206 && !resuming) {
            // A slice nobody asked for (a plain request, or the whole file asked for again after
            // starting over) is not the file.
            failure = URLError::make(URLError::badServerResponse, urlText);
            return false;
        }
        if (resuming && status == 206 && !sameValidator()) {
            // The server ignored If-Range and sent a slice of another file: splicing it onto the
            // kept part would give a file that never existed.
            if (task->startedOver_) {
                failure = URLError::make(URLError::badServerResponse, urlText);
            } else {
                startOver = true;
            }
            return false;
        }
        if (resuming && status == 200) log("Download task " + std::to_string(task->identifier_) +
                                           " starts over: the file on the server changed");
        if (resuming && status == 206) {
            auto range = response->value("Content-Range").value_or("");
            std::int64_t start = -1;
            std::string_view r = trim(range);
            if (r.starts_with("bytes ")) {
                r.remove_prefix(6);
                std::from_chars(r.data(), r.data() + r.size(), start);
            }
            if (start != resumeOffset) {
                failure = URLError::make(URLError::badServerResponse, urlText);
                return false;
            }
            continues = true;
        }
        fileOffset = continues ? resumeOffset : 0;
        if (::ftruncate(fd, fileOffset) != 0 || ::lseek(fd, fileOffset, SEEK_SET) < 0) {
            failure = URLError::make(URLError::cannotWriteToFile, urlText);
            return false;
        }
        expectedTotal = length < 0 ? -1 : fileOffset + length;
        task->expected_ = expectedTotal;
        task->received_ = fileOffset;
        if (resuming && reportsToDelegate()) {
            if (auto d = delegate()) {
                auto s = session;
                auto t = std::static_pointer_cast<URLSessionDownloadTask>(task);
                std::int64_t offset = fileOffset, total = expectedTotal;
                session->delegateQueue()->async([d, s, t, offset, total] { d->didResumeAtOffset(*s, *t, offset, total); });
            }
        }
        return true;
    }

    static size_t onHeader(char* buffer, size_t size, size_t count, void* userdata) {
        auto* t = static_cast<NetTransfer*>(userdata);
        std::size_t n = size * count;
        t->touch();
        std::string_view line = trim(std::string_view(buffer, n));
        if (line.starts_with("HTTP/")) {
            t->replyHeaders.clear();
        } else if (line.empty()) {
            if (!t->allowsRedirect()) return 0;
        } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
            std::string name(trim(line.substr(0, colon)));
            std::string value(trim(line.substr(colon + 1)));
            if (t->session->configuration().httpShouldSetCookies && equalsIgnoringCase(name, "Set-Cookie")) {
                char* effective = nullptr;
                curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
                if (auto url = effective ? URL::fromString(effective) : std::nullopt)
                    if (auto cookie = HTTPCookie::fromSetCookie(value, *url)) HTTPCookieStorage::shared().setCookie(*cookie);
            }
            t->replyHeaders.emplace_back(std::move(name), std::move(value));
        }
        return n;
    }

    // At the end of a reply's header block: refuses a redirect that would lower https to http, or
    // carry the request body (a token request's client secret and refresh token) to another
    // origin. curl itself keeps an https transfer on https (its redirect protocols) and drops
    // "Authorization" and "Cookie" on the way to another host.
    bool allowsRedirect() {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        if (code < 300 || code > 399 || code == 304) return true;
        std::optional<std::string> location;
        for (const auto& [name, value] : replyHeaders)
            if (equalsIgnoringCase(name, "Location")) location = value;
        if (!location) return true;
        char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        auto here = effective ? URL::fromString(effective) : std::nullopt;
        auto target = here ? here->resolving(*location) : std::nullopt;
        // curl refuses what cannot be parsed on its own.
        if (!target) return true;
        if (secure && target->scheme() != "https") {
            failure = URLError::make(URLError::appTransportSecurityRequiresSecureConnection, urlText);
            return false;
        }
        if (!body.empty() && !target->sameOrigin(*here)) {
            failure = URLError::make(URLError::badServerResponse, urlText);
            failure->description = "A redirect to another host would send the request body there.";
            return false;
        }
        return true;
    }

    // Keeps a data task's body; false (and the task fails) past the session's cap.
    bool keepBody(const char* buffer, std::size_t n) {
        if (bodyBytes + std::int64_t(n) > bodyCap || response->expectedContentLength() > bodyCap) {
            failure = URLError::make(URLError::dataLengthExceedsMaximum, urlText);
            blocks.clear();
            return false;
        }
        constexpr std::size_t kBlock = 256 << 10;
        if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < n) {
            std::int64_t announced = response->expectedContentLength();
            std::size_t size = blocks.empty() && announced >= 0 ? std::size_t(announced) : kBlock;
            blocks.emplace_back().reserve(std::max(size, n));
        }
        blocks.back().insert(blocks.back().end(), buffer, buffer + n);
        bodyBytes += std::int64_t(n);
        return true;
    }

    Data takeBody() {
        if (blocks.size() == 1) return std::move(blocks.front());
        Data out;
        out.reserve(std::size_t(bodyBytes));
        for (auto& b : blocks) {
            out.insert(out.end(), b.begin(), b.end());
            Data().swap(b);
        }
        blocks.clear();
        return out;
    }

    static size_t onBody(char* buffer, size_t size, size_t count, void* userdata) {
        auto* t = static_cast<NetTransfer*>(userdata);
        std::size_t n = size * count;
        t->touch();
        if (!t->bodyStarted) {
            t->bodyStarted = true;
            t->buildResponse();
            if (t->task->kind() == URLSessionTask::Kind::download && !t->beginFileBody()) return 0;
        }
        if (t->task->kind() == URLSessionTask::Kind::data) {
            if (!t->keepBody(buffer, n)) return 0;
            t->task->received_ += std::int64_t(n);
            if (t->reportsToDelegate()) {
                if (auto d = t->delegate()) {
                    auto s = t->session;
                    auto task = std::static_pointer_cast<URLSessionDataTask>(t->task);
                    Data chunk(buffer, buffer + n);
                    s->delegateQueue()->async([d, s, task, chunk] { d->didReceiveData(*s, *task, chunk); });
                }
            }
            return n;
        }
        std::size_t done = 0;
        while (done < n) {
            ssize_t w = ::write(t->fd, buffer + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                t->failure = URLError::make(URLError::cannotWriteToFile, t->urlText);
                return 0;
            }
            done += std::size_t(w);
        }
        t->written += std::int64_t(n);
        t->task->received_ = t->fileOffset + t->written;
        if (t->reportsToDelegate()) {
            if (auto d = t->delegate()) {
                auto s = t->session;
                auto task = std::static_pointer_cast<URLSessionDownloadTask>(t->task);
                std::int64_t chunk = std::int64_t(n), total = t->fileOffset + t->written, expected = t->expectedTotal;
                s->delegateQueue()->async(
                    [d, s, task, chunk, total, expected] { d->didWriteData(*s, *task, chunk, total, expected); });
            }
        }
        return n;
    }
};

struct NetEngine : std::enable_shared_from_this<NetEngine> {
    struct Command {
        enum Kind { start, cancel, cancelForResume, checkTimers } kind;
        std::shared_ptr<URLSessionTask> task;
        std::function<void(std::optional<Data>)> resumeCallback;
    };

    explicit NetEngine(const URLSessionConfiguration& configuration) {
        initCurl();
        multi_ = curl_multi_init();
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, long(std::max(1, configuration.httpMaximumConnectionsPerHost)));
        curl_multi_setopt(multi_, CURLMOPT_PIPELINING, long(CURLPIPE_NOTHING));
    }

    ~NetEngine() {
        for (auto& [task, t] : transfers_) {
            curl_multi_remove_handle(multi_, t->easy);
            curl_easy_cleanup(t->easy);
        }
        transfers_.clear();
        curl_multi_cleanup(multi_);
    }

    void submit(Command command) {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
        if (!threadRunning_) {
            threadRunning_ = true;
            std::thread([self = shared_from_this()] { self->run(); }).detach();
        } else {
            curl_multi_wakeup(multi_);
        }
    }

    // Marks the task completed and hands the outcome to its handler or the session's delegate.
    static void deliver(const std::shared_ptr<URLSessionTask>& task, std::optional<Error> error, std::optional<Data> data,
                        std::optional<std::string> file) {
        {
            std::lock_guard lock(task->mutex_);
            task->error_ = error;
        }
        task->state_ = URLSessionTask::State::completed;
        auto session = task->session_;
        session->delegateQueue()->async([task, session, error, data = std::move(data), file]() mutable {
            auto response = task->response();
            DataCompletion dataDone;
            DownloadCompletion downloadDone;
            {
                std::lock_guard lock(task->mutex_);
                dataDone = std::move(task->dataCompletion_);
                downloadDone = std::move(task->downloadCompletion_);
                task->dataCompletion_ = nullptr;
                task->downloadCompletion_ = nullptr;
            }
            auto delegate = (dataDone || downloadDone) ? nullptr : session->delegate();
            if (task->kind() == URLSessionTask::Kind::data) {
                if (dataDone) dataDone(error ? std::nullopt : std::move(data), response, error);
                else if (delegate) delegate->didComplete(*session, *task, error);
            } else {
                auto& download = static_cast<URLSessionDownloadTask&>(*task);
                bool haveFile = !error && file;
                if (downloadDone) {
                    downloadDone(haveFile ? file : std::nullopt, response, error);
                } else if (delegate) {
                    if (haveFile) delegate->didFinishDownloading(*session, download, *file);
                    if (haveFile) removeFileIfPresent(*file);
                    delegate->didComplete(*session, *task, error);
                }
                if (haveFile) removeFileIfPresent(*file);
            }
            session->taskDidEnd();
        });
    }

private:
    static void removeFileIfPresent(const std::string& path) { ::unlink(path.c_str()); }

    void run() {
        for (;;) {
            std::vector<Command> commands;
            {
                std::lock_guard lock(mutex_);
                commands.swap(commands_);
                if (commands.empty() && transfers_.empty()) {
                    threadRunning_ = false;
                    return;
                }
            }
            for (auto& c : commands) handle(c);
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                NetTransfer* raw = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
                CURLcode rc = msg->data.result;
                if (raw) finish(raw->task.get(), rc);
            }
            if (!transfers_.empty()) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    void handle(Command& c) {
        switch (c.kind) {
            case Command::start: start(c.task); break;
            case Command::cancel:
                if (transfers_.count(c.task.get()))
                    end(c.task.get(), URLError::make(URLError::cancelled, c.task->request_.url().absoluteString()), false);
                break;
            case Command::cancelForResume: cancelForResume(c); break;
            case Command::checkTimers: checkTimers(); break;
        }
    }

    void start(const std::shared_ptr<URLSessionTask>& task) {
        const URLRequest& request = task->request_;
        const URLSessionConfiguration& config = task->session_->configuration();
        std::string urlText = request.url().absoluteString();
        if (!request.url().isHTTP() || request.url().host().empty()) {
            deliver(task, URLError::make(URLError::unsupportedURL, urlText), std::nullopt, std::nullopt);
            return;
        }
        auto t = std::make_unique<NetTransfer>();
        t->task = task;
        t->session = task->session_;
        t->urlText = urlText;
        t->clock = currentClock();
        t->started = t->lastActivity = t->clock->monotonic();
        t->requestTimeout = request.hasExplicitTimeout() ? request.timeoutInterval() : config.timeoutIntervalForRequest;
        t->resourceTimeout = config.timeoutIntervalForResource;
        t->bodyCap = std::max<std::int64_t>(0, config.maximumReplyBodyBytes);
        t->secure = request.url().scheme() == "https";

        if (task->kind() == URLSessionTask::Kind::download) {
            if (task->resumeFile_) {
                t->fd = ::open(task->resumeFile_->c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
                struct stat st {};
                if (t->fd >= 0 && ::fstat(t->fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= task->resumeOffset_ &&
                    task->resumeOffset_ > 0) {
                    t->path = *task->resumeFile_;
                    t->resuming = true;
                    t->resumeOffset = task->resumeOffset_;
                } else if (t->fd >= 0) {
                    ::close(t->fd);
                    t->fd = -1;
                }
            }
            if (t->fd < 0) {
                std::string pattern = fs::temporaryFolder() + "/" + kDownloadPrefix + "XXXXXX.tmp";
                t->fd = ::mkstemps(pattern.data(), 4);
                if (t->fd < 0) {
                    deliver(task, URLError::make(URLError::cannotCreateFile, urlText), std::nullopt, std::nullopt);
                    return;
                }
                ::fchmod(t->fd, 0600);
                t->path = pattern;
            }
        }

        CURL* easy = curl_easy_init();
        t->easy = easy;
        curl_easy_setopt(easy, CURLOPT_URL, urlText.c_str());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Once on https, every redirect stays on https; plain http stays on plain http.
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, t->secure ? "https" : "http");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        std::string trusted = trustedCertificates();
        if (!trusted.empty()) {
            curl_blob blob{trusted.data(), trusted.size(), CURL_BLOB_COPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        }
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &NetTransfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &NetTransfer::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());

        const std::string& method = request.httpMethod();
        if (request.httpBody()) t->body.assign(request.httpBody()->begin(), request.httpBody()->end());
        if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (method == "POST" || ((method != "GET") && request.httpBody())) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t->body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t->body.data());
            if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (method != "GET") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        auto add = [&](const std::string& name, const std::string& value) {
            // A line break would end the field early and let the rest pass as headers of its own.
            if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) return;
            // curl drops a field whose value is blank unless it is written "Name;".
            std::string line = trim(value).empty() ? name + ";" : name + ": " + value;
            t->headerList = curl_slist_append(t->headerList, line.c_str());
        };
        for (const auto& [name, value] : request.allHTTPHeaderFields()) add(name, value);
        if (config.httpShouldSetCookies && !request.value("Cookie"))
            if (auto cookies = HTTPCookieStorage::shared().cookieHeader(request.url())) add("Cookie", *cookies);
        if (t->resuming) {
            add("Range", "bytes=" + std::to_string(t->resumeOffset) + "-");
            add("If-Range", task->resumeValidator_);
        }
        t->headerList = curl_slist_append(t->headerList, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headerList);

        curl_multi_add_handle(multi_, easy);
        NetTransfer* raw = t.get();
        transfers_[task.get()] = std::move(t);
        armTimers(*raw);
    }

    void armTimers(NetTransfer& t) {
        std::weak_ptr<NetEngine> weak = weak_from_this();
        auto fire = [weak] {
            if (auto self = weak.lock()) self->submit({Command::checkTimers, nullptr, {}});
        };
        double now = t.clock->monotonic();
        if (t.idleTimer) t.clock->cancel(t.idleTimer);
        if (t.resourceTimer) t.clock->cancel(t.resourceTimer);
        t.idleTimer = t.clock->schedule(std::max(0.0, t.lastActivity + t.requestTimeout - now), fire);
        t.resourceTimer = t.clock->schedule(std::max(0.0, t.started + t.resourceTimeout - now), fire);
    }

    void checkTimers() {
        std::vector<URLSessionTask*> late;
        for (auto& [task, t] : transfers_) {
            double now = t->clock->monotonic();
            constexpr double kSlack = 1e-6;
            if (now + kSlack >= t->lastActivity + t->requestTimeout || now + kSlack >= t->started + t->resourceTimeout)
                late.push_back(task);
            else
                armTimers(*t);
        }
        for (auto* task : late) end(task, URLError::make(URLError::timedOut, task->request_.url().absoluteString()), false);
    }

    void cancelForResume(Command& c) {
        auto it = transfers_.find(c.task.get());
        auto session = c.task->session_;
        auto callback = std::move(c.resumeCallback);
        if (it == transfers_.end()) {
            session->delegateQueue()->async([callback] { if (callback) callback(std::nullopt); });
            return;
        }
        NetTransfer& t = *it->second;
        std::optional<Data> resumeData;
        if (t.response && t.bodyStarted && !t.failure && t.fileOffset + t.written > 0) {
            int status = t.response->statusCode();
            auto validator = t.response->value("ETag");
            if (!validator) validator = t.response->value("Last-Modified");
            if ((status == 200 || status == 206) && validator) {
                const URLRequest& r = c.task->request_;
                boost::json::array headers;
                for (const auto& [n, v] : r.allHTTPHeaderFields()) headers.push_back(boost::json::array{n.c_str(), v.c_str()});
                boost::json::object o;
                o["url"] = r.url().absoluteString();
                o["method"] = r.httpMethod();
                o["headers"] = headers;
                o["cachePolicy"] = int(r.cachePolicy());
                if (r.hasExplicitTimeout()) o["timeout"] = r.timeoutInterval();
                o["file"] = t.path;
                o["offset"] = t.fileOffset + t.written;
                o["validator"] = *validator;
                std::string text = boost::json::serialize(o);
                resumeData = Data(text.begin(), text.end());
            }
        }
        session->delegateQueue()->async([callback, resumeData] { if (callback) callback(resumeData); });
        Error error = URLError::make(URLError::cancelled, t.urlText);
        if (resumeData) error.userInfo[URLError::kResumeDataKey] = *resumeData;
        end(c.task.get(), error, resumeData.has_value());
    }

    // Takes the transfer out of curl and the list, its timers and file closed.
    std::unique_ptr<NetTransfer> takeOut(URLSessionTask* key) {
        auto it = transfers_.find(key);
        if (it == transfers_.end()) return nullptr;
        std::unique_ptr<NetTransfer> t = std::move(it->second);
        transfers_.erase(it);
        curl_multi_remove_handle(multi_, t->easy);
        curl_easy_cleanup(t->easy);
        t->easy = nullptr;
        if (t->idleTimer) t->clock->cancel(t->idleTimer);
        if (t->resourceTimer) t->clock->cancel(t->resourceTimer);
        if (t->fd >= 0) {
            ::close(t->fd);
            t->fd = -1;
        }
        return t;
    }

    // Drops the kept part and asks for the whole file, once per task.
    void startOver(URLSessionTask* key) {
        std::unique_ptr<NetTransfer> t = takeOut(key);
        if (!t) return;
        ::unlink(t->path.c_str());
        auto task = t->task;
        log("Download task " + std::to_string(task->identifier_) + " starts over: the file on the server changed");
        task->startedOver_ = true;
        task->resumeFile_.reset();
        task->resumeOffset_ = 0;
        task->received_ = 0;
        start(task);
    }

    // Takes the transfer out and reports it; an error drops the file unless it is kept to resume.
    void end(URLSessionTask* key, std::optional<Error> error, bool keepFile) {
        std::unique_ptr<NetTransfer> t = takeOut(key);
        if (!t) return;
        std::optional<std::string> file;
        if (t->task->kind() == URLSessionTask::Kind::download) {
            if (error && !keepFile) ::unlink(t->path.c_str());
            if (!error) file = t->path;
        }
        std::optional<Data> data;
        if (!error) data = t->takeBody();
        deliver(t->task, std::move(error), std::move(data), file);
    }

    void finish(URLSessionTask* key, CURLcode rc) {
        auto it = transfers_.find(key);
        if (it == transfers_.end()) return;
        NetTransfer& t = *it->second;
        if (t.startOver) return startOver(key);
        std::optional<Error> error = t.failure;
        if (!error && rc != CURLE_OK) error = URLError::make(codeFor(rc), t.urlText);
        if (!error && !t.bodyStarted) {
            t.bodyStarted = true;
            t.buildResponse();
            if (key->kind() == URLSessionTask::Kind::download && !t.beginFileBody()) {
                if (t.startOver) return startOver(key);
                error = t.failure;
            }
        }
        end(key, error, false);
    }

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::vector<Command> commands_;
    bool threadRunning_ = false;
    std::map<URLSessionTask*, std::unique_ptr<NetTransfer>> transfers_;
};

// ---------------------------------------------------------------------------------------------
// Tasks

URLSessionTask::URLSessionTask(Kind kind, std::shared_ptr<URLSession> session, URLRequest request)
    : kind_(kind), identifier_(session->nextTaskId_++), request_(std::move(request)), session_(std::move(session)) {}

URLSessionTask::~URLSessionTask() = default;

std::shared_ptr<HTTPURLResponse> URLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

std::optional<Error> URLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void URLSessionTask::resume() {
    State expected = State::suspended;
    if (!state_.compare_exchange_strong(expected, State::running)) return;
    session_->engine_->submit({NetEngine::Command::start, shared_from_this(), {}});
}

void URLSessionTask::cancel() {
    State expected = State::suspended;
    if (state_.compare_exchange_strong(expected, State::canceling)) {
        NetEngine::deliver(shared_from_this(), URLError::make(URLError::cancelled, request_.url().absoluteString()),
                           std::nullopt, std::nullopt);
        return;
    }
    expected = State::running;
    if (state_.compare_exchange_strong(expected, State::canceling))
        session_->engine_->submit({NetEngine::Command::cancel, shared_from_this(), {}});
}

void URLSessionDownloadTask::cancelByProducingResumeData(std::function<void(std::optional<Data>)> callback) {
    State expected = State::running;
    if (state_.compare_exchange_strong(expected, State::canceling)) {
        session_->engine_->submit({NetEngine::Command::cancelForResume, shared_from_this(), std::move(callback)});
        return;
    }
    cancel();
    session_->delegateQueue()->async([callback] { if (callback) callback(std::nullopt); });
}

// ---------------------------------------------------------------------------------------------
// Sessions

URLSession::URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                       std::shared_ptr<DispatchQueue> delegateQueue)
    : configuration_(std::move(configuration)),
      delegateQueue_(delegateQueue ? std::move(delegateQueue) : DispatchQueue::serial("URLSession delegate queue")),
      engine_(std::make_shared<NetEngine>(configuration_)),
      delegate_(std::move(delegate)) {}

URLSession::~URLSession() = default;

std::shared_ptr<URLSession> URLSession::shared() {
    // Never destroyed: tasks may still run while the process exits.
    static auto* session = new std::shared_ptr<URLSession>(make(URLSessionConfiguration::defaultConfiguration()));
    return *session;
}

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration,
                                             std::shared_ptr<URLSessionDelegate> delegate,
                                             std::shared_ptr<DispatchQueue> delegateQueue) {
    return std::shared_ptr<URLSession>(new URLSession(std::move(configuration), std::move(delegate), std::move(delegateQueue)));
}

std::shared_ptr<URLSessionDelegate> URLSession::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void URLSession::registerTask(const std::shared_ptr<URLSessionTask>& task) {
    std::lock_guard lock(mutex_);
    std::erase_if(tasks_, [](const auto& w) {
        auto t = w.lock();
        return !t || t->state() == URLSessionTask::State::completed;
    });
    tasks_.push_back(task);
}

std::vector<std::shared_ptr<URLSessionTask>> URLSession::liveTasks() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<URLSessionTask>> out;
    for (const auto& w : tasks_)
        if (auto t = w.lock(); t && t->state() != URLSessionTask::State::completed) out.push_back(t);
    return out;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, DataCompletion completion) {
    if (request.cachePolicy() == URLRequest::CachePolicy::useProtocolCachePolicy)
        request.setCachePolicy(configuration_.requestCachePolicy);
    auto task = std::make_shared<URLSessionDataTask>(shared_from_this(), std::move(request));
    task->dataCompletion_ = std::move(completion);
    registerTask(task);
    return task;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(const URL& url, DataCompletion completion) {
    return dataTask(URLRequest(url), std::move(completion));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(URLRequest request, DownloadCompletion completion) {
    if (request.cachePolicy() == URLRequest::CachePolicy::useProtocolCachePolicy)
        request.setCachePolicy(configuration_.requestCachePolicy);
    auto task = std::make_shared<URLSessionDownloadTask>(shared_from_this(), std::move(request));
    task->downloadCompletion_ = std::move(completion);
    registerTask(task);
    return task;
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const URL& url, DownloadCompletion completion) {
    return downloadTask(URLRequest(url), std::move(completion));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const Data& resumeData, DownloadCompletion completion) {
    auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(resumeData.data()), resumeData.size()));
    if (!parsed || !parsed->is_object()) return nullptr;
    const auto& o = parsed->as_object();
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto* v = o.if_contains(key);
        if (!v || !v->is_string()) return std::nullopt;
        return std::string(v->as_string());
    };
    auto urlText = text("url");
    auto url = urlText ? URL::fromString(*urlText) : std::nullopt;
    if (!url) return nullptr;
    URLRequest request(*url);
    if (auto method = text("method")) request.setHTTPMethod(*method);
    if (auto* p = o.if_contains("cachePolicy"); p && p->is_int64())
        request.setCachePolicy(URLRequest::CachePolicy(std::clamp<std::int64_t>(p->as_int64(), 0, 5)));
    if (auto* p = o.if_contains("timeout"); p && p->is_number()) request.setTimeoutInterval(p->to_number<double>());
    if (auto* h = o.if_contains("headers"); h && h->is_array()) {
        for (const auto& pair : h->as_array()) {
            if (!pair.is_array() || pair.as_array().size() != 2 || !pair.as_array()[0].is_string() ||
                !pair.as_array()[1].is_string())
                continue;
            request.setValue(std::string(pair.as_array()[1].as_string()), std::string(pair.as_array()[0].as_string()));
        }
    }
    auto task = downloadTask(std::move(request), std::move(completion));
    // Only a file this process could have left in the temporary folder is taken up again.
    auto file = text("file");
    auto validator = text("validator");
    auto* offset = o.if_contains("offset");
    if (file && validator && offset && offset->is_int64() && offset->as_int64() > 0) {
        auto slash = file->rfind('/');
        std::string folder = slash == std::string::npos ? "" : file->substr(0, slash);
        std::string name = slash == std::string::npos ? *file : file->substr(slash + 1);
        if (folder == fs::temporaryFolder() && fs::isSafePathComponent(name) && name.starts_with(kDownloadPrefix)) {
            task->resumeFile_ = *file;
            task->resumeOffset_ = offset->as_int64();
            task->resumeValidator_ = *validator;
        }
    }
    return task;
}

void URLSession::getAllTasks(std::function<void(std::vector<std::shared_ptr<URLSessionTask>>)> callback) {
    auto self = shared_from_this();
    delegateQueue_->async([self, callback] { callback(self->liveTasks()); });
}

void URLSession::getTasks(std::function<void(std::vector<std::shared_ptr<URLSessionDataTask>>,
                                             std::vector<std::shared_ptr<URLSessionDownloadTask>>)> callback) {
    auto self = shared_from_this();
    delegateQueue_->async([self, callback] {
        std::vector<std::shared_ptr<URLSessionDataTask>> data;
        std::vector<std::shared_ptr<URLSessionDownloadTask>> downloads;
        for (auto& t : self->liveTasks()) {
            if (t->kind() == URLSessionTask::Kind::data) data.push_back(std::static_pointer_cast<URLSessionDataTask>(t));
            else downloads.push_back(std::static_pointer_cast<URLSessionDownloadTask>(t));
        }
        callback(std::move(data), std::move(downloads));
    });
}

void URLSession::taskDidEnd() {
    bool report = false;
    {
        std::lock_guard lock(mutex_);
        if (!invalidating_ || reportedInvalid_) return;
        report = true;
        for (const auto& w : tasks_)
            if (auto t = w.lock(); t && t->state() != URLSessionTask::State::completed) report = false;
        if (report) reportedInvalid_ = true;
    }
    if (report) reportInvalid();
}

void URLSession::reportInvalid() {
    auto self = shared_from_this();
    delegateQueue_->async([self] {
        std::shared_ptr<URLSessionDelegate> delegate;
        {
            std::lock_guard lock(self->mutex_);
            delegate = std::move(self->delegate_);
            self->delegate_ = nullptr;
        }
        if (delegate) delegate->didBecomeInvalid(*self, std::nullopt);
    });
}

void URLSession::finishTasksAndInvalidate() {
    {
        std::lock_guard lock(mutex_);
        invalidating_ = true;
    }
    auto self = shared_from_this();
    delegateQueue_->async([self] { self->taskDidEnd(); });
}

void URLSession::invalidateAndCancel() {
    {
        std::lock_guard lock(mutex_);
        invalidating_ = true;
    }
    for (auto& t : liveTasks()) t->cancel();
    auto self = shared_from_this();
    delegateQueue_->async([self] { self->taskDidEnd(); });
}

void URLSession::addTrustedCertificates(const std::string& pemPath) {
    auto text = fs::readText(pemPath);
    if (!text) return;
    std::lock_guard lock(gTrustMutex);
    gExtraCertificates += *text + "\n";
}

}  // namespace plat
