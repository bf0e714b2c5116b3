#pragma once
// The application's shared URL sessions and its view of network reachability.
#include <memory>

#include "foundation/Object.h"
#include "net/Reachability.h"
#include "net/URLSession.h"

namespace mirelo {

inline constexpr const char* kOrveltNetworkingReachableNotification = "OrveltNetworkingReachableNotification";
inline constexpr const char* kOrveltNetworkingUnreachableNotification = "OrveltNetworkingUnreachableNotification";

class OrveltNetworking final : public plat::Object {
public:
    // Makes both sessions (30 s request and resource time-outs) and starts watching the general
    // route to the internet; each verdict the monitor reports is posted as one of the two
    // notifications, with this object.
    static std::shared_ptr<OrveltNetworking> make();
    ~OrveltNetworking() override;
    std::string className() const override { return "OrveltNetworking"; }

    std::shared_ptr<plat::URLSession> browserSession() const { return browserSession_; }
    std::shared_ptr<plat::URLSession> dataSession() const { return dataSession_; }
    // None when the monitor could not be made.
    std::shared_ptr<plat::Reachability> reachability() const { return reachability_; }
    // The monitor's flags could be read, are reachable and not both connection-required and
    // transient. Without a monitor: false.
    bool isReachable() const;

private:
    OrveltNetworking() = default;
    void startMonitor();

    std::shared_ptr<plat::URLSession> browserSession_;
    std::shared_ptr<plat::URLSession> dataSession_;
    std::shared_ptr<plat::Reachability> reachability_;
};

}  // namespace mirelo
