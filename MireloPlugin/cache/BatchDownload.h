#pragma once
// A small download manager over one URL session: the manager keeps its downloads (one per URL),
// turns the session's callbacks into states and progress, and hands them to each download's
// delegate on the main queue. Where a finished file goes is the delegate's answer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "net/URL.h"
#include "net/URLSession.h"
#include "service/DownloadScheduling.h"

namespace mirelo {

enum class BatchDownloadState { unknown, waiting, downloading, pausing, paused, completed, cancelled };

// What a transfer's state means for the design version it brings.
DeliveryState deliveryStateFor(BatchDownloadState state);
// The largest design archive downloaded: its data file alone may inflate to the design loader's
// 256 MiB, beside its pictures.
inline constexpr std::int64_t kMaxDesignArchiveBytes = std::int64_t(1) << 30;

// An archive address with the current time appended, so no cache between us and the file host
// answers with an older archive. Empty (no address) for one the service's scheme does not admit
// (ServiceAddress::admitsFetch: http under an https service).
std::string timestampedArchiveAddress(const std::string& address);
// Bytes written as a whole percentage of those expected (halves away from zero); nothing while the
// expected size is unknown or empty.
std::optional<std::int64_t> transferPercentage(std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite);

class BatchDownload;
class BatchManager;
using BatchDownloadPtr = std::shared_ptr<BatchDownload>;

// Whether a transfer's end, as batchDownloadFinished tells it, is a failure to show: an error that
// is not the one a pause or a cancel ends the task with (the download's state already says so).
bool isFailedTransfer(const BatchDownloadPtr& download, const std::optional<plat::Error>& error);

// The callbacks of one download. State, progress and finished run on the main queue; the
// destination is asked on the session's queue. A reply with a status of 400 or more is no file: its
// body goes nowhere, and finished gets the service's error for the status. A finished file that
// cannot be moved to its destination (a full disk) leaves the state where it was, and finished gets
// NSCocoaErrorDomain 516 carrying the system's error number (plat::kPOSIXErrorCodeKey).
class BatchDownloadDelegate {
public:
    virtual ~BatchDownloadDelegate() = default;
    // State and last state as they are when the call runs, not when the state was assigned.
    virtual void batchDownloadStateChanged(const BatchDownloadPtr& download, BatchDownloadState state,
                                           BatchDownloadState lastState) = 0;
    virtual void batchDownloadProgress(const BatchDownloadPtr& download, std::int64_t totalBytesWritten,
                                       std::int64_t totalBytesExpectedToWrite, float fractionCompleted) = 0;
    // The path the finished file is to be moved to; nothing leaves it to the session.
    virtual std::optional<std::string> batchDownloadDestination(const BatchDownloadPtr& download,
                                                                plat::URLSession& session,
                                                                const std::string& location) = 0;
    virtual void batchDownloadFinished(const BatchDownloadPtr& download,
                                       const std::optional<plat::Error>& error) = 0;
};

// Manager-level callbacks; nothing in the application sets one. The session verifies server
// certificates itself, so no delegate is asked about (or can accept) an untrusted peer.
class BatchManagerDelegate {
public:
    virtual ~BatchManagerDelegate() = default;
    // The finished file could not be moved to its destination; main queue.
    virtual void batchManagerDidFailToDeliver(BatchManager&, const BatchDownloadPtr&, const plat::Error&) {}
    // Right after batchDownloadFinished; main queue.
    virtual void batchManagerDidComplete(BatchManager&, const BatchDownloadPtr&,
                                         const std::optional<plat::Error>&) {}
    // The session's queue.
    virtual void batchManagerDidBecomeInvalid(BatchManager&, const std::optional<plat::Error>&) {}
};

// One requested URL. Made only by BatchManager::downloadWithURL. Written from the session's queue
// and the main queue, hence the lock.
class BatchDownload final : public plat::Object {
public:
    std::string className() const override { return "BatchDownload"; }

    const std::shared_ptr<BatchManager> manager;
    const plat::URL url;

    std::shared_ptr<BatchDownloadDelegate> delegate() const;
    void setDelegate(std::shared_ptr<BatchDownloadDelegate> delegate);
    BatchDownloadState state() const;
    BatchDownloadState lastState() const;
    // Every assignment notifies the delegate on the main queue, also of the same value.
    void setState(BatchDownloadState state);
    std::int64_t totalBytesExpectedToWrite() const { return totalBytesExpectedToWrite_; }
    std::int64_t totalBytesWritten() const { return totalBytesWritten_; }
    float fractionCompleted() const { return fractionCompleted_; }
    std::optional<plat::Data> resumeData() const;
    void setResumeData(std::optional<plat::Data> data);

    // Starts the task (from resume data when there is some, which is then cleared); state waiting.
    void resume();
    // State pausing; the task is cancelled with resume data, then state paused and the completion
    // gets the data (on the session's queue). Without a task it stays pausing and calls nothing.
    void pause(std::function<void(std::optional<plat::Data>)> completion = {});
    // Cancels and drops the task; state cancelled. Once the delegate has been told, the download
    // leaves the manager's list.
    void cancel();
    // Cancels, then leaves the manager's list.
    void remove();

    friend bool operator==(const BatchDownload& a, const BatchDownload& b) { return a.url == b.url; }

private:
    friend class BatchManager;
    BatchDownload(std::shared_ptr<BatchManager> manager, plat::URL url);
    BatchDownloadPtr self();
    // Tells the delegate, on the main thread, the state and the one before it.
    void announceState();
    // The session's wrote-data and resumed-at-offset reports.
    void reportProgress(std::int64_t written, std::int64_t expected);
    // After the task with this identifier completed: whether that was the download's end, i.e. it
    // is neither paused (the task was stopped for resume data) nor running a newer task.
    bool endedWith(std::uint64_t taskIdentifier) const;
    // Whether the task with this identifier is the one the download runs: not one it cancelled or
    // replaced.
    bool runs(std::uint64_t taskIdentifier) const;

    mutable std::mutex mutex_;
    std::shared_ptr<BatchDownloadDelegate> delegate_;
    std::shared_ptr<plat::URLSessionDownloadTask> downloadTask_;
    BatchDownloadState lastState_ = BatchDownloadState::unknown;
    BatchDownloadState state_ = BatchDownloadState::unknown;
    std::atomic<std::int64_t> totalBytesExpectedToWrite_{0};
    std::atomic<std::int64_t> totalBytesWritten_{0};
    std::optional<plat::Data> resumeData_;
    std::atomic<float> fractionCompleted_{0};
    // The finished file could not be moved to its destination: what the task's completion reports.
    std::optional<plat::Error> deliveryFailure_;
};

class BatchManager final : public plat::Object {
public:
    // With an identifier the session is made from a background configuration (reload ignoring
    // caches); without, from a copy of the shared session's configuration. Either way at most 3
    // connections per host.
    static std::shared_ptr<BatchManager> make(
        std::optional<std::string> backgroundSessionIdentifier = std::nullopt);
    std::string className() const override { return "BatchManager"; }

    // The listed download of an equal URL, else a new listed one; its delegate and resume data
    // are replaced by the arguments either way (absent ones clear them). Starts nothing. A download
    // stays listed until its delegate has been told its end (completed, failed or cancelled), or
    // until it is removed; a paused one stays.
    BatchDownloadPtr downloadWithURL(const plat::URL& url, std::shared_ptr<BatchDownloadDelegate> delegate,
                                     std::optional<plat::Data> resumeData);
    // What resume, pause (without completion) and cancel do, to every listed download in order.
    void resumeAll();
    void pauseAll();
    void cancelAll();
    // Cancels every listed download, then empties the list.
    void removeAll();
    // The first listed download whose URL is the task's request URL.
    BatchDownloadPtr downloadForTask(const plat::URLSessionTask& task);
    std::vector<BatchDownloadPtr> downloads() const;

    std::shared_ptr<BatchManagerDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<BatchManagerDelegate>& delegate);
    void setBackgroundSessionCompletionHandler(std::function<void()> handler);
    const std::optional<std::string>& backgroundSessionIdentifier() const {
        return backgroundSessionIdentifier_;
    }
    // Made on first use.
    std::shared_ptr<plat::URLSession> backgroundSession();
    // Serial, "<prefix>.BatchDownloaderQueue"; entered synchronously, never from inside itself.
    const std::shared_ptr<plat::DispatchQueue>& downloadsLockQueue() const { return downloadsLockQueue_; }

    // When the session has no download task left, calls the completion handler on the main queue
    // and clears it.
    void urlSessionDidFinishEvents();

private:
    class SessionDelegate;
    friend class SessionDelegate;
    friend class BatchDownload;
    explicit BatchManager(std::optional<std::string> backgroundSessionIdentifier);
    BatchDownloadPtr downloadForURL(const plat::URL& url);
    void removeDownload(const plat::URL& url);
    // This very download, if still listed.
    void forget(const BatchDownload* download);

    // Session callbacks, on the session's queue.
    void didFinishDownloading(plat::URLSession& session, plat::URLSessionDownloadTask& task,
                              const std::string& location);
    void didComplete(plat::URLSessionTask& task, const std::optional<plat::Error>& error);
    void didBecomeInvalid(const std::optional<plat::Error>& error);

    const std::optional<std::string> backgroundSessionIdentifier_;
    const std::shared_ptr<plat::DispatchQueue> downloadsLockQueue_;
    std::vector<BatchDownloadPtr> downloads_;  // only on downloadsLockQueue_
    mutable std::mutex mutex_;
    std::weak_ptr<BatchManagerDelegate> delegate_;
    std::function<void()> backgroundSessionCompletionHandler_;
    std::shared_ptr<plat::URLSession> backgroundSession_;
};

// Carries every download of the application (ordinary session).
std::shared_ptr<BatchManager> BatchDownloader();
// A background-configured manager ("<prefix>.BatchDownloader"); nothing uses it.
std::shared_ptr<BatchManager> FailoverBatchDownloader();

}  // namespace mirelo
