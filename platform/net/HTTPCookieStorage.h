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

    // Reads one Set-Cookie field as received from `url`; nothing when it is malformed, longer than
    // kMaxSetCookieBytes, has a name and value of more than kMaxCookieBytes, names a domain the
    // URL's host does not belong to or a public suffix ("com", "co.uk"; for an IP address anything
    // but the address itself), or is marked Secure but came over http.
    static std::optional<HTTPCookie> fromSetCookie(std::string_view field, const URL& url);
    bool matches(const URL& url) const;
};

inline constexpr std::size_t kMaxSetCookieBytes = 8192;
inline constexpr std::size_t kMaxCookieBytes = 4096;
// Cookies kept per domain and in all; beyond them the oldest goes.
inline constexpr std::size_t kMaxCookiesPerDomain = 50;
inline constexpr std::size_t kMaxCookies = 1000;

// The one cookie store of the process. Sessions send the matching cookies with every request
// and keep the cookies replies set.
class HTTPCookieStorage {
public:
    static HTTPCookieStorage& shared();

    // Replaces a cookie of the same name, domain and path.
    void setCookie(const HTTPCookie& cookie);
    // A cookie a reply from `from` set: as setCookie, except that a reply over http neither
    // replaces nor shadows a Secure cookie of the same name its host could be sent.
    void setCookie(const HTTPCookie& cookie, const URL& from);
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
