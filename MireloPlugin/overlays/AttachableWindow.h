#pragma once
// The plugin's main window as the plugin sees it: lying over Xcode's assistant editor or floating
// freely, and what the window tells the plugin that owns it.
namespace mirelo {

class OverlayWindowController;

enum class AttachState {
    attached = 0,  // over Xcode's assistant editor, following the workspace window
    detached = 1,  // an ordinary window the user moves and sizes
};

// A window controller that can lie on an Xcode window or come off it.
class AttachableWindow {
public:
    virtual ~AttachableWindow() = default;
    virtual AttachState attachState() const = 0;
    // Writing the state re-styles the window and, when it is shown, shows it again.
    virtual void setAttachState(AttachState state) = 0;
    virtual void toggleAttachment() = 0;
};

// What the plugin's main window tells the plugin that owns it. Both run on the main thread.
class OverlayWindowControllerDelegate {
public:
    virtual ~OverlayWindowControllerDelegate() = default;
    // The window is closing: the version is to be asked for again when it opens next.
    virtual void overlayWindowDidClose(OverlayWindowController& controller) = 0;
    // The window is coming to the front: its plugin becomes the active one.
    virtual void overlayWindowDidActivate(OverlayWindowController& controller) = 0;
};

}  // namespace mirelo
