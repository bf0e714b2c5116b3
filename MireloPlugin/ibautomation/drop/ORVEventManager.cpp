/*
 * Keeps what a drag has installed and shown, and takes it down again. stopTracking undoes the
 * tracking part and ends in clearConnection, which can also be called alone to drop just the
 * connection's visuals and overlay. Views are held weakly, so one that has gone is skipped.
 */
#include "ibautomation/drop/ORVEventManager.h"

namespace mirelo {

ORVEventManager::ORVEventManager(std::shared_ptr<ORVIDEService> ideService,
                                 const std::shared_ptr<FontInspectorDelegate>& fontProvider,
                                 MireloProjectItemPtr projectItem, MireloBundleItemPtr bundleItem, double baseline)
    : bundleItem(std::move(bundleItem)),
      projectItem(std::move(projectItem)),
      fontProvider(fontProvider),
      ideService(std::move(ideService)),
      baseline(baseline) {}

// Only the monitors are taken back here; the views and the overlay window are left to
// stopTracking.
ORVEventManager::~ORVEventManager() {
    auto& app = plat::Application::shared();
    for (const auto& token : {mouseMoveMonitor, mouseUpMonitor})
        if (token) app.removeMonitor(*token);
}

std::shared_ptr<CodeGeneratorManager> ORVEventManager::codeGenerator() {
    if (!codeGenerator_) {
        // The values are handed over once: a field replaced on the manager afterwards does not
        // reach a generator already made.
        codeGenerator_ = std::make_shared<CodeGeneratorManager>();
        codeGenerator_->fontProvider = fontProvider;
        codeGenerator_->bundleItem = bundleItem;
        codeGenerator_->ideService = ideService;
        codeGenerator_->baseline = baseline;
    }
    return codeGenerator_;
}

void ORVEventManager::stopTracking() {
    auto& app = plat::Application::shared();
    const auto moveMonitor = mouseMoveMonitor;
    const auto upMonitor = mouseUpMonitor;
    if (moveMonitor) app.removeMonitor(*moveMonitor);
    if (upMonitor) app.removeMonitor(*upMonitor);
    // Emptying the tokens keeps a second call, or the destructor, from removing the same monitor
    // twice.
    mouseMoveMonitor.reset();
    mouseUpMonitor.reset();
    // This alone makes isTracking false.
    startPoint.reset();
    if (auto line = connectionLineView.lock()) {
        line->targetStartPoint.reset();
        line->targetEndPoint.reset();
        line->setNeedsDisplay(true);
    }
    if (auto highlight = codeHighlightView.lock()) highlight->setHidden(true);
    clearConnection();
}

void ORVEventManager::clearConnection() {
    if (auto line = connectionLineView.lock()) {
        line->bubble.reset();
        line->setNeedsDisplay(true);
        line->startPoint.reset();
        line->endPoint.reset();
        line->setNeedsDisplay(true);
    }
    if (auto highlight = codeHighlightView.lock()) highlight->setHidden(true);
    if (overlayWindow) overlayWindow->orderOut();
    overlayWindow.reset();
}

}  // namespace mirelo
