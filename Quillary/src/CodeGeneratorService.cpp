/*
 * Turns a path and its style into drawing code for one language by filling in template files from
 * a folder. The service makes its generators once; a call to generate opens the folder for the
 * language, starts a string with the context and path code, then appends a section for each kind
 * of style element present. In play mode the finished string goes through one more template. An
 * unusable folder gives an empty text, not an error.
 */
#include "Quillary/CodeGeneratorService.h"

#include <dlfcn.h>

#include "Generators.h"
#include "Templates.h"

namespace Quillary {

std::string rawValue(CodeGeneratorLang lang) {
    switch (lang) {
        case CodeGeneratorLang::swift3: return "swift3";
        case CodeGeneratorLang::swift2: return "swift2";
        case CodeGeneratorLang::objc: return "objc";
        case CodeGeneratorLang::css: return "css";
    }
    return {};
}

std::optional<CodeGeneratorLang> codeGeneratorLangFromRawValue(std::string_view raw) {
    // The search compares with rawValue itself, so the names are spelled in one place. The match
    // is exact: "swift3" is found, "Swift3" is not. A new language must join this list as well as
    // the switch.
    for (auto lang : {CodeGeneratorLang::swift3, CodeGeneratorLang::swift2, CodeGeneratorLang::objc, CodeGeneratorLang::css})
        if (raw == rawValue(lang)) return lang;
    return std::nullopt;
}

CodeGeneratorSource::CodeGeneratorSource(std::shared_ptr<const plat::Path> path, std::shared_ptr<CodeGeneratorStyle> style)
    : path_(std::move(path)), style_(std::move(style)) {}

CodeGeneratorOptions::CodeGeneratorOptions(std::string name, CodeGeneratorLang lang, bool isPlayMode,
                                           std::shared_ptr<CodeGeneratorStyleBorderOptions> borderOptions,
                                           std::shared_ptr<CodeGeneratorContextOptions> contextOptions)
    : name(std::move(name)), lang(lang), isPlayMode(isPlayMode), borderOptions(std::move(borderOptions)),
      contextOptions(std::move(contextOptions)) {}

CodeGeneratorServiceImp::CodeGeneratorServiceImp() : CodeGeneratorServiceImp(shippedTemplateFolder()) {}

CodeGeneratorServiceImp::CodeGeneratorServiceImp(std::filesystem::path templateFolder)
    : templateFolder_(std::move(templateFolder)),
      pathGenerator_(std::make_unique<PathCodeGenerator>()),
      playGenerator_(std::make_unique<PlayCodeGenerator>()),
      contextGenerator_(std::make_unique<ContextCodeGenerator>()),
      fillGenerator_(std::make_unique<FillCodeGenerator>()),
      borderGenerator_(std::make_unique<BorderCodeGenerator>()),
      shadowGenerator_(std::make_unique<ShadowCodeGenerator>()),
      innerShadowGenerator_(std::make_unique<InnerShadowCodeGenerator>()) {}

CodeGeneratorServiceImp::~CodeGeneratorServiceImp() = default;

std::filesystem::path CodeGeneratorServiceImp::shippedTemplateFolder() {
    // The templates ship beside the library file, wherever the bundle was put.
    Dl_info info{};
    // This function's own address tells dladdr which loaded library to look up; 0 means that none
    // contains it.
    if (dladdr(reinterpret_cast<void*>(&CodeGeneratorServiceImp::shippedTemplateFolder), &info) == 0 || !info.dli_fname)
        return {};
    std::error_code error;
    // Symbolic links are resolved first, so the folder is looked for beside the real library and
    // not beside a link to it.
    auto library = std::filesystem::canonical(info.dli_fname, error);
    // An empty folder is refused later by TemplateRepository::open, so generate then returns an
    // empty text.
    if (error) return {};
    return library.parent_path() / "Quillary.resources";
}

std::string CodeGeneratorServiceImp::generate(const CodeGeneratorSource& source, const CodeGeneratorOptions& options) const {
    // There is no CSS form of path statements, so no CSS drawing code either.
    if (options.lang == CodeGeneratorLang::css) return {};
    // The raw value doubles as the file extension: for swift3 the path template is read from
    // "path.swift3".
    auto repository = TemplateRepository::open(templateFolder_, rawValue(options.lang));
    if (!repository) return {};
    // A null path is drawn as an empty one; being static, this object outlives the reference bound
    // to it.
    static const plat::Path kNoPath;
    const plat::Path& path = source.path() ? *source.path() : kNoPath;
    const auto& style = source.style();

    std::string output = contextGenerator_->generate(options, *repository);
    pathGenerator_->append(output, path, options, *repository);
    if (style) {
        if (auto fills = style->fills(); !fills.empty()) {
            output += "// Fills\n";
            // Null entries are skipped after the heading is written, so a list of nulls leaves a
            // bare heading.
            for (const auto& fill : fills)
                if (fill) output += fillGenerator_->generate(*fill, options, *repository);
        }
        if (auto borders = style->borders(); !borders.empty()) {
            output += "// Borders\n";
            for (const auto& border : borders)
                if (border) output += borderGenerator_->generate(*border, options, *repository);
        }
        if (auto shadows = style->shadows(); !shadows.empty()) {
            output += "// Shadows\n";
            for (const auto& shadow : shadows)
                if (shadow) output += shadowGenerator_->generate(*shadow, options, *repository);
        }
        if (auto shadows = style->innerShadows(); !shadows.empty()) {
            output += "// Inner Shadows\n";
            for (const auto& shadow : shadows)
                if (shadow) output += innerShadowGenerator_->generate(*shadow, options, *repository);
        }
    }
    // This comes last because the play template takes everything assembled above as one snippet.
    if (options.isPlayMode) return playGenerator_->generate(path, std::move(output), *repository);
    return output;
}

}  // namespace Quillary
