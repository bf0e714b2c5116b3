/*
 * Keeps response data in one process-wide map keyed by the URL's absolute string, with a single
 * mutex held around each read or change of the map and its clearing counter.
 */
#include "web/URLCache.h"

namespace plat {

URLCache& URLCache::shared() {
    static URLCache* cache = new URLCache();  // lives for the whole process
    return *cache;
}

void URLCache::storeCachedResponse(const URL& url, Data data) {
    std::lock_guard lock(mutex_);
    responses_[url.absoluteString()] = std::move(data);
}

std::optional<Data> URLCache::cachedResponse(const URL& url) const {
    std::lock_guard lock(mutex_);
    auto it = responses_.find(url.absoluteString());
    if (it == responses_.end()) return std::nullopt;
    // The result is built while the lock is still held, so no reference into the map gets out.
    return it->second;
}

std::size_t URLCache::count() const {
    std::lock_guard lock(mutex_);
    return responses_.size();
}

std::size_t URLCache::currentMemoryUsage() const {
    std::lock_guard lock(mutex_);
    std::size_t bytes = 0;
    for (const auto& [_, data] : responses_) bytes += data.size();
    return bytes;
}

void URLCache::removeCachedResponse(const URL& url) {
    std::lock_guard lock(mutex_);
    responses_.erase(url.absoluteString());
}

void URLCache::removeAllCachedResponses() {
    std::lock_guard lock(mutex_);
    responses_.clear();
    // Counts the call itself: clearing an empty cache still adds one.
    ++removeAll_;
}

std::size_t URLCache::removeAllCount() const {
    std::lock_guard lock(mutex_);
    return removeAll_;
}

}  // namespace plat
