#pragma once
// Ready-made helper source files shipped among the application's resources: where each language's
// file lies, what it is called in a project, and its text coloured for the snippet window.
#include <memory>
#include <string>

#include "foundation/Bundle.h"
#include "snippets/SnippetProviders.h"

namespace mirelo {

class FileSnippetProvider : public FileSnippetProviderProtocol {
public:
    // `fileName`: the base name in the project; `resourceName`: the base name of the resource files,
    // "<resourceName>.swift.txt", ".swift3.txt" and ".m.txt" in the bundle's resources.
    FileSnippetProvider(std::string fileName, std::string resourceName, std::shared_ptr<plat::Bundle> bundle);

    // Empty when the bundle has no such resource, and for CSS, which has no file.
    std::string path(SnippetLanguage language) override;
    // The text of the file, coloured by the language's highlighter; empty when the file is missing,
    // unreadable, larger than kMaxFileBytes or not UTF-8.
    plat::AttributedString snippet(SnippetLanguage language) override;
    // `fileName`, ".", and "swift" (both Swift languages), "m" or "css".
    std::string fileName(SnippetLanguage language) override;

    static constexpr std::size_t kMaxFileBytes = 4 << 20;

private:
    std::string fileName_;
    std::string resourceName_;
    std::shared_ptr<plat::Bundle> bundle_;
};

// The "CALayer+Extensions" helper of the border and shadow panels: border and shadow helpers on
// CALayer, from the application's own bundle.
class CALayerExtensionSnippetProvider : public FileSnippetProvider {
public:
    CALayerExtensionSnippetProvider();
    // The application's bundle, looked up once and kept.
    static std::shared_ptr<plat::Bundle> applicationBundle();
};

}  // namespace mirelo
