#pragma once
// Source text of a layer's property list: one template per property, looked up by view class and
// property kind in the "codegen" resource, rendered by Mustache with the property's values.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/Value.h"
#include "model/CodeGeneration.h"
#include "snippets/SnippetLanguage.h"

namespace mirelo {

class CodeGenerator {
public:
    // Reads Resources/codegen.plist of the bundle (the main bundle when none is given). None when
    // the file is missing, unreadable, no property list or not a dictionary at the top. The file is
    // read every time; bytes equal to the last ones read are not parsed again.
    static std::optional<CodeGenerator> make(const std::shared_ptr<plat::Bundle>& bundle = nullptr);
    explicit CodeGenerator(plat::Dictionary plist)
        : plist_(std::make_shared<const plat::Dictionary>(std::move(plist))) {}
    explicit CodeGenerator(std::shared_ptr<const plat::Dictionary> plist) : plist_(std::move(plist)) {}

    // Nothing when the resource lacks "Classes" or "Code", or has no dictionary of texts for the
    // class (default "UILabel"). A property without a template is skipped with a line on standard
    // output; a template that fails to render is logged and skipped. Each rendered property ends
    // with a line feed.
    std::optional<std::string> generate(const std::vector<CodeGenerationProperty>& properties,
                                        const std::optional<std::string>& variableName,
                                        const std::optional<std::string>& className,
                                        const std::optional<std::string>& units, SnippetLanguage notation) const;

    // The whole resource.
    const plat::Dictionary& plist() const { return *plist_; }

private:
    std::shared_ptr<const plat::Dictionary> plist_;
};

// Renders a Mustache template against a context. Names and dotted paths resolve through
// dictionaries and objects' key-value reading; numbers print whole without a fraction ("17"),
// else in their shortest round-trip text ("6.25"). Each value is written through literalText of
// `escapeFor`, or as it is without one. Nothing with the engine's error.
struct TemplateRendering {
    std::optional<std::string> text;
    std::string error;
};
TemplateRendering renderTemplate(const std::string& templateText, const plat::Dictionary& context,
                                 std::optional<SnippetLanguage> escapeFor = std::nullopt);

// `text` as the inside of one of the language's string literals, read back by its compiler as
// the same text: quotes, backslashes, line breaks and other control characters escaped (Swift
// "\u{1B}", Objective-C three octal digits, CSS hexadecimal and a space); in Objective-C the
// second of two question marks too, so that no trigraph forms, and a backslash in octal, so that
// none joins lines in a comment. For CSS also ";", "{" and "}", which
// keeps a value inside its declaration when written bare. The bidirectional control characters
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which would show a line in another order
// than it compiles, are written as escapes too (Swift "\u{202E}", Objective-C "\u202E", CSS
// "\202E "). Texts without such characters (every number, colour code and ordinary name) are
// unchanged.
std::string literalText(std::string_view text, SnippetLanguage language);

// The text of a number as the templates print it.
std::string templateNumberText(double value);

}  // namespace mirelo
