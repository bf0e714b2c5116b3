// Notifications: observers, their registrations, and delivery on the main queue.
#include "accessibility/Desktop.h"

#include <algorithm>

#include "accessibility/DesktopInternal.h"
#include "dispatch/Dispatch.h"

namespace plat::ax {

namespace detail {

void Access::addObserver(Desktop& desktop, const std::shared_ptr<AXObserver>& observer) {
    auto& list = desktop.observers_;
    // The list holds observers weakly and does not keep them alive, so each new observer is the
    // occasion to drop the records of those that have gone.
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& r) { return r.observer.expired(); }),
               list.end());
    list.push_back({observer.get(), observer, {}});
}

namespace {

template <class Records>
auto recordOf(Records& list, const AXObserver& observer) -> decltype(&list.front()) {
    for (auto& r : list) {
        // The address alone is not enough: a new observer can be allocated where a destroyed one
        // was, and would then match the old record.
        if (r.key == &observer && !r.observer.expired()) return &r;
    }
    return nullptr;
}

}  // namespace

void Access::addRegistration(Desktop& desktop, const AXObserver& observer, const NodePtr& node,
                             const std::string& notification) {
    auto* record = recordOf(desktop.observers_, observer);
    if (!record) throw AXException(AXError::illegalArgument);
    for (const auto& r : record->registrations) {
        // The same notification on another node, or another notification on this node, is a
        // separate registration.
        if (r.node.lock() == node && r.notification == notification)
            throw AXException(AXError::notificationAlreadyRegistered);
    }
    record->registrations.push_back({node, notification});
}

void Access::removeRegistration(const AXObserver& observer, const NodePtr& node,
                                const std::string& notification) {
    auto desktop = node ? node->desktop_.lock() : nullptr;
    if (!desktop) desktop = Desktop::current();
    auto* record = node ? recordOf(desktop->observers_, observer) : nullptr;
    if (record) {
        auto& list = record->registrations;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->node.lock() == node && it->notification == notification) {
                // Erasing invalidates the iterator, so the loop must not go on after this.
                list.erase(it);
                return;
            }
        }
    }
    throw AXException(AXError::notificationNotRegistered);
}

void Access::deliver(Desktop& desktop, const NodePtr& node, const std::string& notification) {
    auto app = node ? applicationOf(*node) : nullptr;
    // The application is found by climbing parents, so a node must still be attached when its
    // notification is posted.
    if (!app || !app->alive_ || app->desktop_.lock().get() != &desktop) return;
    for (const auto& record : desktop.observers_) {
        auto observer = record.observer.lock();
        if (!observer || observer->pid() != app->pid_) continue;
        bool wanted = false;
        for (const auto& r : record.registrations) {
            if (r.notification != notification) continue;
            auto target = r.node.lock();
            // A registration covers its node and everything below it: one on the application hears
            // a button deep in a window. If the registered node has gone, target is null and
            // matches nothing.
            for (NodePtr n = node; n && !wanted; n = n->parent_.lock()) wanted = (n == target);
            // One match is enough, so an observer hears an event once even when several of its
            // registrations cover the node.
            if (wanted) break;
        }
        if (!wanted) continue;
        ElementRef handle = makeHandle(node);
        // The queued block holds the observer weakly, so one released before the main queue runs
        // is not called. A registration removed in the meantime does not stop a block already
        // queued.
        std::weak_ptr<AXObserver> receiver = observer;
        plat::DispatchQueue::main()->async([receiver, handle, notification] {
            if (auto o = receiver.lock()) notifyObserver(*o, handle, notification);
        });
    }
}

}  // namespace detail

void Desktop::post(const NodePtr& node, const std::string& notification) {
    Guard g(lock());
    Access::deliver(*this, node, notification);
}

void Node::post(const std::string& notification) {
    Guard g(lock());
    if (auto d = desktop_.lock()) d->post(detail::self(*this), notification);
}

}  // namespace plat::ax
