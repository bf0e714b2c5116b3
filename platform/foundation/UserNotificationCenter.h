#pragma once
// The user notification centre: notifications the application delivers to the user, recorded
// (nothing is shown on a display), and the delegate that decides whether one is presented while
// the application is frontmost.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Object.h"

namespace plat {

struct UserNotification {
    std::string title, informativeText;
    // Whether the centre presented it (the delegate's answer while the application is active).
    bool presented = false;
    std::string subtitle;
};

class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    virtual bool shouldPresent(const UserNotification&) { return false; }
};

class UserNotificationCenter {
public:
    static UserNotificationCenter& defaultCenter();
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const;
    // Kept weakly.
    void setDelegate(const std::shared_ptr<UserNotificationCenterDelegate>& delegate);
    // Presented when the delegate says so.
    void deliver(UserNotification notification);
    std::vector<UserNotification> delivered() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
    std::vector<UserNotification> delivered_;
};

}  // namespace plat
