#pragma once
// Files the stand-in service serves by GET from a settable table: path, status, content type and
// body (brand-font files, error pages). A file can be held: its requests wait until it is
// released, so a test can look at the client while a download is under way.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "testing/service/StandInService.h"

namespace orvtest {

class FileRoutes : public std::enable_shared_from_this<FileRoutes> {
public:
    struct File {
        int status = 200;
        std::string contentType = "application/octet-stream";
        std::string body;
    };

    // The table starts empty. The routes hold the returned object weakly: the caller keeps it.
    static std::shared_ptr<FileRoutes> install(StandInService& service) {
        return std::shared_ptr<FileRoutes>(new FileRoutes(service));
    }

    // Serves `path` (without query) from now on; replaces an earlier entry for it.
    void setFile(const std::string& path, File file) {
        {
            std::lock_guard lock(mutex_);
            files_[path] = std::move(file);
        }
        std::weak_ptr<FileRoutes> weak = shared_from_this();
        service_.route("GET", path, [weak, path](const httplib::Request&, httplib::Response& res) {
            if (auto self = weak.lock()) self->serve(path, res);
            else res.status = 404;
        });
    }
    // Requests of every file wait (at most 20 s of real time) until release().
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Requests now waiting in hold().
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    explicit FileRoutes(StandInService& service) : service_(service) {}

    void serve(const std::string& path, httplib::Response& res) {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return !held_; });
        --waiting_;
        auto it = files_.find(path);
        if (it == files_.end()) {
            res.status = 404;
            return;
        }
        res.status = it->second.status;
        res.set_content(it->second.body, it->second.contentType);
    }

    StandInService& service_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, File> files_;
    bool held_ = false;
    int waiting_ = 0;
};

}  // namespace orvtest
