/*
 * Runs file downloads through one lazily made URL session per manager and keeps at most one listed
 * download for a URL. Callers get a download from the manager and resume it; session callbacks
 * find it again by the task's original URL, and the task identifier separates its present task
 * from one it cancelled or replaced. State and progress reach the delegates asynchronously on the
 * main queue, while a finished file is moved within the session callback. Each download guards its
 * state, task and resume data with its own mutex, and the manager's list is reached only through a
 * serial queue. Helpers at the end build archive addresses and translate errors, progress and
 * states for callers.
 */
#include "cache/BatchDownload.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <utility>

#include "clock/Clock.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/SystemError.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "utilities/AppIdentity.h"

namespace mirelo {

namespace {

// Queues even when the caller is already on the main queue, so code that holds a lock or the list
// queue can call it without running the block there and then.
void onMain(plat::Block block) { plat::DispatchQueue::main()->async(std::move(block)); }

// The reply of a task whose status says it carries an error page, not the file.
std::shared_ptr<plat::HTTPURLResponse> refusedReply(const plat::URLSessionTask& task) {
    // A task without a reply yet counts as not refused; a status of 404 returns the response, 206
    // returns null.
    auto response = task.response();
    return response && response->statusCode() >= 400 ? response : nullptr;
}

}  // namespace

// ---- BatchDownload ----

BatchDownload::BatchDownload(std::shared_ptr<BatchManager> manager, plat::URL url)
    : manager(std::move(manager)), url(std::move(url)) {}

BatchDownloadPtr BatchDownload::self() { return std::static_pointer_cast<BatchDownload>(shared_from_this()); }

// Hands out a strong copy, so the caller can use the delegate outside the lock even if it is
// replaced meanwhile.
std::shared_ptr<BatchDownloadDelegate> BatchDownload::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void BatchDownload::setDelegate(std::shared_ptr<BatchDownloadDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

BatchDownloadState BatchDownload::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

BatchDownloadState BatchDownload::lastState() const {
    std::lock_guard lock(mutex_);
    return lastState_;
}

// Setting the same state twice leaves lastState_ equal to state_, as after a second cancel().
void BatchDownload::setState(BatchDownloadState state) {
    {
        std::lock_guard lock(mutex_);
        lastState_ = state_;
        state_ = state;
    }
    announceState();
}

void BatchDownload::announceState() {
    // The states are read when the block runs, not when it is queued. If waiting and then pausing
    // are set before the main queue gets to it, both calls report pausing with waiting as the last
    // state. The three values are copied under one lock so they belong together, and the delegate
    // is called after it is released, since it may call back into the download.
    onMain([download = self()] {
        std::shared_ptr<BatchDownloadDelegate> delegate;
        BatchDownloadState current, last;
        {
            std::lock_guard lock(download->mutex_);
            delegate = download->delegate_;
            current = download->state_;
            last = download->lastState_;
        }
        if (delegate) delegate->batchDownloadStateChanged(download, current, last);
    });
}

std::optional<plat::Data> BatchDownload::resumeData() const {
    std::lock_guard lock(mutex_);
    return resumeData_;
}

void BatchDownload::setResumeData(std::optional<plat::Data> data) {
    std::lock_guard lock(mutex_);
    resumeData_ = std::move(data);
}

// Starts or continues the transfer. Resume data takes precedence and is used up by the new task;
// otherwise the present task is reused, or a fresh one is made when there is none, as after
// cancel().
void BatchDownload::resume() {
    auto session = manager->backgroundSession();
    std::shared_ptr<plat::URLSessionDownloadTask> task, replaced;
    {
        std::lock_guard lock(mutex_);
        if (resumeData_) {
            replaced = std::move(downloadTask_);
            downloadTask_ = session->downloadTask(*resumeData_, url);
            resumeData_.reset();
        }
        if (!downloadTask_) downloadTask_ = session->downloadTask(url);
        task = downloadTask_;
    }
    // From here runs() is false for the replaced task, so a late file from it is not delivered.
    if (replaced) replaced->cancel();
    // Set before the task starts: reportProgress() moves waiting to downloading, and setting
    // waiting afterwards could overwrite that.
    setState(BatchDownloadState::waiting);
    task->resume();
}

void BatchDownload::pause(std::function<void(std::optional<plat::Data>)> completion) {
    // Must come before the task is stopped. Stopping it also makes the task report an end, and
    // endedWith() keeps the download listed only because the state is already pausing or paused.
    setState(BatchDownloadState::pausing);
    std::shared_ptr<plat::URLSessionDownloadTask> task;
    {
        std::lock_guard lock(mutex_);
        task = downloadTask_;
    }
    if (!task) return;
    task->cancelByProducingResumeData(
        [download = self(), completion = std::move(completion)](std::optional<plat::Data> data) {
            // Stored before the state turns to paused, so a delegate that resumes on that
            // notification finds the data.
            download->setResumeData(data);
            download->setState(BatchDownloadState::paused);
            if (completion) completion(std::move(data));
        });
}

void BatchDownload::cancel() {
    std::shared_ptr<plat::URLSessionDownloadTask> task;
    bool again;
    {
        std::lock_guard lock(mutex_);
        // Taking the task out makes runs() false for it and lets a later resume() begin with a new
        // one.
        task = std::move(downloadTask_);
        again = state_ == BatchDownloadState::cancelled;
    }
    // A running task still reports its end, after which the download leaves the list; otherwise it
    // leaves once the notification queued here has told its delegate. A second cancel leaves that
    // to the first.
    bool endToCome = task && task->state() != plat::URLSessionTask::State::completed;
    if (task) task->cancel();
    setState(BatchDownloadState::cancelled);
    if (endToCome || again) return;
    onMain([download = self()] {
        // Not when it was resumed again meanwhile.
        if (download->state() == BatchDownloadState::cancelled) download->manager->forget(download.get());
    });
}

// Tells whether the end of this task is the end of the download, which then leaves the list. A
// paused download stays so it can be resumed, and a replaced task does not count: with task 8 in
// place of task 7, the end of 7 gives false and that of 8 gives true. Without a task, as after
// cancel(), any end counts.
bool BatchDownload::endedWith(std::uint64_t taskIdentifier) const {
    std::lock_guard lock(mutex_);
    if (state_ == BatchDownloadState::pausing || state_ == BatchDownloadState::paused) return false;
    return !downloadTask_ || downloadTask_->taskIdentifier() == taskIdentifier;
}

// Stricter than endedWith(): a download without a task runs nothing, so a file that arrives after
// cancel() is refused.
bool BatchDownload::runs(std::uint64_t taskIdentifier) const {
    std::lock_guard lock(mutex_);
    return downloadTask_ && downloadTask_->taskIdentifier() == taskIdentifier;
}

// Leaves the list at once instead of waiting for the task's end. didComplete() then finds no
// download for the URL and makes no finish call for it.
void BatchDownload::remove() {
    cancel();
    manager->removeDownload(url);
}

void BatchDownload::reportProgress(std::int64_t written, std::int64_t expected) {
    // The transfer's bytes can still arrive after a cancel or a pause was asked for: they start a
    // download that waits, and never move one that was stopped meanwhile back to downloading.
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        if (state_ == BatchDownloadState::unknown || state_ == BatchDownloadState::waiting) {
            lastState_ = state_;
            state_ = BatchDownloadState::downloading;
            started = true;
        }
    }
    if (started) announceState();
    totalBytesExpectedToWrite_ = expected;
    totalBytesWritten_ = written;
    // An expected size below 1 means the length is not known and gives 0 instead of a division by
    // zero or a negative fraction; 50 of 200 bytes gives 0.25.
    fractionCompleted_ = expected >= 1 ? float(written) / float(expected) : 0.0f;
    // The figures are read when the block runs, so several reports queued in a row may all carry
    // the newest ones.
    onMain([download = self()] {
        if (auto delegate = download->delegate())
            delegate->batchDownloadProgress(download, download->totalBytesWritten(),
                                            download->totalBytesExpectedToWrite(),
                                            download->fractionCompleted());
    });
}

// ---- BatchManager ----

// The session holds its delegate strongly; this one holds the manager weakly, so a manager that
// is let go takes its session's callbacks with it.
class BatchManager::SessionDelegate final : public plat::URLSessionDelegate {
public:
    explicit SessionDelegate(std::weak_ptr<BatchManager> manager) : manager_(std::move(manager)) {}

    void didBecomeInvalid(plat::URLSession&, const std::optional<plat::Error>& error) override {
        if (auto manager = manager_.lock()) manager->didBecomeInvalid(error);
    }
    void didComplete(plat::URLSession&, plat::URLSessionTask& task,
                     const std::optional<plat::Error>& error) override {
        if (auto manager = manager_.lock()) manager->didComplete(task, error);
    }
    void didFinishDownloading(plat::URLSession& session, plat::URLSessionDownloadTask& task,
                              const std::string& location) override {
        if (auto manager = manager_.lock()) manager->didFinishDownloading(session, task, location);
    }
    void didWriteData(plat::URLSession&, plat::URLSessionDownloadTask& task, std::int64_t,
                      std::int64_t totalBytesWritten, std::int64_t totalBytesExpected) override {
        if (refusedReply(task)) return;  // the bytes of an error page are no progress
        if (auto manager = manager_.lock())
            if (auto download = manager->downloadForTask(task))
                download->reportProgress(totalBytesWritten, totalBytesExpected);
    }
    void didResumeAtOffset(plat::URLSession&, plat::URLSessionDownloadTask& task, std::int64_t offset,
                           std::int64_t expectedTotalBytes) override {
        if (auto manager = manager_.lock())
            if (auto download = manager->downloadForTask(task))
                download->reportProgress(offset, expectedTotalBytes);
    }

private:
    std::weak_ptr<BatchManager> manager_;
};

BatchManager::BatchManager(std::optional<std::string> backgroundSessionIdentifier)
    : backgroundSessionIdentifier_(std::move(backgroundSessionIdentifier)),
      downloadsLockQueue_(
          plat::DispatchQueue::serial(std::string(kReverseDomainPrefix) + ".BatchDownloaderQueue", plat::QueueUse::lock)) {}

std::shared_ptr<BatchManager> BatchManager::make(std::optional<std::string> backgroundSessionIdentifier) {
    return std::shared_ptr<BatchManager>(new BatchManager(std::move(backgroundSessionIdentifier)));
}

// Made on first use, because the session's delegate needs shared_from_this(), which the
// constructor cannot call. The mutex keeps two first callers from making two sessions.
std::shared_ptr<plat::URLSession> BatchManager::backgroundSession() {
    std::lock_guard lock(mutex_);
    if (!backgroundSession_) {
        plat::URLSessionConfiguration configuration;
        if (backgroundSessionIdentifier_) {
            configuration = plat::URLSessionConfiguration::background(*backgroundSessionIdentifier_);
            configuration.requestCachePolicy =
                plat::URLRequest::CachePolicy::reloadIgnoringLocalAndRemoteCacheData;
        } else {
            configuration = plat::URLSession::shared()->configuration();
        }
        // Configuration settings have to be complete before the session is made from them below.
        configuration.httpMaximumConnectionsPerHost = 3;
        configuration.maximumDownloadBytes = kMaxDesignArchiveBytes;
        auto self = std::static_pointer_cast<BatchManager>(shared_from_this());
        backgroundSession_ = plat::URLSession::make(configuration, std::make_shared<SessionDelegate>(self));
    }
    return backgroundSession_;
}

BatchDownloadPtr BatchManager::downloadWithURL(const plat::URL& url,
                                               std::shared_ptr<BatchDownloadDelegate> delegate,
                                               std::optional<plat::Data> resumeData) {
    // Built before entering the list queue and simply dropped when the URL is already listed.
    auto candidate =
        BatchDownloadPtr(new BatchDownload(std::static_pointer_cast<BatchManager>(shared_from_this()), url));
    BatchDownloadPtr download;
    downloadsLockQueue_->sync([&] {
        auto listed = std::find_if(downloads_.begin(), downloads_.end(),
                                   [&](const BatchDownloadPtr& d) { return d->url == url; });
        if (listed != downloads_.end()) {
            download = *listed;
        } else {
            downloads_.push_back(candidate);
            download = candidate;
        }
    });
    // These also apply to a download that was already listed: its delegate and resume data are
    // replaced by what this caller passes, including by none. Nothing is transferred until
    // resume() is called.
    download->setDelegate(std::move(delegate));
    download->setResumeData(std::move(resumeData));
    return download;
}

void BatchManager::resumeAll() {
    // The downloads are called while the list queue is held, so resume(), pause() and cancel()
    // must not enter that queue synchronously. cancel() keeps to this by leaving forget() to a
    // main queue block.
    downloadsLockQueue_->sync([&] {
        for (auto& download : downloads_) download->resume();
    });
}

void BatchManager::pauseAll() {
    downloadsLockQueue_->sync([&] {
        for (auto& download : downloads_) download->pause();
    });
}

void BatchManager::cancelAll() {
    downloadsLockQueue_->sync([&] {
        for (auto& download : downloads_) download->cancel();
    });
}

void BatchManager::removeAll() {
    downloadsLockQueue_->sync([&] {
        for (auto& download : downloads_) download->cancel();
        // Cleared without waiting for the tasks to end, so their later completions find nothing
        // listed. The state notifications already queued hold the downloads themselves and still
        // go out.
        downloads_.clear();
    });
}

BatchDownloadPtr BatchManager::downloadForURL(const plat::URL& url) {
    BatchDownloadPtr found;
    downloadsLockQueue_->sync([&] {
        auto listed = std::find_if(downloads_.begin(), downloads_.end(),
                                   [&](const BatchDownloadPtr& d) { return d->url == url; });
        if (listed != downloads_.end()) found = *listed;
    });
    return found;
}

BatchDownloadPtr BatchManager::downloadForTask(const plat::URLSessionTask& task) {
    // The original request keeps the URL the download was listed under, even when the server
    // redirects the task elsewhere.
    return downloadForURL(task.originalRequest().url());
}

void BatchManager::forget(const BatchDownload* download) {
    downloadsLockQueue_->sync([&] {
        // Matches the object, not the URL: if a new download for the same URL has been listed
        // meanwhile, a late call for the old one leaves it alone.
        auto listed = std::find_if(downloads_.begin(), downloads_.end(),
                                   [&](const BatchDownloadPtr& d) { return d.get() == download; });
        if (listed != downloads_.end()) downloads_.erase(listed);
    });
}

void BatchManager::removeDownload(const plat::URL& url) {
    downloadsLockQueue_->sync([&] {
        auto listed = std::find_if(downloads_.begin(), downloads_.end(),
                                   [&](const BatchDownloadPtr& d) { return d->url == url; });
        if (listed != downloads_.end()) downloads_.erase(listed);
    });
}

// Returns a copy, so callers can walk it and call the downloads without holding the list queue.
std::vector<BatchDownloadPtr> BatchManager::downloads() const {
    std::vector<BatchDownloadPtr> copy;
    downloadsLockQueue_->sync([&] { copy = downloads_; });
    return copy;
}

std::shared_ptr<BatchManagerDelegate> BatchManager::delegate() const {
    std::lock_guard lock(mutex_);
    // The manager does not own its delegate; the result is null once the delegate is gone, and
    // callers check for that.
    return delegate_.lock();
}

void BatchManager::setDelegate(const std::shared_ptr<BatchManagerDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

void BatchManager::setBackgroundSessionCompletionHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    backgroundSessionCompletionHandler_ = std::move(handler);
}

void BatchManager::urlSessionDidFinishEvents() {
    auto self = std::static_pointer_cast<BatchManager>(shared_from_this());
    backgroundSession()->getTasks(
        [self](auto, std::vector<std::shared_ptr<plat::URLSessionDownloadTask>> downloads) {
            // Download tasks are still outstanding, so the handler stays stored for a later call.
            if (!downloads.empty()) return;
            onMain([self] {
                std::function<void()> handler;
                {
                    std::lock_guard lock(self->mutex_);
                    // Taken and cleared under the lock, so each stored handler runs at most once
                    // even if two of these blocks are queued. It is called after the lock is
                    // released, so it may store a new one.
                    handler = std::move(self->backgroundSessionCompletionHandler_);
                    self->backgroundSessionCompletionHandler_ = nullptr;
                }
                if (handler) handler();
            });
        });
}

// Works directly in the session's callback because URLSession keeps the temporary file only until
// that callback returns. The delegate is therefore asked for the destination here, not on the main
// queue. If it names none, or there is no delegate, the file is not moved and the download still
// becomes completed.
void BatchManager::didFinishDownloading(plat::URLSession& session, plat::URLSessionDownloadTask& task,
                                        const std::string& location) {
    auto download = downloadForTask(task);
    // A task may bring its file before its cancellation is acknowledged: the file of a task the
    // download cancelled or replaced lands nowhere, and the download stays as it was left.
    if (!download || !download->runs(task.taskIdentifier())) return;
    // An error page must not replace the archive at the destination; the task's completion
    // reports the failure.
    if (refusedReply(task)) return;
    auto downloadDelegate = download->delegate();
    auto destination = downloadDelegate
                           ? downloadDelegate->batchDownloadDestination(download, session, location)
                           : std::nullopt;
    if (destination) {
        if (plat::fs::exists(*destination)) plat::fs::removeItem(*destination);
        if (!plat::fs::moveItem(location, *destination)) {
            // Saved first, since building the message or logging may change errno.
            const int moveErrno = errno;
            plat::Error error{"NSCocoaErrorDomain",
                              516,
                              "The file could not be moved to " + *destination + ": " + std::strerror(moveErrno),
                              {{plat::kPOSIXErrorCodeKey, plat::Value(static_cast<long long>(moveErrno))}}};
            plat::log(error.description);
            // A file that is not at its destination was not delivered: the download ends with this
            // error (its completion reports it), never as completed.
            {
                // Kept for didComplete(), which has no error from the session in this case, as the
                // transfer itself succeeded.
                std::lock_guard lock(download->mutex_);
                download->deliveryFailure_ = error;
            }
            onMain([self = std::static_pointer_cast<BatchManager>(shared_from_this()), download, error] {
                if (auto delegate = self->delegate())
                    delegate->batchManagerDidFailToDeliver(*self, download, error);
            });
            return;
        }
    }
    download->setState(BatchDownloadState::completed);
}

// Settles on one outcome for both delegates: the session's error first, then a refused reply, then
// a failed move recorded by didFinishDownloading(). A 404 that arrives without a transport error
// thus ends as the error made from its response.
void BatchManager::didComplete(plat::URLSessionTask& task, const std::optional<plat::Error>& error) {
    std::optional<plat::Error> outcome = error;
    if (auto refused = refusedReply(task); refused && !outcome) outcome = errorForResponse(refused);
    // The URL and identifier are copied now, so the block does not depend on the task reference
    // after the callback. Queuing also puts the finish call behind the completed notification that
    // didFinishDownloading() queued earlier.
    onMain([self = std::static_pointer_cast<BatchManager>(shared_from_this()),
            url = task.originalRequest().url(), taskIdentifier = task.taskIdentifier(), outcome] {
        auto download = self->downloadForURL(url);
        if (!download) return;
        auto ended = outcome;
        if (!ended) {
            std::lock_guard lock(download->mutex_);
            // Cleared as it is read, so a later transfer of the same download does not report an
            // old failure.
            ended = std::exchange(download->deliveryFailure_, std::nullopt);
        }
        if (auto delegate = download->delegate()) delegate->batchDownloadFinished(download, ended);
        if (auto delegate = self->delegate()) delegate->batchManagerDidComplete(*self, download, ended);
        // Told the end: the list lets go of the download, and with it of its delegate.
        if (download->endedWith(taskIdentifier)) self->forget(download.get());
    });
}

void BatchManager::didBecomeInvalid(const std::optional<plat::Error>& error) {
    if (auto delegate = this->delegate()) delegate->batchManagerDidBecomeInvalid(*this, error);
}

std::shared_ptr<BatchManager> BatchDownloader() {
    // The pointer is held by a heap object that is not deleted, so the manager outlives static
    // destruction at exit. Initialisation of a local static runs once even when threads race for
    // it.
    static auto* manager = new std::shared_ptr<BatchManager>(BatchManager::make());
    return *manager;
}

std::shared_ptr<BatchManager> FailoverBatchDownloader() {
    // Differs from BatchDownloader() in passing an identifier, which makes backgroundSession()
    // choose a background configuration that ignores caches.
    static auto* manager = new std::shared_ptr<BatchManager>(
        BatchManager::make(std::string(kReverseDomainPrefix) + ".BatchDownloader"));
    return *manager;
}

// Seconds since 1970 as the shortest decimal text that reads back as the same double.
static std::string secondsText(double seconds) {
    char text[64];
    // Fixed format rules out an exponent, so 1700000000.25 is written just so. to_chars adds no
    // terminating zero; result.ptr marks the end of the text.
    auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

std::string timestampedArchiveAddress(const std::string& address) {
    // Every archive download is made through here: an address that would leave the service's
    // scheme (http under an https service) gives no address, which each caller takes as failed.
    if (!ServiceAddress::admitsFetch(address)) return std::string();
    // The time makes addresses requested at different moments differ, so a cache does not answer
    // with an older archive and the manager lists them as separate downloads. The address passed
    // in must not carry a query already, because "?" is added as it stands.
    return address + "?t=" + secondsText(plat::clock().now());
}

// Cancelling or pausing also ends a task with an error, which is not a failure. Without a download
// the state counts as unknown, so an error is then a failure.
bool isFailedTransfer(const BatchDownloadPtr& download, const std::optional<plat::Error>& error) {
    if (!error) return false;
    auto state = download ? download->state() : BatchDownloadState::unknown;
    return state != BatchDownloadState::cancelled && state != BatchDownloadState::pausing &&
           state != BatchDownloadState::paused;
}

std::optional<std::int64_t> transferPercentage(std::int64_t totalBytesWritten,
                                               std::int64_t totalBytesExpectedToWrite) {
    if (totalBytesExpectedToWrite < 1) return std::nullopt;
    // Rounds to the nearest whole number, halves upwards: 1 of 3 bytes gives 33, 2 of 3 gives 67,
    // and 199 of 200 already gives 100, so 100 does not prove the end. The result is not capped
    // when more bytes arrive than were expected.
    return std::llround(double(totalBytesWritten) * 100.0 / double(totalBytesExpectedToWrite));
}

DeliveryState deliveryStateFor(BatchDownloadState state) {
    // Has no default case, so a compiler can warn when a new state is added without a mapping; the
    // return after the switch covers values outside the enumeration.
    switch (state) {
        case BatchDownloadState::unknown:
            return DeliveryState::Unknown;
        case BatchDownloadState::waiting:
            return DeliveryState::Queued;
        case BatchDownloadState::downloading:
            return DeliveryState::Downloading;
        case BatchDownloadState::pausing:
            return DeliveryState::Pausing;
        case BatchDownloadState::paused:
            return DeliveryState::Paused;
        case BatchDownloadState::completed:
            return DeliveryState::Downloaded;
        case BatchDownloadState::cancelled:
            return DeliveryState::Cancelled;
    }
    return DeliveryState::Unknown;
}

}  // namespace mirelo
