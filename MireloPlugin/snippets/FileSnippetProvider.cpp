/*
 * Finds a helper source file in a bundle and turns it into coloured text. snippet asks path for
 * the file, reads it up to a size limit, checks that it is well-formed UTF-8 and only then passes
 * it to the language's highlighter; a failure on the way gives an empty result. fileName is
 * independent of this and needs no bundle.
 */
#include "snippets/FileSnippetProvider.h"

#include <unicode/ustring.h>

#include "foundation/Files.h"
#include "snippets/SyntaxHighlighter.h"

namespace mirelo {

namespace {

bool isUTF8(const plat::Data& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // Preflighting measures without writing; an ill-formed sequence fails the measure.
    u_strFromUTF8(nullptr, 0, &length, reinterpret_cast<const char*>(bytes.data()), int32_t(bytes.size()),
                  &status);
    // Measuring non-empty text without a buffer ends in U_BUFFER_OVERFLOW_ERROR even when the text
    // is good, so a plain success test would reject it. Only the codes for bad input count.
    return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_ARGUMENT_ERROR;
}

}  // namespace

FileSnippetProvider::FileSnippetProvider(std::string fileName, std::string resourceName,
                                         std::shared_ptr<plat::Bundle> bundle)
    : fileName_(std::move(fileName)), resourceName_(std::move(resourceName)), bundle_(std::move(bundle)) {}

std::string FileSnippetProvider::path(SnippetLanguage language) {
    const char* type = nullptr;
    switch (language) {
        case SnippetLanguage::swift:
            type = "swift.txt";
            break;
        case SnippetLanguage::swift3:
            type = "swift3.txt";
            break;
        case SnippetLanguage::objC:
            type = "m.txt";
            break;
        case SnippetLanguage::css:
            break;
    }
    // No CSS file is shipped; the snippet window never asks for one.
    if (!type || !bundle_) return {};
    // A resource that isn't found becomes the empty path, on which snippet returns before reading.
    return bundle_->pathForResource(resourceName_, type).value_or("");
}

std::string FileSnippetProvider::fileName(SnippetLanguage language) {
    switch (language) {
        case SnippetLanguage::swift:
        case SnippetLanguage::swift3:
            return fileName_ + ".swift";
        case SnippetLanguage::objC:
            return fileName_ + ".m";
        case SnippetLanguage::css:
            break;
    }
    return fileName_ + ".css";
}

plat::AttributedString FileSnippetProvider::snippet(SnippetLanguage language) {
    auto highlighter = syntaxHighlighter(language);
    std::string file = path(language);
    if (file.empty()) return {};
    // The limit of 4,194,304 bytes also keeps the size within the int32_t that isUTF8 casts it to.
    auto bytes = plat::fs::readRegularFile(file, kMaxFileBytes);
    if (!bytes || !isUTF8(*bytes)) return {};
    return highlighter->highlight(std::string(bytes->begin(), bytes->end()), std::vector<std::string>{});
}

// applicationBundle is static, so it can be called here before the base part is constructed.
CALayerExtensionSnippetProvider::CALayerExtensionSnippetProvider()
    : FileSnippetProvider("CALayer+Extensions", "CALayerExtensions", applicationBundle()) {}

std::shared_ptr<plat::Bundle> CALayerExtensionSnippetProvider::applicationBundle() {
    static const std::shared_ptr<plat::Bundle> bundle = plat::Bundle::main();
    return bundle;
}

}  // namespace mirelo
