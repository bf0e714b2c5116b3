#pragma once
// The platform's event-driven XML parser, as far as the workspace reader needs it: element starts
// with their attributes go to a delegate, in document order. Backed by libxml2's SAX interface
// with no DTD loading, no entity substitution and no network; a document with a DOCTYPE or an
// entity declaration is refused, and parsing stops at the first fatal error. Caps: kMaxBytes of
// input, and those of the check every reader of outside markup makes first
// (foundation/InputLimits.h: encodings, nesting, attributes, start tags).
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace plat {

class XMLParser;

class XMLParserDelegate {
public:
    virtual ~XMLParserDelegate() = default;
    virtual void didStartElement(XMLParser& parser, const std::string& elementName, const std::string& namespaceURI,
                                 const std::string& qualifiedName, const std::map<std::string, std::string>& attributes) = 0;
};

class XMLParser {
public:
    static constexpr std::size_t kMaxBytes = 16u << 20;
    explicit XMLParser(std::string data) : data_(std::move(data)) {}
    void setDelegate(std::shared_ptr<XMLParserDelegate> delegate) { delegate_ = std::move(delegate); }
    // False for malformed or refused input (the delegate may have seen the elements before it).
    bool parse();
    void abortParsing() { aborted_ = true; }

private:
    std::string data_;
    std::shared_ptr<XMLParserDelegate> delegate_;
    bool aborted_ = false;
    friend struct XMLParserSax;
};

}  // namespace plat
