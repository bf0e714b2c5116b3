#include "snippets/CodeIdentifiers.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

namespace mirelo {

std::string identifierName(std::string_view name, std::string_view fallback, const std::vector<std::string_view>& reserved) {
    // Keywords of Swift (which needs them in back quotes), of C and the names Objective-C gives a
    // meaning of its own (which its selectors may use, but keeping the name the same in every
    // language is simpler for the user).
    static const char* const kKeywords[] = {
        "Any", "BOOL", "Class", "IMP", "NO", "NULL", "Nil", "SEL", "Self", "Type", "YES", "_cmd", "as",
        "associatedtype", "auto", "bool", "break", "case", "catch", "char", "class", "const", "continue", "default",
        "defer", "deinit", "do", "double", "else", "enum", "extension", "extern", "fallthrough", "false",
        "fileprivate", "float", "for", "func", "goto", "guard", "id", "if", "import", "in", "init", "inline", "inout",
        "instancetype", "int", "internal", "is", "let", "long", "nil", "open", "operator", "private", "protocol",
        "public", "register", "repeat", "restrict", "rethrows", "return", "self", "short", "signed", "sizeof", "static",
        "struct", "subscript", "super", "switch", "throw", "throws", "true", "try", "typealias", "typedef", "union",
        "unsigned", "var", "void", "volatile", "where", "while"};
    std::string out;
    out.reserve(std::min(name.size(), kMaxIdentifierBytes) + 1);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(name.size(), INT32_MAX));
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        const bool ascii = c >= 0 && c < 0x80;
        const bool continues = ascii ? (std::isalnum(c) || c == '_') : c > 0 && u_hasBinaryProperty(c, UCHAR_XID_CONTINUE);
        std::string_view piece = name.substr(std::size_t(start), std::size_t(i - start));
        std::string prefix;
        if (!continues)
            piece = "_";
        else if (out.empty() && c != '_' && !u_hasBinaryProperty(c, UCHAR_XID_START))
            prefix = "_";
        // Cut where the next character would pass the cap: the rest of a long name is not read.
        if (out.size() + prefix.size() + piece.size() > kMaxIdentifierBytes) break;
        out += prefix;
        out += piece;
    }
    // A lone "_" is Swift's wildcard, no name.
    if (out.empty() || out == "_") return std::string(fallback);
    const bool taken = std::find(std::begin(kKeywords), std::end(kKeywords), out) != std::end(kKeywords) ||
                       std::find(reserved.begin(), reserved.end(), out) != reserved.end();
    if (taken) out.insert(0, "_");
    return out;
}

}  // namespace mirelo
