#pragma once
// The inside of URL sessions: a transfer is one task's curl handle with what its reply brought so
// far (NetTransfer.cpp); the engine is a session's curl multi handle and the worker thread that
// drives it while the session has transfers (NetEngine.cpp). Everything curl is touched on that
// thread only.
#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "clock/Clock.h"
#include "net/URLSession.h"

namespace plat {

// Downloads go to owner-only files of this name in the temporary folder.
inline constexpr const char* kDownloadPrefix = "CFNetworkDownload_";

// Without the spaces, tabs and line ends around it.
std::string_view trimHeaderSpace(std::string_view s);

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
    std::int64_t downloadCap = 0;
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

    ~NetTransfer();

    void touch() { lastActivity = clock->monotonic(); }
    std::shared_ptr<URLSessionDelegate> delegate() const { return session->delegate(); }
    bool reportsToDelegate() const { return !task->dataCompletion_ && !task->downloadCompletion_; }
    void buildResponse();

    // The reply names the validator the resume data holds (an ETag, or a Last-Modified date).
    bool sameValidator() const;

    // Decides, once the reply is known, whether the body continues the kept file or replaces it.
    bool beginFileBody();

    static size_t onHeader(char* buffer, size_t size, size_t count, void* userdata);

    // At the end of a reply's header block: refuses a redirect that would lower https to http, or
    // carry the request body (a token request's client secret and refresh token) to another
    // origin. curl itself keeps an https transfer on https (its redirect protocols) and drops
    // "Authorization" and "Cookie" on the way to another host.
    bool allowsRedirect();

    // Keeps a data task's body; false (and the task fails) past the session's cap.
    bool keepBody(const char* buffer, std::size_t n);
    Data takeBody();

    static size_t onBody(char* buffer, size_t size, size_t count, void* userdata);
};

struct NetEngine : std::enable_shared_from_this<NetEngine> {
    struct Command {
        enum Kind { start, cancel, cancelForResume, checkTimers } kind;
        std::shared_ptr<URLSessionTask> task;
        std::function<void(std::optional<Data>)> resumeCallback;
    };

    explicit NetEngine(const URLSessionConfiguration& configuration);
    ~NetEngine();
    void submit(Command command);

    // Marks the task completed and hands the outcome to its handler or the session's delegate.
    static void deliver(const std::shared_ptr<URLSessionTask>& task, std::optional<Error> error,
                        std::optional<Data> data, std::optional<std::string> file);

private:
    static void removeFileIfPresent(const std::string& path);
    void run();
    void handle(Command& c);
    void start(const std::shared_ptr<URLSessionTask>& task);
    void armTimers(NetTransfer& t);
    void checkTimers();
    void cancelForResume(Command& c);

    // Takes the transfer out of curl and the list, its timers and file closed.
    std::unique_ptr<NetTransfer> takeOut(URLSessionTask* key);

    // Drops the kept part and asks for the whole file, once per task.
    void startOver(URLSessionTask* key);

    // Takes the transfer out and reports it; an error drops the file unless it is kept to resume.
    void end(URLSessionTask* key, std::optional<Error> error, bool keepFile);
    void finish(URLSessionTask* key, CURLcode rc);

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::vector<Command> commands_;
    bool threadRunning_ = false;
    std::map<URLSessionTask*, std::unique_ptr<NetTransfer>> transfers_;
};

}  // namespace plat
