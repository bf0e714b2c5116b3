/*
 * Keeps the URL and service handed to an Accessibility document, and reads an in-process
 * document's URL afresh from its "fileURL" key on every call.
 */
#include "ibautomation/IDEDocuments.h"

#include "foundation/Value.h"

namespace mirelo {

AXIDEDocument::AXIDEDocument(std::optional<plat::URL> url, std::shared_ptr<AXIDEService> ideService)
    : ideService(std::move(ideService)), url_(std::move(url)) {}

std::optional<plat::URL> NativeDocument::url() const {
    if (!document) return std::nullopt;
    auto text = document->valueForKey("fileURL").stringValue();
    if (!text) return std::nullopt;
    return plat::URL::fromString(*text);
}

}  // namespace mirelo
