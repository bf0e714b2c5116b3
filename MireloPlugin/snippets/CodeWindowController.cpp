/*
 * Shows a controller's view in a window of its own and blocks the caller until that modal session
 * stops. There are two ways out: the window's closing is observed and stops the session, and
 * closeModalWindow ends it from code after dropping that observer. The static helpers build the
 * read-only text view, fill it and copy its text.
 */
#include "snippets/CodeWindowController.h"

#include "dispatch/Dispatch.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/Pasteboard.h"

namespace mirelo {

// The notification centre is shared and outlives the controller, so the observation must be
// withdrawn here.
CodeWindowController::~CodeWindowController() { removeWindowObserver(); }

// Can be called repeatedly: the token is cleared after use, so a second call does nothing.
void CodeWindowController::removeWindowObserver() {
    if (windowObserver) plat::NotificationCenter::defaultCenter().removeObserver(*windowObserver);
    windowObserver.reset();
}

void CodeWindowController::runInModalWindow(const std::string& title) {
    auto content = view();
    auto window = std::make_shared<plat::Window>(plat::Rect(plat::Point{}, content->frame().size));
    window->setContentViewController(self());
    window->setTitle(title);
    window_ = window;
    // Drops an observation left from an earlier run before its token is overwritten.
    removeWindowObserver();
    // The centre keeps the callback, so a strong pointer in it would keep the controller alive.
    // Stopping the session does not need the controller and happens even when the lock fails.
    std::weak_ptr<CodeWindowController> weak = std::static_pointer_cast<CodeWindowController>(shared_from_this());
    windowObserver = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kWindowWillCloseNotification, window.get(), plat::DispatchQueue::main(), [weak](const plat::Notification&) {
            plat::Application::shared().stopModal();
            if (auto self = weak.lock()) self->removeWindowObserver();
        });
    window->center();
    // Blocks here, so the observer has to be in place before.
    plat::Application::shared().runModalForWindow(window);
    window_.reset();
}

void CodeWindowController::closeModalWindow() {
    // Comes first, so that closing the window below can not stop a session through the observer as
    // well.
    removeWindowObserver();
    // Asks whether the view is loaded, as view() could otherwise create it only to find no window.
    auto window = isViewLoaded() ? view()->window() : nullptr;
    if (!window) return;
    if (auto parent = window->sheetParent()) {
        parent->endSheet(window);
    } else {
        window->orderOut();
        plat::Application::shared().stopModal();
    }
}

std::shared_ptr<plat::TextView> CodeWindowController::addCodeTextView(plat::View& root, const plat::Rect& frame) {
    auto scroll = std::make_shared<plat::ScrollView>(frame);
    scroll->setHasVerticalScroller(true);
    auto textView = std::make_shared<plat::TextView>(plat::Rect(plat::Point{}, scroll->contentSize()));
    textView->setEditable(false);
    // Keeps the text view as large as the visible area when sizeToFit meets short code.
    textView->setMinSize(scroll->contentSize());
    scroll->setDocumentView(textView);
    root.addSubview(scroll);
    return textView;
}

void CodeWindowController::showCode(plat::TextView& textView, plat::AttributedString code) {
    textView.setAttributedString(std::move(code));
    textView.sizeToFit();
    // Scrolls last, because the new text has changed the view's size.
    textView.scrollRectToVisible(plat::Rect(0, 0, 1, 1));
}

void CodeWindowController::copyPlainText(const plat::TextView& textView) {
    auto board = plat::Pasteboard::general();
    board->declareTypes({plat::PasteboardType::String});
    board->setString(textView.string(), plat::PasteboardType::String);
}

}  // namespace mirelo
