#include "SVGParser.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "foundation/Files.h"
#include "foundation/InputLimits.h"

namespace Vectrine {

void SVGParserDelegate::didStartElement(std::string_view elementName,
                                        const std::map<std::string, std::string, std::less<>>& attributes) {
    if (elementName != "path") return;
    auto value = [&](std::string_view name) -> std::optional<std::string> {
        auto found = attributes.find(name);
        if (found == attributes.end()) return std::nullopt;
        return found->second;
    };
    // The last path element wins whole: an attribute it lacks is absent even if an earlier one had it.
    result = SVGAttributes{value("d"),
                           value("fill-rule"),
                           value("stroke-linecap"),
                           value("stroke-linejoin"),
                           value("stroke-miterlimit"),
                           value("stroke-dashoffset"),
                           value("stroke-dasharray")};
}

namespace {

struct ParseState {
    SVGParserDelegate* delegate = nullptr;
    xmlParserCtxtPtr context = nullptr;
    bool refused = false;
};

std::string writtenName(const xmlChar* localName, const xmlChar* prefix) {
    std::string name;
    if (prefix) name.append(reinterpret_cast<const char*>(prefix)).push_back(':');
    name.append(reinterpret_cast<const char*>(localName));
    return name;
}

void startElement(void* user, const xmlChar* localName, const xmlChar* prefix, const xmlChar*, int,
                  const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
    auto* state = static_cast<ParseState*>(user);
    std::string name = writtenName(localName, prefix);
    if (name != "path") return;
    std::map<std::string, std::string, std::less<>> values;
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** a = attributes + 5 * i;
        values.emplace(writtenName(a[0], a[1]),
                       std::string(reinterpret_cast<const char*>(a[3]), reinterpret_cast<const char*>(a[4])));
    }
    state->delegate->didStartElement(name, values);
}

// A file that declares an entity is not read on: nothing is expanded (no billion laughs) and
// nothing outside the file is fetched.
void entityDeclared(void* user, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    auto* state = static_cast<ParseState*>(user);
    state->refused = true;
    xmlStopParser(state->context);
}

void unparsedEntityDeclared(void* user, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) {
    entityDeclared(user, nullptr, 0, nullptr, nullptr, nullptr);
}

void silentMessage(void*, const char*, ...) {}

xmlSAXHandler makeHandler() {
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = startElement;
    handler.entityDecl = entityDeclared;
    handler.unparsedEntityDecl = unparsedEntityDeclared;
    // Quiet, and stopped at the first fatal error.
    handler.serror = &plat::input::stopAtFatalError;
    handler.warning = silentMessage;
    handler.error = silentMessage;
    handler.fatalError = silentMessage;
    return handler;
}

}  // namespace

bool SVGParser::parse(const std::string& path, std::size_t maxFileBytes) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    // Only a regular file: a FIFO or device would block or never end.
    const auto bytes = plat::fs::readRegularFile(path, maxFileBytes);
    if (!bytes || bytes->size() > std::size_t(INT_MAX)) return false;

    // The file's characters as UTF-8 pass the markup caps before the parser sees them: libxml2
    // compares each attribute of an element with all earlier ones, and 160,000 of them held it for
    // seconds, in UTF-16 as in UTF-8. A start tag may be as long as the file, for a path's data.
    plat::input::XMLCaps caps;
    caps.maxBytes = maxFileBytes;
    caps.maxStartTagBytes = maxFileBytes;
    caps.doctypeAllowed = true;
    plat::input::MarkupText markup;
    if (auto refusal = plat::input::admitMarkup(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), caps, markup);
        !refusal.empty()) {
        plat::input::logRefusal("An SVG file", refusal);
        return false;
    }
    const std::string_view text = markup.text();

    xmlSAXHandler handler = makeHandler();
    ParseState state;
    state.delegate = &parserDelegate;
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, &state, nullptr, 0, nullptr);
    if (!context) return false;
    state.context = context;
    // No DTD loading, no entity substitution, no network; errors are not printed; the text is the
    // UTF-8 scanned, whatever its declaration says. libxml2's own cap on one attribute (10 MB)
    // would refuse path data silently below the reader's stated limits: lifted, so that the file
    // size and SVGPath::maxCommands are the only caps.
    xmlSwitchEncoding(context, XML_CHAR_ENCODING_UTF8);
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE |
                                   plat::input::kMarkupIgnoresDeclaredEncoding);
    // In pieces, as a file is read.
    constexpr std::size_t kPiece = 64 * 1024;
    for (std::size_t at = 0; !state.refused && context->instate != XML_PARSER_EOF;) {
        const std::size_t piece = std::min(kPiece, text.size() - at);
        xmlParseChunk(context, text.data() + at, int(piece), piece == 0);
        if (piece == 0) break;
        at += piece;
    }
    // libxml2 keeps a document of its own for a document type declaration even in SAX mode.
    if (context->myDoc) xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
    xmlFreeParserCtxt(context);
    return !state.refused;
}

}  // namespace Vectrine
