#pragma once
// Drawing code for one styled shape: a path and its style become Core Graphics code in Swift 3,
// Swift 2 or Objective-C, rendered from the library's own templates. Never throws and reports
// no errors: whatever cannot be written is missing from the text, or the text is empty.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Quillary/Export.h"
#include "Quillary/Style.h"
#include "graphics/Path.h"

namespace Quillary {

enum class CodeGeneratorLang { swift3, swift2, objc, css };

// Also the extension of the language's template files.
QUILLARY_EXPORT std::string rawValue(CodeGeneratorLang lang);
// Exact, case-sensitive: "swift3", "swift2", "objc", "css"; nothing for any other text.
QUILLARY_EXPORT std::optional<CodeGeneratorLang> codeGeneratorLangFromRawValue(std::string_view raw);

// The shape to draw.
class QUILLARY_EXPORT CodeGeneratorSource {
public:
    CodeGeneratorSource(std::shared_ptr<const plat::Path> path, std::shared_ptr<CodeGeneratorStyle> style);
    const std::shared_ptr<const plat::Path>& path() const { return path_; }
    const std::shared_ptr<CodeGeneratorStyle>& style() const { return style_; }

private:
    std::shared_ptr<const plat::Path> path_;
    std::shared_ptr<CodeGeneratorStyle> style_;
};

// How to write the code.
struct QUILLARY_EXPORT CodeGeneratorOptions {
    CodeGeneratorOptions(std::string name, CodeGeneratorLang lang, bool isPlayMode,
                         std::shared_ptr<CodeGeneratorStyleBorderOptions> borderOptions,
                         std::shared_ptr<CodeGeneratorContextOptions> contextOptions);
    // The path variable of the generated code.
    std::string name;
    CodeGeneratorLang lang;
    // Wraps the code for a playground.
    bool isPlayMode;
    // The stroke options of the path and the borders (the style's own are not read).
    std::shared_ptr<CodeGeneratorStyleBorderOptions> borderOptions;
    std::shared_ptr<CodeGeneratorContextOptions> contextOptions;
};

class QUILLARY_EXPORT CodeGeneratorService {
public:
    virtual ~CodeGeneratorService() = default;
    virtual std::string generate(const CodeGeneratorSource& source, const CodeGeneratorOptions& options) const = 0;
};

class PathCodeGenerator;
class PlayCodeGenerator;
class ContextCodeGenerator;
class FillCodeGenerator;
class BorderCodeGenerator;
class ShadowCodeGenerator;
class InnerShadowCodeGenerator;

class QUILLARY_EXPORT CodeGeneratorServiceImp : public CodeGeneratorService {
public:
    // Templates from the folder shipped beside the library ("Quillary.resources").
    CodeGeneratorServiceImp();
    // Templates from another folder, files named "<template>.<language raw value>".
    explicit CodeGeneratorServiceImp(std::filesystem::path templateFolder);
    ~CodeGeneratorServiceImp() override;
    CodeGeneratorServiceImp(const CodeGeneratorServiceImp&) = delete;
    CodeGeneratorServiceImp& operator=(const CodeGeneratorServiceImp&) = delete;

    // Synchronous, on the caller's thread; empty text when no template folder can be opened, and
    // for a "css" request, which has no form for path statements.
    std::string generate(const CodeGeneratorSource& source, const CodeGeneratorOptions& options) const override;

    // The folder the default service reads; empty when the library's own location is unknown.
    static std::filesystem::path shippedTemplateFolder();

private:
    std::filesystem::path templateFolder_;
    std::unique_ptr<const PathCodeGenerator> pathGenerator_;
    std::unique_ptr<const PlayCodeGenerator> playGenerator_;
    std::unique_ptr<const ContextCodeGenerator> contextGenerator_;
    std::unique_ptr<const FillCodeGenerator> fillGenerator_;
    std::unique_ptr<const BorderCodeGenerator> borderGenerator_;
    std::unique_ptr<const ShadowCodeGenerator> shadowGenerator_;
    std::unique_ptr<const InnerShadowCodeGenerator> innerShadowGenerator_;
};

}  // namespace Quillary
