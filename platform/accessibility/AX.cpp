/*
 * Turns calls on element handles, observers and process trust into calls on the one backend that
 * backend() holds for the whole process. Calls that read or change an element in another process
 * first pass checkCaller, which throws once the application's work has ended and reports a fault
 * for a caller that mayRequest() turns down. Role, parent, children and path lookups are built on
 * attribute(), so they go through the same check and one lookup can cost many requests. Geometry
 * and text ranges travel inside attribute values as AXValue objects. A missing or mistyped value
 * comes back as nullopt or null, while failures are thrown as AXException.
 */
#include "accessibility/AX.h"

#include <algorithm>
#include <cstdio>

#include "accessibility/Backend.h"
#include "dispatch/Dispatch.h"
#include "dispatch/WorkSession.h"
#include "foundation/Log.h"

namespace plat::ax {

// ---------------------------------------------------------------------------------------------
// Errors

std::string_view errorName(AXError code) {
    switch (code) {
        case AXError::success:
            return "kAXErrorSuccess";
        case AXError::failure:
            return "kAXErrorFailure";
        case AXError::illegalArgument:
            return "kAXErrorIllegalArgument";
        case AXError::invalidUIElement:
            return "kAXErrorInvalidUIElement";
        case AXError::invalidUIElementObserver:
            return "kAXErrorInvalidUIElementObserver";
        case AXError::cannotComplete:
            return "kAXErrorCannotComplete";
        case AXError::attributeUnsupported:
            return "kAXErrorAttributeUnsupported";
        case AXError::actionUnsupported:
            return "kAXErrorActionUnsupported";
        case AXError::notificationUnsupported:
            return "kAXErrorNotificationUnsupported";
        case AXError::notImplemented:
            return "kAXErrorNotImplemented";
        case AXError::notificationAlreadyRegistered:
            return "kAXErrorNotificationAlreadyRegistered";
        case AXError::notificationNotRegistered:
            return "kAXErrorNotificationNotRegistered";
        case AXError::apiDisabled:
            return "kAXErrorAPIDisabled";
        case AXError::noValue:
            return "kAXErrorNoValue";
        case AXError::parameterizedAttributeUnsupported:
            return "kAXErrorParameterizedAttributeUnsupported";
        case AXError::notEnoughPrecision:
            return "kAXErrorNotEnoughPrecision";
    }
    // Reached by a number without an enumerator, such as AXError(-1). The switch has no default,
    // so a compiler that warns about unhandled enumerators can point out a constant added to
    // AXError but not here.
    return "kAXErrorUnknown";
}

// The number is kept twice: in the general error, for handlers that catch plat::Exception, and as
// the enum in code_. cannotComplete gives "AXError", -25204 and "kAXErrorCannotComplete".
AXException::AXException(AXError code)
    : plat::Exception(plat::Error{kAXErrorDomain, std::int64_t(code), std::string(errorName(code)), {}}),
      code_(code) {}

// ---------------------------------------------------------------------------------------------
// Values

std::string AXValue::description() const {
    // Large enough for each case: %g writes at most 13 characters, so a rect needs up to 4 * 13 +
    // 16 = 68. %g also rounds to six digits (1234567 becomes 1.23457e+06), so the text is for
    // reading, not for parsing back. A new Type needs its own case, since buf starts
    // uninitialised.
    char buf[160];
    switch (type_) {
        case Type::cgPoint:
            std::snprintf(buf, sizeof buf, "{x:%g, y:%g}", rect_.origin.x, rect_.origin.y);
            break;
        case Type::cgSize:
            std::snprintf(buf, sizeof buf, "{w:%g, h:%g}", rect_.size.width, rect_.size.height);
            break;
        case Type::cgRect:
            std::snprintf(buf, sizeof buf, "{x:%g, y:%g, w:%g, h:%g}", rect_.origin.x, rect_.origin.y,
                          rect_.size.width, rect_.size.height);
            break;
        case Type::cfRange:
            // std::int64_t is plain long on some platforms, while %lld needs long long, hence the
            // casts.
            std::snprintf(buf, sizeof buf, "{location:%lld, length:%lld}", (long long)range_.location,
                          (long long)range_.length);
            break;
    }
    return buf;
}

// The type tag decides, not what is stored: a rect holds an origin too, yet point() on it gives
// nothing. The three reads below follow the same rule.
std::optional<plat::Point> AXValue::point() const {
    if (type_ != Type::cgPoint) return std::nullopt;
    return rect_.origin;
}
std::optional<plat::Size> AXValue::size() const {
    if (type_ != Type::cgSize) return std::nullopt;
    return rect_.size;
}
std::optional<plat::Rect> AXValue::rect() const {
    if (type_ != Type::cgRect) return std::nullopt;
    return rect_;
}
std::optional<Range> AXValue::range() const {
    if (type_ != Type::cfRange) return std::nullopt;
    return range_;
}

plat::Value value(plat::Point p) { return plat::Value(std::make_shared<AXValue>(p)); }
plat::Value value(plat::Size s) { return plat::Value(std::make_shared<AXValue>(s)); }
plat::Value value(plat::Rect r) { return plat::Value(std::make_shared<AXValue>(r)); }
plat::Value value(Range r) { return plat::Value(std::make_shared<AXValue>(r)); }

// Two things must hold: the value carries an AXValue, and that AXValue is a point. If either fails
// the result is nullopt.
std::optional<plat::Point> pointValue(const plat::Value& v) {
    auto a = v.objectAs<AXValue>();
    return a ? a->point() : std::nullopt;
}
std::optional<plat::Size> sizeValue(const plat::Value& v) {
    auto a = v.objectAs<AXValue>();
    return a ? a->size() : std::nullopt;
}
std::optional<plat::Rect> rectValue(const plat::Value& v) {
    auto a = v.objectAs<AXValue>();
    return a ? a->rect() : std::nullopt;
}
std::optional<Range> rangeValue(const plat::Value& v) {
    auto a = v.objectAs<AXValue>();
    return a ? a->range() : std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Backend

Backend& backend() {
    // Never destroyed: workers that outlive main (an overlay's layout pass) may still ask it while
    // the process exits.
    static const auto* const made = new std::shared_ptr<Backend>(makeBackend());
    // The first * gives the shared_ptr, the second the backend, so makeBackend() must not return
    // null. The static's initialisation runs once even when several threads arrive here first.
    return **made;
}

// A key for the constructor, which has to be public for make_shared. Private is incomplete to
// those who only include the header, so they cannot create one, not even as {}.
struct AXUIElement::Private {};

ElementRef Backend::makeHandle(std::shared_ptr<plat::Object> target) {
    return std::make_shared<AXUIElement>(AXUIElement::Private{}, std::move(target), false);
}

// The reference points into the handle, so it is valid only while the element lives. It is null
// for the system-wide handle.
const std::shared_ptr<plat::Object>& Backend::targetOf(const AXUIElement& element) { return element.target_; }

// Runs the callback directly on the calling thread, so the backend must already be on the main
// queue when it calls this.
void Backend::notify(const AXObserver& observer, const ElementRef& element, const std::string& notification) {
    observer.callback_(element, notification);
}

// ---------------------------------------------------------------------------------------------
// Element handles

AXUIElement::AXUIElement(const Private&, std::shared_ptr<plat::Object> target, bool systemWide)
    : target_(std::move(target)), systemWide_(systemWide) {}

ElementRef AXUIElement::application(pid_t pid) { return backend().application(pid); }

ElementRef AXUIElement::systemWide() { return std::make_shared<AXUIElement>(Private{}, nullptr, true); }

bool AXUIElement::isEqual(const AXUIElement& other) const {
    // Comes first because system-wide handles have no target: two of them are equal, and one never
    // equals an ordinary handle.
    if (systemWide_ || other.systemWide_) return systemWide_ == other.systemWide_;
    // Compares the identity of the backend's records, so handles on one element are equal only if
    // the backend gave them the same record.
    return target_ && target_ == other.target_;
}

bool AXUIElement::equal(const ElementRef& a, const ElementRef& b) {
    if (!a || !b) return !a && !b;
    return a->isEqual(*b);
}

// ---------------------------------------------------------------------------------------------
// The calling thread's action

bool mayRequest() {
    // A block of a lock queue is refused even on a worker or within an action. Otherwise a worker
    // passes, and the main thread passes only while its action is open.
    return !plat::DispatchQueue::currentLockQueue() && (threadAction().open || !plat::waitsAsMainThread());
}

namespace {

// A request to another process: on the main thread it must be part of an action, and no block of
// a lock queue (which the main thread may be waiting to take) makes one.
void checkCaller(std::string_view function, std::string_view name) {
    // A worker of an application that quit asks nothing more: its request ends at once as one the
    // other application did not answer, and the worker stops at its next step.
    if (plat::workEnded()) throw AXException(AXError::cannotComplete);
    if (mayRequest()) return;
    // mayRequest() does not say why it refused, so the lock queue is looked up again. It takes
    // precedence in the message when both reasons apply. Nothing here stops the request itself: if
    // plat::fault returns, the caller goes on to the backend.
    auto* lock = plat::DispatchQueue::currentLockQueue();
    std::string call(function);
    if (!name.empty()) call += " " + std::string(name);
    if (lock)
        plat::fault("main-thread wait", "Accessibility request " + call + " inside a block of lock queue \"" +
                                            lock->label() + "\", which the main thread may wait for");
    else
        plat::fault("main-thread request", "Accessibility request " + call + " on the main thread outside an action");
}

}  // namespace

// Does not pass checkCaller, so neither this nor applicationElement(), which uses it, raises the
// main-thread fault.
pid_t AXUIElement::pid() const { return backend().pid(*this); }

plat::Value AXUIElement::attribute(const std::string& name) const {
    checkCaller("AXUIElementCopyAttributeValue", name);
    return backend().attribute(*this, name);
}

std::vector<std::string> AXUIElement::attributeNames() const {
    checkCaller("AXUIElementCopyAttributeNames", {});
    return backend().attributeNames(*this);
}

bool AXUIElement::isAttributeSettable(const std::string& name) const {
    checkCaller("AXUIElementIsAttributeSettable", name);
    return backend().isAttributeSettable(*this, name);
}

void AXUIElement::setAttribute(const std::string& name, const plat::Value& value) const {
    checkCaller("AXUIElementSetAttributeValue", name);
    backend().setAttribute(*this, name, value);
}

std::vector<std::string> AXUIElement::actionNames() const {
    checkCaller("AXUIElementCopyActionNames", {});
    return backend().actionNames(*this);
}

void AXUIElement::performAction(const std::string& action) const {
    checkCaller("AXUIElementPerformAction", action);
    backend().performAction(*this, action);
}

// An absent role and one that is not a string both give nullopt; errors from attribute() still
// reach the caller.
std::optional<std::string> AXUIElement::role() const {
    auto v = attribute("AXRole");
    if (const std::string* s = v.string()) return *s;
    return std::nullopt;
}

std::optional<std::string> AXUIElement::subrole() const {
    auto v = attribute("AXSubrole");
    if (const std::string* s = v.string()) return *s;
    return std::nullopt;
}

ElementRef AXUIElement::parent() const { return attribute("AXParent").objectAs<AXUIElement>(); }

namespace {

// Keeps "no list" (nullopt) apart from an empty list. Items that are not elements are dropped, so
// an array of three with one string gives two handles and positions may not match the array.
std::optional<std::vector<ElementRef>> elementList(const plat::Value& v) {
    const plat::Array* array = v.array();
    if (!array) return std::nullopt;
    std::vector<ElementRef> out;
    for (const auto& item : *array) {
        if (auto e = item.objectAs<AXUIElement>()) out.push_back(std::move(e));
    }
    return out;
}

// Sends one role request per item, so filtering 50 children costs 50 requests on top of the one
// for the list. If any of them throws, the whole lookup fails. A missing list stays nullopt,
// whereas a list without a match becomes empty.
std::optional<std::vector<ElementRef>> withRole(std::optional<std::vector<ElementRef>> list,
                                                std::string_view role) {
    if (!list) return list;
    std::vector<ElementRef> out;
    for (auto& e : *list) {
        // An element without a role compares unequal to any role, even an empty one.
        if (e->role() == role) out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

std::optional<std::vector<ElementRef>> AXUIElement::children() const {
    return elementList(attribute("AXChildren"));
}

std::optional<std::vector<ElementRef>> AXUIElement::children(std::string_view role) const {
    return withRole(children(), role);
}

// Does not fall back to AXChildren: an element without this attribute gives nullopt even if
// children() would give a list.
std::optional<std::vector<ElementRef>> AXUIElement::childrenInNavigationOrder() const {
    return elementList(attribute("AXChildrenInNavigationOrder"));
}

std::optional<std::vector<ElementRef>> AXUIElement::childrenInNavigationOrder(std::string_view role) const {
    return withRole(childrenInNavigationOrder(), role);
}

std::optional<std::vector<ElementRef>> AXUIElement::elementsAlongPath(
    const std::vector<std::string>& roles) const {
    // Needs a handle owned by a shared_ptr, as shared_from_this() does. The const is cast away
    // only to store the handle as an ElementRef.
    std::vector<ElementRef> level{std::const_pointer_cast<AXUIElement>(
        std::static_pointer_cast<const AXUIElement>(shared_from_this()))};
    for (const auto& role : roles) {
        std::vector<ElementRef> next;
        for (const auto& e : level) {
            // Every match on a level is followed, not just the first. With roles AXGroup, AXButton
            // and a window of five children, two of them groups holding one and three buttons, the
            // result is four buttons, the first group's first. That takes (1 + 5) + (2 + 4) = 12
            // requests. An element without a children list is skipped.
            if (auto kids = e->children(role)) next.insert(next.end(), kids->begin(), kids->end());
        }
        if (next.empty()) return std::nullopt;
        level = std::move(next);
    }
    // With no roles the loop leaves only this element in level, and that does not count as
    // reached.
    if (roles.empty()) return std::nullopt;
    return level;
}

std::int64_t AXUIElement::windowId() const {
    checkCaller("_AXUIElementGetWindow", {});
    return backend().windowId(*this);
}

ElementRef AXUIElement::applicationElement() const { return application(pid()); }

ElementRef AXUIElement::elementAtPosition(double x, double y) const {
    checkCaller("AXUIElementCopyElementAtPosition", {});
    return backend().elementAtPosition(*this, x, y);
}

void AXUIElement::setMessagingTimeout(float seconds) const {
    // Written as a negation so that NaN is refused too: it fails every comparison, and seconds < 0
    // would let it through.
    if (!(seconds >= 0)) throw AXException(AXError::illegalArgument);
    backend().setMessagingTimeout(*this, seconds);
    // Stored only after the backend has accepted the value, so a throw leaves the old one in
    // place.
    timeout_ = seconds;
}

// This handle's own setting, not the time-out in effect: 0 means none was set here. Another handle
// on the same element keeps its own value.
float AXUIElement::messagingTimeout() const { return timeout_; }

std::string AXUIElement::description() const {
    if (systemWide_) return "<AXUIElement System Wide>";
    return "<AXUIElement " + backend().describe(*this) + ">";
}

// ---------------------------------------------------------------------------------------------
// Observers

struct AXObserver::Private {};

AXObserver::AXObserver(const Private&, pid_t pid, Callback callback)
    : pid_(pid), callback_(std::move(callback)) {}

std::shared_ptr<AXObserver> AXObserver::create(pid_t pid, Callback callback) {
    // notify() calls the callback without testing it, so an empty one is refused here.
    if (!callback) throw AXException(AXError::illegalArgument);
    auto observer = std::make_shared<AXObserver>(Private{}, pid, std::move(callback));
    // If the backend refuses the observer by throwing, the caller never receives it.
    backend().addObserver(observer);
    return observer;
}

void AXObserver::addNotification(const ElementRef& element, const std::string& notification) {
    // The null test must come first, since isSystemWide() is called through the pointer.
    if (!element || element->isSystemWide()) throw AXException(AXError::illegalArgument);
    backend().addNotification(*this, element, notification);
}

void AXObserver::removeNotification(const ElementRef& element, const std::string& notification) {
    backend().removeNotification(*this, element, notification);
}

// ---------------------------------------------------------------------------------------------
// Trust

bool isProcessTrusted() { return backend().isProcessTrusted(false); }

// isProcessTrusted() passes false, so a prompt can be asked for only through this function.
bool isProcessTrustedWithOptions(bool prompt) { return backend().isProcessTrusted(prompt); }

}  // namespace plat::ax
