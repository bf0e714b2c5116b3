/*
 * Holds two separate URL sessions with equal settings and turns the reachability monitor's
 * callbacks into notifications. make() builds the sessions and then starts the monitor;
 * isReachable() asks the monitor for its current flags instead of remembering the last
 * notification.
 */
#include "service/OrveltNetworking.h"

#include <arpa/inet.h>

#include "foundation/Log.h"
#include "foundation/Notification.h"

namespace mirelo {

std::shared_ptr<OrveltNetworking> OrveltNetworking::make() {
    std::shared_ptr<OrveltNetworking> networking(new OrveltNetworking());
    auto configuration = plat::URLSessionConfiguration::defaultConfiguration();
    configuration.timeoutIntervalForRequest = 30;
    configuration.timeoutIntervalForResource = 30;
    networking->browserSession_ = plat::URLSession::make(configuration);
    networking->dataSession_ = plat::URLSession::make(configuration);
    // Has to wait until the shared pointer owns the object: weak_from_this() in startMonitor would
    // be empty if this ran in the constructor.
    networking->startMonitor();
    return networking;
}

OrveltNetworking::~OrveltNetworking() {
    if (reachability_) reachability_->stopNotifier();
}

void OrveltNetworking::startMonitor() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    reachability_ = plat::Reachability::create(address);
    // Failure here is not fatal: the sessions stay usable and isReachable() answers false.
    if (!reachability_) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        plat::logLines({"Unable to create", "Reachability with address:",
                        "sockaddr_in(sin_len: 16, sin_family: " + std::to_string(address.sin_family) +
                            ", sin_port: 0, sin_addr: " + text + ")"});
        return;
    }
    // The monitor is owned by this object and keeps the handlers, so a strong pointer in them
    // would form a cycle and the destructor would never run.
    std::weak_ptr<plat::Object> weak = weak_from_this();
    auto poster = [weak](const char* name) {
        return [weak, name](plat::Reachability&) { plat::NotificationCenter::defaultCenter().post(name, weak.lock()); };
    };
    reachability_->whenReachable = poster(kOrveltNetworkingReachableNotification);
    reachability_->whenUnreachable = poster(kOrveltNetworkingUnreachableNotification);
    reachability_->startNotifier();  // a notifier that cannot start only means no notifications
}

bool OrveltNetworking::isReachable() const {
    if (!reachability_) return false;
    auto flags = reachability_->flags();
    return flags && plat::Reachability::isReachable(*flags);
}

}  // namespace mirelo
