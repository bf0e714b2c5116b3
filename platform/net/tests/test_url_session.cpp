/*
 * Exercises URL, URLRequest and URLSession against StandInService, an HTTP server run inside the
 * test process, and checks both what the caller receives and what the server recorded. fetch()
 * turns a data task into a blocking call; collect() and await() do so for downloads and read the
 * file inside the handler, since it is removed afterwards. ArchiveRoute and pauseHalfway() produce
 * half a download, whose resume data later tests use, alter or play against a changed server.
 * Cookies and added certificates are shared by the process, so the order of steps matters where
 * they appear.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "net/HTTPCookieStorage.h"
#include "net/URLSession.h"
#include "testing/service/ArchiveRoutes.h"
#include "testing/service/StandInService.h"
#include "testing/TestSupport.h"

using namespace plat;
using orvtest::StandInService;
using namespace std::chrono_literals;

namespace {

// What one data task delivered. Whether it ran on the delegate queue has to be noted inside the
// completion, as it cannot be found out later. text() gives an empty string both for no data and
// for an empty body.
struct Outcome {
    std::optional<Data> data;
    std::shared_ptr<HTTPURLResponse> response;
    std::optional<Error> error;
    bool onDelegateQueue = false;
    std::string text() const { return data ? std::string(data->begin(), data->end()) : std::string(); }
};

// The completion holds its own promise: on a loaded machine it may arrive after the wait gave up,
// when this frame is gone.
Outcome fetch(const std::shared_ptr<URLSession>& session, URLRequest request,
              std::chrono::seconds wait = std::chrono::seconds(60)) {
    auto done = std::make_shared<std::promise<Outcome>>();
    auto future = done->get_future();
    auto queue = session->delegateQueue();
    session
        ->dataTask(std::move(request),
                   [done, queue](std::optional<Data> data, std::shared_ptr<HTTPURLResponse> response, std::optional<Error> error) {
                       done->set_value({std::move(data), std::move(response), std::move(error), queue->isCurrent()});
                   })
        ->resume();
    if (future.wait_for(wait) != std::future_status::ready) {
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and an empty Outcome handed back.
        ADD_FAILURE() << "no completion";
        return {};
    }
    return future.get();
}

// For addresses known to be well formed: the optional is dereferenced without a check.
URL url(const std::string& text) { return *URL::fromString(text); }

// Repeatable bytes in which a misplaced slice shows. The i / 7 term keeps the pattern from
// repeating every 256 bytes: offset 0 holds 0, but offset 256 holds 36. It does repeat after 1792
// bytes.
std::string payload(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = char((i * 131 + i / 7) & 0xff);
    return out;
}

std::string contents(const std::string& path) {
    auto data = fs::readFile(path);
    // A missing file gives a marker, so that it is not mistaken for an empty one.
    return data ? std::string(data->begin(), data->end()) : std::string("<missing>");
}

class URLSessionTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test's body from running, so tests can rely on a started
    // service. They add their routes while it is already running.
    void SetUp() override { ASSERT_TRUE(service.start()); }
    StandInService service;
};

}  // namespace

TEST(URLTest, FormsOnlyWellFormedAddresses) {
    // A missing port becomes the scheme's own, 443 for https. An address without a host still
    // forms, with an empty host and port 0. Spaces, broken escapes and ports above 65535 are
    // refused, not repaired.
    struct Case {
        const char* text;
        bool forms;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"https://app.orvelt.io/api/bundles?project=1&limit=999", true, "app.orvelt.io", 443, "/api/bundles"},
        {"http://127.0.0.1:8080/x%20y", true, "127.0.0.1", 8080, "/x%20y"},
        {"/api/oauth/token", true, "", 0, "/api/oauth/token"},
        {"https://h/bundles/a b", false, "", 0, ""},
        {"https://h/%zz", false, "", 0, ""},
        {"https://h:99999/", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        auto u = URL::fromString(c.text);
        // Fatal on a mismatch, so the dereferences below happen only for a row that was meant to
        // form and did.
        ASSERT_EQ(u.has_value(), c.forms) << c.text;
        if (!u) continue;
        EXPECT_EQ(u->host(), c.host) << c.text;
        EXPECT_EQ(u->port(), c.port) << c.text;
        EXPECT_EQ(u->path(), c.path) << c.text;
    }
}

TEST(URLTest, ReferencesResolveAgainstABaseAsBrowsersDo) {
    // The base has a parameter and a query, which shows what each reference keeps: `?y` keeps the
    // path with `;p` and replaces the query, while `g` replaces the last segment and drops both.
    URL base = url("http://a/b/c/d;p?q");
    // Steps above the root are discarded, so `../../../g` gives the same as `../../g`. In
    // `g;x=1/../y` the two dots remove the whole segment `g;x=1`. An empty reference gives back
    // the base.
    struct Case {
        const char* reference;
        const char* resolved;  // nullptr: nothing
    } cases[] = {
        {"g", "http://a/b/c/g"},          {"./g", "http://a/b/c/g"},     {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},             {"//g", "http://g/"},          {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},      {"#s", "http://a/b/c/d;p?q#s"}, {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},         {"../../g", "http://a/g"},     {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},           {"g;x=1/../y", "http://a/b/c/y"},
        {"https://cdn.example/r/x", "https://cdn.example/r/x"},
        {"", "http://a/b/c/d;p?q"},       {"a b", nullptr},              {"%zz", nullptr},
    };
    for (const auto& c : cases) {
        auto resolved = base.resolving(c.reference);
        ASSERT_EQ(resolved.has_value(), c.resolved != nullptr) << c.reference;
        if (resolved) {
            EXPECT_EQ(resolved->absoluteString(), c.resolved) << c.reference;
        }
    }
    // A base without scheme and host cannot resolve anything, not even a plain name.
    EXPECT_FALSE(url("/relative/base").resolving("g"));
}

TEST(URLTest, RequestKeepsHeaderOrderAndReplacesCaseInsensitively) {
    URLRequest r(url("http://h/"));
    // The value comes first and the field's name second.
    r.setValue("a", "User-Agent");
    r.setValue("b", "content-type");
    r.setValue("c", "Content-Type");
    // Setting a field again replaces its value but keeps the place and spelling of the first call:
    // `content-type` stays, now with `c`.
    EXPECT_EQ(r.allHTTPHeaderFields(), (HTTPHeaders{{"User-Agent", "a"}, {"content-type", "c"}}));
    EXPECT_EQ(r.timeoutInterval(), 60);
    EXPECT_EQ(HTTPURLResponse::localizedString(404), "not found");
    EXPECT_EQ(HTTPURLResponse::localizedString(401), "unauthorized");
    // A code without a phrase of its own falls back to the text of its class.
    EXPECT_EQ(HTTPURLResponse::localizedString(599), "server error");
}

TEST_F(URLSessionTest, DataTaskSendsHeadersInOrderAndAnswersOnTheDelegateQueue) {
    service.route("POST", "/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Echo", req.body);
        StandInService::replyJSON(res, 201, R"({"ok":true})");
    });
    URLRequest request(url(service.baseURL() + "/echo"));
    request.setHTTPMethod("POST");
    request.setValue("agent", "User-Agent");
    request.setValue("application/json", "content-type");
    request.setValue(" ", "Authorization");
    request.setValue("x\r\nX-Injected: 1", "X-Note");  // a line break would smuggle in a field
    request.setHTTPBody(std::string_view(R"({"a":1})"));
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    Outcome out = fetch(session, request);

    ASSERT_FALSE(out.error) << out.error->description;
    EXPECT_TRUE(out.onDelegateQueue);
    EXPECT_EQ(out.response->statusCode(), 201);
    EXPECT_EQ(out.response->value("x-ECHO"), R"({"a":1})");
    EXPECT_EQ(out.text(), R"({"ok":true})");
    // The service's record shows what really went over the wire, not what the request object
    // claims.
    auto recorded = service.requests().at(0);
    auto names = recorded.headerNames();
    // Gives the position of a name, or the size of the list when it is absent. The three
    // comparisons below therefore prove both the order and that all three fields were sent.
    auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(at("User-Agent"), at("content-type"));
    EXPECT_LT(at("content-type"), at("Authorization"));
    EXPECT_LT(at("Authorization"), std::ptrdiff_t(names.size()));
    // A blank value still goes out, as an empty field.
    EXPECT_EQ(recorded.header("Authorization"), "");
    EXPECT_EQ(recorded.body, R"({"a":1})");
    EXPECT_FALSE(recorded.header("X-Injected"));
    // The field with the line break is left out whole; it is not cleaned up and sent.
    EXPECT_FALSE(recorded.header("X-Note"));
}

TEST_F(URLSessionTest, CookiesSetByRepliesGoBackUntilTheStoreIsEmptied) {
    service.route("GET", "/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=abc; Path=/; HttpOnly");
        res.set_content("", "text/plain");
    });
    service.route("GET", "/me", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    // The shared session works with the shared cookie store, which is what lets the test empty the
    // store from outside between two requests.
    auto session = URLSession::shared();
    fetch(session, URLRequest(url(service.baseURL() + "/login")));
    fetch(session, URLRequest(url(service.baseURL() + "/me")));
    HTTPCookieStorage::shared().removeAllCookies();
    fetch(session, URLRequest(url(service.baseURL() + "/me")));
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The first /me carries the cookie set by /login. The second, sent after the store was
    // emptied, carries none, so the session keeps no copy of its own.
    EXPECT_EQ(requests[1].header("Cookie"), "session=abc");
    EXPECT_FALSE(requests[2].header("Cookie"));
}

TEST_F(URLSessionTest, RequestTimeoutIsTheLongestSilence) {
    service.route("GET", "/stall", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(500ms);  // the peer's stall, not a timer of ours
        res.set_content("late", "text/plain");
    });
    auto config = URLSessionConfiguration::defaultConfiguration();
    // The peer is silent for 0.5 s and the limit is 0.2 s, so the task must fail before the reply
    // is sent.
    config.timeoutIntervalForRequest = 0.2;
    auto session = URLSession::make(config);
    Outcome out = fetch(session, URLRequest(url(service.baseURL() + "/stall")));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->domain, URLError::kDomain);
    EXPECT_EQ(out.error->code, URLError::timedOut);
    EXPECT_EQ(out.error->description, "The request has timed out.");
    // A failed task hands over no data, not even an empty body.
    EXPECT_FALSE(out.data);
}

TEST_F(URLSessionTest, ResourceTimeoutBoundsTheWholeTransfer) {
    service.route("GET", "/trickle", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            // Thirty bytes at one per 0.1 s would take about 3 s in full.
            if (offset >= 30) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(100ms);  // a byte every 0.1 s from the peer
            return sink.write("x", 1);
        });
    });
    auto config = URLSessionConfiguration::defaultConfiguration();
    // The gaps of 0.1 s stay below this limit of silence, so it cannot end the transfer. That
    // leaves the limit of 0.5 s on the whole resource as the cause of the failure.
    config.timeoutIntervalForRequest = 0.3;
    config.timeoutIntervalForResource = 0.5;
    auto session = URLSession::make(config);
    auto started = std::chrono::steady_clock::now();
    Outcome out = fetch(session, URLRequest(url(service.baseURL() + "/trickle")));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code, URLError::timedOut);
    // Well below the 3 s of the full reply: the transfer was cut off and did not just fail at its
    // end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(URLSessionTest, UnreachableAndUnsupportedAddressesFail) {
    // The port is read before the service stops, so the address is one where a listener has just
    // gone.
    int port = service.port();
    service.stop();
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    Outcome refused = fetch(session, URLRequest(url("http://127.0.0.1:" + std::to_string(port) + "/")));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, URLError::cannotConnectToHost);
    // An address without a host fails through the completion like any other error; resume() does
    // not refuse it.
    Outcome relative = fetch(session, URLRequest(url("/api/oauth/token")));
    ASSERT_TRUE(relative.error);
    EXPECT_EQ(relative.error->code, URLError::unsupportedURL);
}

TEST_F(URLSessionTest, CancelledTasksReportCancelledAndLeaveTheTaskList) {
    std::atomic<bool> release{false};
    service.route("GET", "/hold", [&](const httplib::Request&, httplib::Response& res) {
        // Waits at most 200 times 10 ms, so the handler ends by itself even if `release` is not
        // set.
        for (int i = 0; i < 200 && !release; ++i) std::this_thread::sleep_for(10ms);
        res.set_content("", "text/plain");
    });
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    std::promise<std::optional<Error>> done;
    auto task = session->dataTask(URLRequest(url(service.baseURL() + "/hold")),
                                  [&](auto, auto, std::optional<Error> e) { done.set_value(e); });
    task->resume();
    // Ensures that the request is on the server before the cancel, which then meets a transfer
    // under way and not a task still waiting to begin.
    ASSERT_TRUE(service.waitForRequests(1));
    std::promise<std::size_t> listed;
    session->getAllTasks([&](auto tasks) { listed.set_value(tasks.size()); });
    // The task is listed while it runs. The same question after its completion must give 0.
    EXPECT_EQ(listed.get_future().get(), 1u);
    task->cancel();
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    auto error = future.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, URLError::cancelled);
    // Cancelling leads to the same final state as success; the error is what tells them apart.
    EXPECT_EQ(task->state(), URLSessionTask::State::completed);
    std::promise<std::size_t> after;
    session->getAllTasks([&](auto tasks) { after.set_value(tasks.size()); });
    EXPECT_EQ(after.get_future().get(), 0u);
    release = true;
    service.stop();  // its handler reads `release`: done before `release` goes
}

namespace {

// Serves `body` with an ETag; honours Range with If-Range unless told to answer 200 always. The
// first plain request sends half and then holds until `release` (or the client leaves).
struct ArchiveRoute {
    std::string body = payload(256 * 1024);
    std::atomic<bool> release{false};
    std::atomic<bool> ignoreRange{false};

    void install(StandInService& service) {
        service.route("GET", "/archive.tar.gz", [this](const httplib::Request& req, httplib::Response& res) {
            res.set_header("ETag", "\"v1\"");
            // A range is honoured only if If-Range names the current ETag, otherwise the request
            // is treated as a plain one and gets the whole body.
            bool ranged = req.has_header("Range") && req.get_header_value("If-Range") == "\"v1\"";
            if (ranged && !ignoreRange) {
                res.set_content(body, "application/octet-stream");  // the library answers 206 for the range
                return;
            }
            if (ignoreRange) {
                res.status = 200;
                // Streams the whole body in pieces of up to 16 KiB under a 200, whatever range was
                // asked for.
                res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
                    if (offset >= body.size()) {
                        sink.done();
                        return true;
                    }
                    return sink.write(body.data() + offset, std::min<size_t>(16384, body.size() - offset));
                });
                return;
            }
            // Announces the full size but writes half in the first call. The next call, at offset
            // `half`, is the one that waits.
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         size_t half = body.size() / 2;
                                         if (offset < half) return sink.write(body.data() + offset, half - offset);
                                         // Waits up to 500 times 10 ms and gives up sooner if the
                                         // client has gone. With `release` set beforehand it does
                                         // not wait at all and the second half follows directly.
                                         for (int i = 0; i < 500 && !release && sink.is_writable(); ++i)
                                             std::this_thread::sleep_for(10ms);
                                         // Returning false breaks the reply off, so a client still
                                         // listening sees an incomplete body and not a short but
                                         // complete one.
                                         if (!release) return false;
                                         return sink.write(body.data() + offset, body.size() - offset);
                                     });
        });
    }
};

// The bytes and the mode are read while the handler runs, because the file at `path` is gone once
// it has returned.
struct DownloadResult {
    std::optional<std::string> path;
    std::string bytes;
    mode_t mode = 0;
    std::shared_ptr<HTTPURLResponse> response;
    std::optional<Error> error;
};

DownloadResult await(std::future<DownloadResult>& future) {
    if (future.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "download did not finish";
        return {};
    }
    return future.get();
}

DownloadCompletion collect(std::promise<DownloadResult>& done) {
    // Holds the promise by reference, so the caller must keep it alive until the handler has run.
    return [&done](std::optional<std::string> path, std::shared_ptr<HTTPURLResponse> response, std::optional<Error> error) {
        DownloadResult r{path, path ? contents(*path) : "", 0, response, error};
        struct stat st {};
        // Keeps the permission bits and drops the file type that st_mode also holds.
        if (path && ::stat(path->c_str(), &st) == 0) r.mode = st.st_mode & 0777;
        done.set_value(r);
    };
}

// Starts the archive download, waits for half of it, and pauses with resume data.
Data pauseHalfway(const std::shared_ptr<URLSession>& session, StandInService& service, ArchiveRoute& archive) {
    auto task = session->downloadTask(URLRequest(url(service.baseURL() + "/archive.tar.gz")));
    task->resume();
    // Polls for up to 5 s until the client, not just the server, has half the body.
    for (int i = 0; i < 500 && task->countOfBytesReceived() < std::int64_t(archive.body.size() / 2); ++i)
        std::this_thread::sleep_for(10ms);
    std::promise<std::optional<Data>> resume;
    // Cancelled while the route still holds the second half back. Released first, the download
    // could finish and leave nothing to resume.
    task->cancelByProducingResumeData([&](std::optional<Data> data) { resume.set_value(data); });
    auto data = resume.get_future().get();
    archive.release = true;
    // Missing resume data becomes empty data, which is why the callers assert that it is not
    // empty.
    return data.value_or(Data{});
}

}  // namespace

TEST_F(URLSessionTest, DownloadGoesToAnOwnerOnlyFileRemovedAfterTheHandler) {
    ArchiveRoute archive;
    // Set before the request, so the route sends the file in one go.
    archive.release = true;
    archive.install(service);
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    std::promise<DownloadResult> done;
    auto future = done.get_future();
    auto task = session->downloadTask(url(service.baseURL() + "/archive.tar.gz"), collect(done));
    task->resume();
    DownloadResult r = await(future);
    ASSERT_FALSE(r.error);
    ASSERT_TRUE(r.path);
    EXPECT_EQ(r.bytes, archive.body);
    // Readable and writable by the owner alone.
    EXPECT_EQ(r.mode, 0600u);
    EXPECT_EQ(task->originalRequest().url().path(), "/archive.tar.gz");
    std::promise<void> drained;
    // Queued behind the completion handler. Once this block has run, the session has had its turn
    // to remove the file, and the check below does not race with it.
    session->delegateQueue()->async([&] { drained.set_value(); });
    drained.get_future().wait();
    EXPECT_FALSE(fs::exists(*r.path));
}

// A download to a file stops at its session's cap, announced or not.
TEST_F(URLSessionTest, DownloadsStopAtTheirSessionsCap) {
    // Tested at exactly this size and one byte above it, both with an announced length and
    // chunked. An announced length can be checked in advance; a chunked reply has to be counted as
    // it arrives.
    constexpr std::size_t kCap = 300 * 1024;
    for (bool announced : {true, false}) {
        for (std::size_t size : {kCap, kCap + 1}) {
            const std::string path = "/file-" + std::to_string(size) + (announced ? "-a" : "-c");
            service.route("GET", path, [size, announced](const httplib::Request&, httplib::Response& res) {
                // Shared with the provider, which the server still calls after this handler has
                // returned.
                auto chunk = std::make_shared<std::string>(payload(64 * 1024));
                auto provide = [size, chunk](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= size) {
                        sink.done();
                        return true;
                    }
                    // Pieces of at most 64 KiB: 300 KiB goes out as four full ones and a last one
                    // of 44 KiB, and one byte more makes that last piece one byte longer.
                    return sink.write(chunk->data(), std::min(chunk->size(), size - offset));
                };
                if (announced)
                    res.set_content_provider(size, "application/octet-stream",
                                             [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                                 return provide(offset, sink);
                                             });
                else
                    res.set_chunked_content_provider("application/octet-stream", provide);
            });
        }
    }
    auto config = URLSessionConfiguration::defaultConfiguration();
    // The default is 1 GiB; the test lowers it to keep the transfers small.
    EXPECT_EQ(config.maximumDownloadBytes, 1LL << 30);
    config.maximumDownloadBytes = kCap;
    auto session = URLSession::make(config);
    for (bool announced : {true, false}) {
        for (std::size_t size : {kCap, kCap + 1}) {
            SCOPED_TRACE(std::to_string(size) + (announced ? " announced" : " chunked"));
            std::promise<DownloadResult> done;
            auto future = done.get_future();
            session->downloadTask(url(service.baseURL() + "/file-" + std::to_string(size) + (announced ? "-a" : "-c")),
                                  collect(done))
                ->resume();
            DownloadResult r = await(future);
            // The cap itself is still allowed. One byte above it fails, and the handler is given
            // no path to a partial file.
            if (size == kCap) {
                ASSERT_FALSE(r.error) << r.error->description;
                EXPECT_EQ(r.bytes.size(), kCap);
            } else {
                ASSERT_TRUE(r.error);
                EXPECT_EQ(r.error->code, URLError::dataLengthExceedsMaximum);
                EXPECT_FALSE(r.path);
            }
        }
    }
}

TEST_F(URLSessionTest, ResumedDownloadSendsRangeAndIfRangeAndCompletesTheFile) {
    ArchiveRoute archive;
    archive.install(service);
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    // The pause also releases the route, so later plain requests receive the whole body without a
    // wait.
    Data resumeData = pauseHalfway(session, service, archive);
    ASSERT_FALSE(resumeData.empty());

    std::promise<DownloadResult> done;
    auto future = done.get_future();
    auto task = session->downloadTask(resumeData, collect(done));
    ASSERT_TRUE(task);
    task->resume();
    DownloadResult r = await(future);
    ASSERT_FALSE(r.error) << r.error->description;
    // 206 shows that the server sent just the rest, and the comparison below that it was joined to
    // the first half at the right place.
    EXPECT_EQ(r.response->statusCode(), 206);
    EXPECT_TRUE(r.bytes == archive.body) << "file of " << r.bytes.size() << " bytes";
    auto last = service.requests().back();
    auto range = last.header("Range").value_or("");
    // Open-ended and not from 0: the client asks for what follows the bytes it holds, for instance
    // `bytes=131072-` after exactly half.
    EXPECT_TRUE(range.starts_with("bytes=") && range.ends_with("-") && range != "bytes=0-") << range;
    // The ETag of the first reply, by which the server can tell whether the file is still the
    // same.
    EXPECT_EQ(last.header("If-Range"), "\"v1\"");

    // Resume data naming a file outside the downloads' own starts over instead of writing there.
    std::string text(resumeData.begin(), resumeData.end());
    // The resume data is JSON, so the test can change the one field that names the partial file
    // and leave the rest valid.
    auto json = boost::json::parse(text).as_object();
    std::string outside = fs::homeFolder() + "/.profile";
    // As long as the real body but filled with `k`, so any byte written into it, or taken from it,
    // would show.
    ASSERT_TRUE(fs::writeAtomically(outside, std::string(archive.body.size(), 'k')));
    json["file"] = outside;
    text = boost::json::serialize(json);
    std::promise<DownloadResult> again;
    auto future2 = again.get_future();
    session->downloadTask(Data(text.begin(), text.end()), collect(again))->resume();
    r = await(future2);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.response->statusCode(), 200);
    // The file named in the data was ignored altogether: no range was derived from its length, and
    // its content is still intact.
    EXPECT_FALSE(service.requests().back().header("Range"));
    EXPECT_EQ(contents(outside), std::string(archive.body.size(), 'k'));
}

TEST_F(URLSessionTest, ResumeDataOfAnotherAddressFailsAtOnceAndUnreadableDataStartsOver) {
    ArchiveRoute archive;
    archive.install(service);
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    Data resumeData = pauseHalfway(session, service, archive);
    ASSERT_FALSE(resumeData.empty());
    // Noted before the refused download, to prove that it sent nothing.
    auto requests = service.requestCount();

    std::promise<DownloadResult> refused;
    auto refusedFuture = refused.get_future();
    URL other = url(service.baseURL() + "/other.tar.gz");
    auto task = session->downloadTask(resumeData, other, collect(refused));
    // The task reports the address it was asked for, not the one inside the resume data.
    EXPECT_EQ(task->originalRequest().url(), other);
    task->resume();
    DownloadResult r = await(refusedFuture);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain, URLError::kDomain);
    // The mismatch is an error and not a fresh start: the caller named one file and handed in half
    // of another.
    EXPECT_EQ(r.error->code, URLError::badURL);
    EXPECT_EQ(service.requestCount(), requests) << "nothing was asked";

    std::promise<DownloadResult> fresh;
    auto freshFuture = fresh.get_future();
    // Not valid JSON, so there is no address to contradict the given one and the download begins
    // anew from there.
    session->downloadTask(Data{'{', 'x'}, url(service.baseURL() + "/archive.tar.gz"), collect(fresh))->resume();
    r = await(freshFuture);
    ASSERT_FALSE(r.error) << r.error->description;
    EXPECT_TRUE(r.bytes == archive.body);
    EXPECT_FALSE(service.requests().back().header("Range"));
}

TEST_F(URLSessionTest, AServerThatAnswersEveryRequestWithASliceOfAnotherFileFailsTheDownload) {
    ArchiveRoute archive;
    archive.install(service);
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    Data resumeData = pauseHalfway(session, service, archive);
    ASSERT_FALSE(resumeData.empty());
    // Forgets the requests of the first half, so the count at the end covers the resumption alone.
    service.clearRequests();
    // A changed file, and a server that knows neither If-Range nor requests without a range.
    std::size_t half = archive.body.size() / 2;
    service.route("GET", "/archive.tar.gz", [&archive, half](const httplib::Request&, httplib::Response& res) {
        // The body below is already the slice. Without this the library would apply the request's
        // range to it once more.
        StandInService::ignoreRangeOfCurrentRequest();
        res.status = 206;
        res.set_header("ETag", "\"v2\"");
        // For the body of 262144 bytes this reads `bytes 131072-262143/262144`, which fits the
        // range asked for. The ETag gives away that the file is another.
        res.set_header("Content-Range", "bytes " + std::to_string(half) + "-" + std::to_string(archive.body.size() - 1) +
                                            "/" + std::to_string(archive.body.size()));
        res.set_content(archive.body.substr(half), "application/octet-stream");
    });
    // Created before the download starts, so that it catches the message about starting over.
    LogCapture log;
    std::promise<DownloadResult> done;
    auto future = done.get_future();
    session->downloadTask(resumeData, collect(done))->resume();
    DownloadResult r = await(future);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, URLError::badServerResponse);
    EXPECT_TRUE(log.contains("starts over"));
    auto requests = service.requests();
    // Starting over happens once. The second request asks for the whole file and again gets a
    // slice, which ends in an error and not in an endless loop.
    ASSERT_EQ(requests.size(), 2u) << "the slice, then the whole file once";
    EXPECT_TRUE(requests[0].header("Range"));
    EXPECT_FALSE(requests[1].header("Range"));
}

TEST_F(URLSessionTest, ResumeAnsweredWithTheWholeFileStartsOver) {
    ArchiveRoute archive;
    archive.install(service);
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    Data resumeData = pauseHalfway(session, service, archive);
    ASSERT_FALSE(resumeData.empty());
    // Switched on after the pause, so the first half was served in the normal way and the
    // resumption alone is answered with a 200.
    archive.ignoreRange = true;

    std::promise<DownloadResult> done;
    auto future = done.get_future();
    session->downloadTask(resumeData, collect(done))->resume();
    DownloadResult r = await(future);
    ASSERT_FALSE(r.error) << r.error->description;
    EXPECT_EQ(r.response->statusCode(), 200);
    // Had the full reply been appended to the half already held, the file would be 384 KiB and not
    // 256.
    EXPECT_EQ(r.bytes.size(), archive.body.size());
    EXPECT_TRUE(r.bytes == archive.body);
}

TEST_F(URLSessionTest, ConnectionsPerHostAreCapped) {
    service.routePattern("GET", "/file/[0-9]+", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(150ms);  // keeps the transfers overlapping
        res.set_content(payload(64 * 1024), "application/octet-stream");
    });
    auto config = URLSessionConfiguration::defaultConfiguration();
    config.httpMaximumConnectionsPerHost = 3;
    auto session = URLSession::make(config);
    // Sized in advance: the handlers hold references to these promises, which growing the vector
    // would move.
    std::vector<std::promise<DownloadResult>> done(5);
    std::vector<std::future<DownloadResult>> futures;
    for (int i = 0; i < 5; ++i) {
        futures.push_back(done[i].get_future());
        session->downloadTask(url(service.baseURL() + "/file/" + std::to_string(i)), collect(done[i]))->resume();
    }
    for (auto& f : futures) {
        DownloadResult r = await(f);
        EXPECT_FALSE(r.error);
        EXPECT_EQ(r.bytes.size(), 64u * 1024);
    }
    // Exactly 3: the cap was reached, so transfers really ran side by side, and it was not
    // exceeded although five were asked for.
    EXPECT_EQ(service.maxOpenConnections(), 3);
}

TEST(URLSessionTLS, UntrustedCertificateFailsBeforeAnyRequestUntilItsAuthorityIsAdded) {
    std::string folder = fs::makeTemporaryDirectory("orvelt-tls");
    auto tls = orvtest::makeSelfSignedCertificate(folder);
    ASSERT_TRUE(tls);
    StandInService service(*tls);
    service.route("GET", "/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    ASSERT_TRUE(service.start());
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());

    Outcome refused = fetch(session, URLRequest(url(service.baseURL() + "/hello")));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, URLError::serverCertificateUntrusted);
    // The handshake failed, so no path and no header was sent to the server that could not prove
    // who it is.
    EXPECT_EQ(service.requestCount(), 0u);

    // The same session is used again afterwards: the added certificate applies to sessions that
    // already exist.
    URLSession::addTrustedCertificates(tls->certificateFile);
    Outcome trusted = fetch(session, URLRequest(url(service.baseURL() + "/hello")));
    ASSERT_FALSE(trusted.error) << trusted.error->description;
    EXPECT_EQ(trusted.text(), "hi");
    EXPECT_EQ(service.requestCount(), 1u);
    session.reset();  // closes the kept-alive connection, which the TLS server would wait out
    service.stop();
    fs::removeItem(folder);
}

namespace {

// Records what a session tells its delegate, in order.
class RecordingDelegate final : public URLSessionDelegate {
public:
    void didWriteData(URLSession&, URLSessionDownloadTask&, std::int64_t, std::int64_t total, std::int64_t expected) override {
        std::lock_guard lock(mutex);
        // How many progress calls come depends on how the bytes arrive. Calls in a row become a
        // single entry, so the list of events can be compared exactly.
        if (events.empty() || events.back() != "write") events.push_back("write");
        lastTotal = total;
        lastExpected = expected;
    }
    void didFinishDownloading(URLSession&, URLSessionDownloadTask&, const std::string& location) override {
        std::lock_guard lock(mutex);
        events.push_back("finish");
        file = location;
        // Read during the call, as the file is removed after it.
        bytes = contents(location);
    }
    void didComplete(URLSession&, URLSessionTask&, const std::optional<Error>& error) override {
        std::lock_guard lock(mutex);
        events.push_back(error ? "failed" : "complete");
        // A promise can be set once, so a recorder is good for one task and one invalidation.
        completed.set_value();
    }
    void didBecomeInvalid(URLSession&, const std::optional<Error>&) override {
        std::lock_guard lock(mutex);
        events.push_back("invalid");
        invalid.set_value();
    }
    std::mutex mutex;
    std::vector<std::string> events;
    std::int64_t lastTotal = 0, lastExpected = 0;
    std::string file, bytes;
    std::promise<void> completed, invalid;
};

}  // namespace

TEST_F(URLSessionTest, DelegateHearsProgressTheFileAndTheEndThenLetsGo) {
    ArchiveRoute archive;
    archive.release = true;
    archive.install(service);
    auto delegate = std::make_shared<RecordingDelegate>();
    // Watches the delegate without keeping it alive, to show at the end whether the session has
    // let it go.
    std::weak_ptr<RecordingDelegate> weak = delegate;
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration(), delegate);
    // Started without a handler, so the results reach the delegate.
    session->downloadTask(url(service.baseURL() + "/archive.tar.gz"))->resume();
    ASSERT_EQ(delegate->completed.get_future().wait_for(10s), std::future_status::ready);
    session->finishTasksAndInvalidate();
    ASSERT_EQ(delegate->invalid.get_future().wait_for(5s), std::future_status::ready);

    std::lock_guard lock(delegate->mutex);
    // The file is announced before the end of the task, and the invalidation comes last, after the
    // task it had to wait for.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"write", "finish", "complete", "invalid"}));
    EXPECT_EQ(delegate->lastTotal, std::int64_t(archive.body.size()));
    EXPECT_EQ(delegate->lastExpected, std::int64_t(archive.body.size()));
    EXPECT_TRUE(delegate->bytes == archive.body);
    EXPECT_FALSE(fs::exists(delegate->file));
    delegate.reset();
    {
        orvtest::AllowMainThreadRequests test;  // the test's own wait for the delegate queue
        session->delegateQueue()->sync([] {});
    }
    EXPECT_TRUE(weak.expired()) << "the session still holds its delegate";
}

namespace {

void redirect(StandInService& from, const std::string& method, const std::string& path, int status,
              const std::string& location) {
    from.route(method, path, [status, location](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_header("Location", location);
    });
}

void answerAnything(StandInService& service, const std::string& path) {
    // Both methods answer, because a redirect may turn a POST into a GET and either must be able
    // to land.
    for (const char* method : {"GET", "POST"})
        service.route(method, path, [](const httplib::Request&, httplib::Response& res) { res.set_content("landed", "text/plain"); });
}

// Carries recognisable values in the Authorization and Cookie fields and, for a POST, in the body,
// so the receiving server's record shows which of them travelled along.
URLRequest requestWithBody(const std::string& address, const std::string& method) {
    URLRequest r(url(address));
    r.setHTTPMethod(method);
    r.setValue("Bearer secret-access", "Authorization");
    r.setValue("session=secret-cookie", "Cookie");
    if (method == "POST") r.setHTTPBody(std::string_view(R"({"client_secret":"s3cr3t","refresh_token":"r1"})"));
    return r;
}

}  // namespace

TEST(URLSessionRedirects, HttpsNeverFollowsARedirectToPlainHttp) {
    orvtest::SecureStandInService secure;
    ASSERT_TRUE(secure.start());
    StandInService plain;
    ASSERT_TRUE(plain.start());
    answerAnything(plain, "/landing");
    // Every redirect status with both methods, ten combinations. A GET without a body is refused
    // as well, since its headers alone would go out unencrypted.
    for (int status : {301, 302, 303, 307, 308}) {
        for (const char* method : {"GET", "POST"}) {
            SCOPED_TRACE(std::to_string(status) + " " + method);
            std::string path = "/moved/" + std::to_string(status);
            redirect(*secure, method, path, status, plain.baseURL() + "/landing");
            auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
            Outcome out = fetch(session, requestWithBody(secure->baseURL() + path, method));
            ASSERT_TRUE(out.error);
            EXPECT_EQ(out.error->domain, URLError::kDomain);
            EXPECT_EQ(out.error->code, URLError::appTransportSecurityRequiresSecureConnection);
            EXPECT_FALSE(out.data);
        }
    }
    // Counted over all the combinations: the plain server was not even contacted.
    EXPECT_EQ(plain.requestCount(), 0u);
}

TEST(URLSessionRedirects, ABodyNeverFollowsARedirectToAnotherOriginAndCredentialsStayBehind) {
    orvtest::SecureStandInService first, second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    StandInService plain, otherPlain;
    ASSERT_TRUE(plain.start());
    ASSERT_TRUE(otherPlain.start());
    for (auto* s : {&*second, &plain, &otherPlain}) answerAnything(*s, "/landing");
    answerAnything(*first, "/landing");

    // `follows` is false exactly where a POST would reach another host, under each status tried
    // there, even 302. A GET may go to another host but loses its credentials on the way.
    struct Case {
        const char* what;
        StandInService* from;
        StandInService* to;
        const char* method;
        int status;
        bool follows;
    } cases[] = {
        {"https POST to another https host", &*first, &*second, "POST", 307, false},
        {"https POST, 308", &*first, &*second, "POST", 308, false},
        {"https POST, 302", &*first, &*second, "POST", 302, false},
        {"plain POST to another plain host", &plain, &otherPlain, "POST", 307, false},
        {"https POST on the same host", &*first, &*first, "POST", 307, true},
        {"plain POST on the same host", &plain, &plain, "POST", 308, true},
        {"https GET to another https host", &*first, &*second, "GET", 302, true},
        {"plain GET to another plain host", &plain, &otherPlain, "GET", 307, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The servers serve all the rows, so their records are emptied to let the counts below
        // speak of this row alone.
        for (auto* s : {&*first, &*second, &plain, &otherPlain}) s->clearRequests();
        redirect(*c.from, c.method, "/moved", c.status, c.to->baseURL() + "/landing");
        auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
        Outcome out = fetch(session, requestWithBody(c.from->baseURL() + "/moved", c.method));
        if (!c.follows) {
            ASSERT_TRUE(out.error);
            EXPECT_EQ(out.error->domain, URLError::kDomain);
            EXPECT_EQ(out.error->code, URLError::badServerResponse);
            // The refusal comes before the second server is contacted, not after the body has gone
            // out.
            EXPECT_EQ(c.to->requestCount(), 0u);
            continue;
        }
        ASSERT_FALSE(out.error) << out.error->description;
        EXPECT_EQ(out.text(), "landed");
        // The last one, since on the same host the record also holds the request to /moved.
        auto landed = c.to->requests().back();
        EXPECT_EQ(landed.path, "/landing");
        bool sameOrigin = c.from == c.to;
        // Another host sees neither the credentials of the header nor those of the body.
        EXPECT_EQ(landed.header("Authorization").has_value(), sameOrigin);
        EXPECT_EQ(landed.header("Cookie").has_value(), sameOrigin);
        // The same-host POST rows use 307 and 308, which repeat the method and the body, so the
        // body must arrive in full there. Elsewhere nothing of it may appear.
        if (std::string(c.method) == "POST") EXPECT_NE(landed.body.find("s3cr3t"), std::string::npos);
        else EXPECT_EQ(landed.body.find("s3cr3t"), std::string::npos);
    }
}

TEST(URLSessionBodyCap, ARepliesBodyPastTheCapFailsTheTask) {
    StandInService service;
    ASSERT_TRUE(service.start());
    // Sends `size` generated bytes, announced or chunked.
    auto serve = [&](const std::string& path, std::size_t size, bool announced) {
        service.route("GET", path, [size, announced](const httplib::Request&, httplib::Response& res) {
            // Kept alive by the provider, which runs after the handler has returned. One 64 KiB
            // piece is sent again and again, so the server side adds little to the memory measured
            // below.
            auto chunk = std::make_shared<std::string>(payload(64 * 1024));
            auto provide = [size, chunk](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= size) {
                    sink.done();
                    return true;
                }
                return sink.write(chunk->data(), std::min(chunk->size(), size - offset));
            };
            if (announced)
                res.set_content_provider(size, "application/octet-stream",
                                         [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                             return provide(offset, sink);
                                         });
            else
                res.set_chunked_content_provider("application/octet-stream", provide);
        });
    };

    // This test starts its own program a second time with the variable set, and that process takes
    // this branch. Peak memory covers the whole life of a process and does not fall again, so it
    // has to be measured in a new one.
    if (std::getenv("ORV_BODY_CAP_CHILD")) {
        // A fresh process: the default cap against a 100 MiB body; prints the peak memory.
        serve("/huge", std::size_t(100) << 20, false);
        serve("/huge-announced", std::size_t(100) << 20, true);
        auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
        for (const char* path : {"/huge", "/huge-announced"}) {
            // 64 MiB through a loopback takes seconds on a busy machine under the sanitizers.
            Outcome out = fetch(session, URLRequest(url(service.baseURL() + path)), 60s);
            ASSERT_TRUE(out.error) << path;
            EXPECT_EQ(out.error->domain, URLError::kDomain);
            EXPECT_EQ(out.error->code, URLError::dataLengthExceedsMaximum);
        }
        // On Linux ru_maxrss is the highest resident size so far, in KiB.
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("peak-kib=%ld\n", usage.ru_maxrss);
        // Returns before the part that starts a process, so the child does not start another one.
        return;
    }

    auto config = URLSessionConfiguration::defaultConfiguration();
    // 64 MiB by default. The comparisons below use 200 KiB, which makes the exact limit cheap to
    // test.
    EXPECT_EQ(config.maximumReplyBodyBytes, 64 << 20);
    config.maximumReplyBodyBytes = 200 * 1024;
    auto session = URLSession::make(config);
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "chunked");
        std::string tag = announced ? "a" : "c";
        serve("/at-cap-" + tag, 200 * 1024, announced);
        // 204800 bytes must pass and 204801 must fail, whether the length was announced or the
        // reply came in chunks.
        serve("/over-cap-" + tag, 200 * 1024 + 1, announced);
        Outcome at = fetch(session, URLRequest(url(service.baseURL() + "/at-cap-" + tag)));
        ASSERT_FALSE(at.error) << at.error->description;
        EXPECT_EQ(at.data->size(), 200u * 1024);
        Outcome over = fetch(session, URLRequest(url(service.baseURL() + "/over-cap-" + tag)));
        ASSERT_TRUE(over.error);
        EXPECT_EQ(over.error->code, URLError::dataLengthExceedsMaximum);
        EXPECT_FALSE(over.data);
    }

    char self[PATH_MAX];
    // readlink does not end the path with a zero, so its result is the length that builds the
    // string below.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // The filter limits the child to this one test, and env adds the variable to the child alone.
    auto r = runProcess("/usr/bin/env", {"ORV_BODY_CAP_CHILD=1", std::string(self, std::size_t(n)),
                                         "--gtest_filter=URLSessionBodyCap.ARepliesBodyPastTheCapFailsTheTask"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exitStatus, 0) << r->output;
    auto at = r->output.find("peak-kib=");
    ASSERT_NE(at, std::string::npos) << r->output;
    // Skips the 9 characters of `peak-kib=` and reads the number that follows. atol gives 0 if
    // there is none, which the next check catches.
    long peakKiB = std::atol(r->output.c_str() + at + 9);
    EXPECT_GT(peakKiB, 0);
    if (orvtest::boundsRelaxed())
        GTEST_SKIP() << "peak memory not bounded here: AddressSanitizer's shadow and quarantine add to it";
    // 131072 KiB, twice the cap, leaves room for the process itself but not for holding either 100
    // MiB body whole beside what the cap allows.
    EXPECT_LT(peakKiB, 2 * 64 * 1024) << "peak memory against the 64 MiB cap";
}

TEST(URLSessionResume, AFileChangedOnTheServerIsFetchedAgainNotSpliced) {
    const std::string original = payload(300'000);
    std::string replacement = original;
    // Reversed, the file keeps its length, so size alone cannot reveal the change and the ETag has
    // to.
    std::reverse(replacement.begin(), replacement.end());
    struct Case {
        const char* what;
        bool changed;
        bool serverIgnoresIfRange;
    } cases[] = {
        {"the same file", false, false},
        {"another file, the server honours If-Range", true, false},
        {"another file, the server ignores If-Range", true, true},
    };
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto service = std::make_unique<StandInService>();
        ASSERT_TRUE(service->start());
        // The resume data contains the address, so the second service must come back on the same
        // port.
        int port = service->port();
        auto files = orvtest::ArchiveRoutes::install(*service);
        files->put("v1/bundle.tar.gz", original);
        // The route stops after 120,000 of the 300,000 bytes, which makes the pause land on a
        // known offset.
        files->holdAt("v1/bundle.tar.gz", {120'000});
        URL address = url(files->prefix("v1") + "/bundle.tar.gz");

        auto first = session->downloadTask(address);
        first->resume();
        ASSERT_TRUE(files->waitForHolds(1));
        // The server has sent the bytes by now, but the client may still be reading them. The
        // exact count matters, because the Range field below is derived from it.
        for (int i = 0; i < 500 && first->countOfBytesReceived() < 120'000; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(first->countOfBytesReceived(), 120'000);
        std::promise<std::optional<Data>> paused;
        first->cancelByProducingResumeData([&](std::optional<Data> data) { paused.set_value(data); });
        auto resumeData = paused.get_future().get();
        ASSERT_TRUE(resumeData);
        // Lets the held reply go before the service is stopped, so that its handler is not left
        // waiting.
        files->releaseAll();
        service->stop();

        // The service comes back on the same address, with the file as it is now.
        service = std::make_unique<StandInService>();
        ASSERT_TRUE(service->start(port));
        files = orvtest::ArchiveRoutes::install(*service);
        files->put("v1/bundle.tar.gz", c.changed ? replacement : original);
        // Makes the server answer with a slice of the new file although the ETag no longer
        // matches. The client then has to notice the change by itself.
        files->ignoreIfRange(c.serverIgnoresIfRange);
        LogCapture log;
        std::promise<DownloadResult> done;
        auto future = done.get_future();
        session->downloadTask(*resumeData, collect(done))->resume();
        DownloadResult r = await(future);
        ASSERT_FALSE(r.error) << r.error->description;
        EXPECT_TRUE(r.bytes == (c.changed ? replacement : original)) << "a file of " << r.bytes.size() << " bytes";
        auto requests = service->requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front().header("Range"), "bytes=120000-");
        // The ETag of the file as first downloaded, also when the server now holds another one.
        EXPECT_EQ(requests.front().header("If-Range"), orvtest::ArchiveRoutes::etagOf(original));
        EXPECT_EQ(log.contains("starts over: the file on the server changed"), c.changed);
        if (c.changed) {
            // Both ways of noticing the change end with the whole new file and a 200, none of the
            // old 120,000 bytes among it.
            EXPECT_EQ(r.response->statusCode(), 200);
            // A server that ignored If-Range is asked once more, for the whole file.
            ASSERT_EQ(requests.size(), c.serverIgnoresIfRange ? 2u : 1u);
            if (c.serverIgnoresIfRange) {
                EXPECT_FALSE(requests.back().header("Range"));
            }
        } else {
            EXPECT_EQ(r.response->statusCode(), 206);
            // For the unchanged file a single request for the remaining 180,000 bytes is enough.
            EXPECT_EQ(requests.size(), 1u);
        }
        service->stop();
    }
}
