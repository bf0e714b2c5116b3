#pragma once
// The accessibility interface as the program calls it: element handles of other processes with
// their attributes and actions, the platform's error codes, observers and process trust. What
// answers the calls is a backend (accessibility/Backend.h); this build's is the simulated desktop
// (accessibility/Desktop.h), which tests script.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/Waits.h"
#include "foundation/Error.h"
#include "foundation/Value.h"
#include "graphics/Geometry.h"

namespace plat::ax {

// The platform's error codes, one case each.
enum class AXError : std::int32_t {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    invalidUIElementObserver = -25203,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    actionUnsupported = -25206,
    notificationUnsupported = -25207,
    notImplemented = -25208,
    notificationAlreadyRegistered = -25209,
    notificationNotRegistered = -25210,
    apiDisabled = -25211,
    noValue = -25212,
    parameterizedAttributeUnsupported = -25213,
    notEnoughPrecision = -25214,
};

// "kAXErrorCannotComplete" and so on.
std::string_view errorName(AXError code);
inline constexpr const char* kAXErrorDomain = "AXError";

// What every failing call throws: domain "AXError", the code's number, its constant's name.
class AXException : public plat::Exception {
public:
    explicit AXException(AXError code);
    AXError code() const { return code_; }

private:
    AXError code_;
};

// The platform's text range (location and length in UTF-16 units).
struct Range {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

// A geometric attribute value (AXFrame, AXPosition, AXSize, AXSelectedTextRange ...).
class AXValue final : public plat::Object {
public:
    enum class Type { cgPoint, cgSize, cgRect, cfRange };
    explicit AXValue(plat::Point p) : type_(Type::cgPoint), rect_{p, {}} {}
    explicit AXValue(plat::Size s) : type_(Type::cgSize), rect_{{}, s} {}
    explicit AXValue(plat::Rect r) : type_(Type::cgRect), rect_(r) {}
    explicit AXValue(Range r) : type_(Type::cfRange), range_(r) {}

    Type type() const { return type_; }
    std::string className() const override { return "AXValue"; }
    std::string description() const override;

    std::optional<plat::Point> point() const;
    std::optional<plat::Size> size() const;
    std::optional<plat::Rect> rect() const;
    std::optional<Range> range() const;

private:
    Type type_;
    plat::Rect rect_;
    Range range_;
};

// Attribute values holding an AXValue.
plat::Value value(plat::Point p);
plat::Value value(plat::Size s);
plat::Value value(plat::Rect r);
plat::Value value(Range r);
// Typed reads: nothing when the value is absent or of another type.
std::optional<plat::Point> pointValue(const plat::Value& v);
std::optional<plat::Size> sizeValue(const plat::Value& v);
std::optional<plat::Rect> rectValue(const plat::Value& v);
std::optional<Range> rangeValue(const plat::Value& v);

class AXUIElement;
class Backend;
using ElementRef = std::shared_ptr<AXUIElement>;

// A handle on one element of another process. Every read hands out new handles; two handles are
// equal when they stand for the same element. A handle whose element has gone (its process quit,
// or that part of the interface was rebuilt) answers every call with invalidUIElement. A call
// that the other process does not answer within the messaging time-out ends with cannotComplete,
// as does, at once, every call of a worker of an application that has quit (plat::workEnded).
class AXUIElement final : public plat::Object {
public:
    // The application element of a process; calls fail with invalidUIElement when no such
    // process runs.
    static ElementRef application(pid_t pid);
    static ElementRef systemWide();

    // The platform's element equality; any other object by identity, as every object.
    using plat::Object::isEqual;
    bool isEqual(const AXUIElement& other) const;
    friend bool operator==(const AXUIElement& a, const AXUIElement& b) { return a.isEqual(b); }
    static bool equal(const ElementRef& a, const ElementRef& b);  // null equals only null

    pid_t pid() const;
    // The attribute's value, or nothing when the element has no such attribute. Elements come
    // as ElementRef objects, lists of them as arrays.
    plat::Value attribute(const std::string& name) const;
    std::vector<std::string> attributeNames() const;
    bool isAttributeSettable(const std::string& name) const;
    void setAttribute(const std::string& name, const plat::Value& value) const;
    std::vector<std::string> actionNames() const;
    void performAction(const std::string& action) const;

    // Conveniences made of the calls above.
    std::optional<std::string> role() const;
    std::optional<std::string> subrole() const;
    ElementRef parent() const;
    // Nothing when the element gives no children list.
    std::optional<std::vector<ElementRef>> children() const;
    std::optional<std::vector<ElementRef>> children(std::string_view role) const;
    std::optional<std::vector<ElementRef>> childrenInNavigationOrder() const;
    std::optional<std::vector<ElementRef>> childrenInNavigationOrder(std::string_view role) const;
    // The elements reached by following the roles from this element down, level by level in
    // child order; nothing when no element is reached.
    std::optional<std::vector<ElementRef>> elementsAlongPath(const std::vector<std::string>& roles) const;

    // The window server's number of the element's window; a request to the other process like
    // the calls above (the application may be slow to give it).
    std::int64_t windowId() const;
    // The application element of the element's process.
    ElementRef applicationElement() const;
    // The topmost element at a point of the screen (origin top left, y down), or null. On the
    // system-wide element it asks the application whose window is in front at the point, on an
    // application element that application.
    ElementRef elementAtPosition(double x, double y) const;
    // The longest time a call on this handle waits for the other process; 0 means the time-out
    // set on the system-wide element, which applies to every handle without one of its own (0
    // there: the platform's default, kDefaultMessagingTimeout).
    void setMessagingTimeout(float seconds) const;
    float messagingTimeout() const;

    bool isSystemWide() const { return systemWide_; }
    std::string className() const override { return "AXUIElement"; }
    std::string description() const override;

private:
    friend class Backend;
    struct Private;

public:
    // Handles are made by the backend only.
    AXUIElement(const Private&, std::shared_ptr<plat::Object> target, bool systemWide);

private:
    std::shared_ptr<plat::Object> target_;  // the backend's own record of the element
    bool systemWide_ = false;
    mutable std::atomic<float> timeout_{0};
};

// The platform's time-out for a call when no handle sets one: 6 s.
inline constexpr float kDefaultMessagingTimeout = 6.0f;

// The calling thread's action (dispatch/Waits.h), as the program's action budget
// (Marionet::ActionBudget) keeps it. A call to another process made on the main thread outside an
// action is a fault of the program: the main thread would wait on an application that no user
// action asked. It is reported before it runs, as the fault "main-thread request" (plat::fault):
// "Accessibility request <call> on the main thread outside an action", the call named as the
// platform names it ("AXUIElementCopyAttributeValue AXRole"). Within an action that bounds its
// waits (`waitLeft`, seconds), every call's wait for the other process is charged to it: a call
// that would take longer than the time left ends when it runs out, with cannotComplete, and with
// none left a call to a process that takes any time ends at once. (The platform's own per-call
// messaging time-out, shortened to the time left, does the same.)
using plat::ThreadAction;
using plat::threadAction;

// Whether the calling thread may send a request to another process without that fault: a worker,
// or a thread within an action, outside a block of a lock queue. Code that can do without an
// answer (a number it may learn later) asks only then.
bool mayRequest();


// Per-process observer. Callbacks run on the main run loop (the main queue), never inline.
class AXObserver final : public plat::Object {
public:
    using Callback = std::function<void(const ElementRef& element, const std::string& notification)>;
    // Throws illegalArgument when no application with that pid runs.
    static std::shared_ptr<AXObserver> create(pid_t pid, Callback callback);

    // Notifications of the element and of everything below it. Registering twice throws
    // notificationAlreadyRegistered; removing an unknown one, notificationNotRegistered.
    void addNotification(const ElementRef& element, const std::string& notification);
    void removeNotification(const ElementRef& element, const std::string& notification);

    pid_t pid() const { return pid_; }
    std::string className() const override { return "AXObserver"; }

private:
    friend class Backend;
    struct Private;

public:
    AXObserver(const Private&, pid_t pid, Callback callback);

private:
    pid_t pid_;
    Callback callback_;
};

// Process trust: false until granted (tests grant it on the desktop). A prompt request is
// recorded on the desktop.
bool isProcessTrusted();
bool isProcessTrustedWithOptions(bool prompt);

}  // namespace plat::ax
