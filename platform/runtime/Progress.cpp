/*
 * Holds the completed and total units of a task with its texts, flags and cancellation handler,
 * and announces changes by key. Updates to the observable values go through change, which sends
 * will and did notifications around a write made under mutex_. Getters take the same mutex, and
 * valueForKey reads through them by name. Notifications and the cancellation handler run with the
 * mutex released, so they can call back into the object.
 */
#include "runtime/Progress.h"

#include <algorithm>
#include <cmath>

#include "runtime/KeyValue.h"

namespace plat {

Progress::Progress(std::int64_t totalUnitCount) : total_(totalUnitCount) {}

// For keys a and b the order is will a, will b, apply, did b, did a, so the pairs nest. Callers
// must also list derived keys that the update can shift. apply runs with mutex_ held, so it must
// touch the fields directly and not call a getter.
template <class F>
void Progress::change(std::initializer_list<const char*> keys, F&& apply) {
    for (const char* key : keys) runtime::willChangeValueForKey(*this, key);
    {
        std::lock_guard lock(mutex_);
        apply();
    }
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) runtime::didChangeValueForKey(*this, *it);
}

std::int64_t Progress::totalUnitCount() const {
    std::lock_guard lock(mutex_);
    return total_;
}

void Progress::setTotalUnitCount(std::int64_t count) {
    change({"totalUnitCount", "fractionCompleted", "indeterminate"}, [&] { total_ = count; });
}

std::int64_t Progress::completedUnitCount() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

void Progress::setCompletedUnitCount(std::int64_t count) {
    change({"completedUnitCount", "fractionCompleted", "indeterminate"}, [&] { completed_ = count; });
}

double Progress::fractionCompleted() const {
    std::lock_guard lock(mutex_);
    // Rules out division by zero and negative results. Below, 3 of 4 gives 0.75, while 5 of 4 is
    // held at 1.0.
    if (total_ <= 0 || completed_ < 0) return 0;
    return std::clamp(double(completed_) / double(total_), 0.0, 1.0);
}

bool Progress::isIndeterminate() const {
    std::lock_guard lock(mutex_);
    // Zero of zero counts as indeterminate, but a total of 0 with completed units above 0 does
    // not.
    return total_ < 0 || completed_ < 0 || (total_ == 0 && completed_ == 0);
}

std::string Progress::localizedDescription() const {
    std::lock_guard lock(mutex_);
    return description_;
}

void Progress::setLocalizedDescription(std::string text) {
    change({"localizedDescription"}, [&] { description_ = std::move(text); });
}

std::string Progress::localizedAdditionalDescription() const {
    std::lock_guard lock(mutex_);
    return additionalDescription_;
}

void Progress::setLocalizedAdditionalDescription(std::string text) {
    change({"localizedAdditionalDescription"}, [&] { additionalDescription_ = std::move(text); });
}

std::optional<std::string> Progress::kind() const {
    std::lock_guard lock(mutex_);
    return kind_;
}

void Progress::setKind(std::optional<std::string> kind) {
    change({"kind"}, [&] { kind_ = std::move(kind); });
}

Dictionary Progress::userInfo() const {
    std::lock_guard lock(mutex_);
    return userInfo_;
}

void Progress::setUserInfoObject(const Value& value, const std::string& key) {
    change({"userInfo"}, [&] {
        // An empty Value removes the entry instead of being stored.
        if (value.isNothing()) userInfo_.erase(key);
        else userInfo_[key] = value;
    });
}

bool Progress::isCancellable() const {
    std::lock_guard lock(mutex_);
    return cancellable_;
}

void Progress::setCancellable(bool cancellable) {
    change({"cancellable"}, [&] { cancellable_ = cancellable; });
}

bool Progress::isPausable() const {
    std::lock_guard lock(mutex_);
    return pausable_;
}

void Progress::setPausable(bool pausable) {
    change({"pausable"}, [&] { pausable_ = pausable; });
}

bool Progress::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void Progress::cancel() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        // Spares a repeated cancel the notifications. The flag is tested again inside change
        // because the lock is released in between.
        if (cancelled_) return;
    }
    change({"cancelled"}, [&] {
        if (cancelled_) return;  // another thread got here first
        cancelled_ = true;
        // Moved out under the lock, so only the call that sets the flag gets the handler. It runs
        // last, after the did notification.
        handler = std::move(cancellationHandler_);
        cancellationHandler_ = nullptr;
    });
    if (handler) handler();
}

void Progress::setCancellationHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        // Tested under the lock that cancel holds when setting the flag, so a handler is either
        // stored for cancel to take or run below at once, on the calling thread.
        if (!cancelled_) {
            cancellationHandler_ = std::move(handler);
            return;
        }
    }
    if (handler) handler();
}

Value Progress::valueForKey(const std::string& key) const {
    // Each key passed to change has a branch here, so a new observable property needs both.
    if (key == "totalUnitCount") return Value(totalUnitCount());
    if (key == "completedUnitCount") return Value(completedUnitCount());
    if (key == "fractionCompleted") return Value(fractionCompleted());
    if (key == "indeterminate") return Value(isIndeterminate());
    if (key == "localizedDescription") return Value(localizedDescription());
    if (key == "localizedAdditionalDescription") return Value(localizedAdditionalDescription());
    if (key == "kind") {
        auto k = kind();
        return k ? Value(*k) : Value();
    }
    if (key == "userInfo") return Value(userInfo());
    if (key == "cancellable") return Value(isCancellable());
    if (key == "pausable") return Value(isPausable());
    if (key == "cancelled") return Value(isCancelled());
    return Object::valueForKey(key);
}

}  // namespace plat
