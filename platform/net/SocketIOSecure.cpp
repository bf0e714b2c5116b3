/*
 * Puts a TLS handshake between the TCP connect and the WebSocket upgrade of the shared connection.
 * The context made here carries the trusted authorities, the caller passes it to each connection,
 * and the specialised step checks the server's certificate against them and against the URL's host
 * before going on.
 */
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "net/SocketIOWebSocket.h"
#include "net/URLSession.h"

namespace plat::socketio {

using SecureSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>, kDeflateSupported>;

template <>
void WebSocketConnection<SecureSocket>::secure() {
    auto& tls = ws_.next_layer();
    const std::string& host = url_.host();
    beast::error_code ec;
    asio::ip::make_address(host, ec);
    if (ec) SSL_set_tlsext_host_name(tls.native_handle(), host.c_str());  // names only, never addresses
    // Both settings must be in place before the handshake starts; a certificate that fails either
    // check ends in the handler below as an error, so the upgrade is not reached.
    tls.set_verify_mode(asio::ssl::verify_peer);
    tls.set_verify_callback(asio::ssl::host_name_verification(host));
    auto self = shared_from_this();
    tls.async_handshake(asio::ssl::stream_base::client, [self](beast::error_code ec) {
        if (self->done_) return;
        if (ec) return self->fail("TLS handshake failed: " + ec.message());
        self->upgrade();
    });
}

std::shared_ptr<Connection> makeSecureConnection(ConnectionSink& sink, unsigned generation, asio::io_context& io,
                                                 const URL& url, const std::string& cookieHeader,
                                                 asio::ssl::context& tls) {
    return std::make_shared<WebSocketConnection<SecureSocket>>(sink, generation, url, cookieHeader, io, tls);
}

std::shared_ptr<asio::ssl::context> makeTLSContext() {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    context->set_default_verify_paths();
    auto added = URLSession::addedTrustedCertificates();
    if (!added.empty()) {
        // A failure to add these is dropped, leaving the default paths in use.
        beast::error_code ignored;
        context->add_certificate_authority(asio::buffer(added), ignored);
    }
    return context;
}

}  // namespace plat::socketio
