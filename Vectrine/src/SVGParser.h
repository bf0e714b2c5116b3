#pragma once
// The XML side of the shape reader: element starts of an SVG file reach the delegate, which keeps
// the attributes of the last path element.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Vectrine/SVGService.h"

namespace Vectrine {

class SVGParserDelegate {
public:
    // An element start, its name and attribute names as written in the file (no namespace
    // processing: "svg:path" is not a path element).
    void didStartElement(std::string_view elementName,
                         const std::map<std::string, std::string, std::less<>>& attributes);

    SVGAttributes result;
};

class SVGParser {
public:
    // Parses the file at `path`, handing element starts to parserDelegate. False when the file
    // cannot be read as XML input, is larger than maxFileBytes, passes the markup caps
    // (foundation/InputLimits.h) or declares an entity; what was read before a well-formedness
    // error, where the parser stops, stays in the delegate's result.
    bool parse(const std::string& path, std::size_t maxFileBytes);

    SVGParserDelegate parserDelegate;
};

}  // namespace Vectrine
