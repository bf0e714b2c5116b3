// The conflict check of the open design against the Interface Builder document.
#include "viewer/MireloCanvasController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cache/BundleDownloaderViewController.h"
#include "cache/OrveltDatabaseService.h"
#include "common/ORVAlertService.h"
#include "common/ShellResources.h"
#include "dispatch/Dispatch.h"
#include "foundation/Notification.h"
#include "graphics/AttributedString.h"
#include "graphics/Font.h"
#include "model/DesignFile.h"
#include "model/RGBAColorModel.h"
#include "reporting/Reporting.h"
#include "service/AuthController.h"
#include "service/MireloBundlesService.h"
#include "ui/Application.h"
#include "ui/ColorPanel.h"
#include "ui/Containers.h"
#include "ui/Cursor.h"
#include "utilities/ColorUtils.h"
#include "utilities/DateUtils.h"
#include "viewer/CanvasDrawing.h"
#include "viewer/IBViewerAdapters.h"
#include "viewer/PreviewPanelController.h"

namespace mirelo {

// ---- conflicts --------------------------------------------------------------------------------

void MireloCanvasController::showConflicts() {
    auto board = plat::Storyboard::named("ORVConflict");
    auto conflicts = board ? board->instantiate<plat::ViewController>("ConflictViewController") : nullptr;
    if (!conflicts) return;
    conflicts->view();
    conflictViewController = conflicts;
    conflictPopover->setAnimates(false);
    conflictPopover->setContentViewController(conflicts);
}

namespace {

// The canvas controller as the conflict check reaches it. The controller's outlets carry the names
// the check's interface gives its operations, so it answers through this object; the check keeps
// its manager and list with the controller itself.
class CanvasConflicts final : public ConflictsCanvas {
public:
    explicit CanvasConflicts(const std::shared_ptr<MireloCanvasController>& canvas) : canvas_(canvas) {}
    const plat::Object& canvasController() const override {
        // Only while the controller is being released can it be gone; nothing is kept then.
        static const plat::Object released;
        auto canvas = canvas_.lock();
        return canvas ? static_cast<const plat::Object&>(*canvas) : released;
    }
    std::shared_ptr<plat::View> conflictView() const override {
        auto canvas = canvas_.lock();
        return canvas ? canvas->conflictView.lock() : nullptr;
    }
    std::shared_ptr<plat::Button> conflictButton() const override {
        auto canvas = canvas_.lock();
        return canvas ? canvas->conflictButton.lock() : nullptr;
    }
    std::shared_ptr<plat::Popover> conflictPopover() const override {
        auto canvas = canvas_.lock();
        return canvas ? canvas->conflictPopover : nullptr;
    }
    LayerPtr rootLayer() const override {
        auto canvas = canvas_.lock();
        // The content controller's design, which the canvas shows.
        if (!canvas || !canvas->delegate.lock() || !canvas->projection) return nullptr;
        auto image = canvas->projection->imageView();
        return image ? image->rootLayer : nullptr;
    }
    // The check's manager holds the selection weakly: this object keeps it, one per layer view.
    std::shared_ptr<IBCanvasSelection> canvasSelection() const override {
        auto canvas = canvas_.lock();
        auto layerView = canvas && canvas->projection ? canvas->projection->canvasView.lock() : nullptr;
        if (!layerView) return nullptr;
        if (selectionOf_.lock() != layerView) {
            selection_ = ibCanvasSelection(layerView);
            selectionOf_ = layerView;
        }
        return selection_;
    }
    IBPreviewPanelPtr previewPanel() const override {
        auto canvas = canvas_.lock();
        auto content = canvas ? canvas->delegate.lock() : nullptr;
        return content ? ibPreviewPanel(std::dynamic_pointer_cast<PreviewPanelController>(content->canvasPreviewPanel()))
                       : nullptr;
    }
    std::shared_ptr<XcodeProjectPlugin> plugin() const override {
        auto canvas = canvas_.lock();
        return canvas ? canvas->mireloPlugin.lock() : nullptr;
    }
    std::shared_ptr<plat::ViewController> makeConflictViewController() override {
        auto canvas = canvas_.lock();
        if (!canvas) return nullptr;
        canvas->showConflicts();
        return canvas->conflictViewController;
    }

private:
    std::weak_ptr<MireloCanvasController> canvas_;
    mutable std::shared_ptr<IBCanvasSelection> selection_;
    mutable std::weak_ptr<LayerView> selectionOf_;
};

}  // namespace

std::shared_ptr<ConflictsCanvas> MireloCanvasController::conflictsCanvas() {
    if (!conflictsCanvas_) conflictsCanvas_ = std::make_shared<CanvasConflicts>(self());
    return conflictsCanvas_;
}

void MireloCanvasController::forgetConflicts() {
    if (!conflictsCanvas_) return;
    // The check's manager compares the root layer it was made with: the next check makes one for
    // the design now open, and a list for that manager.
    setVersionControlManager(*conflictsCanvas_, nullptr);
    setConflictViewController(*conflictsCanvas_, nullptr);
    if (auto area = conflictView.lock()) area->setHidden(true);
    setOnOff(findConflictsButton, false);
}

void MireloCanvasController::findConflictAction(const plat::ObjectPtr& sender) {
    mirelo::findConflictAction(conflictsCanvas(), sender);
}

void MireloCanvasController::showConflictsAction(const plat::ObjectPtr& sender) {
    auto view = std::dynamic_pointer_cast<plat::View>(sender);
    if (!view) return;
    if (conflictPopover->isShown()) {
        conflictPopover->close();
        return;
    }
    conflictPopover->show(view->bounds(), view, plat::RectEdge::MinY);
}

}  // namespace mirelo
