/*
 * Records delivered notifications in a mutex-guarded list, each marked with the answer of a weakly
 * held delegate.
 */
#include "foundation/UserNotificationCenter.h"

namespace plat {

UserNotificationCenter& UserNotificationCenter::defaultCenter() {
    static UserNotificationCenter center;
    return center;
}

std::shared_ptr<UserNotificationCenterDelegate> UserNotificationCenter::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void UserNotificationCenter::setDelegate(const std::shared_ptr<UserNotificationCenterDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

void UserNotificationCenter::deliver(UserNotification notification) {
    // Asked before the lock below is taken: the mutex is not recursive, so a shouldPresent that
    // calls delivered() or clear() would deadlock. The shared pointer keeps the delegate alive
    // meanwhile.
    auto d = delegate();
    notification.presented = d && d->shouldPresent(notification);
    std::lock_guard lock(mutex_);
    delivered_.push_back(std::move(notification));
}

std::vector<UserNotification> UserNotificationCenter::delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

void UserNotificationCenter::clear() {
    std::lock_guard lock(mutex_);
    delivered_.clear();
}

}  // namespace plat
