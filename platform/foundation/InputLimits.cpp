#include "foundation/InputLimits.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#include <initializer_list>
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

    // With `rewrite`, a container referred from two places is refused too.
    Refusal check(bool rewrite) {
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
        keyState_.assign(objects_, 0);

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
        // The objects as written: one per place an object is referred from, and the top one. A list
        // whose containers are not shared reads as exactly this many.
        std::uint64_t written = 1;
        std::vector<bool> isContainer(objects_, false);
        // Opens an object: a leaf is done at once, a container goes on the stack.
        auto enter = [&](std::size_t object, Refusal& refusal) {
            Container c;
            if (!container(object, c, refusal)) return false;
            nodes[object] = 1;
            isContainer[object] = c.container;
            written += c.refs;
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
            } else if (rewrite && isContainer[c]) {
                return "a property list whose containers are shared, which would be written back as copies";
            }
            if (!add(c, refusal)) return refusal;
        }
        const std::uint64_t cap = std::max<std::uint64_t>(kMinPropertyListExpansionCap, kPropertyListExpansion * written);
        if (nodes[std::size_t(top)] > cap)
            return "a property list of " + std::to_string(nodes[std::size_t(top)]) + " objects once its shared objects are expanded, from " +
                   std::to_string(written) + " written";
        return {};
    }

private:
    struct Container {
        std::size_t refsAt = 0;
        std::size_t refs = 0;
        bool container = false;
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
        c.container = true;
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
        // A dictionary's keys are texts without NUL: the library stops the program (an assertion)
        // when it hands out a key with one.
        for (std::size_t k = 0; kind == 0xD && k < count; ++k) {
            const std::uint64_t key = bigEndian(p_ + pos + k * refSize_, refSize_);
            if (key >= objects_) return refusal = "a damaged binary property list", false;
            // Each key is read once, however many dictionaries share it.
            std::uint8_t& known = keyState_[std::size_t(key)];
            if (known == 0) known = textWithoutNUL(std::size_t(key)) ? 1 : 2;
            if (known == 2) return refusal = "a property list whose dictionary keys are not texts", false;
        }
        return true;
    }

    // A text object (ASCII, UTF-16 or UTF-8) inside the objects and without NUL.
    bool textWithoutNUL(std::size_t object) const {
        const std::uint64_t at = bigEndian(p_ + tableAt_ + object * offsetSize_, offsetSize_);
        if (at < 8 || at >= tableAt_) return false;
        std::size_t pos = std::size_t(at);
        const unsigned kind = p_[pos] >> 4;
        std::uint64_t count = p_[pos] & 0xF;
        ++pos;
        if (kind != 0x5 && kind != 0x6 && kind != 0x7) return false;
        if (count == 0xF) {
            if (pos >= tableAt_ || (p_[pos] >> 4) != 0x1 || (p_[pos] & 0xF) > 3) return false;
            const std::size_t width = std::size_t(1) << (p_[pos] & 0xF);
            ++pos;
            if (tableAt_ - pos < width) return false;
            count = bigEndian(p_ + pos, width);
            pos += width;
        }
        const std::size_t unit = kind == 0x6 ? 2 : 1;
        if (count > (tableAt_ - pos) / unit) return false;
        for (std::size_t i = 0; i < std::size_t(count); ++i)
            if ((unit == 2 ? (p_[pos + 2 * i] | p_[pos + 2 * i + 1]) : p_[pos + i]) == 0) return false;
        return true;
    }

    const unsigned char* p_;
    std::size_t size_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::size_t tableAt_ = 0;
    std::size_t objects_ = 0;
    std::vector<std::uint8_t> keyState_;  // per object: not read as a key yet, a text, not one
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool startsName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool isHTMLBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The first character of a tag's or attribute's name as the HTML parser reads names (ASCII only).
bool startsHTMLName(char c) { return isASCIILetter(c) || c == '_' || c == ':' || c == '.'; }
bool inHTMLName(char c) { return startsHTMLName(c) || (c >= '0' && c <= '9') || c == '-'; }

// Elements the HTML parser never puts anything in.
bool htmlVoid(std::string_view name) {
    static constexpr std::array<std::string_view, 13> kNames{"area", "base", "basefont", "br",   "col",   "frame", "hr",
                                                             "img",  "input", "isindex", "link", "meta", "param"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

// Elements the parser closes when another of their name starts where they are the innermost.
bool htmlClosesItsOwnName(std::string_view name) {
    static constexpr std::array<std::string_view, 10> kNames{"p", "li", "option", "tr", "td", "th", "tbody", "colgroup",
                                                             "a", "form"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

// HTML read as libxml2's HTML parser tokenises it, which recovers from anything: a start tag only
// where "<" is followed by an ASCII letter; names of at most 100 characters (a longer one goes on
// as attribute names); attributes without white space between them; "</" without a name, "<!"
// that opens no comment and "<?" that names no instruction read as text; comments ending at "-->"
// or "--!>"; instructions and document types at the first ">"; scripts and styles as text up to
// the next "</" and a letter. Where it would have to guess (an instruction named in letters
// outside ASCII, a ">" inside a document type's quoted text, a script closed by another tag) it
// refuses. Nesting is counted from below: an end tag closes only the innermost element of its
// name, a start tag closes only one of its own name it stands in, so that the parser's own count,
// which closes more, never passes it.
class HTMLScan {
public:
    HTMLScan(const XMLCaps& caps, std::string_view text) : caps_(caps), t_(text) {}

    Refusal check() {
        if (t_.size() > caps_.maxBytes) return "larger than " + std::to_string(caps_.maxBytes) + " bytes";
        std::size_t i = 0;
        const std::size_t n = t_.size();
        while (i < n) {
            if (!open_.empty() && (open_.back() == "script" || open_.back() == "style")) {
                // Text up to "</" and a letter, which must close it.
                std::size_t end = i;
                while ((end = t_.find("</", end)) != std::string_view::npos && !(end + 2 < n && isASCIILetter(t_[end + 2])))
                    end += 2;
                if (end == std::string_view::npos) return {};
                std::size_t after = end + 2;
                const std::string name = readName(after);
                if (name != open_.back()) return "a " + open_.back() + " element closed by another tag";
                i = endTag(end);
                continue;
            }
            const std::size_t lt = t_.find('<', i);
            if (lt == std::string_view::npos || lt + 1 >= n) return {};
            const char next = t_[lt + 1];
            if (next == '/') {
                // Straight after a document type declaration in the text, the parser reads an end
                // tag as text; at the start, as a tag.
                if (lt == doctypeEnd_) return "markup straight after a document type declaration";
                i = lt + 2 < n && startsHTMLName(t_[lt + 2]) ? endTag(lt) : lt + 2;
            } else if (next == '!') {
                if (t_.substr(lt + 2, 2) == "--") {
                    i = commentEnd(lt + 4);
                } else if (upper(t_.substr(lt + 2, 7)) == "DOCTYPE") {
                    if (!caps_.doctypeAllowed) return "a document type declaration";
                    // Straight after one in the text, the parser reads another as text.
                    if (lt == doctypeEnd_) return "markup straight after a document type declaration";
                    // The parser ends it at the first ">", or past it inside a quoted text: only a
                    // first ">" outside quotes is sure.
                    char quote = 0;
                    i = lt + 9;
                    while (i < n && t_[i] != '>') {
                        if (quote ? t_[i] == quote : (t_[i] == '"' || t_[i] == '\'')) quote = quote ? 0 : t_[i];
                        ++i;
                    }
                    if (quote) return "a document type declaration with a \">\" in quoted text";
                    i = i < n ? i + 1 : n;
                    doctypeEnd_ = i;
                } else {
                    i = lt + 1;  // "<" as text
                }
            } else if (next == '?') {
                const char target = lt + 2 < n ? t_[lt + 2] : 0;
                if (static_cast<unsigned char>(target) >= 0x80) return "an instruction named in letters outside ASCII";
                if (isASCIILetter(target) || target == '_' || target == ':') {
                    const std::size_t gt = t_.find('>', lt + 2);
                    i = gt == std::string_view::npos ? n : gt + 1;
                } else {
                    i = lt + 2;
                }
            } else if (isASCIILetter(next)) {
                if (!startTag(lt, i)) return refusal_;
            } else {
                i = lt + 1;
            }
        }
        return {};
    }

private:
    static std::string upper(std::string_view s) {
        std::string out(s);
        for (char& c : out) c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        return out;
    }

    // A name of at most 100 characters at `at`, lower-cased; `at` moves past it.
    std::string readName(std::size_t& at) const {
        std::string name;
        while (at < t_.size() && name.size() < 100 && inHTMLName(t_[at])) name.push_back(lower(t_[at++]));
        return name;
    }

    std::size_t skipBlanks(std::size_t at) const {
        while (at < t_.size() && isHTMLBlank(t_[at])) ++at;
        return at;
    }

    // An end tag at `lt` ("</" and a name): to the first ">"; it closes the innermost element when
    // that has its name, and a list with its last item left open.
    std::size_t endTag(std::size_t lt) {
        std::size_t at = lt + 2;
        const std::string name = readName(at);
        if ((name == "ul" || name == "ol") && open_.size() >= 2 && open_.back() == "li" && open_[open_.size() - 2] == name)
            open_.pop_back();
        if (!open_.empty() && open_.back() == name) open_.pop_back();
        const std::size_t gt = t_.find('>', at);
        return gt == std::string_view::npos ? t_.size() : gt + 1;
    }

    std::size_t commentEnd(std::size_t from) const {
        for (std::size_t at = from; (at = t_.find("--", at)) != std::string_view::npos; ++at) {
            if (at + 2 < t_.size() && t_[at + 2] == '>') return at + 3;
            if (at + 3 < t_.size() && t_[at + 2] == '!' && t_[at + 3] == '>') return at + 4;
        }
        return t_.size();
    }

    bool refuse(std::string reason) {
        refusal_ = std::move(reason);
        return false;
    }

    // A start tag at `lt`; `next` is set past it.
    bool startTag(std::size_t lt, std::size_t& next) {
        const std::size_t n = t_.size();
        if (++elements_ > caps_.maxElements) return refuse("more than " + std::to_string(caps_.maxElements) + " elements");
        std::size_t at = lt + 1;
        const std::string name = readName(at);
        std::size_t attributes = 0;
        bool selfClosing = false;
        for (;;) {
            if (at - lt > caps_.maxStartTagBytes)
                return refuse("a start tag longer than " + std::to_string(caps_.maxStartTagBytes) + " bytes");
            at = skipBlanks(at);
            if (at >= n) break;
            if (t_[at] == '>') {
                ++at;
                break;
            }
            if (t_[at] == '/' && at + 1 < n && t_[at + 1] == '>') {
                at += 2;
                selfClosing = true;
                break;
            }
            if (!startsHTMLName(t_[at])) {
                // Not an attribute: passed over to white space or the tag's end.
                while (at < n && !isHTMLBlank(t_[at]) && t_[at] != '>' && !(t_[at] == '/' && at + 1 < n && t_[at + 1] == '>'))
                    ++at;
                continue;
            }
            readName(at);
            if (++attributes > caps_.maxAttributes)
                return refuse("an element with more than " + std::to_string(caps_.maxAttributes) + " attributes");
            const std::size_t eq = skipBlanks(at);
            if (eq >= n || t_[eq] != '=') continue;
            at = skipBlanks(eq + 1);
            if (at < n && (t_[at] == '"' || t_[at] == '\'')) {
                const std::size_t close = t_.find(t_[at], at + 1);
                at = close == std::string_view::npos ? n : close + 1;
            } else {
                while (at < n && !isHTMLBlank(t_[at]) && t_[at] != '>') ++at;
            }
        }
        if (at - lt > caps_.maxStartTagBytes)
            return refuse("a start tag longer than " + std::to_string(caps_.maxStartTagBytes) + " bytes");
        next = at;
        const bool replaces = !open_.empty() && open_.back() == name && htmlClosesItsOwnName(name);
        // The top element is not counted: nesting is what lies below it. An empty element stands
        // as deep as any, for a while.
        if (open_.size() + (replaces ? 0 : 1) > caps_.maxNesting + 1)
            return refuse("elements nested deeper than " + std::to_string(caps_.maxNesting));
        if (!selfClosing && !htmlVoid(name) && !replaces) open_.push_back(name);
        return true;
    }

    const XMLCaps& caps_;
    std::string_view t_;
    std::vector<std::string> open_;
    std::size_t elements_ = 0;
    std::size_t doctypeEnd_ = std::string_view::npos;
    Refusal refusal_;
};

// ---- Markup's characters ----

enum class MarkupSource : std::uint8_t { utf8, latin1, utf16le, utf16be, utf32le, utf32be };

bool allowedInMarkup(std::uint32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    return c != 0xFFFE && c != 0xFFFF;
}

void appendUTF8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

const char* kNotWhole = "bytes that are not whole characters of their encoding";
const char* kNotAllowed = "a character markup does not allow (NUL or another control character)";

// Strict UTF-8 (no overlong forms, no surrogates) of allowed characters only.
Refusal checkUTF8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return kNotAllowed;
            ++i;
            continue;
        }
        std::uint32_t c;
        std::size_t length;
        if (b >= 0xC2 && b <= 0xDF) c = b & 0x1F, length = 2;
        else if (b >= 0xE0 && b <= 0xEF) c = b & 0x0F, length = 3;
        else if (b >= 0xF0 && b <= 0xF4) c = b & 0x07, length = 4;
        else return kNotWhole;
        if (n - i < length) return kNotWhole;
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return kNotWhole;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        if ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
            return kNotWhole;
        if (!allowedInMarkup(c)) return kNotAllowed;
        i += length;
    }
    return {};
}

Refusal convertToUTF8(std::string_view s, MarkupSource source, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    out.clear();
    if (source == MarkupSource::latin1) {
        out.reserve(n + n / 8);
        for (std::size_t i = 0; i < n; ++i) {
            if (!allowedInMarkup(p[i])) return kNotAllowed;
            appendUTF8(out, p[i]);
        }
        return {};
    }
    const bool wide = source == MarkupSource::utf32le || source == MarkupSource::utf32be;
    const bool big = source == MarkupSource::utf16be || source == MarkupSource::utf32be;
    const std::size_t unit = wide ? 4 : 2;
    if (n % unit != 0) return kNotWhole;
    out.reserve(n / unit * 3 / 2 + 16);
    auto at = [&](std::size_t i) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < unit; ++k) v |= std::uint32_t(p[i + k]) << (8 * (big ? unit - 1 - k : k));
        return v;
    };
    for (std::size_t i = 0; i < n; i += unit) {
        std::uint32_t c = at(i);
        if (!wide && c >= 0xD800 && c <= 0xDBFF) {
            if (i + unit >= n) return kNotWhole;
            const std::uint32_t low = at(i + unit);
            if (low < 0xDC00 || low > 0xDFFF) return kNotWhole;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += unit;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            return kNotWhole;
        }
        if (!allowedInMarkup(c)) return kNotAllowed;
        appendUTF8(out, c);
    }
    return {};
}

std::string lowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// The encoding named in an XML declaration at the start of `text`, as written; empty without one.
std::string declaredEncoding(std::string_view text) {
    if (!text.starts_with("<?xml") || text.size() < 6 || !isSpace(text[5])) return {};
    const std::size_t end = text.find("?>");
    const std::string_view declaration = text.substr(0, end);
    for (std::size_t at = 5; (at = declaration.find("encoding", at)) != std::string_view::npos; at += 8) {
        if (!isSpace(declaration[at - 1])) continue;
        std::size_t i = at + 8;
        while (i < declaration.size() && isSpace(declaration[i])) ++i;
        if (i >= declaration.size() || declaration[i] != '=') continue;
        ++i;
        while (i < declaration.size() && isSpace(declaration[i])) ++i;
        if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) continue;
        const std::size_t close = declaration.find(declaration[i], i + 1);
        if (close == std::string_view::npos) return {};
        return std::string(declaration.substr(i + 1, close - i - 1));
    }
    return {};
}

bool namesOneOf(const std::string& name, std::initializer_list<std::string_view> names) {
    const std::string lowered = lowerASCII(name);
    return std::find(names.begin(), names.end(), lowered) != names.end();
}

Refusal checkList(std::string_view bytes, std::size_t maxBytes, bool rewrite) {
    if (bytes.size() > maxBytes) return "larger than " + std::to_string(maxBytes) + " bytes";
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "bplist00", 8) == 0) return BinaryPropertyList(bytes).check(rewrite);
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

}  // namespace

Refusal checkPropertyList(std::string_view bytes, std::size_t maxBytes) { return checkList(bytes, maxBytes, false); }

Refusal checkPropertyListForRewrite(std::string_view bytes, std::size_t maxBytes) { return checkList(bytes, maxBytes, true); }

bool XMLScan::refuse(std::string reason) {
    if (refusal_.empty()) refusal_ = std::move(reason);
    return false;
}

bool XMLScan::endStartTag(bool selfClosing) {
    state_ = State::text;
    // An empty element stands as deep as one with an end tag, for a while.
    ++depth_;
    // The top element is not counted: nesting is what lies below it.
    if (depth_ > caps_.maxNesting + 1)
        return refuse("elements nested deeper than " + std::to_string(caps_.maxNesting));
    if (selfClosing) --depth_;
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
                    // The parser reports an element once it has its name and attributes, ended
                    // or not: it counts from here. The top element is not counted.
                    if (depth_ + 1 > caps_.maxNesting + 1)
                        return refuse("elements nested deeper than " + std::to_string(caps_.maxNesting));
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
                // Not XML, and a reader of its own (the property-list library's) might end the tag there.
                if (c == '<') return refuse("a \"<\" in an attribute value");
                if (c == quote_) {
                    state_ = State::inTag;
                    spaced_ = true;
                }
                break;
            case State::endTag:
                if (c == '>') {
                    state_ = State::text;
                    if (depth_ > 0) --depth_;
                } else if (!isSpace(c) && name_.size() < 16) {
                    name_.push_back(lower(c));
                }
                break;
            case State::bang: {
                bang_.push_back(c);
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
    if (caps.html) return HTMLScan(caps, bytes).check();
    XMLScan scan(caps);
    scan.feed(bytes);
    return scan.refusal();
}

Refusal readMarkup(std::string_view bytes, MarkupText& out, bool html) {
    out.converted_.clear();
    out.declared_.clear();
    out.wasUTF8_ = true;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const auto starts = [&](std::initializer_list<unsigned char> prefix) {
        return n >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b);
    };
    // As libxml2 finds the encoding before it reads the declaration.
    MarkupSource source = MarkupSource::utf8;
    std::size_t mark = 0;
    if (starts({0xEF, 0xBB, 0xBF})) {
        mark = 3;
    } else if (html) {
        // Always UTF-8: a mark of another encoding is bytes that are not UTF-8.
    } else if (starts({0xFE, 0xFF})) {
        source = MarkupSource::utf16be, mark = 2;
    } else if (starts({0xFF, 0xFE})) {
        source = MarkupSource::utf16le, mark = 2;
    } else if (starts({0, 0, 0, '<'})) {
        source = MarkupSource::utf32be;
    } else if (starts({'<', 0, 0, 0})) {
        source = MarkupSource::utf32le;
    } else if (starts({0, 0, '<', 0}) || starts({0, '<', 0, 0})) {
        return "markup in UTF-32 of an unusual byte order";
    } else if (starts({0x4C, 0x6F, 0xA7, 0x94})) {
        return "markup in EBCDIC";
    } else if (starts({'<', 0, '?', 0})) {
        source = MarkupSource::utf16le;
    } else if (starts({0, '<', 0, '?'})) {
        source = MarkupSource::utf16be;
    }
    const std::string_view rest = bytes.substr(mark);
    // In an encoding of single bytes that ASCII reads alike, the declaration is read from the
    // bytes, before their characters.
    if (source == MarkupSource::utf8 && !html) {
        out.declared_ = declaredEncoding(rest);
        if (mark == 0 && !out.declared_.empty() &&
            namesOneOf(out.declared_, {"iso-8859-1", "iso_8859-1", "iso8859-1", "latin1", "iso-latin-1"}))
            source = MarkupSource::latin1;
    }
    if (source == MarkupSource::utf8) {
        if (auto refusal = checkUTF8(rest); !refusal.empty()) return refusal;
        out.text_ = rest;
    } else {
        if (auto refusal = convertToUTF8(rest, source, out.converted_); !refusal.empty()) return refusal;
        out.text_ = out.converted_;
        out.wasUTF8_ = false;
    }
    if (html) return {};
    // Then the declaration's encoding, which libxml2 would switch to, must be the one read.
    if (source != MarkupSource::utf8 && source != MarkupSource::latin1) out.declared_ = declaredEncoding(out.text_);
    if (out.declared_.empty()) return {};
    const std::string& named = out.declared_;
    switch (source) {
        case MarkupSource::utf8:
            if (namesOneOf(named, {"utf-8", "utf8", "us-ascii", "ascii"})) return {};
            break;
        case MarkupSource::latin1: return {};
        case MarkupSource::utf16le:
        case MarkupSource::utf16be:
            if (namesOneOf(named, {"utf-16", "utf16"}) ||
                (source == MarkupSource::utf16le && namesOneOf(named, {"utf-16le"})) ||
                (source == MarkupSource::utf16be && namesOneOf(named, {"utf-16be"})))
                return {};
            break;
        case MarkupSource::utf32le:
        case MarkupSource::utf32be:
            if (namesOneOf(named, {"utf-32", "utf32", "ucs-4", "ucs4", "iso-10646-ucs-4"}) ||
                (source == MarkupSource::utf32le && namesOneOf(named, {"utf-32le"})) ||
                (source == MarkupSource::utf32be && namesOneOf(named, {"utf-32be"})))
                return {};
            break;
    }
    std::string shown = named.substr(0, 40);
    for (char& c : shown) c = static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F ? '?' : c;
    return "markup in the encoding \"" + shown + "\", or declaring it without being in it";
}

Refusal admitMarkup(std::string_view bytes, const XMLCaps& caps, MarkupText& out) {
    // Characters may take more bytes as UTF-8 than before; the cap is on both.
    if (bytes.size() > caps.maxBytes) return "larger than " + std::to_string(caps.maxBytes) + " bytes";
    if (auto refusal = readMarkup(bytes, out, caps.html); !refusal.empty()) return refusal;
    return checkXML(out.text(), caps);
}

void stopAtFatalError(void*, _xmlError* error) {
    if (!error || error->level != XML_ERR_FATAL || !error->ctxt) return;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(error->ctxt));
}

void logRefusal(std::string_view what, const Refusal& refusal) {
    plat::log(std::string(what) + " is not read: " + refusal);
}

}  // namespace plat::input
