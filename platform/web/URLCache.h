#pragma once
// The process's cache of URL responses. Our URL sessions neither read nor fill it; it exists so
// that emptying the web session at sign-out is a real, observable step (what was kept is gone,
// and each clearing is counted).
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "net/URL.h"

namespace plat {

class URLCache {
public:
    static URLCache& shared();

    void storeCachedResponse(const URL& url, Data data);
    std::optional<Data> cachedResponse(const URL& url) const;
    std::size_t count() const;
    std::size_t currentMemoryUsage() const;
    void removeCachedResponse(const URL& url);
    void removeAllCachedResponses();
    // How often removeAllCachedResponses ran in this process.
    std::size_t removeAllCount() const;

private:
    URLCache() = default;
    mutable std::mutex mutex_;
    std::map<std::string, Data> responses_;
    std::size_t removeAll_ = 0;
};

}  // namespace plat
