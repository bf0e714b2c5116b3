// Edits of the property lists in the user's project (an Info.plist's "UIAppFonts"), made on
// libplist's own tree so that every value stays as read, and for XML as a splice into the text so
// that what the user wrote around the edit (comments, line ends, layout) stays too.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <plist/plist.h>

#include "foundation/InputLimits.h"
#include "foundation/PropertyList.h"
#include "foundation/Text.h"

namespace plat::plist {

namespace {

// Owns a root tree for the length of a scope, so the many early returns in appendStrings and
// stringsUnder need no cleanup. Pointers got from inside the tree are borrowed and end with it.
struct Tree {
    plist_t node = nullptr;
    Tree() = default;
    explicit Tree(plist_t n) : node(n) {}
    ~Tree() {
        if (node) plist_free(node);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
};

// Tells only whether two mark bytes are there, in either order; which order it is comes from
// looksLikeUTF16.
bool hasUTF16Mark(std::string_view b) {
    return b.size() >= 2 && (((unsigned char)b[0] == 0xFE && (unsigned char)b[1] == 0xFF) ||
                             ((unsigned char)b[0] == 0xFF && (unsigned char)b[1] == 0xFE));
}

// Answers whether the bytes are UTF-16 and, if so, stores the byte order. The compact returns
// assign and answer at once: "!(*bigEndian = false)" stores false and returns true. When the
// answer is false, bigEndian is left untouched, so callers must not read it then.
bool looksLikeUTF16(std::string_view b, bool* bigEndian) {
    if (b.size() >= 2 && (unsigned char)b[0] == 0xFE && (unsigned char)b[1] == 0xFF) return *bigEndian = true;
    if (b.size() >= 2 && (unsigned char)b[0] == 0xFF && (unsigned char)b[1] == 0xFE) return !(*bigEndian = false);
    // Without a mark: an ASCII character ("<", "/", "{") with a zero byte beside it, which text in
    // UTF-8 never begins with.
    auto ascii = [](char c) { return c != '\0' && static_cast<unsigned char>(c) < 0x80; };
    // For "<", the bytes 00 3C mean big-endian and 3C 00 little-endian.
    if (b.size() >= 2 && b[0] == '\0' && ascii(b[1])) return *bigEndian = true;
    if (b.size() >= 2 && ascii(b[0]) && b[1] == '\0') return !(*bigEndian = false);
    return false;
}

// Skips a mark if there is one and joins byte pairs into units: FE FF 00 3C read as big-endian
// gives the single unit 0x003C, "<". An odd number of bytes after the mark means half a unit is
// left over, and the text is refused.
std::optional<std::string> fromUTF16Bytes(std::string_view b, bool bigEndian) {
    const std::size_t start = hasUTF16Mark(b) ? 2 : 0;
    if ((b.size() - start) % 2 != 0) return std::nullopt;
    std::u16string units;
    units.reserve((b.size() - start) / 2);
    for (std::size_t i = start; i + 1 < b.size(); i += 2) {
        const auto hi = (unsigned char)b[bigEndian ? i : i + 1], lo = (unsigned char)b[bigEndian ? i + 1 : i];
        units.push_back(char16_t((hi << 8) | lo));
    }
    std::string text = text::fromUTF16(units);
    // Unpaired surrogates do not come back: such a file is not whole.
    if (text::toUTF16(text) != units) return std::nullopt;
    return text;
}

// The reverse of fromUTF16Bytes. The mark is written as raw bytes ahead of the loop, already in
// the chosen order, so the text passed in must not begin with one of its own. "<" comes out as 3C
// 00 in little-endian.
std::string toUTF16Bytes(std::string_view utf8, bool bigEndian, bool mark) {
    std::string out = !mark ? std::string() : bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (char16_t unit : text::toUTF16(utf8)) {
        const char hi = char(unit >> 8), lo = char(unit & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// The span of the XML declaration's encoding value ("UTF-8" in encoding="UTF-8"), if it has one.
std::optional<std::pair<std::size_t, std::size_t>> declaredEncoding(std::string_view text) {
    // Gives a start and a length, not a start and an end. For <?xml version="1.0"
    // encoding="UTF-8"?> the result is 30 and 5. Each position found is held against the closing
    // "?>", so the word "encoding" later in the document is not taken for the declaration's.
    if (text.substr(0, 5) != "<?xml") return std::nullopt;
    const std::size_t end = text.find("?>");
    const std::size_t at = text.find("encoding", 0);
    if (end == std::string_view::npos || at == std::string_view::npos || at > end) return std::nullopt;
    const std::size_t open = text.find_first_of("\"'", at);
    if (open == std::string_view::npos || open > end) return std::nullopt;
    const std::size_t close = text.find(text[open], open + 1);
    if (close == std::string_view::npos || close > end) return std::nullopt;
    return std::pair{open + 1, close - open - 1};
}

// The declaration says which encoding the reader is to use; the text handed on is UTF-8.
void declareEncoding(std::string& text, std::string_view encoding) {
    if (auto span = declaredEncoding(text)) text.replace(span->first, span->second, encoding);
}

// An internal subset that declares nothing ("<!DOCTYPE plist PUBLIC ... [ ]>"): the platform's
// reader reads past it, and so the copy handed to the check and the library goes without it.
// Any other subset stays, for the check to refuse.
std::string withoutEmptyInternalSubset(std::string text) {
    // Looks only near the start, so the name appearing far down in the content does not count as
    // the document type.
    const std::size_t doctype = text.find("<!DOCTYPE");
    if (doctype == std::string::npos || doctype > 4096) return text;
    // Brackets and ">" inside quoted identifiers are passed over. The first bracket outside quotes
    // decides: with only white space up to "]" the whole "[ ]" is erased, and with anything else
    // the text is returned as it came.
    char quote = 0;
    for (std::size_t i = doctype + 9; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        } else if (c == '[') {
            std::size_t close = i + 1;
            while (close < text.size() && (text[close] == ' ' || text[close] == '\t' || text[close] == '\r' || text[close] == '\n'))
                ++close;
            if (close < text.size() && text[close] == ']') text.erase(i, close + 1 - i);
            break;
        }
    }
    return text;
}

// With `rewrite`, a list whose containers are shared is refused too: the tree would be written
// back with a copy at every reference.
plist_t parseTree(std::string_view readable, bool rewrite = false) {
    plist_t root = nullptr;
    // An empty input has nothing to parse, and a size above 32 bits would be cut by the casts
    // below.
    if (readable.size() == 0 || readable.size() > 0xFFFFFFFFu) return nullptr;
    // The library builds (and frees) its tree recursively and expands shared references: the same
    // check as every other reading, before it sees the bytes.
    if (auto refusal = rewrite ? input::checkPropertyListForRewrite(readable, kMaxStoredFileBytes)
                               : input::checkPropertyList(readable, kMaxStoredFileBytes);
        !refusal.empty())
        return input::logRefusal("A property list", refusal), nullptr;
    if (plist_is_binary(readable.data(), uint32_t(readable.size())))
        plist_from_bin(readable.data(), uint32_t(readable.size()), &root);
    else
        plist_from_xml(readable.data(), uint32_t(readable.size()), &root);
    // Still null when the library could not parse the bytes. A tree that is returned belongs to
    // the caller, who wraps it in a Tree.
    return root;
}

// Deep equality of two trees (libplist's own compares containers only shallowly).
bool sameTree(plist_t a, plist_t b, int depth = 0) {
    // A missing item arrives here as null and counts as different. Nesting beyond 512 also counts
    // as different, which in appendStrings leads to the full rewrite and not to an unverified
    // splice.
    if (!a || !b || depth > 512) return false;
    const plist_type type = plist_get_node_type(a);
    if (type != plist_get_node_type(b)) return false;
    if (type == PLIST_ARRAY) {
        const uint32_t n = plist_array_get_size(a);
        if (n != plist_array_get_size(b)) return false;
        for (uint32_t i = 0; i < n; ++i)
            if (!sameTree(plist_array_get_item(a, i), plist_array_get_item(b, i), depth + 1)) return false;
        return true;
    }
    if (type == PLIST_DICT) {
        // With equal sizes, finding every key of a in b with the same value is enough: b has no
        // room for an extra key. The order of the keys plays no part.
        if (plist_dict_get_size(a) != plist_dict_get_size(b)) return false;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(a, &it);
        bool same = true;
        while (same && it) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(a, it, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            // The item is borrowed from the dictionary, but the key is a copy that has to be freed
            // on each round.
            same = key && sameTree(item, plist_dict_get_item(b, key), depth + 1);
            std::free(key);
        }
        std::free(it);
        return same;
    }
    return plist_compare_node_value(a, b) != 0;
}

// Gives an empty string for a null node or one that is not a string, and ends the text at the
// first NUL, as the reader of Values does.
std::string stringOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
    std::uint64_t length = 0;
    const char* p = plist_get_string_ptr(node, &length);
    return p ? std::string(p, ::strnlen(p, std::size_t(length))) : std::string();
}

// ---- A scan of XML property list text, enough to find where an edit goes ----

struct Spot {
    std::size_t rootDictClose = std::string::npos;  // "</dict>" of the top dictionary
    std::size_t firstKey = std::string::npos;       // its first "<key>"
    std::size_t valueOpen = std::string::npos;      // the value of the key: "<array" ...
    std::size_t valueEnd = std::string::npos;       // ... after its "/>" or "</array>"
    std::size_t arrayClose = std::string::npos;     // "</array>" of a value with content
    std::size_t lastItem = std::string::npos;       // the last element inside it
    // The value is written as <array/>, which has no closing tag: valueEnd is then set while
    // arrayClose and lastItem stay npos.
    bool selfClosing = false;
};

// Lets a key written as "A&amp;B" match "A&B". An ampersand without a later semicolon is copied
// along with the rest of the text as it stands.
std::string decodeEntities(std::string_view t) {
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '&') {
            out += t[i];
            continue;
        }
        const std::size_t semi = t.find(';', i);
        if (semi == std::string_view::npos) return out + std::string(t.substr(i));
        const std::string_view name = t.substr(i + 1, semi - i - 1);
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else out += "&" + std::string(name) + ";";  // numeric: compared as written; rare in key names
        i = semi;
    }
    return out;
}

// Walks the tags once, left to right, and records offsets into s without building a tree. Depth
// counts open elements: <plist> is 1, the top dictionary 2, its keys and values 3, the items of an
// array value 4. A <key> at depth 3 whose text matches arms takeNextAsValue, and the next element
// at that depth becomes the value. A construct that is never closed, or a missing top dictionary,
// gives nothing.
std::optional<Spot> scan(std::string_view s, const std::string& key) {
    Spot spot;
    int depth = 0;
    bool inRootDict = false, keyFound = false, takeNextAsValue = false;
    int valueDepth = -1;
    std::size_t keyTextStart = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '<') {
            ++i;
            continue;
        }
        // Returns the offset just past the end mark, or npos when it is not found, which ends the
        // scan below.
        auto skipTo = [&](std::string_view end) {
            const std::size_t at = s.find(end, i);
            return at == std::string_view::npos ? std::string_view::npos : at + end.size();
        };
        std::size_t next;
        // Comments are jumped over whole, so a commented-out <key> or </dict> changes neither the
        // depth nor the spots found.
        if (s.compare(i, 4, "<!--") == 0) {
            next = skipTo("-->");
        } else if (s.compare(i, 9, "<![CDATA[") == 0) {
            next = skipTo("]]>");
        } else if (s.compare(i, 2, "<?") == 0) {
            next = skipTo("?>");
        } else if (s.compare(i, 2, "<!") == 0) {
            // A ">" inside the brackets of an internal subset does not end the declaration; only
            // one outside them does.
            int brackets = 0;
            next = std::string_view::npos;
            for (std::size_t j = i + 2; j < s.size(); ++j) {
                if (s[j] == '[') ++brackets;
                else if (s[j] == ']') --brackets;
                else if (s[j] == '>' && brackets <= 0) {
                    next = j + 1;
                    break;
                }
            }
        } else {
            const std::size_t close = s.find('>', i);
            if (close == std::string_view::npos) return std::nullopt;
            const bool closing = s[i + 1] == '/';
            const bool empty = s[close - 1] == '/';
            std::size_t nameStart = i + (closing ? 2 : 1), nameEnd = nameStart;
            while (nameEnd < close && s[nameEnd] != ' ' && s[nameEnd] != '\t' && s[nameEnd] != '\r' &&
                   s[nameEnd] != '\n' && s[nameEnd] != '/')
                ++nameEnd;
            const std::string_view name = s.substr(nameStart, nameEnd - nameStart);
            if (closing) {
                // The closing checks run before depth is lowered, so they compare with the depth
                // the element had when it opened: 2 for the top dictionary, 3 for its keys.
                if (inRootDict && depth == 2 && name == "dict") {
                    spot.rootDictClose = i;
                    inRootDict = false;
                }
                if (depth == 3 && name == "key" && keyTextStart != std::string_view::npos) {
                    if (decodeEntities(s.substr(keyTextStart, i - keyTextStart)) == key) takeNextAsValue = true;
                    keyTextStart = std::string_view::npos;
                }
                // Only the array that is the key's own value matches valueDepth. An array nested
                // in it closes at depth 4 or more and is passed over.
                if (valueDepth == depth && name == "array") {
                    spot.arrayClose = i;
                    spot.valueEnd = close + 1;
                    valueDepth = -1;
                }
                --depth;
            } else {
                ++depth;
                if (depth == 2 && name == "dict" && !empty) inRootDict = true;
                if (inRootDict && depth == 3) {
                    if (name == "key") {
                        if (spot.firstKey == std::string::npos) spot.firstKey = i;
                        keyTextStart = close + 1;
                        takeNextAsValue = false;
                    } else if (takeNextAsValue && !keyFound) {
                        // Only the first matching key is used. Should the library read a repeated
                        // key differently, the comparison in appendStrings notices it.
                        keyFound = true;
                        takeNextAsValue = false;
                        spot.valueOpen = i;
                        if (name == "array") {
                            spot.selfClosing = empty;
                            if (empty) spot.valueEnd = close + 1;
                            else valueDepth = depth;
                        }
                    } else {
                        takeNextAsValue = false;
                    }
                }
                // Overwritten by each direct child, so the last one remains. The array's own
                // opening tag is at valueDepth and elements nested in an item lie deeper, so
                // neither counts.
                if (valueDepth >= 0 && depth == valueDepth + 1) spot.lastItem = i;
                // An element such as <true/> has no closing tag to lower the depth later, so it is
                // lowered here.
                if (empty) --depth;
            }
            next = close + 1;
        }
        if (next == std::string_view::npos) return std::nullopt;
        i = next;
    }
    // A top dictionary written as <dict/> ends here as well, since it has no closing tag to insert
    // before; the caller then writes the list anew.
    if (spot.rootDictClose == std::string::npos) return std::nullopt;
    return spot;
}

// Returns the white space that starts the line holding the offset, and says through ownLine
// whether nothing else stands before it. For "\t\t</array>" that is two tabs and true; for
// "\t<array></array>" asked at the closing tag it is one tab and false.
std::string lineIndent(std::string_view s, std::size_t at, bool* ownLine) {
    std::size_t start = at;
    while (start > 0 && s[start - 1] != '\n') --start;
    std::string_view before = s.substr(start, at - start);
    *ownLine = before.find_first_not_of(" \t") == std::string_view::npos;
    return std::string(before.substr(0, before.find_first_not_of(" \t")));
}

// Quotes can stay as they are because the result is only used between tags, not in attributes.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// The XML text with the new strings put in, written as the lines around them are.
std::optional<std::string> spliced(const std::string& s, const std::string& key, const std::vector<std::string>& added) {
    // Handles three cases in turn: the key has an array with separate open and close tags, the key
    // has <array/>, or the key is absent and goes in before the top </dict>. Offsets come from s
    // while the change is made in out, so each case makes exactly one insertion or replacement.
    auto spot = scan(s, key);
    if (!spot) return std::nullopt;
    const std::string nl = s.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    // One level of indentation: a tab if some line begins with one or if no line begins with a
    // space, otherwise four spaces.
    const std::string unit = s.find("\n\t") != std::string::npos || s.find("\n ") == std::string::npos ? "\t" : "    ";
    bool own = false;
    std::string out = s;
    if (spot->valueOpen != std::string::npos && !spot->selfClosing) {
        // A value was found that is not an array in this text, or no end was seen for it, so there
        // is no place to insert.
        if (spot->arrayClose == std::string::npos) return std::nullopt;
        const std::string closeIndent = lineIndent(s, spot->arrayClose, &own);
        std::string itemIndent = closeIndent + unit;
        bool itemOwn = false;
        if (spot->lastItem != std::string::npos) {
            // An existing item on its own line sets the indentation, even if it differs from one
            // unit more than the closing tag.
            itemIndent = lineIndent(s, spot->lastItem, &itemOwn);
            if (!itemOwn) itemIndent = closeIndent + unit;
        }
        std::string text;
        if (own) {
            for (const auto& item : added) text += itemIndent + "<string>" + escaped(item) + "</string>" + nl;
            // Stepping back by the indentation reaches the line start only because own is true, so
            // nothing but that white space precedes </array>. With "\t\t<string>a.ttf</string>"
            // above "\t</array>", b.ttf becomes a full line between the two, and the closing tag
            // keeps its tab.
            const std::size_t lineStart = spot->arrayClose - closeIndent.size();
            out.insert(lineStart, text);
        } else {
            for (const auto& item : added) text += "<string>" + escaped(item) + "</string>";
            out.insert(spot->arrayClose, text);
        }
        return out;
    }
    if (spot->valueOpen != std::string::npos) {  // <array/>
        const std::string indent = lineIndent(s, spot->valueOpen, &own);
        // The opening tag gets no indentation because it takes the place where <array/> began.
        // There is no newline after the closing tag either, since whatever followed <array/> still
        // follows.
        std::string text = "<array>" + nl;
        for (const auto& item : added) text += indent + unit + "<string>" + escaped(item) + "</string>" + nl;
        text += indent + "</array>";
        out.replace(spot->valueOpen, spot->valueEnd - spot->valueOpen, text);
        return out;
    }
    const std::string closeIndent = lineIndent(s, spot->rootDictClose, &own);
    std::string keyIndent = closeIndent + unit;
    // The first existing key shows how keys are indented here; an empty dictionary, or a key
    // sharing its line, leaves one unit more than </dict>.
    if (spot->firstKey != std::string::npos) {
        bool keyOwn = false;
        std::string found = lineIndent(s, spot->firstKey, &keyOwn);
        if (keyOwn) keyIndent = found;
    }
    std::string text;
    if (own) {
        // When no strings are to be added, this still writes an empty array under the key,
        // matching the tree built in appendStrings.
        text = keyIndent + "<key>" + escaped(key) + "</key>" + nl + keyIndent + "<array>" + nl;
        for (const auto& item : added) text += keyIndent + unit + "<string>" + escaped(item) + "</string>" + nl;
        text += keyIndent + "</array>" + nl;
        out.insert(spot->rootDictClose - closeIndent.size(), text);
    } else {
        text = "<key>" + escaped(key) + "</key><array>";
        for (const auto& item : added) text += "<string>" + escaped(item) + "</string>";
        text += "</array>";
        out.insert(spot->rootDictClose, text);
    }
    return out;
}

}  // namespace

std::optional<std::string> decodedText(std::string_view bytes) {
    bool bigEndian = false;
    if (looksLikeUTF16(bytes, &bigEndian)) {
        auto text = fromUTF16Bytes(bytes, bigEndian);
        // The bytes are UTF-8 from here on, and a declaration still naming UTF-16 would contradict
        // them when the XML is parsed.
        if (text) declareEncoding(*text, "UTF-8");
        return text;
    }
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
    return std::string(bytes);
}

std::optional<std::string> readableBytes(std::string_view bytes) {
    // Binary is settled first, so its bytes never go through the text conversions.
    if (bytes.substr(0, 6) == "bplist") return std::string(bytes);
    auto text = decodedText(bytes);
    if (!text) return text;
    return withoutEmptyInternalSubset(std::move(*text));
}

// Looks at the original bytes, not at the result of readableBytes, where the mark and the declared
// name are already gone.
Form formOf(std::string_view bytes) {
    Form form;
    bool bigEndian = false;
    if (bytes.substr(0, 6) == "bplist") {
        form.binary = true;
    } else if (looksLikeUTF16(bytes, &bigEndian)) {
        form.encoding = bigEndian ? Encoding::utf16BE : Encoding::utf16LE;
        form.mark = hasUTF16Mark(bytes);
        // The first 512 bytes are enough for a declaration, and clearing the lowest bit keeps the
        // length even so no unit is halved. If the cut falls inside a surrogate pair, nothing is
        // decoded, the name stays empty and encoded falls back to "UTF-16".
        if (auto text = fromUTF16Bytes(bytes.substr(0, std::min<std::size_t>(bytes.size(), 512) & ~std::size_t(1)), bigEndian))
            if (auto span = declaredEncoding(*text)) form.declared = text->substr(span->first, span->second);
    } else {
        form.mark = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    }
    return form;
}

std::string encoded(std::string_view utf8, const Form& form) {
    if (form.encoding == Encoding::utf8) return (form.mark ? std::string("\xEF\xBB\xBF") : std::string()) + std::string(utf8);
    // Declared as it was read.
    std::string declared(utf8);
    // Both decodedText and the library's XML writer leave "UTF-8" in the declaration. Only that is
    // replaced, so a file that said "utf-16" says so again, in its own spelling.
    if (auto span = declaredEncoding(declared); span && declared.substr(span->first, span->second) == "UTF-8")
        declared.replace(span->first, span->second, form.declared.empty() ? "UTF-16" : form.declared);
    return toUTF16Bytes(declared, form.encoding == Encoding::utf16BE, form.mark);
}

std::optional<std::vector<std::string>> stringsUnder(std::string_view bytes, const std::string& key) {
    auto readable = readableBytes(bytes);
    if (!readable) return std::nullopt;
    Tree root(parseTree(*readable));
    if (!root.node || plist_get_node_type(root.node) != PLIST_DICT) return std::nullopt;
    // Borrowed from root, so the strings are copied out before root goes.
    plist_t value = plist_dict_get_item(root.node, key.c_str());
    if (!value || plist_get_node_type(value) != PLIST_ARRAY) return std::nullopt;
    std::vector<std::string> out;
    for (uint32_t i = 0; i < plist_array_get_size(value); ++i) {
        plist_t item = plist_array_get_item(value, i);
        if (item && plist_get_node_type(item) == PLIST_STRING) out.push_back(stringOf(item));
    }
    return out;
}

// Works on two things side by side: a library tree that holds the intended result, and the text,
// which is edited separately and must parse back to that tree. The order matters: everything that
// can refuse the edit comes first, then the tree is changed, then the bytes are made. The caller's
// input is not modified, and bytes is filled only when the result is edited.
StringArrayEdit appendStrings(std::string_view bytes, const std::string& key, const std::vector<std::string>& items) {
    // Starts out as unreadable, which is what the plain early returns report.
    StringArrayEdit edit;
    const Form form = formOf(bytes);
    auto readable = readableBytes(bytes);
    if (!readable) return edit;
    Tree root(parseTree(*readable, true));
    if (!root.node) return edit;
    if (plist_get_node_type(root.node) != PLIST_DICT) {
        edit.result = StringArrayEdit::Result::notADictionary;
        return edit;
    }
    plist_t value = plist_dict_get_item(root.node, key.c_str());
    if (value && plist_get_node_type(value) != PLIST_ARRAY) {
        edit.result = StringArrayEdit::Result::notAnArray;
        return edit;
    }
    std::vector<std::string> present;
    if (value)
        for (uint32_t i = 0; i < plist_array_get_size(value); ++i) present.push_back(stringOf(plist_array_get_item(value, i)));
    std::vector<std::string> added;
    for (const auto& item : items) {
        // The library takes C strings, so such an item would be cut at the NUL; it is left out.
        if (item.find('\0') != std::string::npos) continue;
        auto same = [&](const std::string& other) { return text::canonicallyEqual(other, item); };
        // Comparing with added as well means an item given twice goes in once. An accented letter
        // written as one character matches the same letter written as base plus combining mark.
        if (std::any_of(present.begin(), present.end(), same) || std::any_of(added.begin(), added.end(), same)) continue;
        added.push_back(item);
    }
    // Needs both conditions: a missing key goes on even with nothing to add, and gets an empty
    // array.
    if (value && added.empty()) {
        edit.result = StringArrayEdit::Result::unchanged;
        return edit;
    }
    // The edit on the tree: what the written file must read back as.
    if (!value) {
        value = plist_new_array();
        // The dictionary owns the array from here on, and value stays usable as a borrowed pointer
        // for the appends below.
        plist_dict_set_item(root.node, key.c_str(), value);
    }
    for (const auto& item : added) plist_array_append_item(value, plist_new_string(item.c_str()));
    edit.result = StringArrayEdit::Result::edited;
    if (form.binary) {
        char* out = nullptr;
        uint32_t length = 0;
        plist_to_bin(root.node, &out, &length);
        if (!out) {
            // The result was set to edited in advance, so a writer that gives nothing has to take
            // it back.
            edit.result = StringArrayEdit::Result::unreadable;
            return edit;
        }
        edit.bytes.assign(out, length);
        plist_to_bin_free(out);
        return edit;
    }
    // Spliced into the text as written (an empty internal subset kept), checked as the readers read it.
    auto written = decodedText(bytes);
    std::optional<std::string> text = written ? spliced(*written, key, added) : std::nullopt;
    if (text) {
        // Parses the spliced text and compares it with the intended tree. The scan is simpler than
        // a real XML reader, so a splice that landed in the wrong place or cannot be parsed is
        // dropped here before it can be written.
        Tree check(parseTree(withoutEmptyInternalSubset(*text)));
        if (!check.node || !sameTree(check.node, root.node)) text.reset();
    }
    if (!text) {
        char* out = nullptr;
        uint32_t length = 0;
        // The whole list is written from the tree, so the values are kept but the user's text
        // around them is not, and dropped reports that.
        plist_to_xml(root.node, &out, &length);
        if (!out) {
            edit.result = StringArrayEdit::Result::unreadable;
            return edit;
        }
        text = std::string(out, length);
        plist_to_xml_free(out);
        edit.dropped = "comments and layout";
    }
    // Either text is UTF-8 without a mark at this point; the file's own encoding, mark and
    // declared name come back here.
    edit.bytes = encoded(*text, form);
    return edit;
}

}  // namespace plat::plist
