// Differential check of the markup admission against libxml2's XML parsers: whatever
// plat::input::admitMarkup lets through is read by the library as our readers read it (the whole
// text at once as the XML tree does, and in pieces with XML_PARSE_HUGE as the SVG reader does),
// with callbacks that count what the library itself reads: attributes per element and the depth
// of elements. The target fails when that passes a cap the scan claims to keep. The caps are small
// and taken from the input's first byte, so that passing them takes a short input.
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "foundation/InputLimits.h"

namespace {

struct Reading {
    xmlParserCtxtPtr context = nullptr;
    std::size_t depth = 0;
    std::size_t maxDepth = 0;
    std::size_t maxAttributes = 0;
    // The document reader's own callbacks, when it builds a tree.
    startElementNsSAX2Func start = nullptr;
    endElementNsSAX2Func end = nullptr;
};

Reading* readingOf(void* user) {
    auto* context = static_cast<xmlParserCtxtPtr>(user);
    return static_cast<Reading*>(context->_private);
}

void countStart(void* user, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri, int namespaces,
                const xmlChar** namespaceList, int attributes, int defaulted, const xmlChar** attributeList) {
    Reading* r = readingOf(user);
    ++r->depth;
    if (r->depth > r->maxDepth) r->maxDepth = r->depth;
    const std::size_t count = std::size_t(attributes) + std::size_t(namespaces);
    if (count > r->maxAttributes) r->maxAttributes = count;
    if (r->start) r->start(user, localName, prefix, uri, namespaces, namespaceList, attributes, defaulted, attributeList);
}

void countEnd(void* user, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
    Reading* r = readingOf(user);
    if (r->depth > 0) --r->depth;
    if (r->end) r->end(user, localName, prefix, uri);
}

void stopAtEntity(void* user, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    xmlStopParser(static_cast<xmlParserCtxtPtr>(user));
}

[[noreturn]] void failed(const char* reading, const char* what, std::size_t seen, std::size_t cap) {
    std::fprintf(stderr, "%s: the library read %zu %s where the scan admits %zu\n", reading, seen, what, cap);
    std::abort();
}

void check(const char* reading, const Reading& r, const plat::input::XMLCaps& caps) {
    if (r.maxAttributes > caps.maxAttributes) failed(reading, "attributes on one element", r.maxAttributes, caps.maxAttributes);
    // The top element and kMaxNesting below it.
    if (r.maxDepth > caps.maxNesting + 1) failed(reading, "levels of elements", r.maxDepth, caps.maxNesting + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t shape = data[0], pieces = data[1];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    plat::input::XMLCaps caps;
    caps.maxAttributes = 1 + (shape & 7);
    caps.maxNesting = 1 + ((shape >> 3) & 7);
    caps.doctypeAllowed = (shape & 0x40) != 0;
    plat::input::MarkupText markup;
    if (!plat::input::admitMarkup(bytes, caps, markup).empty()) return 0;
    const std::string_view text = markup.text();

    {
        // The whole text, building a tree, as the XML document reader does.
        Reading r;
        xmlParserCtxtPtr context = xmlNewParserCtxt();
        if (!context) return 0;
        context->_private = &r;
        context->sax->serror = &plat::input::stopAtFatalError;
        r.start = context->sax->startElementNs;
        r.end = context->sax->endElementNs;
        context->sax->startElementNs = countStart;
        context->sax->endElementNs = countEnd;
        xmlDocPtr doc = xmlCtxtReadMemory(context, text.data(), int(text.size()), nullptr, plat::input::kMarkupEncoding,
                                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                              plat::input::kMarkupIgnoresDeclaredEncoding);
        if (doc) xmlFreeDoc(doc);
        xmlFreeParserCtxt(context);
        check("the document reader", r, caps);
    }
    {
        // In pieces, callbacks only, no depth limit of the library's own: the SVG reader.
        Reading r;
        xmlSAXHandler handler;
        std::memset(&handler, 0, sizeof handler);
        handler.initialized = XML_SAX2_MAGIC;
        handler.startElementNs = countStart;
        handler.endElementNs = countEnd;
        handler.entityDecl = stopAtEntity;
        handler.serror = &plat::input::stopAtFatalError;
        xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr);
        if (!context) return 0;
        // The callbacks are handed the context: user data of its own would hide it.
        context->userData = context;
        context->_private = &r;
        xmlSwitchEncoding(context, XML_CHAR_ENCODING_UTF8);
        xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE |
                                       plat::input::kMarkupIgnoresDeclaredEncoding);
        const std::size_t piece = 1 + pieces;
        for (std::size_t at = 0; context->instate != XML_PARSER_EOF;) {
            const std::size_t n = std::min(piece, text.size() - at);
            xmlParseChunk(context, text.data() + at, int(n), n == 0);
            if (n == 0) break;
            at += n;
        }
        if (context->myDoc) xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
        xmlFreeParserCtxt(context);
        check("the reader in pieces", r, caps);
    }
    return 0;
}
