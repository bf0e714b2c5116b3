#include "graphics/PDFScan.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace plat::pdfscan {

namespace {

// ---- tokens, as poppler's lexer reads them --------------------------------------------------------

bool isWhite(std::uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool isDelimiter(std::uint8_t c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}
bool isRegular(std::uint8_t c) { return !isWhite(c) && !isDelimiter(c); }
int hexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

enum class Tok { eof, integer, real, string, name, keyword, dictOpen, dictClose, arrayOpen, arrayClose, other };

struct Token {
    Tok type = Tok::eof;
    std::int64_t integer = 0;
    std::size_t length = 0;  // a string's bytes
    std::string text;        // a name (escapes decoded) or a keyword
};

class Lexer {
public:
    Lexer(const std::uint8_t* bytes, std::size_t size, std::size_t pos = 0) : p_(bytes), size_(size), pos_(pos) {}
    std::size_t position() const { return pos_; }
    void seek(std::size_t pos) { pos_ = std::min(pos, size_); }

    Token next() {
        skipSpace();
        Token t;
        if (pos_ >= size_) return t;
        const std::uint8_t c = p_[pos_];
        switch (c) {
            case '(': return literalString();
            case '<':
                if (pos_ + 1 < size_ && p_[pos_ + 1] == '<') {
                    pos_ += 2;
                    t.type = Tok::dictOpen;
                    return t;
                }
                return hexString();
            case '>':
                if (pos_ + 1 < size_ && p_[pos_ + 1] == '>') {
                    pos_ += 2;
                    t.type = Tok::dictClose;
                    return t;
                }
                ++pos_;
                t.type = Tok::other;
                return t;
            case '[': ++pos_; t.type = Tok::arrayOpen; return t;
            case ']': ++pos_; t.type = Tok::arrayClose; return t;
            case '{': case '}': case ')': ++pos_; t.type = Tok::other; return t;
            case '/': return name();
            default: break;
        }
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') return number();
        t.type = Tok::keyword;
        const std::size_t start = pos_;
        while (pos_ < size_ && isRegular(p_[pos_])) ++pos_;
        // Only short keywords are told apart; a long one counts as a token all the same.
        t.text.assign(reinterpret_cast<const char*>(p_ + start), std::min<std::size_t>(pos_ - start, 16));
        return t;
    }

    // Past the end of line after "stream", where poppler's stream data begins.
    void skipToNextLine() {
        while (pos_ < size_) {
            const std::uint8_t c = p_[pos_++];
            if (c == '\n') return;
            if (c == '\r') {
                if (pos_ < size_ && p_[pos_] == '\n') ++pos_;
                return;
            }
        }
    }

private:
    void skipSpace() {
        while (pos_ < size_) {
            const std::uint8_t c = p_[pos_];
            if (isWhite(c)) {
                ++pos_;
            } else if (c == '%') {
                while (pos_ < size_ && p_[pos_] != '\r' && p_[pos_] != '\n') ++pos_;
            } else {
                return;
            }
        }
    }

    Token literalString() {
        Token t;
        t.type = Tok::string;
        ++pos_;
        int depth = 1;
        while (pos_ < size_) {
            const std::uint8_t c = p_[pos_++];
            if (c == '\\') {
                if (pos_ < size_) ++pos_;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                break;
            }
            ++t.length;
        }
        return t;
    }

    Token hexString() {
        Token t;
        t.type = Tok::string;
        ++pos_;
        std::size_t digits = 0;
        while (pos_ < size_ && p_[pos_] != '>') {
            if (hexValue(p_[pos_]) >= 0) ++digits;
            ++pos_;
        }
        if (pos_ < size_) ++pos_;
        t.length = (digits + 1) / 2;
        return t;
    }

    Token name() {
        Token t;
        t.type = Tok::name;
        ++pos_;
        while (pos_ < size_ && isRegular(p_[pos_])) {
            std::uint8_t c = p_[pos_++];
            if (c == '#' && pos_ + 1 < size_ && hexValue(p_[pos_]) >= 0 && hexValue(p_[pos_ + 1]) >= 0) {
                c = std::uint8_t(hexValue(p_[pos_]) * 16 + hexValue(p_[pos_ + 1]));
                pos_ += 2;
            }
            if (t.text.size() < 64) t.text.push_back(char(c));
        }
        return t;
    }

    Token number() {
        Token t;
        t.type = Tok::integer;
        bool negative = false;
        while (pos_ < size_ && (p_[pos_] == '+' || p_[pos_] == '-')) negative = p_[pos_++] == '-' ? !negative : negative;
        std::int64_t value = 0;
        while (pos_ < size_ && p_[pos_] >= '0' && p_[pos_] <= '9') {
            if (value < (std::int64_t(1) << 56)) value = value * 10 + (p_[pos_] - '0');
            ++pos_;
        }
        if (pos_ < size_ && p_[pos_] == '.') {
            t.type = Tok::real;
            ++pos_;
            while (pos_ < size_ && ((p_[pos_] >= '0' && p_[pos_] <= '9') || p_[pos_] == '.')) ++pos_;
        }
        t.integer = negative ? -value : value;
        return t;
    }

    const std::uint8_t* p_;
    std::size_t size_;
    std::size_t pos_;
};

// ---- objects, as far as the scan needs them ---------------------------------------------------------

struct Value {
    enum class Kind { null, integer, real, string, name, array, dict, ref, keyword, error };
    struct Entry;
    Kind kind = Kind::null;
    std::int64_t integer = 0;  // an integer, or a reference's object number
    std::string text;          // a name or keyword
    std::vector<Value> items;  // an array's first elements
    std::size_t count = 0;     // an array's elements in all
    std::vector<Entry> entries;

    const Value* get(std::string_view key) const;
    bool isName(std::string_view n) const { return kind == Kind::name && text == n; }
};

struct Value::Entry {
    std::string key;
    Value value;
};

const Value* Value::get(std::string_view key) const {
    for (const auto& entry : entries)
        if (entry.key == key) return &entry.value;
    return nullptr;
}

constexpr std::size_t kKeptArrayItems = 4096;
constexpr int kMaxNesting = 500;

// Parser over the lexer with poppler's two tokens of look-ahead (buf1_, buf2_), so that "1 0 R"
// reads as a reference; counts what it lexes against the scan's reading budget.
class Parser {
public:
    Parser(Lexer& lexer, std::uint64_t& budget) : lexer_(lexer), budget_(budget) {
        shift();
        shift();
    }
    bool exhausted() const { return exhausted_; }

    // One object. A dictionary at the top level is left with its ">>" as the current token, so that
    // the caller can look at the token after it ("stream").
    Value object(int depth = 0) {
        Value v;
        if (exhausted_ || depth > kMaxNesting || buf1_.type == Tok::eof) {
            v.kind = Value::Kind::error;
            return v;
        }
        if (buf1_.type == Tok::arrayOpen) {
            shift();
            v.kind = Value::Kind::array;
            while (buf1_.type != Tok::arrayClose && buf1_.type != Tok::eof && !exhausted_) {
                Value item = object(depth + 1);
                if (item.kind == Value::Kind::error) return item;
                if (v.items.size() < kKeptArrayItems) v.items.push_back(std::move(item));
                ++v.count;
            }
            if (buf1_.type != Tok::arrayClose) {
                v.kind = Value::Kind::error;
                return v;
            }
            shift();
            return v;
        }
        if (buf1_.type == Tok::dictOpen) {
            shift();
            v.kind = Value::Kind::dict;
            while (buf1_.type != Tok::dictClose && buf1_.type != Tok::eof && !exhausted_) {
                if (buf1_.type != Tok::name) {
                    // poppler skips what is no key.
                    shift();
                    continue;
                }
                std::string key = std::move(buf1_.text);
                shift();
                if (buf1_.type == Tok::eof || buf1_.type == Tok::dictClose) break;
                Value value = object(depth + 1);
                if (value.kind == Value::Kind::error) return value;
                if (v.entries.size() < kKeptArrayItems) v.entries.push_back({std::move(key), std::move(value)});
            }
            if (buf1_.type != Tok::dictClose) {
                v.kind = Value::Kind::error;
                return v;
            }
            if (depth > 0) shift();
            return v;
        }
        if (buf1_.type == Tok::integer) {
            const std::int64_t number = buf1_.integer;
            shift();
            if (buf1_.type == Tok::integer && buf2_.type == Tok::keyword && buf2_.text == "R") {
                shift();
                shift();
                v.kind = Value::Kind::ref;
            } else {
                v.kind = Value::Kind::integer;
            }
            v.integer = number;
            return v;
        }
        switch (buf1_.type) {
            case Tok::real: v.kind = Value::Kind::real; break;
            case Tok::string: v.kind = Value::Kind::string; v.integer = std::int64_t(buf1_.length); break;
            case Tok::name: v.kind = Value::Kind::name; v.text = std::move(buf1_.text); break;
            case Tok::keyword:
                v.kind = buf1_.text == "null" ? Value::Kind::null : Value::Kind::keyword;
                v.text = std::move(buf1_.text);
                break;
            default: v.kind = Value::Kind::keyword; break;
        }
        shift();
        return v;
    }

    // After a top-level dictionary: whether the token after its ">>" is "stream" (the lexer then
    // stands just after that keyword).
    bool dictionaryEndsInStream() const {
        return buf1_.type == Tok::dictClose && buf2_.type == Tok::keyword && buf2_.text == "stream";
    }

private:
    void shift() {
        const std::size_t before = lexer_.position();
        buf1_ = std::move(buf2_);
        buf2_ = lexer_.next();
        const std::size_t read = lexer_.position() - before;
        if (read >= budget_) {
            budget_ = 0;
            exhausted_ = true;
        } else {
            budget_ -= read;
        }
    }

    Lexer& lexer_;
    std::uint64_t& budget_;
    Token buf1_, buf2_;
    bool exhausted_ = false;
};

// ---- what the scan learns of the file ---------------------------------------------------------------

struct StreamInfo {
    std::int64_t number = -1;
    std::size_t dataStart = 0;
    Value length;
    std::vector<std::string> filters;
    std::int64_t earlyChange = 1;
    bool filtersUnreadable = false;
    bool image = false;
    bool form = false;
    bool pattern = false;
    bool objectStream = false;
    Value width, height;
    std::int64_t objectCount = 0, first = 0;
};

struct FileFacts {
    std::vector<StreamInfo> streams;
    std::unordered_map<std::int64_t, std::int64_t> integers;  // object number -> largest integer value
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> refLists;  // object -> references it holds
    std::unordered_set<std::int64_t> contentRefs;  // run as content (Contents, glyphs, groups, appearances)
    std::unordered_set<std::int64_t> subRefs;      // run once per invocation (glyphs, groups, appearances)
    std::vector<std::int64_t> indirectContentLists;  // objects whose references run as content
    std::vector<std::int64_t> indirectSubLists;
    std::size_t annotations = 0;
    std::vector<std::int64_t> indirectAnnotationLists;
    bool encrypted = false;
    bool type3 = false;
};

void collectRefs(const Value& v, std::vector<std::int64_t>& out, int depth = 0) {
    if (depth > 4) return;
    if (v.kind == Value::Kind::ref) out.push_back(v.integer);
    for (const auto& item : v.items) collectRefs(item, out, depth + 1);
    for (const auto& entry : v.entries) collectRefs(entry.value, out, depth + 1);
}

void noteNames(const Value& v, FileFacts& facts, int depth = 0) {
    if (depth > kMaxNesting) return;
    if (v.kind == Value::Kind::name && v.text == "Type3") facts.type3 = true;
    for (const auto& item : v.items) noteNames(item, facts, depth + 1);
    for (const auto& entry : v.entries) {
        if (entry.key == "Encrypt") facts.encrypted = true;
        noteNames(entry.value, facts, depth + 1);
    }
}

// What one object (top level or inside an object stream) tells: the references that run as
// content, annotations, integers that other objects refer to.
void learnFromObject(std::int64_t number, const Value& v, FileFacts& facts) {
    noteNames(v, facts);
    if (number >= 0) {
        if (v.kind == Value::Kind::integer) {
            auto [it, added] = facts.integers.emplace(number, v.integer);
            if (!added) it->second = std::max(it->second, v.integer);
        }
        if (v.kind == Value::Kind::array || v.kind == Value::Kind::dict) {
            std::vector<std::int64_t> refs;
            collectRefs(v, refs);
            auto& list = facts.refLists[number];
            list.insert(list.end(), refs.begin(), refs.end());
        }
    }
    // Walk the object's dictionaries for the keys whose streams poppler runs as content.
    std::vector<const Value*> pending{&v};
    std::size_t visited = 0;
    while (!pending.empty() && visited < 100000) {
        const Value* d = pending.back();
        pending.pop_back();
        ++visited;
        for (const auto& item : d->items) pending.push_back(&item);
        for (const auto& [key, value] : d->entries) {
            pending.push_back(&value);
            const bool sub = key == "CharProcs" || key == "G" || key == "AP";
            if (sub || key == "Contents" || key == "Function" || key == "TR" || key == "TR2") {
                std::vector<std::int64_t> refs;
                collectRefs(value, refs);
                for (auto r : refs) {
                    facts.contentRefs.insert(r);
                    // A list (or a dictionary of glyphs) may itself be an object of references.
                    facts.indirectContentLists.push_back(r);
                    if (sub) {
                        facts.subRefs.insert(r);
                        facts.indirectSubLists.push_back(r);
                    }
                }
            }
            if (key == "Annots") {
                if (value.kind == Value::Kind::array) facts.annotations += value.count;
                if (value.kind == Value::Kind::ref) facts.indirectAnnotationLists.push_back(value.integer);
            }
        }
    }
}

// The object number written before "obj" at `at` ("12 0 obj"); -1 when there is none.
std::int64_t numberBefore(const std::uint8_t* p, std::size_t at) {
    std::size_t i = at;
    auto skipWhite = [&] {
        while (i > 0 && isWhite(p[i - 1])) --i;
    };
    auto digitsBack = [&]() -> std::optional<std::int64_t> {
        std::size_t end = i;
        while (i > 0 && p[i - 1] >= '0' && p[i - 1] <= '9' && end - i < 12) --i;
        if (i == end) return std::nullopt;
        std::int64_t v = 0;
        for (std::size_t k = i; k < end; ++k) v = v * 10 + (p[k] - '0');
        return v;
    };
    skipWhite();
    if (!digitsBack()) return -1;
    skipWhite();
    auto number = digitsBack();
    return number ? *number : -1;
}

StreamInfo streamFrom(std::int64_t number, const Value& dict, std::size_t dataStart) {
    StreamInfo s;
    s.number = number;
    s.dataStart = dataStart;
    if (const Value* length = dict.get("Length")) s.length = *length;
    if (const Value* filter = dict.get("Filter")) {
        if (filter->kind == Value::Kind::name) {
            s.filters.push_back(filter->text);
        } else if (filter->kind == Value::Kind::array) {
            for (const auto& f : filter->items) {
                if (f.kind == Value::Kind::name) s.filters.push_back(f.text);
                else s.filtersUnreadable = true;
            }
        } else if (filter->kind != Value::Kind::null) {
            s.filtersUnreadable = true;
        }
    }
    auto earlyChangeIn = [&](const Value& parms) {
        if (const Value* e = parms.get("EarlyChange"); e && e->kind == Value::Kind::integer) s.earlyChange = e->integer;
    };
    if (const Value* parms = dict.get("DecodeParms")) {
        if (parms->kind == Value::Kind::dict) earlyChangeIn(*parms);
        for (const auto& p : parms->items)
            if (p.kind == Value::Kind::dict) earlyChangeIn(p);
    }
    const Value* subtype = dict.get("Subtype");
    s.image = subtype && subtype->isName("Image");
    s.form = subtype && subtype->isName("Form");
    s.pattern = dict.get("PatternType") != nullptr;
    if (const Value* type = dict.get("Type"); type && type->isName("ObjStm")) {
        s.objectStream = true;
        if (const Value* n = dict.get("N"); n && n->kind == Value::Kind::integer) s.objectCount = n->integer;
        if (const Value* f = dict.get("First"); f && f->kind == Value::Kind::integer) s.first = f->integer;
    }
    if (const Value* w = dict.get("Width")) s.width = *w;
    if (const Value* h = dict.get("Height")) s.height = *h;
    return s;
}

// ---- decoding -----------------------------------------------------------------------------------------

struct Budget {
    std::size_t left;
    bool over = false;
};

// Appends to out, at most the budget; false (and `over`) once the budget is passed.
bool emit(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t n, Budget& budget) {
    if (n > budget.left) {
        budget.over = true;
        return false;
    }
    budget.left -= n;
    out.insert(out.end(), data, data + n);
    return true;
}

enum class Decoded { ok, overBudget, refused };

Decoded inflateAll(const std::uint8_t* in, std::size_t size, std::vector<std::uint8_t>& out, Budget& budget) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return Decoded::refused;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = uInt(std::min<std::size_t>(size, 1u << 30));
    std::uint8_t chunk[65536];
    Decoded result = Decoded::ok;
    for (;;) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = sizeof chunk - z.avail_out;
        if (produced && !emit(out, chunk, produced, budget)) {
            result = Decoded::overBudget;
            break;
        }
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // the data ends: so does poppler's reading
        if (rc == Z_DATA_ERROR) {
            // Only a wrong checksum comes after all the data; any other fault mid-stream is one
            // poppler's own inflater may read past.
            if (!z.msg || std::strcmp(z.msg, "incorrect data check") != 0) result = Decoded::refused;
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            result = Decoded::refused;
            break;
        }
        if (rc == Z_BUF_ERROR && produced == 0) break;
    }
    inflateEnd(&z);
    return result;
}

Decoded lzwAll(const std::uint8_t* in, std::size_t size, std::int64_t earlyChange, std::vector<std::uint8_t>& out,
               Budget& budget) {
    struct Entry {
        std::int32_t prefix;
        std::uint8_t last;
        std::uint32_t length;
    };
    std::vector<Entry> table(4097);
    for (int i = 0; i < 256; ++i) table[std::size_t(i)] = {-1, std::uint8_t(i), 1};
    std::size_t next = 258;
    int codeBits = 9;
    std::uint32_t bitBuffer = 0;
    int bitCount = 0;
    std::size_t pos = 0;
    std::int32_t previous = -1;
    std::vector<std::uint8_t> word;
    const int early = earlyChange ? 1 : 0;
    for (;;) {
        while (bitCount < codeBits) {
            if (pos >= size) return Decoded::ok;
            bitBuffer = (bitBuffer << 8) | in[pos++];
            bitCount += 8;
        }
        const std::uint32_t code = (bitBuffer >> (bitCount - codeBits)) & ((1u << codeBits) - 1);
        bitCount -= codeBits;
        if (code == 256) {
            next = 258;
            codeBits = 9;
            previous = -1;
            continue;
        }
        if (code == 257) return Decoded::ok;
        if (code > next || (code == next && previous < 0) || next > 4096) return Decoded::ok;  // poppler stops
        // The string of a code, from its last byte back.
        auto spell = [&](std::uint32_t c) {
            word.assign(table[c].length, 0);
            std::int32_t at = std::int32_t(c);
            for (std::size_t i = word.size(); i-- > 0 && at >= 0;) {
                word[i] = table[std::size_t(at)].last;
                at = table[std::size_t(at)].prefix;
            }
        };
        if (code < next) {
            spell(code);
            if (previous >= 0 && next < 4097) {
                table[next] = {previous, word.front(), table[std::size_t(previous)].length + 1};
                ++next;
            }
        } else {
            spell(std::uint32_t(previous));
            word.push_back(word.front());
            table[next] = {previous, word.front(), table[std::size_t(previous)].length + 1};
            ++next;
        }
        if (!emit(out, word.data(), word.size(), budget)) return Decoded::overBudget;
        previous = std::int32_t(code);
        if (next + std::size_t(early) >= 2048) codeBits = 12;
        else if (next + std::size_t(early) >= 1024) codeBits = 11;
        else if (next + std::size_t(early) >= 512) codeBits = 10;
        else codeBits = 9;
    }
}

Decoded asciiHexAll(const std::uint8_t* in, std::size_t size, std::vector<std::uint8_t>& out, Budget& budget) {
    int high = -1;
    for (std::size_t i = 0; i < size && in[i] != '>'; ++i) {
        const int v = hexValue(in[i]);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
            continue;
        }
        const std::uint8_t b = std::uint8_t(high * 16 + v);
        high = -1;
        if (!emit(out, &b, 1, budget)) return Decoded::overBudget;
    }
    return Decoded::ok;
}

Decoded ascii85All(const std::uint8_t* in, std::size_t size, std::vector<std::uint8_t>& out, Budget& budget) {
    std::uint32_t group[5];
    int n = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = in[i];
        if (c == '~') break;
        if (isWhite(c)) continue;
        if (c == 'z' && n == 0) {
            const std::uint8_t zeros[4] = {0, 0, 0, 0};
            if (!emit(out, zeros, 4, budget)) return Decoded::overBudget;
            continue;
        }
        if (c < '!' || c > 'u') continue;
        group[n++] = c - '!';
        if (n == 5) {
            std::uint32_t v = 0;
            for (int k = 0; k < 5; ++k) v = v * 85 + group[k];
            const std::uint8_t b[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
            if (!emit(out, b, 4, budget)) return Decoded::overBudget;
            n = 0;
        }
    }
    if (n > 1) {
        const std::uint8_t tail[3] = {0, 0, 0};
        if (!emit(out, tail, std::size_t(n - 1), budget)) return Decoded::overBudget;
    }
    return Decoded::ok;
}

Decoded runLengthAll(const std::uint8_t* in, std::size_t size, std::vector<std::uint8_t>& out, Budget& budget) {
    std::size_t i = 0;
    std::uint8_t run[128];
    while (i < size) {
        const std::uint8_t length = in[i++];
        if (length == 128) break;
        if (length < 128) {
            const std::size_t n = std::min<std::size_t>(std::size_t(length) + 1, size - i);
            if (!emit(out, in + i, n, budget)) return Decoded::overBudget;
            i += n;
        } else {
            if (i >= size) break;
            std::memset(run, in[i++], sizeof run);
            if (!emit(out, run, 257 - std::size_t(length), budget)) return Decoded::overBudget;
        }
    }
    return Decoded::ok;
}

// The frame size of a JPEG (its first start-of-frame marker); nothing when none is found.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpegFrameSize(const std::uint8_t* p, std::size_t size) {
    std::size_t i = 0;
    while (i + 3 < size) {
        if (p[i] != 0xFF) {
            ++i;
            continue;
        }
        const std::uint8_t marker = p[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (i + 4 > size) break;
        const std::size_t length = std::size_t(p[i + 2]) << 8 | p[i + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 9 > size) return std::nullopt;
            const std::uint32_t height = std::uint32_t(p[i + 5]) << 8 | p[i + 6];
            const std::uint32_t width = std::uint32_t(p[i + 7]) << 8 | p[i + 8];
            return std::make_pair(width, height);
        }
        i += 2 + length;
    }
    return std::nullopt;
}

// ---- the scan -----------------------------------------------------------------------------------------

class Scan {
public:
    Scan(const std::uint8_t* bytes, std::size_t size, const Limits& limits)
        : p_(bytes), size_(size), limits_(limits), decodeBudget_{limits.decodedBytes},
          parseBudget_(std::uint64_t(limits.parseFactor) * std::max<std::size_t>(size, 4096)) {}

    Verdict run() {
        findObjects();
        if (!refusal_.empty()) return verdict();
        if (facts_.encrypted) return refuse("an encrypted file");
        decodeObjectStreams();
        if (!refusal_.empty()) return verdict();
        resolveLists();
        if (facts_.annotations > limits_.annotations)
            return refuse(std::to_string(facts_.annotations) + " annotations, more than " +
                          std::to_string(limits_.annotations));
        const bool patterns = std::any_of(facts_.streams.begin(), facts_.streams.end(),
                                          [](const StreamInfo& s) { return s.pattern; });
        for (std::size_t i = 0; i < facts_.streams.size() && refusal_.empty(); ++i) scanStream(facts_.streams[i], patterns);
        if (!refusal_.empty()) return verdict();
        estimate();
        return verdict();
    }

private:
    Verdict refuse(std::string why) {
        if (refusal_.empty()) refusal_ = std::move(why);
        return verdict();
    }

    Verdict verdict() const {
        Verdict v;
        v.admitted = refusal_.empty();
        v.refusal = refusal_;
        v.decodedBytes = limits_.decodedBytes - decodeBudget_.left;
        v.tokens = tokens_;
        v.operations = operations_;
        v.streams = facts_.streams.size();
        return v;
    }

    // Every "obj" keyword starts an object poppler may read: each is read as poppler would.
    void findObjects() {
        static constexpr std::string_view kObj = "obj";
        std::size_t at = 0;
        while (at + kObj.size() <= size_) {
            const void* hit = memmem(p_ + at, size_ - at, kObj.data(), kObj.size());
            if (!hit) break;
            const std::size_t pos = std::size_t(static_cast<const std::uint8_t*>(hit) - p_);
            at = pos + kObj.size();
            const bool endobj = pos >= 3 && std::memcmp(p_ + pos - 3, "end", 3) == 0;
            if (endobj || (at < size_ && isRegular(p_[at])) || (pos > 0 && isRegular(p_[pos - 1]) &&
                                                               !(p_[pos - 1] >= '0' && p_[pos - 1] <= '9')))
                continue;
            readObjectAt(numberBefore(p_, pos), at);
            if (!refusal_.empty()) return;
        }
    }

    void readObjectAt(std::int64_t number, std::size_t from) {
        Lexer lexer(p_, size_, from);
        Parser parser(lexer, parseBudget_);
        Value v = parser.object();
        if (parser.exhausted()) {
            refuse("more to read than " + std::to_string(limits_.parseFactor) + " times the file");
            return;
        }
        if (v.kind == Value::Kind::error) return;
        learnFromObject(number, v, facts_);
        if (v.kind == Value::Kind::dict && parser.dictionaryEndsInStream()) {
            lexer.skipToNextLine();
            facts_.streams.push_back(streamFrom(number, v, lexer.position()));
        }
    }

    // Decodes a stream's data through its filters; the image-only filters end the chain.
    Decoded decode(const StreamInfo& s, std::vector<std::uint8_t>& out) {
        std::vector<std::uint8_t> stage;
        const std::uint8_t* data = p_ + s.dataStart;
        std::size_t length = size_ - s.dataStart;
        // Poppler reads /Length bytes when there are that many; without filters that is all it
        // reads, with them the filter's own end decides and the rest of the file bounds it.
        const auto declared = integerOf(s.length);
        if (s.filters.empty() && declared && *declared >= 0 && std::uint64_t(*declared) < length)
            length = std::size_t(*declared);
        if (s.filters.empty()) return emit(out, data, length, decodeBudget_) ? Decoded::ok : Decoded::overBudget;
        if (s.filtersUnreadable) return Decoded::refused;
        bool first = true;
        for (const auto& filter : s.filters) {
            std::vector<std::uint8_t> next;
            const std::uint8_t* in = first ? data : stage.data();
            const std::size_t n = first ? length : stage.size();
            Decoded d;
            if (filter == "FlateDecode" || filter == "Fl") d = inflateAll(in, n, next, decodeBudget_);
            else if (filter == "LZWDecode" || filter == "LZW") d = lzwAll(in, n, s.earlyChange, next, decodeBudget_);
            else if (filter == "ASCIIHexDecode" || filter == "AHx") d = asciiHexAll(in, n, next, decodeBudget_);
            else if (filter == "ASCII85Decode" || filter == "A85") d = ascii85All(in, n, next, decodeBudget_);
            else if (filter == "RunLengthDecode" || filter == "RL") d = runLengthAll(in, n, next, decodeBudget_);
            else return Decoded::refused;
            if (d != Decoded::ok) return d;
            stage.swap(next);
            first = false;
        }
        out.swap(stage);
        return Decoded::ok;
    }

    void decodeObjectStreams() {
        for (const auto& s : facts_.streams) {
            if (!s.objectStream) continue;
            std::vector<std::uint8_t> data;
            if (!decoded(s, data)) return;
            // "number offset" pairs, then the objects from /First.
            Lexer header(data.data(), data.size());
            std::vector<std::pair<std::int64_t, std::int64_t>> entries;
            for (std::int64_t i = 0; i < s.objectCount && i < 1'000'000; ++i) {
                Token number = header.next(), offset = header.next();
                if (number.type != Tok::integer || offset.type != Tok::integer) break;
                entries.emplace_back(number.integer, offset.integer);
            }
            for (const auto& [number, offset] : entries) {
                const std::int64_t at = s.first + offset;
                if (at < 0 || std::uint64_t(at) >= data.size()) continue;
                Lexer lexer(data.data(), data.size(), std::size_t(at));
                Parser parser(lexer, parseBudget_);
                Value v = parser.object();
                if (parser.exhausted()) {
                    refuse("more to read than " + std::to_string(limits_.parseFactor) + " times the file");
                    return;
                }
                if (v.kind != Value::Kind::error) learnFromObject(number, v, facts_);
            }
        }
    }

    bool decoded(const StreamInfo& s, std::vector<std::uint8_t>& out) {
        const auto key = s.dataStart;
        if (auto kept = decodedOnce_.find(key); kept != decodedOnce_.end()) {
            out = kept->second;
            return true;
        }
        switch (decode(s, out)) {
            case Decoded::ok: break;
            case Decoded::overBudget:
                refuse("streams decoding to more than " + std::to_string(limits_.decodedBytes) + " bytes");
                return false;
            case Decoded::refused:
                refuse("a stream the scan cannot follow (" + filterList(s) + ")");
                return false;
        }
        if (s.objectStream) decodedOnce_.emplace(key, out);
        return true;
    }

    static std::string filterList(const StreamInfo& s) {
        if (s.filtersUnreadable) return "filters not named directly";
        std::string list;
        for (const auto& f : s.filters) list += (list.empty() ? "" : " ") + f;
        return list.empty() ? "no filter" : list;
    }

    // References held by objects that are themselves lists of content or annotations.
    void resolveLists() {
        for (auto number : facts_.indirectContentLists)
            if (auto list = facts_.refLists.find(number); list != facts_.refLists.end())
                for (auto r : list->second) facts_.contentRefs.insert(r);
        for (auto number : facts_.indirectSubLists)
            if (auto list = facts_.refLists.find(number); list != facts_.refLists.end())
                for (auto r : list->second) facts_.subRefs.insert(r);
        for (auto number : facts_.indirectAnnotationLists)
            if (auto list = facts_.refLists.find(number); list != facts_.refLists.end())
                facts_.annotations += list->second.size();
    }

    std::optional<std::int64_t> integerOf(const Value& v) const {
        if (v.kind == Value::Kind::integer) return v.integer;
        if (v.kind == Value::Kind::ref)
            if (auto it = facts_.integers.find(v.integer); it != facts_.integers.end()) return it->second;
        return std::nullopt;
    }

    bool pictureWithinCaps(std::int64_t width, std::int64_t height, const char* what) {
        if (width <= std::int64_t(limits_.pictureSide) && height <= std::int64_t(limits_.pictureSide) &&
            std::uint64_t(std::max<std::int64_t>(width, 0)) * std::uint64_t(std::max<std::int64_t>(height, 0)) <=
                limits_.picturePixels)
            return true;
        refuse(std::string(what) + " of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
        return false;
    }

    void scanStream(const StreamInfo& s, bool patterns) {
        const bool runsAsContent = s.number >= 0 && facts_.contentRefs.count(s.number);
        const bool imageFilter =
            std::any_of(s.filters.begin(), s.filters.end(), [](const std::string& f) {
                return f == "DCTDecode" || f == "DCT" || f == "JPXDecode" || f == "JBIG2Decode" || f == "CCITTFaxDecode" ||
                       f == "CCF";
            });
        if (s.image && !runsAsContent) {
            // Poppler reads a picture's bytes only as far as its rows need: its size is what counts.
            const auto width = integerOf(s.width), height = integerOf(s.height);
            if (!width || !height) {
                refuse("a picture whose size is not a number");
                return;
            }
            if (!pictureWithinCaps(*width, *height, "a picture")) return;
            for (const auto& f : s.filters) {
                if (f == "JPXDecode" || f == "JBIG2Decode") {
                    refuse("a " + f + " picture");
                    return;
                }
            }
            if (!s.filters.empty() && (s.filters.back() == "DCTDecode" || s.filters.back() == "DCT")) {
                if (s.filters.size() != 1) {
                    refuse("a JPEG picture behind other filters");
                    return;
                }
                const auto frame = jpegFrameSize(p_ + s.dataStart, size_ - s.dataStart);
                if (!frame) {
                    refuse("a JPEG picture without a frame");
                    return;
                }
                pictureWithinCaps(frame->first, frame->second, "a JPEG picture");
            }
            return;
        }
        if (imageFilter) {
            refuse("a picture's filter on a stream that is no picture");
            return;
        }
        std::vector<std::uint8_t> data;
        if (!decoded(s, data)) return;
        // An object stream's objects were read above; only as content would it count again.
        if (s.objectStream && !runsAsContent) return;
        countContent(s, data, patterns);
    }

    // Tokens of a stream as content, and the operators that run other streams.
    void countContent(const StreamInfo& s, const std::vector<std::uint8_t>& data, bool patterns) {
        Lexer lexer(data.data(), data.size());
        std::uint64_t tokens = 0, invocations = 0;
        bool inInlineImage = false;
        std::int64_t inlineWidth = 0, inlineHeight = 0;
        std::string lastName;
        for (;;) {
            Token t = lexer.next();
            if (t.type == Tok::eof) break;
            ++tokens;
            if (t.type == Tok::string && facts_.type3) invocations += t.length;
            if (t.type == Tok::name) {
                lastName = t.text;
                continue;
            }
            if (inInlineImage && t.type == Tok::integer) {
                if (lastName == "W" || lastName == "Width") inlineWidth = t.integer;
                if (lastName == "H" || lastName == "Height") inlineHeight = t.integer;
            }
            if (t.type != Tok::keyword) continue;
            const std::string& op = t.text;
            if (op == "BI") {
                inInlineImage = true;
                inlineWidth = inlineHeight = 0;
            } else if (op == "ID" && inInlineImage) {
                inInlineImage = false;
                if (!pictureWithinCaps(inlineWidth, inlineHeight, "an inline picture")) return;
            } else if (op == "Do" || op == "gs" || op == "sh") {
                ++invocations;
            } else if (patterns && (op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" ||
                                    op == "b*" || op == "S" || op == "s")) {
                ++invocations;
            }
        }
        tokens_ += tokens;
        if (s.form || s.pattern || (s.number >= 0 && facts_.subRefs.count(s.number))) {
            ++subStreams_;
            subTokensMax_ = std::max(subTokensMax_, tokens);
            subInvocationsMax_ = std::max(subInvocationsMax_, invocations);
        }
        invocations_ += invocations;
        if (tokens_ > limits_.operations)
            refuse(std::to_string(tokens_) + " tokens of content, more than " + std::to_string(limits_.operations));
    }

    // Each invocation may run a form, pattern or glyph of the most tokens, which may invoke others
    // in turn, as deep as there are such streams (poppler refuses a stream that runs itself).
    void estimate() {
        const std::uint64_t cap = limits_.operations;
        auto add = [cap](std::uint64_t a, std::uint64_t b) { return a > cap || b > cap - a ? cap + 1 : a + b; };
        auto mul = [cap](std::uint64_t a, std::uint64_t b) {
            if (a == 0 || b == 0) return std::uint64_t(0);
            return a > (cap + 1) / b ? cap + 1 : a * b;
        };
        std::uint64_t runs = 0;
        if (subStreams_ > 0) {
            const std::uint64_t top = invocations_ + facts_.annotations;
            std::uint64_t level = top;
            runs = level;
            for (std::size_t depth = 1; depth < subStreams_ && subInvocationsMax_ > 0 && runs <= cap; ++depth) {
                level = mul(level, subInvocationsMax_);
                runs = add(runs, level);
            }
        }
        operations_ = add(tokens_, mul(runs, subTokensMax_));
        if (operations_ > cap)
            refuse("about " + std::to_string(operations_) + " operations to draw, more than " + std::to_string(cap));
    }

    const std::uint8_t* p_;
    std::size_t size_;
    Limits limits_;
    Budget decodeBudget_;
    std::uint64_t parseBudget_;
    FileFacts facts_;
    std::unordered_map<std::size_t, std::vector<std::uint8_t>> decodedOnce_;
    std::string refusal_;
    std::uint64_t tokens_ = 0, invocations_ = 0, operations_ = 0;
    std::size_t subStreams_ = 0;
    std::uint64_t subTokensMax_ = 0, subInvocationsMax_ = 0;
};

}  // namespace

Verdict scan(const std::uint8_t* bytes, std::size_t size, const Limits& limits) {
    if (!bytes || size == 0) {
        Verdict v;
        v.refusal = "no bytes";
        return v;
    }
    return Scan(bytes, size, limits).run();
}

}  // namespace plat::pdfscan
