#pragma once
// Notifications between the running programs of one user, carried on the D-Bus session bus. Each
// post is one broadcast signal
//     path       "/" + the reverse-domain prefix with "." as "/" + "/DistributedNotifications"
//     interface  the reverse-domain prefix + ".DistributedNotifications"
//     member     "Notification", arguments (s name, a{sv} userInfo)
// e.g. "/io/orvelt/DistributedNotifications", "io.orvelt.DistributedNotifications". Every process
// observing that interface receives it, the poster included. The bus connection runs on a thread
// of its own; observers are called on the main queue.
//
// User-info values on the wire: Bool b, Integer i when it fits 32 bits else x, Real d, String s,
// Data ay; an array whose elements all have one type is an array of that type (aa{ss} for a list of
// text dictionaries), otherwise av, and av when empty; a dictionary whose values are all texts is
// a{ss}, otherwise a{sv}. Dates, nulls and objects cannot be posted. On receipt every integer type
// reads as Integer, o and g as String, v as its content.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Notification.h"
#include "foundation/Value.h"

namespace plat {

class DistributedNotificationCenter {
public:
    using Token = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;
    static constexpr const char* kSignalName = "Notification";

    // One centre per prefix for the life of the process, connected on first use.
    static DistributedNotificationCenter& forDomain(const std::string& reverseDomain);

    // An empty name observes every name. The handler runs on the main queue, and not after
    // removeObserver has returned on the main thread.
    Token addObserver(std::string name, Handler handler);
    void removeObserver(Token token);

    // Sends at once; false without a session bus or when a value has no D-Bus form. The signal has
    // left the process when this returns, so a program may post and exit.
    bool post(const std::string& name, const Dictionary& userInfo = {});

    bool isConnected() const;
    const std::string& objectPath() const;
    const std::string& interfaceName() const;

    DistributedNotificationCenter(const DistributedNotificationCenter&) = delete;
    DistributedNotificationCenter& operator=(const DistributedNotificationCenter&) = delete;

    struct Impl;

private:
    explicit DistributedNotificationCenter(const std::string& reverseDomain);
    ~DistributedNotificationCenter();
    Impl* impl_;
};

// Whether a process with that identifier exists and has not ended (a zombie has ended).
bool isProcessRunning(pid_t pid);

}  // namespace plat
