#include "Marionet/SafeAXElement.h"
#include "Marionet/PollLoop.h"
#include "Marionet/ActionBudget.h"

#include <cassert>
#include <charconv>
#include <cstdio>
#include <exception>

#include "ActionCarry.h"
#include "Queries.h"
#include "clock/Clock.h"
#include "dispatch/Waits.h"
#include "foundation/Log.h"

namespace Marionet {

using plat::ax::AXError;
using plat::ax::AXException;

namespace {

// A request that failed with cannotComplete after waiting this long ran into its time-out (an
// application's own refusal comes at once).
constexpr double kTimedOutWait = 0.1;

pid_t processOf(const Element& e) {
    try {
        return e ? e->pid() : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// The shortest text that reads back as the same double, always with a decimal point or an
// exponent: "0.0", "0.15", "0.44999999999999996".
std::string secondsText(double seconds) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds);
    std::string out(buf, ec == std::errc() ? end : buf);
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

AXElementError::AXElementError(Case c, std::string text)
    : plat::Exception([&] {
          static const char* names[] = {"notFound", "parentGone", "timeout", "noItems"};
          std::string description = names[int(c)];
          if (c == Case::notFound || c == Case::parentGone) description += "(\"" + text + "\")";
          return plat::Error{domain, std::int64_t(c), description, {}};
      }()),
      case_(c),
      text_(std::move(text)) {}

AXElementError AXElementError::notFound(std::string what) { return {Case::notFound, std::move(what)}; }
AXElementError AXElementError::parentGone(std::string what) { return {Case::parentGone, std::move(what)}; }
AXElementError AXElementError::timeout() { return {Case::timeout, {}}; }
AXElementError AXElementError::noItems() { return {Case::noItems, {}}; }

// ---------------------------------------------------------------------------------------------

SafeAXElement::SafeAXElement(Getter getter) : SafeAXElement(std::move(getter), nullptr) {}

SafeAXElement::SafeAXElement(Getter getter, Element element)
    : queue_(plat::DispatchQueue::serial("SafeAXElement.queue")),
      getter_(std::move(getter)),
      element_(std::move(element)) {}

SafeAXElement::~SafeAXElement() = default;

Element SafeAXElement::element() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return element_;
}

std::string SafeAXElement::description() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + buf + ">";
}

void SafeAXElement::checkNotOnOwnQueue() const {
    // Only a getter runs on the object's queue; a getter that queries its own object would wait
    // for itself.
    assert(!queue_->isCurrent() && "a getter must not query the object it belongs to");
    if (queue_->isCurrent()) throw AXException(AXError::failure);
}

Element SafeAXElement::copyElement() {
    checkNotOnOwnQueue();
    // Read without waiting for a refresh under way on another thread (a worker's getter may wait
    // long on a slow application): that refresh has emptied the slot, and the caller's own
    // refresh then waits for it as its action allows.
    std::lock_guard<std::mutex> lock(mutex_);
    return element_;
}

Element SafeAXElement::refresh(const Element& failed) {
    checkNotOnOwnQueue();
    Element local;
    std::exception_ptr error;
    // The getter's requests belong to the asker's action.
    detail::LentAction lent;
    const double start = plat::clock().monotonic();
    auto fetch = [&] {
        detail::LentAction::Borrow borrowed(lent);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (element_ && element_ != failed) {  // another caller has refreshed already
                local = element_;
                return;
            }
            element_.reset();
        }
        try {
            Element fetched = getter_ ? getter_() : nullptr;
            if (!fetched) throw AXException(AXError::invalidUIElement);
            std::lock_guard<std::mutex> lock(mutex_);
            element_ = fetched;
            local = std::move(fetched);
        } catch (...) {
            error = std::current_exception();
        }
    };
    try {
        queue_->sync(fetch);
    } catch (const plat::WaitDeadlineExceeded&) {
        // Another thread's getter held the element past the action's deadline: the application it
        // was asking is given up as one that did not answer.
        pid_t pid = knownProcess();
        if (pid <= 0) pid = processOf(failed);
        if (pid > 0) ActionBudget::spend(pid, plat::clock().monotonic() - start);
        ActionBudget::refuse();
    }
    if (error) std::rethrow_exception(error);
    return local;
}

void SafeAXElement::runSafely(const Attempt& block) {
    Element local = copyElement();
    double slept = 0.0;
    // Within a user action, an application that timed out once is not waited for again, and a
    // request it cannot answer is not retried.
    pid_t pid = 0;
    auto attempt = [&](const Element& e) {
        if (!ActionBudget::isOpen()) return block(e);
        pid = processOf(e);
        if (pid > 0 && ActionBudget::isSpent(pid)) ActionBudget::refuse();
        const double start = plat::clock().monotonic();
        try {
            block(e);
            if (pid > 0) ActionBudget::answered(pid);
        } catch (const AXException& x) {
            const double waited = plat::clock().monotonic() - start;
            if (x.code() == AXError::cannotComplete && pid > 0 &&
                (waited >= kTimedOutWait || ActionBudget::isOutOfTime()))
                ActionBudget::spend(pid, waited);
            throw;
        }
    };
    auto spent = [&] { return pid > 0 && ActionBudget::isSpent(pid); };
    for (;;) {
        AXError failure = AXError::invalidUIElement;  // what an empty slot counts as
        if (local) {
            try {
                attempt(local);
                return;
            } catch (const AXException& e) {
                if (e.code() != AXError::invalidUIElement && e.code() != AXError::cannotComplete) throw;
                if (spent()) throw;
                failure = e.code();
            }
        }
        if (failure == AXError::invalidUIElement) {
            local = refresh(local);
            try {
                attempt(local);
                return;
            } catch (const AXException& e) {
                if (e.code() != AXError::cannotComplete || spent()) throw;
            }
        }
        plat::clock().sleep(detail::kWaitStep);
        const double next = slept + detail::kWaitStep;
        if (!(detail::kQueryLimit > next)) throw AXException(AXError::cannotComplete);
        slept = next;
    }
}

void SafeAXElement::runLoop(double timeout, const Pass& pass) {
    pollUntil(timeout, pass, [] { throw AXElementError::timeout(); });
}

void pollUntil(double timeout, const std::function<bool()>& pass, const std::function<void()>& throwTimeout) {
    double slept = 0.0;
    std::exception_ptr last;
    for (;;) {
        std::string failure;
        const std::uint64_t stopsBefore = ActionBudget::stops();
        try {
            if (pass()) {
                plat::log("Loop ended after " + secondsText(slept));
                return;
            }
            last = nullptr;
        } catch (const plat::Exception& e) {
            failure = e.error().description;
            last = std::current_exception();
        } catch (const std::exception& e) {
            failure = e.what();
            last = std::current_exception();
        }
        if (last) plat::log("Caught error in loop: " + failure);
        // An application the action stopped waiting for will not answer the next pass either.
        if (ActionBudget::stops() != stopsBefore) break;
        plat::clock().sleep(detail::kWaitStep);
        const double next = slept + detail::kWaitStep;
        if (!(timeout > next)) break;
        slept = next;
    }
    if (last) std::rethrow_exception(last);
    throwTimeout();
    // A thrower that returned is a programming error; time has still run out.
    throw AXElementError::timeout();
}

std::string SafeAXElement::role() {
    return safely([](const Element& e) {
        auto role = e->role();
        if (!role) throw AXException(AXError::noValue);
        return *role;
    });
}

bool SafeAXElement::isValid() {
    try {
        role();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

SafeAXElement& SafeAXElement::waitToAppear(double timeout) {
    detail::waitUntil(*this, timeout, [this] { return isValid(); });
    return *this;
}

bool SafeAXElement::isEqual(SafeAXElement& other) {
    if (this == &other) return true;
    try {
        return safely([&](const Element& left) {
            return other.safely(
                [&](const Element& right) { return plat::ax::AXUIElement::equal(left, right); });
        });
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace Marionet
