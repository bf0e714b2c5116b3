#pragma once
// Window monitors: watch every process of one application through accessibility observers and
// tell a delegate, once and on the main thread, about each window of that application that
// matters, as a typed window object.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Marionet/AXWindow.h"
#include "dispatch/Dispatch.h"
#include "accessibility/AX.h"
#include "foundation/Notification.h"

namespace mirelo {

class WindowMonitor;

class WindowMonitorDelegate {
public:
    virtual ~WindowMonitorDelegate() = default;
    // Once per window number per watched process; the window object is new each time.
    virtual void didFindWindow(WindowMonitor& monitor, std::shared_ptr<Marionet::AXWindow> window) = 0;
    // Declared for delegates that track closing windows; no monitor calls it.
    virtual void didLoseWindow(WindowMonitor&, std::int64_t /*windowNumber*/) {}
};

class WindowMonitor {
public:
    virtual ~WindowMonitor() = default;
    virtual std::shared_ptr<WindowMonitorDelegate> delegate() const = 0;
    // Kept weakly; assigning schedules an observation pass on the main queue.
    virtual void setDelegate(std::weak_ptr<WindowMonitorDelegate> delegate) = 0;
};

class WindowMonitorWithBundleId : public virtual WindowMonitor {
public:
    virtual std::optional<std::string> bundleId() const = 0;
};

// What the Simulator overlay manager may ask of its monitors beyond the delegate.
class AppWindowMonitor : public virtual WindowMonitorWithBundleId {
public:
    virtual std::set<pid_t> watchedPids() const = 0;
    virtual std::set<pid_t> observedPids() const = 0;
    virtual std::set<std::int64_t> knownWindows(pid_t pid) const = 0;
    virtual bool isWatching() const = 0;
    virtual void refresh() = 0;
};

using WindowFilter = std::function<bool(const plat::ax::ElementRef&)>;

// Posted on the main queue (default centre, no object) once per watched process of a monitor when
// asking it for its windows has not ended within AXWindowMonitor::kSlowAnswer seconds: the
// application answers slowly, and what is made of its windows (Xcode's toolbar button) waits for
// it, however long. userInfo "application": the name a message gives it ("Xcode").
inline constexpr const char* kWindowMonitorWaitsForApplicationNotification = "WindowMonitorWaitsForApplication";

// Its state lives on the main thread: workspace notifications arrive on the main queue, observer
// callbacks on the main run loop, reports and retries are queued on main. What an application's
// windows are is asked on the monitor's own queue (no user action asks it, and the application may
// be slow or hung); the answers land on the main thread in the order asked.
class AXWindowMonitor : public virtual WindowMonitorWithBundleId {
public:
    AXWindowMonitor();
    ~AXWindowMonitor() override;
    AXWindowMonitor(const AXWindowMonitor&) = delete;
    AXWindowMonitor& operator=(const AXWindowMonitor&) = delete;

    std::shared_ptr<WindowMonitorDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<WindowMonitorDelegate> delegate) override;

    const std::set<pid_t>& pids() const { return pids_; }
    const std::map<pid_t, std::shared_ptr<plat::ax::AXObserver>>& processObservers() const {
        return processObservers_;
    }
    const std::map<pid_t, std::set<std::int64_t>>& windowIds() const { return windowIds_; }

    // Abstract: every concrete monitor names its application.
    std::optional<std::string> bundleId() const override;
    // Brings the watched processes up to date with the workspace.
    virtual void startObserving();
    // Which windows of the process count; the base accepts none.
    virtual WindowFilter windowFilter(pid_t pid);
    // Abstract: the typed window object of an accepted window element, with the window's number
    // as the monitor's queue asked it (the main thread, which makes the object, asks nothing).
    virtual std::shared_ptr<Marionet::AXWindow> makeWindow(const plat::ax::ElementRef& element,
                                                           std::int64_t number);
    // Rescans the windows of one process given its application element: asks on the monitor's
    // queue, lands on the main thread.
    virtual void updateWindows(const plat::ax::ElementRef& application);
    // Runs blocks after those the monitor has queued so far on its own queue (tests).
    const std::shared_ptr<plat::DispatchQueue>& queue() const { return queue_; }

    static constexpr double kSlowAnswer = 3.0;

private:
    using Guard = std::shared_ptr<AXWindowMonitor*>;
    using WeakGuard = std::weak_ptr<AXWindowMonitor*>;
    static AXWindowMonitor* lock(const WeakGuard& guard);

    std::weak_ptr<WindowMonitorDelegate> delegate_;
    std::set<pid_t> pids_;
    std::optional<plat::NotificationCenter::Token> runningAppsObserver_;
    std::optional<plat::NotificationCenter::Token> terminatedAppsObserver_;
    std::map<pid_t, std::shared_ptr<plat::ax::AXObserver>> processObservers_;
    std::map<pid_t, std::set<std::int64_t>> windowIds_;
    // A retry of startObserving is queued for an application still launching: at most one.
    bool retryPending_ = false;
    // Blocks and callbacks hold the monitor through this, weakly; it ends with the monitor.
    Guard self_;
    std::shared_ptr<plat::DispatchQueue> queue_ = plat::DispatchQueue::serial("AXWindowMonitor.queue");
    // Scans of each process asked and ended (main thread), and the processes said to be slow.
    std::map<pid_t, std::uint64_t> scansAsked_, scansEnded_;
    std::set<pid_t> saidSlow_;
    void watchScan(pid_t pid);
    // The windows found on the queue, on the main thread.
    void landWindows(pid_t pid, const std::vector<std::pair<plat::ax::ElementRef, std::optional<std::int64_t>>>& kept,
                     const std::set<std::int64_t>& listed);
};

class XcodeAXWindowMonitor : public AXWindowMonitor {
public:
    std::optional<std::string> bundleId() const override { return "com.apple.dt.Xcode"; }
    WindowFilter windowFilter(pid_t pid) override;
    std::shared_ptr<Marionet::AXWindow> makeWindow(const plat::ax::ElementRef& element,
                                                   std::int64_t number) override;
};

class AXAppWindowMonitor : public AXWindowMonitor, public AppWindowMonitor {
public:
    std::optional<std::string> bundleId() const override { return AXWindowMonitor::bundleId(); }
    std::shared_ptr<WindowMonitorDelegate> delegate() const override { return AXWindowMonitor::delegate(); }
    void setDelegate(std::weak_ptr<WindowMonitorDelegate> d) override { AXWindowMonitor::setDelegate(std::move(d)); }
    std::set<pid_t> watchedPids() const override { return pids(); }
    std::set<pid_t> observedPids() const override;
    std::set<std::int64_t> knownWindows(pid_t pid) const override;
    bool isWatching() const override { return !processObservers().empty(); }
    void refresh() override { startObserving(); }
};

class SimulatorAXWindowMonitor : public AXAppWindowMonitor {
public:
    std::optional<std::string> bundleId() const override { return "com.apple.iphonesimulator"; }
    WindowFilter windowFilter(pid_t pid) override;
    std::shared_ptr<Marionet::AXWindow> makeWindow(const plat::ax::ElementRef& element,
                                                   std::int64_t number) override;
};

}  // namespace mirelo
