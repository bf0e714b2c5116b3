#pragma once
// URL sessions in the platform's manner, over libcurl. Each session owns a connection pool and a
// worker thread that runs its transfers while it has any; completion handlers and delegate
// callbacks run on the session's delegate queue (a serial queue of its own unless one is given).
// TLS peers are always verified; nothing turns that off. Time-outs run on the process clock: under
// a ManualClock they fire only when the test advances it past them.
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
#include "net/URLRequest.h"

namespace plat {

// The error domain of URL loading, with the codes and texts the platform gives.
namespace URLError {
inline constexpr const char* kDomain = "NSURLErrorDomain";
inline constexpr const char* kFailingURLKey = "NSErrorFailingURLStringKey";
inline constexpr const char* kResumeDataKey = "NSURLSessionDownloadTaskResumeData";
enum Code : int {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    httpTooManyRedirects = -1007,
    badServerResponse = -1011,
    dataLengthExceedsMaximum = -1103,
    appTransportSecurityRequiresSecureConnection = -1022,
    secureConnectionFailed = -1200,
    serverCertificateUntrusted = -1202,
    cannotCreateFile = -3000,
    cannotWriteToFile = -3003,
};
Error make(Code code, const std::string& failingURL = {});
}  // namespace URLError

struct URLSessionConfiguration {
    // Longest gap without any bytes before a task fails with timedOut.
    double timeoutIntervalForRequest = 60;
    // Longest whole transfer.
    double timeoutIntervalForResource = 7 * 24 * 3600;
    int httpMaximumConnectionsPerHost = 6;
    // Largest reply body a data task takes; a longer one fails the task with
    // dataLengthExceedsMaximum.
    std::int64_t maximumReplyBodyBytes = 64LL << 20;
    // Largest file a download task writes (a resumed part counted): a reply that announces more,
    // or goes on past it, fails the task with dataLengthExceedsMaximum and its file goes.
    std::int64_t maximumDownloadBytes = 1LL << 30;
    URLRequest::CachePolicy requestCachePolicy = URLRequest::CachePolicy::useProtocolCachePolicy;
    bool httpShouldSetCookies = true;
    // Set for a background configuration; such a session runs as an ordinary one here.
    std::optional<std::string> identifier;

    static URLSessionConfiguration defaultConfiguration() { return {}; }
    static URLSessionConfiguration background(std::string identifier);
};

class URLSession;
class URLSessionTask;
struct NetEngine;
struct NetTransfer;
class URLSessionDataTask;
class URLSessionDownloadTask;

// Every callback is optional and runs on the session's delegate queue. Tasks made with a
// completion handler report through it instead.
class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;
    virtual void didBecomeInvalid(URLSession&, const std::optional<Error>&) {}
    virtual void didComplete(URLSession&, URLSessionTask&, const std::optional<Error>&) {}
    virtual void didReceiveData(URLSession&, URLSessionDataTask&, const Data&) {}
    // The file at `location` is removed when this returns unless it was moved away.
    virtual void didFinishDownloading(URLSession&, URLSessionDownloadTask&, const std::string& /*location*/) {}
    virtual void didWriteData(URLSession&, URLSessionDownloadTask&, std::int64_t /*bytesWritten*/,
                              std::int64_t /*totalBytesWritten*/, std::int64_t /*totalBytesExpected*/) {}
    virtual void didResumeAtOffset(URLSession&, URLSessionDownloadTask&, std::int64_t /*offset*/,
                                   std::int64_t /*expectedTotalBytes*/) {}
};

using DataCompletion =
    std::function<void(std::optional<Data>, std::shared_ptr<HTTPURLResponse>, std::optional<Error>)>;
// The file at the location is removed when the handler returns unless it was moved away.
using DownloadCompletion =
    std::function<void(std::optional<std::string> location, std::shared_ptr<HTTPURLResponse>, std::optional<Error>)>;

class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
public:
    enum class State { running = 0, suspended = 1, canceling = 2, completed = 3 };
    enum class Kind { data, download };

    virtual ~URLSessionTask();
    URLSessionTask(const URLSessionTask&) = delete;
    URLSessionTask& operator=(const URLSessionTask&) = delete;

    Kind kind() const { return kind_; }
    std::uint64_t taskIdentifier() const { return identifier_; }
    const URLRequest& originalRequest() const { return request_; }
    State state() const { return state_.load(); }
    std::shared_ptr<HTTPURLResponse> response() const;
    std::optional<Error> error() const;
    std::int64_t countOfBytesReceived() const { return received_.load(); }
    std::int64_t countOfBytesExpectedToReceive() const { return expected_.load(); }

    // Starts a suspended task; nothing otherwise.
    void resume();
    // The task completes with URLError::cancelled (unless it has completed already).
    void cancel();

protected:
    URLSessionTask(Kind kind, std::shared_ptr<URLSession> session, URLRequest request);

private:
    friend class URLSession;
    friend class URLSessionDownloadTask;
    friend struct NetEngine;
    friend struct NetTransfer;

    Kind kind_;
    std::uint64_t identifier_;
    URLRequest request_;
    std::shared_ptr<URLSession> session_;
    std::atomic<State> state_{State::suspended};
    std::atomic<std::int64_t> received_{0};
    std::atomic<std::int64_t> expected_{-1};
    mutable std::mutex mutex_;
    std::shared_ptr<HTTPURLResponse> response_;
    std::optional<Error> error_;
    DataCompletion dataCompletion_;
    DownloadCompletion downloadCompletion_;
    // A download resumed from resume data continues this file from this offset.
    std::optional<std::string> resumeFile_;
    std::int64_t resumeOffset_ = 0;
    std::string resumeValidator_;
    // Set once the task started over after the file changed on the server; it does not twice.
    bool startedOver_ = false;
    // The task fails with this when resumed, without a request.
    std::optional<Error> presetFailure_;
};

class URLSessionDataTask final : public URLSessionTask {
public:
    URLSessionDataTask(std::shared_ptr<URLSession> session, URLRequest request)
        : URLSessionTask(Kind::data, std::move(session), std::move(request)) {}
};

class URLSessionDownloadTask final : public URLSessionTask {
public:
    URLSessionDownloadTask(std::shared_ptr<URLSession> session, URLRequest request)
        : URLSessionTask(Kind::download, std::move(session), std::move(request)) {}
    // Cancels the task and hands over what a later task needs to go on where this one stopped:
    // nothing when the server gave no validator (ETag or Last-Modified) or no byte arrived. The
    // partial file is kept for that later task. The callback runs on the delegate queue.
    void cancelByProducingResumeData(std::function<void(std::optional<Data>)> callback);
};

class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    // The process's shared session: default configuration, no delegate.
    static std::shared_ptr<URLSession> shared();
    static std::shared_ptr<URLSession> make(URLSessionConfiguration configuration,
                                            std::shared_ptr<URLSessionDelegate> delegate = nullptr,
                                            std::shared_ptr<DispatchQueue> delegateQueue = nullptr);
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    const URLSessionConfiguration& configuration() const { return configuration_; }
    const std::shared_ptr<DispatchQueue>& delegateQueue() const { return delegateQueue_; }
    std::shared_ptr<URLSessionDelegate> delegate() const;

    // Tasks start suspended; call resume().
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, DataCompletion completion = {});
    std::shared_ptr<URLSessionDataTask> dataTask(const URL& url, DataCompletion completion = {});
    std::shared_ptr<URLSessionDownloadTask> downloadTask(URLRequest request, DownloadCompletion completion = {});
    std::shared_ptr<URLSessionDownloadTask> downloadTask(const URL& url, DownloadCompletion completion = {});
    // Sends Range and If-Range to go on with the kept file; a 200 reply starts the file over, and
    // so does a 206 whose validator is not the one in the resume data (the file changed, and the
    // server ignored If-Range): the task then asks for the whole file once more, and fails with
    // badServerResponse should that happen a second time. Nothing when the resume data cannot
    // be read.
    std::shared_ptr<URLSessionDownloadTask> downloadTask(const Data& resumeData, DownloadCompletion completion = {});
    // The same for a download of `expected`, always a task of that address: from the beginning
    // when the resume data cannot be read, and failing with badURL as soon as it is resumed when
    // the resume data is another address's.
    std::shared_ptr<URLSessionDownloadTask> downloadTask(const Data& resumeData, const URL& expected,
                                                         DownloadCompletion completion = {});

    // Tasks made and not completed, on the delegate queue.
    void getAllTasks(std::function<void(std::vector<std::shared_ptr<URLSessionTask>>)> callback);
    void getTasks(std::function<void(std::vector<std::shared_ptr<URLSessionDataTask>>,
                                     std::vector<std::shared_ptr<URLSessionDownloadTask>>)> callback);

    // Let running tasks end, then report didBecomeInvalid and let the delegate go.
    void finishTasksAndInvalidate();
    // Cancel every task, then the same.
    void invalidateAndCancel();

    // Trusts the certificates of a PEM file besides the system's, for every session (tests' own
    // certificate authority).
    static void addTrustedCertificates(const std::string& pemPath);
    // The PEM text of the certificates added so far (connections outside URL sessions trust them too).
    static std::string addedTrustedCertificates();

private:
    URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
               std::shared_ptr<DispatchQueue> delegateQueue);
    friend class URLSessionTask;
    friend class URLSessionDownloadTask;
    friend struct NetEngine;
    friend struct NetTransfer;

    void registerTask(const std::shared_ptr<URLSessionTask>& task);
    std::shared_ptr<URLSessionDownloadTask> resumedTask(const Data& resumeData, const URL* expected,
                                                        DownloadCompletion completion);
    void taskDidEnd();
    void reportInvalid();
    std::vector<std::shared_ptr<URLSessionTask>> liveTasks();

    URLSessionConfiguration configuration_;
    std::shared_ptr<DispatchQueue> delegateQueue_;
    std::shared_ptr<NetEngine> engine_;
    mutable std::mutex mutex_;
    std::shared_ptr<URLSessionDelegate> delegate_;
    std::vector<std::weak_ptr<URLSessionTask>> tasks_;
    std::atomic<std::uint64_t> nextTaskId_{1};
    bool invalidating_ = false;
    bool reportedInvalid_ = false;
};

}  // namespace plat
