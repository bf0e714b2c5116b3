/*
 * Turns Set-Cookie fields into cookies, keeps them in a capped store shared by the process, and
 * builds the Cookie field for a request. A field is parsed against the URL that sent it, stored
 * after a check against the Secure cookies already held, and later selected by scheme, host and
 * path. A domain with a leading dot covers the hosts below it, one without covers only the exact
 * host, and parsing, matching and replacing all rely on that. The list is guarded by a mutex and
 * stays in the order of setting, which is what decides the cookie to drop when a cap is reached.
 */
#include "net/HTTPCookieStorage.h"

#include <curl/curl.h>
#include <libpsl.h>

#include <algorithm>
#include <charconv>

#include "clock/Clock.h"
#include "net/URLRequest.h"
#include "foundation/Text.h"

namespace plat {

namespace {

// Strips spaces and tabs only; the result is a view into the caller's text and must not outlive
// it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}


// Compares case as it stands, so callers bring both sides to the same case. For "a.b.test" and
// "b.test" the character at 8 - 6 - 1 = 1 is a dot, a match; for "xb.test" it is the "x" at 0, so
// a mere common ending is not enough.
bool domainMatches(const std::string& host, std::string_view domain) {
    if (domain.empty()) return false;
    if (domain.front() == '.') domain.remove_prefix(1);
    if (host == domain) return true;
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    std::string path = requestPath.empty() ? "/" : requestPath;
    if (path == cookiePath) return true;
    if (!path.starts_with(cookiePath)) return false;
    // The path is longer than the cookie's here, so the index is in range. "/docs" covers
    // "/docs/a" but not "/docsearch".
    return cookiePath.ends_with('/') || path[cookiePath.size()] == '/';
}

// The domains are compared with their dots, so a host-only cookie and a domain-wide one of the
// same name are two cookies.
bool sameIdentity(const HTTPCookie& a, const HTTPCookie& b) {
    return a.name == b.name && equalsIgnoringCase(a.domain, b.domain) && a.path == b.path;
}

// A Domain attribute the host may set: its own domain or one above it that is no public suffix
// ("com", "github.io"); for an IP address only the address itself.
bool acceptableDomain(const std::string& host, std::string domain) {
    if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
    if (domain.empty() || !domainMatches(host, domain)) return false;
    return psl_is_cookie_domain_acceptable(psl_builtin(), host.c_str(), domain.c_str()) != 0;
}

std::string withoutDot(const std::string& domain) {
    return !domain.empty() && domain.front() == '.' ? domain.substr(1) : domain;
}

}  // namespace

// Gives nothing for a field that is too long, has no name, or names a domain the host may not set;
// unknown attributes are passed over.
std::optional<HTTPCookie> HTTPCookie::fromSetCookie(std::string_view field, const URL& url) {
    if (field.size() > kMaxSetCookieBytes) return std::nullopt;
    auto semi = field.find(';');
    std::string_view pair = trim(field.substr(0, semi));
    auto eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    HTTPCookie cookie;
    cookie.name = std::string(trim(pair.substr(0, eq)));
    cookie.value = std::string(trim(pair.substr(eq + 1)));
    if (cookie.name.size() + cookie.value.size() > kMaxCookieBytes) return std::nullopt;
    cookie.domain = url.host();
    std::string defaultPath = url.path();
    auto lastSlash = defaultPath.rfind('/');
    // The default path is the URL's directory: "/docs/a/b" gives "/docs/a", while "/docs" gives
    // "/".
    cookie.path = (lastSlash == std::string::npos || lastSlash == 0) ? "/" : defaultPath.substr(0, lastSlash);

    std::optional<double> maxAge;
    std::string_view attrs = semi == std::string_view::npos ? std::string_view{} : field.substr(semi + 1);
    while (!attrs.empty()) {
        auto next = attrs.find(';');
        std::string_view attr = trim(attrs.substr(0, next));
        attrs = next == std::string_view::npos ? std::string_view{} : attrs.substr(next + 1);
        auto aeq = attr.find('=');
        std::string key = plat::text::asciiLowercased(trim(attr.substr(0, aeq)));
        std::string_view value = aeq == std::string_view::npos ? std::string_view{} : trim(attr.substr(aeq + 1));
        if (key == "domain" && !value.empty()) {
            std::string domain = plat::text::asciiLowercased(value);
            if (!acceptableDomain(plat::text::asciiLowercased(url.host()), domain)) return std::nullopt;
            // The dot is added even if the field left it out, since it is what marks the cookie as
            // valid for subdomains.
            cookie.domain = domain.front() == '.' ? domain : "." + domain;
        } else if (key == "path" && !value.empty() && value.front() == '/') {
            cookie.path = std::string(value);
        } else if (key == "max-age") {
            long long seconds = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            // The whole value must be a number in range; "10s" or an overflowing one is ignored,
            // as if the attribute were absent.
            if (ec == std::errc() && p == value.data() + value.size()) maxAge = double(seconds);
        } else if (key == "expires" && !maxAge) {
            // curl_getdate needs a terminated string, which a view into the field is not. A date
            // it cannot read leaves the expiry unset.
            std::string text(value);
            time_t t = curl_getdate(text.c_str(), nullptr);
            if (t != -1) cookie.expiresDate = double(t);
        } else if (key == "secure") {
            cookie.secure = true;
        } else if (key == "httponly") {
            cookie.httpOnly = true;
        }
    }
    // Applied after the loop, so Max-Age wins over Expires in whichever order they came. Zero or
    // less gives a date already reached, and the cookie is dropped at the next read.
    if (maxAge) cookie.expiresDate = clock().now() + *maxAge;
    // Only a page sent over https may set a cookie that is sent over https only.
    if (cookie.secure && url.scheme() != "https") return std::nullopt;
    return cookie;
}

bool HTTPCookie::matches(const URL& url) const {
    if (!url.isHTTP()) return false;
    if (secure && url.scheme() != "https") return false;
    bool hostOnly = domain.empty() || domain.front() != '.';
    if (hostOnly ? !equalsIgnoringCase(url.host(), domain) : !domainMatches(url.host(), domain)) return false;
    return pathMatches(url.path(), path);
}

HTTPCookieStorage& HTTPCookieStorage::shared() {
    // Never destroyed, so code that runs while the process exits can still use it.
    static auto* storage = new HTTPCookieStorage();
    return *storage;
}

// Takes no lock itself: callers already hold mutex_. Cookies without an expiry date stay.
void HTTPCookieStorage::dropExpired() const {
    double now = clock().now();
    std::erase_if(cookies_, [&](const HTTPCookie& c) { return c.expiresDate && *c.expiresDate <= now; });
}

void HTTPCookieStorage::setCookie(const HTTPCookie& cookie) {
    std::lock_guard lock(mutex_);
    // The old version goes first, so a replacement does not count towards the caps, and it rejoins
    // at the end as the newest.
    std::erase_if(cookies_, [&](const HTTPCookie& c) { return sameIdentity(c, cookie); });
    dropExpired();
    // Beyond the caps the oldest cookie of its domain goes, else the oldest of all: a host that
    // sets thousands keeps the store, and every request's Cookie field, small.
    const std::string domain = withoutDot(cookie.domain);
    // Counted without the dot, so host-only and domain-wide cookies share one cap. The first match
    // is the oldest, as the list is in order of setting.
    std::size_t sameDomain = 0;
    auto oldestOfDomain = cookies_.end();
    for (auto it = cookies_.begin(); it != cookies_.end(); ++it)
        if (equalsIgnoringCase(withoutDot(it->domain), domain) && sameDomain++ == 0) oldestOfDomain = it;
    if (sameDomain >= kMaxCookiesPerDomain)
        cookies_.erase(oldestOfDomain);
    else if (cookies_.size() >= kMaxCookies)
        cookies_.erase(cookies_.begin());
    cookies_.push_back(cookie);
}

void HTTPCookieStorage::setCookie(const HTTPCookie& cookie, const URL& from) {
    if (from.scheme() != "https") {
        std::lock_guard lock(mutex_);
        const std::string host = plat::text::asciiLowercased(from.host());
        // Over plain http a cookie is dropped if a Secure one of the same name covers the sending
        // host or lies within the new cookie's domain. With a Secure "sid" for "c.b.test",
        // "a.b.test" cannot set "sid" for ".b.test". Paths play no part.
        const bool shadowsSecure = std::any_of(cookies_.begin(), cookies_.end(), [&](const HTTPCookie& c) {
            if (!c.secure || c.name != cookie.name) return false;
            const std::string domain = plat::text::asciiLowercased(withoutDot(c.domain));
            return domainMatches(host, domain) || domainMatches(domain, withoutDot(cookie.domain));
        });
        if (shadowsSecure) return;
    }
    setCookie(cookie);
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
    std::lock_guard lock(mutex_);
    // Value and expiry are not compared, so a cookie built from name, domain and path is enough to
    // delete one.
    std::erase_if(cookies_, [&](const HTTPCookie& c) { return sameIdentity(c, cookie); });
}

void HTTPCookieStorage::removeAllCookies() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies() const {
    std::lock_guard lock(mutex_);
    dropExpired();
    return cookies_;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies(const URL& url) const {
    std::lock_guard lock(mutex_);
    dropExpired();
    std::vector<HTTPCookie> out;
    for (const auto& c : cookies_)
        if (c.matches(url)) out.push_back(c);
    // Longer paths first, as browsers send them.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path.size() > b.path.size(); });
    return out;
}

// Works on the copy that cookies(url) returns, so no lock is held while joining. Two cookies give
// "a=1; b=2"; none gives no value rather than an empty field.
std::optional<std::string> HTTPCookieStorage::cookieHeader(const URL& url) const {
    auto list = cookies(url);
    if (list.empty()) return std::nullopt;
    std::string header;
    for (const auto& c : list) {
        if (!header.empty()) header += "; ";
        header += c.name + "=" + c.value;
    }
    return header;
}

}  // namespace plat
