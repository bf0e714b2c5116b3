/*
 * Makes the tasks of a session, moves them between states and winds the session down, while
 * transfers are handed to NetEngine as commands. A task starts suspended, and resume and both ways
 * of cancelling claim the next state by compare-and-exchange, so of several racing callers one
 * sends the command. Tasks hold their session strongly and the session holds them weakly.
 * Invalidation sets a flag, after which taskDidEnd reports once no live task is left. The
 * session's mutex guards the delegate, the task list and the invalidation flags, and is not held
 * while callbacks run.
 */
#include "net/URLSession.h"

#include <algorithm>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "net/NetEngine.h"

namespace plat {

// The code selects the text and is stored beside it. The switch has no default, so a number cast
// to Code that is not listed leaves the text empty.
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
    // Without an address the key is left out altogether, so a reader of userInfo must allow for
    // its absence.
    if (!failingURL.empty()) error.userInfo[kFailingURLKey] = failingURL;
    return error;
}

URLSessionConfiguration URLSessionConfiguration::background(std::string identifier) {
    URLSessionConfiguration c;
    c.identifier = std::move(identifier);
    return c;
}

// ---------------------------------------------------------------------------------------------
// Tasks

URLSessionTask::URLSessionTask(Kind kind, std::shared_ptr<URLSession> session, URLRequest request)
    : kind_(kind), identifier_(session->nextTaskId_++), request_(std::move(request)), session_(std::move(session)) {}

URLSessionTask::~URLSessionTask() = default;

// Hands out a second owner of the response, taken under the task's own mutex, so it stays valid
// for the caller even if the task is released.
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
    // A second resume, or one after cancel, finds another state and does nothing, so a task is
    // started at most once. The command carries a shared pointer, which keeps the task alive while
    // it waits even if the caller drops it.
    if (!state_.compare_exchange_strong(expected, State::running)) return;
    session_->engine_->submit({NetEngine::Command::start, shared_from_this(), {}});
}

// A suspended task was not handed to the engine, so its cancellation is delivered directly; a
// running one is cancelled by a command. In the states canceling and completed both exchanges fail
// and nothing happens.
void URLSessionTask::cancel() {
    State expected = State::suspended;
    if (state_.compare_exchange_strong(expected, State::canceling)) {
        NetEngine::deliver(shared_from_this(), URLError::make(URLError::cancelled, request_.url().absoluteString()),
                           std::nullopt, std::nullopt);
        return;
    }
    // The failed exchange wrote the actual state into expected, so it has to be set again. Trying
    // suspended first and running second also catches a task that another thread resumes between
    // the two attempts; the reverse order would miss it.
    expected = State::running;
    if (state_.compare_exchange_strong(expected, State::canceling))
        session_->engine_->submit({NetEngine::Command::cancel, shared_from_this(), {}});
}

// A running task alone can yield resume data: the callback travels with the command and is left
// for the engine to answer.
void URLSessionDownloadTask::cancelByProducingResumeData(std::function<void(std::optional<Data>)> callback) {
    State expected = State::running;
    if (state_.compare_exchange_strong(expected, State::canceling)) {
        session_->engine_->submit({NetEngine::Command::cancelForResume, shared_from_this(), std::move(callback)});
        return;
    }
    // In the other states cancel() does whatever is still possible, and the callback gets nullopt.
    // It is queued rather than called here, so the caller gets its answer on the delegate queue on
    // this path too.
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
    // The constructor is private, which rules out make_shared. A session has to be owned by a
    // shared_ptr, as its methods rely on shared_from_this.
    return std::shared_ptr<URLSession>(new URLSession(std::move(configuration), std::move(delegate), std::move(delegateQueue)));
}

// Null when no delegate was given, and again once the invalidation has been reported. The returned
// pointer keeps the delegate alive for the caller after the lock is gone.
std::shared_ptr<URLSessionDelegate> URLSession::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void URLSession::registerTask(const std::shared_ptr<URLSessionTask>& task) {
    std::lock_guard lock(mutex_);
    // Entries of released and completed tasks are dropped here, whenever a new task is added;
    // otherwise the list of a long-lived session would grow with every request.
    std::erase_if(tasks_, [](const auto& w) {
        auto t = w.lock();
        return !t || t->state() == URLSessionTask::State::completed;
    });
    tasks_.push_back(task);
}

// Suspended and canceling tasks count as live. The result owns its tasks, so callers can use them
// after the mutex is released.
std::vector<std::shared_ptr<URLSessionTask>> URLSession::liveTasks() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<URLSessionTask>> out;
    for (const auto& w : tasks_)
        if (auto t = w.lock(); t && t->state() != URLSessionTask::State::completed) out.push_back(t);
    return out;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, DataCompletion completion) {
    // useProtocolCachePolicy, the default of a request, is read as "not chosen" and gives way to
    // the session's policy. A request therefore cannot insist on it in a session configured
    // otherwise.
    if (request.cachePolicy() == URLRequest::CachePolicy::useProtocolCachePolicy)
        request.setCachePolicy(configuration_.requestCachePolicy);
    auto task = std::make_shared<URLSessionDataTask>(shared_from_this(), std::move(request));
    // The handler is in place before the task is registered or returned, so nobody can resume or
    // find the task without it.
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

// With no expected address, any readable resume data is accepted, and unreadable data gives a null
// task.
std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const Data& resumeData, DownloadCompletion completion) {
    return resumedTask(resumeData, nullptr, std::move(completion));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const Data& resumeData, const URL& expected,
                                                                 DownloadCompletion completion) {
    return resumedTask(resumeData, &expected, std::move(completion));
}

// Rebuilds the request from the JSON of the resume data, makes an ordinary download task of it,
// and then attaches the kept file if its details hold up. Data without a usable address leads to a
// fresh download of the expected address, or to null when there is none.
std::shared_ptr<URLSessionDownloadTask> URLSession::resumedTask(const Data& resumeData, const URL* expected,
                                                                DownloadCompletion completion) {
    // Moves the completion handler away, so it may run once at most; each path that calls it
    // returns right after.
    auto fresh = [&] { return expected ? downloadTask(*expected, std::move(completion)) : nullptr; };
    auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(resumeData.data()), resumeData.size()));
    if (!parsed || !parsed->is_object()) return fresh();
    const auto& o = parsed->as_object();
    auto text = [&](const char* key) { return json::textAt(o, key); };
    auto urlText = text("url");
    auto url = urlText ? URL::fromString(*urlText) : std::nullopt;
    if (!url) return fresh();
    if (expected && !(*url == *expected)) {
        // Going on with it would fetch another file than the one its owner waits for.
        auto task = fresh();
        // The expected address is known on this branch, so fresh() gave a real task. The failure
        // is stored before the caller gets the task and can resume it.
        task->presetFailure_ = URLError::make(URLError::badURL, expected->absoluteString());
        task->presetFailure_->description = "The resume data is for another address than this download's.";
        return task;
    }
    URLRequest request(*url);
    if (auto method = text("method")) request.setHTTPMethod(*method);
    // The number is clamped to the enum's range before the cast: 9 becomes 5 and -3 becomes 0. A
    // result of 0 is then replaced by the session's policy in downloadTask.
    if (auto* p = o.if_contains("cachePolicy"); p && p->is_int64())
        request.setCachePolicy(URLRequest::CachePolicy(std::clamp<std::int64_t>(p->as_int64(), 0, 5)));
    if (auto* p = o.if_contains("timeout"); p && p->is_number()) request.setTimeoutInterval(p->to_number<double>());
    if (auto* h = o.if_contains("headers"); h && h->is_array()) {
        for (const auto& pair : h->as_array()) {
            // A malformed pair is skipped and the rest are still used. Names that repeat are
            // merged by setValue, where the last value wins.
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
    // File, validator and a positive offset are needed together: without the validator there is no
    // telling whether the kept bytes still belong to the file on the server, and at offset 0 there
    // is nothing to continue.
    if (file && validator && offset && offset->is_int64() && offset->as_int64() > 0) {
        // Splits at the last slash: "/tmp/a/part" gives the folder "/tmp/a" and the name "part".
        auto slash = file->rfind('/');
        std::string folder = slash == std::string::npos ? "" : file->substr(0, slash);
        std::string name = slash == std::string::npos ? *file : file->substr(slash + 1);
        // The folder is compared as text, so another spelling of the same folder does not match.
        // If a check fails, the task is still returned with the restored request, but without a
        // file to continue.
        if (folder == fs::temporaryFolder() && fs::isSafePathComponent(name) && name.starts_with(kDownloadPrefix)) {
            task->resumeFile_ = *file;
            task->resumeOffset_ = offset->as_int64();
            task->resumeValidator_ = *validator;
        }
    }
    return task;
}

// The list is made when the block runs, not at the call, so tasks that complete in between are
// left out. Capturing self keeps the session alive until then.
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
            // The static casts rest on kind(), which the constructors of the two task classes fix
            // for good; a new kind of task would need its own branch here.
            if (t->kind() == URLSessionTask::Kind::data) data.push_back(std::static_pointer_cast<URLSessionDataTask>(t));
            else downloads.push_back(std::static_pointer_cast<URLSessionDownloadTask>(t));
        }
        callback(std::move(data), std::move(downloads));
    });
}

// Decides whether an invalidated session has come to rest. It may be called at any time and any
// number of times: before invalidation, and after the report, it returns at once.
void URLSession::taskDidEnd() {
    bool report = false;
    {
        std::lock_guard lock(mutex_);
        if (!invalidating_ || reportedInvalid_) return;
        report = true;
        // A suspended task that its owner still holds counts as well, so the report waits until
        // that task is cancelled, completed or released.
        for (const auto& w : tasks_)
            if (auto t = w.lock(); t && t->state() != URLSessionTask::State::completed) report = false;
        // Set under the same lock as the check, so two tasks ending at once cannot both report.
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
            // The delegate is taken out under the lock and called after it, because a delegate
            // that calls back into the session would otherwise block on the same mutex. Letting it
            // go also breaks the cycle when the delegate owns the session.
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
    // A session with no live tasks has no task end to wait for, so the check is queued once here.
    delegateQueue_->async([self] { self->taskDidEnd(); });
}

void URLSession::invalidateAndCancel() {
    {
        std::lock_guard lock(mutex_);
        // The flag goes up before the tasks are cancelled, so the end of the last one already
        // counts towards the report.
        invalidating_ = true;
    }
    // Works on the copy from liveTasks, so the mutex is free while cancel() runs and delivers the
    // errors of suspended tasks.
    for (auto& t : liveTasks()) t->cancel();
    auto self = shared_from_this();
    delegateQueue_->async([self] { self->taskDidEnd(); });
}

}  // namespace plat
