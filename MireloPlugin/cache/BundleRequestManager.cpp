#include "cache/BundleRequestManager.h"

#include "service/UserAgent.h"

namespace mirelo {

std::map<std::string, std::string> BundlePreviewRequest::headers() const {
    return {{"User-Agent", UserAgent::userAgent()}};
}

std::shared_ptr<ORVBundleRequestManager> ORVBundleRequestManager::shared() {
    static const auto instance = std::make_shared<ORVBundleRequestManager>();
    return instance;
}

std::shared_ptr<plat::URLSessionDataTask> ORVBundleRequestManager::dataTask() const {
    std::lock_guard lock(mutex_);
    return dataTask_;
}

void ORVBundleRequestManager::setDataTask(std::shared_ptr<plat::URLSessionDataTask> task) {
    std::lock_guard lock(mutex_);
    dataTask_ = std::move(task);
}

void ORVBundleRequestManager::clearDataTask() {
    std::shared_ptr<plat::URLSessionDataTask> task;
    {
        std::lock_guard lock(mutex_);
        task.swap(dataTask_);
    }
    if (task) task->cancel();
}

}  // namespace mirelo
