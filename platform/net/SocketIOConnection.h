#pragma once
// The WebSocket under a Socket.IO client, kept apart from the protocol: Beast's templates take most
// of the compile time, so the plain and the TLS connection are compiled in files of their own
// (SocketIOPlain.cpp, SocketIOSecure.cpp), side by side, and nothing else includes Beast.
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>

#include "net/URL.h"

namespace boost::asio::ssl {
class context;
}

namespace plat::socketio {

// What a connection reports to its client; called on the client's network thread.
class ConnectionSink {
public:
    virtual void received(unsigned generation, std::string text) = 0;
    virtual void receivedBinary(unsigned generation) = 0;
    virtual void lost(unsigned generation, const std::string& reason) = 0;

protected:
    ~ConnectionSink() = default;
};

// One WebSocket connection; every member function runs on the client's network thread.
class Connection {
public:
    virtual ~Connection() = default;
    virtual void start() = 0;
    virtual void send(std::string text) = 0;
    // Sends what is queued, then a close frame.
    virtual void closeAfterWrites() = 0;
    // Drops the connection at once.
    virtual void abort() = 0;
};

// The sink outlives the connection's reports: it owns `io`, whose handlers hold the connection.
std::shared_ptr<Connection> makePlainConnection(ConnectionSink& sink, unsigned generation, boost::asio::io_context& io,
                                                const URL& url, const std::string& cookieHeader);
// `tls` outlives every connection made with it.
std::shared_ptr<Connection> makeSecureConnection(ConnectionSink& sink, unsigned generation, boost::asio::io_context& io,
                                                 const URL& url, const std::string& cookieHeader,
                                                 boost::asio::ssl::context& tls);
// The system's authorities and those the URL sessions were told to trust.
std::shared_ptr<boost::asio::ssl::context> makeTLSContext();

}  // namespace plat::socketio
