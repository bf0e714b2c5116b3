/*
 * Keeps one overlay panel in step with one Xcode workspace window, either fitted over the
 * assistant editor or standing free as a titled window. Showing, toggling and closing touch the
 * panel on the main thread, while the presses in Xcode go through changeEditor to the panel's
 * queue, ahead of the layout pass that places the panel with updateFrame. The attach state, the
 * shown flag and the change counter are atomics because both sides use them; the delegate has a
 * mutex. From 11.0 on Xcode is driven by its menus and the editor's own close button, before that
 * by the toolbar's radio group.
 */
#include "overlays/XcodeOverlayWindowController.h"

#include "Marionet/ActionBudget.h"
#include "Marionet/XCMenu.h"
#include "Marionet/XCToolbar.h"
#include "clock/Clock.h"
#include "dispatch/WorkSession.h"
#include "overlays/ToolbarButtonOverlayWindowController.h"
#include "ui/Workspace.h"

namespace mirelo {

namespace {

using Marionet::MenuName;
using Marionet::ToolbarEditorRadioButton;

// Runs on main and waits; inline when already there.
void onMain(const std::function<void()>& block) {
    // A sync onto the main queue from the main thread would wait for itself for ever, hence the
    // inline call.
    if (plat::isMainThread()) block();
    else plat::DispatchQueue::main()->sync(block);
}

constexpr unsigned kDetachedStyle = plat::WindowStyle::Titled | plat::WindowStyle::Closable |
                                    plat::WindowStyle::Resizable | plat::WindowStyle::NonactivatingPanel;

// From 11.0 on Xcode opens the assistant editor from its menus; from 12.0 on it sits below its own
// jump bar.
constexpr const char* kMenuAssistantRelease = "11.0";
constexpr const char* kJumpBarRelease = "12.0";
constexpr double kAssistantInset = 4;

void styleForState(plat::Window& panel, AttachState state) {
    const bool detached = state == AttachState::detached;
    if (detached) {
        // A mask left on the layer would go on clipping the content of the titled window.
        if (auto& layer = panel.contentView()->layer()) layer->mask.reset();
        panel.setStyleMask(kDetachedStyle);
        panel.setHasShadow(true);
    } else {
        panel.setStyleMask(plat::WindowStyle::NonactivatingPanel);
        panel.setHasShadow(false);
    }
    // Attached, the place of the panel comes from updateFrame, so the user may drag it only when
    // detached.
    panel.setMovable(detached);
}

// Two window objects can stand for one window on screen, so different pointers are compared by
// their accessibility elements. A missing object or element matches nothing, except that two null
// pointers count as equal.
bool sameWindow(const std::shared_ptr<Marionet::AXOverlaidWindow>& a,
                const std::shared_ptr<Marionet::AXOverlaidWindow>& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    auto ea = a->element(), eb = b->element();
    return ea && eb && plat::ax::AXUIElement::equal(ea, eb);
}

}  // namespace

const char* XcodeOverlayWindowController::OverlayError::what() const noexcept {
    switch (kind_) {
        case Case::assistantClosed:
            return "assistantClosed";
        case Case::assistantNotFound:
            return "assistantNotFound";
    }
    return "OverlayError";
}

// The base takes a copy and is initialised first, so the move into the member cannot empty the
// pointer it receives.
XcodeOverlayWindowController::XcodeOverlayWindowController(std::shared_ptr<Marionet::XCIDEWindow> window)
    : OverlayWindowController(window), workspaceWindow_(std::move(window)) {}

XcodeOverlayWindowController::~XcodeOverlayWindowController() {
    auto& center = plat::NotificationCenter::defaultCenter();
    // The tokens are empty when loadWindow never ran.
    if (resizeObserver_) center.removeObserver(*resizeObserver_);
    if (moveObserver_) center.removeObserver(*moveObserver_);
}

std::shared_ptr<OverlayWindowControllerDelegate> XcodeOverlayWindowController::delegate() const {
    std::lock_guard lock(delegateMutex_);
    // The strong pointer returned keeps the delegate alive for the caller after the mutex is
    // released; it is null once the delegate is gone.
    return delegate_.lock();
}

void XcodeOverlayWindowController::setDelegate(const std::shared_ptr<OverlayWindowControllerDelegate>& delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = delegate;
}

void XcodeOverlayWindowController::setAttachState(AttachState state) {
    // Stored before it is applied: both the styling and the queued editor change read the member.
    attachState_ = state;
    applyAttachState();
}

void XcodeOverlayWindowController::toggleAttachment() {
    setAttachState(attachState_ == AttachState::attached ? AttachState::detached : AttachState::attached);
}

void XcodeOverlayWindowController::applyAttachState() {
    resetLastSpace();
    bool visible = false;
    onMain([&] {
        if (!isWindowLoaded()) return;
        auto panel = window();
        styleForState(*panel, attachState_);
        visible = panel->isVisible();
    });
    // A hidden or unbuilt panel stops here: the state is kept, and Xcode's editor stays as it is
    // until the next show.
    if (!visible) return;
    // The user's toggle: Xcode's editor changes and its window is raised on the panel's queue.
    showWindow(true);
}

void XcodeOverlayWindowController::loadWindow() {
    OverlayWindowController::loadWindow();
    auto panel = window();
    panel->setIgnoresMouseEvents(false);
    // A state set before the panel was built holds for it too.
    if (attachState_ == AttachState::detached) styleForState(*panel, attachState_);
    // The notification centre keeps the handler, so a strong pointer in it would keep the
    // controller alive and its destructor, which removes the observers, would never run.
    std::weak_ptr<XcodeOverlayWindowController> weak =
        std::static_pointer_cast<XcodeOverlayWindowController>(self());
    auto windowDidMove = [weak](const plat::Notification&) {
        if (auto controller = weak.lock()) controller->keepBelowScreenTop();
    };
    auto& center = plat::NotificationCenter::defaultCenter();
    resizeObserver_ =
        center.addObserver(plat::kWindowDidResizeNotification, panel.get(), plat::DispatchQueue::main(), windowDidMove);
    moveObserver_ =
        center.addObserver(plat::kWindowDidMoveNotification, panel.get(), plat::DispatchQueue::main(), windowDidMove);
}

void XcodeOverlayWindowController::showWindow() { showWindow(false); }

void XcodeOverlayWindowController::showWindow(bool raise) {
    // A panel shown before comes back at once where it was; one never shown shows once the layout
    // pass has put it over the editor.
    onMain([this] {
        if (shownBefore_ && isWindowLoaded()) window()->orderFront();
        else hide();
    });
    // Queued before the base queues its layout: updateFrame leaves the panel unplaced while there
    // is no assistant editor.
    changeEditor(EditorChange::forState, raise);
    OverlayWindowController::showWindow();
}

void XcodeOverlayWindowController::close() {
    onMain([this] {
        if (auto d = delegate()) d->overlayWindowDidClose(*this);
        OverlayWindowController::close();
        // Detached, the standard editor was already asked for when the panel was shown, so there
        // is nothing to give back.
        if (attachState_ == AttachState::attached) changeEditor(EditorChange::close, false);
    });
}

void XcodeOverlayWindowController::changeEditor(EditorChange change, bool raise) {
    // On the panel's queue, before the layout passes queued after it: opening or closing Xcode's
    // assistant editor waits for Xcode's answers, as slow as they come, and the main thread for
    // none of them. A later show, close or attach decides what Xcode shows, so a change still
    // waiting when one comes is passed over.
    std::weak_ptr<XcodeOverlayWindowController> weak =
        std::static_pointer_cast<XcodeOverlayWindowController>(self());
    // Each request takes the next number. If a show takes 5 and a close takes 6 before the first
    // block runs, block 5 finds 6 in the counter and returns, its raise included.
    const std::uint64_t request = ++editorChanges_;
    queue()->async([weak, request, change, raise] {
        auto self = weak.lock();
        if (!self || self->editorChanges_ != request) return;
        // One action on Xcode: a hung Xcode costs it one time-out.
        Marionet::ActionBudget action;
        // The attach state is read when the block runs, not when it was queued; a close request
        // closes the editor whatever the state.
        const bool open = change == EditorChange::forState && self->attachState_ == AttachState::attached;
        for (int attempt = 1;; ++attempt) {
            try {
                if (open) self->openAssistantEditor();
                else self->closeAssistantEditor();
                break;
            } catch (const std::exception&) {
                // The pause follows every failed try, the last one too, so three failures spend
                // 0.3 seconds here besides the waiting for Xcode.
                plat::clock().sleep(kAssistantRetryPause);
                if (attempt == kAssistantTries || plat::workEnded()) break;
            }
        }
        if (raise) {
            try {
                if (self->workspaceWindow_) self->workspaceWindow_->raise();
            } catch (const std::exception&) {
            }
        }
        // Xcode that did not answer is named to the user.
        if (auto pid = Marionet::ActionBudget::refusedBy()) Marionet::ActionBudget::reportRefusal(pid);
    });
}

// Does nothing when the application cannot be found, was the last one activated or is already
// active; otherwise the layout is updated before the application comes forward.
void XcodeOverlayWindowController::activateTargetApplication() {
    std::optional<plat::RunningApplication> running;
    try {
        if (workspaceWindow_) running = workspaceWindow_->runningApplication();
    } catch (const std::exception&) {
    }
    if (!running) return;
    auto last = lastActivatedApp();
    if (last && last->processIdentifier == running->processIdentifier) return;
    if (running->active) return;
    updateLayout(true);
    plat::Workspace::shared().activate(running->processIdentifier);
}

// Three answers that updateFrame treats differently: true places the panel, false closes it, and
// nothing skips the pass, so a failed read never closes the panel.
std::optional<bool> XcodeOverlayWindowController::assistantEditorState() {
    if (!workspaceWindow_) return std::nullopt;
    Marionet::ActionBudget action;  // joins the pass or action that asks
    if (workspaceWindow_->applicationVersionIsGreaterThanOrEqualTo(kMenuAssistantRelease)) return true;
    try {
        auto segment = workspaceWindow_->toolbar()->radioGroup()->item(ToolbarEditorRadioButton::assistant);
        return segment->role() == "AXMenuButton";
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void XcodeOverlayWindowController::updateFrame(const plat::WindowPtr& panel, double x, double y, double width,
                                               double height) {
    if (attachState_ != AttachState::attached || !workspaceWindow_) return;
    auto shown = assistantEditorState();
    if (!shown) return;
    if (!*shown) {
        close();
        throw OverlayError::assistantClosed();
    }
    auto& ide = *workspaceWindow_;
    auto editor = ide.assistantEditor();
    if (!ide.hasAssistantEditor()) return;
    plat::Rect E;
    try {
        E = editor->frame();
    } catch (const std::exception&) {
        return;
    }
    const plat::Rect W = ide.frame();
    double inset = kAssistantInset;
    if (ide.applicationVersionIsGreaterThanOrEqualTo(kJumpBarRelease)) {
        const plat::Rect J = editor->jumpBar()->frame();
        // The height grows before the origin moves, since the difference needs the old origin.
        // With the editor at y 200, height 600, and the jump bar at y 170, the result is y 170,
        // height 630.
        E.size.height += E.y() - J.y();
        E.origin.y = J.y();
        inset = 0;
    }
    // Takes the offset between Xcode's reported window frame and the frame passed in off the
    // editor's frame. With W.x 110, x 100, equal widths, and an editor at x 600, width 500, inset
    // 4, the panel gets x 594 and width 496: the inset moves only the left edge.
    const double dx = W.x() - x, dy = W.y() - y, dw = W.width() - width, dh = W.height() - height;
    OverlayWindowController::updateFrame(panel, E.x() - dx + inset, E.y() - dy, E.width() - dw - inset,
                                         E.height() - dh);
}

void XcodeOverlayWindowController::activateWindow(const plat::WindowPtr& panel, int level) {
    if (auto d = delegate()) d->overlayWindowDidActivate(*this);
    OverlayWindowController::activateWindow(panel, level);
    shownBefore_ = true;
}

void XcodeOverlayWindowController::deactivateWindow(const plat::WindowPtr& panel, std::int64_t windowNumber) {
    shownBefore_ = true;
    if (attachState_ == AttachState::detached) {
        // The first toolbar button panel of the same workspace window replaces the window number
        // passed in; without one the given number stands.
        for (const auto& w : plat::Application::shared().windows()) {
            auto button = ToolbarButtonOverlayWindowController::owning(w);
            if (button && sameWindow(button->ideWindow(), ideWindow()))
                return OverlayWindowController::deactivateWindow(panel, w->windowNumber());
        }
    }
    OverlayWindowController::deactivateWindow(panel, windowNumber);
}

void XcodeOverlayWindowController::openAssistantEditor() {
    auto running = workspaceWindow_ ? workspaceWindow_->runningApplication() : std::nullopt;
    if (!running) throw OverlayError::assistantNotFound();
    auto& ide = *workspaceWindow_;
    if (ide.applicationVersionIsGreaterThanOrEqualTo(kMenuAssistantRelease)) {
        // An editor already open counts as success, so a retry does not open a second one.
        if (ide.hasAssistantEditor()) return;
        // Menu commands act on the front window, so Xcode and this workspace window come forward
        // before the press. A failed raise does not stop the attempt.
        plat::Workspace::shared().activate(running->processIdentifier);
        try {
            ide.raise();
        } catch (const std::exception&) {
        }
        auto bar = ide.app()->menu();
        auto assistant = bar->menuItem(MenuName::editor)->menu()->menuItem(MenuName::assistant);
        bool enabled = false;
        try {
            enabled = assistant->isEnabled();
        } catch (const std::exception&) {
        }
        // An assistant item that is disabled, or whose state cannot be read, leads to the Editor
        // item under File, New instead.
        if (enabled) assistant->press();
        else bar->menuItem(MenuName::file)->menu()->menuItem(MenuName::new_)->menu()->menuItem(MenuName::editor)->press();
        return;
    }
    auto segment = ide.toolbar()->radioGroup()->item(ToolbarEditorRadioButton::assistant);
    if (!segment->isSelected()) segment->press();
}

void XcodeOverlayWindowController::closeAssistantEditor() {
    auto running = workspaceWindow_ ? workspaceWindow_->runningApplication() : std::nullopt;
    if (!running) throw OverlayError::assistantNotFound();
    auto& ide = *workspaceWindow_;
    if (ide.applicationVersionIsGreaterThanOrEqualTo(kMenuAssistantRelease)) {
        // Without an assistant editor there is nothing to press, and the call ends as a success.
        if (ide.hasAssistantEditor()) ide.assistantEditor()->closeEditorButton()->press();
        return;
    }
    auto segment = ide.toolbar()->radioGroup()->item(ToolbarEditorRadioButton::standard);
    if (!segment->isSelected()) segment->press();
}

// Runs after each move or resize of the panel. The frame it sets ends exactly at the limit, so the
// notification that follows finds nothing more to correct.
void XcodeOverlayWindowController::keepBelowScreenTop() {
    if (!isWindowLoaded()) return;
    auto panel = window();
    auto screen = panel->screen();
    if (!screen) return;
    const plat::Rect V = screen->visibleFrame();
    const plat::Rect P = panel->frame();
    const double limit = V.maxY() - kScreenTopMargin;
    if (!(P.maxY() > limit)) return;
    const double overflow = P.maxY() - limit;
    plat::Rect next = P;
    // With a visible frame from 0 to 900 the limit is 880. A panel at y 300, height 600, overflows
    // by 20 and moves to y 280. One at y 10, height 890, has no room to move down by 20, so it
    // gets y 0 and height 880.
    if (V.y() + overflow < P.y()) {
        next.origin.y = P.y() - overflow;
    } else {
        next.origin.y = V.y();
        next.size.height = limit - V.y();
    }
    panel->setFrame(next, false);
}

}  // namespace mirelo
