#pragma once
// A Socket.IO client (Engine.IO 4 over a WebSocket only, no long-polling) for the realtime
// connection. One network thread per client; handlers run on the main queue, in the order the
// events arrived. The client reports its own events through the same handlers: "connect",
// "disconnect", "reconnect" (data: the attempt that succeeded), "reconnectAttempt" (data: the
// attempt number) and "error" (data: a text saying what failed).
//
// Outside input is capped: a WebSocket message over kMaxMessageBytes is refused while it is read
// (close 1009, "error", then reconnection); a malformed packet is dropped with an "error" naming it
// and the connection stays. Reconnection after a transport loss or a ping time-out is unlimited,
// 1 s doubling up to 5 s, each wait varied by ±50 % from the random source; there is none after
// disconnect(), a disconnect packet of the server or a refused connect. Every timer runs on the
// process clock (plat::clock()).
#include <boost/json.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/HTTPCookieStorage.h"
#include "net/URL.h"

namespace plat {

struct SocketIOOption {
    enum class Kind { log, forceNew, forceWebsockets, cookies };
    Kind kind;
    bool flag = true;
    std::vector<HTTPCookie> cookies;

    static SocketIOOption log(bool on) { return {Kind::log, on, {}}; }
    static SocketIOOption forceNew(bool on) { return {Kind::forceNew, on, {}}; }
    static SocketIOOption forceWebsockets(bool on) { return {Kind::forceWebsockets, on, {}}; }
    static SocketIOOption withCookies(std::vector<HTTPCookie> list) { return {Kind::cookies, true, std::move(list)}; }
};

// The options of a client; inserting an option replaces an earlier one of its kind.
class SocketIOConfiguration {
public:
    SocketIOConfiguration() = default;
    explicit SocketIOConfiguration(std::vector<SocketIOOption> options);
    void insert(SocketIOOption option);
    const SocketIOOption* find(SocketIOOption::Kind kind) const;
    const std::vector<SocketIOOption>& options() const { return options_; }

private:
    std::vector<SocketIOOption> options_;
};

// What a handler gets besides the data; the server's acknowledgement requests are not answered.
struct SocketAckEmitter {
    long long ackId = -1;
};

enum class SocketIOStatus { notConnected = 0, disconnected = 1, connecting = 2, connected = 3 };

class SocketIOClient {
public:
    using Handler = std::function<void(const boost::json::array& data, SocketAckEmitter& ack)>;

    static constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;
    static constexpr unsigned kMaxJSONDepth = 64;
    static constexpr double kFirstReconnectWait = 1.0;
    static constexpr double kLongestReconnectWait = 5.0;
    static constexpr double kReconnectJitter = 0.5;

    // "http(s)://host[:port]": an https address connects over wss only (no fallback), an http one
    // over ws; the handshake path is "/socket.io/?EIO=4&transport=websocket". The cookies of the
    // configuration go with this client's handshakes only (never into the shared store).
    SocketIOClient(const URL& socketURL, SocketIOConfiguration configuration);
    // Disconnects first; no handler runs afterwards, and the network thread has ended when this
    // returns.
    ~SocketIOClient();
    SocketIOClient(const SocketIOClient&) = delete;
    SocketIOClient& operator=(const SocketIOClient&) = delete;

    // Handlers registered before connect() are called for every event of that name.
    void on(const std::string& event, Handler handler);
    void connect();
    void disconnect();
    const URL& socketURL() const { return socketURL_; }
    SocketIOStatus status() const;
    // Sends the event with the items while connected; otherwise nothing is sent or queued.
    void emit(const std::string& event, const boost::json::array& items);

    // The random source of the reconnection waits: values in [-1, 1] (tests install a fixed one).
    static void setRandomSource(std::function<double()> source);

    struct Impl;

private:
    friend struct SocketIOClientRegistry;
    // Stops the network thread at once and waits for it (process exit; the destructor's last step).
    void stopThread();

    URL socketURL_;
    std::shared_ptr<Impl> impl_;
    // Kept here, not in Impl: the thread may release Impl's last reference as it ends.
    std::thread thread_;
};

// Splits one Socket.IO packet of an Engine.IO message ("2[...]", "2/ns,12[...]") into its event
// name and data; the name is empty and `error` says why when the packet is not a valid event.
struct SocketIOEvent {
    std::string name;
    boost::json::array data;
    long long ackId = -1;
    std::string error;
};
SocketIOEvent decodeSocketIOEvent(std::string_view packet);

}  // namespace plat
