#pragma once
// The preview request of one design version, and the shared holder of a bundle request in
// flight that signing out cancels.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/Object.h"
#include "net/URLSession.h"
#include "service/BundlePreviewOperation.h"

namespace mirelo {

// GET <blobPrefix>/bundle/document.png with the application's "User-Agent" and nothing else: no
// authorization, content type or charset.
class BundlePreviewRequest final : public BackendAPIRequest {
public:
    explicit BundlePreviewRequest(std::string blobPrefix) : blobPrefix(std::move(blobPrefix)) {}

    const std::string blobPrefix;

    // The prefix joined as it is, a trailing "/" included.
    std::string address() const override { return blobPrefix + "/bundle/document.png"; }
    std::string method() const override { return "GET"; }
    // Made anew on each use.
    std::map<std::string, std::string> headers() const override;
};

class ORVBundleRequestManager final : public plat::Object {
public:
    // Made on first use, kept for the life of the process.
    static std::shared_ptr<ORVBundleRequestManager> shared();
    std::string className() const override { return "ORVBundleRequestManager"; }

    std::shared_ptr<plat::URLSessionDataTask> dataTask() const;
    void setDataTask(std::shared_ptr<plat::URLSessionDataTask> task);
    // Cancels the task, if any, and forgets it.
    void clearDataTask();

private:
    mutable std::mutex mutex_;
    std::shared_ptr<plat::URLSessionDataTask> dataTask_;
};

}  // namespace mirelo
