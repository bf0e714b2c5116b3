/*
 * Turns menu indexes into snippet languages, names a language through tables indexed by its raw
 * value, and announces a change of code notation.
 */
#include "snippets/SnippetLanguage.h"

#include <array>

#include "foundation/Notification.h"

namespace mirelo {

namespace {
// Both tables follow the enumerators' order, because the raw value is the index: objC is 2, which
// gives "objC" here and "obj-c" below.
constexpr std::array<const char*, 4> kCaseNames = {"swift", "swift3", "objC", "css"};
constexpr std::array<const char*, 4> kNotationNames = {"swift", "swift3", "obj-c", "css"};
}  // namespace

// Raw -1 or 4 gives nullopt, so the unchecked table lookups below get an index from 0 to 3.
std::optional<SnippetLanguage> snippetLanguageFromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<SnippetLanguage>(raw);
}

std::string caseName(SnippetLanguage language) { return kCaseNames[static_cast<std::size_t>(language)]; }

std::string notationName(SnippetLanguage language) { return kNotationNames[static_cast<std::size_t>(language)]; }

void postLanguageDidChange(CodeNotation notation) {
    plat::NotificationCenter::defaultCenter().post(
        kLanguageDidChangeNotification, nullptr,
        plat::Dictionary{{kLanguageTypeKey, plat::Value(notation == CodeNotation::swift ? "swift" : "objc")}});
}

}  // namespace mirelo
