#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/URL.h"

namespace plat {

struct HTTPCookie {
    std::string name;
    std::string value;
    // A leading "." (or a Domain attribute) admits sub-domains; otherwise the host must match.
    std::string domain;
    std::string path = "/";
    std::optional<double> expiresDate;  // seconds since 1970; none: a session cookie
    bool secure = false;
    bool httpOnly = false;

    // Reads one Set-Cookie field as received from `url`; nothing when it is malformed or names
    // a domain the URL's host does not belong to.
    static std::optional<HTTPCookie> fromSetCookie(std::string_view field, const URL& url);
    bool matches(const URL& url) const;
};

// The one cookie store of the process. Sessions send the matching cookies with every request
// and keep the cookies replies set.
class HTTPCookieStorage {
public:
    static HTTPCookieStorage& shared();

    // Replaces a cookie of the same name, domain and path.
    void setCookie(const HTTPCookie& cookie);
    void deleteCookie(const HTTPCookie& cookie);
    void removeAllCookies();
    std::vector<HTTPCookie> cookies() const;
    std::vector<HTTPCookie> cookies(const URL& url) const;
    // The "Cookie" field for a request to the URL, or nothing.
    std::optional<std::string> cookieHeader(const URL& url) const;

private:
    HTTPCookieStorage() = default;
    void dropExpired() const;
    mutable std::mutex mutex_;
    mutable std::vector<HTTPCookie> cookies_;
};

}  // namespace plat
