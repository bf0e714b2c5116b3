// Two running copies: this test program is copy B, `cache_peer designs` is copy A. Runs inside a
// D-Bus session of its own (scripts/test starts the suite under dbus-run-session). Other test
// programs of that session may announce designs too, so only this run's own ids are looked at.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "cache/ActiveDesignsManager.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "testing/TestSupport.h"
#include "utilities/AppIdentity.h"

extern char** environ;

using namespace mirelo;

namespace {

using Clock = std::chrono::steady_clock;

// Runs main-queue blocks until pred holds, at most `seconds` of real time (another process is
// waited for, not a timer).

// A program started with pipes on its standard input and output, or with its output in a file.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv, const std::string& outputFile = {}) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        if (outputFile.empty()) {
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~Child() {
        ::close(toChild_);
        ::close(fromChild_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            wait();
        }
    }
    pid_t pid() const { return pid_; }
    void send(const std::string& line) {
        std::string text = line + "\n";
        ASSERT_EQ(::write(toChild_, text.data(), text.size()), ssize_t(text.size()));
    }
    // The next line, or nothing after `seconds`.
    std::optional<std::string> readLine(double seconds = 10) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{fromChild_, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0) continue;
            char chunk[512];
            ssize_t n = ::read(fromChild_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, size_t(n));
        }
    }
    // The lines between "designs" and "end" of a "list".
    std::vector<std::string> list() {
        send("list");
        std::vector<std::string> lines;
        if (readLine() != "designs") return {"(no list)"};
        for (int i = 0; i < 1000; ++i) {
            auto line = readLine();
            if (!line || *line == "end") break;
            lines.push_back(*line);
        }
        return lines;
    }
    int wait() {
        int status = -1;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffer_;
};

class Canvas final : public MireloCanvasControllerInterface {
public:
    MireloBundleItemPtr currentBundleItem() const override { return item; }
    MireloBundleItemPtr item;
};

class Plugin final : public MireloPluginInterface {
public:
    std::shared_ptr<MireloCanvasControllerInterface> mireloCanvasController() override { return canvas; }
    std::shared_ptr<Canvas> canvas = std::make_shared<Canvas>();
};

class Controller final : public OrveltPluginControllerInterface {
public:
    std::vector<std::shared_ptr<MireloPluginInterface>> plugins() const override { return list; }
    std::vector<std::shared_ptr<MireloPluginInterface>> list;
};

MireloBundleItemPtr design(const std::string& id, std::optional<std::string> projectId) {
    auto item = std::make_shared<MireloBundleItem>();
    item->id = id;
    item->projectId = std::move(projectId);
    return item;
}

// The designs with this run's ids, as "<bundle> <project>", sorted.
std::vector<std::string> ours(const std::vector<BundleDescriptor>& designs, const std::string& tag) {
    std::vector<std::string> out;
    for (const auto& d : designs) {
        if (d.bundleId.rfind(tag, 0) == 0) out.push_back(d.bundleId.substr(tag.size()) + " " + d.projectId);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> ours(const std::vector<std::string>& lines, const std::string& tag) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        if (l.rfind(tag, 0) == 0) out.push_back(l.substr(tag.size()));
    }
    return out;
}

}  // namespace

TEST(ActiveDesigns, RunningCopiesKnowEachOthersOpenDesigns) {
    ASSERT_TRUE(plat::DistributedNotificationCenter::forDomain(kReverseDomainPrefix).isConnected())
        << "needs a session bus";
    const std::string tag = "t" + std::to_string(::getpid()) + "-";
    const std::string peerPath = orvtest::buildDir() + "/tests/cache_peer";

    // A shows B1 of P1 before B starts.
    Child a({peerPath, "designs", tag + "B1", "P1"});
    ASSERT_GT(a.pid(), 0);
    ASSERT_EQ(a.readLine(), "ready " + std::to_string(a.pid()));

    plat::NotificationCenter::Recorder posted;
    auto controller = std::make_shared<Controller>();
    auto plugin = std::make_shared<Plugin>();
    auto blank = std::make_shared<Plugin>();
    blank->canvas = nullptr;  // a window without a canvas counts nothing
    controller->list = {blank, plugin};
    auto b = ActiveDesignsManager::make(controller);

    ASSERT_TRUE(orvtest::pumpUntil([&] { return !ours(b->activeDesigns(), tag).empty(); }))
        << "B hears A's answer to its request";
    EXPECT_EQ(ours(b->activeDesigns(), tag), std::vector<std::string>{"B1 P1"});
    auto changes = posted.named(kActiveDesignsDidChangeNotification);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().notification.object, b);

    // B opens the same design: one entry. An item without a project is neither listed nor announced.
    plugin->canvas->item = design(tag + "B1", "P1");
    EXPECT_EQ(ours(b->activeDesigns(), tag), std::vector<std::string>{"B1 P1"});
    controller->list.push_back(std::make_shared<Plugin>());
    std::static_pointer_cast<Plugin>(controller->list.back())->canvas->item =
        design(tag + "N1", std::nullopt);
    EXPECT_EQ(ours(b->localDesigns(), tag), std::vector<std::string>{"B1 P1"});

    // B's window change reaches A. B hears its own announcement too and ignores it: once a marker
    // posted after it has come back, B's window moves on unannounced and B2 is listed nowhere.
    auto& bus = plat::DistributedNotificationCenter::forDomain(kReverseDomainPrefix);
    // What this process posted on the bus before has been heard by it once a marker posted after it
    // has come back: one sender's signals arrive in order.
    auto heardAllPosted = [&](const std::string& name) {
        bool marked = false;
        auto marker = bus.addObserver(name, [&](const plat::Notification&) { marked = true; });
        bus.post(name);
        const bool heard = orvtest::pumpUntil([&] { return marked; });
        bus.removeObserver(marker);
        return heard;
    };
    plugin->canvas->item = design(tag + "B2", "P1");
    plat::NotificationCenter::defaultCenter().post("CurrentBundleDidChangeNotification");
    // Asked until it has heard, for a time rather than a number of times: on a loaded machine the
    // bus may take longer than many quick questions.
    std::vector<std::string> seenByA;
    orvtest::pumpUntil([&] {
        seenByA = ours(a.list(), tag);
        return seenByA == std::vector<std::string>{"B1 P1", "B2 P1"};
    });
    EXPECT_EQ(seenByA, (std::vector<std::string>{"B1 P1", "B2 P1"}));
    ASSERT_TRUE(heardAllPosted("test.marker." + tag));
    plugin->canvas->item = design(tag + "B3", "P1");
    EXPECT_EQ(ours(b->activeDesigns(), tag), (std::vector<std::string>{"B1 P1", "B3 P1"}))
        << "own pid ignored";

    // Over the bus from a third sender (pid 1 stands for a running copy): an entry without a
    // project is skipped while the others count; a list holding a non-text value is ignored whole.
    auto entry = [&](const std::string& id, std::optional<plat::Value> project) {
        plat::Dictionary d{{"bundleId", plat::Value(tag + id)}};
        if (project) d["projectId"] = *project;
        return plat::Value(std::move(d));
    };
    bus.post(
        kActiveDesignsNotification,
        {{"pid", plat::Value(1)},
         {"bundles", plat::Value(plat::Array{entry("X1", std::nullopt), entry("X2", plat::Value("P2"))})}});
    ASSERT_TRUE(orvtest::pumpUntil([&] { return ours(b->activeDesigns(), tag).size() == 3; }));
    EXPECT_EQ(ours(b->activeDesigns(), tag), (std::vector<std::string>{"B1 P1", "B3 P1", "X2 P2"}));
    bus.post(kActiveDesignsNotification,
             {{"pid", plat::Value(1)}, {"bundles", plat::Value(plat::Array{entry("X3", plat::Value(7))})}});
    bus.post(kActiveDesignsNotification,
             {{"pid", plat::Value("1")}, {"bundles", plat::Value(plat::Array{})}});
    auto before = posted.count(kActiveDesignsDidChangeNotification);
    bus.post(
        kActiveDesignsNotification,
        {{"pid", plat::Value(1)}, {"bundles", plat::Value(plat::Array{entry("X4", plat::Value("P4"))})}});
    // Other copies on the session (other tests' peers) announce too, each a change notice of its
    // own: the last announcement is known heard by the marker after it, not by the first notice.
    ASSERT_TRUE(heardAllPosted("test.marker.after." + tag));
    EXPECT_GT(posted.count(kActiveDesignsDidChangeNotification), before);
    EXPECT_EQ(ours(b->activeDesigns(), tag), (std::vector<std::string>{"B1 P1", "B3 P1", "X4 P4"}))
        << "only the well-formed announcement replaced pid 1's list";

    // A's window opens another design: the announcement on the bus, then B's change notice.
    const std::string monitorOut = plat::fs::makeTemporaryDirectory() + "/monitor.txt";
    Child monitor({"dbus-monitor", "--session", "type='signal',interface='" + bus.interfaceName() + "'"},
                  monitorOut);
    ASSERT_GT(monitor.pid(), 0);
    ASSERT_TRUE(orvtest::pumpUntil(
        [&] {
            bus.post("test.warmUp." + tag);
            return plat::fs::readText(monitorOut).value_or("").find("test.warmUp." + tag) !=
                   std::string::npos;
        },
        10));
    before = posted.count(kActiveDesignsDidChangeNotification);
    a.send("open " + tag + "B7 P7");
    ASSERT_EQ(a.readLine(), "opened");
    // Waited for by what B lists, not by its first change notice since: other copies' announcements
    // bring notices of their own.
    const std::vector<std::string> replaced{"B3 P1", "B7 P7", "X4 P4"};
    EXPECT_TRUE(orvtest::pumpUntil([&] { return ours(b->activeDesigns(), tag) == replaced; }))
        << "A's new list replaces its old one";
    EXPECT_GT(posted.count(kActiveDesignsDidChangeNotification), before);
    const std::vector<std::string> parts = {
        "string \"bundles\"",   "string \"bundleId\"", "string \"" + tag + "B7\"",
        "string \"projectId\"", "string \"P7\"",       "string \"pid\"",
        "int32 " + std::to_string(a.pid())};
    // dbus-monitor writes a message in pieces: wait for the whole announcement, not its first line.
    std::string body;
    orvtest::pumpUntil(
        [&] {
            const std::string text = plat::fs::readText(monitorOut).value_or("");
            const auto named = text.find(tag + "B7");
            if (named == std::string::npos) return false;
            const auto at = text.rfind("string \"orvelt.systemWide.activeDesigns\"", named);
            if (at == std::string::npos) return false;
            body = text.substr(at, text.find("signal ", at) - at);
            return std::all_of(parts.begin(), parts.end(),
                               [&](const std::string& part) { return body.find(part) != std::string::npos; });
        },
        10);
    ASSERT_FALSE(body.empty()) << "no announcement of " << tag << "B7 on the bus";
    for (const std::string& part : parts) EXPECT_NE(body.find(part), std::string::npos) << part << "\n" << body;

    // A quits: B lists its designs no more.
    a.send("quit");
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(ours(b->activeDesigns(), tag), (std::vector<std::string>{"B3 P1", "X4 P4"}));
}
