#pragma once
// The base of every element object: a getter that finds the platform element, the element it
// found last, and the safe query through which every accessibility request of the framework goes.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Marionet/AXElementError.h"
#include "Marionet/Export.h"
#include "accessibility/AX.h"
#include "dispatch/Dispatch.h"
#include "foundation/Object.h"

namespace Marionet {

using Element = plat::ax::ElementRef;
// Finds the platform element again; throws (typically AXElementError) when it cannot.
using Getter = std::function<Element()>;

class MARIONET_EXPORT SafeAXElement : public plat::Object {
public:
    // Neither constructor calls the getter: the first query fetches the element.
    explicit SafeAXElement(Getter getter);
    // Starts with an element already found; the getter is used once it goes stale.
    SafeAXElement(Getter getter, Element element);
    SafeAXElement() = delete;
    ~SafeAXElement() override;

    // The element cached by the last refresh, or null; never fetches.
    Element element() const;

    // Runs the block until it yields a value, sleeping 0.15 s after each run without one, while
    // the time slept stays below the time-out; the block runs at least once. Logs
    // "Loop ended after <seconds>" on success and "Caught error in loop: <error>" for each error.
    // Throws the last run's error, or AXElementError::timeout when the last run yielded nothing.
    // The block returns a std::optional.
    template <class F>
    auto loop(double timeout, F&& block) -> typename std::invoke_result_t<F&>::value_type;

    // Runs the block with the platform element on the calling thread. A stale or missing element
    // is fetched again once; a request the other process cannot complete is retried after
    // 0.15 s sleeps, at most four attempts; every other error reaches the caller unchanged.
    template <class F>
    auto safely(F&& block) -> std::invoke_result_t<F&, const Element&>;

    // AXRole; the wrapper's no-value error when the element reports none.
    virtual std::string role();
    // Whether role() succeeds; never throws.
    virtual bool isValid();
    // Waits until isValid holds; AXElementError::timeout when time runs out.
    virtual SafeAXElement& waitToAppear(double timeout);

    // The same object, or both stand for the same platform element; any error means not equal.
    // Any other object is compared by identity, as every object is.
    using plat::Object::isEqual;
    virtual bool isEqual(SafeAXElement& other);
    friend bool operator==(SafeAXElement& a, SafeAXElement& b) { return a.isEqual(b); }

    std::string className() const override { return "SafeAXElement"; }
    // "<ClassName: 0x…>"
    std::string description() const override;

protected:
    using Attempt = std::function<void(const Element&)>;
    virtual void runSafely(const Attempt& attempt);
    // True when the pass produced its value.
    using Pass = std::function<bool()>;
    virtual void runLoop(double timeout, const Pass& pass);

    // The process of the element when already known without asking it (a cached answer), else 0:
    // what a wait for another thread's getter names when the action's time runs out.
    virtual pid_t knownProcess() const { return 0; }
    // Guards the lazy slots and caches of subclasses. Never held across a platform call, a getter
    // or another object's safely.
    std::mutex& mutex() const { return mutex_; }
    const std::shared_ptr<plat::DispatchQueue>& queue() const { return queue_; }

private:
    Element copyElement();
    Element refresh(const Element& failed);
    void checkNotOnOwnQueue() const;

    std::shared_ptr<plat::DispatchQueue> queue_;
    Getter getter_;
    mutable std::mutex mutex_;
    Element element_;
};

template <class F>
auto SafeAXElement::loop(double timeout, F&& block) -> typename std::invoke_result_t<F&>::value_type {
    using T = typename std::invoke_result_t<F&>::value_type;
    std::optional<T> out;
    runLoop(timeout, [&]() -> bool {
        auto value = block();
        if (!value) return false;
        out.emplace(std::move(*value));
        return true;
    });
    return std::move(*out);
}

template <class F>
auto SafeAXElement::safely(F&& block) -> std::invoke_result_t<F&, const Element&> {
    using R = std::invoke_result_t<F&, const Element&>;
    if constexpr (std::is_void_v<R>) {
        runSafely([&](const Element& e) { block(e); });
    } else {
        std::optional<R> out;
        runSafely([&](const Element& e) { out.emplace(block(e)); });
        return std::move(*out);
    }
}

}  // namespace Marionet
