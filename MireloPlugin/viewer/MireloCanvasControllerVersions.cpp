// A newer version of the open design, and the previous and next designs of the list.
#include "viewer/MireloCanvasController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cache/BundleDownloaderViewController.h"
#include "cache/OrveltDatabaseService.h"
#include "common/ORVAlertService.h"
#include "common/ShellResources.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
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

// ---- new versions -----------------------------------------------------------------------------

void MireloCanvasController::showNewVersion(const MireloBundleItemPtr& bundle) {
    // Kept for the banner: its open action downloads this bundle, its hide action drops it. A
    // second announcement while the banner is up replaces the bundle and leaves the banner in
    // place.
    updatedBundle = bundle;
    showNewVersionNotificationView();
    if (auto content = delegate.lock(); content && bundle) content->setVersionButtonTitle(bundle->info());
}

void MireloCanvasController::showNewVersionNotificationView() {
    // Asking for the view first makes it load, and loadView is what creates the banner outlet
    // tested on the next line.
    auto root = view();
    if (!newVersionNotificationView || newVersionNotificationView->superview()) return;
    const double bar = canvasMenuView ? canvasMenuView->frame().height() : 0;
    // y counts from the bottom edge, so the banner sits directly under the toolbar: with a view
    // 600 high and a toolbar of 40, y is 600 - 40 - 30 = 530, and the banner reaches up to 570.
    newVersionNotificationView->setFrame(
        plat::Rect(0, root->frame().height() - bar - kBannerHeight, root->frame().width(), kBannerHeight));
    root->addSubview(newVersionNotificationView);
}

void MireloCanvasController::actionHideNewVersionNotificationView(const plat::ObjectPtr&) {
    if (newVersionNotificationView) newVersionNotificationView->removeFromSuperview();
    updatedBundle = nullptr;
}

// Unlike hiding, opening leaves updatedBundle set; the download's closeCallback clears it once the
// download ends, whatever the outcome.
void MireloCanvasController::actionNewVersionNotificationOpen(const plat::ObjectPtr&) {
    if (newVersionNotificationView) newVersionNotificationView->removeFromSuperview();
    if (updatedBundle) downloadDesign(updatedBundle);
}

// Shared by the banner and the previous and next walk. It shows a downloader sheet, starts the
// download and leaves the rest to closeCallback, which dismisses the sheet and then opens the
// design, reports the error or does nothing on cancel.
void MireloCanvasController::downloadDesign(const MireloBundleItemPtr& bundle) {
    if (!bundle) return;
    auto content = delegate.lock();
    // Both usage events are sent as the download is asked for, so cancelled and failed downloads
    // count too.
    if (content) content->trackUsage("downloaded-bundle-xc", bundle);
    plat::reporting::AnalyticsClient::shared().track("DownloadDesign");
    auto plugin = mireloPlugin.lock();
    auto auth = plugin ? plugin->auth() : nullptr;
    auto account = auth ? auth->account() : nullptr;
    auto downloader = BundleDownloaderViewController::make(BundleDownloaderViewController::kNibName,
                                                           ShellResources::bundle(), bundle, account);
    if (!downloader) return;
    std::weak_ptr<MireloCanvasController> weak = self();
    // The downloader stores the callback, so a strong capture of it there would be a cycle that
    // keeps the sheet alive.
    std::weak_ptr<BundleDownloaderViewController> weakDownloader = downloader;
    // The outcome belongs to the session the download began in: after a log-out (and maybe the
    // next user's sign-in) it neither opens the design nor ends the session that is current then.
    const auto scope = RequestScope::ofSession("the download of design " + bundle->id.get().value_or("(none)"));
    downloader->closeCallback = [weak, weakDownloader, scope](const BundleDownloaderResult& result) {
        if (auto controller = weak.lock()) controller->updatedBundle = nullptr;
        // The sheet and the canvas are handled on main, in a later turn of its queue. The result
        // is captured by value because the reference ends with the callback.
        plat::DispatchQueue::main()->async([weak, weakDownloader, scope, result] {
            auto controller = weak.lock();
            auto sheet = weakDownloader.lock();
            // The sheet goes away before the session is checked, so it doesn't stay on screen when
            // the outcome itself is ignored.
            if (sheet)
                if (auto presenter = sheet->presentingViewController()) presenter->dismiss(sheet);
            if (!controller || !scope.admits()) return;
            auto content = controller->delegate.lock();
            switch (result.kind) {
                case BundleDownloaderResult::Case::Success:
                    if (content) content->openBundle(result.item);
                    break;
                case BundleDownloaderResult::Case::Error:
                    // An account error leads to the sign-in page through the content controller;
                    // the other errors show the shared alert, which blocks until it is answered.
                    if (result.error == BundleDownloaderError::AccountError) {
                        if (content) content->endSessionForAccountError();
                    } else {
                        controller->errorAlert->runModal();
                    }
                    break;
                case BundleDownloaderResult::Case::Cancel:
                    break;
            }
        });
    };
    downloader->view();
    presentAsSheet(downloader);
    // The callback has to be set by now, because a bundle that is already gone is reported through
    // it as a BundleError. That takes the same way as a failed download: the sheet is dismissed
    // and the alert shown.
    if (auto held = downloader->bundleRef.lock())
        downloader->startDownload(held);
    else if (downloader->closeCallback)
        downloader->closeCallback(BundleDownloaderResult::Error(BundleDownloaderError::BundleError));
}

// ---- previous and next ------------------------------------------------------------------------

void MireloCanvasController::actionGoLeft(const plat::ObjectPtr&) { openDesign(false); }
void MireloCanvasController::actionGoRight(const plat::ObjectPtr&) { openDesign(true); }

namespace {
// The index after (or before) the design of that id in the list, wrapping around.
std::optional<std::size_t> neighbourDesignIndex(const std::vector<MireloBundleItemPtr>& designs,
                                                const std::string& id, bool forward) {
    if (designs.empty()) return std::nullopt;
    for (std::size_t i = 0; i < designs.size(); ++i) {
        auto candidate = designs[i] ? designs[i]->id.get() : std::nullopt;
        // Null entries and designs without an id never match and are passed over; the first match
        // counts.
        if (!candidate || *candidate != id) continue;
        // In a list of three, forward from index 2 gives 0, and back from index 0 gives 2.
        if (forward) return i + 1 == designs.size() ? 0 : i + 1;
        return i == 0 ? designs.size() - 1 : i - 1;
    }
    return std::nullopt;
}
}  // namespace

// Moves through the list as the browser shows it now, after search and sort. Nothing happens while
// a spot's chat is visible, with fewer than two designs, or when the current design has been
// filtered out of the list and so has no neighbour.
void MireloCanvasController::openDesign(bool forward) {
    auto content = delegate.lock();
    if (!content || content->isSpotChatVisible()) return;
    auto current = currentBundleItemValue ? currentBundleItemValue->id.get() : std::nullopt;
    if (!current) return;
    auto designs = content->browserDesigns();
    if (!designs || designs->size() < 2) return;
    auto index = neighbourDesignIndex(*designs, *current, forward);
    if (!index) return;
    // Offline, the walk over designs not cached ends after one pass over the list.
    openDesignStep((*designs)[*index], forward, int(designs->size()));
}

// Opens the design from its local copy, downloads it, or, offline without a copy, goes on to the
// next one in the same direction. With designs A, B and C, none of them cached, going forward from
// A tries B, C and A with remaining 3, 2 and 1; the call with 0 then stops.
void MireloCanvasController::openDesignStep(const MireloBundleItemPtr& design, bool forward, int remaining) {
    auto content = delegate.lock();
    if (!content || !design || remaining <= 0) return;
    if (design->isExistsAtLocalPath()) {
        auto path = design->jsonPath();
        auto cached = path ? loadDesign(*path).record : std::nullopt;
        auto listed = design->date.get();
        // The date strings are compared first, so equal ones need no parsing. A copy is downloaded
        // again when both dates can be read and its own is strictly the earlier; an unreadable
        // date, or a copy newer than the listing, opens the copy as it is.
        if (cached && cached->date != listed) {
            auto cachedDate = dateFromServerString(cached->date);
            auto listedDate = dateFromServerString(listed);
            if (cachedDate && listedDate && cachedDate->secondsSince1970 < listedDate->secondsSince1970) {
                downloadDesign(design);
                return;
            }
        }
        content->openBundle(design);
        return;
    }
    if (isOnline()) {
        downloadDesign(design);
        return;
    }
    auto id = design->id.get();
    // The list is read again at each step and the place found by id, so a new search or sort can't
    // leave a stale index.
    auto designs = content->browserDesigns();
    if (!id || !designs) return;
    // With one design left in the list, that one is taken even if it isn't the design the walk
    // stands on.
    auto index = designs->size() == 1 ? std::optional<std::size_t>(0) : neighbourDesignIndex(*designs, *id, forward);
    if (index && *index < designs->size()) openDesignStep((*designs)[*index], forward, remaining - 1);
}

}  // namespace mirelo
