#include "inspector/ORVInspectorViewController.h"

#include "Marionet/ActionBudget.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "ibautomation/AXIBDocument.h"
#include "ibautomation/AXIDEService.h"
#include "ibautomation/IDEDocuments.h"
#include "inspector/ORVBubbleView.h"
#include "overlays/OverlayWindowController.h"

namespace mirelo {

EditableIBDocument editableIBDocument(const std::shared_ptr<InspectorPlugin>& plugin) {
    return plugin ? editableIBDocument(plugin->ideService()) : EditableIBDocument{};
}

EditableIBDocument editableIBDocument(const std::shared_ptr<ORVIDEService>& ide) {
    if (!ide) return {};
    auto document = ide->document();
    if (!std::dynamic_pointer_cast<ORVIBDocument>(document) || isRunningIBCommands()) return {};
    auto shown = std::dynamic_pointer_cast<AXIDEDocument>(document);
    auto delegate = std::dynamic_pointer_cast<AXIBServiceDelegate>(document);
    if (!shown || !shown->ideService || !delegate) return {};
    return {document, shown->ideService->hostWindow, delegate};
}

std::shared_ptr<AXIBService> EditableIBDocument::openTransaction() const {
    return AXIBService::service(document->url(), hostWindow, delegate, false);
}

void ORVInspectorViewController::applyToSelectedViews(
    const plat::ViewPtr& pressed, const std::function<void(const std::shared_ptr<ORVIBView>&)>& queue,
    bool fromButton) {
    // One user action: an Xcode that does not answer costs it one time-out.
    Marionet::ActionBudget action;
    const auto target = editableIBDocument(plugin());
    if (!target && pressed && fromButton && Marionet::ActionBudget::refusedBy()) {
        // Xcode did not answer which document it shows.
        showResultBubble(pressed, BubbleState::Failed);
        return;
    }
    if (!target) {
        // A batch that Xcode stopped answering between closing the XIB and showing it again left
        // Xcode showing another file, while the apply buttons still show: a button pressed then
        // says that nothing was applied, as an empty selection does (otherwise, without an
        // Interface Builder document, nothing is shown).
        if (pressed && fromButton && !isRunningIBCommands() && xibLeftClosedByABatch()) {
            plat::log("Nothing applied: Xcode no longer shows the XIB a stopped batch closed");
            showResultBubble(pressed, BubbleState::Failed);
        }
        return;
    }
    auto service = target.openTransaction();
    try {
        const auto views = service->selectedViews();
        if (views.empty()) {
            if (pressed) showResultBubble(pressed, BubbleState::Failed);
            return;
        }
        for (const auto& view : views) queue(view);
    } catch (...) {
        if (!fromButton) throw;
        service->isCancelled = true;
        // Xcode that did not answer ended the action: the button says so.
        if (pressed && Marionet::ActionBudget::refusedBy()) showResultBubble(pressed, BubbleState::Failed);
    }
}

std::function<void(BubbleState)> ORVInspectorViewController::resultReporter(const plat::ViewPtr& control,
                                                                            bool showResult) {
    if (!showResult) return [](BubbleState) {};
    std::weak_ptr<ORVInspectorViewController> panel =
        std::static_pointer_cast<ORVInspectorViewController>(shared_from_this());
    std::weak_ptr<plat::View> weakControl = control;
    return [panel, weakControl](BubbleState state) {
        plat::DispatchQueue::main()->async([panel, weakControl, state] {
            if (!panel.lock()) return;
            showResultBubble(weakControl.lock(), state);
        });
    };
}

}  // namespace mirelo
