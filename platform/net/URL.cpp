/*
 * Checks an address character by character, then cuts it from left to right into scheme,
 * authority, path and query, while the full text is kept as given. A rule broken at any point
 * yields nothing rather than a partial URL. Relative references are merged with a base by libcurl,
 * and the merged text goes through the same parser again, so a resolved URL has passed the same
 * checks.
 */
#include "net/URL.h"
#include "foundation/Text.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace plat {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isAllowed(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':
        case ':': case '/': case '?': case '#': case '[': case ']': case '@':
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
        case ';': case '=':
            return true;
        default:
            return false;
    }
}


}  // namespace

std::optional<URL> URL::fromString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int hashes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: in "a%4" the "%" is at 1, and 1 + 2 reaches
            // the size 3, so it is refused.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
            i += 2;
            continue;
        }
        if (!isAllowed(c)) return std::nullopt;
        if (c == '#' && ++hashes > 1) return std::nullopt;
    }

    URL url;
    url.text_ = std::string(text);
    std::string_view rest = text;
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);

    // Scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    if (std::isalpha(static_cast<unsigned char>(rest[0]))) {
        std::size_t i = 1;
        while (i < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[i])) || rest[i] == '+' ||
                                   rest[i] == '-' || rest[i] == '.'))
            ++i;
        // Without the colon the letters belong to the path. "localhost:3000" therefore parses as
        // scheme "localhost" with path "3000", since no "//" marks a host.
        if (i < rest.size() && rest[i] == ':') {
            url.scheme_ = plat::text::asciiLowercased(rest.substr(0, i));
            rest = rest.substr(i + 1);
        }
    }

    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        std::size_t end = rest.find_first_of("/?");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
        std::string_view portText;
        if (!authority.empty() && authority[0] == '[') {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            // The brackets stay part of the host, and the colons inside them are not taken for a
            // port separator.
            url.host_ = std::string(authority.substr(0, close + 1));
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                portText = after.substr(1);
            }
        } else {
            if (authority.find_first_of("[]") != std::string_view::npos) return std::nullopt;
            auto colon = authority.rfind(':');
            url.host_ = plat::text::asciiLowercased(authority.substr(0, colon));
            if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
        }
        if (!portText.empty()) {
            // Five digits at most keep the sum below at 99999 or less, so it cannot overflow
            // before the range check.
            if (portText.size() > 5) return std::nullopt;
            int port = 0;
            for (char c : portText) {
                if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
                port = port * 10 + (c - '0');
            }
            if (port > 65535) return std::nullopt;
            url.port_ = port;
        }
    }
    // Zero stands for no port, so an http address whose authority is "host:" or "host:0" ends up
    // with 80.
    if (url.port_ == 0) {
        if (url.scheme_ == "http") url.port_ = 80;
        if (url.scheme_ == "https") url.port_ = 443;
    }

    auto q = rest.find('?');
    url.path_ = std::string(rest.substr(0, q));
    // A bare "?" gives an empty query, which differs from no query at all.
    if (q != std::string_view::npos) url.query_ = std::string(rest.substr(q + 1));
    // isAllowed() admits brackets because the host may need them; they remain possible in the
    // query and the fragment.
    if (url.path_.find_first_of("[]") != std::string::npos) return std::nullopt;
    return url;
}

std::optional<URL> URL::resolving(std::string_view reference) const {
    if (scheme_.empty()) return std::nullopt;
    // An empty reference is this address without its fragment (curl refuses an empty text), a
    // fragment alone is that address with the fragment (curl 7.88 drops the last segment).
    std::string_view withoutFragment = std::string_view(text_).substr(0, text_.find('#'));
    if (reference.empty()) return fromString(withoutFragment);
    if (reference.front() == '#') return fromString(std::string(withoutFragment) + std::string(reference));
    if (!fromString(reference)) return std::nullopt;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle) return std::nullopt;
    constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME;
    if (curl_url_set(handle.get(), CURLUPART_URL, text_.c_str(), kFlags) != CURLUE_OK) return std::nullopt;
    std::string ref(reference);
    // Setting a URL on a handle that already holds one resolves it against the first, so the base
    // must go in before the reference.
    if (curl_url_set(handle.get(), CURLUPART_URL, ref.c_str(), kFlags) != CURLUE_OK) return std::nullopt;
    char* out = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string text(out);
    curl_free(out);
    return fromString(text);
}

// "/a/b" gives "b", "/a/" gives an empty text, and a path without a slash is returned whole.
std::string URL::lastPathComponent() const {
    auto slash = path_.rfind('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

}  // namespace plat
