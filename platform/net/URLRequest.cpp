/*
 * Keeps header fields as an ordered list of name and value pairs and finds them by a linear scan
 * that ignores case. A request holds one entry for a name, because setValue and addValue look for
 * an existing entry before they append. A response takes its list as it is given, so a name may
 * repeat there, and its value() joins the repeats. expectedContentLength reads through that join,
 * while localizedString needs no object at all.
 */
#include "net/URLRequest.h"

#include <cctype>
#include <charconv>

namespace plat {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Equal lengths let the loop index b by a's size.
    if (a.size() != b.size()) return false;
    // The casts matter for bytes of 0x80 and up: where char is signed they would reach tolower as
    // negative numbers, which it does not accept.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

URLRequest::URLRequest(URL url, CachePolicy policy, std::optional<double> timeoutInterval)
    : url_(std::move(url)), cachePolicy_(policy), timeout_(timeoutInterval) {}

// The stored name keeps its first spelling: setting "accept" after "Accept" changes the value and
// leaves the name as "Accept".
void URLRequest::setValue(std::string value, std::string_view field) {
    for (auto& [name, v] : headers_) {
        if (equalsIgnoringCase(name, field)) {
            v = std::move(value);
            return;
        }
    }
    headers_.emplace_back(std::string(field), std::move(value));
}

// Adding "b" to a field that holds "a" gives "a,b", without the space a response puts between
// joined values. A field not yet present is appended with the value alone.
void URLRequest::addValue(std::string_view value, std::string_view field) {
    for (auto& [name, v] : headers_) {
        if (equalsIgnoringCase(name, field)) {
            v += ",";
            v += value;
            return;
        }
    }
    headers_.emplace_back(std::string(field), std::string(value));
}

void URLRequest::removeValue(std::string_view field) {
    std::erase_if(headers_, [&](const auto& h) { return equalsIgnoringCase(h.first, field); });
}

// An absent field gives nullopt, a field set to an empty text gives that empty text.
std::optional<std::string> URLRequest::value(std::string_view field) const {
    for (const auto& [name, v] : headers_)
        if (equalsIgnoringCase(name, field)) return v;
    return std::nullopt;
}

HTTPURLResponse::HTTPURLResponse(URL url, int statusCode, HTTPHeaders headers)
    : url_(std::move(url)), status_(statusCode), headers_(std::move(headers)) {}

std::optional<std::string> HTTPURLResponse::value(std::string_view field) const {
    std::optional<std::string> out;
    for (const auto& [name, v] : headers_) {
        if (!equalsIgnoringCase(name, field)) continue;
        // The test is whether a value was found, not whether it has text, so an empty first value
        // followed by "b" gives ", b".
        if (out) *out += ", " + v;
        else out = v;
    }
    return out;
}

std::int64_t HTTPURLResponse::expectedContentLength() const {
    auto text = value("Content-Length");
    if (!text) return -1;
    std::int64_t n = -1;
    auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    // from_chars stops at the first character that is no digit, so the whole text must have been
    // consumed: "120" gives 120, but "120 bytes" gives -1, and so does a repeated field joined to
    // "5, 5". Overflow is reported through ec, and a negative number counts as unknown too.
    if (ec != std::errc() || p != text->data() + text->size() || n < 0) return -1;
    return n;
}

std::string HTTPURLResponse::localizedString(int code) {
    switch (code) {
        case 100: return "continue";
        case 101: return "switching protocols";
        case 200: return "no error";
        case 201: return "created";
        case 202: return "accepted";
        case 203: return "non-authoritative information";
        case 204: return "no content";
        case 205: return "reset content";
        case 206: return "partial content";
        case 300: return "multiple choices";
        case 301: return "moved permanently";
        case 302: return "found";
        case 303: return "see other";
        case 304: return "not modified";
        case 305: return "needs proxy";
        case 307: return "temporarily redirected";
        case 308: return "permanently redirected";
        case 400: return "bad request";
        case 401: return "unauthorized";
        case 402: return "payment required";
        case 403: return "forbidden";
        case 404: return "not found";
        case 405: return "method not allowed";
        case 406: return "unacceptable";
        case 407: return "proxy authentication required";
        case 408: return "request timed out";
        case 409: return "conflict";
        case 410: return "no longer exists";
        case 411: return "length required";
        case 412: return "precondition failed";
        case 413: return "request too large";
        case 414: return "requested URL too long";
        case 415: return "unsupported media type";
        case 416: return "requested range not satisfiable";
        case 417: return "expectation failed";
        case 429: return "too many requests";
        case 500: return "internal server error";
        case 501: return "unimplemented";
        case 502: return "bad gateway";
        case 503: return "service unavailable";
        case 504: return "gateway timed out";
        case 505: return "unsupported version";
        default: break;
    }
    // Codes without a phrase of their own fall back to their class: 418 gives "client error".
    // Numbers outside 100 to 599 end up as "server error".
    if (code >= 100 && code < 200) return "informational";
    if (code >= 200 && code < 300) return "success";
    if (code >= 300 && code < 400) return "redirected";
    if (code >= 400 && code < 500) return "client error";
    if (code >= 500 && code < 600) return "server error";
    return "server error";
}

}  // namespace plat
