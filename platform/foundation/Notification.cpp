/*
 * Keeps a list of observers and delivers each notification to those whose name and sender match,
 * inside post or through the observer's own queue. One mutex guards the list, but handlers run
 * from a copy of it, so observers are shared objects that carry their own removal flag. A recorder
 * is an ordinary observer that matches everything and stores copies under a separate mutex.
 */
#include "foundation/Notification.h"

#include <algorithm>
#include <atomic>

namespace plat {

namespace {

struct Observer {
    NotificationCenter::Token token;
    std::string name;
    // Compared by address only; the observer does not keep the sender alive.
    const Object* sender;
    std::shared_ptr<DispatchQueue> queue;
    NotificationCenter::Handler handler;
    // Atomic because post and the queued blocks read it without holding the centre's mutex.
    std::atomic<bool> removed{false};

    bool matches(const Notification& n) const {
        return (name.empty() || name == n.name) && (!sender || sender == n.object.get());
    }
};

}  // namespace

struct NotificationCenter::Impl {
    std::mutex mutex;
    // Counts upward, so the token of a removed observer is not given to a later one.
    Token nextToken = 1;
    std::vector<std::shared_ptr<Observer>> observers;
    // Cleared when the centre ends, so a post still queued for the main queue is dropped.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
};

struct NotificationCenter::Recorder::State {
    std::mutex mutex;
    std::vector<Posted> posted;
};

NotificationCenter::NotificationCenter() : impl_(std::make_unique<Impl>()) {}

// Blocks queued by postOnMain hold their own reference to the flag, so they can read it after Impl
// is gone.
NotificationCenter::~NotificationCenter() { *impl_->alive = false; }

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: blocks still queued at exit may post to it.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const Object* sender,
                                                          std::shared_ptr<DispatchQueue> queue, Handler handler) {
    auto observer = std::make_shared<Observer>();
    observer->name = std::move(name);
    observer->sender = sender;
    observer->queue = std::move(queue);
    observer->handler = std::move(handler);
    std::lock_guard lock(impl_->mutex);
    observer->token = impl_->nextToken++;
    impl_->observers.push_back(std::move(observer));
    // The local pointer has been moved from, so the token is read from the list, still under the
    // lock.
    return impl_->observers.back()->token;
}

// An unknown or already removed token is ignored. A handler that is already running is not waited
// for.
void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(impl_->mutex);
    auto& list = impl_->observers;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& o) { return o->token == token; });
    if (it == list.end()) return;
    (*it)->removed = true;
    list.erase(it);
}

void NotificationCenter::post(const Notification& n) {
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(impl_->mutex);
        observers = impl_->observers;
    }
    // Handlers run outside the lock on a copy, so they may add or remove observers; one removed
    // meanwhile is skipped.
    for (auto& observer : observers) {
        if (observer->removed || !observer->matches(n)) continue;
        if (observer->queue) {
            // The block owns the observer and a copy of the notification. The flag is checked
            // again because the observer may be removed between queueing and running.
            observer->queue->async([observer, n] {
                if (!observer->removed) observer->handler(n);
            });
        } else {
            observer->handler(n);
        }
    }
}

void NotificationCenter::post(std::string name, ObjectPtr object, Dictionary userInfo) {
    post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

// The block may run after the centre is destroyed, so it reads the flag before it uses this.
void NotificationCenter::postOnMain(Notification n) {
    DispatchQueue::main()->async([this, alive = impl_->alive, n = std::move(n)] {
        if (*alive) post(n);
    });
}

NotificationCenter::Recorder::Recorder(NotificationCenter& center)
    : center_(center), state_(std::make_shared<State>()) {
    // With no queue the handler runs on the poster's thread, so isMainThread() tells where post
    // ran.
    token_ = center_.addObserver({}, nullptr, nullptr, [state = state_](const Notification& n) {
        std::lock_guard lock(state->mutex);
        state->posted.push_back(Posted{n, isMainThread()});
    });
}

NotificationCenter::Recorder::~Recorder() { center_.removeObserver(token_); }

std::vector<NotificationCenter::Posted> NotificationCenter::Recorder::all() const {
    std::lock_guard lock(state_->mutex);
    return state_->posted;
}

// The match is exact: an empty name selects only notifications with an empty name, unlike in
// addObserver.
std::vector<NotificationCenter::Posted> NotificationCenter::Recorder::named(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    std::vector<Posted> out;
    for (auto& p : state_->posted)
        if (p.notification.name == name) out.push_back(p);
    return out;
}

}  // namespace plat
