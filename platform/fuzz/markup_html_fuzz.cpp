// Differential check of the HTML admission against libxml2's HTML parser: whatever
// plat::input::admitMarkup lets through as HTML is read by the library as the release notes'
// reader reads it, with callbacks that count what the library itself reads: attributes per
// element and the depth of elements. The library puts elements of its own around the text (html,
// body, an implied p), at most three levels; past those, the target fails when the library's
// reading passes a cap the scan claims to keep. Small caps from the input's first byte.
#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "foundation/InputLimits.h"

namespace {

struct HTMLReading {
    std::size_t depth = 0;
    std::size_t maxDepth = 0;
    std::size_t maxAttributes = 0;
    startElementSAXFunc start = nullptr;
    endElementSAXFunc end = nullptr;
};

HTMLReading* htmlReadingOf(void* user) {
    return static_cast<HTMLReading*>(static_cast<htmlParserCtxtPtr>(user)->_private);
}

void countHTMLStart(void* user, const xmlChar* name, const xmlChar** attributes) {
    HTMLReading* r = htmlReadingOf(user);
    ++r->depth;
    if (r->depth > r->maxDepth) r->maxDepth = r->depth;
    std::size_t count = 0;
    for (const xmlChar** a = attributes; a && *a; a += 2) ++count;
    if (count > r->maxAttributes) r->maxAttributes = count;
    if (r->start) r->start(user, name, attributes);
}

void countHTMLEnd(void* user, const xmlChar* name) {
    HTMLReading* r = htmlReadingOf(user);
    if (r->depth > 0) --r->depth;
    if (r->end) r->end(user, name);
}

// The elements the parser adds of its own: html, body (or head) and a paragraph.
constexpr std::size_t kImpliedLevels = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t shape = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    plat::input::XMLCaps caps;
    caps.html = true;
    caps.maxAttributes = 1 + (shape & 7);
    caps.maxNesting = 1 + ((shape >> 3) & 7);
    caps.doctypeAllowed = (shape & 0x40) != 0;
    plat::input::MarkupText markup;
    if (!plat::input::admitMarkup(bytes, caps, markup).empty()) return 0;
    const std::string_view text = markup.text();

    HTMLReading r;
    htmlParserCtxtPtr context = htmlNewParserCtxt();
    if (!context) return 0;
    context->_private = &r;
    r.start = context->sax->startElement;
    r.end = context->sax->endElement;
    context->sax->startElement = countHTMLStart;
    context->sax->endElement = countHTMLEnd;
    htmlDocPtr doc = htmlCtxtReadMemory(context, text.data(), int(text.size()), nullptr, plat::input::kMarkupEncoding,
                                        HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                            plat::input::kMarkupIgnoresDeclaredEncoding);
    if (doc) xmlFreeDoc(doc);
    htmlFreeParserCtxt(context);
    if (r.maxAttributes > caps.maxAttributes) {
        std::fprintf(stderr, "the library read %zu attributes on one element where the scan admits %zu\n", r.maxAttributes,
                     caps.maxAttributes);
        std::abort();
    }
    if (r.maxDepth > caps.maxNesting + 1 + kImpliedLevels) {
        std::fprintf(stderr, "the library read %zu levels of elements where the scan admits %zu and %zu of its own\n",
                     r.maxDepth, caps.maxNesting + 1, kImpliedLevels);
        std::abort();
    }
    return 0;
}
