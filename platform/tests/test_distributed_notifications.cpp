// Runs inside a D-Bus session of its own (scripts/test starts the suite under dbus-run-session).
#include <fcntl.h>
#include <gtest/gtest.h>

#include "testing/TestSupport.h"
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "dispatch/Dispatch.h"
#include "foundation/DistributedNotificationCenter.h"
#include "foundation/Files.h"
#include "foundation/Process.h"

extern char** environ;

namespace {

// The object path and interface name derive from this: dots become slashes in the path, giving
// "/io/orvelt/test/DistributedNotifications", while the interface keeps them.
const std::string kDomain = "io.orvelt.test";

plat::DistributedNotificationCenter& centre() {
    return plat::DistributedNotificationCenter::forDomain(kDomain);
}

// Runs main-queue blocks until pred holds; at most `seconds` of real time (an outside process
// is being waited for, not a timer).

// A program started in the background with its standard output in a file; ended with SIGTERM.
class Background {
public:
    Background(const std::vector<std::string>& argv, const std::string& output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Opens the file as descriptor 1 in the child alone; the test's own output is untouched.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> args;
        // posix_spawnp takes non-const pointers but does not modify the strings. They point into
        // argv, which outlives the call, and the list must end with a null.
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // After a failed spawn the pid has no dependable value, so it is set to -1, which the
        // destructor and the test check for.
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() {
        // kill treats 0 as the caller's process group and -1 as every process it may signal, so
        // neither may reach it.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // Waiting reaps the child, so no zombie is left behind; it blocks until the program has
        // ended.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

}  // namespace

TEST(DistributedNotifications, PostsReachObserversOfTheNameOnTheMainQueue) {
    auto& c = centre();
    ASSERT_TRUE(c.isConnected()) << "needs a session bus";
    EXPECT_EQ(c.objectPath(), "/io/orvelt/test/DistributedNotifications");
    EXPECT_EQ(c.interfaceName(), "io.orvelt.test.DistributedNotifications");

    // Filled by observers on the main queue, which this same thread pumps, so no lock is needed.
    std::vector<plat::Notification> seen;
    std::vector<bool> onMain;
    int others = 0;
    auto token = c.addObserver("test.roundTrip", [&](const plat::Notification& n) {
        seen.push_back(n);
        onMain.push_back(plat::isMainThread());
    });
    auto otherToken = c.addObserver("test.other", [&](const plat::Notification&) { ++others; });

    // Covers values that are easy to lose on the way: 1LL << 40 does not fit in 32 bits, a D-Bus
    // array has a single element type although "mixed" holds two, and "empty" has no element to
    // take a type from.
    plat::Dictionary info{
        {"pid", plat::Value(4242)},
        {"big", plat::Value(1LL << 40)},
        {"flag", plat::Value(true)},
        {"ratio", plat::Value(0.5)},
        {"bytes", plat::Value(plat::Data{0, 1, 255})},
        {"bundles", plat::Value(plat::Array{plat::Value(plat::Dictionary{
                        {"bundleId", plat::Value("B1")}, {"projectId", plat::Value("P1")}})})},
        {"mixed", plat::Value(plat::Array{plat::Value(1), plat::Value("two")})},
        {"empty", plat::Value(plat::Array{})},
    };
    // Posted from another thread: delivery still happens on the main queue.
    std::thread([&] { EXPECT_TRUE(c.post("test.roundTrip", info)); }).join();
    ASSERT_TRUE(orvtest::pumpUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen[0].name, "test.roundTrip");
    EXPECT_EQ(seen[0].userInfo, info);
    EXPECT_TRUE(onMain[0]);
    EXPECT_EQ(others, 0);

    // A removed observer is called no more, even for a post already on its way.
    EXPECT_TRUE(c.post("test.roundTrip"));
    // Nothing has been pumped since the post, so its delivery is still outstanding when the
    // observer goes.
    c.removeObserver(token);
    EXPECT_TRUE(c.post("test.other"));
    // The second post serves as a marker: D-Bus keeps the order of messages from one sender, so
    // once it arrives the earlier one has had its turn, and seen must still hold one entry.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return others == 1; }));
    EXPECT_EQ(seen.size(), 1u);
    c.removeObserver(otherToken);

    EXPECT_FALSE(c.post("test.roundTrip", {{"when", plat::Value(plat::Date{1})}}))
        << "dates have no D-Bus form";
    EXPECT_FALSE(c.post("test.roundTrip", {{"text", plat::Value(std::string("\xff"))}})) << "not UTF-8";
}

TEST(DistributedNotifications, TheWireFormIsReadableByOtherBusClients) {
    auto& c = centre();
    ASSERT_TRUE(c.isConnected());
    const std::string out = plat::fs::makeTemporaryDirectory() + "/monitor.txt";
    // Being a local, the monitor is also ended when a failed ASSERT leaves the test early.
    Background monitor({"dbus-monitor", "--session", "type='signal',interface='" + c.interfaceName() + "'"},
                       out);
    ASSERT_GT(monitor.pid(), 0);
    // The monitor is ready once it shows a post.
    int warmUps = 0;
    ASSERT_TRUE(orvtest::pumpUntil(
        [&] {
            // Posts again on each check, because a signal sent before the monitor has subscribed
            // is never shown to it.
            c.post("test.warmUp");
            ++warmUps;
            return plat::fs::readText(out).value_or("").find("test.warmUp") != std::string::npos;
        },
        10));
    c.post("test.form",
           {{"pid", plat::Value(77)},
            {"bundles", plat::Value(plat::Array{plat::Value(plat::Dictionary{
                            {"bundleId", plat::Value("B1")}, {"projectId", plat::Value("P1")}})})}});
    std::string text;
    ASSERT_TRUE(orvtest::pumpUntil(
        [&] {
            text = plat::fs::readText(out).value_or("");
            return text.find("int32 77") != std::string::npos;
        },
        10))
        << text;
    // The warm-up posts carry another name, so this finds the post under test; searching backwards
    // from it gives the header of the same message.
    auto at = text.find("string \"test.form\"");
    ASSERT_NE(at, std::string::npos) << text;
    auto header = text.rfind("signal ", at);
    EXPECT_NE(text.substr(header, at - header)
                  .find("path=/io/orvelt/test/DistributedNotifications; "
                        "interface=io.orvelt.test.DistributedNotifications; "
                        "member=Notification"),
              std::string::npos)
        << text;
    std::string body = text.substr(at);
    // Each part is looked up on its own, so the order in which the dictionary entries were written
    // does not matter.
    for (const char* part : {"string \"bundles\"", "variant", "array [", "dict entry(", "string \"bundleId\"",
                             "string \"B1\"", "string \"pid\"", "int32 77"}) {
        EXPECT_NE(body.find(part), std::string::npos) << part << "\n" << body;
    }

    // And a signal sent by another client reaches our observers.
    std::optional<plat::Notification> got;
    auto token = c.addObserver("test.fromGdbus", [&](const plat::Notification& n) { got = n; });
    // In gdbus text, angle brackets mark a variant. Here the inner dictionary maps strings to
    // plain strings, not to variants, and the receiving side has to read that form too.
    auto sent =
        plat::runProcess("/usr/bin/gdbus", {"emit", "--session", "--object-path", c.objectPath(), "--signal",
                                            c.interfaceName() + ".Notification", "'test.fromGdbus'",
                                            "{'pid': <int32 9>, 'bundles': <[{'bundleId': 'B2'}]>}"});
    // Tells a gdbus that never started from one that ran and failed, whose error output is shown.
    ASSERT_TRUE(sent && sent->exitStatus == 0) << (sent ? sent->errorOutput : "gdbus not started");
    ASSERT_TRUE(orvtest::pumpUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->userInfo["pid"], plat::Value(9));
    EXPECT_EQ(got->userInfo["bundles"][0]["bundleId"], plat::Value("B2"));
    c.removeObserver(token);
}

TEST(DistributedNotifications, ProcessesAreRunningUntilTheyEnd) {
    EXPECT_TRUE(plat::isProcessRunning(::getpid()));
    // To kill, 0 and -1 name groups of processes, so a bare probe with them would succeed although
    // no single process is meant.
    EXPECT_FALSE(plat::isProcessRunning(0));
    EXPECT_FALSE(plat::isProcessRunning(-1));

    pid_t child = ::fork();
    // _exit leaves without running the exit handlers or flushing the buffers copied from the test
    // process.
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    // Not yet reaped: a zombie has ended all the same.
    bool ended = false;
    // Polls for about 2 seconds without waitpid, so the child stays a zombie, for which kill with
    // signal 0 still succeeds.
    for (int i = 0; i < 2000 && !ended; ++i) {
        ended = !plat::isProcessRunning(child);
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(ended);
    // Reaping removes the zombie, so the last check covers a pid that no longer exists.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(plat::isProcessRunning(child));
}
