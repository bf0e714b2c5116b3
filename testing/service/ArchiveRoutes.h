#pragma once
// The stand-in service's file store, where the design archives and data files of bundle versions
// live: GET <base>/<path> answers the bytes put there, with an ETag so that a client can resume,
// and byte ranges as the server library serves them. A Range whose If-Range names another
// validator than the file's gets the whole file with 200, as RFC 9110 asks; a store can be told
// to ignore If-Range, as some servers do. A file can also fail with a status, be cut
// short (the full length announced, the connection closed early), be held at given byte counts
// until the test lets it go on, or be sent in chunks without a length.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/service/StandInService.h"

namespace orvtest {

class ArchiveRoutes : public std::enable_shared_from_this<ArchiveRoutes> {
public:
    // Adds the endpoint; the route keeps the returned object alive.
    static std::shared_ptr<ArchiveRoutes> install(StandInService& service,
                                                  const std::string& base = "/files") {
        auto routes = std::shared_ptr<ArchiveRoutes>(new ArchiveRoutes(service, base));
        auto keep = routes;
        service.routePattern("GET", base + "/(.+)",
                             [keep](const httplib::Request& req, httplib::Response& res) {
                                 keep->serveFile(req.matches[1].str(), req, res);
                             });
        return routes;
    }

    // The address of a folder of the store, as a version's blobUrlPrefix.
    std::string prefix(const std::string& folder) const { return service_.baseURL() + base_ + "/" + folder; }

    // Serves the bytes at <base>/<path>; replaces what was there and any failure set for it.
    void put(const std::string& path, std::string bytes,
             std::string contentType = "application/octet-stream") {
        std::lock_guard lock(mutex_);
        File file;
        file.bytes = std::move(bytes);
        file.contentType = std::move(contentType);
        files_[path] = std::move(file);
    }
    // Answers the status with a short text body.
    void fail(const std::string& path, int status) {
        std::lock_guard lock(mutex_);
        files_[path].failStatus = status;
    }
    // Requests without a Range get the first n bytes, then the connection closes.
    void cutShortAfter(const std::string& path, std::size_t n) {
        std::lock_guard lock(mutex_);
        files_[path].cutAfter = n;
    }
    // Requests without a Range stop after each of these byte counts (0: before the first byte)
    // until release() is called, at most ten seconds each.
    void holdAt(const std::string& path, std::vector<std::size_t> counts) {
        std::sort(counts.begin(), counts.end());
        std::lock_guard lock(mutex_);
        files_[path].holds = std::move(counts);
    }
    // Sent in chunks, without a Content-Length.
    void sendChunked(const std::string& path) {
        std::lock_guard lock(mutex_);
        files_[path].chunked = true;
    }
    // Ranges are served whatever If-Range says (a server that does not know the field).
    void ignoreIfRange(bool ignore = true) {
        std::lock_guard lock(mutex_);
        ignoreIfRange_ = ignore;
    }
    // Lets every request held now go on to its next stop.
    void release() {
        {
            std::lock_guard lock(mutex_);
            ++generation_;
        }
        changed_.notify_all();
    }
    // Lets everything go on, now and later.
    void releaseAll() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Stops reached so far, by every request.
    int holdsReached() const {
        std::lock_guard lock(mutex_);
        return holdsReached_;
    }
    // Waits at most `seconds` of real time until n stops were reached.
    bool waitForHolds(int n, double seconds = 5) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return holdsReached_ >= n; });
    }

    static std::string etagOf(const std::string& bytes) {
        return "\"" + std::to_string(std::hash<std::string>{}(bytes)) + "-" + std::to_string(bytes.size()) +
               "\"";
    }

private:
    struct File {
        std::string bytes;
        std::string contentType = "application/octet-stream";
        int failStatus = 0;
        std::size_t cutAfter = std::string::npos;
        std::vector<std::size_t> holds;
        bool chunked = false;
    };

    ArchiveRoutes(StandInService& service, std::string base) : service_(service), base_(std::move(base)) {}

    void serveFile(const std::string& path, const httplib::Request& req, httplib::Response& res) {
        File file;
        bool ignoreIfRange = false;
        {
            std::lock_guard lock(mutex_);
            ignoreIfRange = ignoreIfRange_;
            auto it = files_.find(path);
            if (it == files_.end()) {
                StandInService::replyJSON(res, 404, R"({"status":404,"message":"Not found"})");
                return;
            }
            file = it->second;
        }
        if (file.failStatus) {
            res.status = file.failStatus;
            res.set_content("failed", "text/plain");
            return;
        }
        std::string etag = etagOf(file.bytes);
        res.set_header("ETag", etag);
        res.set_header("Accept-Ranges", "bytes");
        bool ranged = req.has_header("Range");
        if (ranged && req.has_header("If-Range") && req.get_header_value("If-Range") != etag && !ignoreIfRange) {
            // The file changed since the client's copy began: all of it, from byte 0.
            StandInService::ignoreRangeOfCurrentRequest();
            ranged = false;
        }
        auto bytes = std::make_shared<std::string>(std::move(file.bytes));
        auto self = shared_from_this();
        if (file.chunked) {
            res.set_chunked_content_provider(
                file.contentType.c_str(), [bytes](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= bytes->size()) {
                        sink.done();
                        return true;
                    }
                    std::size_t n = std::min<std::size_t>(4096, bytes->size() - offset);
                    return sink.write(bytes->data() + offset, n);
                });
            return;
        }
        if (ranged || (file.cutAfter >= bytes->size() && file.holds.empty())) {
            // The library answers a Range with 206 and the slice itself.
            res.set_content(*bytes, file.contentType.c_str());
            return;
        }
        auto holds = std::make_shared<std::vector<std::size_t>>(file.holds);
        std::size_t cutAfter = file.cutAfter;
        res.set_content_provider(
            bytes->size(), file.contentType.c_str(),
            [self, bytes, holds, cutAfter](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                while (!holds->empty() && holds->front() <= offset) {
                    holds->erase(holds->begin());
                    if (!self->waitForRelease()) return false;
                }
                if (offset >= cutAfter) return false;
                std::size_t end = std::min(bytes->size(), cutAfter);
                if (!holds->empty()) end = std::min(end, holds->front());
                return sink.write(bytes->data() + offset, end - offset);
            });
    }

    bool waitForRelease() {
        std::unique_lock lock(mutex_);
        ++holdsReached_;
        changed_.notify_all();
        if (open_) return true;
        std::uint64_t generation = generation_;
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return open_ || generation_ != generation; });
    }

    StandInService& service_;
    const std::string base_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, File> files_;
    std::uint64_t generation_ = 0;
    bool open_ = false;
    bool ignoreIfRange_ = false;
    int holdsReached_ = 0;
};

}  // namespace orvtest
