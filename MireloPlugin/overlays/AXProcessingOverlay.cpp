/*
 * Covers the editor area of a workspace window with a panel that shows processing content.
 * loadWindow builds and registers the panel, updateFrame fits it to the editor group, and
 * activateWindow gives it a level and a place in the window order.
 */
#include "overlays/AXProcessingOverlay.h"

#include "Marionet/XCEditorGroup.h"
#include "windowserver/WindowServer.h"

namespace mirelo {

// The base class gets its copy first, as bases are built before members, so the pointer can then
// be moved into the member.
AXProcessingOverlay::AXProcessingOverlay(std::shared_ptr<Marionet::XCIDEWindow> window)
    : OverlayWindowController(window), workspaceWindow_(std::move(window)) {}

// The 300-point frame and the desktop level are only starting values; updateFrame and
// activateWindow set others.
void AXProcessingOverlay::loadWindow() {
    const plat::Rect frame(0, 0, 300, 300);
    auto panel = std::make_shared<plat::Panel>(frame, plat::WindowStyle::NonactivatingPanel);
    panel->setOpaque(false);
    panel->setAlphaValue(1.0);
    panel->setHasShadow(false);
    panel->setIgnoresMouseEvents(false);
    panel->setContentView(makeProcessingContent(frame));
    panel->setFrame(frame, false);
    panel->setLevel(plat::ws::windowLevelForKey(plat::ws::LevelKey::desktop));
    panel->setBackgroundColor(plat::Color::rgb(1, 1, 1, 1));
    panel->setMovable(false);
    panel->setCollectionBehavior(CollectionBehavior::MoveToActiveSpace | CollectionBehavior::Transient |
                                 CollectionBehavior::FullScreenAuxiliary);
    panel->setHidesOnDeactivate(false);
    panel->setStyleMask(plat::WindowStyle::NonactivatingPanel);
    setWindow(panel);
    registerOverlayWindow(panel);
}

// Moves and resizes the editor's frame by the difference between the window's own frame and the
// given one. With the window at x 100, x given as 110 and the editor at 300, the panel goes to
// 310.5.
void AXProcessingOverlay::updateFrame(const plat::WindowPtr& panel, double x, double y, double width,
                                      double height) {
    plat::Rect E = workspaceWindow_->editorGroup()->frame();
    plat::Rect W = workspaceWindow_->frame();
    OverlayWindowController::updateFrame(panel, E.x() - (W.x() - x) + 0.5, E.y() - (W.y() - y),
                                         E.width() - (W.width() - width), E.height() - (W.height() - height));
}

void AXProcessingOverlay::activateWindow(const plat::WindowPtr& panel, int level) {
    panel->setLevel(level);
    panel->setCollectionBehavior(CollectionBehavior::MoveToActiveSpace | CollectionBehavior::Transient |
                                 CollectionBehavior::FullScreenAuxiliary);
    auto& application = plat::Application::shared();
    plat::WindowPtr reference;
    // The first other window at this level or above becomes the reference, and the panel goes just
    // below it.
    for (auto& w : application.windows()) {
        // Below itself means nothing: the panel, just given the level, is never its own reference.
        if (w == panel) continue;
        if (w->level() >= level) {
            reference = w;
            break;
        }
    }
    // The key window is the fallback and may be the panel itself, hence the second check; with no
    // usable reference the panel goes to the front.
    if (!reference) reference = application.keyWindow();
    if (reference && reference != panel) panel->orderWindow(plat::WindowOrderingMode::Below, reference->windowNumber());
    else panel->orderFront();
}

}  // namespace mirelo
