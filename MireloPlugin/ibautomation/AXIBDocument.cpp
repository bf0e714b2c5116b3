#include "ibautomation/AXIBDocument.h"

namespace mirelo {

AXIBDocument::AXIBDocument(std::optional<plat::URL> url, std::shared_ptr<AXIDEService> ideService)
    : AXIDEDocument(std::move(url), std::move(ideService)) {}

bool AXIBDocument::canvasHasItem(const std::string&) { return false; }

void AXIBDocument::undo() {}

void AXIBDocument::sendCommands(AXIBCommandList, bool) {}

}  // namespace mirelo
