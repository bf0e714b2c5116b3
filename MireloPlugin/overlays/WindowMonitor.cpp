/*
 * Watches the running copies of one application through accessibility and tells the delegate about
 * their new windows. startObserving compares the running processes with those already watched and
 * gives each newcomer an observer and a first scan. A notification from an observer leads to
 * updateWindows, which questions the application on the monitor's queue and sends the result to
 * landWindows on the main queue. There the known window numbers are updated and new windows go to
 * the delegate. Subclasses supply the bundle identifier, the filter that accepts windows and the
 * window object to create.
 */
#include "overlays/WindowMonitor.h"

#include <stdexcept>

#include "Marionet/AXSimulatorWindow.h"
#include "Marionet/XCIDEWindow.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NumericCompare.h"
#include "ui/Workspace.h"
#include "utilities/FilesystemUtils.h"
#include "windowserver/WindowServer.h"

namespace mirelo {

using plat::ax::AXObserver;
using plat::ax::ElementRef;

namespace {

constexpr const char* kAXWindowCreated = "AXWindowCreated";
constexpr const char* kAXFocusedWindowChanged = "AXFocusedWindowChanged";
constexpr const char* kAXApplicationActivated = "AXApplicationActivated";
// Unlike the three names above, which are registered on the application, this one is registered on
// single windows by the Xcode filter.
constexpr const char* kAXTitleChanged = "AXTitleChanged";

std::optional<std::int64_t> windowNumber(const ElementRef& element) {
    try {
        return element->windowId();
    } catch (const plat::Exception&) {
        return std::nullopt;
    }
}

bool isStandardWindow(const ElementRef& element) {
    try {
        return element->role() == "AXWindow" && element->subrole() == "AXStandardWindow";
    } catch (const plat::Exception&) {
        return false;
    }
}

// A failed request and a path that leads nowhere both give an empty list, so callers cannot tell
// them apart.
std::vector<ElementRef> along(const ElementRef& from, const std::vector<std::string>& path) {
    try {
        if (auto found = from->elementsAlongPath(path)) return *found;
    } catch (const plat::Exception&) {
    }
    return {};
}

}  // namespace

// Callbacks hold self_ weakly and go through lock(), so one that arrives after destruction finds
// null. No scan starts here: a virtual call in a constructor would reach the base bundleId(),
// which throws. setDelegate starts the first one.
AXWindowMonitor::AXWindowMonitor() : self_(std::make_shared<AXWindowMonitor*>(this)) {
    auto& center = plat::Workspace::shared().notificationCenter();
    WeakGuard weak = self_;
    auto rescan = [weak](const plat::Notification&) {
        if (auto* self = lock(weak)) self->startObserving();
    };
    runningAppsObserver_ = center.addObserver(plat::kWorkspaceDidLaunchApplicationNotification, nullptr,
                                              plat::DispatchQueue::main(), rescan);
    terminatedAppsObserver_ = center.addObserver(plat::kWorkspaceDidTerminateApplicationNotification, nullptr,
                                                 plat::DispatchQueue::main(), rescan);
}

AXWindowMonitor::~AXWindowMonitor() {
    // Goes first, so that callbacks still queued find no monitor while the rest is taken down.
    self_.reset();
    auto& center = plat::Workspace::shared().notificationCenter();
    if (runningAppsObserver_) center.removeObserver(*runningAppsObserver_);
    if (terminatedAppsObserver_) center.removeObserver(*terminatedAppsObserver_);
    // Observers stop when their last reference goes; ours are the only ones.
    processObservers_.clear();
}

// The guard owns a pointer to the monitor, not the monitor itself. The result therefore keeps
// nothing alive and must not be stored beyond the current callback.
AXWindowMonitor* AXWindowMonitor::lock(const WeakGuard& guard) {
    auto strong = guard.lock();
    return strong ? *strong : nullptr;
}

// Processes already watched are not scanned anew by this pass, so a later delegate is not told of
// windows that earlier scans have recorded.
void AXWindowMonitor::setDelegate(std::weak_ptr<WindowMonitorDelegate> delegate) {
    delegate_ = std::move(delegate);
    WeakGuard weak = self_;
    plat::DispatchQueue::main()->async([weak] {
        if (auto* self = lock(weak)) self->startObserving();
    });
}

std::optional<std::string> AXWindowMonitor::bundleId() const {
    throw std::logic_error("Must be overridden");
}

// The base accepts no window; a subclass must override this for anything to be found.
WindowFilter AXWindowMonitor::windowFilter(pid_t) {
    return [](const ElementRef&) { return false; };
}

std::shared_ptr<Marionet::AXWindow> AXWindowMonitor::makeWindow(const ElementRef&, std::int64_t) {
    throw std::logic_error("Must be overridden");
}

void AXWindowMonitor::startObserving() {
    auto bundle = bundleId();
    std::vector<plat::RunningApplication> found;
    for (auto& app : plat::Workspace::shared().runningApplications()) {
        if (app.bundleIdentifier == bundle) found.push_back(app);
    }

    std::vector<plat::RunningApplication> fresh;
    for (auto& app : found)
        if (!pids_.contains(app.processIdentifier)) fresh.push_back(app);
    for (auto& app : fresh) {
        // One newcomer still launching puts off the whole pass before pids_ changes. With pids_ =
        // {100} and process 200 launching, pids_ stays {100}, and the retry 0.1 seconds later sees
        // 200 as new again.
        if (plat::Workspace::shared().isFinishedLaunching(app.processIdentifier)) continue;
        plat::log("App " + bundle.value_or("") + " didn't finish launching");
        // Every launch or quit elsewhere also lands here: a retry already pending covers this
        // pass, where one more would start a further endless chain of them.
        if (retryPending_) return;
        retryPending_ = true;
        WeakGuard weak = self_;
        plat::DispatchQueue::main()->after(0.1, [weak] {
            auto* self = lock(weak);
            if (!self) return;
            // Cleared before the call, or the new pass could not schedule another retry.
            self->retryPending_ = false;
            self->startObserving();
        });
        return;
    }

    std::set<pid_t> current;
    for (auto& app : found) current.insert(app.processIdentifier);
    for (pid_t pid : pids_) {
        if (current.contains(pid)) continue;
        // Dropping the observer ends the watching, and dropping the numbers lets a later process
        // with the same pid start with no known windows.
        processObservers_.erase(pid);
        windowIds_.erase(pid);
    }
    // Newcomers count as known from here on, even if their observer cannot be made below; such a
    // process is not tried again while it runs.
    pids_ = current;

    for (auto& app : fresh) {
        pid_t pid = app.processIdentifier;
        std::shared_ptr<AXObserver> observer;
        ElementRef application;
        try {
            WeakGuard weak = self_;
            // The element and the notification name are ignored, as each notification causes a
            // full scan of the process's windows.
            observer = AXObserver::create(pid, [weak, pid](const ElementRef&, const std::string&) {
                auto* self = lock(weak);
                if (!self) return;
                ElementRef appElement = plat::ax::AXUIElement::application(pid);
                if (appElement) self->updateWindows(appElement);
            });
            application = plat::ax::AXUIElement::application(pid);
        } catch (const plat::Exception&) {
            observer.reset();
        }
        if (!observer || !application) {
            plat::log("Couldn't create observer for process " + std::to_string(pid));
            continue;
        }
        // Must be stored before updateWindows below, because the Xcode filter looks the observer
        // up by pid to watch window titles.
        processObservers_[pid] = observer;
        plat::log("Starting observing " + std::to_string(pid));
        for (const char* name : {kAXWindowCreated, kAXFocusedWindowChanged, kAXApplicationActivated}) {
            // Each name has its own try, so one refused registration does not cost the others.
            try {
                observer->addNotification(application, name);
            } catch (const plat::Exception&) {
            }
        }
        // Finds the windows that were open before the observer existed.
        updateWindows(application);
    }
}

void AXWindowMonitor::updateWindows(const ElementRef& application) {
    pid_t pid = 0;
    try {
        pid = application->pid();  // known without asking the application
    } catch (const plat::Exception&) {
        return;
    }
    auto accepts = windowFilter(pid);
    WeakGuard weak = self_;
    // Counted before the scan is queued, so its end cannot be recorded ahead of its request.
    watchScan(pid);
    queue_->async([weak, application, pid, accepts] {
        // However it ends, the main thread hears that it did.
        struct Ended {
            WeakGuard weak;
            pid_t pid;
            ~Ended() {
                // Runs when the block returns, after any landWindows call was queued, so on the
                // main queue the result lands before the scan counts as ended.
                plat::DispatchQueue::main()->async([weak = weak, pid = pid] {
                    if (auto* self = lock(weak)) ++self->scansEnded_[pid];
                });
            }
        } ended{weak, pid};
        std::vector<ElementRef> windows;
        try {
            auto list = application->attribute("AXWindows");
            auto* array = list.array();
            // With no windows to read nothing lands, and the stored numbers stay as they were.
            if (!array || array->empty()) return;
            for (auto& item : *array)
                if (auto element = item.objectAs<plat::ax::AXUIElement>()) windows.push_back(element);
        } catch (const plat::Exception&) {
            return;
        }
        std::vector<std::pair<ElementRef, std::optional<std::int64_t>>> kept;
        // Outside any try: a filter has to catch its own accessibility errors, as those in this
        // code do.
        for (auto& w : windows)
            if (accepts(w)) kept.emplace_back(w, windowNumber(w));

        // The window server's list is a second source, used in landWindows to forget the numbers
        // of windows that are gone.
        plat::Array entries = plat::ws::windowListCopyWindowInfo(plat::ws::ListOption::ExcludeDesktopElements, 0);
        if (entries.empty()) return;
        std::set<std::int64_t> listed;
        for (auto& entry : entries) {
            if (entry[plat::ws::kWindowOwnerPID].integerValue() != pid) continue;
            if (auto number = entry[plat::ws::kWindowNumber].integerValue()) listed.insert(*number);
        }
        plat::DispatchQueue::main()->async([weak, pid, kept = std::move(kept), listed = std::move(listed)] {
            if (auto* self = lock(weak)) self->landWindows(pid, kept, listed);
        });
    });
}

// Numbers the scans of a process and checks after kSlowAnswer whether enough have ended. For the
// third scan, an ended count of 2 means one of the first three is still open and the notice goes
// out; a count of 3 keeps it quiet.
void AXWindowMonitor::watchScan(pid_t pid) {
    const std::uint64_t asked = ++scansAsked_[pid];
    if (saidSlow_.contains(pid)) return;
    WeakGuard weak = self_;
    plat::DispatchQueue::main()->after(kSlowAnswer, [weak, pid, asked] {
        auto* self = lock(weak);
        if (!self || self->scansEnded_[pid] >= asked || !self->pids_.contains(pid)) return;
        // Several timers for one process may be waiting together; only the first to insert the pid
        // gives the notice.
        if (!self->saidSlow_.insert(pid).second) return;
        std::string name = "process " + std::to_string(pid);
        for (const auto& app : plat::Workspace::shared().runningApplications())
            if (app.processIdentifier == pid && app.localizedName && !app.localizedName->empty()) name = *app.localizedName;
        plat::log("Waiting for " + name + " (" + std::to_string(pid) + ") to say which windows it has: it answers slowly");
        plat::NotificationCenter::defaultCenter().post(kWindowMonitorWaitsForApplicationNotification, nullptr,
                                                       {{"application", plat::Value(name)}});
    });
}

void AXWindowMonitor::landWindows(pid_t pid, const std::vector<std::pair<ElementRef, std::optional<std::int64_t>>>& kept,
                                  const std::set<std::int64_t>& listed) {
    // A process no longer watched (it quit meanwhile) keeps no windows.
    if (!pids_.contains(pid)) return;
    // With known {10, 11}, kept windows 11 and 12 and listed {11, 12}, window 12 is new, seen
    // becomes {10, 11, 12} and {11, 12} is stored. A known window that the filter passes over
    // stays known while the window server lists it.
    std::set<std::int64_t> known = windowIds_.contains(pid) ? windowIds_[pid] : std::set<std::int64_t>{};
    std::vector<std::pair<ElementRef, std::int64_t>> fresh;
    std::set<std::int64_t> seen = known;
    for (auto& [w, number] : kept) {
        seen.insert(number.value_or(0));
        // A window without a number is never reported, since makeWindow needs one.
        if (number && !known.contains(*number)) fresh.emplace_back(w, *number);
    }
    std::set<std::int64_t> stored;
    for (auto n : seen)
        if (listed.contains(n)) stored.insert(n);
    windowIds_[pid] = std::move(stored);

    if (fresh.empty()) return;
    WeakGuard weak = self_;
    // The delegate is called in a later block, after the new numbers are stored, so its work
    // cannot disturb the update above.
    plat::DispatchQueue::main()->async([weak, fresh = std::move(fresh)] {
        auto* self = lock(weak);
        if (!self) return;
        for (auto& [element, number] : fresh) {
            plat::log("New window " + element->description() + " " + std::to_string(number));
            // Fetched for each window because the delegate is held weakly and may go away between
            // two of them.
            auto delegate = self->delegate();
            if (!delegate) continue;
            try {
                if (!element->applicationElement()) continue;
                if (auto window = self->makeWindow(element, number))
                    delegate->didFindWindow(*self, std::move(window));
            } catch (const plat::Exception&) {
                // The element's application cannot be determined (it went away meanwhile).
            }
        }
    });
}

// Accepts a numbered standard window that has a document, unless its application has an "Orvelt"
// menu or its toolbar an "Orvelt Plugin" button. An attribute that fails to read refuses the
// window, while a toolbar that cannot be searched counts as having no buttons.
WindowFilter XcodeAXWindowMonitor::windowFilter(pid_t pid) {
    // Taken here, on the main thread: the filter runs on the monitor's queue.
    std::shared_ptr<AXObserver> observer;
    if (auto it = processObservers().find(pid); it != processObservers().end()) observer = it->second;
    return [observer](const ElementRef& window) {
        if (!isStandardWindow(window) || !windowNumber(window)) return false;
        try {
            if (auto app = window->applicationElement()) {
                auto items = app->elementsAlongPath({"AXMenuBar", "AXMenuBarItem"});
                if (!items) return false;
                for (auto& item : *items)
                    if (item->attribute("AXTitle") == plat::Value("Orvelt")) return false;
            }
        } catch (const plat::Exception&) {
            return false;
        }
        auto buttons = along(window, {"AXToolbar", "AXButton"});
        // The toolbar may sit directly in the window or inside a group, so both places are
        // searched.
        for (auto& b : along(window, {"AXGroup", "AXToolbar", "AXButton"})) buttons.push_back(b);
        for (auto& button : buttons) {
            try {
                if (button->attribute("AXDescription") == plat::Value("Orvelt Plugin")) return false;
            } catch (const plat::Exception&) {
                return false;
            }
        }
        try {
            if (window->attribute("AXDocument").stringValue()) return true;
        } catch (const plat::Exception&) {
            return false;
        }
        // Looked at again once its title changes (a workspace opening in it sets a document).
        if (observer) {
            try {
                // The title notification reaches the process observer's callback, which scans
                // again and so runs this filter once more. If registering fails, the window is
                // simply refused for now.
                observer->addNotification(window, kAXTitleChanged);
            } catch (const plat::Exception&) {
            }
        }
        return false;
    };
}

std::shared_ptr<Marionet::AXWindow> XcodeAXWindowMonitor::makeWindow(const ElementRef& element,
                                                                     std::int64_t number) {
    return Marionet::AXWindow::create<Marionet::XCIDEWindow>(element, number);
}

// Built from the observers, so a process whose observer could not be made is missing.
std::set<pid_t> AXAppWindowMonitor::observedPids() const {
    std::set<pid_t> out;
    for (auto& [pid, observer] : processObservers()) out.insert(pid);
    return out;
}

// Empty both for an unknown process and for one whose first scan has not landed; find adds no
// entry, as operator[] would.
std::set<std::int64_t> AXAppWindowMonitor::knownWindows(pid_t pid) const {
    auto it = windowIds().find(pid);
    return it == windowIds().end() ? std::set<std::int64_t>{} : it->second;
}

WindowFilter SimulatorAXWindowMonitor::windowFilter(pid_t) {
    return [](const ElementRef& window) { return isStandardWindow(window); };
}

std::shared_ptr<Marionet::AXWindow> SimulatorAXWindowMonitor::makeWindow(const ElementRef& element,
                                                                         std::int64_t number) {
    std::optional<std::string> version;
    try {
        pid_t pid = element->pid();
        for (auto& app : plat::Workspace::shared().runningApplications())
            if (app.processIdentifier == pid) version = bundleVersion(app);
    } catch (const plat::Exception&) {
    }
    // Only versions above 745.10 get the XC9 window. 745.10 itself gets the plain one, as does a
    // process whose version could not be read.
    if (version && plat::compareNumerically(*version, "745.10") == plat::ComparisonResult::descending)
        return Marionet::AXWindow::create<Marionet::AXSimulatorXC9Window>(element, number);
    return Marionet::AXWindow::create<Marionet::AXSimulatorWindow>(element, number);
}

}  // namespace mirelo
