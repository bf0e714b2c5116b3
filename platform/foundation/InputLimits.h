#pragma once
// The one check of outside bytes before a third-party parser sees them. The property-list library
// builds and frees its trees recursively and copies a shared object for every reference to it; the
// XML library compares each attribute of an element with all earlier ones. None of them can be told
// to stop in time, so every caller that hands them bytes from elsewhere (a design, the service, the
// user's project, a file on disk) asks here first: one linear pass over the bytes that refuses
// nesting, expansion, attribute counts and sizes beyond the caps below. A refusal is the reader's
// own "not read": the caller takes the path it takes for malformed input and logs the reason once.
//
// The check reads what the library reads: markup's characters are found as libxml2 finds them and
// made UTF-8 once (readMarkup), and that same UTF-8 is scanned and handed to the library with its
// encoding fixed (kMarkupEncoding, kMarkupIgnoresDeclaredEncoding), so that a document in UTF-16 is
// counted in characters, not bytes. The XML reader is stopped at its first fatal error
// (stopAtFatalError): past it libxml2 reads on with its own recovery, which no scan follows. The
// HTML reader recovers from everything; its scan follows libxml2's own tokens (tags, attribute
// names of at most 100 characters, comments, instructions, scripts) and refuses what it cannot
// follow. Fuzz targets beside the tests feed whatever the scan admits to each library and fail
// when the library's own reading passes a cap.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

struct _xmlError;

namespace plat::input {

// Nesting of containers (property lists, XML elements) below the top one.
inline constexpr std::size_t kMaxNesting = 512;
// Objects of a property list once the binary form's shared references are counted at every place
// they are referred from: what the library builds in memory. Besides this absolute cap, a binary
// list may expand to at most kPropertyListExpansion times the objects written in it (each place an
// object is referred from counted once, as a list without shared containers reads), or
// kMinPropertyListExpansionCap objects, whichever is more: the library copies a shared container
// at every reference, so 118 bytes could otherwise become a million objects.
inline constexpr std::size_t kMaxPropertyListNodes = 1u << 20;
inline constexpr std::size_t kPropertyListExpansion = 4;
inline constexpr std::size_t kMinPropertyListExpansionCap = 1u << 14;
// Attributes of one XML or HTML element, and bytes of one start tag (its name and attributes).
inline constexpr std::size_t kMaxAttributes = 256;
inline constexpr std::size_t kMaxStartTagBytes = 1u << 20;

// What a check found: empty when the bytes may go to the parser, else why not (for the log).
using Refusal = std::string;

// A property list, binary ("bplist00") or XML, of at most `maxBytes`: nesting of at most
// kMaxNesting below the top object, at most kMaxPropertyListNodes objects after expansion and no
// more than the expansion caps above, no object that contains itself, offsets and references
// inside the bytes.
Refusal checkPropertyList(std::string_view bytes, std::size_t maxBytes);
// The same, for a list that is to be written back after an edit: a binary list whose containers
// are shared (one array or dictionary referred from two places) is refused too, as the library
// would write each reference as a copy of its own.
Refusal checkPropertyListForRewrite(std::string_view bytes, std::size_t maxBytes);

struct XMLCaps {
    std::size_t maxBytes = 64u << 20;
    std::size_t maxNesting = kMaxNesting;
    std::size_t maxAttributes = kMaxAttributes;
    std::size_t maxStartTagBytes = kMaxStartTagBytes;
    std::size_t maxElements = SIZE_MAX;
    // HTML, read as libxml2's HTML parser reads it (checkHTML): elements that have no end tag (br,
    // img ...) do not nest, nor do those that close one of their own name (p, li, td ...); the
    // parser's own html, body and p elements come on top.
    bool html = false;
    // A document type declaration: refused, or accepted without an internal subset (no entity,
    // attribute default or element declaration of the document's own).
    bool doctypeAllowed = false;
};

// The same check fed in pieces, for a parser that reads a file as it comes: feed each piece before
// the parser gets it, and stop at the first refusal. XML only (not `html`), UTF-8 as readMarkup
// makes it, for a parser stopped at its first fatal error.
class XMLScan {
public:
    explicit XMLScan(const XMLCaps& caps) : caps_(caps) {}
    // False, with refusal() set, once the bytes so far pass a cap.
    bool feed(std::string_view piece);
    const Refusal& refusal() const { return refusal_; }

private:
    enum class State : std::uint8_t {
        text, open, startName, inTag, quoted, endTag, bang, comment, cdata, instruction, doctype, doctypeQuoted
    };
    bool refuse(std::string reason);
    bool endStartTag(bool selfClosing);
    XMLCaps caps_;
    Refusal refusal_;
    State state_ = State::text;
    std::size_t total_ = 0;
    std::size_t depth_ = 0;
    std::size_t elements_ = 0;
    std::size_t attributes_ = 0;
    std::size_t tagBytes_ = 0;
    char quote_ = 0;
    char last_ = 0;       // the last byte of a tag outside quotes that was no white space
    bool spaced_ = false;  // white space since the last name or value in a tag
    std::string name_;     // the start tag's name, lower-cased, its first 16 bytes
    std::string bang_;     // what follows "<!" so far, up to 8 bytes
    std::size_t ending_ = 0;  // bytes of the closing sequence ("-->", "]]>", "?>") matched so far
};

// XML, or HTML with caps.html.
Refusal checkXML(std::string_view bytes, const XMLCaps& caps);

// The characters of outside markup as UTF-8, their encoding found as libxml2 finds it: a
// byte-order mark (UTF-8, UTF-16), else UTF-16 or UTF-32 by the first characters "<?" or "<",
// else the XML declaration's encoding, else UTF-8. UTF-8, UTF-16, UTF-32, ISO-8859-1 and US-ASCII
// are read; other encodings (EBCDIC, UTF-7, Shift-JIS ...), which no reader of ours is sent, are
// refused, and so are bytes that are not whole characters of their encoding and characters XML
// does not allow anywhere (NUL and the control characters but tab, line feed and carriage return;
// U+FFFE, U+FFFF): libxml2 ends a comment or a quoted value at one of them, where the scan would
// not. HTML is UTF-8 only (release notes come as JSON text).
class MarkupText {
public:
    MarkupText() = default;
    MarkupText(const MarkupText&) = delete;
    MarkupText& operator=(const MarkupText&) = delete;
    // The UTF-8, without a byte-order mark.
    std::string_view text() const { return text_; }
    // The XML declaration's encoding as written ("UTF-8", "utf-16" ...), empty without one.
    const std::string& declaredEncoding() const { return declared_; }
    // The bytes were UTF-8 (or US-ASCII) already.
    bool wasUTF8() const { return wasUTF8_; }

private:
    friend Refusal readMarkup(std::string_view bytes, MarkupText& out, bool html);
    std::string converted_;
    std::string_view text_;
    std::string declared_;
    bool wasUTF8_ = true;
};
Refusal readMarkup(std::string_view bytes, MarkupText& out, bool html = false);

// readMarkup, then checkXML on its text: the one admission of outside markup.
Refusal admitMarkup(std::string_view bytes, const XMLCaps& caps, MarkupText& out);

// What the readers hand libxml2 with the admitted text: its encoding, and the parser option (for
// XML and HTML alike) that keeps a declaration or a <meta> from switching it.
inline constexpr const char* kMarkupEncoding = "UTF-8";
inline constexpr int kMarkupIgnoresDeclaredEncoding = 1 << 21;

// A structured error handler for libxml2's XML parsers: stops the parser at its first fatal error.
// Past one, libxml2 reads on (its callbacks off) with a recovery of its own, tokenising what the
// scan took for a comment or a value; stopped, it reads nothing the scan has not seen as it has.
void stopAtFatalError(void* userData, _xmlError* error);

// One log line: "<what> is not read: <refusal>".
void logRefusal(std::string_view what, const Refusal& refusal);

}  // namespace plat::input
