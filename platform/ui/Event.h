/*
 * Describes one input event, filled by a static factory and then read through const accessors. A
 * factory sets just the fields that suit its kind; the rest keep the defaults given at the bottom
 * of the class, so a reader looks at type() first. The numbers of EventType double as bit
 * positions in EventMask, which ties the masks to the enumeration. The pointer's place and the
 * current modifier flags are static, shared by the whole process and separate from what an event
 * carries.
 */
#pragma once
// Events with the platform's type numbers, key codes and modifier bits. Tests make synthetic
// events and hand them to Application::sendEvent (this application) or postOtherApplicationEvent
// (events the global monitors see).
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Object.h"
#include "graphics/Geometry.h"

namespace plat {

class Window;

enum class EventType : int {
    LeftMouseDown = 1, LeftMouseUp = 2, RightMouseDown = 3, RightMouseUp = 4, MouseMoved = 5,
    LeftMouseDragged = 6, RightMouseDragged = 7, MouseEntered = 8, MouseExited = 9, KeyDown = 10,
    KeyUp = 11, FlagsChanged = 12, AppKitDefined = 13, SystemDefined = 14, ApplicationDefined = 15,
    Periodic = 16, CursorUpdate = 17, Rotate = 18, BeginGesture = 19, EndGesture = 20, ScrollWheel = 22,
    OtherMouseDown = 25, OtherMouseUp = 26, OtherMouseDragged = 27, Gesture = 29, Magnify = 30, Swipe = 31,
    SmartMagnify = 32,
};

using EventMask = std::uint64_t;
// The cast comes before the shift because SmartMagnify is 32, too far for a 32-bit shift. KeyDown,
// 10, gives 1 << 10 = 1024. A new type must stay below 64.
constexpr EventMask eventMaskFor(EventType t) { return EventMask(1) << int(t); }
namespace EventMasks {
constexpr EventMask LeftMouseDown = eventMaskFor(EventType::LeftMouseDown);
constexpr EventMask LeftMouseUp = eventMaskFor(EventType::LeftMouseUp);
constexpr EventMask RightMouseDown = eventMaskFor(EventType::RightMouseDown);
constexpr EventMask MouseMoved = eventMaskFor(EventType::MouseMoved);
constexpr EventMask KeyDown = eventMaskFor(EventType::KeyDown);
constexpr EventMask KeyUp = eventMaskFor(EventType::KeyUp);
constexpr EventMask FlagsChanged = eventMaskFor(EventType::FlagsChanged);
constexpr EventMask ScrollWheel = eventMaskFor(EventType::ScrollWheel);
// Sets the bits of types without a constant here too, such as Magnify.
constexpr EventMask Any = ~EventMask(0);
}  // namespace EventMasks

namespace ModifierFlags {
// DeviceIndependentMask keeps bits 16 to 31, where the flags named here lie: 0x20104 masked with
// it gives 0x20000, which is Shift.
constexpr std::uint64_t CapsLock = 1 << 16, Shift = 1 << 17, Control = 1 << 18, Option = 1 << 19,
                        Command = 1 << 20, NumericPad = 1 << 21, Help = 1 << 22, Function = 1 << 23,
                        DeviceIndependentMask = 0xffff0000ULL;
}

namespace KeyCode {
// A is 0, which is also the key code an event reports when it is no key event, so check the type
// before comparing codes.
constexpr int A = 0, S = 1, D = 2, Z = 6, X = 7, C = 8, V = 9, Return = 36, Tab = 48, Space = 49,
              Delete = 51, Escape = 53, ForwardDelete = 117, LeftArrow = 123, RightArrow = 124,
              DownArrow = 125, UpArrow = 126;
}

class Event : public Object {
public:
    std::string className() const override { return "NSEvent"; }

    static std::shared_ptr<Event> mouse(EventType type, Point locationInWindow, const std::shared_ptr<Window>& window,
                                        std::uint64_t modifierFlags = 0, int clickCount = 1);
    static std::shared_ptr<Event> key(EventType type, int keyCode, std::string characters,
                                      const std::shared_ptr<Window>& window = nullptr, std::uint64_t modifierFlags = 0);
    static std::shared_ptr<Event> scroll(Point locationInWindow, const std::shared_ptr<Window>& window, double deltaX,
                                         double deltaY, std::uint64_t modifierFlags = 0);
    // A trackpad gesture (Magnify, Rotate, Swipe, Gesture...) with its magnification, located at
    // the pointer's place on the screen.
    static std::shared_ptr<Event> gesture(EventType type, double magnification = 0, std::uint64_t modifierFlags = 0);

    EventType type() const { return type_; }
    Point locationInWindow() const { return location_; }
    // No window for an event of another application.
    std::shared_ptr<Window> window() const { return window_.lock(); }
    std::uint64_t modifierFlags() const { return flags_; }
    int keyCode() const { return keyCode_; }
    const std::string& characters() const { return characters_; }
    const std::string& charactersIgnoringModifiers() const { return charactersIgnoringModifiers_; }
    // Mouse events default to 1; key, scroll and gesture events report 0.
    int clickCount() const { return clickCount_; }
    double deltaX() const { return deltaX_; }
    double deltaY() const { return deltaY_; }
    double magnification() const { return magnification_; }
    double timestamp() const { return timestamp_; }
    bool isARepeat() const { return repeat_; }

    // The pointer's place on the screen (points from the primary screen's bottom left); set by tests.
    static Point mouseLocation();
    // Making a mouse event does not move this place; a test that needs both sets both.
    static void setMouseLocation(Point p);
    static std::uint64_t currentModifierFlags();
    static void setCurrentModifierFlags(std::uint64_t flags);

private:
    EventType type_ = EventType::ApplicationDefined;
    Point location_;
    // Weak, so a stored event does not keep its window alive; window() returns null once the
    // window is gone.
    std::weak_ptr<Window> window_;
    std::uint64_t flags_ = 0;
    int keyCode_ = 0;
    std::string characters_, charactersIgnoringModifiers_;
    int clickCount_ = 0;
    // Scrolls fill the deltas and gestures the magnification; in other events they stay 0.
    double deltaX_ = 0, deltaY_ = 0, magnification_ = 0, timestamp_ = 0;
    bool repeat_ = false;
};

using EventPtr = std::shared_ptr<Event>;

}  // namespace plat
