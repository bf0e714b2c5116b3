/*
 * Runs a Socket.IO client whose connection, timers and protocol state belong to one network thread
 * per client. Public calls such as connect() and emit() post work to that thread. Incoming text
 * goes through received(), which handles the transport's packets and passes messages to
 * socketPacket(); events and errors then reach the handlers on the main queue through report(). A
 * lost connection leads through lost() and scheduleReconnect() back to open(), unless the end was
 * asked for or ordered by the server. Each connection carries a generation number, so late
 * callbacks of an old one are recognised and ignored.
 */
#include "net/SocketIO.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/JsonParser.h"
#include "foundation/Log.h"
#include "net/SocketIOConnection.h"

namespace plat {

namespace asio = boost::asio;

// ---- configuration ------------------------------------------------------------------------------

SocketIOConfiguration::SocketIOConfiguration(std::vector<SocketIOOption> options) {
    for (auto& option : options) insert(std::move(option));
}

// Keeps at most one option per kind: a later one replaces the earlier and moves to the end.
// Pointers handed out by find() do not survive this call.
void SocketIOConfiguration::insert(SocketIOOption option) {
    auto same = [&](const SocketIOOption& o) { return o.kind == option.kind; };
    options_.erase(std::remove_if(options_.begin(), options_.end(), same), options_.end());
    options_.push_back(std::move(option));
}

const SocketIOOption* SocketIOConfiguration::find(SocketIOOption::Kind kind) const {
    for (auto& option : options_)
        if (option.kind == kind) return &option;
    return nullptr;
}

// ---- packets ------------------------------------------------------------------------------------

namespace {

// A piece of outside text short enough for an error line.
std::string socketExcerpt(std::string_view text) {
    constexpr std::size_t kExcerpt = 64;
    if (text.size() <= kExcerpt) return std::string(text);
    std::size_t cut = kExcerpt;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    return std::string(text.substr(0, cut)) + "...";
}

std::mutex gRandomMutex;
std::function<double()> gRandomSource;

// Gives a factor from -1 to 1 for spreading reconnections. An installed source is clamped to that
// range, and NaN or infinity becomes 0. It is called with the lock held, so it must not call
// setRandomSource() itself.
double reconnectRandom() {
    std::lock_guard lock(gRandomMutex);
    if (gRandomSource) {
        double value = gRandomSource();
        return std::isfinite(value) ? std::clamp(value, -1.0, 1.0) : 0.0;
    }
    static std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(-1.0, 1.0)(engine);
}

}  // namespace

// Reads "2", an optional "/," for the root namespace, optional digits as acknowledgement id, then
// a JSON array. From 2/,17["chat",{"a":1}] come ackId 17, name "chat" and data [{"a":1}]. Any
// failure is told by a non-empty error, which callers must check before they use the other fields.
SocketIOEvent decodeSocketIOEvent(std::string_view packet) {
    SocketIOEvent event;
    if (packet.empty() || packet[0] != '2') {
        event.error = "not an event packet: " + socketExcerpt(packet);
        return event;
    }
    std::size_t at = 1;
    if (at < packet.size() && packet[at] == '/') {
        auto comma = packet.find(',', at);
        auto space = packet.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        if (space != "/") {
            event.error = "event of another namespace: " + socketExcerpt(packet);
            return event;
        }
        at = comma + 1;
    }
    std::size_t digits = 0;
    while (at + digits < packet.size() && packet[at + digits] >= '0' && packet[at + digits] <= '9') ++digits;
    // At most 15 digits always fit a long long, so std::stoll below cannot throw on a number sent
    // by the server.
    if (digits > 15) {
        event.error = "acknowledgement id too long: " + socketExcerpt(packet);
        return event;
    }
    if (digits > 0) event.ackId = std::stoll(std::string(packet.substr(at, digits)));
    at += digits;
    boost::json::parse_options options;
    // The text comes from outside, so nesting is limited during parsing; going over the limit gets
    // an error of its own below.
    options.max_depth = SocketIOClient::kMaxJSONDepth;
    boost::system::error_code ec;
    auto value = plat::json::parse(packet.substr(at), ec, {}, options);
    if (ec == boost::json::error::too_deep) {
        event.error = "event nested too deeply: " + socketExcerpt(packet);
    } else if (ec) {
        event.error = "event is not valid JSON: " + socketExcerpt(packet);
    } else if (!value.is_array()) {
        event.error = "event is not an array: " + socketExcerpt(packet);
    } else if (value.as_array().empty() || !value.as_array()[0].is_string()) {
        event.error = "event without a name: " + socketExcerpt(packet);
    } else {
        auto& array = value.as_array();
        event.name = std::string(array[0].as_string());
        // The name is copied out before the erase, which shifts the arguments down so that data
        // holds only them.
        array.erase(array.begin());
        event.data = std::move(array);
    }
    return event;
}

// ---- the client's state -------------------------------------------------------------------------

struct SocketIOClient::Impl final : std::enable_shared_from_this<Impl>, socketio::ConnectionSink {
    URL url;
    SocketIOConfiguration configuration;
    std::string cookieHeader;
    asio::io_context io;
    // Keeps io.run() from returning while nothing is queued. Resetting it is how the destructor
    // lets the thread finish by itself.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::thread::id ioThread;
    std::promise<void> exited;
    // Allows a wait with a time limit for the thread's end, which std::thread::join() does not
    // offer.
    std::shared_future<void> exitedFuture = exited.get_future().share();  // copied by each waiter

    std::mutex mutex;
    // Guarded by the mutex, since on() adds from the caller's thread while report() reads on the
    // network thread.
    std::map<std::string, std::vector<Handler>> handlers;
    std::atomic<SocketIOStatus> status{SocketIOStatus::notConnected};
    // Set first in the client's destructor; reports already waiting in the main queue then return
    // without calling a handler.
    std::atomic<bool> released{false};
    bool logging = false;

    // Network thread only.
    std::shared_ptr<socketio::Connection> connection;
    // Goes up when a connection opens and again when it ends. Whatever carries an older number
    // belongs to a finished connection.
    unsigned generation = 0;
    bool opened = false;       // Engine.IO open packet seen on this connection
    bool wasConnected = false;  // Socket.IO connect seen on this connection
    bool stopped = true;        // no reconnection (disconnect, server disconnect, refused)
    int attempt = 0;            // reconnection attempts since the last connect
    TimerId pingTimer = 0, reconnectTimer = 0;
    // Seconds of silence allowed before the connection counts as lost: ping interval plus ping
    // timeout from the open packet.
    double pingDeadline = 0;
    // Made on the first wss connection; outlives every stream that uses it.
    std::shared_ptr<asio::ssl::context> tlsContext;

    Impl(const URL& u, SocketIOConfiguration c) : url(u), configuration(std::move(c)) {
        if (auto option = configuration.find(SocketIOOption::Kind::cookies)) {
            for (auto& cookie : option->cookies) {
                if (!cookieHeader.empty()) cookieHeader += "; ";
                cookieHeader += cookie.name + "=" + cookie.value;
            }
        }
        if (auto option = configuration.find(SocketIOOption::Kind::log)) logging = option->flag;
    }

    std::thread startThread() {
        // The thread holds the state by shared pointer, so it must be started once a shared_ptr
        // owns the object, not from the constructor.
        return std::thread([self = shared_from_this()] {
            self->io.run();
            self->exited.set_value();
        });
    }

    void trace(const std::string& line) {
        if (logging) plat::log("SocketIOClient: " + socketExcerpt(line));
    }

    void report(const std::string& event, boost::json::array data) {
        // Takes a copy of the handlers as they are now: one added later misses this event, and a
        // handler may call on() without deadlock. With no handler for the name the event is
        // dropped, errors included.
        std::vector<Handler> list;
        {
            std::lock_guard lock(mutex);
            auto found = handlers.find(event);
            if (found == handlers.end()) return;
            list = found->second;
        }
        DispatchQueue::main()->async([self = shared_from_this(), list = std::move(list), data = std::move(data)] {
            if (self->released) return;
            SocketAckEmitter ack;
            for (auto& handler : list) handler(data, ack);
        });
    }

    void reportError(const std::string& text) { report("error", boost::json::array{boost::json::value(text)}); }

    // Runs fn on the network thread. Work waiting in the queue holds the client weakly: a
    // queue stopped with work in it must not keep its own client alive.
    void run(std::function<void(Impl&)> fn) {
        asio::post(io, [weak = weak_from_this(), fn = std::move(fn)] {
            if (auto self = weak.lock()) fn(*self);
        });
    }

    // Runs fn on the network thread after `seconds` of the process clock.
    TimerId after(double seconds, std::function<void(Impl&)> fn) {
        // The clock's callback only posts to the network thread. Cancelling therefore cannot
        // withdraw work already posted, so the functions passed in check the state again when they
        // run.
        std::weak_ptr<Impl> weak = weak_from_this();
        return plat::clock().schedule(seconds, [weak, fn = std::move(fn)] {
            if (auto self = weak.lock()) self->run(fn);
        });
    }

    void cancelTimers() {
        if (pingTimer) plat::clock().cancel(pingTimer);
        if (reconnectTimer) plat::clock().cancel(reconnectTimer);
        pingTimer = reconnectTimer = 0;
    }

    void open();
    void received(unsigned gen, std::string text) override;
    void receivedBinary(unsigned gen) override;
    void lost(unsigned gen, const std::string& reason) override;
    void socketPacket(std::string_view packet);
    void armPing(double seconds);
    void scheduleReconnect();
    void userDisconnect();
    void endWithoutReconnect(const std::string& reason, bool graceful);
    void send(std::string text) {
        if (connection) connection->send(std::move(text));
    }
};

// ---- the protocol -------------------------------------------------------------------------------

void SocketIOClient::Impl::open() {
    // The new number is set before the connection is made, because the connection reports back
    // with the number it is given here.
    ++generation;
    opened = wasConnected = false;
    if (url.scheme() == "https") {
        if (!tlsContext) tlsContext = socketio::makeTLSContext();
        connection = socketio::makeSecureConnection(*this, generation, io, url, cookieHeader, *tlsContext);
    } else {
        connection = socketio::makePlainConnection(*this, generation, io, url, cookieHeader);
    }
    connection->start();
}

// Replaces the running timer, so silence is counted from the latest call: once at the open packet,
// then at every ping from the server.
void SocketIOClient::Impl::armPing(double seconds) {
    if (pingTimer) plat::clock().cancel(pingTimer);
    unsigned gen = generation;
    pingTimer = after(seconds, [gen](Impl& self) {
        if (gen == self.generation) self.lost(gen, "ping timeout");
    });
}

void SocketIOClient::Impl::received(unsigned gen, std::string text) {
    if (gen != generation || !connection) return;
    trace("received " + text);
    if (text.empty()) return reportError("empty packet");
    char type = text[0];
    std::string_view payload = std::string_view(text).substr(1);
    switch (type) {
        case '0': {
            if (opened) return reportError("second open packet");
            boost::json::parse_options options;
            options.max_depth = 4;
            boost::system::error_code ec;
            auto value = plat::json::parse(payload, ec, {}, options);
            // Reads a time in milliseconds and returns seconds, at most an hour. A missing,
            // non-numeric, zero or negative value, or a broken packet, gives the fallback, which
            // is already in seconds. With pingInterval 25000 and pingTimeout 20000 the deadline
            // becomes 25 + 20 = 45.
            auto number = [&](const char* key, double fallback) {
                if (ec || !value.is_object()) return fallback;
                auto* found = value.as_object().if_contains(key);
                if (!found || !found->is_number()) return fallback;
                double ms = found->to_number<double>();
                return std::isfinite(ms) && ms > 0 ? std::min(ms, 3'600'000.0) / 1000.0 : fallback;
            };
            opened = true;
            pingDeadline = number("pingInterval", 25) + number("pingTimeout", 20);
            armPing(pingDeadline);
            // "4" marks a message and "0" a Socket.IO connect. The status stays at connecting
            // until the server answers with the same pair.
            send("40");
            return;
        }
        case '1': return lost(gen, "transport close");
        case '2':
            // Before the open packet the deadline is not known yet, so no timer is set. The reply
            // repeats the payload: "2probe" is answered by "3probe".
            if (opened) armPing(pingDeadline);
            send("3" + std::string(payload));
            return;
        case '3':
        case '6': return;
        case '4': return socketPacket(payload);
        default: return reportError("packet of unknown type: " + socketExcerpt(text));
    }
}

void SocketIOClient::Impl::receivedBinary(unsigned gen) {
    if (gen != generation) return;
    reportError("binary message dropped");
}

void SocketIOClient::Impl::socketPacket(std::string_view packet) {
    if (packet.empty()) return reportError("empty Socket.IO packet");
    switch (packet[0]) {
        case '0': {
            // A repeated connect is ignored, so "connect" is reported once per connection.
            if (wasConnected) return;
            wasConnected = true;
            status = SocketIOStatus::connected;
            report("connect", {});
            // Must come before the counter is reset, as the handlers get the number of attempts it
            // took.
            if (attempt > 0) report("reconnect", boost::json::array{attempt});
            attempt = 0;
            return;
        }
        case '1': return endWithoutReconnect("io server disconnect", true);
        case '2': {
            auto event = decodeSocketIOEvent(packet);
            if (!event.error.empty()) return reportError(event.error);
            if (!wasConnected) return reportError("event before connect: " + event.name);
            return report(event.name, std::move(event.data));
        }
        // emit() sends no acknowledgement id, so no answer of this kind can belong to a request.
        case '3': return reportError("acknowledgement never asked for: " + socketExcerpt(packet));
        case '4': {
            // The server's reason is added when there is one: 4{"message":"bad token"} is reported
            // as "connect refused: bad token". A body that does not parse leaves the plain text.
            std::string message = "connect refused";
            boost::system::error_code ec;
            auto value = plat::json::parse(packet.substr(1), ec);
            if (!ec && value.is_object())
                if (auto* text = value.as_object().if_contains("message"); text && text->is_string())
                    message += ": " + socketExcerpt(text->as_string());
            reportError(message);
            return endWithoutReconnect("connect refused", false);
        }
        case '5':
        case '6': return reportError("binary packet dropped: " + socketExcerpt(packet));
        default: return reportError("Socket.IO packet of unknown type: " + socketExcerpt(packet));
    }
}

// Ends the connection for good until connect() is called. The generation moves on before the
// connection is closed, so anything it still reports is ignored. "disconnect" goes out only if
// "connect" was seen on this connection; a graceful end lets queued writes leave first.
void SocketIOClient::Impl::endWithoutReconnect(const std::string& reason, bool graceful) {
    stopped = true;
    cancelTimers();
    bool reportDisconnect = wasConnected;
    ++generation;
    if (connection) graceful ? connection->closeAfterWrites() : connection->abort();
    connection.reset();
    wasConnected = false;
    status = SocketIOStatus::disconnected;
    if (reportDisconnect) report("disconnect", boost::json::array{boost::json::value(reason)});
}

void SocketIOClient::Impl::lost(unsigned gen, const std::string& reason) {
    // One failure can be noticed twice, for instance by the ping timer and by the socket. The
    // first call raises the generation, so the second ends here and only one reconnection is
    // planned.
    if (gen != generation || stopped) return;
    trace("lost: " + reason);
    bool reportDisconnect = wasConnected;
    ++generation;
    if (pingTimer) plat::clock().cancel(pingTimer);
    pingTimer = 0;
    if (connection) connection->abort();
    connection.reset();
    wasConnected = false;
    status = SocketIOStatus::connecting;
    if (reportDisconnect)
        report("disconnect", boost::json::array{boost::json::value(reason)});
    // A drop after "connect" is told by "disconnect" alone, and a failure before it by an error.
    // Reasons that begin with "message over" are reported as an error in both cases.
    if (!reportDisconnect || reason.rfind("message over", 0) == 0) reportError(reason);
    scheduleReconnect();
}

void SocketIOClient::Impl::scheduleReconnect() {
    ++attempt;
    // The wait doubles with each attempt up to the longest wait: the third attempt gives four
    // times the first wait. Limiting the exponent to 16 keeps the power small however long the
    // server stays away.
    double wait = std::min(kFirstReconnectWait * std::pow(2.0, std::min(attempt - 1, 16)), kLongestReconnectWait);
    // Jitter is applied after the limit, so the actual wait can lie somewhat above the longest
    // wait. It keeps many clients from returning at the same moment.
    wait *= 1.0 + kReconnectJitter * reconnectRandom();
    reconnectTimer = after(wait, [](Impl& self) {
        self.reconnectTimer = 0;
        // The timer may have fired just before a disconnect() or connect() cancelled it; either
        // one makes this attempt pointless.
        if (self.stopped || self.connection) return;
        self.report("reconnectAttempt", boost::json::array{self.attempt});
        self.open();
    });
}

void SocketIOClient::Impl::userDisconnect() {
    // Nothing is open or planned here, so only the status changes. While a reconnection is pending
    // stopped is false, and the code below cancels it.
    if (stopped && !connection) {
        status = SocketIOStatus::disconnected;
        return;
    }
    // "41" is the Socket.IO disconnect message; the graceful end that follows lets it out before
    // the socket closes.
    if (connection && wasConnected) connection->send("41");
    endWithoutReconnect("io client disconnect", true);
}

// ---- the client ---------------------------------------------------------------------------------

// The clients alive in the process. At exit their network threads are stopped and joined before
// the process's objects (the main queue, the clock, OpenSSL's state) are torn down under them.
struct SocketIOClientRegistry {
    static std::mutex& mutex() {
        static auto* m = new std::mutex;  // never destroyed: used while the process exits
        return *m;
    }
    static std::set<SocketIOClient*>& live() {
        static auto* clients = new std::set<SocketIOClient*>;
        return *clients;
    }
    static void add(SocketIOClient* client) {
        static const bool atExit = [] {
            // What the network threads use exists before the hook, so it is torn down after it.
            (void)plat::clock();
            (void)DispatchQueue::main();
            std::atexit(stopAll);
            return true;
        }();
        (void)atExit;
        std::lock_guard lock(mutex());
        live().insert(client);
    }
    static void remove(SocketIOClient* client) {
        // Waits while stopAll() goes through the set, so a client cannot be freed under it. The
        // destructor gives up this lock before stopThread(), while stopAll() holds it across that
        // call; taking both in the opposite order could deadlock.
        std::lock_guard lock(mutex());
        live().erase(client);
    }
    static void stopAll() {
        std::lock_guard lock(mutex());
        for (auto* client : live()) client->stopThread();
    }
};

SocketIOClient::SocketIOClient(const URL& socketURL, SocketIOConfiguration configuration)
    : socketURL_(socketURL), impl_(std::make_shared<Impl>(socketURL, std::move(configuration))) {
    // Comes after the state is complete, since the thread starts to use it at once.
    thread_ = impl_->startThread();
    SocketIOClientRegistry::add(this);
}

SocketIOClient::~SocketIOClient() {
    impl_->released = true;
    impl_->run([](Impl& impl) {
        impl.userDisconnect();
        impl.cancelTimers();
        // Let the close frame go out, then stop.
        impl.run([](Impl& impl) { impl.work.reset(); });
    });
    // A bounded wait: a peer that never reads could hold the close frame back.
    auto exited = impl_->exitedFuture;
    if (exited.wait_for(std::chrono::seconds(2)) != std::future_status::ready) impl_->io.stop();
    SocketIOClientRegistry::remove(this);
    stopThread();
}

// Reached from the destructor and from the exit hook. The lock and the joinable test make sure
// that only one of them joins; the other returns. It must not run on the network thread, which
// would then wait for itself.
void SocketIOClient::stopThread() {
    static auto* joinMutex = new std::mutex;  // never destroyed: used while the process exits
    std::lock_guard lock(*joinMutex);
    if (!thread_.joinable()) return;
    auto exited = impl_->exitedFuture;
    if (exited.wait_for(std::chrono::seconds(0)) != std::future_status::ready) impl_->io.stop();
    thread_.join();
}

void SocketIOClient::on(const std::string& event, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    // Handlers of one event add up and run in the order they were added.
    impl_->handlers[event].push_back(std::move(handler));
}

void SocketIOClient::connect() {
    impl_->run([](Impl& self) {
        Impl* impl = &self;
        // A second call during a live connection does nothing. During the wait for a reconnection
        // it goes on, drops the timer and opens at once; with the counter back at 0, success is
        // then reported as "connect" without "reconnect".
        if (impl->connection) return;
        if (impl->url.scheme() != "http" && impl->url.scheme() != "https") {
            impl->status = SocketIOStatus::disconnected;
            impl->reportError("not an http or https address: " + socketExcerpt(impl->url.absoluteString()));
            return;
        }
        impl->stopped = false;
        impl->attempt = 0;
        impl->cancelTimers();
        impl->status = SocketIOStatus::connecting;
        impl->open();
    });
}

void SocketIOClient::disconnect() {
    impl_->run([](Impl& impl) { impl.userDisconnect(); });
}

SocketIOStatus SocketIOClient::status() const { return impl_->status; }

void SocketIOClient::emit(const std::string& event, const boost::json::array& items) {
    // Events are dropped, not stored, while there is no connection. The test is repeated on the
    // network thread, because the connection may have gone by the time the posted work runs.
    if (impl_->status != SocketIOStatus::connected) return;
    boost::json::array packet{boost::json::value(event)};
    for (auto& item : items) packet.push_back(item);
    // The event name becomes the first array element: "chat" with the item "hi" is sent as
    // 42["chat","hi"].
    impl_->run([text = "42" + boost::json::serialize(packet)](Impl& impl) {
        if (impl.wasConnected) impl.send(text);
    });
}

// Applies to every client in the process. An empty function brings back the built-in generator.
void SocketIOClient::setRandomSource(std::function<double()> source) {
    std::lock_guard lock(gRandomMutex);
    gRandomSource = std::move(source);
}

}  // namespace plat
