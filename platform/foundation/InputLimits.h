#pragma once
// The one check of outside bytes before a third-party parser sees them. The property-list library
// builds and frees its trees recursively and copies a shared object for every reference to it; the
// XML library compares each attribute of an element with all earlier ones. None of them can be told
// to stop in time, so every caller that hands them bytes from elsewhere (a design, the service, the
// user's project, a file on disk) asks here first: one linear pass over the bytes that refuses
// nesting, expansion, attribute counts and sizes beyond the caps below. A refusal is the reader's
// own "not read": the caller takes the path it takes for malformed input and logs the reason once.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace plat::input {

// Nesting of containers (property lists, XML elements) below the top one.
inline constexpr std::size_t kMaxNesting = 512;
// Objects of a property list once the binary form's shared references are counted at every place
// they are referred from: what the library builds in memory.
inline constexpr std::size_t kMaxPropertyListNodes = 1u << 20;
// Attributes of one XML or HTML element, and bytes of one start tag (its name and attributes).
inline constexpr std::size_t kMaxAttributes = 256;
inline constexpr std::size_t kMaxStartTagBytes = 1u << 20;

// What a check found: empty when the bytes may go to the parser, else why not (for the log).
using Refusal = std::string;

// A property list, binary ("bplist00") or XML, of at most `maxBytes`: nesting of at most
// kMaxNesting below the top object, at most kMaxPropertyListNodes objects after expansion, no
// object that contains itself, offsets and references inside the bytes.
Refusal checkPropertyList(std::string_view bytes, std::size_t maxBytes);

struct XMLCaps {
    std::size_t maxBytes = 64u << 20;
    std::size_t maxNesting = kMaxNesting;
    std::size_t maxAttributes = kMaxAttributes;
    std::size_t maxStartTagBytes = kMaxStartTagBytes;
    std::size_t maxElements = SIZE_MAX;
    // HTML: elements that have no end tag (br, img ...) or whose end tag may be left out (p, li
    // ...) do not nest.
    bool html = false;
    // A document type declaration: refused, or accepted without an internal subset (no entity,
    // attribute default or element declaration of the document's own).
    bool doctypeAllowed = false;
};

// The same check fed in pieces, for a parser that reads a file as it comes: feed each piece before
// the parser gets it, and stop at the first refusal.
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

Refusal checkXML(std::string_view bytes, const XMLCaps& caps);

// One log line: "<what> is not read: <refusal>".
void logRefusal(std::string_view what, const Refusal& refusal);

}  // namespace plat::input
