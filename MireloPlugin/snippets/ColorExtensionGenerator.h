#pragma once
// A project's colours as code to paste: a Swift extension of UIColor or an Objective-C category
// on it, one named colour per design colour, from the templates of the "color_template" resource,
// highlighted as the language's code.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/Value.h"
#include "graphics/AttributedString.h"
#include "model/ColorItem.h"
#include "snippets/CodeIdentifiers.h"
#include "snippets/SnippetLanguage.h"

namespace mirelo {

class ColorExtensionGenerator : public plat::Object {
public:
    static constexpr const char* kClassName = "ColorExtensionGenerator";
    // Reads Resources/color_template.plist of the bundle; none when it is missing, unreadable,
    // larger than a resource of ours can be, or no dictionary at the top. Read on every call.
    static std::shared_ptr<ColorExtensionGenerator> make(const std::shared_ptr<plat::Bundle>& bundle);
    explicit ColorExtensionGenerator(plat::Dictionary templates) : templateDict(std::move(templates)) {}
    std::string className() const override { return kClassName; }

    // The template of one colour under "swift2", "swift3", "obj-c" or "css"; none when the entry is
    // missing or no text.
    std::optional<std::string> templateText(SnippetLanguage language) const;

    struct Extension {
        std::string code;
        // The variable names in the order they were written.
        std::vector<std::string> names;
    };
    // The plain code: the opening text, one rendered template per colour that has a name and a
    // hex text, the closing text. Names follow each other in the order of their first colour; a
    // name's later colours get their position after it (brand, brand1). Names are made
    // identifiers (identifierName); names that give the same identifier count as one. A variable
    // that another colour took already gets "_2", "_3"... after it instead, so that none is declared
    // twice (brand, brand, brand1 give brand, brand1, brand1_2). A hex text that is no number is
    // logged and skipped, its position still counts. None for css and without a template (logged).
    std::optional<Extension> extensionCode(const std::vector<ColorItemPtr>& colors, SnippetLanguage language) const;
    // extensionCode highlighted, the variable names in the plain colour.
    std::optional<plat::AttributedString> generate(const std::vector<ColorItemPtr>& colors,
                                                   SnippetLanguage language) const;

    const plat::Dictionary templateDict;
};

// "Primary Blue" gives "primaryBlue", "DARK gray 2" "darkGray2": parts split at each space,
// lower-cased, the later ones with their first letter in upper case; nothing else is removed.
std::string camelCase(std::string_view name);

// A hexadecimal number as the platform's scanner reads one: white space skipped, an optional
// "0x", then the longest run of hex digits, saturating at the largest 64-bit value. None without a
// digit.
std::optional<std::uint64_t> scanHexNumber(std::string_view text);

}  // namespace mirelo
