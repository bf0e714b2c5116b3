/*
 * Runs one HTTP fetch of a preview image as a queue operation and reports its result at most once.
 * The start method builds the request, stores the task under mutex_ and resumes it; the task's
 * handler then calls succeed or fail, and both close with finish. Whichever outcome sets ended_
 * first decides the result, so a later one is dropped. The cancelRequested_ flag links cancel,
 * which may run on another thread, with a start that is still under way.
 */
#include "service/BundlePreviewOperation.h"

#include "service/ServiceConfiguration.h"
#include "utilities/AppIdentity.h"

namespace mirelo {

namespace {
plat::Error plainError() { return plat::Error{BundlePreviewOperation::errorDomain(), 0, {}, {}}; }
}  // namespace

BundlePreviewOperation::BundlePreviewOperation(std::shared_ptr<const BackendAPIRequest> request)
    : request_(std::move(request)) {}

std::string BundlePreviewOperation::errorDomain() {
    return std::string(kReverseDomainPrefix) + ".BundlePreviewOperation";
}

std::shared_ptr<plat::URLSessionDataTask> BundlePreviewOperation::task() const {
    std::lock_guard lock(mutex_);
    return task_;
}

void BundlePreviewOperation::start() {
    // Setting ended_ shuts out both callbacks, but the finished state must still be set or a queue
    // would keep waiting for this operation.
    if (isCancelled() || cancelRequested_) {
        ended_ = true;
        setExecuting(false);
        setFinished(true);
        return;
    }
    NetworkOperation::start();
    if (started_.exchange(true)) return;

    // A null request yields no URL and so takes the same failure path as an address that cannot be
    // parsed.
    auto url = request_ ? plat::URL::fromString(request_->address()) : std::nullopt;
    // A preview comes over the service's own scheme, as archives and fonts do, or not at all.
    if (!url || !ServiceAddress::admitsFetch(request_->address())) return fail(plainError());
    plat::URLRequest urlRequest(*url, plat::URLRequest::CachePolicy::reloadIgnoringLocalAndRemoteCacheData,
                                30);
    for (const auto& [field, value] : request_->headers()) urlRequest.setValue(value, field);
    urlRequest.setHTTPMethod(request_->method());

    // The operation lives until the download has reported.
    auto self = std::static_pointer_cast<BundlePreviewOperation>(shared_from_this());
    auto task = plat::URLSession::shared()->dataTask(
        std::move(urlRequest),
        [self](std::optional<plat::Data> data, std::shared_ptr<plat::HTTPURLResponse> response,
               std::optional<plat::Error> error) {
            // The response is tested first, so an error that arrives without one is reported as
            // the plain error and its own details are not passed on.
            if (!response) return self->fail(plainError());
            if (error) return self->fail(*error);
            if (response->statusCode() != 200)
                return self->fail(
                    plat::Error{errorDomain(),
                                0,
                                "Request failed with code " + std::to_string(response->statusCode()),
                                {}});
            self->succeed(data);
        });
    {
        std::lock_guard lock(mutex_);
        task_ = task;
    }
    task->resume();
    // A cancel that came while the task was being made found none to cancel.
    if (cancelRequested_) task->cancel();
}

void BundlePreviewOperation::cancel() {
    // The flag is set before task_ is read, while start stores task_ before it reads the flag. At
    // least one side therefore sees the other, whichever order the two threads run in.
    cancelRequested_ = true;
    if (auto running = task()) running->cancel();
    NetworkOperation::cancel();
}

void BundlePreviewOperation::fail(const plat::Error& error) {
    if (ended_.exchange(true)) return;
    if (failure) failure(error);
    finish();
}

void BundlePreviewOperation::succeed(const std::optional<plat::Data>& data) {
    if (ended_.exchange(true)) return;
    // An empty body is no image: it fails like a reply without data.
    if (data && !data->empty()) {
        if (success) success(*data);
    } else if (failure) {
        failure(plainError());
    }
    finish();
}

void BundlePreviewOperation::finish() {
    setExecuting(false);
    setFinished(true);
}

}  // namespace mirelo
