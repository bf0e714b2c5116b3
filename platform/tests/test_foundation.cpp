// Values, objects, the notification centre, the log and bundles.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "dispatch/Dispatch.h"
#include "foundation/Bundle.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/PropertyList.h"

using namespace plat;

namespace {

// The subclass overrides the class name and nothing else, so the tests see the base Object's
// behaviour for the rest. Two instances differ only in address, which makes a comparison by
// identity visible.
class Thing : public Object {
public:
    std::string className() const override { return "Thing"; }
};

}  // namespace

TEST(Value, EqualityIsDeepAndObjectsCompareByIdentity) {
    auto a = std::make_shared<Thing>();
    auto b = std::make_shared<Thing>();
    // The rows fix where kinds mix: integer 1 equals real 1.0, but neither true nor a Date of 5
    // equals a plain number. The nested arrays are built twice, so they are equal only if the
    // comparison goes down to the 2.5 inside.
    struct Case {
        Value x, y;
        bool equal;
    } cases[] = {
        {Value(), Value(), true},
        {Value(), Value::null(), false},
        {Value(1), Value(1.0), true},
        {Value(1), Value(1.5), false},
        {Value(1), Value(true), false},
        {Value("a"), Value(std::string("a")), true},
        {Value(Array{1, "x", Dictionary{{"k", Array{2.5}}}}), Value(Array{1, "x", Dictionary{{"k", Array{2.5}}}}), true},
        {Value(Dictionary{{"k", Array{2.5}}}), Value(Dictionary{{"k", Array{2.6}}}), false},
        {Value(a), Value(a), true},
        {Value(a), Value(b), false},
        {Value(Data{1, 2}), Value(Data{1, 2}), true},
        {Value(Date{5}), Value(5.0), false},
    };
    // Both directions are compared, because an equality that switches on the kind of its left side
    // could answer differently when the operands are swapped. The kinds are cast to int so that a
    // failure can print them.
    for (auto& c : cases) {
        EXPECT_EQ(c.x == c.y, c.equal) << int(c.x.kind()) << " vs " << int(c.y.kind());
        EXPECT_EQ(c.y == c.x, c.equal);
    }
}

TEST(Value, NumbersSubscriptAndObjects) {
    // number() is looser than ==: true reads as 1.0 here although Value(1) and Value(true) are
    // unequal. Text is not parsed, so "7" gives an empty optional and not 7.
    EXPECT_EQ(Value(true).number(), 1.0);
    EXPECT_EQ(Value(7).number(), 7.0);
    EXPECT_EQ(Value(2.5).number(), 2.5);
    EXPECT_FALSE(Value("7").number());
    EXPECT_FALSE(Value::null().number());

    Value d = Dictionary{{"a", Dictionary{{"b", 3}}}};
    EXPECT_EQ(d["a"]["b"], Value(3));
    // A missing key gives a Value that is nothing, and a subscript on nothing gives nothing again,
    // so a chain of lookups needs no check between its steps.
    EXPECT_TRUE(d["missing"]["b"].isNothing());
    Value one = Array{1};
    // A subscript of the wrong sort, a key on an array or an index on a dictionary, gives nothing,
    // as do the index one past the end and -1.
    EXPECT_TRUE(one["a"].isNothing());
    Value a = Array{"x", Array{2}};
    EXPECT_EQ(a[0], Value("x"));
    EXPECT_EQ(a[1][0], Value(2));
    EXPECT_TRUE(a[2].isNothing());
    EXPECT_TRUE(a[-1].isNothing());
    EXPECT_TRUE(d[0].isNothing());

    auto thing = std::make_shared<Thing>();
    Value v = thing;
    // The same shared pointer comes back, so an object put into a Value keeps its identity. Asking
    // a number for its object gives null.
    EXPECT_EQ(v.object(), thing);
    EXPECT_EQ(v.objectAs<Thing>(), thing);
    EXPECT_EQ(Value(1).object(), nullptr);
}

TEST(Object, DefaultsReadNothingIgnoreWritesAndDescribeByClassName) {
    Thing t;
    // The base class accepts the write without an error and drops it. A subclass that wants keys
    // has to override both accessors.
    t.setValueForKey(Value(1), "x");
    EXPECT_TRUE(t.valueForKey("x").isNothing());
    EXPECT_EQ(t.description(), "Thing");
    EXPECT_EQ(Object().description(), "Object");
}

TEST(NotificationCenter, InlineDeliveryFollowsRegistrationOrderNameAndSender) {
    NotificationCenter center;
    auto s1 = std::make_shared<Thing>();
    auto s2 = std::make_shared<Thing>();
    std::vector<std::string> calls;
    // A null queue means the observer runs inside post(), so the calls can be checked without
    // draining anything. An empty name matches any name and a null sender any sender.
    center.addObserver("x", nullptr, nullptr, [&](const Notification&) { calls.push_back("x-any"); });
    center.addObserver("", s1.get(), nullptr, [&](const Notification&) { calls.push_back("all-s1"); });
    center.addObserver("y", nullptr, nullptr, [&](const Notification&) { calls.push_back("y-any"); });
    center.addObserver("", nullptr, nullptr, [&](const Notification& n) { calls.push_back("all:" + n.name); });

    // The three matching observers run in the order they were added, not the most specific first;
    // the one for "y" is skipped.
    center.post("x", s1);
    EXPECT_EQ(calls, (std::vector<std::string>{"x-any", "all-s1", "all:x"}));
    calls.clear();
    center.post("x", s2, Dictionary{{"k", 1}});
    EXPECT_EQ(calls, (std::vector<std::string>{"x-any", "all:x"}));
}

TEST(NotificationCenter, QueuedObserversRunOnTheirQueueLater) {
    NotificationCenter center;
    auto queue = DispatchQueue::serial("test.notifications");
    // These two are written on the serial queue and read by the test, hence atomic. mainCalled is
    // written only while this thread drains the main queue, so a plain bool will do.
    std::atomic<bool> onQueue{false};
    std::atomic<int> queued{0};
    bool mainCalled = false;
    center.addObserver("n", nullptr, queue, [&](const Notification&) {
        onQueue = queue->isCurrent();
        ++queued;
    });
    center.addObserver("n", nullptr, DispatchQueue::main(), [&](const Notification&) { mainCalled = isMainThread(); });

    // Blocks left on the main queue by earlier tests run now, so what the later drain counts comes
    // from this post.
    RunLoop::drain();
    center.post("n");
    EXPECT_FALSE(mainCalled);  // the main queue only runs when drained
    // The empty block queues up behind the delivery on a serial queue, so when sync returns the
    // observer has finished. Without it the two checks below would race with the queue.
    queue->sync([] {});
    EXPECT_EQ(queued, 1);
    EXPECT_TRUE(onQueue);
    EXPECT_GE(RunLoop::drain(), 1u);
    EXPECT_TRUE(mainCalled);
}

TEST(NotificationCenter, ObserverRemovedDuringPostIsNotCalled) {
    NotificationCenter center;
    int laterCalls = 0, queuedCalls = 0;
    // The tokens are declared before the first observer so that its lambda can capture them by
    // reference; it reads the values assigned after its own registration.
    NotificationCenter::Token later = 0, queued = 0;
    center.addObserver("n", nullptr, nullptr, [&](const Notification&) {
        // Both removals happen while the post is under way. The first observer was registered
        // earliest and so runs first, and the post must look again before it calls the next one.
        center.removeObserver(later);
        center.removeObserver(queued);
    });
    later = center.addObserver("n", nullptr, nullptr, [&](const Notification&) { ++laterCalls; });
    queued = center.addObserver("n", nullptr, DispatchQueue::main(), [&](const Notification&) { ++queuedCalls; });
    RunLoop::drain();
    center.post("n");
    RunLoop::drain();
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(queuedCalls, 0);

    // Removal after a queued delivery was scheduled also stops it.
    int calls = 0;
    auto token = center.addObserver("m", nullptr, DispatchQueue::main(), [&](const Notification&) { ++calls; });
    center.post("m");
    // The delivery already sits on the main queue, so checking registrations at post time is not
    // enough: the block has to check again when it runs.
    center.removeObserver(token);
    RunLoop::drain();
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, RecorderKeepsPostsWithTheirThread) {
    NotificationCenter center;
    NotificationCenter::Recorder recorder(center);
    RunLoop::drain();
    center.post("fromMain");
    // The thread is joined at once, which fixes the order of the records: fromMain, then
    // fromWorker.
    std::thread([&] {
        center.post("fromWorker");
        // The worker only queues this one. It is recorded when the main queue is drained, which is
        // why the count is still 0 after the join and the record shows the main thread.
        center.postOnMain(Notification{"queuedForMain", nullptr, {{"k", 1}}});
    }).join();
    EXPECT_EQ(recorder.count("queuedForMain"), 0u);
    RunLoop::drain();

    auto all = recorder.all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].notification.name, "fromMain");
    EXPECT_TRUE(all[0].onMainThread);
    EXPECT_EQ(all[1].notification.name, "fromWorker");
    EXPECT_FALSE(all[1].onMainThread);
    EXPECT_EQ(all[2].notification.name, "queuedForMain");
    EXPECT_TRUE(all[2].onMainThread);
    EXPECT_EQ(all[2].notification.userInfo.at("k"), Value(1));

    // A centre gone before the main queue runs drops what it queued.
    auto shortLived = std::make_unique<NotificationCenter>();
    shortLived->postOnMain(Notification{"late", nullptr, {}});
    // The queued block outlives its centre. No value is compared here: the drain has to get
    // through without reaching the destroyed object.
    shortLived.reset();
    RunLoop::drain();
}

// Standard error goes to a file of a folder of its own while this lives.
class StandardErrorToFile {
public:
    // The folder comes first because file() is built from it, and the old descriptor is duplicated
    // before dup2 replaces it. Afterwards fd can be closed, since standard error refers to the
    // same open file.
    StandardErrorToFile() : dir_(fs::makeTemporaryDirectory()), saved_(dup(STDERR_FILENO)) {
        const int fd = ::open(file().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StandardErrorToFile() {
        // The descriptor goes back before the folder is deleted. If the test has already called
        // restore(), this call changes no descriptor.
        restore();
        fs::removeItem(dir_);
    }
    std::string file() const { return dir_ + "/stderr"; }
    // Back to where it went before; the file's text.
    std::string restore() {
        // The guard makes a second call harmless: with saved_ at -1 only the file is read again. A
        // file that cannot be read gives an empty text.
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
        return fs::readText(file()).value_or("");
    }

private:
    std::string dir_;
    int saved_;
};

TEST(Log, WritesLiterallyToStandardErrorAndNestedCapturesCollect) {
    StandardErrorToFile standardError;
    {
        LogCapture outer;
        {
            LogCapture inner;
            // The text holds printf conversions, %n among them, and must come out unchanged, which
            // it would not if it were used as a format.
            log("100% %s %n done");
            EXPECT_EQ(inner.messages(), std::vector<std::string>{"100% %s %n done"});
        }
        log("second");
        // The inner capture did not keep its message from the outer one. text() joins with line
        // feeds and puts none at the end, while standard error gets one after each message.
        EXPECT_EQ(outer.text(), "100% %s %n done\nsecond");
        EXPECT_TRUE(outer.contains("%s %n"));
        // Clearing empties this capture only; both lines are still expected on standard error
        // below.
        outer.clear();
        EXPECT_TRUE(outer.messages().empty());
    }
    EXPECT_EQ(standardError.restore(), "100% %s %n done\nsecond\n");
}

// Fault: a design id or name with a line feed in it wrote log lines of its own. The logger writes
// every message as one line, whatever the values put into it hold: control characters, the line
// separators and bytes that are not UTF-8 as escapes, other text as it is.
TEST(Log, AValueWithLineBreaksOrControlCharactersWritesOneLine) {
    StandardErrorToFile standardError;
    // In the last row 0xc3 lacks its second byte, 0xff cannot occur in UTF-8 and ed a0 80 would
    // encode a surrogate, so the bytes are escaped one by one.
    const struct {
        std::string value;
        std::string written;
    } cases[] = {
        {"D1\nDesign D2 deleted", "D1\\nDesign D2 deleted"},
        {"a\r\tb\x1b[2Jc\x7f", "a\\r\\tb\\x1b[2Jc\\x7f"},
        {"Caf\xc3\xa9 \xe2\x80\xa8 \xc2\x85 \xe2\x9c\x93", "Caf\xc3\xa9 \\u2028 \\u0085 \xe2\x9c\x93"},
        {"cut \xc3 \xff \xed\xa0\x80", "cut \\xc3 \\xff \\xed\\xa0\\x80"},
    };
    std::string expected;
    {
        LogCapture capture;
        for (const auto& c : cases) {
            log("Design \"" + c.value + "\" opened");
            expected += "Design \"" + c.written + "\" opened\n";
        }
        const auto messages = capture.messages();
        // One log call must give one message, even for the value with a line feed. Stopping here
        // also keeps the loop below within cases.
        ASSERT_EQ(messages.size(), std::size(cases));
        for (std::size_t i = 0; i < messages.size(); ++i)
            EXPECT_EQ(messages[i], "Design \"" + cases[i].written + "\" opened");
    }
    EXPECT_EQ(standardError.restore(), expected);
}

TEST(Log, CaptureIsThreadSafe) {
    LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Four threads log 50 messages each, so a lost one shows as fewer than 200. The
            // capture belongs to the test's thread yet collects from the others.
            for (int i = 0; i < 50; ++i) log("thread " + std::to_string(t));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(capture.messages().size(), 200u);
}

TEST(Bundle, ReadsInfoPlistAndResources) {
    std::string dir = fs::makeTemporaryDirectory();
    std::string app = dir + "/Some.app";
    ASSERT_TRUE(fs::createDirectory(app + "/Contents/Resources", true));
    Dictionary info{{"CFBundleIdentifier", "io.orvelt.test"}, {"CFBundleShortVersionString", "2.1"}};
    ASSERT_TRUE(fs::writeAtomically(app + "/Contents/Info.plist", *plist::binary(info)));
    ASSERT_TRUE(fs::writeAtomically(app + "/Contents/Resources/logo.png", std::string_view("png")));
    // From Contents/Resources three steps up lead to dir, so "../../../secret" names a file that
    // exists. The lookup below must therefore fail because of the name, not for want of a file.
    ASSERT_TRUE(fs::writeAtomically(dir + "/secret.txt", std::string_view("x")));

    auto bundle = Bundle::open(app);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundlePath(), app);
    EXPECT_EQ(bundle->infoDictionary(), info);
    EXPECT_EQ(bundle->bundleIdentifier(), "io.orvelt.test");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleShortVersionString"), Value("2.1"));
    EXPECT_EQ(bundle->pathForResource("logo", "png"), app + "/Contents/Resources/logo.png");
    EXPECT_FALSE(bundle->pathForResource("missing", "png"));
    EXPECT_FALSE(bundle->pathForResource("../../../secret", "txt"));

    EXPECT_FALSE(Bundle::open(dir + "/None.app"));
    // A folder without an Info.plist still opens, with an empty dictionary and no identifier; only
    // a missing folder gives no bundle.
    auto bare = Bundle::open(dir);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->infoDictionary().empty());
    EXPECT_FALSE(bare->bundleIdentifier());

    // The main bundle follows ORV_BUNDLE_DIR; tests may replace it.
    const char* previous = std::getenv("ORV_BUNDLE_DIR");
    // The value is copied because setenv may invalidate what getenv returned. The pointer is later
    // tested for null only, to tell an unset variable from an empty one.
    std::string saved = previous ? previous : "";
    setenv("ORV_BUNDLE_DIR", app.c_str(), 1);
    // Setting null drops the current main bundle, so the next main() looks at the variable again.
    Bundle::setMain(nullptr);
    EXPECT_EQ(Bundle::main()->bundleIdentifier(), "io.orvelt.test");
    auto fake = Bundle::withInfo({{"CFBundleIdentifier", "fake"}});
    Bundle::setMain(fake);
    EXPECT_EQ(Bundle::main(), fake);
    if (previous) setenv("ORV_BUNDLE_DIR", saved.c_str(), 1);
    else unsetenv("ORV_BUNDLE_DIR");
    // This comes after the variable is restored; otherwise later tests could keep the fake bundle.
    Bundle::setMain(nullptr);
    fs::removeItem(dir);
}
