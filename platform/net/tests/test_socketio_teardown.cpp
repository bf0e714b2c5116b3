// The client's end while it reconnects many times quickly: destroyed mid-attempt its network
// thread is gone when the destructor returns, and a process that exits with clients still
// reconnecting exits cleanly (run under the sanitizers too).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "net/SocketIO.h"
#include "testing/TestSupport.h"

using namespace plat;

namespace {

// A loopback listener that takes every connection and closes it at once: each attempt of a client
// fails right after connecting, so reconnections follow as fast as the clock allows.
class ClosingListener {
public:
    ClosingListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 64) != 0) return;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stopping_) {
                int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) break;
                accepted_++;
                ::close(client);
            }
        });
    }
    ~ClosingListener() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int accepted() const { return accepted_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

std::size_t threadsOfProcess() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

std::unique_ptr<SocketIOClient> stormingClient(const std::string& address) {
    SocketIOConfiguration configuration;
    configuration.insert(SocketIOOption::forceWebsockets(true));
    return std::make_unique<SocketIOClient>(*URL::fromString(address), configuration);
}

// Lets every client fail and arm its next attempt, then starts them all, `rounds` times.
void storm(ManualClock& clock, std::size_t clients, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        ASSERT_TRUE(orvtest::pumpUntil([&] { return clock.pendingTimers() >= clients; }, 10)) << "round " << i;
        // The attempts' events reach the main queue before their next timers are armed; on a quick
        // machine the wait above never pumps, so they are delivered here, round by round.
        RunLoop::drain();
        clock.advance(SocketIOClient::kLongestReconnectWait * (1 + SocketIOClient::kReconnectJitter));
    }
}

class SocketIOTeardown : public ::testing::Test {
protected:
    void SetUp() override { SocketIOClient::setRandomSource([] { return 0.0; }); }
    void TearDown() override { SocketIOClient::setRandomSource(nullptr); }
};

}  // namespace

TEST_F(SocketIOTeardown, DestroyedMidReconnectionItsThreadIsGoneWhenTheDestructorReturns) {
    ManualClock::Scope clock;
    ClosingListener listener;
    RunLoop::drain();
    const std::size_t before = threadsOfProcess();
    for (int round = 0; round < 3; ++round) {
        auto client = stormingClient(listener.url());
        int attempts = 0;
        client->on("reconnectAttempt", [&](const boost::json::array&, SocketAckEmitter&) { ++attempts; });
        client->connect();
        storm(*clock, 1, 40);
        // The last attempt is on its way: its connection is being made or refused right now.
        client.reset();
        RunLoop::drain();
        EXPECT_EQ(threadsOfProcess(), before) << "round " << round;
        EXPECT_GE(attempts, 30);
        EXPECT_EQ(clock->pendingTimers(), 0u) << "no timer of the client is left";
    }
    EXPECT_GE(listener.accepted(), 100);
}

TEST_F(SocketIOTeardown, AProcessExitingWhileClientsReconnectExitsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ManualClock::Scope clock;
            ClosingListener listener;
            std::vector<std::unique_ptr<SocketIOClient>> clients;
            for (int i = 0; i < 6; ++i) {
                clients.push_back(stormingClient(listener.url()));
                clients.back()->on("reconnectAttempt", [](const boost::json::array&, SocketAckEmitter&) {});
                clients.back()->connect();
            }
            storm(*clock, clients.size(), 25);
            // Attempts in flight on every network thread, and events queued for the main queue.
            clock->advance(SocketIOClient::kLongestReconnectWait * 2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
