#pragma once
// A go-between that bindings observe instead of a model object changed on background threads.
// The proxy observes the object once per key path and announces every change on the main thread:
// at once for a change made there, and collected for changes made elsewhere, so that a burst of
// background changes is announced once.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "dispatch/Operation.h"
#include "foundation/Object.h"
#include "runtime/Collections.h"
#include "runtime/KeyValue.h"

namespace mirelo {

class BindingSealing : public plat::Object, public plat::runtime::KeyValueObserver {
public:
    // initWithObject: held weakly. Use bindingSealing() to get the object's one proxy.
    explicit BindingSealing(const plat::ObjectPtr& object);
    ~BindingSealing() override;
    std::string className() const override { return "BindingSealing"; }

    // Registers on the proxy, and the proxy on the object for the first observer of a key path.
    // Adding and removing happen on the main thread.
    void addObserver(plat::runtime::KeyValueObserver& observer, const std::string& keyPath,
                     unsigned options = 0, void* context = nullptr);
    void removeObserver(plat::runtime::KeyValueObserver& observer, const std::string& keyPath);

    // Reads go to the object, so everyone reading through the proxy sees its current values.
    plat::Value valueForKey(const std::string& key) const override;
    plat::Value valueForKeyPath(const std::string& keyPath) const;

    plat::ObjectPtr object() const { return object_.lock(); }
    const std::shared_ptr<plat::DispatchQueue>& keyPathsQueue() const { return keyPathsQueue_; }
    // Key path -> observers on it (not retained).
    std::map<std::string, std::set<const plat::runtime::KeyValueObserver*>> keysPathsObservers() const;
    // Key paths waiting to be announced, in the order of first arrival.
    std::vector<std::string> updatedKeyPaths() const;
    plat::OperationQueue& eventsQueue() { return eventsQueue_; }

    void observeValueForKeyPath(const std::string& keyPath, plat::Object& object,
                                const plat::runtime::KeyValueChange& change, void* context) override;

private:
    void announce(const std::string& keyPath);
    std::weak_ptr<BindingSealing> weakSelf();

    std::shared_ptr<plat::DispatchQueue> keyPathsQueue_;
    std::weak_ptr<plat::Object> object_;
    const plat::Object* observed_;  // identity of the object, for unregistering while it dies
    mutable std::mutex observersMutex_;
    std::map<std::string, std::set<const plat::runtime::KeyValueObserver*>> keysPathsObservers_;
    std::shared_ptr<plat::runtime::MutableOrderedSet> updatedKeyPaths_;
    std::mutex scheduleMutex_;  // makes "fewer than two operations, then add one" one step
    plat::OperationQueue eventsQueue_;
};

// The object's proxy, made and attached to the object on the first request; it lives as long as
// the object.
std::shared_ptr<BindingSealing> bindingSealing(const plat::ObjectPtr& object);

}  // namespace mirelo
