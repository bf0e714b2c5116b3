/*
 * Builds the shared WebSocket connection over a bare TCP stream: with no TLS step to run, a
 * finished TCP connect leads straight into the WebSocket handshake.
 */
#include "net/SocketIOWebSocket.h"

namespace plat::socketio {

using PlainSocket = websocket::stream<beast::tcp_stream, kDeflateSupported>;

template <>
void WebSocketConnection<PlainSocket>::secure() {
    upgrade();
}

std::shared_ptr<Connection> makePlainConnection(ConnectionSink& sink, unsigned generation, asio::io_context& io,
                                                const URL& url, const std::string& cookieHeader) {
    return std::make_shared<WebSocketConnection<PlainSocket>>(sink, generation, url, cookieHeader, io);
}

}  // namespace plat::socketio
