/*
 * Carries posted events through the event taps to a record of what the applications receive.
 * post() logs the event and queues a copy on the main queue, where deliver() offers it to the taps
 * in order and stores whatever survives. A tap takes part only while it is alive, enabled, has its
 * source on the run loop and has the event's type in its mask. The current stream is a global
 * under its own mutex, made on demand or swapped by a Scope; streams and taps each lock their own
 * state.
 */
#include "windowserver/SessionEvents.h"

#include <algorithm>

#include "dispatch/Dispatch.h"

namespace plat::ws {

namespace {
std::mutex gStreamMutex;
std::shared_ptr<SessionEventStream> gStream;

// Hands the old stream back instead of dropping it here, so if this was its last reference it is
// destroyed after gStreamMutex is released.
std::shared_ptr<SessionEventStream> exchangeStream(std::shared_ptr<SessionEventStream> next) {
    std::lock_guard lock(gStreamMutex);
    auto previous = std::move(gStream);
    gStream = std::move(next);
    return previous;
}
}  // namespace

CGEventRef createKeyboardEvent(const CGEventSource* source, int virtualKey, bool keyDown) {
    auto e = std::make_shared<CGEvent>();
    e->type = keyDown ? CGEventType::KeyDown : CGEventType::KeyUp;
    e->keyCode = virtualKey;
    // Without a source the event keeps the default, combinedSessionState.
    if (source) e->sourceState = source->state;
    return e;
}

CGEventRef createGestureEvent(EventType kind, double magnification) {
    auto e = std::make_shared<CGEvent>();
    e->type = CGEventType::Gesture;
    e->gestureType = kind;
    e->magnification = magnification;
    return e;
}

EventPtr appKitEvent(const CGEvent& event) {
    switch (event.type) {
    case CGEventType::KeyDown:
    case CGEventType::KeyUp:
        return Event::key(EventType(event.type), event.keyCode, {}, nullptr, event.flags);
    case CGEventType::Gesture:
        return Event::gesture(event.gestureType, event.magnification, event.flags);
    default:
        return Event::gesture(EventType(event.type), 0, event.flags);
    }
}

// The constructor is public so that make_shared can call it, but it needs a Private, and that type
// is complete only in this file. Taps are therefore made through createTap().
struct EventTap::Private {};

EventTap::EventTap(const Private&, TapLocation location, TapOptions options, CGEventMask mask, Callback callback)
    : location_(location), options_(options), mask_(mask), callback_(std::move(callback)) {}

void EventTap::enable(bool on) {
    std::lock_guard lock(mutex_);
    enabled_ = on;
}

bool EventTap::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void EventTap::addSourceToRunLoop() {
    std::lock_guard lock(mutex_);
    onRunLoop_ = true;
}

void EventTap::removeSourceFromRunLoop() {
    std::lock_guard lock(mutex_);
    onRunLoop_ = false;
}

bool EventTap::hasSourceOnRunLoop() const {
    std::lock_guard lock(mutex_);
    return onRunLoop_;
}

std::shared_ptr<SessionEventStream> SessionEventStream::current() {
    std::lock_guard lock(gStreamMutex);
    if (!gStream) gStream = std::make_shared<SessionEventStream>();
    return gStream;
}

SessionEventStream::Scope::Scope() : stream_(std::make_shared<SessionEventStream>()) {
    previous_ = exchangeStream(stream_);
}

// Puts back what was current before, so nested scopes must end in reverse order. If that was null,
// the next current() makes a new stream.
SessionEventStream::Scope::~Scope() { exchangeStream(std::move(previous_)); }

void SessionEventStream::post(TapLocation location, const CGEventRef& event) {
    if (!event) return;
    // Delivery happens later, so it works on a copy that the caller's changes to the event cannot
    // reach.
    auto copy = std::make_shared<CGEvent>(*event);
    {
        std::lock_guard lock(mutex_);
        posted_.push_back({location, *event});
    }
    // The strong reference keeps the stream alive until delivery, even if its Scope has ended by
    // then.
    auto self = shared_from_this();
    DispatchQueue::main()->async([self, copy] { self->deliver(copy); });
}

void SessionEventStream::deliver(const CGEventRef& event) {
    CGEventRef current = event;
    // taps() returns strong references gathered under the lock and then releases it, so a callback
    // may post, create taps or drop its own without a deadlock or a dangling tap.
    for (auto& tap : taps()) {
        if (!current) break;
        // The mask is tested against the event as earlier taps left it. A key-down, type 10, needs
        // bit 1 << 10, or 1024.
        if (!tap->isEnabled() || !tap->hasSourceOnRunLoop() || !(tap->mask() & eventMaskBit(current->type))) continue;
        CGEventRef out = tap->callback_ ? tap->callback_(current->type, current) : current;
        // Only an active tap's result counts: null swallows the event and ends the loop, another
        // event replaces it for the taps that follow.
        if (!tap->isListenOnly()) current = out;
    }
    if (!current) return;
    std::lock_guard lock(mutex_);
    delivered_.push_back(*current);
}

EventTapRef SessionEventStream::createTap(TapLocation location, TapPlacement placement, TapOptions options,
                                          CGEventMask mask, EventTap::Callback callback) {
    std::lock_guard lock(mutex_);
    if (!tapsAllowed_) return nullptr;
    auto tap = std::make_shared<EventTap>(EventTap::Private{}, location, options, mask, std::move(callback));
    // The stream holds taps weakly, so dead entries are cleared out here, whenever a new tap is
    // added.
    taps_.erase(std::remove_if(taps_.begin(), taps_.end(), [](auto& w) { return w.expired(); }), taps_.end());
    if (placement == TapPlacement::headInsert) taps_.insert(taps_.begin(), tap);
    else taps_.push_back(tap);
    return tap;
}

void SessionEventStream::setTapsAllowed(bool allowed) {
    std::lock_guard lock(mutex_);
    tapsAllowed_ = allowed;
}

void SessionEventStream::disableByTimeout(const EventTapRef& tap) {
    if (!tap) return;
    // The tap stops receiving events at once, while the notice to its callback waits for the main
    // queue.
    tap->enable(false);
    std::weak_ptr<EventTap> weak = tap;
    DispatchQueue::main()->async([weak] {
        auto t = weak.lock();
        // The enabled state is not checked, since the tap has just been disabled and the notice is
        // meant for exactly that case.
        if (!t || !t->hasSourceOnRunLoop() || !t->callback_) return;
        auto note = std::make_shared<CGEvent>();
        note->type = CGEventType::TapDisabledByTimeout;
        // Called directly, past the mask, because this type number is far above the 64 bits a mask
        // has. The returned event is dropped, as the notice is not part of the stream.
        t->callback_(note->type, note);
    });
}

std::vector<SessionEventStream::Posted> SessionEventStream::posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
}

std::vector<CGEvent> SessionEventStream::delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

std::vector<EventTapRef> SessionEventStream::taps() const {
    std::lock_guard lock(mutex_);
    std::vector<EventTapRef> out;
    for (auto& w : taps_)
        if (auto t = w.lock()) out.push_back(std::move(t));
    return out;
}

void postEvent(TapLocation location, const CGEventRef& event) { SessionEventStream::current()->post(location, event); }

}  // namespace plat::ws
