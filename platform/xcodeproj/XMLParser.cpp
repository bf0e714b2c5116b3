/*
 * Feeds one in-memory document to libxml2 in a single push and turns its element starts into
 * delegate calls, made synchronously while parse() is still running. A small state object on
 * parse()'s stack links the C callbacks to the parser and records a refusal. Refusals and aborts
 * stop libxml2 from inside a callback, and parse() then folds both into its result.
 */
#include "xcodeproj/XMLParser.h"

#include <climits>
#include <cstring>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include "foundation/InputLimits.h"

namespace plat {

struct XMLParserSax {
    XMLParser* parser;
    xmlParserCtxtPtr context = nullptr;
    bool refused = false;

    // No user data is given to xmlCreatePushParserCtxt, so libxml2 passes the parser context
    // itself as ctx. Passing user data there would break this cast.
    static XMLParserSax& of(void* ctx) {
        auto context = static_cast<xmlParserCtxtPtr>(ctx);
        return *static_cast<XMLParserSax*>(context->_private);
    }
    static void refuse(void* ctx) {
        auto& self = of(ctx);
        self.refused = true;
        xmlStopParser(self.context);
    }
    static void internalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { refuse(ctx); }
    static void externalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { refuse(ctx); }
    static void entityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) { refuse(ctx); }
    static xmlEntityPtr getEntity(void* ctx, const xmlChar*) {
        refuse(ctx);
        return nullptr;
    }
    static void startElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int,
                             const xmlChar**, int nbAttributes, int, const xmlChar** attributes) {
        auto& self = of(ctx);
        // An abort takes effect at the next element start, which is then not delivered.
        if (self.parser->aborted_) {
            xmlStopParser(self.context);
            return;
        }
        std::map<std::string, std::string> attrs;
        // Five pointers per attribute: local name, prefix, URI, value start, value end.
        for (int i = 0; i < nbAttributes; ++i) {
            // Attribute 2 starts at pointer 10. Its value is not null-terminated, so the length is
            // a[4] - a[3]. Keys are local names, so of two attributes differing just in prefix the
            // later one wins.
            const xmlChar** a = attributes + 5 * i;
            attrs[reinterpret_cast<const char*>(a[0])] =
                std::string(reinterpret_cast<const char*>(a[3]), std::size_t(a[4] - a[3]));
        }
        std::string name(reinterpret_cast<const char*>(localname));
        std::string qualified = prefix ? std::string(reinterpret_cast<const char*>(prefix)) + ":" + name : name;
        if (self.parser->delegate_)
            self.parser->delegate_->didStartElement(*self.parser, name, uri ? reinterpret_cast<const char*>(uri) : "",
                                                    qualified, attrs);
    }
};

bool XMLParser::parse() {
    // The INT_MAX test keeps the int cast of the length below in range.
    if (data_.size() > kMaxBytes || data_.size() > std::size_t(INT_MAX)) return false;
    input::XMLCaps caps;
    caps.maxBytes = kMaxBytes;
    input::MarkupText markup;
    if (auto refusal = input::admitMarkup(data_, caps, markup); !refusal.empty())
        return input::logRefusal("An XML file", refusal), false;
    const std::string_view text = markup.text();
    xmlSAXHandler sax;
    // Zeroing leaves the other callbacks null, so libxml2 skips those events; the magic number
    // makes it use startElementNs.
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &XMLParserSax::startElement;
    sax.internalSubset = &XMLParserSax::internalSubset;
    sax.externalSubset = &XMLParserSax::externalSubset;
    sax.entityDecl = &XMLParserSax::entityDecl;
    sax.getEntity = &XMLParserSax::getEntity;
    // Quiet, and stopped at the first fatal error.
    sax.serror = &input::stopAtFatalError;
    XMLParserSax state{this};
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (!context) return false;
    state.context = context;
    // Must be set before parsing, since the callbacks find their state through it.
    context->_private = &state;
    // No network, no DTD, no substitution; errors are not printed; the text is the UTF-8 scanned,
    // whatever its declaration says.
    xmlSwitchEncoding(context, XML_CHAR_ENCODING_UTF8);
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | input::kMarkupIgnoresDeclaredEncoding);
    int rc = xmlParseChunk(context, text.data(), int(text.size()), 1);
    // An abort during the last element still gives false.
    bool ok = rc == 0 && context->wellFormed && !state.refused && !aborted_;
    xmlFreeParserCtxt(context);
    return ok;
}

}  // namespace plat
