#pragma once
// An address as the platform's URL type accepts it: the text must be a well-formed URI reference
// (only the characters RFC 3986 allows, "%" followed by two hex digits). Nothing is
// percent-encoded on the way in; callers encode what they insert.
#include <optional>
#include <string>
#include <string_view>

namespace plat {

class URL {
public:
    // Nothing when the text does not form a URL (spaces, non-ASCII, a bad "%" escape, ...).
    static std::optional<URL> fromString(std::string_view text);

    const std::string& absoluteString() const { return text_; }
    // Lower-cased scheme, empty for a relative reference.
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    // The explicit port, or the scheme's default (80/443), or 0.
    int port() const { return port_; }
    // Path as written (still percent-encoded); may be empty.
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    // The text after the last "/" of the path.
    std::string lastPathComponent() const;
    bool isHTTP() const { return scheme_ == "http" || scheme_ == "https"; }
    // The reference resolved against this address as a browser would (dot segments removed),
    // by libcurl's URL parser. Nothing when this address has no scheme or either text is not a
    // well-formed URL.
    std::optional<URL> resolving(std::string_view reference) const;
    // Same scheme, host and port.
    bool sameOrigin(const URL& other) const {
        return scheme_ == other.scheme_ && host_ == other.host_ && port_ == other.port_;
    }

    friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

private:
    std::string text_;
    std::string scheme_;
    std::string host_;
    int port_ = 0;
    std::string path_;
    std::optional<std::string> query_;
};

}  // namespace plat
