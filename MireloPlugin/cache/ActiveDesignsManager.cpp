/*
 * Exchanges lists of open designs with other processes through distributed notifications and
 * merges them on demand. A request from another process, or a bundle change in this one, leads to
 * a broadcast; an incoming broadcast replaces the sender's list in a map keyed by pid and is
 * passed on as a local notification. The map is shared under mutex_, while this process's own
 * designs stay out of it and are read afresh from the plugin controller. An instance must be owned
 * by a shared_ptr before it starts observing.
 */
#include "cache/ActiveDesignsManager.h"

#include <unistd.h>

#include <limits>
#include <unordered_set>

#include "utilities/AppIdentity.h"

namespace mirelo {

namespace {

constexpr const char* kCurrentBundleDidChangeNotification = "CurrentBundleDidChangeNotification";

// Gives no pid for a missing key, a non-integer or a value outside 32 bits, so 4294967296 is
// refused instead of being narrowed to 0.
std::optional<std::int32_t> pidOf(const plat::Dictionary& userInfo) {
    auto it = userInfo.find("pid");
    if (it == userInfo.end()) return std::nullopt;
    auto* n = it->second.integer();
    if (!n || *n < std::numeric_limits<std::int32_t>::min() ||
        *n > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return std::int32_t(*n);
}

std::int32_t ownPid() { return std::int32_t(::getpid()); }

}  // namespace

std::shared_ptr<ActiveDesignsManager> ActiveDesignsManager::make(
    const std::shared_ptr<OrveltPluginControllerInterface>& pluginController) {
    // start() calls shared_from_this(), which needs an owning shared_ptr, so this work cannot move
    // into the constructor.
    std::shared_ptr<ActiveDesignsManager> manager(new ActiveDesignsManager);
    manager->start(pluginController);
    return manager;
}

void ActiveDesignsManager::start(const std::shared_ptr<OrveltPluginControllerInterface>& pluginController) {
    pluginController_ = pluginController;
    distributed_ = &plat::DistributedNotificationCenter::forDomain(kReverseDomainPrefix);
    // The observers capture the manager weakly: a strong capture would keep it alive while
    // registered, and the destructor that unregisters them would not run.
    std::weak_ptr<ActiveDesignsManager> weak =
        std::static_pointer_cast<ActiveDesignsManager>(shared_from_this());
    distributedTokens_.push_back(
        distributed_->addObserver(kActiveDesignsNotification, [weak](const plat::Notification& n) {
            if (auto self = weak.lock()) self->receiveActiveDesigns(n.userInfo);
        }));
    // Posted after the announcement observer is in place, so that no answer arrives before anyone
    // listens.
    distributed_->post(kRequestActiveDesignsNotification, {{"pid", plat::Value(ownPid())}});
    distributedTokens_.push_back(
        distributed_->addObserver(kRequestActiveDesignsNotification, [weak](const plat::Notification& n) {
            if (auto self = weak.lock()) self->receiveRequest(n.userInfo);
        }));
    currentBundleToken_ = plat::NotificationCenter::defaultCenter().addObserver(
        kCurrentBundleDidChangeNotification, nullptr, nullptr, [weak](const plat::Notification& n) {
            if (auto self = weak.lock()) self->currentBundleDidChange(n);
        });
}

ActiveDesignsManager::~ActiveDesignsManager() {
    if (currentBundleToken_) plat::NotificationCenter::defaultCenter().removeObserver(currentBundleToken_);
    for (auto token : distributedTokens_) distributed_->removeObserver(token);
}

std::vector<BundleDescriptor> ActiveDesignsManager::localDesigns() const {
    std::vector<BundleDescriptor> designs;
    auto controller = pluginController_.lock();
    if (!controller) return designs;
    for (const auto& plugin : controller->plugins()) {
        auto canvas = plugin ? plugin->mireloCanvasController() : nullptr;
        auto item = canvas ? canvas->currentBundleItem() : nullptr;
        if (!item) continue;
        auto id = item->id.get();
        auto projectId = item->projectId.get();
        if (id && projectId) designs.push_back({*id, *projectId});
    }
    return designs;
}

void ActiveDesignsManager::broadcastActiveDesigns() {
    // Without local designs the empty array is still posted, which makes receivers overwrite the
    // list they kept for this pid.
    plat::Array bundles;
    for (const auto& d : localDesigns()) {
        bundles.push_back(plat::Value(plat::Dictionary{{"bundleId", plat::Value(d.bundleId)},
                                                       {"projectId", plat::Value(d.projectId)}}));
    }
    distributed_->post(kActiveDesignsNotification,
                       {{"bundles", plat::Value(std::move(bundles))}, {"pid", plat::Value(ownPid())}});
}

void ActiveDesignsManager::receiveActiveDesigns(const plat::Dictionary& userInfo) {
    auto pid = pidOf(userInfo);
    // This process's designs come from localDesigns(); storing its own announcement would keep a
    // second copy that could go stale.
    if (!pid || *pid == ownPid()) return;
    auto it = userInfo.find("bundles");
    const plat::Array* entries = it == userInfo.end() ? nullptr : it->second.array();
    if (!entries) return;
    std::vector<BundleDescriptor> designs;
    for (const auto& entry : *entries) {
        auto* dict = entry.dictionary();
        if (!dict) return;
        // A value that is not a string rejects the whole announcement and leaves the sender's
        // former list in place, whereas an entry that merely lacks a key is skipped: of {bundleId
        // a, projectId p} and {bundleId b}, just the first is stored.
        for (const auto& [key, value] : *dict) {
            if (!value.string()) return;
        }
        auto bundleId = dict->find("bundleId");
        auto projectId = dict->find("projectId");
        if (bundleId == dict->end() || projectId == dict->end()) continue;
        designs.push_back({*bundleId->second.string(), *projectId->second.string()});
    }
    {
        // The lock ends before the notification below is posted, because an observer that answers
        // it with activeDesigns() takes the same mutex.
        std::lock_guard lock(mutex_);
        activeDesignsByPid_[*pid] = std::move(designs);
    }
    plat::NotificationCenter::defaultCenter().post(kActiveDesignsDidChangeNotification, shared_from_this());
}

void ActiveDesignsManager::receiveRequest(const plat::Dictionary& userInfo) {
    auto pid = pidOf(userInfo);
    if (pid && *pid != ownPid()) broadcastActiveDesigns();
}

void ActiveDesignsManager::removeTerminatedProcesses() {
    // Takes mutex_ itself, so a caller must not already hold it.
    std::lock_guard lock(mutex_);
    std::erase_if(activeDesignsByPid_,
                  [](const auto& entry) { return !plat::isProcessRunning(entry.first); });
}

void ActiveDesignsManager::currentBundleDidChange(const plat::Notification&) { broadcastActiveDesigns(); }

std::vector<BundleDescriptor> ActiveDesignsManager::activeDesigns() {
    removeTerminatedProcesses();
    // Equality is by bundleId and the first insertion stays. Lists go in by ascending pid, then
    // the local one: if pids 10 and 20 both announce bundle a, the projectId from pid 10 is
    // returned.
    std::unordered_set<BundleDescriptor, BundleDescriptorHash> designs;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [pid, list] : activeDesignsByPid_) designs.insert(list.begin(), list.end());
    }
    for (auto& d : localDesigns()) designs.insert(std::move(d));
    return {designs.begin(), designs.end()};
}

}  // namespace mirelo
