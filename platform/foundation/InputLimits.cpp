#include "foundation/InputLimits.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "foundation/Log.h"

namespace plat::input {

namespace {

std::uint64_t bigEndian(const unsigned char* p, std::size_t size) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}

// The binary form: a header, the objects, a table of their offsets and a 32-byte trailer. Every
// object reachable from the top one is visited once, in an explicit stack (no recursion, however
// deep the list), and its size after expansion (itself and, at every place it is referred from, what
// it holds) and depth below it are kept, so a list whose objects each refer to the next twice costs
// one visit per object, not 2^n.
class BinaryPropertyList {
public:
    explicit BinaryPropertyList(std::string_view bytes)
        : p_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

    Refusal check() {
        constexpr std::size_t kHeader = 8, kTrailer = 32;
        if (size_ < kHeader + kTrailer + 1) return "a binary property list cut short";
        const unsigned char* trailer = p_ + size_ - kTrailer;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        const std::uint64_t objects = bigEndian(trailer + 8, 8);
        const std::uint64_t top = bigEndian(trailer + 16, 8);
        tableAt_ = bigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return "a damaged binary property list";
        if (objects == 0 || top >= objects) return "a damaged binary property list";
        if (objects > kMaxPropertyListNodes)
            return "a binary property list of more than " + std::to_string(kMaxPropertyListNodes) + " objects";
        if (tableAt_ < kHeader || tableAt_ > size_ - kTrailer || (size_ - kTrailer - tableAt_) / offsetSize_ < objects)
            return "a damaged binary property list";
        objects_ = std::size_t(objects);

        enum : std::uint8_t { unseen, open, done };
        std::vector<std::uint8_t> state(objects_, unseen);
        std::vector<std::uint32_t> nodes(objects_, 0);
        std::vector<std::uint16_t> depth(objects_, 0);
        struct Frame {
            std::size_t object;
            std::size_t refsAt;
            std::size_t refs;
            std::size_t next;
        };
        std::vector<Frame> stack;
        // Opens an object: a leaf is done at once, a container goes on the stack.
        auto enter = [&](std::size_t object, Refusal& refusal) {
            Container c;
            if (!container(object, c, refusal)) return false;
            nodes[object] = 1;
            if (c.refs == 0) {
                state[object] = done;
                return true;
            }
            if (stack.size() >= kMaxNesting + 1)
                return refusal = "a property list nested deeper than " + std::to_string(kMaxNesting), false;
            state[object] = open;
            stack.push_back({object, c.refsAt, c.refs, 0});
            return true;
        };
        // Adds a child that is done to the container on top of the stack.
        auto add = [&](std::size_t child, Refusal& refusal) {
            Frame& f = stack.back();
            const std::uint64_t total = std::uint64_t(nodes[f.object]) + nodes[child];
            if (total > kMaxPropertyListNodes)
                return refusal = "a property list of more than " + std::to_string(kMaxPropertyListNodes) +
                                 " objects once its shared objects are expanded",
                       false;
            nodes[f.object] = std::uint32_t(total);
            depth[f.object] = std::max<std::uint16_t>(depth[f.object], std::uint16_t(depth[child] + 1));
            if (depth[f.object] + stack.size() - 1 > kMaxNesting)
                return refusal = "a property list nested deeper than " + std::to_string(kMaxNesting), false;
            return true;
        };

        Refusal refusal;
        if (!enter(std::size_t(top), refusal)) return refusal;
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next == f.refs) {
                const std::size_t finished = f.object;
                state[finished] = done;
                stack.pop_back();
                if (!stack.empty() && !add(finished, refusal)) return refusal;
                continue;
            }
            const std::uint64_t child = bigEndian(p_ + f.refsAt + f.next * refSize_, refSize_);
            ++f.next;
            if (child >= objects_) return "a damaged binary property list";
            const auto c = std::size_t(child);
            if (state[c] == open) return "a property list that holds itself";
            if (state[c] == unseen) {
                if (!enter(c, refusal)) return refusal;
                if (state[c] == open) continue;
            }
            if (!add(c, refusal)) return refusal;
        }
        return {};
    }

private:
    struct Container {
        std::size_t refsAt = 0;
        std::size_t refs = 0;
    };

    // The references an object holds (none for a leaf), checked to lie inside the objects.
    bool container(std::size_t object, Container& c, Refusal& refusal) {
        const std::uint64_t at = bigEndian(p_ + tableAt_ + object * offsetSize_, offsetSize_);
        if (at < 8 || at >= tableAt_) return refusal = "a damaged binary property list", false;
        std::size_t pos = std::size_t(at);
        const unsigned char marker = p_[pos++];
        const unsigned kind = marker >> 4;
        // Arrays, ordered and unordered sets, dictionaries (a key and a value per entry).
        if (kind != 0xA && kind != 0xB && kind != 0xC && kind != 0xD) return true;
        std::uint64_t count = marker & 0xF;
        if (count == 0xF) {
            if (pos >= tableAt_ || (p_[pos] >> 4) != 0x1 || (p_[pos] & 0xF) > 3)
                return refusal = "a damaged binary property list", false;
            const std::size_t width = std::size_t(1) << (p_[pos] & 0xF);
            ++pos;
            if (tableAt_ - pos < width) return refusal = "a damaged binary property list", false;
            count = bigEndian(p_ + pos, width);
            pos += width;
        }
        const std::uint64_t refs = kind == 0xD ? count * 2 : count;
        if (count > tableAt_ || refs > (tableAt_ - pos) / refSize_)
            return refusal = "a damaged binary property list", false;
        c.refsAt = pos;
        c.refs = std::size_t(refs);
        return true;
    }

    const unsigned char* p_;
    std::size_t size_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::size_t tableAt_ = 0;
    std::size_t objects_ = 0;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool startsName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// HTML elements that never hold others (no end tag), and those whose end tag may be left out, so
// that a document of many of them is not taken for a deep one.
bool htmlDoesNotNest(std::string_view name) {
    static constexpr std::array<std::string_view, 30> kNames{
        "area", "base",  "br",    "col",   "embed", "hr",       "img",      "input", "link",  "meta",
        "param", "source", "track", "wbr",  "p",     "li",       "dt",       "dd",    "option", "optgroup",
        "tr",   "td",    "th",    "thead", "tbody", "tfoot",    "colgroup", "rp",    "rt",    "caption"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

}  // namespace

Refusal checkPropertyList(std::string_view bytes, std::size_t maxBytes) {
    if (bytes.size() > maxBytes) return "larger than " + std::to_string(maxBytes) + " bytes";
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "bplist00", 8) == 0) return BinaryPropertyList(bytes).check();
    XMLCaps caps;
    caps.maxBytes = maxBytes;
    // The <plist> element holds the top object.
    caps.maxNesting = kMaxNesting + 1;
    caps.doctypeAllowed = true;
    // A key and a value element per object, and the <plist> element.
    caps.maxElements = 2 * kMaxPropertyListNodes + 1;
    XMLScan scan(caps);
    if (scan.feed(bytes)) return {};
    // Said as the property list's own nesting, not its elements'.
    if (scan.refusal().starts_with("elements nested")) return "a property list nested deeper than " + std::to_string(kMaxNesting);
    return scan.refusal();
}

bool XMLScan::refuse(std::string reason) {
    if (refusal_.empty()) refusal_ = std::move(reason);
    return false;
}

bool XMLScan::endStartTag(bool selfClosing) {
    state_ = State::text;
    if (selfClosing || (caps_.html && htmlDoesNotNest(name_))) return true;
    ++depth_;
    // The top element is not counted: nesting is what lies below it.
    if (depth_ > caps_.maxNesting + 1)
        return refuse("elements nested deeper than " + std::to_string(caps_.maxNesting));
    return true;
}

bool XMLScan::feed(std::string_view piece) {
    if (!refusal_.empty()) return false;
    if (piece.size() > caps_.maxBytes - total_) return refuse("larger than " + std::to_string(caps_.maxBytes) + " bytes");
    total_ += piece.size();
    for (const char c : piece) {
        switch (state_) {
            case State::text:
                if (c == '<') state_ = State::open;
                break;
            case State::open:
                if (c == '/') {
                    state_ = State::endTag;
                    name_.clear();
                } else if (c == '?') {
                    state_ = State::instruction;
                    ending_ = 0;
                } else if (c == '!') {
                    state_ = State::bang;
                    bang_.clear();
                } else if (startsName(c)) {
                    if (++elements_ > caps_.maxElements)
                        return refuse("more than " + std::to_string(caps_.maxElements) + " elements");
                    state_ = State::startName;
                    name_.assign(1, lower(c));
                    tagBytes_ = 2;
                    attributes_ = 0;
                    last_ = c;
                } else {
                    state_ = State::text;  // a lone "<": text to HTML, an error to XML
                }
                break;
            case State::startName:
            case State::inTag:
                if (++tagBytes_ > caps_.maxStartTagBytes)
                    return refuse("a start tag longer than " + std::to_string(caps_.maxStartTagBytes) + " bytes");
                if (c == '>') {
                    if (!endStartTag(last_ == '/')) return false;
                } else if (isSpace(c)) {
                    state_ = State::inTag;
                    spaced_ = true;
                } else if (state_ == State::startName) {
                    if (name_.size() < 16) name_.push_back(lower(c));
                    last_ = c;
                } else if (c == '"' || c == '\'') {
                    state_ = State::quoted;
                    quote_ = c;
                    last_ = c;
                } else {
                    // A name after white space starts an attribute (an unquoted HTML value after
                    // "= " counts too: more than there are, never fewer).
                    if (spaced_ && c != '=' && c != '/' && ++attributes_ > caps_.maxAttributes)
                        return refuse("an element with more than " + std::to_string(caps_.maxAttributes) +
                                      " attributes");
                    spaced_ = false;
                    last_ = c;
                }
                break;
            case State::quoted:
                if (++tagBytes_ > caps_.maxStartTagBytes)
                    return refuse("a start tag longer than " + std::to_string(caps_.maxStartTagBytes) + " bytes");
                if (c == quote_) {
                    state_ = State::inTag;
                    spaced_ = true;
                }
                break;
            case State::endTag:
                if (c == '>') {
                    state_ = State::text;
                    if (depth_ > 0 && !(caps_.html && htmlDoesNotNest(name_))) --depth_;
                } else if (!isSpace(c) && name_.size() < 16) {
                    name_.push_back(lower(c));
                }
                break;
            case State::bang: {
                bang_.push_back(caps_.html ? char(std::toupper(static_cast<unsigned char>(c))) : c);
                const auto prefixOf = [&](std::string_view whole) { return whole.substr(0, bang_.size()) == bang_; };
                if (bang_ == "--") {
                    state_ = State::comment;
                    ending_ = 0;
                } else if (bang_ == "[CDATA[") {
                    state_ = State::cdata;
                    ending_ = 0;
                } else if (bang_ == "DOCTYPE") {
                    if (!caps_.doctypeAllowed) return refuse("a document type declaration");
                    state_ = State::doctype;
                } else if (!prefixOf("--") && !prefixOf("[CDATA[") && !prefixOf("DOCTYPE")) {
                    // Any other declaration: skipped to its end, and left to the parser to refuse.
                    state_ = c == '>' ? State::text : State::endTag;
                    name_ = "!";
                }
                break;
            }
            case State::comment:
                if (c == '-')
                    ending_ = std::min<std::size_t>(ending_ + 1, 2);
                else if (c == '>' && ending_ == 2)
                    state_ = State::text;
                else
                    ending_ = 0;
                break;
            case State::cdata:
                if (c == ']')
                    ending_ = std::min<std::size_t>(ending_ + 1, 2);
                else if (c == '>' && ending_ == 2)
                    state_ = State::text;
                else
                    ending_ = 0;
                break;
            case State::instruction:
                if (c == '>' && ending_ == 1)
                    state_ = State::text;
                else
                    ending_ = c == '?' ? 1 : 0;
                break;
            case State::doctype:
                if (c == '[') return refuse("a document type declaration with declarations of its own");
                if (c == '"' || c == '\'') {
                    state_ = State::doctypeQuoted;
                    quote_ = c;
                } else if (c == '>') {
                    state_ = State::text;
                }
                break;
            case State::doctypeQuoted:
                if (c == quote_) state_ = State::doctype;
                break;
        }
    }
    return true;
}

Refusal checkXML(std::string_view bytes, const XMLCaps& caps) {
    XMLScan scan(caps);
    scan.feed(bytes);
    return scan.refusal();
}

void logRefusal(std::string_view what, const Refusal& refusal) {
    plat::log(std::string(what) + " is not read: " + refusal);
}

}  // namespace plat::input
