#pragma once
// Listens to the session's input events through an event tap and hands the events of one kind to
// a delegate on a serial operation queue (the design viewer follows trackpad magnify gestures with
// it). The tap never changes or swallows an event; while two deliveries wait, further events are
// not delivered. A tap the system disabled (too slow, user input) is made again at once.
#include <cstdint>
#include <memory>
#include <mutex>

#include "dispatch/Operation.h"
#include "ui/Event.h"
#include "windowserver/SessionEvents.h"

namespace mirelo {

class ORVEventTapService;

class ORVEventTapServiceDelegate {
public:
    virtual ~ORVEventTapServiceDelegate() = default;
    // Called on the service's own queue, one event at a time.
    virtual void eventTapServiceDidReceive(ORVEventTapService& service, const plat::EventPtr& event) = 0;
};

// The tap's context: the tap may call back after its service is gone, so the callback reaches the
// service only through this weak reference; a started wrapper keeps itself alive until 5 s after
// it is stopped.
class ORVEventTapServiceWrapper : public std::enable_shared_from_this<ORVEventTapServiceWrapper> {
public:
    std::shared_ptr<ORVEventTapService> eventTapService() const;
    void setEventTapService(const std::shared_ptr<ORVEventTapService>& service);
    void start();
    // Releases the wrapper's hold on itself 5 s later, on the main queue.
    void stop();
    bool isRetainingItself() const;

private:
    mutable std::mutex mutex_;
    std::weak_ptr<ORVEventTapService> eventTapService_;
    std::shared_ptr<ORVEventTapServiceWrapper> retainCycle_;
};

class ORVEventTapService : public std::enable_shared_from_this<ORVEventTapService> {
public:
    struct Private {};
    ORVEventTapService(Private, plat::ws::CGEventMask mask, plat::EventType filter);
    ~ORVEventTapService();

    // initWithEventMask:filter: — nothing when the tap cannot be made ("failed to create event
    // tap" on standard error). Filter 0 lets every event of the mask through.
    static std::shared_ptr<ORVEventTapService> make(plat::ws::CGEventMask mask, plat::EventType filter);

    // (Re)creates the tap with a new wrapper; true when a tap exists afterwards.
    bool createEventTap();
    void startMonitor();
    void stopMonitor();

    std::shared_ptr<ORVEventTapServiceDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<ORVEventTapServiceDelegate>& delegate);
    plat::ws::CGEventMask eventMask() const { return eventMask_; }
    plat::EventType filter() const { return filter_; }
    std::shared_ptr<ORVEventTapServiceWrapper> wrapper() const;
    plat::ws::EventTapRef eventTap() const;
    plat::OperationQueue& queue() { return queue_; }

private:
    plat::ws::CGEventRef handle(std::uint32_t type, const plat::ws::CGEventRef& event);

    const plat::ws::CGEventMask eventMask_;
    const plat::EventType filter_;
    mutable std::mutex mutex_;
    plat::ws::EventTapRef eventTap_;
    bool hasRunLoopSource_ = false;
    std::weak_ptr<ORVEventTapServiceDelegate> delegate_;
    std::shared_ptr<ORVEventTapServiceWrapper> wrapper_;
    plat::OperationQueue queue_;
};

}  // namespace mirelo
