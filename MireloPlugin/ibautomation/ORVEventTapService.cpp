/*
 * Turns raw tap callbacks into delegate calls. A callback reaches the service through two weak
 * references, first to the wrapper and then to the service, and passes the event through untouched
 * once either is gone. A wanted event is converted to an AppKit event and queued, so the
 * delegate's work does not hold up the callback. One mutex guards the tap, wrapper and delegate,
 * and it is released before calls that would take it again.
 */
#include "ibautomation/ORVEventTapService.h"

#include <cstdio>

#include "dispatch/Dispatch.h"

namespace mirelo {

namespace ws = plat::ws;

std::shared_ptr<ORVEventTapService> ORVEventTapServiceWrapper::eventTapService() const {
    std::lock_guard lock(mutex_);
    return eventTapService_.lock();
}

void ORVEventTapServiceWrapper::setEventTapService(const std::shared_ptr<ORVEventTapService>& service) {
    std::lock_guard lock(mutex_);
    eventTapService_ = service;
}

void ORVEventTapServiceWrapper::start() {
    std::lock_guard lock(mutex_);
    retainCycle_ = shared_from_this();
}

void ORVEventTapServiceWrapper::stop() {
    // Called once the tap is disabled: no callback starts any more, and one still running holds
    // the wrapper through its own reference, so the wrapper goes when that callback ends. No timer:
    // a timer on a test's manual clock never fires, and the wrapper would outlive the test.
    std::shared_ptr<ORVEventTapServiceWrapper> released;
    // Declared after `released`, the lock is destroyed first: the mutex is unlocked before the
    // last reference can go and take the wrapper, with its mutex, along.
    std::lock_guard lock(mutex_);
    released = std::move(retainCycle_);
}

bool ORVEventTapServiceWrapper::isRetainingItself() const {
    std::lock_guard lock(mutex_);
    return retainCycle_ != nullptr;
}

ORVEventTapService::ORVEventTapService(Private, ws::CGEventMask mask, plat::EventType filter)
    : eventMask_(mask), filter_(filter), queue_("ORVEventTapService") {
    queue_.setMaxConcurrentOperationCount(1);
}

ORVEventTapService::~ORVEventTapService() {
    // No lock is taken, as no shared owner is left by now. The tap is disabled before the wrapper
    // gives up its hold on itself.
    if (eventTap_) {
        eventTap_->enable(false);
        if (wrapper_) wrapper_->stop();
    }
    if (hasRunLoopSource_ && eventTap_) eventTap_->removeSourceFromRunLoop();
}

std::shared_ptr<ORVEventTapService> ORVEventTapService::make(ws::CGEventMask mask, plat::EventType filter) {
    auto service = std::make_shared<ORVEventTapService>(Private{}, mask, filter);
    // A separate step after construction, because createEventTap calls shared_from_this, which
    // needs the owning shared_ptr to exist.
    if (!service->createEventTap()) return nullptr;
    return service;
}

bool ORVEventTapService::createEventTap() {
    ws::EventTapRef old;
    bool hadSource;
    {
        std::lock_guard lock(mutex_);
        old = eventTap_;
        hadSource = hasRunLoopSource_;
    }
    if (hadSource) {
        // Called without the lock, since stopMonitor takes the same non-recursive mutex.
        stopMonitor();
        if (old) old->removeSourceFromRunLoop();
    }
    auto wrapper = std::make_shared<ORVEventTapServiceWrapper>();
    wrapper->setEventTapService(shared_from_this());
    std::weak_ptr<ORVEventTapServiceWrapper> context = wrapper;
    auto tap = ws::SessionEventStream::current()->createTap(
        ws::TapLocation::session, ws::TapPlacement::headInsert, ws::TapOptions::defaultTap, eventMask_,
        [context](std::uint32_t type, const ws::CGEventRef& event) -> ws::CGEventRef {
            auto wrapper = context.lock();
            auto service = wrapper ? wrapper->eventTapService() : nullptr;
            if (!service) return event;
            return service->handle(type, event);
        });
    // Started only once there is a tap to call back through it; a wrapper of no tap would keep
    // itself alive for nothing.
    if (tap) {
        wrapper->start();
        tap->addSourceToRunLoop();
    } else {
        std::fputs("failed to create event tap\n", stderr);
    }
    // Also reached on failure: the null tap is stored, and startMonitor then does nothing.
    std::lock_guard lock(mutex_);
    wrapper_ = std::move(wrapper);
    eventTap_ = tap;
    hasRunLoopSource_ = tap != nullptr;
    return tap != nullptr;
}

ws::CGEventRef ORVEventTapService::handle(std::uint32_t type, const ws::CGEventRef& event) {
    // Core Graphics reports a disabled tap with the types 0xFFFFFFFE (timeout) and 0xFFFFFFFF
    // (user input), which read as -2 and -1 when signed; the types of real events are not
    // negative. The tap is rebuilt from inside its own callback, which holds the old wrapper alive
    // meanwhile.
    if (std::int32_t(type) < 0) {
        createEventTap();
        return event;
    }
    if (!event) return event;
    auto appKit = ws::appKitEvent(*event);
    if (int(filter_) != 0 && appKit->type() != filter_) return event;
    // Counted before adding: with two operations in the queue the delegate misses this event,
    // though the session still gets it, so a slow delegate cannot build up a backlog.
    if (queue_.operationCount() < 2) {
        std::weak_ptr<ORVEventTapService> weak = weak_from_this();
        queue_.addOperation([weak, appKit] {
            auto self = weak.lock();
            if (!self) return;
            if (auto d = self->delegate()) d->eventTapServiceDidReceive(*self, appKit);
        });
    }
    return event;
}

void ORVEventTapService::startMonitor() {
    // The wrapper does not take hold of itself again here; after a stop it lives on through
    // wrapper_.
    if (auto tap = eventTap()) tap->enable(true);
}

void ORVEventTapService::stopMonitor() {
    std::shared_ptr<ORVEventTapServiceWrapper> wrapper;
    ws::EventTapRef tap;
    {
        std::lock_guard lock(mutex_);
        wrapper = wrapper_;
        tap = eventTap_;
    }
    if (tap) tap->enable(false);
    if (wrapper) wrapper->stop();
}

std::shared_ptr<ORVEventTapServiceDelegate> ORVEventTapService::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void ORVEventTapService::setDelegate(const std::shared_ptr<ORVEventTapServiceDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

std::shared_ptr<ORVEventTapServiceWrapper> ORVEventTapService::wrapper() const {
    std::lock_guard lock(mutex_);
    return wrapper_;
}

ws::EventTapRef ORVEventTapService::eventTap() const {
    std::lock_guard lock(mutex_);
    return eventTap_;
}

}  // namespace mirelo
