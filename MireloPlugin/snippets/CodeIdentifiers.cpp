#include "snippets/CodeIdentifiers.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

namespace mirelo {

std::string identifierName(std::string_view name, std::string_view fallback, const std::vector<std::string_view>& reserved) {
    // The keywords of the three languages as their references list them: Swift's (in any context,
    // the contextual ones included, so that no reader has to know the context), C's up to C23 with
    // the GNU spellings compilers accept, and the names Objective-C gives a meaning of its own
    // (which its selectors may use, but keeping the name the same in every language is simpler for
    // the user). Names starting with two underscores belong to the compilers (__strong, __LINE__,
    // __builtin_...) and are handled below without a list.
    static const char* const kKeywords[] = {
        // Swift: declarations, statements, expressions and types.
        "associatedtype", "borrowing", "class", "consuming", "deinit", "enum", "extension", "fileprivate", "func",
        "import", "init", "inout", "internal", "let", "nonisolated", "open", "operator", "private",
        "precedencegroup", "protocol", "public", "rethrows", "static", "struct", "subscript", "typealias", "var",
        "break", "case", "catch", "continue", "default", "defer", "do", "else", "fallthrough", "for", "guard", "if",
        "in", "repeat", "return", "throw", "switch", "where", "while", "Any", "as", "await", "false", "is", "nil",
        "self", "Self", "super", "throws", "true", "try",
        // Swift: reserved in particular contexts.
        "actor", "any", "associativity", "async", "consume", "convenience", "copy", "didSet", "discard", "dynamic",
        "each", "final", "get", "indirect", "infix", "isolated", "lazy", "left", "macro", "mutating", "none",
        "nonmutating", "optional", "override", "package", "postfix", "precedence", "prefix", "Protocol", "required",
        "right", "sending", "set", "some", "Type", "unowned", "weak", "willSet",
        // C (C23), and the GNU keywords without underscores before them.
        "alignas", "alignof", "auto", "bool", "char", "const", "constexpr", "double", "extern", "float", "goto",
        "inline", "int", "long", "nullptr", "register", "restrict", "short", "signed", "sizeof", "static_assert",
        "thread_local", "typedef", "typeof", "typeof_unqual", "union", "unsigned", "void", "volatile", "asm",
        "_Alignas", "_Alignof", "_Atomic", "_BitInt", "_Bool", "_Complex", "_Decimal128", "_Decimal32",
        "_Decimal64", "_Generic", "_Imaginary", "_Noreturn", "_Pragma", "_Static_assert", "_Thread_local",
        "_Nonnull", "_Nullable", "_Nullable_result", "_Null_unspecified",
        // Objective-C: its types, values and qualifiers, and the macros every program sees.
        "BOOL", "Class", "IMP", "NO", "NULL", "Nil", "SEL", "YES", "TRUE", "FALSE", "_cmd", "id", "instancetype",
        "bycopy", "byref", "oneway", "out", "nonnull", "nullable", "null_unspecified", "null_resettable"};
    // Two underscores and then no third: the compilers' own names.
    const auto compilers = [](const std::string& s) { return s.size() >= 2 && s[0] == '_' && s[1] == '_' && s[2] != '_'; };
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
    const auto taken = [&](const std::string& s) {
        return compilers(s) || std::find(std::begin(kKeywords), std::end(kKeywords), s) != std::end(kKeywords) ||
               std::find(reserved.begin(), reserved.end(), s) != reserved.end();
    };
    // An underscore before it, and again while that gives another keyword ("-Bool" is "_Bool").
    while (taken(out)) out.insert(0, "_");
    return out;
}

}  // namespace mirelo
