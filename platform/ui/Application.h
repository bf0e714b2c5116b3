#pragma once
// The application object: delegate hooks, the main run loop, modal sessions that nest the run
// loop, windows in screen order, the current event and event monitors.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Notification.h"
#include "ui/Event.h"
#include "ui/Window.h"

namespace plat {

class Menu;

inline constexpr const char* kApplicationWillFinishLaunchingNotification = "NSApplicationWillFinishLaunchingNotification";
inline constexpr const char* kApplicationDidFinishLaunchingNotification = "NSApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "NSApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationDidResignActiveNotification = "NSApplicationDidResignActiveNotification";

// NSApplicationPresentationOptions bits.
namespace PresentationOptions {
constexpr unsigned Default = 0, AutoHideDock = 1, HideDock = 2, AutoHideMenuBar = 4, HideMenuBar = 8;
}

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching(const Notification&) {}
    virtual void applicationDidFinishLaunching(const Notification&) {}
    virtual bool applicationShouldTerminate() { return true; }
    virtual void applicationWillTerminate(const Notification&) {}
    virtual void applicationDidBecomeActive(const Notification&) {}
    virtual void applicationDidResignActive(const Notification&) {}
};

// A modal session begun for a window.
struct ModalSession {
    std::weak_ptr<Window> window;
    long response = ModalResponse::Continue;
    bool ended = false;
};
using ModalSessionPtr = std::shared_ptr<ModalSession>;

class Application : public Object {
public:
    Application();
    ~Application() override;
    std::string className() const override { return "NSApplication"; }

    // The process's application object (made on first use); a subclass may be installed first.
    static Application& shared();
    static std::shared_ptr<Application> sharedPtr();
    static void setShared(std::shared_ptr<Application> app);

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ApplicationDelegate>& d) { delegate_ = d; }

    // Will/did finish launching (delegate, then notification), once.
    void finishLaunching();
    // finishLaunching, then the main run loop until terminate.
    void run();
    void terminate();
    bool isRunning() const { return running_; }

    void activate(bool ignoringOtherApps = true);
    void deactivate();
    bool isActive() const { return active_; }
    unsigned presentationOptions() const { return presentationOptions_; }
    void setPresentationOptions(unsigned o) { presentationOptions_ = o; }
    std::shared_ptr<Menu> mainMenu() const { return mainMenu_; }
    void setMainMenu(std::shared_ptr<Menu> m) { mainMenu_ = std::move(m); }

    // Windows: every live window ordered in at least once, and the visible ones front to back
    // (higher levels first).
    std::vector<WindowPtr> windows() const;
    std::vector<WindowPtr> orderedWindows() const;
    WindowPtr windowWithNumber(std::uint32_t number) const;
    WindowPtr keyWindow() const { return keyWindow_.lock(); }
    WindowPtr mainWindow() const { return mainWindow_.lock(); }

    // Modal runs. runModalForWindow nests the main run loop until stopModal/abortModal.
    virtual long runModalForWindow(const WindowPtr& window);
    void stopModal() { stopModalWithCode(ModalResponse::Stop); }
    void stopModalWithCode(long code);
    void abortModal() { stopModalWithCode(ModalResponse::Abort); }
    virtual ModalSessionPtr beginModalSessionForWindow(const WindowPtr& window);
    // Runs the main queue's pending blocks once; Continue while the session is not stopped.
    long runModalSession(const ModalSessionPtr& session);
    virtual void endModalSession(const ModalSessionPtr& session);
    // The window of the innermost modal run or session.
    WindowPtr modalWindow() const;
    // The window that keeps clicks and keys from `target`: its shown sheet, or the modal window
    // (unless `target` is the modal window itself, a sheet or child window of it, or a panel that
    // works when modal); null when none does.
    WindowPtr refusingModalWindow(const Window& target) const;

    // Events. sendEvent offers the event to the local monitors in order (a monitor may swallow or
    // replace it), then to its window; while a modal window runs, the clicks, scrolls and keys of
    // the windows it refuses go nowhere.
    EventPtr currentEvent() const { return currentEvent_; }
    virtual void sendEvent(const EventPtr& e);
    // An event of another application: only the global monitors see it.
    void postOtherApplicationEvent(const EventPtr& e);
    using MonitorToken = std::uint64_t;
    MonitorToken addLocalMonitor(EventMask mask, std::function<EventPtr(const EventPtr&)> handler);
    MonitorToken addGlobalMonitor(EventMask mask, std::function<void(const EventPtr&)> handler);
    void removeMonitor(MonitorToken token);

    // Called by windows.
    void windowCreated(const WindowPtr& w);
    // Static: a window may outlive the application object (a shared panel dropped at exit), and
    // then reaches for no application at all.
    static void windowDestroyed(Window* w);
    void orderWindow(Window& w, WindowOrderingMode place, std::uint32_t relativeTo);
    // The window that had the keys before takes them back when the key window leaves the screen
    // (an alert, a popover or a sheet ends), if it is still shown and may take them.
    void setKeyWindow(const WindowPtr& w);

    // The window server's "order above" as a hook point: while a hook is set, a request to order a
    // shown window above others (relativeTo 0: above all of its level) goes ahead only when the
    // hook answers true. Process-wide; null removes it.
    using OrderAboveHook = std::function<bool(Window& window, std::uint32_t relativeTo)>;
    static void setOrderAboveHook(OrderAboveHook hook);

private:
    struct Monitor {
        MonitorToken token;
        EventMask mask;
        bool global;
        std::function<EventPtr(const EventPtr&)> local;
        std::function<void(const EventPtr&)> handler;
    };
    std::weak_ptr<ApplicationDelegate> delegate_;
    bool launched_ = false, running_ = false, active_ = false;
    unsigned presentationOptions_ = 0;
    std::shared_ptr<Menu> mainMenu_;
    std::vector<std::weak_ptr<Window>> windows_;
    std::vector<Window*> order_;  // visible windows, front to back
    std::weak_ptr<Window> keyWindow_, mainWindow_;
    static constexpr std::size_t kKeyHistory = 32;
    std::vector<std::weak_ptr<Window>> keyHistory_;
    void restoreKeyWindow();
    struct ModalRun {
        std::weak_ptr<Window> window;
        long response = ModalResponse::Continue;
        bool stopped = false;
        ModalSessionPtr session;
    };
    std::vector<ModalRun> modal_;
    EventPtr currentEvent_;
    // The release of a press a dismissed menu took: it goes nowhere either.
    std::optional<EventType> swallowedRelease_;
    std::vector<Monitor> monitors_;
    MonitorToken nextToken_ = 1;
};

// The system's alert sound, as the platform sounds it where a key reaches no responder that takes
// it: counted, so that what drives the windows can tell a key that went nowhere. Any thread.
void beep();
std::uint64_t beeps();

}  // namespace plat
