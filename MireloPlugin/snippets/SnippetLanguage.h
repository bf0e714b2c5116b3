#pragma once
// The language of one generated snippet, finer than the application-wide code notation, and the
// notification that tells open panels the notation changed.
#include <cstdint>
#include <optional>
#include <string>

#include "model/CodeGeneration.h"

namespace mirelo {

// The raw values are the indexes of the language menus' items, so the order is fixed.
enum class SnippetLanguage : std::int64_t { swift = 0, swift3 = 1, objC = 2, css = 3 };

std::optional<SnippetLanguage> snippetLanguageFromRawValue(std::int64_t raw);
// "swift", "swift3", "objC", "css".
std::string caseName(SnippetLanguage language);
// The key of a template's text in the codegen resource: "swift", "swift3", "obj-c", "css".
std::string notationName(SnippetLanguage language);

inline constexpr const char* kLanguageDidChangeNotification = "ORVLanguageDidChange";
inline constexpr const char* kLanguageTypeKey = "type";

// Posts "ORVLanguageDidChange" on the default centre with "type" = "swift" or "objc".
void postLanguageDidChange(CodeNotation notation);

}  // namespace mirelo
