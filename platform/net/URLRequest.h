#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Value.h"
#include "net/URL.h"

namespace plat {

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

// A request as the platform builds it. Header fields keep the order in which they were first set
// and are matched without regard to case; the cache policy is recorded for callers and tests (no
// response cache exists here).
class URLRequest {
public:
    enum class CachePolicy {
        useProtocolCachePolicy = 0,
        reloadIgnoringLocalCacheData = 1,
        returnCacheDataElseLoad = 2,
        returnCacheDataDontLoad = 3,
        reloadIgnoringLocalAndRemoteCacheData = 4,
        reloadRevalidatingCacheData = 5,
    };
    static constexpr double kDefaultTimeout = 60;

    explicit URLRequest(URL url, CachePolicy policy = CachePolicy::useProtocolCachePolicy,
                        std::optional<double> timeoutInterval = std::nullopt);

    const URL& url() const { return url_; }
    const std::string& httpMethod() const { return method_; }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }
    CachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(CachePolicy policy) { cachePolicy_ = policy; }
    // A time-out set on the request replaces the session's request time-out for it.
    double timeoutInterval() const { return timeout_.value_or(kDefaultTimeout); }
    bool hasExplicitTimeout() const { return timeout_.has_value(); }
    void setTimeoutInterval(double seconds) { timeout_ = seconds; }

    // Replaces the value of an existing field in place; a new field goes last.
    void setValue(std::string value, std::string_view field);
    void addValue(std::string_view value, std::string_view field);  // joins with ","
    void removeValue(std::string_view field);
    std::optional<std::string> value(std::string_view field) const;
    const HTTPHeaders& allHTTPHeaderFields() const { return headers_; }

    const std::optional<Data>& httpBody() const { return body_; }
    void setHTTPBody(std::optional<Data> body) { body_ = std::move(body); }
    void setHTTPBody(std::string_view text) { body_ = Data(text.begin(), text.end()); }

private:
    URL url_;
    std::string method_ = "GET";
    CachePolicy cachePolicy_;
    std::optional<double> timeout_;
    HTTPHeaders headers_;
    std::optional<Data> body_;
};

// The reply of an http or https request.
class HTTPURLResponse {
public:
    HTTPURLResponse(URL url, int statusCode, HTTPHeaders headers);

    const URL& url() const { return url_; }
    int statusCode() const { return status_; }
    // Case-insensitive; repeated fields are joined with ", ".
    std::optional<std::string> value(std::string_view field) const;
    const HTTPHeaders& allHeaderFields() const { return headers_; }
    // From Content-Length; -1 when unknown.
    std::int64_t expectedContentLength() const;
    // The platform's lower-case phrase ("not found", "unauthorized", ...).
    static std::string localizedString(int statusCode);

private:
    URL url_;
    int status_;
    HTTPHeaders headers_;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace plat
