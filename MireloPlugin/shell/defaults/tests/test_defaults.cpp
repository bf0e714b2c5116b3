/*
 * Tests the defaults store both through its calls and through the file it leaves in a temporary
 * home. Delayed writes and the dropping of the snapshot are driven by a manual clock: a test
 * advances it past a delay of about 0.1 s, and waitForQueue lets the store's queue catch up before
 * the checks. File contents are read back by a separate Python process. The last tests bring in a
 * second process that writes the same file or holds its lock.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "clock/Clock.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "foundation/PropertyList.h"
#include "shell/defaults/OrveltUserDefaults.h"
#include "testing/TestSupport.h"

using mirelo::OrveltUserDefaults;

namespace {

class DefaultsTest : public ::testing::Test {
protected:
    // The folder must exist beforehand, since some tests put their own file or lock there before
    // making a store.
    void SetUp() override { ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/.orvelt")); }

    std::string file() const { return home.path() + "/.orvelt/.defaults"; }

    // The file as an independent reader sees it: python's plistlib, keys and values as JSON.
    std::string readWithPlistlib() const {
        // Sorted keys make the expected strings independent of the stored order, and print adds
        // their final newline. A file that is not a binary property list makes python fail, which
        // fails the test and returns an empty string.
        auto r = plat::runProcess("/usr/bin/python3",
                                  {"-c",
                                   "import plistlib,sys,json;"
                                   "d=plistlib.load(open(sys.argv[1],'rb'),fmt=plistlib.FMT_BINARY);"
                                   "print(json.dumps(d,sort_keys=True,default=str))",
                                   file()});
        EXPECT_TRUE(r && r->exitStatus == 0) << (r ? r->errorOutput : "no python3");
        return r ? r->output : "";
    }

    void writeFile(const plat::Dictionary& d) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(plat::fs::writeAtomically(file(), *plat::plist::binary(plat::Value(d))));
    }

    // Declared first, so the clock is set before the home is made and outlasts it. Stores are
    // locals of the test bodies and are gone before both.
    plat::ManualClock::Scope clock;
    orvtest::TempHome home;
};

TEST_F(DefaultsTest, FirstStartWritesTheSeedAtOnce) {
    // The seed is process-wide and read when the store is made, so it is cleared right afterwards
    // to keep it out of the other tests.
    OrveltUserDefaults::setStandardDefaults({{"seeded", plat::Value("yes")}});
    OrveltUserDefaults store(home.path());
    OrveltUserDefaults::setStandardDefaults({});
    // The clock has not moved, so this write did not wait for the usual delay.
    EXPECT_EQ(store.fileWrites(), 1);
    EXPECT_EQ(readWithPlistlib(), "{\"seeded\": \"yes\"}\n");
    struct stat st {};
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DefaultsTest, WriteReadsBackAtOnceAndABurstWritesOnceAfterTheLast) {
    OrveltUserDefaults store(home.path());
    // Making the store may itself write, so later counts are taken relative to this one.
    int seedWrites = store.fileWrites();

    store.set(plat::Value("v"), "a");
    EXPECT_EQ(store.valueForKey("a"), plat::Value("v"));
    EXPECT_EQ(store.objectForKey("a"), plat::Value("v"));
    EXPECT_EQ(store.fileWrites(), seedWrites);

    for (int i = 0; i < 10; ++i) {
        store.set(plat::Value(i), "n");
        clock->advance(0.05);
        store.waitForQueue();
    }
    EXPECT_EQ(store.fileWrites(), seedWrites) << "nothing written during the burst";
    // Each set restarts the delay. The last one was followed by 0.05 s in the loop, so this step
    // makes 0.09 s and nothing is written yet; the next makes 0.11 s and brings the single write.
    clock->advance(0.04);
    store.waitForQueue();
    EXPECT_EQ(store.fileWrites(), seedWrites);
    clock->advance(0.02);
    store.waitForQueue();
    EXPECT_EQ(store.fileWrites(), seedWrites + 1);
    EXPECT_EQ(readWithPlistlib(), "{\"a\": \"v\", \"n\": 9}\n");

    // Setting a nothing value removes the key from the file as well.
    store.set(plat::Value(), "a");
    clock->advance(0.11);
    store.waitForQueue();
    EXPECT_EQ(readWithPlistlib(), "{\"n\": 9}\n");
    EXPECT_TRUE(store.valueForKey("a").isNothing());
}

// Bytes that can be read but not parsed count as an empty store and may be replaced, unlike a file
// that cannot be read at all, which is tested further down.
TEST_F(DefaultsTest, AFileThatIsNoPropertyListReadsNothingAndIsReplacedByTheFirstWrite) {
    ASSERT_TRUE(plat::fs::writeAtomically(file(), std::string("not a property list")));
    OrveltUserDefaults store(home.path());
    EXPECT_TRUE(store.valueForKey("x").isNothing());
    store.set(plat::Value(1), "k");
    clock->advance(0.11);
    store.waitForQueue();
    EXPECT_EQ(readWithPlistlib(), "{\"k\": 1}\n");
}

TEST_F(DefaultsTest, ALockThatCannotBeTakenKeepsChangesPendingAndLosesNoEntry) {
    writeFile({{"old", plat::Value(1)}, {"older", plat::Value("x")}});
    // A folder in the lock file's place keeps the store from taking the lock.
    ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/.orvelt/.defaults.lock"));
    OrveltUserDefaults store(home.path());
    EXPECT_TRUE(store.valueForKey("old").isNothing()) << "a read without the lock answers nothing";

    store.set(plat::Value("n"), "new");
    // A pending change answers reads even while the file is out of reach.
    EXPECT_EQ(store.valueForKey("new"), plat::Value("n"));
    for (int i = 0; i < 5; ++i) {
        clock->advance(0.1);
        store.waitForQueue();
    }
    EXPECT_EQ(store.fileWrites(), 0);

    ASSERT_TRUE(plat::fs::removeItem(home.path() + "/.orvelt/.defaults.lock"));
    // The change is still pending, so one more delay is enough. The single write merges it with
    // the entries already in the file instead of replacing them.
    clock->advance(0.11);
    store.waitForQueue();
    EXPECT_EQ(store.fileWrites(), 1);
    EXPECT_EQ(readWithPlistlib(), "{\"new\": \"n\", \"old\": 1, \"older\": \"x\"}\n");
}

TEST_F(DefaultsTest, AStoreThatCannotBeReadIsNeverReplaced) {
    // A folder in the file's place cannot be read; nothing may be written over it.
    ASSERT_TRUE(plat::fs::createDirectory(file()));
    // This file's survival shows that the folder was not replaced.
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
    ASSERT_TRUE(plat::fs::removeItem(file()));
    clock->advance(0.11);
    store.waitForQueue();
    EXPECT_EQ(readWithPlistlib(), "{\"k\": 2}\n");
}

// Whichever process writes first, the other must merge its key into what the file then holds, so
// both orders give the same result.
TEST_F(DefaultsTest, TwoProcessesWritingAtOnceKeepBothKeys) {
    OrveltUserDefaults store(home.path());
    std::optional<plat::ProcessResult> peer;
    std::thread t([&] { peer = plat::runProcess(orvtest::buildDir() + "/tests/defaults_peer", {"b", "from peer"}); });
    store.set(plat::Value("from here"), "a");
    // Writes without any step of the clock, which stands still in this test.
    store.synchronize();
    t.join();
    ASSERT_TRUE(peer && peer->exitStatus == 0) << (peer ? peer->errorOutput + " status " + std::to_string(peer->exitStatus) : "not started");
    EXPECT_EQ(readWithPlistlib(), "{\"a\": \"from here\", \"b\": \"from peer\"}\n");
}

TEST_F(DefaultsTest, AnotherProcessesChangeIsSeenOnceTheSnapshotIsDropped) {
    writeFile({{"k", plat::Value(1)}});
    OrveltUserDefaults store(home.path());
    EXPECT_EQ(store.valueForKey("k"), plat::Value(1));
    // The peer stores the text "2" where the number 1 was, so the old and new values cannot be
    // confused.
    auto peer = plat::runProcess(orvtest::buildDir() + "/tests/defaults_peer", {"k", "2"});
    ASSERT_TRUE(peer && peer->exitStatus == 0) << (peer ? peer->errorOutput + " status " + std::to_string(peer->exitStatus) : "not started");
    EXPECT_EQ(store.valueForKey("k"), plat::Value(1)) << "answered from the snapshot";
    clock->advance(0.11);
    // The release runs on a worker queue: give it a bounded moment to enter the store's queue.
    plat::Value seen;
    // At most 200 waits of 5 ms, about 1 s of real time: the manual clock decides when the release
    // is due, not when the worker thread gets to run.
    for (int i = 0; i < 200 && seen != plat::Value("2"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen = store.valueForKey("k");
    }
    EXPECT_EQ(seen, plat::Value("2"));
}

TEST_F(DefaultsTest, AColdReadWaitsForAnotherHolderOfTheLock) {
    writeFile({{"k", plat::Value(1)}});
    OrveltUserDefaults store(home.path());
    std::string lock = home.path() + "/.orvelt/.defaults.lock";
    std::thread holder([&] { plat::runProcess("/usr/bin/flock", {"-x", lock, "sleep", "1"}); });
    // Wait (bounded) until the other process holds the lock.
    bool held = false;
    for (int i = 0; i < 400 && !held; ++i) {
        // Opened without creating it, so this fails until the other process has made the lock
        // file.
        int fd = open(lock.c_str(), O_RDONLY);
        if (fd >= 0) {
            // A refused non-blocking request means the other process has the lock. If the probe
            // gets it instead, it is released at once so that the holder can take it.
            held = flock(fd, LOCK_EX | LOCK_NB) != 0;
            if (!held) flock(fd, LOCK_UN);
            close(fd);
        }
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(held);
    // Real time is measured here, as the manual clock does not move while the read blocks.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(store.valueForKey("k"), plat::Value(1));
    auto waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    holder.join();
    // The lock is held for about 1 s, part of which passes before the probe notices it, so the
    // bound is well below that.
    EXPECT_GT(waited, 0.3);
}

}  // namespace
