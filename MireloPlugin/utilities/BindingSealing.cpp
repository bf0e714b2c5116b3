/*
 * Relays key-value changes of a weakly held object to observers registered on a proxy, which
 * itself observes the object once per key path in use. A change made on the main thread is
 * announced there and then. A change from another thread puts its key path in an ordered set
 * guarded by a serial queue; an operation later drains the set and announces the paths on the main
 * thread. Only key paths travel this way, not values: observers that read through the proxy get
 * what the object holds at that moment.
 */
#include "utilities/BindingSealing.h"

#include "runtime/Runtime.h"

namespace mirelo {

namespace rt = plat::runtime;

BindingSealing::BindingSealing(const plat::ObjectPtr& object)
    : keyPathsQueue_(plat::DispatchQueue::serial("keyPathsQueue", plat::QueueUse::lock)),
      object_(object),
      observed_(object.get()),
      updatedKeyPaths_(rt::MutableOrderedSet::make()),
      eventsQueue_("BindingSealing events") {
    // Running one at a time is what lets a count of two mean one operation at work and one still
    // to drain.
    eventsQueue_.setMaxConcurrentOperationCount(1);
}

BindingSealing::~BindingSealing() {
    auto object = object_.lock();
    if (!object) return;
    std::lock_guard lock(observersMutex_);
    // A key path whose observers have all left keeps its entry with an empty set, and the object
    // is no longer observed for it.
    for (const auto& [keyPath, observers] : keysPathsObservers_) {
        if (!observers.empty()) rt::removeObserver(*object, *this, keyPath);
    }
}

std::weak_ptr<BindingSealing> BindingSealing::weakSelf() {
    return std::static_pointer_cast<BindingSealing>(shared_from_this());
}

void BindingSealing::addObserver(rt::KeyValueObserver& observer, const std::string& keyPath, unsigned options,
                                 void* context) {
    rt::addObserver(*this, observer, keyPath, options, context);
    bool first = false;
    {
        std::lock_guard lock(observersMutex_);
        auto& observers = keysPathsObservers_[keyPath];
        if (observers.count(&observer)) return;
        first = observers.empty();
        observers.insert(&observer);
    }
    // The initial option is dropped because the registration on the proxy above already covers it;
    // passed on, it would announce the value a second time.
    if (first) {
        // Prior notifications are not passed on: each change is announced as a whole.
        if (auto object = object_.lock())
            rt::addObserver(*object, *this, keyPath, options & ~rt::ObservingOptionInitial);
    }
}

void BindingSealing::removeObserver(rt::KeyValueObserver& observer, const std::string& keyPath) {
    rt::removeObserver(*this, observer, keyPath);
    bool last = false;
    {
        std::lock_guard lock(observersMutex_);
        auto it = keysPathsObservers_.find(keyPath);
        if (it == keysPathsObservers_.end()) return;
        // An observer unknown for this key path must not end the registration on the object that
        // others still need.
        if (!it->second.erase(&observer)) return;
        last = it->second.empty();
    }
    if (last) {
        if (auto object = object_.lock()) rt::removeObserver(*object, *this, keyPath);
    }
}

plat::Value BindingSealing::valueForKey(const std::string& key) const {
    auto object = object_.lock();
    return object ? rt::valueForKey(*object, key) : plat::Value();
}

plat::Value BindingSealing::valueForKeyPath(const std::string& keyPath) const {
    auto object = object_.lock();
    return object ? rt::valueForKeyPath(*object, keyPath) : plat::Value();
}

std::map<std::string, std::set<const rt::KeyValueObserver*>> BindingSealing::keysPathsObservers() const {
    std::lock_guard lock(observersMutex_);
    return keysPathsObservers_;
}

std::vector<std::string> BindingSealing::updatedKeyPaths() const {
    std::vector<std::string> paths;
    keyPathsQueue_->sync([&] {
        for (const auto& path : updatedKeyPaths_->array()) paths.push_back(*path.string());
    });
    return paths;
}

void BindingSealing::announce(const std::string& keyPath) {
    rt::willChangeValueForKey(*this, keyPath);
    rt::didChangeValueForKey(*this, keyPath);
}

void BindingSealing::observeValueForKeyPath(const std::string& keyPath, plat::Object&,
                                            const rt::KeyValueChange& change, void*) {
    if (change.isPrior) return;
    if (plat::isMainThread()) {
        announce(keyPath);
        return;
    }
    auto weak = weakSelf();
    // Queued before the operation that drains it, so a later drain always finds it.
    keyPathsQueue_->async([weak, keyPath] {
        if (auto self = weak.lock()) self->updatedKeyPaths_->addObject(plat::Value(keyPath));
    });
    // With one operation running, background changes to a, b and a add one more operation, which
    // announces a and b once each.
    std::lock_guard lock(scheduleMutex_);
    // One running and one waiting at most: the waiting one takes every later key path along.
    if (eventsQueue_.operationCount() >= 2) return;
    eventsQueue_.addOperation([weak] {
        std::vector<std::string> paths;
        // The strong reference ends before the hop to the main thread, so a waiting operation does
        // not keep the proxy alive.
        if (auto self = weak.lock()) {
            self->keyPathsQueue_->sync([&] {
                for (const auto& path : self->updatedKeyPaths_->array()) paths.push_back(*path.string());
                self->updatedKeyPaths_->removeAllObjects();
            });
        }
        // Empty when the proxy is gone, or when the previous operation drained the path before
        // this one was added.
        if (paths.empty()) return;
        plat::DispatchQueue::main()->sync([&] {
            auto self = weak.lock();
            if (!self) return;
            for (const auto& path : paths) self->announce(path);
        });
    });
}

std::shared_ptr<BindingSealing> bindingSealing(const plat::ObjectPtr& object) {
    if (!object) return nullptr;
    // Only the address of this static serves as the key; its value is irrelevant.
    static const char key = 0;
    auto value = rt::associatedObject(*object, &key,
                                      [&] { return plat::Value(std::make_shared<BindingSealing>(object)); });
    return value.objectAs<BindingSealing>();
}

}  // namespace mirelo
