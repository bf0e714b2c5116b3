/*
 * Answers whether the machine has a default route and tells running monitors when that changes.
 * One process-wide Hub holds the listeners, the simulation state and a single watcher thread,
 * which lives from the first subscription to the last. A route event wakes the watcher, which
 * reads the kernel's table again and hands the flags to each listener; a monitor's listener moves
 * them to its serial queue, where report() drops repeats and calls the handler. The Hub's lock is
 * never held while listeners run or while the watcher is joined.
 */
#include "net/Reachability.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <thread>
#include <utility>

namespace plat {

namespace {

// Whether the main routing table has an IPv4 default route: the general route to the internet.
std::optional<ReachabilityFlags> kernelFlags() {
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return std::nullopt;
    // Bounds each recv below to one second, so a kernel that stays silent ends in "unreadable"
    // rather than in a caller that hangs.
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    struct {
        nlmsghdr header;
        rtmsg route;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        ::close(fd);
        return std::nullopt;
    }
    bool reachable = false;
    bool done = false;
    alignas(nlmsghdr) char buffer[16384];
    // A dump can span several datagrams, each holding several messages, so reading goes on until
    // NLMSG_DONE even after a match. A timeout or error on the way gives nothing, not a half-read
    // answer.
    while (!done) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::close(fd);
            return std::nullopt;
        }
        int length = int(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, length); h = NLMSG_NEXT(h, length)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                ::close(fd);
                return std::nullopt;
            }
            if (h->nlmsg_type != RTM_NEWROUTE) continue;
            auto* route = static_cast<rtmsg*>(NLMSG_DATA(h));
            // A destination prefix of length 0 matches every address, which is what makes a route
            // the default one. Unicast leaves out blackhole and unreachable entries, which carry
            // no traffic.
            if (route->rtm_family != AF_INET || route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) continue;
            // The header field has only 8 bits, so a table number above 255 arrives in the
            // RTA_TABLE attribute, which overrides it when present.
            unsigned table = route->rtm_table;
            int attrLength = int(RTM_PAYLOAD(h));
            for (auto* a = RTM_RTA(route); RTA_OK(a, attrLength); a = RTA_NEXT(a, attrLength))
                if (a->rta_type == RTA_TABLE && RTA_PAYLOAD(a) >= sizeof(std::uint32_t))
                    table = *static_cast<std::uint32_t*>(RTA_DATA(a));
            if (table == RT_TABLE_MAIN) reachable = true;
        }
    }
    ::close(fd);
    return ReachabilityFlags{reachable, false, false};
}

// Where flags come from, and who hears of changes: the kernel's route events, or a simulation.
class Hub {
public:
    // Allocated once and never destroyed, so a watcher still running at process exit keeps a valid
    // object, and no joinable std::thread is destroyed.
    static Hub& instance() {
        static auto* hub = new Hub();
        return *hub;
    }

    bool canCreate() {
        std::lock_guard lock(mutex_);
        if (simulated_) return !creationFails_;
        // Opening and closing a netlink socket is the whole test: if this works, the same call in
        // kernelFlags() and in the watcher can be expected to work.
        int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }

    bool canStart() {
        std::lock_guard lock(mutex_);
        return !(simulated_ && startFails_);
    }

    std::optional<ReachabilityFlags> flags() {
        {
            std::lock_guard lock(mutex_);
            if (simulated_) return simulatedFlags_;
        }
        // Runs outside the lock because the read can block for a second or more, which would hold
        // up subscribers and the simulation.
        return kernelFlags();
    }

    std::uint64_t subscribe(std::function<void(std::optional<ReachabilityFlags>)> listener) {
        std::lock_guard lock(mutex_);
        std::uint64_t id = nextId_++;
        listeners_[id] = std::move(listener);
        // The watcher starts with the first listener and serves later ones too. It also runs
        // during a simulation, where notify() discards what it finds.
        if (!watcher_.joinable()) startWatcher();
        return id;
    }

    void unsubscribe(std::uint64_t id) {
        // The thread and its stop descriptor are moved out under the lock and joined after it is
        // released. The watcher takes the same lock in notify(), so joining with the lock held
        // could deadlock.
        std::thread finished;
        int finishedStop = -1;
        {
            std::lock_guard lock(mutex_);
            listeners_.erase(id);
            if (!listeners_.empty() || !watcher_.joinable()) return;
            std::uint64_t one = 1;
            (void)!::write(stopFd_, &one, sizeof one);
            finished = std::move(watcher_);
            finishedStop = std::exchange(stopFd_, -1);
        }
        // Another monitor may start the next watcher while this one is joined: only this watcher's
        // own stop event is closed here, never the one the next watcher waits on.
        finished.join();
        ::close(finishedStop);
    }

    void simulate(bool on, ReachabilityFlags flags) {
        std::lock_guard lock(mutex_);
        simulated_ = on;
        simulatedFlags_ = flags;
        creationFails_ = startFails_ = false;
    }

    void setSimulatedFlags(ReachabilityFlags flags) {
        {
            std::lock_guard lock(mutex_);
            simulatedFlags_ = flags;
        }
        // Called after the lock is released, since notify() takes the same non-recursive mutex.
        notify(true, flags);
    }

    void setCreationFails(bool fails) {
        std::lock_guard lock(mutex_);
        creationFails_ = fails;
    }

    void setStartFails(bool fails) {
        std::lock_guard lock(mutex_);
        startFails_ = fails;
    }

private:
    // Listeners get the flags of the moment of the change, as the system's callback does.
    void notify(bool simulatedChange, std::optional<ReachabilityFlags> flags) {
        // Listeners are copied and then called without the lock, so they may call back into the
        // Hub. The price is that a listener removed meanwhile can still be called once from the
        // copy; Reachability::report() ignores such a late call through running_.
        std::vector<std::function<void(std::optional<ReachabilityFlags>)>> listeners;
        {
            std::lock_guard lock(mutex_);
            // Kernel events are dropped during a simulation, and simulated changes are dropped
            // outside one.
            if (simulated_ != simulatedChange) return;
            for (auto& [id, l] : listeners_) listeners.push_back(l);
        }
        for (auto& l : listeners) l(flags);
    }

    // Called with the lock held.
    void startWatcher() {
        stopFd_ = ::eventfd(0, EFD_CLOEXEC);
        if (stopFd_ < 0) return;
        int stopFd = stopFd_;
        watcher_ = std::thread([this, stopFd] {
            int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
            sockaddr_nl local{};
            local.nl_family = AF_NETLINK;
            local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_IFADDR;
            bool listening = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
            // poll skips negative descriptors, so a watcher that failed to bind simply sleeps
            // until its stop event.
            pollfd fds[2] = {{stopFd, POLLIN, 0}, {listening ? fd : -1, POLLIN, 0}};
            for (;;) {
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                if (fds[0].revents) break;
                if (fds[1].revents & POLLIN) {
                    alignas(nlmsghdr) char buffer[8192];
                    // The messages serve only as a wake-up: a burst is drained unread, then the
                    // table is read once for the whole burst.
                    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                    }
                    notify(false, kernelFlags());
                }
            }
            if (fd >= 0) ::close(fd);
        });
    }

    std::mutex mutex_;
    std::map<std::uint64_t, std::function<void(std::optional<ReachabilityFlags>)>> listeners_;
    std::uint64_t nextId_ = 1;
    std::thread watcher_;
    int stopFd_ = -1;
    bool simulated_ = false;
    bool creationFails_ = false;
    bool startFails_ = false;
    ReachabilityFlags simulatedFlags_;
};

}  // namespace

std::shared_ptr<Reachability> Reachability::create(const sockaddr_in& address) {
    if (!Hub::instance().canCreate()) return nullptr;
    return std::shared_ptr<Reachability>(new Reachability(address));
}

Reachability::Reachability(const sockaddr_in& address)
    : address_(address), queue_(DispatchQueue::serial("ReachabilityQueue")) {}

Reachability::~Reachability() { stopNotifier(); }

std::optional<ReachabilityFlags> Reachability::flags() const { return Hub::instance().flags(); }

// For example, {reachable, connectionRequired} alone counts as reachable, while adding
// transientConnection makes it unreachable.
bool Reachability::isReachable(const ReachabilityFlags& f) {
    return f.reachable && !(f.connectionRequired && f.transientConnection);
}

bool Reachability::isReachable() const {
    auto f = flags();
    return f && isReachable(*f);
}

// Calling it again while running changes nothing and returns true. The monitor must be owned by a
// shared_ptr, as create() ensures, or weak_from_this() would be empty and no report would arrive.
bool Reachability::startNotifier() {
    std::lock_guard lock(mutex_);
    if (running_) return true;
    if (!Hub::instance().canStart()) return false;
    running_ = true;
    std::weak_ptr<Reachability> weak = weak_from_this();
    auto queue = queue_;
    // The listener only queues work: it must never hold the monitor, whose last release would
    // then stop the watcher from its own thread.
    auto onChange = [weak, queue](std::optional<ReachabilityFlags> flags) {
        queue->async([weak, flags] {
            if (auto self = weak.lock()) self->report(flags);
        });
    };
    subscription_ = Hub::instance().subscribe(onChange);
    // The first read is queued after subscribing, so a change in between is caught by the listener
    // or by this read. If both see the same flags, report() drops the second.
    queue_->async([weak] {
        if (auto self = weak.lock()) self->report(self->flags());
    });
    return true;
}

void Reachability::stopNotifier() {
    std::uint64_t subscription = 0;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        running_ = false;
        subscription = subscription_;
        subscription_ = 0;
    }
    // Done without the monitor's lock, because joining the watcher may have to wait for a table
    // read in progress.
    Hub::instance().unsubscribe(subscription);
}

void Reachability::report(std::optional<ReachabilityFlags> flags) {
    // Unreadable flags count as none set.
    ReachabilityFlags now = flags.value_or(ReachabilityFlags{});
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        // Many route events leave the flags as they were, such as a new address while the default
        // route stays; those end here.
        if (lastReported_ && *lastReported_ == now) return;
        first = !lastReported_;
        lastReported_ = now;
    }
    // The shared pointer keeps the monitor, and so its handlers, alive until the main queue has
    // run the call.
    auto self = shared_from_this();
    bool reachable = isReachable(now);
    auto report = [self, reachable] {
        const Handler& handler = reachable ? self->whenReachable : self->whenUnreachable;
        if (handler) handler(*self);
    };
    if (first) report();
    else DispatchQueue::main()->async(report);
}

ReachabilitySimulation::ReachabilitySimulation(ReachabilityFlags initial) { Hub::instance().simulate(true, initial); }

// Also clears both failure switches. Running monitors are not told of the switch back; they hear
// from the kernel at its next route event.
ReachabilitySimulation::~ReachabilitySimulation() { Hub::instance().simulate(false, {}); }

void ReachabilitySimulation::setFlags(ReachabilityFlags flags) { Hub::instance().setSimulatedFlags(flags); }

void ReachabilitySimulation::setCreationFails(bool fails) { Hub::instance().setCreationFails(fails); }

void ReachabilitySimulation::setStartFails(bool fails) { Hub::instance().setStartFails(fails); }

}  // namespace plat
