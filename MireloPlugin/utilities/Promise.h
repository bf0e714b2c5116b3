#pragma once
// A result that arrives later: a value, or an error. A promise is settled once, then tells its done
// (or failure) callback, its always callback and its one observer, through which `then` chains the
// next promise. Its state changes and callbacks run on its queue (the main queue for every promise
// the application makes), so on that queue nothing happens inside resolve/reject itself; on the
// instant queue everything does.
//
// Settling twice: only the first settling call counts, also when a second one comes before the
// first has taken effect. Fields are guarded by a lock, so callbacks may be attached and promises
// settled from any thread.
//
// Every callback attached runs once. The update takes the callbacks out of their slots in the same
// locked step that marks the promise fired, so a callback attached on another thread at that moment
// is either taken by the update or finds the promise fired and runs by itself (on the promise's
// queue, with the settled result). Before the first update, also for a promise made settled,
// callbacks wait in their slots.
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "dispatch/Dispatch.h"
#include "foundation/Error.h"

namespace mirelo {

using QueuePtr = std::shared_ptr<plat::DispatchQueue>;

// The value of a promise that carries none.
struct Void {
    friend bool operator==(Void, Void) { return true; }
};

// "When.InstantQueue": never run; work addressed to it runs at once on the calling thread.
QueuePtr instantQueue();
// "When.BarrierQueue": the combinators' bookkeeping runs on it, one section at a time.
QueuePtr barrierQueue();
// Where thenInBackground runs its bodies.
QueuePtr backgroundQueue();

namespace detail {
// The error a thrown exception stands for (plat::Exception carries its own).
plat::Error currentError();
plat::Error noPromiseError();
plat::Error partWithoutValueError();
std::string makePromiseKey();
// Runs the work at once on the instant queue (or without a queue), else asynchronously on it.
void perform(const QueuePtr& queue, plat::Block work);
}  // namespace detail

template <class T>
class Result {
public:
    static Result Success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result Failure(plat::Error error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool isSuccess() const { return v_.index() == 0; }
    std::optional<T> value() const { return isSuccess() ? std::optional<T>(std::get<0>(v_)) : std::nullopt; }
    std::optional<plat::Error> error() const {
        return isSuccess() ? std::nullopt : std::optional<plat::Error>(std::get<1>(v_));
    }
    // The value in place; null for a failure.
    const T* valuePointer() const { return std::get_if<0>(&v_); }
    const plat::Error* errorPointer() const { return std::get_if<1>(&v_); }

    template <class F>
    auto map(F&& f) const -> Result<std::decay_t<std::invoke_result_t<F&, const T&>>> {
        using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
        if (auto v = valuePointer()) return Result<U>::Success(f(*v));
        return Result<U>::Failure(*errorPointer());
    }

private:
    template <std::size_t I, class A>
    Result(std::in_place_index_t<I> index, A&& a) : v_(index, std::forward<A>(a)) {}
    std::variant<T, plat::Error> v_;
};

// The error is kept out of line and shared by copies: a state is copied into every update, and
// most states never hold one.
template <class T>
class State {
public:
    static State Resolved(T value) { return State(std::in_place_index<0>, std::move(value)); }
    static State Rejected(plat::Error error) {
        return State(std::in_place_index<1>, std::make_shared<const plat::Error>(std::move(error)));
    }
    static State Pending() { return State(std::in_place_index<2>, std::monostate{}); }

    std::optional<Result<T>> result() const {
        if (auto v = std::get_if<0>(&v_)) return Result<T>::Success(*v);
        if (auto e = std::get_if<1>(&v_)) return Result<T>::Failure(**e);
        return std::nullopt;
    }
    bool isPending() const { return v_.index() == 2; }
    bool isResolved() const { return v_.index() == 0; }
    bool isRejected() const { return v_.index() == 1; }
    const T* valuePointer() const { return std::get_if<0>(&v_); }
    const plat::Error* errorPointer() const {
        auto e = std::get_if<1>(&v_);
        return e ? e->get() : nullptr;
    }

    template <class F>
    auto map(F&& f) const -> State<std::decay_t<std::invoke_result_t<F&, const T&>>> {
        using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
        if (auto v = valuePointer()) return State<U>::Resolved(f(*v));
        if (auto e = errorPointer()) return State<U>::Rejected(*e);
        return State<U>::Pending();
    }

    // The same case; values and errors are not compared.
    friend bool operator==(const State& a, const State& b) { return a.v_.index() == b.v_.index(); }

private:
    template <std::size_t I, class A>
    State(std::in_place_index_t<I> index, A&& a) : v_(index, std::forward<A>(a)) {}
    std::variant<T, std::shared_ptr<const plat::Error>, std::monostate> v_;
};

template <class T>
struct PromiseObserver {
    QueuePtr queue;
    std::function<void(const Result<T>&)> notify;
};

template <class T>
class Promise;
template <class T>
using PromisePtr = std::shared_ptr<Promise<T>>;

namespace detail {
template <class R>
struct NextOf {
    using type = std::conditional_t<std::is_void_v<R>, Void, std::decay_t<R>>;
    static constexpr bool isPromise = false;
};
template <class U>
struct NextOf<std::shared_ptr<Promise<U>>> {
    using type = U;
    static constexpr bool isPromise = true;
};
}  // namespace detail

template <class T>
class Promise : public std::enable_shared_from_this<Promise<T>> {
    struct Token {};

public:
    using DoneHandler = std::function<void(const T&)>;
    using FailureHandler = std::function<void(const plat::Error&)>;
    using CompletionHandler = std::function<void(const Result<T>&)>;

    Promise(Token, QueuePtr queue, State<T> state) : queue_(std::move(queue)), state_(std::move(state)) {}
    Promise(const Promise&) = delete;
    Promise& operator=(const Promise&) = delete;

    // From a queue and a state; nothing fires, even for a settled state, until it is chained.
    static PromisePtr<T> create(QueuePtr queue, State<T> state) {
        return std::make_shared<Promise>(Token{}, std::move(queue), std::move(state));
    }
    // A pending promise, on the main queue unless told otherwise.
    static PromisePtr<T> pending(QueuePtr queue = plat::DispatchQueue::main()) {
        return create(std::move(queue), State<T>::Pending());
    }
    // From a queue and a body run at once: its value resolves the promise, what it throws rejects it.
    template <class F>
    requires std::is_invocable_r_v<T, F&>
    static PromisePtr<T> create(QueuePtr queue, F&& body) {
        auto promise = pending(std::move(queue));
        try {
            promise->resolve(body());
        } catch (...) {
            promise->reject(detail::currentError());
        }
        return promise;
    }

    // The upper-case UUID of the promise. Made when first read: a batch of checks makes thousands of
    // promises whose keys nobody reads.
    const std::string& key() const {
        std::lock_guard lock(mutex_);
        if (!key_) key_ = std::make_unique<const std::string>(detail::makePromiseKey());
        return *key_;
    }

    QueuePtr queue() const {
        std::lock_guard lock(mutex_);
        return queue_;
    }
    void setQueue(QueuePtr queue) {
        std::lock_guard lock(mutex_);
        queue_ = std::move(queue);
    }
    // The stored state: it changes only when a settling call's update runs on the queue.
    State<T> state() const {
        std::lock_guard lock(mutex_);
        return state_;
    }
    std::optional<PromiseObserver<T>> observer() const {
        std::lock_guard lock(mutex_);
        return observer_;
    }
    void setObserver(std::optional<PromiseObserver<T>> observer) { swapSlot(observer_, std::move(observer)); }
    DoneHandler doneHandler() const {
        std::lock_guard lock(mutex_);
        return doneHandler_;
    }
    FailureHandler failureHandler() const {
        std::lock_guard lock(mutex_);
        return failureHandler_;
    }
    CompletionHandler completionHandler() const {
        std::lock_guard lock(mutex_);
        return completionHandler_;
    }

    void resolve(T value) { settle(State<T>::Resolved(std::move(value))); }
    void reject(plat::Error error) { settle(State<T>::Rejected(std::move(error))); }

    // Each replaces the callback stored before, or runs on the promise's queue when the promise has
    // already fired; each returns the promise.
    PromisePtr<T> done(DoneHandler handler) {
        if (auto fired = storeUnlessFired(doneHandler_, handler); fired && handler) {
            if (auto value = fired->valuePointer()) later([handler, value = *value] { handler(value); });
        }
        return this->shared_from_this();
    }
    PromisePtr<T> fail(FailureHandler handler) {
        if (auto fired = storeUnlessFired(failureHandler_, handler); fired && handler) {
            if (auto error = fired->errorPointer()) later([handler, error = *error] { handler(error); });
        }
        return this->shared_from_this();
    }
    PromisePtr<T> always(CompletionHandler handler) {
        if (auto fired = storeUnlessFired(completionHandler_, handler); fired && handler) {
            later([handler, result = *fired] { handler(result); });
        }
        return this->shared_from_this();
    }

    // The next promise (main queue) settles with what the body gives on `queue`: its value, the
    // outcome of the promise it returns, or the error it throws; a failure here passes through.
    // A second then replaces the first chain, whose promise then never settles.
    template <class F>
    auto then(QueuePtr queue, F body)
        -> PromisePtr<typename detail::NextOf<std::invoke_result_t<F&, const T&>>::type> {
        using Next = detail::NextOf<std::invoke_result_t<F&, const T&>>;
        using U = typename Next::type;
        auto next = Promise<U>::pending(plat::DispatchQueue::main());
        if constexpr (Next::isPromise) {
            chain<U>(queue, next,
                     [queue, next, body = std::move(body)](const T& value) mutable -> std::optional<U> {
                         auto inner = body(value);
                         if (!inner) throw plat::Exception(detail::noPromiseError());
                         inner->template chain<U>(queue, next,
                                                  [](const U& v) { return std::optional<U>(v); });
                         return std::nullopt;
                     });
        } else {
            chain<U>(queue, next, [body = std::move(body)](const T& value) mutable -> std::optional<U> {
                if constexpr (std::is_void_v<std::invoke_result_t<F&, const T&>>) {
                    body(value);
                    return Void{};
                } else {
                    return std::optional<U>(body(value));
                }
            });
        }
        return next;
    }
    template <class F>
    auto thenInBackground(F body) {
        return then(backgroundQueue(), std::move(body));
    }
    // Resolves when this one resolves, rejects with its error.
    PromisePtr<Void> toVoid() {
        return then(instantQueue(), [](const T&) {});
    }

private:
    template <class>
    friend class Promise;

    template <class Slot, class V>
    void swapSlot(Slot& slot, V&& value) {
        Slot previous(std::forward<V>(value));
        std::lock_guard lock(mutex_);
        std::swap(slot, previous);
        // `previous` is released after the lock, so what it captured may use this promise.
    }

    void settle(State<T> state) {
        {
            std::lock_guard lock(mutex_);
            if (!state_.isPending() || settling_) return;
            settling_ = true;
        }
        setState(std::move(state));
    }

    void setState(State<T> state) {
        auto self = this->shared_from_this();
        detail::perform(queue(), [self, state = std::move(state)] { self->update(state); });
    }

    // Stores the handler in its slot (leaving the one it replaces in `handler`, to be released
    // outside the lock), unless the promise has fired: then nothing is stored and the result is
    // given back for the caller to run the handler with.
    template <class Slot>
    std::optional<Result<T>> storeUnlessFired(Slot& slot, Slot& handler) {
        std::lock_guard lock(mutex_);
        if (fired_) return state_.result();
        std::swap(slot, handler);
        return std::nullopt;
    }

    void later(plat::Block work) { detail::perform(queue(), std::move(work)); }

    void update(const State<T>& state) {
        auto result = state.result();
        if (!result) return;
        fireHandlers(state, *result);
    }

    // Stores the state and empties the four slots in one step, then runs what it took: a slot is
    // never emptied after another thread filled it, and two updates never run the same callback.
    void fireHandlers(const State<T>& state, const Result<T>& result) {
        DoneHandler done;
        FailureHandler failure;
        CompletionHandler completion;
        std::optional<PromiseObserver<T>> observer;
        {
            std::lock_guard lock(mutex_);
            state_ = state;
            fired_ = true;
            std::swap(done, doneHandler_);
            std::swap(failure, failureHandler_);
            std::swap(completion, completionHandler_);
            std::swap(observer, observer_);
        }
        if (auto value = result.valuePointer()) {
            if (done) done(*value);
        } else if (failure) {
            failure(*result.errorPointer());
        }
        if (completion) completion(result);
        if (observer) {
            detail::perform(observer->queue, [notify = std::move(observer->notify), result] { notify(result); });
        }
    }

    // Installs the observer that settles `target` from this promise, then posts the current state
    // again so that a promise already settled tells it too. Whichever of that update and the
    // settling one takes the observer from its slot tells it; the other finds the slot empty.
    //
    // The state is posted again only when an update could otherwise miss the observer: after one has
    // fired, or for a promise made settled that no settling call will update. A pending promise, or
    // one whose settling update is still on its way, tells the observer from that update; posting
    // its pending state would change nothing.
    template <class U>
    void chain(QueuePtr queue, PromisePtr<U> target, std::function<std::optional<U>(const T&)> transform) {
        std::optional<PromiseObserver<T>> observer(
            PromiseObserver<T>{std::move(queue), [target, transform](const Result<T>& result) {
                                   if (auto error = result.errorPointer()) {
                                       target->reject(*error);
                                       return;
                                   }
                                   try {
                                       if (auto value = transform(*result.valuePointer())) {
                                           target->resolve(std::move(*value));
                                       }
                                   } catch (...) {
                                       target->reject(detail::currentError());
                                   }
                               }});
        std::optional<State<T>> repost;
        {
            std::lock_guard lock(mutex_);
            std::swap(observer_, observer);
            if (fired_ || (!state_.isPending() && !settling_)) repost = state_;
        }
        // `observer`, the one replaced, is released after the lock.
        if (repost) setState(std::move(*repost));
    }

    mutable std::unique_ptr<const std::string> key_;
    mutable std::mutex mutex_;
    QueuePtr queue_;
    State<T> state_;
    bool settling_ = false;
    // An update has taken the callbacks: later ones run by themselves.
    bool fired_ = false;
    std::optional<PromiseObserver<T>> observer_;
    DoneHandler doneHandler_;
    FailureHandler failureHandler_;
    CompletionHandler completionHandler_;
};

}  // namespace mirelo
