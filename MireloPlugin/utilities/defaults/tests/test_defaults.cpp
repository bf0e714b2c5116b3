/*
 * Runs the preferences store against real files in a temporary home: seeding, the delayed
 * write-back, merging with other processes, and the cases in which the file or its lock must be
 * left alone. Time comes from a manual clock, so a test advances it and then calls waitForQueue(),
 * in that order, before it looks at fileWrites() or at the file. What reached the disk is judged
 * by python's plistlib, not by the store's own reader. A second process is played by the
 * defaults_peer program or by the flock command.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "clock/Clock.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "foundation/PropertyList.h"
#include "testing/StoredFiles.h"
#include "testing/TestSupport.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using mirelo::OrveltUserDefaults;

namespace {

class DefaultsTest : public ::testing::Test {
protected:
    // The stored file and its lock both live in this folder, and several tests plant files there
    // before they make a store.
    void SetUp() override { ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/.orvelt")); }

    std::string file() const { return home.path() + "/.orvelt/.defaults"; }

    // The file as an independent reader sees it: python's plistlib, keys and values as JSON.
    std::string readWithPlistlib() const {
        // The format is pinned to binary, so a file in XML form fails here. Sorted keys give a
        // fixed text to compare with, default=str lets dates and data through as text, and print
        // adds the newline the expected strings end with.
        auto r = plat::runProcess("/usr/bin/python3",
                                  {"-c",
                                   "import plistlib,sys,json;"
                                   "d=plistlib.load(open(sys.argv[1],'rb'),fmt=plistlib.FMT_BINARY);"
                                   "print(json.dumps(d,sort_keys=True,default=str))",
                                   file()});
        // An ASSERT cannot stand in a function that returns a string, so a failure is recorded and
        // the caller goes on to compare whatever output there is.
        EXPECT_TRUE(r && r->exitStatus == 0) << (r ? r->errorOutput : "no python3");
        return r ? r->output : "";
    }

    // Puts a file in place as another program would: past the store, without its lock and without
    // counting in fileWrites(). A failed ASSERT leaves this helper, not the test that called it.
    void writeFile(const plat::Dictionary& d) {
        ASSERT_TRUE(plat::fs::writeAtomically(file(), *plat::plist::binary(plat::Value(d))));
    }

    plat::ManualClock::Scope clock;
    orvtest::TempHome home;
};

TEST_F(DefaultsTest, FirstStartWritesTheSeedAtOnce) {
    OrveltUserDefaults::setStandardDefaults({{"seeded", plat::Value("yes")}});
    OrveltUserDefaults store(home.path());
    // The seed is static, so it is emptied once the store has taken it, or stores of later tests
    // in this process would be seeded as well.
    OrveltUserDefaults::setStandardDefaults({});
    // The constructor did this write: there was no set, and the clock has not moved.
    EXPECT_EQ(store.fileWrites(), 1);
    EXPECT_EQ(readWithPlistlib(), "{\"seeded\": \"yes\"}\n");
    struct stat st {};
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    // The mask drops the file type bits; what remains lets the owner read and write and gives
    // nobody else access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DefaultsTest, WriteReadsBackAtOnceAndABurstWritesOnceAfterTheLast) {
    OrveltUserDefaults store(home.path());
    // Opening a store may itself write the file, so the counts below are relative to this one.
    int seedWrites = store.fileWrites();

    store.set(plat::Value("v"), "a");
    EXPECT_EQ(store.valueForKey("a"), plat::Value("v"));
    EXPECT_EQ(store.objectForKey("a"), plat::Value("v"));
    EXPECT_EQ(store.fileWrites(), seedWrites);

    // Each set starts the delay afresh: the burst spans 0.5 seconds, yet its gaps of 0.05 are too
    // short for a write. At the end 0.05 seconds have passed since the last set; 0.04 more makes
    // 0.09, still too early, and 0.02 more makes 0.11, which brings one write with the last value,
    // 9.
    for (int i = 0; i < 10; ++i) {
        store.set(plat::Value(i), "n");
        clock->advance(0.05);
        store.waitForQueue();
    }
    EXPECT_EQ(store.fileWrites(), seedWrites) << "nothing written during the burst";
    clock->advance(0.04);
    store.waitForQueue();
    EXPECT_EQ(store.fileWrites(), seedWrites);
    clock->advance(0.02);
    store.waitForQueue();
    EXPECT_EQ(store.fileWrites(), seedWrites + 1);
    EXPECT_EQ(readWithPlistlib(), "{\"a\": \"v\", \"n\": 9}\n");

    // A removal goes through the same delayed write. It has to reach the file as a removal,
    // because merging the remaining keys alone would leave the old "a" in place.
    store.set(plat::Value(), "a");
    clock->advance(0.11);
    store.waitForQueue();
    EXPECT_EQ(readWithPlistlib(), "{\"n\": 9}\n");
    EXPECT_TRUE(store.valueForKey("a").isNothing());
}

TEST_F(DefaultsTest, AFileThatIsNoPropertyListIsNeverReplacedAndALaterReadableOneTakesTheChanges) {
    ASSERT_TRUE(plat::fs::writeAtomically(file(), std::string("not a property list")));
    plat::LogCapture log;
    OrveltUserDefaults store(home.path());
    EXPECT_TRUE(store.valueForKey("x").isNothing());
    store.set(plat::Value(1), "k");
    EXPECT_EQ(store.valueForKey("k"), plat::Value(1)) << "the change is seen in memory";
    // Each round lets the delay run out, so the write-back is tried again and has to give up
    // again.
    for (int i = 0; i < 5; ++i) {
        clock->advance(0.1);
        store.waitForQueue();
    }
    EXPECT_EQ(store.fileWrites(), 0);
    EXPECT_EQ(plat::fs::readText(file()), std::optional<std::string>("not a property list"));
    auto said = log.messages();
    // Several failed tries, but one message that names the file: the failure is reported once, not
    // at each retry.
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [&](const std::string& m) { return m.find(file()) != std::string::npos; }),
              1)
        << log.text();

    // No further set is made. The change still pending is merged into the new file at the next
    // retry, so "k" arrives and "other" survives.
    writeFile({{"other", plat::Value("kept")}});
    clock->advance(0.11);
    store.waitForQueue();
    EXPECT_EQ(readWithPlistlib(), "{\"k\": 1, \"other\": \"kept\"}\n");
}

// Each form a second process meets: a readable file gains the key and keeps every other one as
// it was; any other file stays byte for byte.
TEST_F(DefaultsTest, AStoredFileIsKeptWholeOrLeftAsItIs) {
    // A second copy of the same case that the peer is not told about, to compare the peer's file
    // with.
    std::string before = home.path() + "/before";
    for (const auto& c : orvtest::storedFileCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(orvtest::writeStoredFile(c.name, file(), true));
        ASSERT_TRUE(orvtest::writeStoredFile(c.name, before, true));
        // The peer takes a key and a value as arguments and has ended when its exit status is
        // checked, so the file can be compared at once. Status 0 is asked for unreadable files
        // too: leaving them alone is no failure of the program.
        auto peer = plat::runProcess(orvtest::buildDir() + "/tests/defaults_peer", {"added", "by the peer"});
        ASSERT_TRUE(peer && peer->exitStatus == 0) << (peer ? peer->errorOutput : "not started");
        if (c.readable) {
            // The empty string is the passing answer; other text says what differs.
            EXPECT_EQ(orvtest::keysKeptByPlistlib(before, file(), "added"), "");
        } else {
            EXPECT_TRUE(orvtest::sameBytes(before, file()));
            EXPECT_NE(peer->errorOutput.find(file()), std::string::npos) << "the log names the file";
        }
    }
}

TEST_F(DefaultsTest, AValueThatCannotBeWrittenIsRefusedAndHoldsUpNoOtherWrite) {
    OrveltUserDefaults store(home.path());
    plat::LogCapture log;
    // The length is given because a string made from the literal alone would end at the NUL and
    // become the harmless key "a".
    const std::string nulKey("a\0b", 3);
    store.set(plat::Value("x"), nulKey);
    // 1e12 seconds are more than 31,000 years.
    store.set(plat::Value(plat::Date{1e12}), "far future");
    // Set after the two refused values: had one of them stayed among the pending changes, it would
    // hold this one back from the file as well.
    store.set(plat::Value("good"), "v");
    EXPECT_TRUE(store.valueForKey(nulKey).isNothing());
    clock->advance(0.2);
    store.waitForQueue();
    EXPECT_EQ(readWithPlistlib(), "{\"v\": \"good\"}\n");
    EXPECT_TRUE(log.contains("\"a\\0b\"")) << log.text();
    EXPECT_TRUE(log.contains("\"far future\"")) << log.text();
}

TEST_F(DefaultsTest, ALockFileThatIsALinkOrAPipeIsNeitherWrittenThroughNorWaitedOn) {
    const std::string lock = home.path() + "/.orvelt/.defaults.lock";
    const std::string other = home.path() + "/precious";
    ASSERT_TRUE(plat::fs::writeAtomically(other, std::string_view("keep me\n"), 0644));
    ASSERT_EQ(::symlink(other.c_str(), lock.c_str()), 0);
    {
        // The block ends the store before the checks, so what its destructor does to the linked
        // file is covered too.
        OrveltUserDefaults store(home.path());
        store.set(plat::Value(1), "k");
        clock->advance(0.11);
        store.waitForQueue();
    }
    EXPECT_EQ(plat::fs::readText(other), std::optional<std::string>("keep me\n"));
    struct stat st {};
    ASSERT_EQ(::stat(other.c_str(), &st), 0);
    // Neither the content nor the mode of the link's target may change; a lock file opened through
    // the link could have altered both.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    ASSERT_EQ(::unlink(lock.c_str()), 0);
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    std::unique_ptr<OrveltUserDefaults> store;
    // Opening a pipe for writing alone blocks until a reader comes, so the store is made and used
    // on another thread with a time limit. Returning early would not escape a hang, since the
    // future's destructor waits for the thread as well.
    auto done = std::async(std::launch::async, [&] {
        store = std::make_unique<OrveltUserDefaults>(home.path());
        store->set(plat::Value(2), "k");
    });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "set waits on the named pipe";
        // Let an opener that waits for a reader go on, so the test ends.
        int reader = ::open(lock.c_str(), O_RDONLY | O_NONBLOCK);
        // The thread writes `store`, so it must have ended before the test reads it or leaves.
        done.wait();
        ::close(reader);
    }
    EXPECT_EQ(store->valueForKey("k"), plat::Value(2));
}

TEST_F(DefaultsTest, TemporariesOfAKilledWriterGoWhenTheStoreIsOpened) {
    // Left by writes of killed copies: two of ours an hour old, one just now, one of another user.
    const std::string dir = home.path() + "/.orvelt/";
    double now = double(::time(nullptr));
    // Age and owner are set after the write, which by itself leaves a new file of the current
    // user. The utimensat call replaces the modification time with one `age` seconds back.
    auto plant = [&](const std::string& name, double age, uid_t owner) {
        ASSERT_TRUE(plat::fs::writeAtomically(dir + name, std::string_view("partial")));
        struct timespec times[2] = {{time_t(now - age), 0}, {time_t(now - age), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir + name).c_str(), times, 0), 0);
        // Giving a file to another user takes root's privilege on Linux; gid_t(-1) leaves the
        // group as it is.
        ASSERT_EQ(::lchown((dir + name).c_str(), owner, gid_t(-1)), 0);
    };
    // writeAtomically's temporaries of ".defaults" are "..defaults.XXXXXX".
    plant("..defaults.Ab12Cd", 3600, ::geteuid());
    plant("..defaults.zzzzzz", 3600, ::geteuid());
    // This one and the three after it must stay, each for one reason: ten seconds is too young,
    // the owner is another user, eight characters follow the last dot instead of six, and the name
    // starts with one dot instead of two.
    plant("..defaults.fresh1", 10, ::geteuid());
    plant("..defaults.theirs", 3600, ::geteuid() + 1);
    plant("..defaults.toolong1", 3600, ::geteuid());
    plant(".defaults.Ab12Cd", 3600, ::geteuid());
    // The stamps were counted back from the real time, so the manual clock is set to it; otherwise
    // the ages of 3600 and 10 seconds would not hold for the store.
    clock->setNow(now);
    OrveltUserDefaults store(home.path());
    auto left = plat::fs::contentsOfDirectory(home.path() + "/.orvelt");
    // ".defaults" and ".defaults.lock" come from opening the store; the two planted files that
    // meet all the conditions are gone.
    EXPECT_EQ(left, (std::vector<std::string>{"..defaults.fresh1", "..defaults.theirs", "..defaults.toolong1",
                                              ".defaults", ".defaults.Ab12Cd", ".defaults.lock"}));
}

TEST_F(DefaultsTest, ALockThatCannotBeTakenKeepsChangesPendingAndLosesNoEntry) {
    writeFile({{"old", plat::Value(1)}, {"older", plat::Value("x")}});
    // A folder in the lock's place makes taking the lock fail outright, unlike a lock that another
    // process holds.
    ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/.orvelt/.defaults.lock"));
    OrveltUserDefaults store(home.path());
    // The file does hold "old". With a lock that is merely held elsewhere the value would be read,
    // as AColdReadDoesNotWaitForAnotherHolderOfTheLock shows.
    EXPECT_TRUE(store.valueForKey("old").isNothing()) << "a read without the lock answers nothing";

    store.set(plat::Value("n"), "new");
    EXPECT_EQ(store.valueForKey("new"), plat::Value("n"));
    for (int i = 0; i < 5; ++i) {
        clock->advance(0.1);
        store.waitForQueue();
    }
    EXPECT_EQ(store.fileWrites(), 0);

    ASSERT_TRUE(plat::fs::removeItem(home.path() + "/.orvelt/.defaults.lock"));
    clock->advance(0.11);
    store.waitForQueue();
    // The store's memory had neither "old" nor "older", so this write has to start from the file
    // as it is now; writing the memory out would lose both.
    EXPECT_EQ(store.fileWrites(), 1);
    EXPECT_EQ(readWithPlistlib(), "{\"new\": \"n\", \"old\": 1, \"older\": \"x\"}\n");
}

TEST_F(DefaultsTest, AStoreThatCannotBeReadIsNeverReplaced) {
    // A folder in the file's place cannot be read; nothing may be written over it.
    ASSERT_TRUE(plat::fs::createDirectory(file()));
    // The inner file shows later that the folder was not emptied or swapped for another.
    ASSERT_TRUE(plat::fs::writeAtomically(file() + "/keep", std::string("x")));
    OrveltUserDefaults store(home.path());
    store.set(plat::Value(2), "k");
    EXPECT_EQ(store.valueForKey("k"), plat::Value(2));
    for (int i = 0; i < 3; ++i) {
        clock->advance(0.1);
        store.waitForQueue();
    }
    EXPECT_EQ(store.fileWrites(), 0);
    EXPECT_TRUE(plat::fs::exists(file() + "/keep"));
    // With the path free, the pending change goes out at the next retry without another set.
    ASSERT_TRUE(plat::fs::removeItem(file()));
    clock->advance(0.11);
    store.waitForQueue();
    EXPECT_EQ(readWithPlistlib(), "{\"k\": 2}\n");
}

TEST_F(DefaultsTest, TwoProcessesWritingAtOnceKeepBothKeys) {
    OrveltUserDefaults store(home.path());
    // This process holds its snapshot with a change pending while the peer writes the file.
    store.set(plat::Value("from here"), "a");
    // The clock is not advanced, so the change to "a" is still in memory alone when the peer
    // writes.
    auto peer = plat::runProcess(orvtest::buildDir() + "/tests/defaults_peer", {"b", "from peer"});
    ASSERT_TRUE(peer && peer->exitStatus == 0) << (peer ? peer->errorOutput + " status " + std::to_string(peer->exitStatus) : "not started");
    EXPECT_EQ(readWithPlistlib(), "{\"b\": \"from peer\"}\n") << "the peer wrote first";
    // Writes without waiting for the delay. The pending "a" is added to the file the peer left,
    // not to the older snapshot, which knows nothing of "b".
    store.synchronize();
    EXPECT_EQ(readWithPlistlib(), "{\"a\": \"from here\", \"b\": \"from peer\"}\n");
}

TEST_F(DefaultsTest, AnotherProcessesChangeIsSeenOnceTheSnapshotIsDropped) {
    writeFile({{"k", plat::Value(1)}});
    OrveltUserDefaults store(home.path());
    EXPECT_EQ(store.valueForKey("k"), plat::Value(1));
    auto peer = plat::runProcess(orvtest::buildDir() + "/tests/defaults_peer", {"k", "2"});
    ASSERT_TRUE(peer && peer->exitStatus == 0) << (peer ? peer->errorOutput + " status " + std::to_string(peer->exitStatus) : "not started");
    EXPECT_EQ(store.valueForKey("k"), plat::Value(1)) << "answered from the snapshot";
    clock->advance(0.11);
    // The release runs on a worker queue: give it a bounded moment to enter the store's queue.
    plat::Value seen;
    // At most 200 rounds of 5 milliseconds, about a second. The peer stores its argument as text,
    // hence "2" as a string where the file first held the number 1.
    for (int i = 0; i < 200 && seen != plat::Value("2"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen = store.valueForKey("k");
    }
    EXPECT_EQ(seen, plat::Value("2"));
}

// Another copy holding the lock holds up no read: the main thread reads values through this store.
TEST_F(DefaultsTest, AColdReadDoesNotWaitForAnotherHolderOfTheLock) {
    writeFile({{"k", plat::Value(1)}});
    OrveltUserDefaults store(home.path());
    std::string lock = home.path() + "/.orvelt/.defaults.lock";
    // runProcess returns when the command ends, so it gets its own thread; flock keeps the lock
    // for the three seconds that sleep runs.
    std::thread holder([&] { plat::runProcess("/usr/bin/flock", {"-x", lock, "sleep", "3"}); });
    // Wait (bounded) until the other process holds the lock.
    bool held = false;
    for (int i = 0; i < 400 && !held; ++i) {
        int fd = open(lock.c_str(), O_RDONLY);
        if (fd >= 0) {
            // A try that does not block fails while another holds the lock. If it succeeds, the
            // lock was free and is given back at once, so that the flock command can take it.
            held = flock(fd, LOCK_EX | LOCK_NB) != 0;
            if (!held) flock(fd, LOCK_UN);
            close(fd);
        }
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(held);
    auto start = std::chrono::steady_clock::now();
    // The first read of this store, so it has no snapshot to answer from and must go to the file.
    EXPECT_EQ(store.valueForKey("k"), plat::Value(1));
    auto waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    holder.join();
    // The limit lies below the three seconds the lock is held: a read that waited for it would
    // take close to three. Real time is measured, as the manual clock stands still.
    EXPECT_LT(waited, 2.0);
}

}  // namespace
