/*
 * Offers a released version whose text differs from the running one and downloads it if the user
 * accepts. The check hops to the main queue, where the page's flag lets one offer through, and the
 * prompt then runs modally until it is answered. An accepted download starts on a global queue
 * with a progress alert already on screen. When it ends, its completion block returns to the main
 * queue to take that alert down and report an error if there is one. The alerts shown last are
 * kept in a mutex-guarded record that lives as long as the process.
 */
#include "shell/UpdatePluginController.h"

#include <mutex>

#include "common/ORVAlertService.h"
#include "common/OrveltApplication.h"
#include "common/ProgressDialogs.h"
#include "common/ShellResources.h"
#include "dispatch/Dispatch.h"
#include "foundation/HTMLText.h"
#include "service/LoginViewController.h"
#include "shell/OrveltDownloadUpdateOperation.h"
#include "ui/Window.h"

namespace mirelo {

namespace {

// The Escape character, so the Esc key answers "Skip".
constexpr const char* kSkipKeyEquivalent = "\x1b";

// Kept for the life of the process and never destroyed: an alert's window must not outlive the
// application object at exit.
struct UpdatePromptRecord {
    std::mutex mutex;
    std::shared_ptr<plat::Alert> lastPrompt;
    std::shared_ptr<NSProgressAlert> lastProgressAlert;
    // Filled by notesController on first need, for pages that are not a LoginViewController.
    std::shared_ptr<plat::ViewController> processWideNotes;
};
UpdatePromptRecord& updatePromptRecord() {
    static auto* record = new UpdatePromptRecord();
    return *record;
}

// Builds in code what a nib file would hold and connects the owner's text and scroll views. An
// owner of another type gets an empty list and no view.
std::vector<plat::ObjectPtr> loadUpdatePluginNib(const plat::ObjectPtr& owner) {
    auto controller = std::dynamic_pointer_cast<UpdatePluginController>(owner);
    if (!controller) return {};
    const double side = LoginUpdatePrompt::kPromptAccessorySide;
    auto scroll = std::make_shared<plat::ScrollView>(plat::Rect(0, 0, side, side));
    scroll->setHasVerticalScroller(true);
    scroll->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    auto text = std::make_shared<plat::TextView>(plat::Rect(0, 0, side, side));
    text->setEditable(false);
    text->setSelectable(true);
    // At least the scroll view's height, growing with longer notes.
    text->setMinSize(plat::Size{side, side});
    scroll->setDocumentView(text);
    controller->setView(scroll);
    controller->notesTextView = text;
    // This reference is weak: it keeps nothing alive and reads null once the scroll view's owners
    // let go.
    controller->notesScrollView = scroll;
    return {scroll};
}

}  // namespace

void UpdatePluginController::registerNib() { plat::Nib::registerNib(kNibName, loadUpdatePluginNib); }

UpdatePluginController::UpdatePluginController() : plat::ViewController(kNibName) {
    // The base has only been given the name at this point, so the builder is registered before
    // notesController asks for the view.
    if (!plat::Nib::exists(kNibName)) registerNib();
}

std::shared_ptr<plat::Alert> LoginUpdatePrompt::lastPrompt() {
    std::lock_guard lock(updatePromptRecord().mutex);
    // The caller gets its own shared pointer, so the alert stays alive even if a later prompt
    // replaces it in the record.
    return updatePromptRecord().lastPrompt;
}

std::shared_ptr<NSProgressAlert> LoginUpdatePrompt::lastProgressAlert() {
    std::lock_guard lock(updatePromptRecord().mutex);
    return updatePromptRecord().lastProgressAlert;
}

std::shared_ptr<UpdatePluginController> LoginUpdatePrompt::notesController(LoginScreen& page) {
    auto* signIn = dynamic_cast<LoginViewController*>(&page);
    // A reference to the owning slot, so the assignment below stores the new controller in the
    // page or the record. An empty slot and one holding another type are both filled afresh.
    auto& slot = signIn ? signIn->updatePluginController : updatePromptRecord().processWideNotes;
    auto controller = std::dynamic_pointer_cast<UpdatePluginController>(slot);
    if (!controller) {
        controller = std::make_shared<UpdatePluginController>();
        // Called for its effect: loading the view runs the nib builder, which sets notesTextView.
        controller->view();
        slot = controller;
    }
    return controller;
}

void LoginUpdatePrompt::checkNewVersion(const std::optional<MireloVersion>& version,
                                        const std::shared_ptr<LoginScreen>& page, const std::string& runningVersion) {
    // The texts are compared for equality, not order: with "2.0" running, "2.1" is offered, and so
    // is "1.9".
    if (!version || !page || version->version == runningVersion) return;
    // The queued block must not keep a closed page alive, so it holds the page weakly. The version
    // is copied because the caller's reference need not last until the block runs.
    std::weak_ptr<LoginScreen> weak = page;
    plat::DispatchQueue::main()->async([weak, offered = *version] {
        auto target = weak.lock();
        // The first answer handled here offers it; later ones find the flag set.
        if (!target || target->isVersionChecked()) return;
        // Set before the prompt, which returns only after the user answers; an answer handled
        // meanwhile already finds the flag set.
        target->setVersionChecked(true);
        showUpdatePrompt(*target, offered);
    });
}

void LoginUpdatePrompt::showUpdatePrompt(LoginScreen& page, const MireloVersion& version) {
    if (version.version.empty()) return;
    installNonActivatingAlertGuard();
    auto alert = std::make_shared<plat::Alert>();
    alert->setMessageText(kNewVersionMessage);
    alert->setInformativeText("Version " + version.version);
    alert->setAlertStyle(plat::AlertStyle::Informational);
    alert->setIcon(ShellResources::image("big_logo"));
    if (version.notes.empty()) return;
    auto notes = notesController(page);
    auto accessory = notes->view();
    accessory->setFrameSize(plat::Size{kPromptAccessorySide, kPromptAccessorySide});
    alert->setAccessoryView(accessory);
    if (auto text = plat::htmlText(version.notes); text && notes->notesTextView) {
        notes->notesTextView->setString(*text);
        notes->notesTextView->sizeToFit();
        // The text view is reused between prompts, so a selection or scroll position left by an
        // earlier one is put back to the start.
        notes->notesTextView->setSelectedRange(plat::Range{0, 0});
        notes->notesTextView->scrollRectToVisible(plat::Rect(0, 0, 1, 1));
    }
    // The order matters: the button added first answers FirstButton, which starts the download
    // below.
    alert->addButton("Download v." + version.version);
    alert->addButton("Skip")->setKeyEquivalent(kSkipKeyEquivalent);
    {
        // Recorded before the modal run so that lastPrompt can find the alert while it is up. The
        // lock is released first, or lastPrompt would block until the user answered.
        std::lock_guard lock(updatePromptRecord().mutex);
        updatePromptRecord().lastPrompt = alert;
    }
    if (alert->runModal() == plat::ModalResponse::FirstButton) downloadUpdate(version);
}

// Returns null when the address is refused. Otherwise the returned operation is already queued and
// may be running, or even finished, when the caller gets it.
std::shared_ptr<OrveltDownloadUpdateOperation> LoginUpdatePrompt::downloadUpdate(const std::optional<MireloVersion>& version) {
    // The image is fetched from https only; anything else is no address of ours.
    if (!version || !version->url || version->url->scheme() != "https") {
        ORVAlertService::showAlert(std::nullopt, kWrongDownloadURLMessage, nullptr, plat::AlertStyle::Critical, {"OK"},
                                   false, nullptr);
        return nullptr;
    }
    auto operation = OrveltDownloadUpdateOperation::make(*version->url);
    auto alert = NSProgressAlert::initWithProgress(operation->progress);
    if (auto window = alert->window()) {
        window->center();
        window->setLevel(plat::WindowLevel::Floating + 1);
        window->makeKeyAndOrderFront();
    }
    {
        std::lock_guard lock(updatePromptRecord().mutex);
        updatePromptRecord().lastProgressAlert = alert;
    }
    std::weak_ptr<OrveltDownloadUpdateOperation> weak = operation;
    // The operation holds this block, so a strong capture of the operation would form a cycle that
    // never frees it. The alert is captured strongly to last until it is closed.
    operation->setCompletionBlock([weak, alert] {
        if (auto finished = weak.lock()) updateFailed(finished, alert);
    });
    // The block's own pointer keeps the operation alive through start, even when the caller drops
    // the result as showUpdatePrompt does.
    plat::DispatchQueue::global()->async([operation] { operation->start(); });
    return operation;
}

void LoginUpdatePrompt::updateFailed(const std::shared_ptr<OrveltDownloadUpdateOperation>& operation,
                                     const std::shared_ptr<NSProgressAlert>& alert) {
    if (!operation) return;
    // Read before the hop, so the main-queue block needs only the copied error and not the
    // operation.
    auto error = operation->error();
    plat::DispatchQueue::main()->async([alert, error] {
        // The progress alert ends whenever the operation does: cancelled, failed or downloaded.
        if (auto window = alert ? alert->window() : nullptr) {
            // A sheet has to be ended by its parent window; a free-standing window is simply taken
            // off screen.
            if (auto parent = window->sheetParent())
                parent->endSheet(window);
            else
                window->orderOut();
        }
        if (!error) return;
        ORVAlertService::showAlert(std::nullopt, error->localizedDescription(), nullptr, plat::AlertStyle::Critical,
                                   {"OK"}, false, nullptr);
    });
}

}  // namespace mirelo
