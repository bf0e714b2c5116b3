/*
 * Reads a project file in the old property-list text format into a tree of nodes and writes
 * changes back as insertions into the original text. `parse` keeps the bytes, runs the
 * recursive-descent reader over them, checks the objects and notes the section markers; nodes hold
 * byte offsets into those bytes. An edit changes the tree at once but leaves the bytes alone,
 * recording a splice with an offset, an ordering string and the new text. `serialize` merges the
 * sorted splices into the bytes, so the source text itself is copied unchanged. The offsets need
 * bytes that stay unaltered.
 */
#include "xcodeproj/PbxDocument.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <unordered_set>

namespace plat::xcode {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The reader accepts more without quotes than `quote` writes: '+', ':' and '-' are read bare but
// written quoted. Bytes outside ASCII are not bare, so such text has to stand in quotes.
bool isBareChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes one code point in one to four bytes: 0x20AC falls in the third range and becomes E2 82
// AC. Surrogates are not checked here; `unescape` joins or refuses them first.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Recursive descent over the bytes, building the document's nodes with their source offsets.
class PbxParser {
public:
    // Nodes keep views into `text`, so it must live as long as the document's nodes are used.
    PbxParser(PbxDocument& doc, std::string_view text) : doc_(doc), s_(text) {}

    // The mark is stepped over, not removed: offsets count it, and `serialize` writes it back.
    NodeId parseWhole() {
        // A byte order mark is no content.
        if (s_.size() >= 3 && std::memcmp(s_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
        skipTrivia();
        NodeId root = value(0);
        skipTrivia();
        // One value is the whole file; without this check, text after the closing brace would be
        // accepted unread.
        if (pos_ != s_.size()) fail("text after the end of the property list");
        return root;
    }

private:
    // The offset is where the reader stands, not always where the fault began: for a bad escape it
    // is already past the closing quote.
    [[noreturn]] void fail(const char* what) const {
        throw PbxError(std::string("malformed project file at byte ") + std::to_string(pos_) + ": " + what);
    }

    void skipTrivia() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (isSpace(c)) {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
                std::size_t close = s_.find("*/", pos_ + 2);
                if (close == std::string_view::npos) fail("comment without end");
                pos_ = close + 2;
            } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
                std::size_t eol = s_.find('\n', pos_ + 2);
                pos_ = eol == std::string_view::npos ? s_.size() : eol + 1;
            } else {
                break;
            }
        }
    }

    // Fails at the end of input, so the container loops, which peek on each round, stop on a file
    // that is cut short.
    char peek() {
        if (pos_ >= s_.size()) fail("unexpected end");
        return s_[pos_];
    }

    // The first byte picks the kind of value. The root has depth 0 and each container adds one;
    // the limit bounds the recursion, so a file of nothing but open brackets fails instead of
    // exhausting the stack.
    NodeId value(int depth) {
        if (depth > PbxDocument::kMaxDepth) fail("nested too deeply");
        char c = peek();
        if (c == '{') return dictionary(depth);
        if (c == '(') return array(depth);
        if (c == '<') return data();
        if (c == '"' || c == '\'') return quoted();
        if (isBareChar(c)) return bare();
        fail("unexpected character");
    }

    NodeId dictionary(int depth) {
        PbxDocument::Node node;
        node.kind = PbxDocument::Kind::Dictionary;
        node.begin = std::uint32_t(pos_);
        // Inner containers use the same scratch vector. Each one cuts it back to its own start
        // when it ends, so at the closing brace the part from `first` on holds this dictionary's
        // entries alone.
        std::size_t first = scratch_.size();
        ++pos_;
        for (;;) {
            skipTrivia();
            if (peek() == '}') break;
            char c = peek();
            if (!(c == '"' || c == '\'' || isBareChar(c))) fail("a key must be a string");
            PbxDocument::Entry entry;
            entry.begin = std::uint32_t(pos_);
            entry.key = c == '"' || c == '\'' ? quoted() : bare();
            skipTrivia();
            if (peek() != '=') fail("expected '='");
            ++pos_;
            skipTrivia();
            entry.value = value(depth + 1);
            skipTrivia();
            if (peek() != ';') fail("expected ';'");
            ++pos_;
            // The entry runs from its key through the semicolon, which is required after the last
            // entry too. `findSections` relies on this: what lies between two entries is just
            // space and comments.
            entry.end = std::uint32_t(pos_);
            scratch_.push_back(entry);
        }
        ++pos_;
        node.end = std::uint32_t(pos_);
        node.entries.assign(scratch_.begin() + long(first), scratch_.end());
        scratch_.resize(first);
        // Entries added later by an edit follow these in the vector and have no source offsets;
        // the count marks where the ones from the file end.
        node.sourceCount = std::uint32_t(node.entries.size());
        checkUniqueKeys(node);
        return doc_.addNode(std::move(node));
    }

    // Compares the keys as unescaped, so a quoted and a bare spelling of one key clash. Because of
    // this check, taking the first match in `lookup` is unambiguous for dictionaries read from a
    // file.
    void checkUniqueKeys(const PbxDocument::Node& node) {
        const auto& e = node.entries;
        std::size_t n = e.size();
        // Up to 16 keys need at most 120 comparisons and no allocation; larger dictionaries, such
        // as a long list of objects, would grow quadratically and use a set.
        if (n <= 16) {
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = i + 1; j < n; ++j)
                    if (doc_.nodes_[e[i].key].text == doc_.nodes_[e[j].key].text) fail("a key occurs twice in one dictionary");
            return;
        }
        std::unordered_set<std::string_view> seen;
        seen.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            if (!seen.insert(doc_.nodes_[e[i].key].text).second) fail("a key occurs twice in one dictionary");
    }

    NodeId array(int depth) {
        PbxDocument::Node node;
        node.kind = PbxDocument::Kind::Array;
        node.begin = std::uint32_t(pos_);
        std::size_t first = scratch_.size();
        ++pos_;
        for (;;) {
            skipTrivia();
            if (peek() == ')') break;
            PbxDocument::Entry entry;
            entry.begin = std::uint32_t(pos_);
            entry.value = value(depth + 1);
            // Unlike in a dictionary, the entry ends before its separator. `commaEnd` is set just
            // when a comma follows, and `appendToArray` uses it to tell whether it must write that
            // comma. A trailing comma before ')' is accepted.
            entry.end = std::uint32_t(pos_);
            skipTrivia();
            if (peek() == ',') {
                ++pos_;
                entry.commaEnd = std::uint32_t(pos_);
            } else if (peek() != ')') {
                fail("expected ',' or ')'");
            }
            scratch_.push_back(entry);
        }
        ++pos_;
        node.end = std::uint32_t(pos_);
        node.entries.assign(scratch_.begin() + long(first), scratch_.end());
        scratch_.resize(first);
        node.sourceCount = std::uint32_t(node.entries.size());
        return doc_.addNode(std::move(node));
    }

    // Checks the digits without decoding them: the text stays as written, inner spaces included.
    // "<0fbd 77>" has six digits and passes; an odd count or a comment between the digits fails.
    NodeId data() {
        PbxDocument::Node node;
        node.kind = PbxDocument::Kind::Data;
        node.begin = std::uint32_t(pos_);
        std::size_t close = s_.find('>', pos_ + 1);
        if (close == std::string_view::npos) fail("data without end");
        std::size_t digits = 0;
        for (std::size_t i = pos_ + 1; i < close; ++i) {
            if (hexValue(s_[i]) >= 0)
                ++digits;
            else if (!isSpace(s_[i]))
                fail("data holds a character that is no hex digit");
        }
        if (digits % 2) fail("data with an odd number of hex digits");
        node.text = s_.substr(pos_ + 1, close - pos_ - 1);
        pos_ = close + 1;
        node.end = std::uint32_t(pos_);
        return doc_.addNode(std::move(node));
    }

    // The node's kind and `fromSource` keep their defaults, here and in `quoted`; `stringFor` and
    // `appendToArray` depend on those being String and true. A slash inside the run belongs to the
    // string, since comments are looked for just between tokens.
    NodeId bare() {
        PbxDocument::Node node;
        node.begin = std::uint32_t(pos_);
        std::size_t start = pos_;
        while (pos_ < s_.size() && isBareChar(s_[pos_])) ++pos_;
        if (pos_ - start > PbxDocument::kMaxStringBytes) fail("string too long");
        node.text = s_.substr(start, pos_ - start);
        node.end = std::uint32_t(pos_);
        return doc_.addNode(std::move(node));
    }

    NodeId quoted() {
        PbxDocument::Node node;
        node.begin = std::uint32_t(pos_);
        char quote = s_[pos_++];
        std::size_t start = pos_;
        bool escapes = false;
        while (pos_ < s_.size() && s_[pos_] != quote) {
            // Steps over the escaped character as well, so an escaped quote does not end the
            // string. It also means that the text handed to `unescape` never ends in a lone
            // backslash.
            if (s_[pos_] == '\\') {
                escapes = true;
                ++pos_;
            }
            ++pos_;
        }
        if (pos_ >= s_.size()) fail("string without end");
        std::size_t stop = pos_;
        ++pos_;
        if (stop - start > PbxDocument::kMaxStringBytes) fail("string too long");
        // Without escapes the node views the source directly; an unescaped text exists nowhere in
        // the source, so the document has to own it.
        node.text = escapes ? doc_.keep(unescape(s_.substr(start, stop - start))) : s_.substr(start, stop - start);
        node.end = std::uint32_t(pos_);
        return doc_.addNode(std::move(node));
    }

    // Turns the escapes into UTF-8. `pendingHigh` holds a high surrogate until the very next
    // escape supplies the low one; zero means none is waiting, as no surrogate is zero. Anything
    // else in between fails.
    std::string unescape(std::string_view raw) {
        std::string out;
        out.reserve(raw.size());
        std::uint32_t pendingHigh = 0;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (c != '\\') {
                if (pendingHigh) fail("lone surrogate");
                out += c;
                continue;
            }
            // In bounds, because `quoted` pairs each backslash with a following character.
            char e = raw[++i];
            if (e == 'U') {
                std::uint32_t unit = 0;
                std::size_t n = 0;
                // One to four digits are taken, so \U41 is read as 0x41 when no hex digit follows.
                while (n < 4 && i + 1 < raw.size() && hexValue(raw[i + 1]) >= 0) {
                    unit = unit * 16 + std::uint32_t(hexValue(raw[++i]));
                    ++n;
                }
                if (n == 0) fail("\\U without hex digits");
                if (unit >= 0xD800 && unit < 0xDC00) {
                    if (pendingHigh) fail("lone surrogate");
                    pendingHigh = unit;
                    continue;
                }
                if (unit >= 0xDC00 && unit < 0xE000) {
                    if (!pendingHigh) fail("lone surrogate");
                    // Joins the two halves: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
                    pendingHigh = 0;
                    continue;
                }
                if (pendingHigh) fail("lone surrogate");
                appendUtf8(out, unit);
                continue;
            }
            if (pendingHigh) fail("lone surrogate");
            // One to three octal digits name a code point, not a byte: \351 is 233 and is written
            // as the two bytes C3 A9.
            if (e >= '0' && e <= '7') {
                std::uint32_t v = std::uint32_t(e - '0');
                for (int n = 0; n < 2 && i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7'; ++n)
                    v = v * 8 + std::uint32_t(raw[++i] - '0');
                appendUtf8(out, v);
                continue;
            }
            switch (e) {
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'v': out += '\v'; break;
            // Covers the quotes and the backslash, and lets an unknown escape stand for its own
            // character.
            default: out += e; break;
            }
        }
        if (pendingHigh) fail("lone surrogate");
        return out;
    }

    PbxDocument& doc_;
    std::string_view s_;
    std::size_t pos_ = 0;
    // Entries of the containers being read, innermost last; each container takes its own at its end.
    std::vector<PbxDocument::Entry> scratch_;
};

// May move the whole node vector, so a reference into `nodes_` must not be used after this call;
// ids stay valid. The reader adds children before their container, so a container's id is higher
// than those of its children.
NodeId PbxDocument::addNode(Node node) {
    nodes_.push_back(std::move(node));
    return NodeId(nodes_.size() - 1);
}

// The view returned has to outlive later calls, so `kept_` must be a container that leaves its
// elements in place as it grows: a short string can hold its characters inside itself.
std::string_view PbxDocument::keep(std::string text) {
    kept_.push_back(std::move(text));
    return kept_.back();
}

// Order matters: the bytes move into the document before the reader makes views of them, and
// `validate` finds the objects dictionary that `findSections` walks.
std::unique_ptr<PbxDocument> PbxDocument::parse(std::string bytes) {
    if (bytes.size() > kMaxBytes) throw PbxError("project file larger than " + std::to_string(kMaxBytes) + " bytes");
    std::unique_ptr<PbxDocument> doc(new PbxDocument());
    doc->bytes_ = std::move(bytes);
    // About one node per 16 bytes in files Xcode writes.
    doc->nodes_.reserve(doc->bytes_.size() / 16 + 16);
    PbxParser parser(*doc, doc->bytes_);
    doc->root_ = parser.parseWhole();
    doc->validate();
    std::size_t lf = doc->bytes_.find('\n');
    // The first line end decides for the whole file which newline the insertions use.
    if (lf != std::string::npos && lf > 0 && doc->bytes_[lf - 1] == '\r') doc->newline_ = "\r\n";
    doc->findSections();
    return doc;
}

// Checks that the text is one well-formed value and throws if not. The nodes are discarded, so
// `bytes` need to live just for the call, and none of the project rules of `validate` apply.
void PbxDocument::parseValueOnly(std::string_view bytes) {
    if (bytes.size() > kMaxBytes) throw PbxError("property list too large");
    PbxDocument doc;
    PbxParser parser(doc, bytes);
    parser.parseWhole();
}

// Establishes what later code takes for granted: the root and "objects" are dictionaries, each
// object is a dictionary with a string isa, and the root key names a PBXProject. The index is
// filled on the way, so the root object can be looked up only after the loop.
void PbxDocument::validate() {
    if (kind(root_) != Kind::Dictionary) throw PbxError("a project file holds one dictionary");
    objects_ = lookup(root_, "objects");
    if (objects_ == kNoNode || kind(objects_) != Kind::Dictionary) throw PbxError("project file without objects");
    auto rootKey = stringFor(root_, "rootObject");
    if (!rootKey) throw PbxError("project file without a root object");
    rootObjectKey_ = *rootKey;
    std::size_t n = count(objects_);
    objectIndex_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        NodeId v = item(objects_, i);
        if (kind(v) != Kind::Dictionary || !stringFor(v, "isa")) throw PbxError("an object without isa");
        objectIndex_.emplace(string(keyAt(objects_, i)), v);
    }
    NodeId project = object(rootObjectKey_);
    if (project == kNoNode || stringFor(project, "isa") != std::string_view("PBXProject"))
        throw PbxError("the root object is no project");
}

// Gives kNoNode for a missing node or one that is no dictionary, so lookups can be chained without
// a check between them.
NodeId PbxDocument::lookup(NodeId dict, std::string_view key) const {
    if (dict == kNoNode || nodes_[dict].kind != Kind::Dictionary) return kNoNode;
    for (const auto& e : nodes_[dict].entries)
        if (nodes_[e.key].text == key) return e.value;
    return kNoNode;
}

// Nothing covers both a missing key and a value that is not a string.
std::optional<std::string_view> PbxDocument::stringFor(NodeId dict, std::string_view key) const {
    NodeId v = lookup(dict, key);
    if (v == kNoNode || nodes_[v].kind != Kind::String) return std::nullopt;
    return nodes_[v].text;
}

NodeId PbxDocument::object(std::string_view key) const {
    auto it = objectIndex_.find(key);
    return it == objectIndex_.end() ? kNoNode : it->second;
}

// ---- Layout of the source ----

std::uint32_t PbxDocument::lineStart(std::uint32_t offset) const {
    while (offset > 0 && bytes_[offset - 1] != '\n') --offset;
    return offset;
}

// `ownLine` tells whether nothing but spaces and tabs stands before the offset. The empty string
// returned otherwise looks the same as a line without indentation, so callers must look at the
// flag.
std::string PbxDocument::indentBefore(std::uint32_t offset, bool* ownLine) const {
    std::uint32_t start = lineStart(offset);
    std::string prefix = bytes_.substr(start, offset - start);
    *ownLine = std::all_of(prefix.begin(), prefix.end(), [](char c) { return c == ' ' || c == '\t'; });
    return *ownLine ? prefix : std::string();
}

// Finds the "Begin … section" and "End … section" comments between the objects. The n entries
// leave n + 1 gaps: after the opening brace, between neighbours, and before the closing brace.
// Keeping to the gaps means that marker text inside an object or a string is not seen.
void PbxDocument::findSections() {
    const Node& objects = nodes_[objects_];
    std::size_t n = objects.sourceCount;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> gaps;
    gaps.reserve(n + 1);
    std::uint32_t from = objects.begin + 1;
    for (std::size_t i = 0; i < n; ++i) {
        gaps.emplace_back(from, objects.entries[i].begin);
        from = objects.entries[i].end;
    }
    gaps.emplace_back(from, objects.end - 1);
    // Kept across gaps, because a section's objects lie between its two markers. A Begin without a
    // matching End adds no section, and an End with another name is skipped.
    std::optional<Section> open;
    for (auto [a, b] : gaps) {
        std::string_view gap(bytes_.data() + a, b - a);
        // The gap holds only space and comments; it is read comment by comment as the reader does,
        // so a marker's text inside another comment is no marker (an insertion there would land
        // inside that comment).
        for (std::size_t next = 0; next < gap.size();) {
            std::size_t at = gap.find('/', next);
            if (at == std::string_view::npos || at + 1 >= gap.size()) break;
            if (gap[at + 1] == '/') {
                std::size_t eol = gap.find('\n', at);
                if (eol == std::string_view::npos) break;
                next = eol + 1;
                continue;
            }
            if (gap[at + 1] != '*') {
                next = at + 1;
                continue;
            }
            std::size_t closing = gap.find("*/", at + 2);
            if (closing == std::string_view::npos) break;
            next = closing + 2;
            std::string_view rest = gap.substr(at, next - at);
            bool begin = rest.rfind("/* Begin ", 0) == 0, end = rest.rfind("/* End ", 0) == 0;
            if (!begin && !end) continue;
            std::size_t nameStart = begin ? 9 : 7;
            constexpr std::string_view kTail = " section */";
            // The length test comes first, so that the prefix and the tail cannot overlap and
            // leave a negative name length.
            if (rest.size() < nameStart + kTail.size() || rest.substr(rest.size() - kTail.size()) != kTail) continue;
            std::size_t close = rest.size() - kTail.size();
            std::string name(rest.substr(nameStart, close - nameStart));
            std::uint32_t markerAt = a + std::uint32_t(at);
            // A marker sharing its line with other text is inserted at, not before its line.
            bool own;
            indentBefore(markerAt, &own);
            std::uint32_t line = own ? lineStart(markerAt) : markerAt;
            if (begin) {
                open = Section{name, line, 0, 0};
            } else if (open && open->name == name) {
                open->endLine = line;
                // `close` is 11 short of the comment's length, the size of the tail, so this is
                // the offset just past the marker.
                std::uint32_t after = markerAt + std::uint32_t(close + 11);
                std::size_t eol = bytes_.find('\n', after);
                // Past the line end if that lies within the gap; otherwise directly after the
                // marker, so that an insertion cannot land inside the next entry.
                open->endLineEnd = eol == std::string::npos || eol >= b ? after : std::uint32_t(eol + 1);
                sections_.push_back(*open);
                open.reset();
            }
        }
    }
}

// ---- Edits ----

std::string PbxDocument::newKey() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static const char* digits = "0123456789ABCDEF";
    for (;;) {
        std::string key(24, '0');
        for (char& c : key) c = digits[random() & 15];
        if (object(key) == kNoNode && bytes_.find(key) == std::string::npos) return key;
    }
}

// The offset refers to the source bytes, whatever was inserted before. `order` ranks insertions at
// the same offset, and the sequence number settles ties by call order.
void PbxDocument::splice(std::uint32_t offset, std::string order, std::string text) {
    splices_.push_back(Splice{offset, std::move(order), sequence_++, std::move(text)});
}

// Text that could be read as a comment start, and the empty text, must be quoted even though their
// characters look harmless. The result reads back as the same text.
std::string PbxDocument::quote(std::string_view text) {
    bool bare = !text.empty() && text.find("//") == std::string_view::npos && text.find("/*") == std::string_view::npos;
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
                  c == '.' || c == '/';
        if (!ok) bare = false;
    }
    if (bare) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
            // and pass as a control character. Four digits are written because the reader takes up
            // to four, so a hex digit in the following text is not drawn in.
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\U%04x", unsigned(static_cast<unsigned char>(c)));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string PbxDocument::commentText(std::string_view text) {
    // No "*" at all: besides "*/" ending the comment early, some readers (npm xcode) take any "*"
    // in a comment for its end.
    std::string out(text);
    std::replace(out.begin(), out.end(), '*', '_');
    return out;
}

NodeId PbxDocument::addObject(const std::string& key, const std::vector<std::pair<std::string, std::string>>& entries,
                              const std::string& comment,
                              const std::vector<std::pair<std::string, std::string>>& valueComments) {
    if (entries.empty() || entries.front().first != "isa") throw PbxError("a new object starts with its isa");
    const std::string& isa = entries.front().second;
    // The text, and the nodes the model sees.
    std::string text = quote(key);
    if (!comment.empty()) text += " /* " + commentText(comment) + " */";
    text += " = {";
    Node dict;
    dict.kind = Kind::Dictionary;
    dict.fromSource = false;
    for (const auto& [k, v] : entries) {
        text += quote(k) + " = " + quote(v);
        for (const auto& [ck, cv] : valueComments)
            if (ck == k) text += " /* " + commentText(cv) + " */";
        text += "; ";
        Node kn, vn;
        kn.fromSource = vn.fromSource = false;
        kn.text = keep(k);
        vn.text = keep(v);
        Entry entry;
        entry.key = addNode(std::move(kn));
        entry.value = addNode(std::move(vn));
        dict.entries.push_back(entry);
    }
    text += "};";
    NodeId dictId = addNode(std::move(dict));
    Node keyNode;
    keyNode.fromSource = false;
    keyNode.text = keep(key);
    NodeId keyId = addNode(std::move(keyNode));
    Entry added;
    added.key = keyId;
    added.value = dictId;
    nodes_[objects_].entries.push_back(added);
    objectIndex_.emplace(nodes_[keyId].text, dictId);

    // Where it goes: in key order within its section.
    const Node& objects = nodes_[objects_];
    std::size_t sourceEntries = objects.sourceCount;
    auto keyOf = [&](std::size_t i) { return nodes_[objects.entries[i].key].text; };
    // The first object's indentation serves as the pattern for places without a neighbour to copy,
    // such as an empty section.
    std::string indent = "\t\t";
    if (sourceEntries) {
        bool first;
        std::string found = indentBefore(objects.entries[0].begin, &first);
        if (first) indent = found;
    }
    // A neighbour on its own line gets a whole new line above it with the same indentation; one
    // that shares its line gets the text directly before it.
    auto placeBefore = [&](std::uint32_t keyBegin, const std::string& order, const std::string& entryText) {
        bool own;
        std::string entryIndent = indentBefore(keyBegin, &own);
        if (own)
            splice(lineStart(keyBegin), order, entryIndent + entryText + newline_);
        else
            splice(keyBegin, order, entryText + " ");
    };
    // Goes before the first source object in the range with a greater key, or else at the
    // fallback. Between AA and CC, a new BB lands before CC. Several new objects may share that
    // offset; their keys, passed as `order`, then sort them.
    auto insertAmong = [&](std::uint32_t from, std::uint32_t to, std::uint32_t fallback, const std::string& order) {
        for (std::size_t i = 0; i < sourceEntries; ++i) {
            std::uint32_t at = objects.entries[i].begin;
            if (at < from || at >= to) continue;
            if (keyOf(i) > std::string_view(key)) return placeBefore(at, order, text);
        }
        bool own;
        indentBefore(fallback, &own);
        // Three shapes of fallback: at a line start, the new line goes there; behind indentation,
        // such as a closing brace, it goes before that line; behind other text, it is set inline
        // between spaces.
        if (own && lineStart(fallback) == fallback)
            splice(fallback, order, indent + text + newline_);
        else if (own)
            splice(lineStart(fallback), order, indent + text + newline_);
        else
            splice(fallback, order, " " + text + " ");
    };
    if (sections_.empty()) {
        // Without sections the whole dictionary is the range, and the closing brace is the
        // fallback.
        insertAmong(objects.begin, objects.end, objects.end - 1, key);
        return dictId;
    }
    for (const auto& section : sections_) {
        if (section.name == isa) {
            insertAmong(section.beginLine, section.endLine, section.endLine, key);
            return dictId;
        }
    }
    // A section of its own, placed in name order among the others; made once, later objects of
    // the same isa join it.
    const std::string& nl = newline_;
    // The section exists just as splices so far, so it is not in `sections_`; the remembered
    // offset lets this object sort in between its markers.
    if (auto made = newSections_.find(isa); made != newSections_.end()) {
        splice(made->second, isa + '\x02' + key, indent + text + nl);
        return dictId;
    }
    for (const auto& section : sections_) {
        if (section.name > isa) {
            std::uint32_t at = section.beginLine;
            // The control characters keep marker, objects and end marker in order at one offset.
            // They also sort below letters, so two new sections there do not mix: all of "PBXA"
            // with \x01 to \x03 comes before "PBXAB".
            splice(at, isa + '\x01', "/* Begin " + isa + " section */" + nl);
            splice(at, isa + '\x02' + key, indent + text + nl);
            splice(at, isa + '\x03', "/* End " + isa + " section */" + nl + nl);
            newSections_.emplace(isa, at);
            return dictId;
        }
    }
    // No section has a greater name, so the new one follows the last. The blank line now goes
    // before it, not after it.
    std::uint32_t at = sections_.back().endLineEnd;
    splice(at, isa + '\x01', nl + "/* Begin " + isa + " section */" + nl);
    splice(at, isa + '\x02' + key, indent + text + nl);
    splice(at, isa + '\x03', "/* End " + isa + " section */" + nl);
    newSections_.emplace(isa, at);
    return dictId;
}

// Adds an item at the end of an array from the file. The offsets come from the last source item
// even after earlier appends, so repeated calls share one offset and are told apart by `order`.
void PbxDocument::appendToArray(NodeId array, const std::string& value, const std::string& comment) {
    Node& node = nodes_[array];
    if (node.kind != Kind::Array || !node.fromSource) throw PbxError("only arrays read from the file take items");
    std::string itemText = quote(value);
    if (!comment.empty()) itemText += " /* " + commentText(comment) + " */";
    char order[24];
    // Padded to 20 digits, enough for a 64-bit number, so comparing as text equals comparing as
    // numbers: 9 stays before 10.
    std::snprintf(order, sizeof order, "%020llu", static_cast<unsigned long long>(sequence_));
    std::size_t sourceItems = node.sourceCount;
    if (sourceItems) {
        const Entry& last = node.entries[sourceItems - 1];
        bool own;
        std::string indent = indentBefore(last.begin, &own);
        std::string lead = own ? newline_ + indent : std::string(" ");
        // The new item repeats the array's style: with a trailing comma it brings its own, and
        // without one it starts with the comma that separates it. Either form can be repeated at
        // the same offset.
        if (last.commaEnd)
            splice(last.commaEnd, order, lead + itemText + ",");
        else
            splice(last.end, order, "," + lead + itemText);
    } else {
        std::uint32_t close = node.end - 1;
        std::string_view inside(bytes_.data() + node.begin + 1, close - node.begin - 1);
        // An empty array spread over lines gets the item one tab deeper than its closing bracket,
        // and the line break already there follows it. An array on one line stays so: `()` becomes
        // `(item, )`.
        if (inside.find('\n') != std::string_view::npos) {
            bool own;
            std::string indent = indentBefore(close, &own);
            splice(node.begin + 1, order, newline_ + indent + "\t" + itemText + ",");
        } else {
            splice(node.begin + 1, order, itemText + ", ");
        }
    }
    Node item;
    item.fromSource = false;
    item.text = keep(value);
    Entry entry;
    entry.value = addNode(std::move(item));
    // Indexed again, because `addNode` may have moved the nodes and left `node` dangling.
    nodes_[array].entries.push_back(entry);
}

// Without edits the result is the source byte for byte. Otherwise the sorted splices are merged in
// one pass, copying the source up to each offset and then the new text. Splices at one offset copy
// nothing between them, so their texts stand side by side.
std::string PbxDocument::serialize() const {
    if (splices_.empty()) return bytes_;
    std::vector<const Splice*> ordered;
    ordered.reserve(splices_.size());
    std::size_t extra = 0;
    for (const auto& s : splices_) {
        ordered.push_back(&s);
        extra += s.text.size();
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const Splice* a, const Splice* b) {
        if (a->offset != b->offset) return a->offset < b->offset;
        if (a->order != b->order) return a->order < b->order;
        return a->sequence < b->sequence;
    });
    std::string out;
    out.reserve(bytes_.size() + extra);
    std::size_t from = 0;
    for (const Splice* s : ordered) {
        out.append(bytes_, from, s->offset - from);
        out += s->text;
        from = s->offset;
    }
    out.append(bytes_, from, std::string::npos);
    return out;
}

}  // namespace plat::xcode
