// Built with the public headers only: drawing code for a filled rectangle from the templates that
// ship beside the library.
#include <Quillary/Quillary.h>

#include <cstdio>

#include "../TestStyle.h"

int main() {
    using namespace quillary_test;
    auto style = std::make_shared<Style>();
    style->paints.push_back(Fill::solid(plat::Color::rgb(1, 0, 0)));
    auto path = std::make_shared<plat::Path>(plat::Path::rect({0, 0, 4, 3}));
    Quillary::CodeGeneratorServiceImp service;
    std::string code = service.generate(Quillary::CodeGeneratorSource(path, style),
                                        Quillary::CodeGeneratorOptions("shape", Quillary::CodeGeneratorLang::swift3, false,
                                                                       std::make_shared<BorderOptions>(),
                                                                       std::make_shared<ContextOptions>()));
    std::printf("%s\n", code.c_str());
    return code.empty() ? 1 : 0;
}
