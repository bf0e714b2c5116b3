#pragma once
// The user's session event stream, as Core Graphics shows it: events posted into the stream at a
// tap location, and event taps that see the events of their mask before the applications do.
// A tap's callback runs on the run loop its source was added to (the main run loop here); an
// active tap may change or swallow an event, a listening one only watches. The system disables a
// tap whose callback is too slow and tells the callback so with a negative event type.
//
// One stream is current at a time; a Scope installs a fresh one for a test. Tests see every
// posted event, the events that reached the applications, and can refuse taps (no permission to
// monitor input) or disable one by time-out.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/Event.h"

namespace plat::ws {

// Core Graphics event types (the platform's numbers). The gesture type carries the AppKit type
// of the gesture (magnify, rotate, swipe...) as its subtype.
namespace CGEventType {
constexpr std::uint32_t LeftMouseDown = 1, LeftMouseUp = 2, MouseMoved = 5, KeyDown = 10, KeyUp = 11,
                        FlagsChanged = 12, ScrollWheel = 22, Gesture = 29,
                        TapDisabledByTimeout = 0xFFFFFFFE, TapDisabledByUserInput = 0xFFFFFFFF;
}
using CGEventMask = std::uint64_t;
constexpr CGEventMask eventMaskBit(std::uint32_t type) { return CGEventMask(1) << type; }

enum class TapLocation { hid = 0, session = 1, annotatedSession = 2 };
enum class TapPlacement { headInsert = 0, tailAppend = 1 };
enum class TapOptions { defaultTap = 0, listenOnly = 1 };
// Event source states.
enum class SourceState { privateState = -1, combinedSessionState = 0, hidSystemState = 1 };

struct CGEventSource {
    SourceState state = SourceState::combinedSessionState;
};

struct CGEvent {
    std::uint32_t type = 0;
    int keyCode = 0;
    std::uint64_t flags = 0;
    // For a gesture: the AppKit type it becomes (Magnify, Rotate...).
    EventType gestureType = EventType::Gesture;
    double magnification = 0;
    SourceState sourceState = SourceState::combinedSessionState;
};
using CGEventRef = std::shared_ptr<CGEvent>;

// CGEventCreateKeyboardEvent: a key-down or key-up of the virtual key code, no flags.
CGEventRef createKeyboardEvent(const CGEventSource* source, int virtualKey, bool keyDown);
// A trackpad gesture of the given AppKit kind.
CGEventRef createGestureEvent(EventType kind, double magnification = 0);
// NSEvent(cgEvent:): the AppKit event of a Core Graphics event.
EventPtr appKitEvent(const CGEvent& event);

// The tap, a mach port: enabled when made; its source must be on a run loop for it to be called.
class EventTap {
public:
    // Called with the event type and the event; returns the event to pass on (null swallows it).
    using Callback = std::function<CGEventRef(std::uint32_t type, const CGEventRef& event)>;
    struct Private;
    EventTap(const Private&, TapLocation location, TapOptions options, CGEventMask mask, Callback callback);

    TapLocation location() const { return location_; }
    CGEventMask mask() const { return mask_; }
    bool isListenOnly() const { return options_ == TapOptions::listenOnly; }
    // CGEventTapEnable / CGEventTapIsEnabled.
    void enable(bool on);
    bool isEnabled() const;
    // CFRunLoopAddSource / CFRunLoopRemoveSource of the tap's source on the main run loop.
    void addSourceToRunLoop();
    void removeSourceFromRunLoop();
    bool hasSourceOnRunLoop() const;

private:
    friend class SessionEventStream;
    TapLocation location_;
    TapOptions options_;
    CGEventMask mask_;
    Callback callback_;
    mutable std::mutex mutex_;
    bool enabled_ = true, onRunLoop_ = false;
};
using EventTapRef = std::shared_ptr<EventTap>;

class SessionEventStream : public std::enable_shared_from_this<SessionEventStream> {
public:
    static std::shared_ptr<SessionEventStream> current();

    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        SessionEventStream* operator->() const { return stream_.get(); }
        SessionEventStream& operator*() const { return *stream_; }

    private:
        std::shared_ptr<SessionEventStream> stream_, previous_;
    };

    struct Posted {
        TapLocation location;
        CGEvent event;
    };

    // CGEventPost: records the event, then on the main run loop hands it through the taps of its
    // type (enabled, with their source on the run loop; head-inserted ones first) to the applications.
    void post(TapLocation location, const CGEventRef& event);
    // CGEventTapCreate: null while taps are refused. The stream keeps only a weak reference.
    EventTapRef createTap(TapLocation location, TapPlacement placement, TapOptions options, CGEventMask mask,
                          EventTap::Callback callback);

    // Test controls and records.
    void setTapsAllowed(bool allowed);
    // The system disables the tap and, on the main run loop, tells its callback.
    void disableByTimeout(const EventTapRef& tap);
    std::vector<Posted> posted() const;
    // The events that reached the applications, in order.
    std::vector<CGEvent> delivered() const;
    // Taps still alive, in the order the stream offers events to them.
    std::vector<EventTapRef> taps() const;

private:
    void deliver(const CGEventRef& event);

    mutable std::mutex mutex_;
    bool tapsAllowed_ = true;
    std::vector<std::weak_ptr<EventTap>> taps_;
    std::vector<Posted> posted_;
    std::vector<CGEvent> delivered_;
};

// CGEventPost into the current stream.
void postEvent(TapLocation location, const CGEventRef& event);

}  // namespace plat::ws
