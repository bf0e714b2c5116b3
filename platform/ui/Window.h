#pragma once
// Windows, panels, screens and window controllers. Frames are in screen points from the primary
// screen's bottom left; the application keeps the on-screen order (front to back, by level).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "graphics/Image.h"
#include "ui/Event.h"
#include "ui/View.h"

namespace plat {

class Window;
class ViewController;
using WindowPtr = std::shared_ptr<Window>;

namespace WindowStyle {
constexpr unsigned Borderless = 0, Titled = 1, Closable = 2, Miniaturizable = 4, Resizable = 8, UtilityWindow = 16,
                   DocModalWindow = 64, NonactivatingPanel = 128, HUDWindow = 1 << 13, FullSizeContentView = 1 << 15;
}

namespace WindowLevel {
constexpr int Normal = 0, Floating = 3, Submenu = 3, TornOffMenu = 3, ModalPanel = 8, MainMenu = 24, Status = 25,
              PopUpMenu = 101, ScreenSaver = 1000;
}

// Modal responses.
namespace ModalResponse {
constexpr long OK = 1, Cancel = 0, Stop = -1000, Abort = -1001, Continue = -1002, FirstButton = 1000,
               SecondButton = 1001, ThirdButton = 1002;
}

// Window notifications (object: the window).
inline constexpr const char* kWindowWillCloseNotification = "NSWindowWillCloseNotification";
inline constexpr const char* kWindowDidResizeNotification = "NSWindowDidResizeNotification";
inline constexpr const char* kWindowDidMoveNotification = "NSWindowDidMoveNotification";
inline constexpr const char* kWindowWillMoveNotification = "NSWindowWillMoveNotification";
inline constexpr const char* kWindowDidBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
inline constexpr const char* kWindowDidResignKeyNotification = "NSWindowDidResignKeyNotification";
// Posted as a window comes on the screen or goes off it (ordered in or out), on the main thread.
inline constexpr const char* kWindowDidChangeOcclusionStateNotification = "NSWindowDidChangeOcclusionStateNotification";

class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual bool windowShouldClose(Window&) { return true; }
    virtual void windowWillClose(Window&) {}
    virtual void windowDidResize(Window&) {}
    virtual void windowDidMove(Window&) {}
    virtual void windowWillMove(Window&) {}
    virtual void windowDidBecomeKey(Window&) {}
    virtual void windowDidResignKey(Window&) {}
};

class Screen : public Object {
public:
    Screen(Rect frame, Rect visibleFrame, double backingScaleFactor, std::uint32_t displayID)
        : frame_(frame), visible_(visibleFrame), scale_(backingScaleFactor), displayID_(displayID) {}
    std::string className() const override { return "NSScreen"; }
    Rect frame() const { return frame_; }
    Rect visibleFrame() const { return visible_; }
    double backingScaleFactor() const { return scale_; }
    std::uint32_t displayID() const { return displayID_; }
    // {"NSScreenNumber": display id, "NSDeviceSize": ...} as the platform gives it.
    Dictionary deviceDescription() const;

    // The screens, the first holding the menu bar, its frame at the origin. One 1440 × 900
    // screen at scale 2 unless a test sets others. Setting a list puts a screen at the origin
    // first, or, without one, moves every frame so that the first screen is at the origin.
    static std::vector<std::shared_ptr<Screen>> screens();
    static void setScreens(std::vector<std::shared_ptr<Screen>> screens);
    static std::shared_ptr<Screen> mainScreen();
    // Height of the first (the primary) screen, for turning frames into top-left coordinates:
    // the one definition the window server and the accessibility model share.
    static double primaryHeight();

private:
    Rect frame_, visible_;
    double scale_;
    std::uint32_t displayID_;
};

class Window : public Object {
public:
    Window(Rect contentRect, unsigned styleMask = WindowStyle::Titled | WindowStyle::Closable | WindowStyle::Resizable);
    ~Window() override;
    std::string className() const override { return "NSWindow"; }
    WindowPtr self() { return std::static_pointer_cast<Window>(shared_from_this()); }

    // Title bar height of titled windows in the plain look.
    static constexpr double kTitleBarHeight = 22;
    static Rect frameRectForContentRect(const Rect& content, unsigned styleMask);
    static Rect contentRectForFrameRect(const Rect& frame, unsigned styleMask);
    Rect contentRectForFrameRect(const Rect& frame) const { return contentRectForFrameRect(frame, styleMask_); }

    // Geometry.
    Rect frame() const { return frame_; }
    virtual void setFrame(const Rect& frame, bool display = true, bool animate = false);
    void setFrameOrigin(Point p);
    void setFrameTopLeftPoint(Point p);
    void setContentSize(Size s);
    void center();
    std::shared_ptr<Screen> screen() const;
    Point convertPointToScreen(Point p) const { return {p.x + frame_.x(), p.y + frame_.y()}; }
    Point convertPointFromScreen(Point p) const { return {p.x - frame_.x(), p.y - frame_.y()}; }
    Rect convertRectToScreen(const Rect& r) const { return r.offsetBy(frame_.x(), frame_.y()); }

    // Content.
    const ViewPtr& contentView() const {
        attachContentView();
        return contentView_;
    }
    void setContentView(const ViewPtr& v);
    std::shared_ptr<ViewController> contentViewController() const { return contentViewController_; }
    void setContentViewController(const std::shared_ptr<ViewController>& vc);
    unsigned styleMask() const { return styleMask_; }
    void setStyleMask(unsigned m);

    // Properties.
    std::uint32_t windowNumber() const { return number_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }
    int level() const { return level_; }
    void setLevel(int level);
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double a);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(const Color& c) { background_ = c; }
    bool hasShadow() const { return hasShadow_; }
    void setHasShadow(bool s) { hasShadow_ = s; }
    bool ignoresMouseEvents() const { return ignoresMouse_; }
    void setIgnoresMouseEvents(bool i);
    unsigned collectionBehavior() const { return collectionBehavior_; }
    void setCollectionBehavior(unsigned c) { collectionBehavior_ = c; }
    const std::string& appearanceName() const { return appearance_; }
    void setAppearanceName(std::string n) { appearance_ = std::move(n); }
    bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
    void setReleasedWhenClosed(bool r) { releasedWhenClosed_ = r; }
    bool isMovable() const { return movable_; }
    void setMovable(bool m) { movable_ = m; }
    std::shared_ptr<WindowDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<WindowDelegate>& d) { delegate_ = d; }

    // Order and key state.
    bool isVisible() const { return visible_; }
    void orderFront();
    void orderBack();
    void orderOut();
    void orderFrontRegardless() { orderFront(); }
    // Above or below the window of that number (0: all windows of the level).
    void orderWindow(WindowOrderingMode place, std::uint32_t relativeTo);
    void makeKeyAndOrderFront();
    void makeKeyWindow();
    bool isKeyWindow() const;
    bool isMainWindow() const;
    virtual bool canBecomeKeyWindow() const;
    void setCanBecomeKeyWindow(bool c) { canBecomeKey_ = c; }
    // Closes without asking the delegate.
    virtual void close();
    // Asks windowShouldClose first.
    void performClose();
    // The title bar's close button, made on first use: a click closes the window as performClose
    // does, unless its target and action were replaced.
    std::shared_ptr<class Button> closeButton();
    // The user drags the window by its title bar until its origin is there: the delegate and the
    // observers of NSWindowWillMoveNotification hear of it first. The mouse-up that ends the drag is
    // the caller's to send.
    void performWindowDrag(Point origin);

    // Responders.
    // The view that takes the keys; null: the window itself (also once that view left the window).
    View* firstResponder() const;
    // The window's one field editor, shared by its text fields; made on first use when asked to.
    // The NSFieldEditor entry of a text change notification's user info.
    std::shared_ptr<class TextView> fieldEditor(bool create, const std::shared_ptr<class TextField>& forField);
    bool makeFirstResponder(const ViewPtr& v);
    // The view that takes the keys when the window comes on the screen without a first responder
    // (a window's text field, so that typing reaches it at once), as the platform's initial first
    // responder.
    ViewPtr initialFirstResponder() const { return initialFirstResponder_.lock(); }
    void setInitialFirstResponder(const ViewPtr& v) { initialFirstResponder_ = v; }
    // Tab: the next view after the first responder, in the content view's depth-first order, that
    // takes key focus (shown, enabled, editable or selectable), wrapping at the end.
    bool selectNextKeyView();

    // Child windows and sheets.
    void addChildWindow(const WindowPtr& child, WindowOrderingMode place = WindowOrderingMode::Above);
    void removeChildWindow(const WindowPtr& child);
    std::vector<WindowPtr> childWindows() const;
    WindowPtr parentWindow() const { return parent_.lock(); }
    void beginSheet(const WindowPtr& sheet, std::function<void(long)> completion = {});
    void endSheet(const WindowPtr& sheet, long response = ModalResponse::Stop);
    WindowPtr attachedSheet() const { return sheet_; }
    WindowPtr sheetParent() const { return sheetParent_.lock(); }
    bool isSheet() const { return !sheetParent_.expired(); }

    // Events: mouse events go to the view under the point (a drag and the release to the view the
    // button went down in), keys to the first responder. A click makes the window key (a panel
    // that becomes key only if needed: through a view that needs it) and brings it to the front.
    virtual void sendEvent(const EventPtr& e);
    // The end of the responder chain for a key press no view handled: offered to the content
    // view's tree as a key equivalent, as a window does with the keys its views leave.
    virtual void keyDown(const Event& e);

    // The window as drawn, frame size × scale pixels: background, title bar, content.
    Image renderImage(double scale = 1.0);
    bool savePNG(const std::string& path, double scale = 1.0);

protected:
    void postNotification(const char* name);
    // The content view made by the constructor learns its window once the window is shared.
    void attachContentView() const;

private:
    friend class Application;
    Rect frame_;
    unsigned styleMask_;
    ViewPtr contentView_;
    std::shared_ptr<ViewController> contentViewController_;
    std::uint32_t number_;
    std::string title_, identifier_, appearance_;
    int level_ = WindowLevel::Normal;
    double alpha_ = 1;
    bool opaque_ = true, hasShadow_ = true, ignoresMouse_ = false, releasedWhenClosed_ = true, movable_ = true;
    std::optional<bool> canBecomeKey_;
    unsigned collectionBehavior_ = 0;
    Color background_ = Color::windowBackground();
    std::weak_ptr<WindowDelegate> delegate_;
    bool visible_ = false;
    std::weak_ptr<View> firstResponder_, initialFirstResponder_;
    std::shared_ptr<class TextView> fieldEditor_;
    std::shared_ptr<class Button> closeButton_;
    std::vector<std::weak_ptr<Window>> children_;
    std::weak_ptr<Window> parent_;
    WindowPtr sheet_;
    std::weak_ptr<Window> sheetParent_;
    std::function<void(long)> sheetCompletion_;
    std::vector<std::weak_ptr<TrackingArea>> insideAreas_;
    std::weak_ptr<View> mouseDownView_;
    void takeClick(View& hit);
    // Enters and exits the tracking areas under the event; the views whose areas ask for mouse
    // moves and hold the pointer, which the platform sends the move to.
    std::vector<std::shared_ptr<View>> updateTracking(const Event& e);
};

class Panel : public Window {
public:
    using Window::Window;
    std::string className() const override { return "NSPanel"; }
    bool isFloatingPanel() const { return floating_; }
    void setFloatingPanel(bool f);
    bool becomesKeyOnlyIfNeeded() const { return keyOnlyIfNeeded_; }
    void setBecomesKeyOnlyIfNeeded(bool b) { keyOnlyIfNeeded_ = b; }
    bool worksWhenModal() const { return worksWhenModal_; }
    void setWorksWhenModal(bool w) { worksWhenModal_ = w; }
    bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
    void setHidesOnDeactivate(bool h) { hidesOnDeactivate_ = h; }

private:
    bool floating_ = false, keyOnlyIfNeeded_ = false, worksWhenModal_ = false, hidesOnDeactivate_ = true;
};

class WindowController : public Object {
public:
    explicit WindowController(WindowPtr window = nullptr) : window_(std::move(window)) {}
    ~WindowController() override;
    // The window comes from the nib registered under the name (the loader sets it on the owner).
    static std::shared_ptr<WindowController> withWindowNibName(const std::string& nibName);
    std::string className() const override { return "NSWindowController"; }

    const std::string& windowNibName() const { return nibName_; }
    void setWindowNibName(std::string n) { nibName_ = std::move(n); }
    // Loads the window on first use.
    WindowPtr window();
    void setWindow(const WindowPtr& w) { window_ = w; }
    bool isWindowLoaded() const { return window_ != nullptr; }
    virtual void windowDidLoad() {}
    virtual void showWindow();
    virtual void close();
    std::shared_ptr<ViewController> contentViewController();
    void setContentViewController(const std::shared_ptr<ViewController>& vc);

private:
    std::string nibName_;
    WindowPtr window_;
    bool loading_ = false;
};

}  // namespace plat
