/*
 * Carries one WebSocket connection from name lookup to close as a chain of asynchronous steps:
 * resolve, TCP connect, the stream's own secure step, upgrade, then a read loop beside a write
 * queue. Each pending handler holds a shared pointer to the connection, which keeps it alive until
 * its last operation ends. The flags are plain booleans because all of this runs on one network
 * thread. Once the done flag is set, by a failure, an abort or a close, later completions report
 * nothing to the sink.
 */
#pragma once
// The WebSocket connection over Beast, shared by SocketIOPlain.cpp and SocketIOSecure.cpp only; each
// instantiates it for its own stream.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <string>

#include "net/SocketIO.h"
#include "net/SocketIOConnection.h"

namespace plat::socketio {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

// permessage-deflate is never offered (the server then never uses it), so its code is left out.
constexpr bool kDeflateSupported = false;

template <class Stream>
class WebSocketConnection final : public Connection,
                                  public std::enable_shared_from_this<WebSocketConnection<Stream>> {
public:
    template <class... Args>
    WebSocketConnection(ConnectionSink& sink, unsigned generation, const URL& url, std::string cookieHeader,
                        asio::io_context& io, Args&&... args)
        : sink_(sink), generation_(generation), url_(url), cookieHeader_(std::move(cookieHeader)), resolver_(io),
          ws_(io, std::forward<Args>(args)...) {}

    void start() override {
        auto self = this->shared_from_this();
        auto port = std::to_string(url_.port());
        // A connection given up while it resolves or connects goes no further: it would otherwise
        // open a socket nobody reads, which keeps the network thread busy after the client ends.
        resolver_.async_resolve(url_.host(), port, [self](beast::error_code ec, tcp::resolver::results_type found) {
            if (self->done_) return;
            if (ec) return self->fail("cannot find host: " + ec.message());
            beast::get_lowest_layer(self->ws_).async_connect(
                found, [self](beast::error_code ec, const tcp::endpoint&) {
                    if (self->done_) return;
                    if (ec) return self->fail("cannot connect: " + ec.message());
                    self->secure();
                });
        });
    }

    // Text sent before the handshake completes waits in the queue, and upgrade() starts it. With a
    // second text queued, the write under way picks it up on completion, so a new write is started
    // just for a queue that was empty.
    void send(std::string text) override {
        if (closing_) return;
        queue_.push_back(std::move(text));
        if (queue_.size() == 1 && ready_) writeNext();
    }

    // Before the handshake there is no WebSocket to close, so queued text is dropped with the
    // socket. Otherwise a non-empty queue means a write is running, and its completion calls
    // closeNow() after the last text.
    void closeAfterWrites() override {
        closing_ = true;
        if (!ready_) return abort();
        if (queue_.empty() && !writing_) closeNow();
    }

    // Cancelled operations still complete, with an error; done_ makes their handlers return
    // without calling lost().
    void abort() override {
        done_ = true;
        resolver_.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

private:
    // Specialised for each stream; the chain goes on only if this step ends in upgrade().
    void secure();
    void upgrade() {
        if (done_) return;
        auto self = this->shared_from_this();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
        ws_.read_message_max(SocketIOClient::kMaxMessageBytes);
        std::string cookie = cookieHeader_;
        ws_.set_option(websocket::stream_base::decorator([cookie](websocket::request_type& request) {
            request.set(beast::http::field::user_agent, "OrveltSocketIO");
            if (!cookie.empty()) request.set(beast::http::field::cookie, cookie);
        }));
        std::string host = url_.host() + ":" + std::to_string(url_.port());
        ws_.async_handshake(host, "/socket.io/?EIO=4&transport=websocket", [self](beast::error_code ec) {
            if (self->done_) return;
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
                self->sink_.receivedBinary(self->generation_);
            } else {
                std::string text = beast::buffers_to_string(self->buffer_.data());
                // async_read appends to the buffer, so a message left in it would become the start
                // of the next one.
                self->buffer_.clear();
                self->sink_.received(self->generation_, std::move(text));
            }
            // The sink may have aborted this connection while handling the message.
            if (!self->done_) self->read();
        });
    }

    void writeNext() {
        if (queue_.empty() || writing_ || done_) return;
        writing_ = true;
        auto self = this->shared_from_this();
        ws_.text(true);
        // asio::buffer() does not copy, so the text must stay at the front until the write
        // completes. push_back() on a deque leaves references to its elements valid, so send() can
        // add more meanwhile.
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
        // Set before the close so that the pending read, which ends with an error, is not reported
        // as a lost connection.
        done_ = true;
        ws_.async_close(websocket::close_code::normal, [self](beast::error_code) {
            beast::error_code ignored;
            beast::get_lowest_layer(self->ws_).socket().close(ignored);
        });
    }

    // Read and write can both fail from one broken socket; the first reason is reported and the
    // rest are dropped.
    void fail(const std::string& reason) {
        if (done_) return;
        done_ = true;
        sink_.lost(generation_, reason);
    }

    ConnectionSink& sink_;
    unsigned generation_;
    URL url_;
    std::string cookieHeader_;
    tcp::resolver resolver_;
    Stream ws_;
    beast::flat_buffer buffer_;
    std::deque<std::string> queue_;
    bool ready_ = false, writing_ = false, closing_ = false, done_ = false;
};

}  // namespace plat::socketio
