#pragma once
// Network reachability in the manner of the platform's reachability monitor: flags for a route,
// read on demand, and handlers called once at start and at every change of the flags. The
// program reads the kernel's routing table over netlink; tests set the flags themselves.
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>

#include "dispatch/Dispatch.h"

namespace plat {

struct ReachabilityFlags {
    bool reachable = false;
    bool connectionRequired = false;
    bool transientConnection = false;
    friend bool operator==(const ReachabilityFlags&, const ReachabilityFlags&) = default;
};

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    using Handler = std::function<void(Reachability&)>;

    // A monitor of the route to the address (0.0.0.0: the general route to the internet);
    // nothing when the system gives no way to watch routes.
    static std::shared_ptr<Reachability> create(const sockaddr_in& address);
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // Set before startNotifier().
    Handler whenReachable;
    Handler whenUnreachable;

    // Nothing when the flags cannot be read.
    std::optional<ReachabilityFlags> flags() const;
    // Reachable, and not both connection-required and transient.
    static bool isReachable(const ReachabilityFlags& flags);
    bool isReachable() const;

    // Reports once at once, on the monitor's own serial queue, then at every change of the
    // flags, from the main queue. False when the notifier cannot start.
    bool startNotifier();
    void stopNotifier();
    const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }

private:
    explicit Reachability(const sockaddr_in& address);
    void report(std::optional<ReachabilityFlags> flags);

    sockaddr_in address_;
    std::shared_ptr<DispatchQueue> queue_;
    mutable std::mutex mutex_;
    std::uint64_t subscription_ = 0;
    bool running_ = false;
    std::optional<ReachabilityFlags> lastReported_;
};

// While one lives, every monitor reads its flags from here instead of the kernel.
class ReachabilitySimulation {
public:
    explicit ReachabilitySimulation(ReachabilityFlags initial = {true, false, false});
    ~ReachabilitySimulation();
    ReachabilitySimulation(const ReachabilitySimulation&) = delete;
    ReachabilitySimulation& operator=(const ReachabilitySimulation&) = delete;

    // Running monitors hear of the change on their queues.
    void setFlags(ReachabilityFlags flags);
    // Monitors made from now on are not made (create gives nothing).
    void setCreationFails(bool fails);
    // Notifiers started from now on fail to start.
    void setStartFails(bool fails);
};

}  // namespace plat
