#pragma once
// One generator per kind of drawing element; each renders its template with the values of one
// element. Stateless; the repository is that of the current call.
#include <string>

#include "Quillary/CodeGeneratorService.h"
#include "Templates.h"

namespace Quillary {

class ContextCodeGenerator {
public:
    std::string generate(const CodeGeneratorOptions& options, const TemplateRepository& repository) const;
};

class PlayCodeGenerator {
public:
    // snippet: the whole code assembled so far, section comments included.
    std::string generate(const plat::Path& path, std::string snippet, const TemplateRepository& repository) const;
};

class PathCodeGenerator {
public:
    // Appends to the code so far: the statements are written once, in place.
    void append(std::string& out, const plat::Path& path, const CodeGeneratorOptions& options, const TemplateRepository& repository) const;
};

class FillCodeGenerator {
public:
    std::string generate(const CodeGeneratorStyleFill& fill, const CodeGeneratorOptions& options, const TemplateRepository& repository) const;
};

class BorderCodeGenerator {
public:
    std::string generate(const CodeGeneratorStyleBorder& border, const CodeGeneratorOptions& options, const TemplateRepository& repository) const;
};

class ShadowCodeGenerator {
public:
    std::string generate(const CodeGeneratorStyleShadow& shadow, const CodeGeneratorOptions& options, const TemplateRepository& repository) const;
};

class InnerShadowCodeGenerator {
public:
    std::string generate(const CodeGeneratorStyleShadow& shadow, const CodeGeneratorOptions& options, const TemplateRepository& repository) const;
};

// "offsetX", "offsetY", "blur", "red", "green", "blue", "alpha" of a shadow.
TemplateValues shadowValues(const CodeGeneratorStyleShadow& shadow);

}  // namespace Quillary
