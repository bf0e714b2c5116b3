#pragma once
// Which designs are open in every running copy of the application. Each copy announces the designs
// its plugin windows show when one of them opens a design and when another copy asks, and keeps
// what the others announce, per process, until that process announces again or has ended.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cache/PluginChain.h"
#include "foundation/DistributedNotificationCenter.h"
#include "foundation/Notification.h"
#include "foundation/Object.h"

namespace mirelo {

inline constexpr const char* kActiveDesignsNotification = "orvelt.systemWide.activeDesigns";
inline constexpr const char* kRequestActiveDesignsNotification = "orvelt.systemWide.requestActiveDesigns";
inline constexpr const char* kActiveDesignsDidChangeNotification = "ActiveDesignsDidChangeNotification";

// One open design. Equal by bundleId alone.
struct BundleDescriptor {
    std::string bundleId;
    std::string projectId;
    friend bool operator==(const BundleDescriptor& a, const BundleDescriptor& b) {
        return a.bundleId == b.bundleId;
    }
};

struct BundleDescriptorHash {
    std::size_t operator()(const BundleDescriptor& d) const { return std::hash<std::string>()(d.bundleId); }
};

class ActiveDesignsManager final : public plat::Object {
public:
    // Observes the announcements, asks the running copies for theirs, then answers requests and
    // announces whenever a window opens a design. Made once, on the main queue.
    static std::shared_ptr<ActiveDesignsManager> make(
        const std::shared_ptr<OrveltPluginControllerInterface>& pluginController);
    ~ActiveDesignsManager() override;
    std::string className() const override { return "ActiveDesignsManager"; }

    // This copy's designs and those the running others announced, each once, in no set order.
    std::vector<BundleDescriptor> activeDesigns();
    // Announces this copy's open designs (an empty list too).
    void broadcastActiveDesigns();
    // An announcement's user info; malformed ones and this process's own are ignored.
    void receiveActiveDesigns(const plat::Dictionary& userInfo);
    void removeTerminatedProcesses();
    // The observer entry for "CurrentBundleDidChangeNotification".
    void currentBundleDidChange(const plat::Notification& notification);

    // The designs open in this copy's windows, in plugin order.
    std::vector<BundleDescriptor> localDesigns() const;

private:
    ActiveDesignsManager() = default;
    void start(const std::shared_ptr<OrveltPluginControllerInterface>& pluginController);
    void receiveRequest(const plat::Dictionary& userInfo);

    std::weak_ptr<OrveltPluginControllerInterface> pluginController_;
    mutable std::mutex mutex_;
    std::map<std::int32_t, std::vector<BundleDescriptor>> activeDesignsByPid_;

    plat::DistributedNotificationCenter* distributed_ = nullptr;
    std::vector<plat::DistributedNotificationCenter::Token> distributedTokens_;
    plat::NotificationCenter::Token currentBundleToken_ = 0;
};

}  // namespace mirelo
