#pragma once
// The plugin's main window over one Xcode workspace window. Attached, it lies exactly over Xcode's
// assistant editor, which it opens and closes, and follows the workspace window; detached, it is
// an ordinary titled window and Xcode keeps its standard editor.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Marionet/XCIDEWindow.h"
#include "overlays/AttachableWindow.h"
#include "overlays/OverlayWindowController.h"

namespace mirelo {

class XcodeOverlayWindowController : public OverlayWindowController, public AttachableWindow {
public:
    // What opening, closing or following the assistant editor failed on. The description is the
    // case's name.
    class OverlayError : public std::exception {
    public:
        enum class Case { assistantClosed = 0, assistantNotFound = 1 };
        static OverlayError assistantClosed() { return OverlayError(Case::assistantClosed); }
        static OverlayError assistantNotFound() { return OverlayError(Case::assistantNotFound); }
        explicit OverlayError(Case kind) : kind_(kind) {}
        Case kind() const { return kind_; }
        const char* what() const noexcept override;
        friend bool operator==(const OverlayError& a, const OverlayError& b) { return a.kind_ == b.kind_; }

    private:
        Case kind_;
    };

    // Attached, without a delegate; build it through OverlayWindowController::make.
    explicit XcodeOverlayWindowController(std::shared_ptr<Marionet::XCIDEWindow> window);
    ~XcodeOverlayWindowController() override;
    std::string className() const override { return "XcodeOverlayWindowController"; }

    // Held weakly: the plugin owns this window.
    std::shared_ptr<OverlayWindowControllerDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<OverlayWindowControllerDelegate>& delegate);

    AttachState attachState() const override { return attachState_; }
    void setAttachState(AttachState state) override;
    void toggleAttachment() override;

    // Styles the panel for the state; a shown panel is shown again, which opens or closes the
    // assistant editor, and the workspace window is raised (on the panel's queue).
    virtual void applyAttachState();
    // Both throw OverlayError::assistantNotFound without a running Xcode, and the accessibility
    // errors of the controls they press.
    virtual void openAssistantEditor();
    virtual void closeAssistantEditor();
    // Moves the panel down, or shrinks it, until its top is 20 points below the top of its screen's
    // visible frame.
    virtual void keepBelowScreenTop();
    // Whether Xcode shows the assistant editor: always from 11.0 on; before, whether the toolbar's
    // assistant segment is a menu button. Nothing when that cannot be read.
    std::optional<bool> assistantEditorState();

    void loadWindow() override;
    // Opens (attached) or closes (detached) the assistant editor with up to three tries 0.1 s
    // apart on the current clock, then shows the panel as every overlay does. The editor changes
    // on the panel's queue, before the layout pass that shows the panel: the main thread waits for
    // no answer of Xcode's. A panel shown before shows again at once, where it was; one never shown
    // is hidden until that pass.
    void showWindow() override;
    // On main: tells the delegate and closes; then, on the panel's queue, gives Xcode back its
    // standard editor when attached.
    void close() override;
    void activateTargetApplication() override;
    bool isAttachedToTarget() const override { return attachState_ == AttachState::attached; }
    // Attached: over the assistant editor (from 12.0 from its jump bar's top, before with 4 points
    // of it left visible). Throws OverlayError::assistantClosed after closing when the assistant
    // editor went away before 11.0.
    void updateFrame(const plat::WindowPtr& panel, double x, double y, double width, double height) override;
    // Tells the delegate, then orders the panel front as every overlay does.
    void activateWindow(const plat::WindowPtr& panel, int level) override;
    // Detached, just above the toolbar button's panel of the same workspace window when there is one.
    void deactivateWindow(const plat::WindowPtr& panel, std::int64_t windowNumber) override;

    const std::shared_ptr<Marionet::XCIDEWindow>& workspaceWindow() const { return workspaceWindow_; }

    static constexpr int kAssistantTries = 3;
    static constexpr double kAssistantRetryPause = 0.1;
    // How far below the top of the visible frame a detached window's top stays.
    static constexpr double kScreenTopMargin = 20;

private:
    enum class EditorChange { forState, close };
    void showWindow(bool raise);
    // Queues the assistant editor's change on the panel's queue (the workspace window raised
    // after it when asked); passes over a change still queued.
    void changeEditor(EditorChange change, bool raise);

    std::shared_ptr<Marionet::XCIDEWindow> workspaceWindow_;
    std::atomic<std::uint64_t> editorChanges_{0};
    // A layout pass has shown the panel: shown again, it comes back at once.
    std::atomic<bool> shownBefore_{false};
    std::atomic<AttachState> attachState_{AttachState::attached};
    mutable std::mutex delegateMutex_;
    std::weak_ptr<OverlayWindowControllerDelegate> delegate_;
    std::optional<plat::NotificationCenter::Token> resizeObserver_, moveObserver_;
};

}  // namespace mirelo

template <>
struct std::hash<mirelo::XcodeOverlayWindowController::OverlayError> {
    std::size_t operator()(const mirelo::XcodeOverlayWindowController::OverlayError& e) const noexcept {
        return std::hash<int>()(int(e.kind()));
    }
};
