/*
 * Runs SocketIOClient against RealtimeServer, a separate process that the tests steer with text
 * commands and observe through the lines it reports. SocketEvents records what the client's
 * handlers receive, and its waits pump the main queue, without which no handler would run. Tests
 * about timing install a ManualClock, so reconnection and ping waits pass when the test advances
 * the clock. Such a test must first wait until the client has armed its timer, then advance. The
 * last test needs no server and feeds packets straight to the decoder.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <map>

#include "clock/Clock.h"
#include "foundation/Files.h"
#include "net/SocketIO.h"
#include "net/URLSession.h"
#include "testing/TestSupport.h"
#include "testing/realtime-server/RealtimeServer.h"
#include "testing/service/StandInService.h"

using namespace plat;
using orvtest::RealtimeServer;

namespace {

// The client's events as its handlers saw them, in order, on the main queue.
struct SocketEvents {
    std::vector<std::pair<std::string, std::string>> seen;  // name, serialised data

    // The handlers keep `this`, so the recorder must still exist whenever the main queue delivers
    // an event. The name is copied into a string of the handler's own.
    void listen(SocketIOClient& client, std::initializer_list<const char*> names) {
        for (auto* name : names)
            client.on(name, [this, event = std::string(name)](const boost::json::array& data, SocketAckEmitter&) {
                seen.emplace_back(event, boost::json::serialize(data));
            });
    }
    std::size_t count(const std::string& name) const {
        return std::count_if(seen.begin(), seen.end(), [&](auto& e) { return e.first == name; });
    }
    std::vector<std::string> data(const std::string& name) const {
        std::vector<std::string> out;
        for (auto& e : seen)
            if (e.first == name) out.push_back(e.second);
        return out;
    }
    // Counts from the beginning of the recording, not from this call: to wait for one more event,
    // pass the earlier count plus one.
    bool waitFor(const std::string& name, std::size_t n = 1, double seconds = 10) {
        return orvtest::pumpUntil([&] { return count(name) >= n; }, seconds);
    }
};

const std::initializer_list<const char*> kAllEvents = {"connect",   "disconnect",     "reconnect", "reconnectAttempt",
                                                       "error",     "project:create", "project:update"};

std::unique_ptr<SocketIOClient> makeClient(const std::string& address, const std::string& cookie = {}) {
    SocketIOConfiguration configuration;
    configuration.insert(SocketIOOption::log(getenv("ORV_SOCKET_LOG") != nullptr));
    configuration.insert(SocketIOOption::forceNew(true));
    configuration.insert(SocketIOOption::forceWebsockets(true));
    // Without a cookie the option is left out altogether, not inserted with an empty list.
    if (!cookie.empty()) {
        HTTPCookie accessToken;
        accessToken.name = "accessToken";
        accessToken.value = cookie;
        accessToken.domain = address;
        configuration.insert(SocketIOOption::withCookies({accessToken}));
    }
    return std::make_unique<SocketIOClient>(*URL::fromString(address), configuration);
}

// Waits (real time, bounded) until the client has armed its next reconnection timer.
bool waitForTimer(ManualClock& clock, std::size_t timers = 1) {
    return orvtest::pumpUntil([&] { return clock.pendingTimers() >= timers; }, 10);
}

class SocketIOTest : public ::testing::Test {
protected:
    // The random source is shared by all clients. Fixed at 0 it adds no jitter, so the
    // reconnection waits are exactly the 1, 2, 4 and 5 s the tests advance by.
    void SetUp() override { SocketIOClient::setRandomSource([] { return 0.0; }); }
    void TearDown() override { SocketIOClient::setRandomSource(nullptr); }
};

}  // namespace

TEST(SocketIOConfigurationTest, InsertReplacesTheOptionOfItsKind) {
    SocketIOConfiguration configuration({SocketIOOption::log(true), SocketIOOption::forceNew(false)});
    configuration.insert(SocketIOOption::log(getenv("ORV_SOCKET_LOG") != nullptr));
    ASSERT_EQ(configuration.options().size(), 2u);
    EXPECT_FALSE(configuration.find(SocketIOOption::Kind::log)->flag);
    // log was the first option and is now the last: the old entry is removed and the new one
    // appended.
    EXPECT_EQ(configuration.options().back().kind, SocketIOOption::Kind::log);
}

TEST_F(SocketIOTest, OneWebSocketHandshakeWithItsCookieThenEventsBothWays) {
    RealtimeServer server;
    ASSERT_GT(server.port(), 0);
    // The value already holds percent escapes. The handshake line below must show it unchanged,
    // neither decoded nor escaped a second time.
    auto client = makeClient(server.url(), "a%20b%22c%25d%3B");
    SocketEvents events;
    events.listen(*client, kAllEvents);
    EXPECT_EQ(client->status(), SocketIOStatus::notConnected);
    client->connect();
    ASSERT_TRUE(events.waitFor("connect"));
    // Pins the numeric value of the connected status, not just its name.
    EXPECT_EQ(int(client->status()), 3);
    ASSERT_TRUE(server.waitFor("connected"));
    auto handshakes = server.linesStarting("handshake ");
    ASSERT_EQ(handshakes.size(), 1u) << "no long-polling request before the WebSocket";
    EXPECT_EQ(handshakes[0], "handshake /socket.io/?EIO=4&transport=websocket cookie=accessToken=a%20b%22c%25d%3B");

    ASSERT_TRUE(server.command(R"(emit project:create {"id":"p1","name":"Ä"})"));
    ASSERT_TRUE(events.waitFor("project:create"));
    // The handler's array holds the arguments alone, while the event as the server receives it
    // below has its name as the first element.
    EXPECT_EQ(events.data("project:create")[0], R"([{"id":"p1","name":"Ä"}])");

    client->emit("project:tags:add", boost::json::array{boost::json::object{{"tags", boost::json::array{"x"}}}});
    auto received = server.waitFor("event ");
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, R"(event ["project:tags:add",{"tags":["x"]}])");
    EXPECT_EQ(events.count("error"), 0u);
}

TEST_F(SocketIOTest, MalformedPacketsAreDroppedWithAnErrorAndTheConnectionStays) {
    RealtimeServer server;
    auto client = makeClient(server.url());
    SocketEvents events;
    events.listen(*client, kAllEvents);
    client->connect();
    ASSERT_TRUE(events.waitFor("connect"));
    // A hundred arrays inside one another, well-formed JSON that must be refused for its depth.
    std::string deep = "42[\"project:create\"," + std::string(100, '[') + std::string(100, ']') + "]";
    // Each command is paired with a piece of the error it must cause. After `raw` comes the packet
    // as sent: 4 marks a message, the next digit its type, so 42 is an event, 43 an
    // acknowledgement and 45 a binary event.
    const std::vector<std::pair<std::string, std::string>> packets = {
        {"raw 9hello", "unknown type"},
        {"raw 49nothing", "unknown type"},
        {R"(raw 42["project:create",{"id":)", "not valid JSON"},
        {R"(raw 42{"id":"p"})", "not an array"},
        {R"(raw 42[7,{"id":"p"}])", "without a name"},
        {"raw " + deep, "too deeply"},
        {"rawbinary", "binary message"},
        {R"(raw 43[{"id":"p"}])", "never asked"},
        {R"(raw 451-["project:create",{"_placeholder":true,"num":0}])", "binary packet"},
    };
    for (auto& [command, expected] : packets) {
        // Counted before sending, so that the wait is met by this packet's error and not by an
        // earlier one.
        auto before = events.count("error");
        ASSERT_TRUE(server.command(command)) << command;
        ASSERT_TRUE(events.waitFor("error", before + 1, 1)) << command;
        EXPECT_NE(events.data("error").back().find(expected), std::string::npos) << events.data("error").back();
    }
    ASSERT_TRUE(server.command(R"(emit project:create {"id":"ok"})"));
    ASSERT_TRUE(events.waitFor("project:create"));
    // The condition is never true, so this simply pumps for 0.2 s and lets any stray event arrive
    // before the counts are checked.
    orvtest::pumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(events.data("project:create"), std::vector<std::string>{R"([{"id":"ok"}])"});
    EXPECT_EQ(events.count("disconnect"), 0u);
    // One error per packet, no more: none was reported twice.
    EXPECT_EQ(events.count("error"), packets.size());
}

TEST_F(SocketIOTest, AMessageOverTheCapIsRefusedWhileReadThenTheClientReconnects) {
    ManualClock::Scope clock;
    RealtimeServer server;
    auto client = makeClient(server.url());
    SocketEvents events;
    events.listen(*client, kAllEvents);
    client->connect();
    ASSERT_TRUE(events.waitFor("connect"));
    // Making 64 MiB of text takes the server a while on a busy machine.
    ASSERT_TRUE(server.command("big 67108864", 60));
    // The cap is 4 MiB and the message 64 MiB. One second is enough because the refusal must not
    // wait for the whole message.
    ASSERT_TRUE(events.waitFor("error", 1, 1));
    EXPECT_NE(events.data("error")[0].find("message over 4194304 bytes refused"), std::string::npos);
    auto closed = server.waitFor("closed ");
    ASSERT_TRUE(closed);
    // The refusal came while the server was still sending: its send never completed normally.
    auto lines = server.lines();
    // The order of the server's lines is the evidence: a completed send may be absent or come
    // after the close, but not before it.
    auto closedAt = std::find(lines.begin(), lines.end(), *closed);
    auto sentOk = std::find(lines.begin(), lines.end(), "sent-big ok");
    EXPECT_TRUE(sentOk == lines.end() || sentOk > closedAt);

    // The timer must exist before the clock moves. Advancing earlier would be lost on it, since it
    // would start counting from the later time.
    ASSERT_TRUE(waitForTimer(*clock));
    clock->advance(1.0);
    ASSERT_TRUE(events.waitFor("reconnect"));
    ASSERT_TRUE(server.command(R"(emit project:create {"id":"after"})"));
    ASSERT_TRUE(events.waitFor("project:create"));
    orvtest::pumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(events.count("project:create"), 1u);
}

TEST_F(SocketIOTest, HalfAFrameThenADropThenReconnectionWaitsDoubleUpToFiveSeconds) {
    ManualClock::Scope clock;
    // Held by pointer so that the server can be ended in mid-test, while its port is remembered
    // for the one that replaces it.
    auto server = std::make_unique<RealtimeServer>();
    int port = server->port();
    auto client = makeClient(server->url());
    SocketEvents events;
    events.listen(*client, kAllEvents);
    client->connect();
    ASSERT_TRUE(events.waitFor("connect"));
    ASSERT_TRUE(server->command(R"(half project:create {"id":"half"})"));
    ASSERT_TRUE(events.waitFor("disconnect"));
    EXPECT_EQ(events.count("project:create"), 0u);
    // With no server on the port, the attempts that follow fail and the waits can grow.
    server.reset();

    // Each wait is checked from both sides. For 2.0 the clock moves 1.99 s and no attempt may
    // come, then 0.01 s more and one must.
    for (double wait : {1.0, 2.0, 4.0, 5.0, 5.0}) {
        ASSERT_TRUE(waitForTimer(*clock));
        auto attempts = events.count("reconnectAttempt");
        clock->advance(wait - 0.01);
        orvtest::pumpUntil([] { return false; }, 0.05);
        EXPECT_EQ(events.count("reconnectAttempt"), attempts) << "too early for the wait of " << wait;
        clock->advance(0.01);
        ASSERT_TRUE(events.waitFor("reconnectAttempt", attempts + 1)) << wait;
        // The event carries the number of the attempt, counted from 1 since the connection was
        // lost.
        EXPECT_EQ(events.data("reconnectAttempt").back(), "[" + std::to_string(attempts + 1) + "]");
    }
    // The sixth attempt finds the server again.
    ASSERT_TRUE(waitForTimer(*clock));
    RealtimeServer again({.port = port});
    // The new server must have the same port, since the client keeps trying its original address.
    ASSERT_EQ(again.port(), port);
    clock->advance(5.0);
    ASSERT_TRUE(events.waitFor("reconnect"));
    EXPECT_EQ(events.data("reconnect")[0], "[6]");
    ASSERT_TRUE(again.command(R"(emit project:create {"id":"next"})"));
    ASSERT_TRUE(events.waitFor("project:create"));
    orvtest::pumpUntil([] { return false; }, 0.2);
    // The half-sent event is not delivered after the reconnection either; what was read of it went
    // with the old connection.
    EXPECT_EQ(events.data("project:create"), std::vector<std::string>{R"([{"id":"next"}])"});
}

TEST_F(SocketIOTest, AStoppedServerIsDroppedOncePingIntervalAndTimeoutHavePassed) {
    ManualClock::Scope clock;
    // The client allows 3 s for the ping plus 2 s of timeout: at 4.9 s it is still connected, at
    // 5.1 s it is not.
    RealtimeServer server({.pingIntervalMs = 3000, .pingTimeoutMs = 2000});
    auto client = makeClient(server.url());
    SocketEvents events;
    events.listen(*client, kAllEvents);
    client->connect();
    ASSERT_TRUE(events.waitFor("connect"));
    ::kill(server.pid(), SIGSTOP);
    // The stopped process keeps its socket open, so silence is the one sign of trouble. Pumping
    // first lets the client handle what was sent before the stop.
    orvtest::pumpUntil([] { return false; }, 0.2);
    clock->advance(4.9);
    orvtest::pumpUntil([] { return false; }, 0.1);
    EXPECT_EQ(events.count("disconnect"), 0u);
    clock->advance(0.2);
    ASSERT_TRUE(events.waitFor("disconnect"));
    EXPECT_EQ(events.data("disconnect")[0], R"(["ping timeout"])");
    ::kill(server.pid(), SIGCONT);
}

TEST_F(SocketIOTest, NoReconnectionAfterDisconnectAServerDisconnectOrARefusedConnect) {
    ManualClock::Scope clock;
    RealtimeServer server;
    for (std::string how : {"client", "server", "refused"}) {
        auto client = makeClient(server.url());
        SocketEvents events;
        events.listen(*client, kAllEvents);
        if (how == "refused") {
            // Given before connect(), so that the refusal meets this client's first attempt.
            ASSERT_TRUE(server.command("refuse"));
        }
        client->connect();
        if (how == "refused") {
            ASSERT_TRUE(events.waitFor("error")) << how;
            EXPECT_NE(events.data("error")[0].find("connect refused"), std::string::npos);
        } else {
            ASSERT_TRUE(events.waitFor("connect")) << how;
            how == "client" ? client->disconnect() : (void)server.command("disconnect");
            ASSERT_TRUE(events.waitFor("disconnect")) << how;
        }
        orvtest::pumpUntil([&] { return client->status() == SocketIOStatus::disconnected; }, 5);
        EXPECT_EQ(client->status(), SocketIOStatus::disconnected) << how;
        // Far beyond the longest wait of 5 s: a reconnection timer armed by mistake would fire
        // here.
        clock->advance(30);
        orvtest::pumpUntil([] { return false; }, 0.1);
        EXPECT_EQ(events.count("reconnectAttempt"), 0u) << how;
    }
}

TEST_F(SocketIOTest, TLSTrustsTheSessionsCertificatesAndChecksTheHostName) {
    // With the clock standing still, a client whose attempt failed does not retry and add events
    // while the next case runs.
    ManualClock::Scope clock;
    std::string folder = fs::makeTemporaryDirectory("orvelt-socketio-tls");
    auto tls = orvtest::makeSelfSignedCertificate(folder);
    ASSERT_TRUE(tls);
    RealtimeServer server({.certificateFile = tls->certificateFile, .keyFile = tls->keyFile});
    ASSERT_GT(server.port(), 0);
    {
        auto untrusted = makeClient(server.url(true));
        SocketEvents events;
        events.listen(*untrusted, kAllEvents);
        untrusted->connect();
        ASSERT_TRUE(events.waitFor("error"));
        EXPECT_NE(events.data("error")[0].find("TLS handshake failed"), std::string::npos);
        EXPECT_EQ(events.count("connect"), 0u);
    }
    // Trust is added for the whole process and the socket client uses it too, so the untrusted
    // case has to come before this line.
    URLSession::addTrustedCertificates(tls->certificateFile);
    {
        // Trusted, but "localhost" is not a name the certificate holds.
        auto otherName = makeClient("https://localhost:" + std::to_string(server.port()));
        SocketEvents events;
        events.listen(*otherName, kAllEvents);
        otherName->connect();
        ASSERT_TRUE(events.waitFor("error"));
        EXPECT_EQ(events.count("connect"), 0u);
    }
    // Both failures came before the WebSocket request, so nothing of it, cookies included, reached
    // the server.
    EXPECT_TRUE(server.linesStarting("handshake ").empty());
    auto trusted = makeClient(server.url(true), "t");
    SocketEvents events;
    events.listen(*trusted, kAllEvents);
    trusted->connect();
    ASSERT_TRUE(events.waitFor("connect"));
    EXPECT_EQ(server.linesStarting("handshake "),
              std::vector<std::string>{"handshake /socket.io/?EIO=4&transport=websocket cookie=accessToken=t"});
    fs::removeItem(folder);
}

TEST(SocketIODecodeTest, EventPacketsWithNamespaceAndAcknowledgementId) {
    // Type 2, the default namespace `/`, then acknowledgement id 12 directly before the array. The
    // name is taken off the front, which leaves two arguments.
    auto event = decodeSocketIOEvent(R"(2/,12["bundle:ready",{"id":"b"},3])");
    EXPECT_EQ(event.error, "");
    EXPECT_EQ(event.name, "bundle:ready");
    EXPECT_EQ(event.ackId, 12);
    EXPECT_EQ(boost::json::serialize(event.data), R"([{"id":"b"},3])");
    // A namespace other than the default is an error, and so is an id of twenty digits: it must
    // not wrap round to some other number.
    EXPECT_NE(decodeSocketIOEvent(R"(2/chat,["x"])").error, "");
    EXPECT_NE(decodeSocketIOEvent("2" + std::string(20, '1') + R"(["x"])").error, "");
}
