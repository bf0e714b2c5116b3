/*
 * Drives a simulated network and checks that the networking object turns its monitor's reports
 * into reachable and unreachable notices. The fixture's observers note each notice with its
 * thread, queue and sender, and waitFor drains the main queue until enough have come. Tests call
 * observe before make, since the first report can arrive on the monitor's queue at once. That is
 * also why the list of notices has a lock.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "service/OrveltNetworking.h"

using namespace mirelo;

namespace {

struct Seen {
    std::string name;
    // This pointer and the object below are only compared for identity. They are never followed
    // and keep nothing alive.
    const plat::DispatchQueue* queue;
    bool onMain;
    const plat::Object* object;
};

class OrveltNetworkingTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The observers capture the fixture, so they must be gone before it is destroyed.
        for (auto token : tokens) plat::NotificationCenter::defaultCenter().removeObserver(token);
    }

    // Before the networking object exists: its monitor reports as soon as it starts.
    void observe() {
        // No queue is given when adding the observers, so each block runs where the notice is
        // posted, and the recorded queue and thread are those of the poster.
        for (const char* name : {kOrveltNetworkingReachableNotification, kOrveltNetworkingUnreachableNotification}) {
            tokens.push_back(plat::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, nullptr, [this](const plat::Notification& n) {
                    std::lock_guard lock(mutex);
                    seen.push_back({n.name, plat::DispatchQueue::current(), plat::isMainThread(), n.object.get()});
                }));
        }
    }

    // Runs the main queue while waiting (at most 5 s) for n notices.
    std::vector<Seen> waitFor(std::size_t n) {
        for (int i = 0; i < 5000; ++i) {
            // Drained before the lock is taken, because observers run by the drain lock the same
            // mutex.
            plat::RunLoop::drain();
            std::lock_guard lock(mutex);
            if (seen.size() >= n) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // After a timeout this returns what has come so far, and the caller's size check fails.
        std::lock_guard lock(mutex);
        return seen;
    }

    std::mutex mutex;
    std::vector<Seen> seen;
    std::vector<plat::NotificationCenter::Token> tokens;
};

}  // namespace

TEST_F(OrveltNetworkingTest, PostsEachVerdictOfTheMonitor) {
    plat::ReachabilitySimulation network({true, false, false});
    observe();
    auto networking = OrveltNetworking::make();
    auto first = waitFor(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].name, kOrveltNetworkingReachableNotification);
    // The first verdict is posted straight from the monitor's queue; the three later ones below
    // arrive on the main thread.
    EXPECT_EQ(first[0].queue, networking->reachability()->queue().get());
    EXPECT_FALSE(first[0].onMain);
    EXPECT_EQ(first[0].object, networking.get());
    EXPECT_TRUE(networking->isReachable());

    network.setFlags({true, true, true});    // only over a transient connection: unreachable
    network.setFlags({true, false, false});  // reachable
    network.setFlags({true, true, false});   // another change, same verdict: posted again
    auto all = waitFor(4);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1].name, kOrveltNetworkingUnreachableNotification);
    EXPECT_EQ(all[2].name, kOrveltNetworkingReachableNotification);
    EXPECT_EQ(all[3].name, kOrveltNetworkingReachableNotification);
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(all[i].onMain && all[i].object == networking.get()) << i;
    // A surplus notice still waiting on the main queue would raise the count past four.
    plat::RunLoop::drain();
    EXPECT_EQ(seen.size(), 4u);

    auto browser = networking->browserSession()->configuration();
    auto data = networking->dataSession()->configuration();
    EXPECT_EQ(browser.timeoutIntervalForRequest, 30);
    EXPECT_EQ(browser.timeoutIntervalForResource, 30);
    EXPECT_EQ(data.timeoutIntervalForRequest, 30);
    EXPECT_EQ(data.timeoutIntervalForResource, 30);
    // The settings are equal but the sessions are two separate objects.
    EXPECT_NE(networking->browserSession(), networking->dataSession());
}

TEST_F(OrveltNetworkingTest, WithoutAMonitorTheNetworkIsUnreachable) {
    plat::ReachabilitySimulation network({true, false, false});
    // The flags still say reachable, so the unreachable verdict below can only come from the
    // missing monitor.
    network.setCreationFails(true);
    plat::LogCapture log;
    observe();
    auto networking = OrveltNetworking::make();
    EXPECT_TRUE(log.contains("Unable to create\nReachability with address:\n"));
    EXPECT_FALSE(networking->reachability());
    EXPECT_FALSE(networking->isReachable());
    // Losing the monitor does not stop the object from being built: its sessions still work, and
    // no notice is posted in either direction.
    EXPECT_TRUE(networking->browserSession());
    plat::RunLoop::drain();
    EXPECT_TRUE(seen.empty());
}
