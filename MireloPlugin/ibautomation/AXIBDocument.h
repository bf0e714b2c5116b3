#pragma once
// The storyboard or XIB document open in an Xcode workspace window: the delegate of every edit
// transaction on it, which runs each finished transaction's commands as one batch.
#include <memory>
#include <optional>

#include "ibautomation/AXIBService.h"
#include "ibautomation/IDEDocuments.h"

namespace mirelo {

class AXProcessingOverlay;

class AXIBDocument : public AXIDEDocument, public ORVIBDocument, public AXIBServiceDelegate {
public:
    AXIBDocument(std::optional<plat::URL> url, std::shared_ptr<AXIDEService> ideService);
    std::string className() const override { return "AXIBDocument"; }

    bool canvasHasItem(const std::string& label) override;
    void undo() override;
    void sendCommands(AXIBCommandList commands, bool readonly) override;

    // The processing cover of the batch running now.
    std::weak_ptr<AXProcessingOverlay> overlayWindowController;
};

}  // namespace mirelo
