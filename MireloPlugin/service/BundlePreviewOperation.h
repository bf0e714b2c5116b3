#pragma once
// Downloads the full preview image of one design version as an operation for an operation
// queue. It stores nothing: the image bytes go to `success`, any failure to `failure`, both on
// the URL session's queue (an address that forms no URL fails on the thread running start).
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "net/URLSession.h"
#include "service/NetworkOperation.h"

namespace mirelo {

// What an operation needs to know of the request it sends.
class BackendAPIRequest {
public:
    virtual ~BackendAPIRequest() = default;
    virtual std::string address() const = 0;
    virtual std::string method() const = 0;
    // The header fields to send, and no others.
    virtual std::map<std::string, std::string> headers() const = 0;
};

class BundlePreviewOperation : public NetworkOperation {
public:
    explicit BundlePreviewOperation(std::shared_ptr<const BackendAPIRequest> request);
    std::string className() const override { return "BundlePreviewOperation"; }

    // "<prefix>.BundlePreviewOperation"
    static std::string errorDomain();

    const std::shared_ptr<const BackendAPIRequest>& request() const { return request_; }
    // Set before the operation is queued.
    std::function<void(const plat::Data&)> success;
    std::function<void(const plat::Error&)> failure;
    // The running download, once started.
    std::shared_ptr<plat::URLSessionDataTask> task() const;

    // A cancelled operation finishes here without a callback or a request. Otherwise the
    // download starts (once, however often start is called).
    void start() override;
    // Cancels the download, which then ends in one failure and the finished state.
    void cancel() override;

private:
    void fail(const plat::Error& error);
    void succeed(const std::optional<plat::Data>& data);
    void finish();

    const std::shared_ptr<const BackendAPIRequest> request_;
    mutable std::mutex mutex_;
    std::shared_ptr<plat::URLSessionDataTask> task_;
    std::atomic<bool> started_{false};
    std::atomic<bool> cancelRequested_{false};
    std::atomic<bool> ended_{false};
};

}  // namespace mirelo
