/*
 * Runs a session's HTTP transfers on a detached worker thread that drives one curl multi handle.
 * Callers queue commands; the worker takes the queue, acts on each command, lets curl move data,
 * finishes the transfers curl reports as done and waits up to a second before the next round.
 * Running transfers sit in a map keyed by task, and a transfer is taken out of it, with its
 * handle, timers and file released, before its outcome goes to the session's delegate queue.
 * Timers touch no transfer themselves but queue a check. The added certificates are shared by the
 * whole process under their own mutex.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "net/HTTPCookieStorage.h"
#include "net/NetEngine.h"

namespace plat {

namespace {

void initCurl() {
    // Every engine's constructor comes here, perhaps on several threads at once; call_once makes
    // the others wait until curl's global setup is complete.
    static std::once_flag flag;
    std::call_once(flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::mutex gTrustMutex;
std::string gExtraCertificates;
// Read at most once per process. An empty string records that the attempt was made and gave
// nothing, so later transfers don't repeat it.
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
    // The line break keeps the last line of the system's file from running into the first added
    // certificate when that file lacks a final newline.
    return *gSystemCertificates + "\n" + gExtraCertificates;
}

// Codes not listed become unknown. A callback that refuses data also ends in CURLE_WRITE_ERROR,
// but finish prefers the failure the transfer recorded, so this mapping serves the cases without
// one.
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

// The result of unlink is ignored on purpose: a receiver may already have moved the file away.
void NetEngine::removeFileIfPresent(const std::string& path) { ::unlink(path.c_str()); }

NetEngine::NetEngine(const URLSessionConfiguration& configuration) {
    initCurl();
    multi_ = curl_multi_init();
    // curl reads 0 as no limit, so a configured 0 or negative number becomes 1.
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, long(std::max(1, configuration.httpMaximumConnectionsPerHost)));
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, long(CURLPIPE_NOTHING));
}

// The worker holds a shared pointer to the engine, so this cannot run while the loop does. Each
// easy handle leaves the multi handle before either is cleaned up, and the header lists, which the
// handles point to, are freed after that with the transfers.
NetEngine::~NetEngine() {
    for (auto& [task, t] : transfers_) {
        curl_multi_remove_handle(multi_, t->easy);
        curl_easy_cleanup(t->easy);
    }
    transfers_.clear();
    curl_multi_cleanup(multi_);
}

void NetEngine::submit(Command command) {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
    // The flag changes under the same mutex here and in run, so a command is either seen by the
    // present worker or starts a new one; it can't fall between the two.
    if (!threadRunning_) {
        threadRunning_ = true;
        // The captured pointer keeps the engine alive until run returns. It requires that the
        // engine is owned by a shared_ptr.
        std::thread([self = shared_from_this()] { self->run(); }).detach();
    } else {
        // Ends the worker's poll early; without it the command could wait up to a second. This is
        // a multi call that curl allows from another thread.
        curl_multi_wakeup(multi_);
    }
}

// Called from start when a task fails before it has a transfer, and from end otherwise. A
// completion handler takes precedence: the delegate hears of the outcome only if the task has no
// handler.
void NetEngine::deliver(const std::shared_ptr<URLSessionTask>& task, std::optional<Error> error, std::optional<Data> data, std::optional<std::string> file) {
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
            // The handlers are taken out under the lock but called after it is released, so they
            // may use the task freely. Clearing the task's own copies also breaks the cycle that
            // arises when a handler captures its task.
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
                // The file lasts only for the duration of this call, so the delegate must move or
                // copy it before returning; it is gone when didComplete runs.
                if (haveFile) delegate->didFinishDownloading(*session, download, *file);
                if (haveFile) removeFileIfPresent(*file);
                delegate->didComplete(*session, *task, error);
            }
            // Serves the handler's case and the case with no receiver. After a delegate the file
            // is already gone and the call has no effect.
            if (haveFile) removeFileIfPresent(*file);
        }
        session->taskDidEnd();
    });
}

void NetEngine::run() {
    for (;;) {
        std::vector<Command> commands;
        {
            std::lock_guard lock(mutex_);
            commands.swap(commands_);
            // Both tests and the clearing of the flag happen in one locked section; releasing the
            // lock between them would let a command arrive that no worker picks up.
            if (commands.empty() && transfers_.empty()) {
                threadRunning_ = false;
                return;
            }
        }
        // Handled outside the lock, so submit isn't held up meanwhile and may itself be called
        // from here without deadlock.
        for (auto& c : commands) handle(c);
        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            NetTransfer* raw = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
            // The result is copied before finish, because removing the handle from the multi
            // handle invalidates the message.
            CURLcode rc = msg->data.result;
            if (raw) finish(raw->task.get(), rc);
        }
        // Skipped once the last transfer has ended, so that the next round can leave at once or
        // take up new commands.
        if (!transfers_.empty()) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
}

void NetEngine::handle(Command& c) {
    switch (c.kind) {
        case Command::start: start(c.task); break;
        case Command::cancel:
            // A task without a transfer has already been reported or hasn't started, so the cancel
            // is dropped rather than reported a second time. Commands run in order, so a start
            // queued earlier has been dealt with.
            if (transfers_.count(c.task.get()))
                end(c.task.get(), URLError::make(URLError::cancelled, c.task->request_.url().absoluteString()), false);
            break;
        case Command::cancelForResume: cancelForResume(c); break;
        case Command::checkTimers: checkTimers(); break;
    }
}

// Each early return has delivered a failure first, so the task's callbacks still run. Past those
// checks the transfer goes into the map and to curl, and its end is reported through finish or
// end.
void NetEngine::start(const std::shared_ptr<URLSessionTask>& task) {
    const URLRequest& request = task->request_;
    const URLSessionConfiguration& config = task->session_->configuration();
    std::string urlText = request.url().absoluteString();
    if (task->presetFailure_) {
        deliver(task, task->presetFailure_, std::nullopt, std::nullopt);
        return;
    }
    if (!request.url().isHTTP() || request.url().host().empty()) {
        deliver(task, URLError::make(URLError::unsupportedURL, urlText), std::nullopt, std::nullopt);
        return;
    }
    auto t = std::make_unique<NetTransfer>();
    t->task = task;
    t->session = task->session_;
    t->urlText = urlText;
    t->clock = currentClock();
    // The idle limit counts from lastActivity, which the callbacks move forward, and the resource
    // limit from started, which stays put.
    t->started = t->lastActivity = t->clock->monotonic();
    t->requestTimeout = request.hasExplicitTimeout() ? request.timeoutInterval() : config.timeoutIntervalForRequest;
    t->resourceTimeout = config.timeoutIntervalForResource;
    // A negative cap becomes 0, which refuses the first byte of a body.
    t->bodyCap = std::max<std::int64_t>(0, config.maximumReplyBodyBytes);
    t->downloadCap = std::max<std::int64_t>(0, config.maximumDownloadBytes);
    t->secure = request.url().scheme() == "https";

    if (task->kind() == URLSessionTask::Kind::download) {
        if (task->resumeFile_) {
            // O_NOFOLLOW makes the open fail if the path names a symbolic link.
            t->fd = ::open(task->resumeFile_->c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            struct stat st {};
            // With an offset of 500, a file of 480 bytes is rejected and the whole download begins
            // in a new file. One of 520 bytes is accepted, and beginFileBody later cuts it to 500.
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
            // The 4 is the length of ".tmp"; the six X before it are replaced in place, so pattern
            // then holds the real name.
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
    // The raw pointer stays good when the unique_ptr moves into the map, since the transfer itself
    // doesn't move. run uses it to get from a finished handle to its task.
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
        // The blob replaces curl's default file, which is why the text includes the system's
        // authorities. It must be copied, as the string is gone when this function returns.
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
        // The explicit size lets a body contain zero bytes and gives a POST without a body a
        // length of 0.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t->body.size()));
        // curl keeps this pointer without copying, so body must not change while the handle
        // exists.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t->body.data());
        // The POST options carry the body and only the method word is replaced, as for a PUT.
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // A field that is refused here is left out without failing the request.
    auto add = [&](const std::string& name, const std::string& value) {
        // A line break would end the field early and let the rest pass as headers of its own.
        if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) return;
        // curl drops a field whose value is blank unless it is written "Name;".
        std::string line = trimHeaderSpace(value).empty() ? name + ";" : name + ": " + value;
        t->headerList = curl_slist_append(t->headerList, line.c_str());
    };
    for (const auto& [name, value] : request.allHTTPHeaderFields()) add(name, value);
    // A Cookie field set on the request itself wins over the store.
    if (config.httpShouldSetCookies && !request.value("Cookie"))
        if (auto cookies = HTTPCookieStorage::shared().cookieHeader(request.url())) add("Cookie", *cookies);
    if (t->resuming) {
        // An offset of 500 asks for "bytes=500-". If-Range has the server send the whole file with
        // status 200 when the validator no longer matches; beginFileBody checks what really came.
        add("Range", "bytes=" + std::to_string(t->resumeOffset) + "-");
        add("If-Range", task->resumeValidator_);
    }
    // A name without a value stops curl from sending its own "Expect: 100-continue" and waiting
    // for the answer. It bypasses add, which would turn it into "Expect;", a field sent empty.
    t->headerList = curl_slist_append(t->headerList, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headerList);

    curl_multi_add_handle(multi_, easy);
    NetTransfer* raw = t.get();
    transfers_[task.get()] = std::move(t);
    armTimers(*raw);
}

// Activity doesn't re-arm the timers. With a limit of 60 seconds and data arriving at 40, the
// timer still fires at 60; checkTimers then finds the deadline at 100 and arms it for the
// remaining 40. The callback holds a weak pointer, so a pending timer doesn't keep the engine
// alive.
void NetEngine::armTimers(NetTransfer& t) {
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

void NetEngine::checkTimers() {
    // Collected first and ended afterwards, because end erases from the map being walked.
    std::vector<URLSessionTask*> late;
    for (auto& [task, t] : transfers_) {
        double now = t->clock->monotonic();
        // A timer that fires a rounding error early counts as due instead of being armed again for
        // almost no time.
        constexpr double kSlack = 1e-6;
        if (now + kSlack >= t->lastActivity + t->requestTimeout || now + kSlack >= t->started + t->resourceTimeout)
            late.push_back(task);
        else
            armTimers(*t);
    }
    for (auto* task : late) end(task, URLError::make(URLError::timedOut, task->request_.url().absoluteString()), false);
}

// The callback runs in every case, with nothing when the transfer can't be resumed. It is queued
// before end queues the task's completion.
void NetEngine::cancelForResume(Command& c) {
    auto it = transfers_.find(c.task.get());
    auto session = c.task->session_;
    auto callback = std::move(c.resumeCallback);
    if (it == transfers_.end()) {
        session->delegateQueue()->async([callback] { if (callback) callback(std::nullopt); });
        return;
    }
    NetTransfer& t = *it->second;
    std::optional<Data> resumeData;
    // Resuming needs a known reply, no recorded failure and at least one byte in the file.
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
            // Counts from the start of the file: a transfer that resumed at 500 and wrote 300 more
            // gives 800.
            o["offset"] = t.fileOffset + t.written;
            o["validator"] = *validator;
            std::string text = boost::json::serialize(o);
            resumeData = Data(text.begin(), text.end());
        }
    }
    session->delegateQueue()->async([callback, resumeData] { if (callback) callback(resumeData); });
    Error error = URLError::make(URLError::cancelled, t.urlText);
    if (resumeData) error.userInfo[URLError::kResumeDataKey] = *resumeData;
    // The file survives only if resume data now refers to it.
    end(c.task.get(), error, resumeData.has_value());
}

// Returns null when the task has no transfer, which makes end and startOver do nothing and so
// prevents a second report.
std::unique_ptr<NetTransfer> NetEngine::takeOut(URLSessionTask* key) {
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
        // Keeps the destructor from closing the number again, when it may already belong to
        // another open file.
        t->fd = -1;
    }
    return t;
}

void NetEngine::startOver(URLSessionTask* key) {
    std::unique_ptr<NetTransfer> t = takeOut(key);
    if (!t) return;
    ::unlink(t->path.c_str());
    auto task = t->task;
    log("Download task " + std::to_string(task->identifier_) + " starts over: the file on the server changed");
    // Limits this to one retry: a second mismatch would be a failure in beginFileBody. With the
    // resume file cleared, start makes a new file and sends no Range, and both time limits begin
    // anew.
    task->startedOver_ = true;
    task->resumeFile_.reset();
    task->resumeOffset_ = 0;
    task->received_ = 0;
    start(task);
}

void NetEngine::end(URLSessionTask* key, std::optional<Error> error, bool keepFile) {
    std::unique_ptr<NetTransfer> t = takeOut(key);
    if (!t) return;
    std::optional<std::string> file;
    if (t->task->kind() == URLSessionTask::Kind::download) {
        if (error && !keepFile) ::unlink(t->path.c_str());
        // On success the file stays on disk for deliver, which removes it once the receiver has
        // returned.
        if (!error) file = t->path;
    }
    std::optional<Data> data;
    if (!error) data = t->takeBody();
    deliver(t->task, std::move(error), std::move(data), file);
}

void NetEngine::finish(URLSessionTask* key, CURLcode rc) {
    auto it = transfers_.find(key);
    if (it == transfers_.end()) return;
    NetTransfer& t = *it->second;
    // Comes before any look at rc: the callback that asked for the restart stopped curl by
    // returning 0, so rc holds a write error. The recorded failure goes ahead of rc for the same
    // reason.
    if (t.startOver) return startOver(key);
    std::optional<Error> error = t.failure;
    if (!error && rc != CURLE_OK) error = URLError::make(codeFor(rc), t.urlText);
    // A reply with an empty body doesn't reach onBody, so its response is built here, while the
    // curl handle still exists. For a download this also checks the status and cuts the file to
    // its starting length.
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

// Affects transfers started afterwards; running ones have their own copy. A file that can't be
// read changes nothing.
void URLSession::addTrustedCertificates(const std::string& pemPath) {
    auto text = fs::readText(pemPath);
    if (!text) return;
    std::lock_guard lock(gTrustMutex);
    gExtraCertificates += *text + "\n";
}

std::string URLSession::addedTrustedCertificates() {
    std::lock_guard lock(gTrustMutex);
    return gExtraCertificates;
}

}  // namespace plat
