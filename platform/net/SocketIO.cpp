#include "net/SocketIO.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "net/URLSession.h"

namespace plat {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

// ---- configuration ------------------------------------------------------------------------------

SocketIOConfiguration::SocketIOConfiguration(std::vector<SocketIOOption> options) {
    for (auto& option : options) insert(std::move(option));
}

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
    if (digits > 15) {
        event.error = "acknowledgement id too long: " + socketExcerpt(packet);
        return event;
    }
    if (digits > 0) event.ackId = std::stoll(std::string(packet.substr(at, digits)));
    at += digits;
    boost::json::parse_options options;
    options.max_depth = SocketIOClient::kMaxJSONDepth;
    boost::system::error_code ec;
    auto value = boost::json::parse(packet.substr(at), ec, {}, options);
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
        array.erase(array.begin());
        event.data = std::move(array);
    }
    return event;
}

// ---- the client's state -------------------------------------------------------------------------

namespace {

// One WebSocket connection; every member function runs on the client's network thread.
class SocketConnection {
public:
    virtual ~SocketConnection() = default;
    virtual void start() = 0;
    virtual void send(std::string text) = 0;
    // Sends what is queued, then a close frame.
    virtual void closeAfterWrites() = 0;
    // Drops the connection at once.
    virtual void abort() = 0;
};

}  // namespace

struct SocketIOClient::Impl : std::enable_shared_from_this<Impl> {
    URL url;
    SocketIOConfiguration configuration;
    std::string cookieHeader;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::thread::id ioThread;
    std::promise<void> exited;
    std::future<void> exitedFuture = exited.get_future();

    std::mutex mutex;
    std::map<std::string, std::vector<Handler>> handlers;
    std::atomic<SocketIOStatus> status{SocketIOStatus::notConnected};
    std::atomic<bool> released{false};
    bool logging = false;

    // Network thread only.
    std::shared_ptr<SocketConnection> connection;
    unsigned generation = 0;
    bool opened = false;       // Engine.IO open packet seen on this connection
    bool wasConnected = false;  // Socket.IO connect seen on this connection
    bool stopped = true;        // no reconnection (disconnect, server disconnect, refused)
    int attempt = 0;            // reconnection attempts since the last connect
    TimerId pingTimer = 0, reconnectTimer = 0;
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

    void startThread() {
        std::thread([self = shared_from_this()] {
            self->io.run();
            self->exited.set_value();
        }).detach();
    }

    void trace(const std::string& line) {
        if (logging) plat::log("SocketIOClient: " + socketExcerpt(line));
    }

    void report(const std::string& event, boost::json::array data) {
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

    // Runs fn on the network thread after `seconds` of the process clock.
    TimerId after(double seconds, std::function<void(Impl&)> fn) {
        std::weak_ptr<Impl> weak = weak_from_this();
        return plat::clock().schedule(seconds, [weak, fn = std::move(fn)] {
            if (auto self = weak.lock()) asio::post(self->io, [self, fn] { fn(*self); });
        });
    }

    void cancelTimers() {
        if (pingTimer) plat::clock().cancel(pingTimer);
        if (reconnectTimer) plat::clock().cancel(reconnectTimer);
        pingTimer = reconnectTimer = 0;
    }

    void open();
    void received(unsigned gen, std::string text);
    void receivedBinary(unsigned gen);
    void lost(unsigned gen, const std::string& reason);
    void socketPacket(std::string_view packet);
    void armPing(double seconds);
    void scheduleReconnect();
    void userDisconnect();
    void endWithoutReconnect(const std::string& reason, bool graceful);
    void send(std::string text) {
        if (connection) connection->send(std::move(text));
    }
};

namespace {

template <class Stream>
class WebSocketConnection final : public SocketConnection,
                                  public std::enable_shared_from_this<WebSocketConnection<Stream>> {
public:
    template <class... Args>
    WebSocketConnection(SocketIOClient::Impl& client, unsigned generation, Args&&... args)
        : client_(client), generation_(generation), resolver_(client.io), ws_(std::forward<Args>(args)...) {}

    void start() override {
        auto self = this->shared_from_this();
        auto port = std::to_string(client_.url.port());
        resolver_.async_resolve(client_.url.host(), port, [self](beast::error_code ec, tcp::resolver::results_type found) {
            if (ec) return self->fail("cannot find host: " + ec.message());
            beast::get_lowest_layer(self->ws_).async_connect(
                found, [self](beast::error_code ec, const tcp::endpoint&) {
                    if (ec) return self->fail("cannot connect: " + ec.message());
                    self->secure();
                });
        });
    }

    void send(std::string text) override {
        if (closing_) return;
        queue_.push_back(std::move(text));
        if (queue_.size() == 1 && ready_) writeNext();
    }

    void closeAfterWrites() override {
        closing_ = true;
        if (!ready_) return abort();
        if (queue_.empty() && !writing_) closeNow();
    }

    void abort() override {
        done_ = true;
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

private:
    void secure();
    void upgrade() {
        auto self = this->shared_from_this();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
        ws_.read_message_max(SocketIOClient::kMaxMessageBytes);
        std::string cookie = client_.cookieHeader;
        ws_.set_option(websocket::stream_base::decorator([cookie](websocket::request_type& request) {
            request.set(beast::http::field::user_agent, "OrveltSocketIO");
            if (!cookie.empty()) request.set(beast::http::field::cookie, cookie);
        }));
        std::string host = client_.url.host() + ":" + std::to_string(client_.url.port());
        ws_.async_handshake(host, "/socket.io/?EIO=4&transport=websocket", [self](beast::error_code ec) {
            if (ec) return self->fail("WebSocket handshake failed: " + ec.message());
            self->ready_ = true;
            self->read();
            if (!self->queue_.empty()) self->writeNext();
        });
    }

    void read() {
        auto self = this->shared_from_this();
        ws_.async_read(buffer_, [self](beast::error_code ec, std::size_t) {
            if (ec == websocket::error::message_too_big)
                return self->fail("message over " + std::to_string(SocketIOClient::kMaxMessageBytes) + " bytes refused");
            if (ec) return self->fail(ec == websocket::error::closed ? "transport close" : "transport error: " + ec.message());
            if (self->done_) return;
            if (self->ws_.got_binary()) {
                self->buffer_.clear();
                self->client_.receivedBinary(self->generation_);
            } else {
                std::string text = beast::buffers_to_string(self->buffer_.data());
                self->buffer_.clear();
                self->client_.received(self->generation_, std::move(text));
            }
            if (!self->done_) self->read();
        });
    }

    void writeNext() {
        if (queue_.empty() || writing_ || done_) return;
        writing_ = true;
        auto self = this->shared_from_this();
        ws_.text(true);
        ws_.async_write(asio::buffer(queue_.front()), [self](beast::error_code ec, std::size_t) {
            self->writing_ = false;
            if (ec) return self->fail("transport error: " + ec.message());
            self->queue_.pop_front();
            if (!self->queue_.empty()) return self->writeNext();
            if (self->closing_) self->closeNow();
        });
    }

    void closeNow() {
        auto self = this->shared_from_this();
        done_ = true;
        ws_.async_close(websocket::close_code::normal, [self](beast::error_code) {
            beast::error_code ignored;
            beast::get_lowest_layer(self->ws_).socket().close(ignored);
        });
    }

    void fail(const std::string& reason) {
        if (done_) return;
        done_ = true;
        client_.lost(generation_, reason);
    }

    SocketIOClient::Impl& client_;
    unsigned generation_;
    tcp::resolver resolver_;
    Stream ws_;
    beast::flat_buffer buffer_;
    std::deque<std::string> queue_;
    bool ready_ = false, writing_ = false, closing_ = false, done_ = false;
};

using PlainSocket = websocket::stream<beast::tcp_stream>;
using SecureSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

template <>
void WebSocketConnection<PlainSocket>::secure() {
    upgrade();
}

template <>
void WebSocketConnection<SecureSocket>::secure() {
    auto& tls = ws_.next_layer();
    const std::string& host = client_.url.host();
    beast::error_code ec;
    asio::ip::make_address(host, ec);
    if (ec) SSL_set_tlsext_host_name(tls.native_handle(), host.c_str());  // names only, never addresses
    tls.set_verify_mode(asio::ssl::verify_peer);
    tls.set_verify_callback(asio::ssl::host_name_verification(host));
    auto self = shared_from_this();
    tls.async_handshake(asio::ssl::stream_base::client, [self](beast::error_code ec) {
        if (ec) return self->fail("TLS handshake failed: " + ec.message());
        self->upgrade();
    });
}

std::shared_ptr<asio::ssl::context> makeTLSContext() {  // the system's authorities and the added ones
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    context->set_default_verify_paths();
    auto added = URLSession::addedTrustedCertificates();
    if (!added.empty()) {
        beast::error_code ignored;
        context->add_certificate_authority(asio::buffer(added), ignored);
    }
    return context;
}

}  // namespace

// ---- the protocol -------------------------------------------------------------------------------

void SocketIOClient::Impl::open() {
    ++generation;
    opened = wasConnected = false;
    if (url.scheme() == "https") {
        if (!tlsContext) tlsContext = makeTLSContext();
        connection = std::make_shared<WebSocketConnection<SecureSocket>>(*this, generation, io, *tlsContext);
    } else {
        connection = std::make_shared<WebSocketConnection<PlainSocket>>(*this, generation, io);
    }
    connection->start();
}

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
            auto value = boost::json::parse(payload, ec, {}, options);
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
            send("40");
            return;
        }
        case '1': return lost(gen, "transport close");
        case '2':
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
            if (wasConnected) return;
            wasConnected = true;
            status = SocketIOStatus::connected;
            report("connect", {});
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
        case '3': return reportError("acknowledgement never asked for: " + socketExcerpt(packet));
        case '4': {
            std::string message = "connect refused";
            boost::system::error_code ec;
            auto value = boost::json::parse(packet.substr(1), ec);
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
    if (!reportDisconnect || reason.rfind("message over", 0) == 0) reportError(reason);
    scheduleReconnect();
}

void SocketIOClient::Impl::scheduleReconnect() {
    ++attempt;
    double wait = std::min(kFirstReconnectWait * std::pow(2.0, std::min(attempt - 1, 16)), kLongestReconnectWait);
    wait *= 1.0 + kReconnectJitter * reconnectRandom();
    reconnectTimer = after(wait, [](Impl& self) {
        self.reconnectTimer = 0;
        if (self.stopped || self.connection) return;
        self.report("reconnectAttempt", boost::json::array{self.attempt});
        self.open();
    });
}

void SocketIOClient::Impl::userDisconnect() {
    if (stopped && !connection) {
        status = SocketIOStatus::disconnected;
        return;
    }
    if (connection && wasConnected) connection->send("41");
    endWithoutReconnect("io client disconnect", true);
}

// ---- the client ---------------------------------------------------------------------------------

SocketIOClient::SocketIOClient(const URL& socketURL, SocketIOConfiguration configuration)
    : socketURL_(socketURL), impl_(std::make_shared<Impl>(socketURL, std::move(configuration))) {
    impl_->startThread();
}

SocketIOClient::~SocketIOClient() {
    impl_->released = true;
    asio::post(impl_->io, [impl = impl_] {
        impl->userDisconnect();
        impl->cancelTimers();
        // Let the close frame go out, then stop.
        asio::post(impl->io, [impl] { impl->work.reset(); });
    });
    // A bounded wait: a peer that never reads could hold the close frame back.
    if (impl_->exitedFuture.wait_for(std::chrono::seconds(2)) != std::future_status::ready) impl_->io.stop();
}

void SocketIOClient::on(const std::string& event, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers[event].push_back(std::move(handler));
}

void SocketIOClient::connect() {
    asio::post(impl_->io, [impl = impl_] {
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
    asio::post(impl_->io, [impl = impl_] { impl->userDisconnect(); });
}

SocketIOStatus SocketIOClient::status() const { return impl_->status; }

void SocketIOClient::emit(const std::string& event, const boost::json::array& items) {
    if (impl_->status != SocketIOStatus::connected) return;
    boost::json::array packet{boost::json::value(event)};
    for (auto& item : items) packet.push_back(item);
    asio::post(impl_->io, [impl = impl_, text = "42" + boost::json::serialize(packet)] {
        if (impl->wasConnected) impl->send(text);
    });
}

void SocketIOClient::setRandomSource(std::function<double()> source) {
    std::lock_guard lock(gRandomMutex);
    gRandomSource = std::move(source);
}

}  // namespace plat
