#include <gtest/gtest.h>

#include "testing/TestSupport.h"

#include <chrono>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "cache/BatchDownload.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/SystemError.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "service/ServiceConfiguration.h"
#include "testing/service/ArchiveRoutes.h"
#include "testing/service/StandInService.h"

using namespace mirelo;
using namespace std::chrono_literals;

namespace {

using orvtest::pumpUntil;

// The same size and seed give the same bytes on each run, because the standard fixes the sequence
// of mt19937. One engine output is spent per byte, of which the low eight bits are kept.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 engine(seed);
    std::string bytes(n, '\0');
    for (auto& byte : bytes) byte = char(engine() & 0xFF);
    return bytes;
}

// hashlib's reading of a file.
std::string sha256(const std::string& path) {
    // A separate process computes the digest, so it shares no code with what is tested. The path
    // travels as an argument of its own and needs no quoting, and end='' keeps a newline out of
    // the output.
    auto result = plat::runProcess(
        "/usr/bin/python3",
        {"-c", "import hashlib,sys;print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest(),end='')",
         path});
    // A failed run yields a text that cannot equal a real digest.
    return result && result->exitStatus == 0 ? result->output : "no digest";
}

// What a download's delegate was told, and whether the main-queue calls came on the main thread.
class Recorder final : public BatchDownloadDelegate {
public:
    // Without a destination the delegate names no place for the finished file.
    explicit Recorder(std::optional<std::string> destination = std::nullopt)
        : destination(std::move(destination)) {}

    void batchDownloadStateChanged(const BatchDownloadPtr&, BatchDownloadState state,
                                   BatchDownloadState last) override {
        // The bool adds 0 or 1, so one counter covers the three calls that are due on the main
        // thread.
        offMain += !plat::isMainThread();
        states.emplace_back(state, last);
    }
    void batchDownloadProgress(const BatchDownloadPtr&, std::int64_t written, std::int64_t expected,
                               float fraction) override {
        offMain += !plat::isMainThread();
        progress.emplace_back(written, expected, fraction);
    }
    // This call is left out of the thread count. It reads a const member, so it needs no lock
    // whichever thread asks.
    std::optional<std::string> batchDownloadDestination(const BatchDownloadPtr&, plat::URLSession&,
                                                        const std::string&) override {
        return destination;
    }
    // Ends are collected in a list rather than a single slot, so a test can see a second one.
    void batchDownloadFinished(const BatchDownloadPtr&, const std::optional<plat::Error>& error) override {
        offMain += !plat::isMainThread();
        finished.push_back(error);
    }

    // Looks through the whole history, so a state that was passed through and left again still
    // counts.
    bool saw(BatchDownloadState state) const {
        for (auto [s, last] : states)
            if (s == state) return true;
        return false;
    }

    const std::optional<std::string> destination;
    int offMain = 0;
    // Each pair is the new state followed by the one it replaced.
    std::vector<std::pair<BatchDownloadState, BatchDownloadState>> states;
    // Bytes written, bytes expected and the fraction, in the order of the delegate call.
    std::vector<std::tuple<std::int64_t, std::int64_t, float>> progress;
    // An empty optional stands for an end without error.
    std::vector<std::optional<plat::Error>> finished;
};

class BatchDownloadTest : public ::testing::Test {
protected:
    // The downloader is emptied and the loop drained first, so that late calls from an earlier
    // test do not run into this one. The routes are installed before the service starts, so no
    // request can meet a service without them.
    void SetUp() override {
        BatchDownloader()->removeAll();  // other tests' downloads
        plat::RunLoop::drain();
        routes = orvtest::ArchiveRoutes::install(service);
        ASSERT_TRUE(service.start());
        folder = plat::fs::makeTemporaryDirectory("batch");
    }
    // Downloads are cancelled before the held replies are let go, so that releasing them does not
    // set transfers going again. The drain then runs what the cancels queued, and the folder goes
    // last because files may be written there until that point.
    void TearDown() override {
        BatchDownloader()->removeAll();
        routes->releaseAll();
        plat::RunLoop::drain();
        plat::fs::removeItem(folder);
    }

    // Dereferences the parsed result unchecked, so the path must form a valid address.
    plat::URL url(const std::string& path) { return *plat::URL::fromString(routes->prefix(path)); }

    orvtest::StandInService service;
    std::shared_ptr<orvtest::ArchiveRoutes> routes;
    std::string folder;
};

}  // namespace

TEST_F(BatchDownloadTest, SameURLGivesTheSameDownloadWithTheLatestDelegateAndResumeData) {
    auto first = std::make_shared<Recorder>(), second = std::make_shared<Recorder>();
    // The three bytes are a mere marker for resume data. They are not put to use, as this test
    // does not resume the download.
    auto download = BatchDownloader()->downloadWithURL(url("a/bundle.tar.gz"), first, plat::Data{1, 2, 3});
    EXPECT_EQ(download->resumeData(), (plat::Data{1, 2, 3}));
    // Same address, other delegate, no resume data: the existing download comes back with both
    // values overwritten.
    auto again = BatchDownloader()->downloadWithURL(url("a/bundle.tar.gz"), second, std::nullopt);
    EXPECT_EQ(again, download);
    EXPECT_EQ(download->delegate(), second);
    EXPECT_FALSE(download->resumeData()) << "an absent argument clears it";
    EXPECT_EQ(BatchDownloader()->downloads().size(), 1u);
    EXPECT_EQ(download->state(), BatchDownloadState::unknown);
    EXPECT_EQ(service.requestCount(), 0u) << "nothing starts before resume";
}

TEST_F(BatchDownloadTest, StatesOnMainAndTheFileReplacesTheOneAtTheDestination) {
    const std::string bytes = randomBytes(200000, 1);
    routes->put("b/bundle.tar.gz", bytes);
    // The reply stops before its first byte and again after 100000 of 200000 bytes, which lets the
    // test look at the waiting and the downloading state while nothing moves.
    routes->holdAt("b/bundle.tar.gz", {0, 100000});
    const std::string destination = folder + "/b.tar.gz";
    // An existing file makes the final move a replacement. A move that refuses to overwrite would
    // leave "older" there.
    ASSERT_TRUE(plat::fs::writeAtomically(destination, std::string_view("older")));
    auto recorder = std::make_shared<Recorder>(destination);
    auto download = BatchDownloader()->downloadWithURL(url("b/bundle.tar.gz"), recorder, std::nullopt);
    download->resume();

    // Held before the first byte: still waiting.
    ASSERT_TRUE(routes->waitForHolds(1));
    // The hold shows how far the server is. The delegate calls it caused may still be queued on
    // the main thread.
    plat::RunLoop::drain();
    ASSERT_EQ(recorder->states.size(), 1u);
    EXPECT_EQ(recorder->states[0], std::pair(BatchDownloadState::waiting, BatchDownloadState::unknown));

    // Held half-way: downloading, with the bytes so far.
    routes->release();
    ASSERT_TRUE(routes->waitForHolds(2));
    // The first half may arrive in several pieces, so the wait is for the latest report to reach
    // 100000, not for the first report.
    ASSERT_TRUE(pumpUntil(
        [&] { return !recorder->progress.empty() && std::get<0>(recorder->progress.back()) == 100000; }));
    EXPECT_EQ(recorder->states.back(),
              std::pair(BatchDownloadState::downloading, BatchDownloadState::waiting));
    // 100000 / 200000 is exactly 0.5, so the float can be compared for equality.
    EXPECT_EQ(recorder->progress.back(), std::tuple(std::int64_t(100000), std::int64_t(200000), 0.5f));

    routes->release();
    ASSERT_TRUE(pumpUntil([&] { return !recorder->finished.empty(); }));
    EXPECT_EQ(recorder->states.back().first, BatchDownloadState::completed);
    EXPECT_FALSE(recorder->finished[0]);
    EXPECT_EQ(recorder->progress.back(), std::tuple(std::int64_t(200000), std::int64_t(200000), 1.0f));
    EXPECT_EQ(recorder->offMain, 0);
    // Read right after the end was reported: the file has to be in place by the time the delegate
    // hears of it.
    EXPECT_EQ(plat::fs::readText(destination), bytes);
    EXPECT_TRUE(BatchDownloader()->downloads().empty()) << "a finished download leaves the list";
}

// Fault: a file that could not be moved to its destination (a full disk, a folder gone) was still
// reported completed, so the archive that was not there was unpacked and reported damaged. The
// download ends with the move's error, carrying the system's error number, and never completes.
TEST_F(BatchDownloadTest, AFileThatCannotBeMovedToItsDestinationEndsWithTheMovesError) {
    // The transfer itself succeeds here. What fails is the step after it.
    routes->put("m/bundle.tar.gz", randomBytes(20000, 3));
    // The folder "gone" is not created, so moving the file into it fails with ENOENT.
    auto recorder = std::make_shared<Recorder>(folder + "/gone/m.tar.gz");
    auto download = BatchDownloader()->downloadWithURL(url("m/bundle.tar.gz"), recorder, std::nullopt);
    download->resume();
    ASSERT_TRUE(pumpUntil([&] { return !recorder->finished.empty(); }));
    // Lets a second end call or a late completed state arrive before they are checked for.
    plat::RunLoop::drain();
    ASSERT_EQ(recorder->finished.size(), 1u);
    ASSERT_TRUE(recorder->finished[0]);
    // The move's error has a code of its own, and the system's number is read from it separately.
    EXPECT_EQ(recorder->finished[0]->code, 516);
    EXPECT_EQ(plat::posixErrorCode(*recorder->finished[0]), std::optional<int>(ENOENT));
    EXPECT_FALSE(recorder->saw(BatchDownloadState::completed));
    // Callers that ask whether a transfer failed must get yes for a failed move too, although the
    // bytes did arrive.
    EXPECT_TRUE(isFailedTransfer(download, recorder->finished[0]));
    EXPECT_TRUE(BatchDownloader()->downloads().empty()) << "an ended download leaves the list";
}

TEST_F(BatchDownloadTest, WithoutDestinationOrLengthItStillCompletesWithFractionZero) {
    routes->put("c/bundle.tar.gz", randomBytes(20000, 2));
    // A chunked reply carries no Content-Length, so the total size stays unknown for the whole
    // transfer.
    routes->sendChunked("c/bundle.tar.gz");
    auto recorder = std::make_shared<Recorder>();
    // The returned pointer is dropped at once. The downloader's list keeps the download alive
    // until it ends.
    BatchDownloader()->downloadWithURL(url("c/bundle.tar.gz"), recorder, std::nullopt)->resume();
    ASSERT_TRUE(pumpUntil([&] { return !recorder->finished.empty(); }));
    EXPECT_FALSE(recorder->finished[0]);
    EXPECT_EQ(recorder->states.back().first, BatchDownloadState::completed);
    // Without a report the loop below would pass having checked nothing, and back() would be
    // undefined.
    ASSERT_FALSE(recorder->progress.empty());
    for (auto [written, expected, fraction] : recorder->progress) {
        // An unknown size is reported as a number below 1, and the fraction must stay 0 rather
        // than come from a division by it.
        EXPECT_LT(expected, 1);
        EXPECT_EQ(fraction, 0.0f);
    }
    // The byte count works without a known size and ends at the full 20000.
    EXPECT_EQ(std::get<0>(recorder->progress.back()), 20000);
}

TEST_F(BatchDownloadTest, PauseKeepsResumeDataAndResumeAsksForTheRest) {
    const std::string bytes = randomBytes(300000, 3);
    routes->put("d/bundle.tar.gz", bytes);
    // The first reply stops at 120000 of 300000 bytes, which leaves 180000 for the second request.
    routes->holdAt("d/bundle.tar.gz", {120000});
    const std::string served = folder + "/served", destination = folder + "/d.tar.gz";
    // A copy of the served bytes on disk lets the same digest helper read both sides at the end.
    ASSERT_TRUE(plat::fs::writeAtomically(served, std::string_view(bytes)));
    auto recorder = std::make_shared<Recorder>(destination);
    auto download = BatchDownloader()->downloadWithURL(url("d/bundle.tar.gz"), recorder, std::nullopt);
    download->resume();
    ASSERT_TRUE(routes->waitForHolds(1));
    // The hold says what the server has sent, not what the client has taken in. Pausing before the
    // client counted 120000 bytes could make the second request start at a smaller offset.
    ASSERT_TRUE(pumpUntil([&] { return download->totalBytesWritten() == 120000; }));

    // The completion runs on the session's queue after the state has become paused: the test
    // waits for both, and what it hands over outlives the test.
    struct HandedOver {
        std::mutex mutex;
        // The outer optional tells whether the completion has run, the inner one whether it was
        // given resume data. With a single optional, a completion without data would look like one
        // that has not run.
        std::optional<std::optional<plat::Data>> data;
    };
    // Both lambdas hold the shared pointer by value, so a completion that runs after a failed
    // assertion has ended the test still writes to live memory.
    auto handedOver = std::make_shared<HandedOver>();
    // Copies the value under the lock, since the completion may be writing it on another queue.
    auto takeHandedOver = [handedOver] {
        std::lock_guard lock(handedOver->mutex);
        return handedOver->data;
    };
    download->pause([handedOver](std::optional<plat::Data> data) {
        std::lock_guard lock(handedOver->mutex);
        handedOver->data = std::move(data);
    });
    ASSERT_TRUE(pumpUntil([&] { return recorder->saw(BatchDownloadState::paused) && takeHandedOver(); }));
    EXPECT_EQ(download->state(), BatchDownloadState::paused);
    ASSERT_TRUE(download->resumeData());
    // The dereference removes the outer optional, which leaves the data itself to compare with
    // what the download kept.
    EXPECT_EQ(*takeHandedOver(), download->resumeData());
    // Clears the way for the second request, which has to run to its end.
    routes->releaseAll();

    download->resume();
    // Resuming uses the kept data up, so a later pause has to produce new data.
    EXPECT_FALSE(download->resumeData());
    ASSERT_TRUE(pumpUntil([&] { return recorder->saw(BatchDownloadState::completed); }));
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].header("Range"));
    // The range is open-ended: from offset 120000, the first byte not yet received, to the end of
    // the file.
    EXPECT_EQ(requests[1].header("Range"), "bytes=120000-");
    // If-Range makes the server send the rest only while the file still has this tag. A changed
    // file would come whole, instead of a tail that does not fit the first part.
    EXPECT_EQ(requests[1].header("If-Range"), orvtest::ArchiveRoutes::etagOf(bytes));
    // A repeated or dropped byte where the two parts join would change the digest, and a mismatch
    // prints two short texts rather than 300000 bytes.
    EXPECT_EQ(sha256(destination), sha256(served));
}

TEST_F(BatchDownloadTest, RemoveAllCancelsAndForgetsEveryDownload) {
    routes->put("e/bundle.tar.gz", randomBytes(50000, 4));
    // One download is caught in mid-transfer, after 1000 of 50000 bytes. The other is not resumed,
    // so its address needs no route.
    routes->holdAt("e/bundle.tar.gz", {1000});
    auto recorders = std::vector{std::make_shared<Recorder>(), std::make_shared<Recorder>()};
    auto running = BatchDownloader()->downloadWithURL(url("e/bundle.tar.gz"), recorders[0], std::nullopt);
    auto idle = BatchDownloader()->downloadWithURL(url("f/bundle.tar.gz"), recorders[1], std::nullopt);
    running->resume();
    ASSERT_TRUE(routes->waitForHolds(1));

    BatchDownloader()->removeAll();
    // The list and the states are checked before the main loop runs again: both must have changed
    // by the time removeAll returns. What the delegates hear comes with the drain below.
    EXPECT_TRUE(BatchDownloader()->downloads().empty());
    for (const auto& download : {running, idle}) EXPECT_EQ(download->state(), BatchDownloadState::cancelled);
    plat::RunLoop::drain();
    for (const auto& recorder : recorders)
        EXPECT_EQ(recorder->states.back().first, BatchDownloadState::cancelled);
}

// A transfer may end, its file on the way to the session's queue, before the cancel reaches it:
// here the queue is held until the transfer has ended and the download is cancelled. That file
// lands nowhere and the download stays cancelled.
TEST_F(BatchDownloadTest, AFileThatEndsBeforeItsCancelLandsNowhere) {
    routes->put("g/bundle.tar.gz", randomBytes(5000, 7));
    // With the reply held before its first byte, the task exists but cannot end before the test
    // has blocked the queue.
    routes->holdAt("g/bundle.tar.gz", {0});
    const std::string destination = folder + "/g.tar.gz";
    auto recorder = std::make_shared<Recorder>(destination);
    auto download = BatchDownloader()->downloadWithURL(url("g/bundle.tar.gz"), recorder, std::nullopt);
    download->resume();
    ASSERT_TRUE(routes->waitForHolds(1));

    auto session = BatchDownloader()->backgroundSession();
    std::promise<std::shared_ptr<plat::URLSessionTask>> listed;
    session->getAllTasks([&listed](std::vector<std::shared_ptr<plat::URLSessionTask>> tasks) {
        // Hands over nothing unless there is exactly one task, so a leftover from elsewhere stops
        // the test instead of being mistaken for this transfer.
        listed.set_value(tasks.size() == 1 ? tasks.front() : nullptr);
    });
    auto found = listed.get_future();
    ASSERT_EQ(found.wait_for(10s), std::future_status::ready);
    auto task = found.get();
    ASSERT_TRUE(task);
    // This block occupies the session's queue until the promise is set. The future is shared
    // because the queued lambda may have to be copyable. If an assertion ends the test early,
    // destroying the promise also ends the wait, so the queue does not stay stuck.
    std::promise<void> open;
    session->delegateQueue()->async([opened = open.get_future().share()] { opened.wait(); });

    routes->release();
    // The task's own state can move on while the queue is blocked, so the finished file is now
    // waiting behind the block.
    ASSERT_TRUE(pumpUntil([&] { return task->state() == plat::URLSessionTask::State::completed; }));
    // The order matters: the transfer is over, its file has not been handled, and the cancel comes
    // in between.
    download->cancel();
    open.set_value();
    // Waited for without running the main queue, where the cancel's own steps wait their turn.
    std::promise<void> passed;
    // A marker placed behind the waiting steps. Once it runs, the queue has got past the finished
    // file.
    session->delegateQueue()->async([&passed] { passed.set_value(); });
    ASSERT_EQ(passed.get_future().wait_for(10s), std::future_status::ready);
    // Runs the cancel's main-queue steps, after the file had its chance to land.
    plat::RunLoop::drain();

    EXPECT_FALSE(plat::fs::exists(destination));
    EXPECT_EQ(download->state(), BatchDownloadState::cancelled);
    EXPECT_FALSE(recorder->saw(BatchDownloadState::completed));
    EXPECT_TRUE(BatchDownloader()->downloads().empty());
}

TEST_F(BatchDownloadTest, AtMostThreeConnectionsToOneHost) {
    std::vector<std::shared_ptr<Recorder>> recorders;
    for (int i = 0; i < 5; ++i) {
        std::string path = "g" + std::to_string(i) + "/bundle.tar.gz";
        routes->put(path, randomBytes(10000, 10 + i));
        // Held half-way, a started transfer keeps its connection occupied, so the others cannot
        // move up.
        routes->holdAt(path, {5000});
        recorders.push_back(std::make_shared<Recorder>());
        BatchDownloader()->downloadWithURL(url(path), recorders.back(), std::nullopt);
    }
    BatchDownloader()->resumeAll();
    ASSERT_TRUE(routes->waitForHolds(3));
    // The check is that this wait runs out. Five downloads were resumed, yet a fourth request must
    // not show up while three are held.
    EXPECT_FALSE(service.waitForRequests(4, 0.3)) << "a fourth connection waits for a free one";
    routes->releaseAll();
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& recorder : recorders)
            if (recorder->finished.empty()) return false;
        return true;
    }));
    // The two that had to queue must end without error as well, not be dropped.
    for (const auto& recorder : recorders) EXPECT_FALSE(recorder->finished[0]);
    // The highest number over the whole run: more than 3 breaks the limit, and fewer would mean
    // the allowed connections were not used.
    EXPECT_EQ(service.maxOpenConnections(), 3);
}

// Completed, refused, cut short, cancelled before or after it started: once the delegate has heard the end the download leaves
// the list and lets go of its delegate. A paused one stays to be resumed. A refused reply writes
// nothing to the destination and ends with the service's error for its status.
TEST_F(BatchDownloadTest, DownloadsLeaveTheListOnceTheirDelegateHeardTheEnd) {
    const std::string bytes = randomBytes(3000, 7);
    routes->put("done/bundle.tar.gz", bytes);
    routes->put("cut/bundle.tar.gz", bytes);
    // The reply breaks off after 1000 of its 3000 bytes.
    routes->cutShortAfter("cut/bundle.tar.gz", 1000);
    routes->fail("refused/bundle.tar.gz", 500);
    routes->put("paused/bundle.tar.gz", bytes);
    routes->holdAt("paused/bundle.tar.gz", {1000});
    routes->put("stopped/bundle.tar.gz", bytes);
    // "cancelled" is cancelled without having been started, "stopped" right after its resume.
    const std::vector<std::string> kinds = {"done", "refused", "cut", "cancelled", "stopped"};

    // Weak pointers show at the end whether something still holds a delegate, without keeping it
    // alive themselves.
    std::vector<std::weak_ptr<Recorder>> delegates;
    std::vector<std::shared_ptr<Recorder>> held;  // until each is told its end
    std::vector<BatchDownloadPtr> downloads;
    for (int i = 0; i < 200; ++i) {  // 40 of each kind
        // The index picks the kind in turn: i = 7 gives 7 % 5 = 2, "cut". The later loops work the
        // kind out from the index in the same way.
        const auto& kind = kinds[std::size_t(i) % kinds.size()];
        std::string destination = folder + "/" + std::to_string(i) + ".tar.gz";
        if (kind == "refused") {
            // Gives the refused reply something it could wrongly overwrite.
            ASSERT_TRUE(plat::fs::writeAtomically(destination, std::string_view("older")));
        }
        auto recorder = std::make_shared<Recorder>(destination);
        // The number in the query makes the address unique. Without it the downloads of one kind
        // would share an address and be handed the same download. The path, which picks the reply,
        // stays the same.
        auto download = BatchDownloader()->downloadWithURL(
            *plat::URL::fromString(routes->prefix(kind) + "/bundle.tar.gz?n=" + std::to_string(i)), recorder,
            std::nullopt);
        if (kind != "cancelled") download->resume();
        if (kind == "cancelled" || kind == "stopped") download->cancel();
        delegates.push_back(recorder);
        held.push_back(std::move(recorder));
        downloads.push_back(std::move(download));
    }
    auto pausedRecorder = std::make_shared<Recorder>();
    auto paused = BatchDownloader()->downloadWithURL(url("paused/bundle.tar.gz"), pausedRecorder, std::nullopt);
    paused->resume();
    // This is the one route with a hold, so a count of one means that the paused download's
    // transfer has begun.
    ASSERT_TRUE(routes->waitForHolds(1));
    paused->pause();
    ASSERT_TRUE(pumpUntil([&] { return pausedRecorder->saw(BatchDownloadState::paused); }));

    // A download that was not started has no task whose end could be reported, so its cancelled
    // state counts as its end. The other kinds are told through the finished call.
    auto told = [&](std::size_t i) {
        const auto& r = *held[i];
        return kinds[i % kinds.size()] == "cancelled" ? r.saw(BatchDownloadState::cancelled) : !r.finished.empty();
    };
    // The limit of 60 leaves room for 200 downloads that share three connections.
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (std::size_t i = 0; i < held.size(); ++i)
                if (!told(i)) return false;
            // Leaving the list may come after the delegate was told, so the wait includes it. The
            // one that remains is the paused download.
            return BatchDownloader()->downloads().size() == 1;
        },
        60));
    EXPECT_EQ(BatchDownloader()->downloads(), std::vector<BatchDownloadPtr>{paused});

    for (std::size_t i = 0; i < held.size(); ++i) {
        const auto& kind = kinds[i % kinds.size()];
        const auto& r = *held[i];
        SCOPED_TRACE(kind + " " + std::to_string(i));
        // A file that does not exist reads as an empty optional, which the cut and stopped cases
        // rely on.
        std::optional<std::string> written = plat::fs::readText(*r.destination);
        if (kind == "done") {
            EXPECT_FALSE(r.finished[0]);
            EXPECT_EQ(written, bytes);
        } else if (kind == "refused") {
            // The error is built from the service's reply, unlike the cut transfer, whose error
            // comes from the task.
            EXPECT_EQ(r.finished[0], (plat::Error{"Account Error", 0, "internal server error", {}}));
            EXPECT_EQ(written, "older") << "the error page replaces nothing";
            EXPECT_FALSE(r.saw(BatchDownloadState::completed));
        } else if (kind == "cut" || kind == "stopped") {
            EXPECT_TRUE(r.finished[0]) << "the task's end is told";
            EXPECT_FALSE(written);
        } else {
            EXPECT_TRUE(r.finished.empty());
        }
    }
    // Drops the test's own strong references. The drain then releases those held by blocks still
    // in the main queue, so a delegate alive afterwards is being kept by something else.
    held.clear();
    downloads.clear();
    plat::RunLoop::drain();
    for (const auto& delegate : delegates) EXPECT_TRUE(delegate.expired()) << "the list let go of it";
}

// Addresses of archives come from the service (and from its realtime events, without a click):
// under an https service an http one, or one of another kind, is no address at all, which every
// download of an archive takes as failed; a local http service may hand out http addresses.
TEST(ArchiveAddresses, FollowTheServicesSchemeHttpsStaysHttps) {
    // Captures the log so that the wording of the refusal can be checked as well.
    plat::LogCapture log;
    mirelo::ServiceAddress::setInUse("https://app.orvelt.example");
    // rfind with position 0 can match at the very start only, which makes it a starts-with test.
    // The value after "?t=" is left open.
    EXPECT_EQ(timestampedArchiveAddress("https://files.example/b/bundle.tar.gz").rfind("https://files.example/b/bundle.tar.gz?t=", 0), 0u);
    // One case has a host that merely begins like the loopback address and must not pass for it.
    // Others have another scheme, no host, or no scheme at all.
    for (const char* address : {"http://files.example/b/bundle.tar.gz?token=SECRET", "http://127.0.0.1.example/b",
                                "ftp://files.example/b.tar.gz", "file:///etc/passwd", "https:///nohost", "bundle.tar.gz"})
        EXPECT_EQ(timestampedArchiveAddress(address), "") << address;
    // The message gives scheme and host but neither path nor query, where an access token may sit.
    EXPECT_TRUE(log.contains("An address from the service is not fetched: http://files.example under an https service"))
        << log.text();
    EXPECT_EQ(log.text().find("SECRET"), std::string::npos);
    // A loopback address never leaves the machine.
    EXPECT_NE(timestampedArchiveAddress("http://127.0.0.1:8080/b/bundle.tar.gz"), "");
    mirelo::ServiceAddress::setInUse("http://127.0.0.1:8080");
    EXPECT_NE(timestampedArchiveAddress("http://127.0.0.1:8080/b/bundle.tar.gz"), "");
    // A local http service widens what is accepted: https addresses still pass, while the file
    // address below is refused as before.
    EXPECT_NE(timestampedArchiveAddress("https://files.example/b/bundle.tar.gz"), "");
    EXPECT_EQ(timestampedArchiveAddress("file:///etc/passwd"), "");
    // The address in use is shared by the whole process, so it is put back for the tests that
    // follow.
    mirelo::ServiceAddress::reset();
}
