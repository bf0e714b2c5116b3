// The canvas's spots: showing, adding and loading them, the unread bubble.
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

namespace {

// The unread badge wears this colour while a spot request runs; loadSpots sets it, and the end of
// the request's scope puts red back.
const char* const kLoadingBadgeColor = "#D3A5B5";

}  // namespace

// ---- spots ------------------------------------------------------------------------------------

bool MireloCanvasController::isOnline() const {
    // A plugin that is already gone counts as offline, so callers show the offline alert instead
    // of starting a request.
    auto plugin = mireloPlugin.lock();
    return plugin && plugin->isServiceReachable();
}

void MireloCanvasController::showCanvasAlert(const std::string& message) {
    ORVAlertService::showAlert(std::nullopt, message, nullptr, plat::AlertStyle::Critical, {"OK"}, false, nullptr);
}

// Cancels the session's data tasks; its download tasks are handed over too, but the unnamed
// parameter leaves them running.
void MireloCanvasController::cancelSpotRequests() {
    spotsUrlSession->getTasks([](std::vector<std::shared_ptr<plat::URLSessionDataTask>> data,
                                 std::vector<std::shared_ptr<plat::URLSessionDownloadTask>>) {
        for (const auto& task : data)
            if (task) task->cancel();
    });
}

// The slot is made once and reads the current design again at each check, so it needs no update
// when another design opens. Its subject is the design's `bundle` value, the same one loadSpots
// sends as the design id; the previous and next walk compares `id` instead.
std::shared_ptr<SubjectSlot> MireloCanvasController::shownDesign() {
    if (!shownDesign_) {
        // The controller owns the slot, so a strong capture in the slot's closure would keep the
        // controller alive for good.
        std::weak_ptr<MireloCanvasController> weak = self();
        // The window sets the design it opens on the canvas: each check on main follows it.
        shownDesign_ = SubjectSlot::make("design", [weak]() -> std::optional<std::string> {
            auto controller = weak.lock();
            auto design = controller ? controller->currentBundleItemValue : nullptr;
            return design ? design->bundle.get() : std::nullopt;
        });
    }
    return shownDesign_;
}

void MireloCanvasController::showSpotsAction(const plat::ObjectPtr& sender) {
    if (!isOn(sender)) {
        setOnOff(showSpotsButton, false);
        setOnOff(addSpotButton, false);
        if (auto add = addSpotButton.lock()) add->setHidden(true);
        // Both flags live on the layer view, which shows the change once it is redrawn.
        if (auto canvas = layerView()) {
            canvas->addSpotMode = canvas->hasSpotsDisplayed = false;
            canvas->redraw();
        }
        return;
    }
    if (auto add = addSpotButton.lock()) add->setHidden(false);
    if (isOnline()) {
        // The state is set before loadSpots because loadSpots puts it back to none when nobody is
        // logged in; the other order would overwrite that with spot.
        setState(MireloCanvasState::spot);
        loadSpots();
        return;
    }
    setState(MireloCanvasState::none);
    showCanvasAlert(kCanvasOfflineMessage);
}

void MireloCanvasController::addSpotAction(const plat::ObjectPtr& sender) {
    if (!isOn(sender)) {
        // Switching adding off falls back to spot, not none, so the canvas stays in spot mode.
        setState(MireloCanvasState::spot);
        return;
    }
    if (!isOnline()) {
        setState(MireloCanvasState::none);
        showCanvasAlert(kCanvasOfflineMessage);
        return;
    }
    // Coming from none or ruler the spots still have to be fetched; from spot or addSpot no second
    // request is started.
    if (state_ != MireloCanvasState::spot && state_ != MireloCanvasState::addSpot) loadSpots();
    setState(MireloCanvasState::addSpot);
}

void MireloCanvasController::loadSpots() {
    auto plugin = mireloPlugin.lock();
    auto auth = plugin ? plugin->auth() : nullptr;
    if (!auth || !auth->account()) {
        setState(MireloCanvasState::none);
        showCanvasAlert("Please log in to load annotations.");
        return;
    }
    auto design = currentBundleItemValue;
    auto designId = design ? design->bundle.get() : std::nullopt;
    if (!designId) return;
    // The checks that can return early stand above this line. From here the badge and the spots
    // button are locked and the spinner runs, and the scope's whenEnded handler below is what
    // undoes it. A new early return placed after this line would leave them locked.
    spotBubbleView->enabled = false;
    spotBubbleView->color = NSColor::fromHexString(kLoadingBadgeColor);
    spotBubbleView->setNeedsDisplay(true);
    if (auto button = showSpotsButton.lock()) button->setEnabled(false);
    // Empties the panel's list, so the spots of the design shown before don't stand there while
    // the new ones load.
    if (auto panel = previewPanel()) panel->setSpots({});
    if (auto spinner = progressIndicator.lock()) {
        spinner->setHidden(false);
        spinner->startAnimation();
    }
    // The project is read here, on main: the completion runs on the session's queue.
    auto content = delegate.lock();
    auto project = content ? content->openProject() : nullptr;
    std::optional<std::string> projectId = project ? std::optional<std::string>(project->id) : std::nullopt;
    std::weak_ptr<MireloCanvasController> weak = self();
    // The closures outlive this call, so they take their own copies of the design id and project
    // id and never look at what is open when the reply comes.
    const std::string id = *designId;
    // Asked for the design shown now: another design's spot requests end here. The canvas's own
    // controls come back when the request ends, whatever its reply, also when it is dropped.
    const auto scope = shownDesign()->scope("the spots of design " + id).whenEnded([weak] {
        auto controller = weak.lock();
        if (!controller) return;
        controller->spotBubbleView->enabled = true;
        controller->spotBubbleView->color = plat::Color::red();
        controller->spotBubbleView->setNeedsDisplay(true);
        if (auto button = controller->showSpotsButton.lock()) button->setEnabled(true);
        if (auto spinner = controller->progressIndicator.lock()) {
            spinner->stopAnimation();
            spinner->setHidden(true);
        }
    });
    // Makes the scope the ambient one while receiveSpots starts the request; spotsHandler picks it
    // up again through RequestScope::ambient. The guard needs its name: an unnamed temporary would
    // be destroyed at the end of this statement, before the request starts.
    RequestScope::Use use(scope);
    receiveSpots(id, auth->account(), spotsUrlSession,
                 [weak, id, projectId](MireloSpotsCollectionPtr spots, std::optional<plat::Error> error) {
                     spotsHandler(std::move(spots), std::move(error), weak, id, projectId);
                 });
}

void MireloCanvasController::spotsHandler(MireloSpotsCollectionPtr spots, std::optional<plat::Error> error,
                                          std::weak_ptr<MireloCanvasController> weak, const std::string& designId,
                                          std::optional<std::string> projectId) {
    // With the canvas gone there is nothing to show, and the database sync below is skipped as
    // well.
    if (!weak.lock()) return;
    const auto scope = RequestScope::ambient("the spots of design " + designId);
    // A reply, or a request that was never sent (no address, no token): the controls come back.
    scope.end();
    if (error) {
        // This handler runs on the request's queue, while state_ and the views belong to main, so
        // each change to them goes through scope.onMain.
        scope.onMain([weak] {
            auto controller = weak.lock();
            if (!controller) return;
            // A failed load takes the canvas out of the two spot modes; if the user has meanwhile
            // turned to the ruler, that state stays.
            if (controller->state_ == MireloCanvasState::spot || controller->state_ == MireloCanvasState::addSpot)
                controller->setState(MireloCanvasState::none);
        });
        return;
    }
    // Neither error nor spots: the controls are already back, and the state and the panel are left
    // as they are.
    if (!spots) return;
    scope.onMain([weak, spots] {
        auto controller = weak.lock();
        if (!controller) return;
        if (auto panel = controller->previewPanel()) panel->setSpots(spots->array);
        // The user may have pressed the add button while the load ran; addSpot is kept then, and
        // any other state becomes spot.
        if (controller->state_ != MireloCanvasState::addSpot) controller->setState(MireloCanvasState::spot);
        if (auto canvas = controller->layerView()) canvas->redraw();
    });
    // The sync files spots under a project, so a design opened without one is shown but not
    // synced.
    if (!projectId) return;
    // Runs outside scope.onMain, on the request's queue, with the ids captured at the start. It
    // therefore files the spots under the design asked for, even if another is on the canvas by
    // now. Null spots and spots without an id are left out; with none left, an empty list is still
    // passed on.
    std::vector<std::string> ids;
    for (const auto& spot : spots->array)
        if (spot && !spot->id.empty()) ids.push_back(spot->id);
    OrveltDatabaseService::syncSpots(*projectId, designId, ids);
}

// Puts the badge over the spots button when the content controller's open design has at least one
// message. A count of 0 adds nothing, but doesn't take away a badge already there; hideBubble does
// that.
void MireloCanvasController::showSpotsBubble() {
    auto content = delegate.lock();
    auto design = content ? content->openDesign() : nullptr;
    auto button = showSpotsButton.lock();
    if (!design || design->messagesCount.load() < 1 || !button) return;
    // Already on this button: adding it again is needless, so repeated calls are harmless.
    if (spotBubbleView->superview() == button.get()) return;
    spotBubbleView->setFrame(button->bounds());
    button->addSubview(spotBubbleView);
}

void MireloCanvasController::hideBubble() {
    // Views may be touched on main only. A call from another thread queues itself there and
    // returns at once, so the badge can still be visible when the caller goes on.
    if (!plat::isMainThread()) {
        std::weak_ptr<MireloCanvasController> weak = self();
        plat::DispatchQueue::main()->async([weak] {
            if (auto controller = weak.lock()) controller->hideBubble();
        });
        return;
    }
    if (spotBubbleView->superview()) spotBubbleView->removeFromSuperview();
}

}  // namespace mirelo
