/*
 * Writes a palette as a UIColor extension or category, one rendered template per colour. Colours
 * are first grouped by the identifier their name gives, then each hex text is parsed, split into
 * red, green and blue and rendered under a name not yet declared. The declared names are returned
 * with the code, since the highlighter needs them. Templates come from a property list in the
 * bundle, and without it no generator is made.
 */
#include "snippets/ColorExtensionGenerator.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_set>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "foundation/Text.h"
#include "snippets/CodeGenerator.h"
#include "snippets/SyntaxHighlighter.h"

namespace mirelo {

namespace {

// Four short templates; far more is no resource of ours.
constexpr std::size_t kMaxColorTemplateBytes = 1 << 20;

// The keys of the template property list. The empty key is reached only by a value outside the
// enumerators.
const char* paletteTemplateKey(SnippetLanguage language) {
    switch (language) {
    case SnippetLanguage::swift: return "swift2";
    case SnippetLanguage::swift3: return "swift3";
    case SnippetLanguage::objC: return "obj-c";
    case SnippetLanguage::css: return "css";
    }
    return "";
}

struct ExtensionFrame {
    const char* opening;
    const char* closing;
};

// CSS has no enclosing declaration, so it gets no frame, and extensionCode returns nothing for it
// before it looks for a template.
std::optional<ExtensionFrame> extensionFrame(SnippetLanguage language) {
    switch (language) {
    case SnippetLanguage::swift:
    case SnippetLanguage::swift3: return ExtensionFrame{"extension UIColor {\n", "\n}"};
    case SnippetLanguage::objC: return ExtensionFrame{"@implementation UIColor (Additions)\n", "\n@end"};
    case SnippetLanguage::css: return std::nullopt;
    }
    return std::nullopt;
}

// Returns -1 for a character that is no hex digit; callers test the sign.
int hexDigitOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Splits at spaces only and lowercases the rest of each word: "Brand DARK blue" gives
// "brandDarkBlue". The result is not yet an identifier, as other characters stay in it.
std::string camelCase(std::string_view name) {
    std::string result;
    bool first = true;
    std::size_t start = 0;
    // The bound includes the size, so an empty name or a trailing space yields one more empty
    // part, which adds nothing.
    while (start <= name.size()) {
        std::size_t end = name.find(' ', start);
        if (end == std::string_view::npos) end = name.size();
        std::string part = plat::text::lowercased(name.substr(start, end - start));
        if (first || part.empty()) {
            result += part;
        } else {
            // Cut by character rather than byte, so a first letter of several bytes stays whole.
            // The rest starts after the original head's length, since the uppercase form can be
            // longer or shorter.
            std::string head = plat::text::prefixCharacters(part, 1);
            result += plat::text::uppercased(head) + part.substr(head.size());
        }
        first = false;
        start = end + 1;
    }
    return result;
}

// Reads leading digits and ignores what follows the first other character: "FFzz" gives 255. No
// digit at the start gives nothing, which differs from a parsed 0.
std::optional<std::uint64_t> scanHexNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    // The prefix is skipped only when a digit follows it. "0x1F" gives 31, while "0x" alone is
    // read as the digit 0.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hexDigitOf(text[i + 2]) >= 0)
        i += 2;
    if (i >= text.size() || hexDigitOf(text[i]) < 0) return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        int digit = hexDigitOf(text[i]);
        if (digit < 0) break;
        // Shifting a value above kMax >> 4 would lose its top bits, so it sticks at the maximum
        // instead, and each further digit leaves it there.
        value = value > (kMax >> 4) ? kMax : (value << 4) | std::uint64_t(digit);
    }
    return value;
}

// Null when any step fails: no bundle, no resource, an unreadable file, or a property list whose
// root is not a dictionary.
std::shared_ptr<ColorExtensionGenerator> ColorExtensionGenerator::make(const std::shared_ptr<plat::Bundle>& bundle) {
    auto path = bundle ? bundle->pathForResource("color_template", "plist") : std::nullopt;
    if (!path) return nullptr;
    auto bytes = plat::fs::readRegularFile(*path, kMaxColorTemplateBytes);
    if (!bytes) return nullptr;
    auto parsed = plat::plist::parse(*bytes);
    if (!parsed || !parsed->dictionary()) return nullptr;
    return std::make_shared<ColorExtensionGenerator>(std::move(*parsed->dictionary()));
}

std::optional<std::string> ColorExtensionGenerator::templateText(SnippetLanguage language) const {
    auto entry = templateDict.find(paletteTemplateKey(language));
    if (entry == templateDict.end() || !entry->second.string()) return std::nullopt;
    return *entry->second.string();
}

// Nothing for a language without a frame or template. A colour that can not be parsed or rendered
// is logged and left out, and the rest are still written.
std::optional<ColorExtensionGenerator::Extension> ColorExtensionGenerator::extensionCode(
    const std::vector<ColorItemPtr>& colors, SnippetLanguage language) const {
    auto frame = extensionFrame(language);
    if (!frame) return std::nullopt;
    auto text = templateText(language);
    if (!text) {
        plat::log("ERROR: ColorExtensionGenerator.generateFor:lang:");
        return std::nullopt;
    }
    // Each name's hex texts, the names in the order of their first colour.
    std::vector<std::pair<std::string, std::vector<std::string>>> grouped;
    // Maps an identifier to its index in grouped. Indexes stay valid while that vector grows,
    // where references could not.
    std::map<std::string, std::size_t> slot;
    for (const auto& color : colors) {
        if (!color || !color->name || color->name->empty() || !color->hex) continue;
        // A design's colour names become code: only ever an identifier, never text of the code.
        std::string identifier = identifierName(camelCase(*color->name));
        // The identifier is copied into the map, so it can still be moved into the group below.
        // "Brand Blue" and "brand blue" both become brandBlue and land in one group.
        auto [it, added] = slot.try_emplace(identifier, grouped.size());
        if (added) grouped.emplace_back(std::move(identifier), std::vector<std::string>{});
        grouped[it->second].second.push_back(*color->hex);
    }

    Extension out;
    out.code = frame->opening;
    // A numbered name may be another colour's name ("brand1" after two "brand"): never declared twice.
    std::unordered_set<std::string> declared;
    for (const auto& [name, hexes] : grouped) {
        const std::string& base = name;
        for (std::size_t k = 0; k < hexes.size(); ++k) {
            std::string_view digits = hexes[k];
            if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
            auto number = scanHexNumber(digits);
            if (!number) {
                plat::log("ERROR: Can't convert " + hexes[k] + " to rgb");
                continue;
            }
            // The first colour of a group keeps the bare name and later ones get their index:
            // brand, brand1, brand2. A skipped colour still uses up its index.
            std::string variable = k == 0 ? base : base + std::to_string(k);
            // With two colours "brand" and one "brand1", the first group declares brand and
            // brand1, so the third becomes brand1_2.
            for (std::size_t n = 2; declared.count(variable); ++n)
                variable = (k == 0 ? base : base + std::to_string(k)) + "_" + std::to_string(n);
            // The components are the low three bytes: "#FF8800" gives red 255, green 136 and blue
            // 0.
            plat::Dictionary context{{"name", plat::Value(variable)},
                                     {"red", plat::Value(static_cast<long long>((*number >> 16) & 255))},
                                     {"green", plat::Value(static_cast<long long>((*number >> 8) & 255))},
                                     {"blue", plat::Value(static_cast<long long>(*number & 255))}};
            auto rendered = renderTemplate(*text, context);
            if (!rendered.text) {
                plat::log("ERROR: ColorExtensionGenerator.generateCodeFor:template:");
                continue;
            }
            out.code += *rendered.text;
            // Recorded only after a successful rendering, so a failed one leaves its name free.
            // The move into names comes last, as it empties the variable.
            declared.insert(variable);
            out.names.push_back(std::move(variable));
        }
    }
    out.code += frame->closing;
    return out;
}

std::optional<plat::AttributedString> ColorExtensionGenerator::generate(const std::vector<ColorItemPtr>& colors,
                                                                        SnippetLanguage language) const {
    auto extension = extensionCode(colors, language);
    if (!extension) return std::nullopt;
    // Passes the declared names along, so that the highlighter is told which identifiers this code
    // introduces.
    return syntaxHighlighter(language)->highlight(extension->code, extension->names);
}

}  // namespace mirelo
