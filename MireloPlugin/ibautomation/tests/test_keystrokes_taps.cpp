/*
 * Exercises SendKeys and ORVEventTapService against a scoped session event stream that keeps
 * posted events apart from delivered ones. Posting only queues an event; draining the run loop
 * carries it past the tap to the applications. Gestures that pass the service's filter become
 * operations on the service's own queue, where the delegate is called, so a test drains the loop
 * first and then waits for that queue before it reads what the delegate got. HeldTapDelegate can
 * block inside its call, which fills the queue at a known moment.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "ibautomation/ORVEventTapService.h"
#include "ibautomation/SendKeys.h"
#include "windowserver/SessionEvents.h"

namespace {

namespace ws = plat::ws;
using mirelo::ORVEventTapService;
using mirelo::SendKeys;

TEST(SendKeysTest, EscIsOneKeyDownWithTheFlagsAndOneKeyUpWithout) {
    ws::SessionEventStream::Scope stream;
    SendKeys::postKey("Esc", plat::ModifierFlags::Command | plat::ModifierFlags::Shift);
    SendKeys::postKey("Esc");
    auto posted = stream->posted();
    // Stops the test on a wrong count, because the loop below indexes expected, which has four
    // entries, by the size of posted.
    ASSERT_EQ(posted.size(), 4u);
    // Entries 0 and 1 come from the first postKey and 2 and 3 from the second. The key up has
    // flags 0 even after a key down with Command and Shift.
    const std::vector<std::pair<std::uint32_t, std::uint64_t>> expected = {
        {ws::CGEventType::KeyDown, plat::ModifierFlags::Command | plat::ModifierFlags::Shift},
        {ws::CGEventType::KeyUp, 0},
        {ws::CGEventType::KeyDown, 0},
        {ws::CGEventType::KeyUp, 0},
    };
    for (std::size_t i = 0; i < posted.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(posted[i].location, ws::TapLocation::annotatedSession);
        EXPECT_EQ(posted[i].event.keyCode, 53);
        EXPECT_EQ(posted[i].event.type, expected[i].first);
        EXPECT_EQ(posted[i].event.flags, expected[i].second);
        EXPECT_EQ(posted[i].event.sourceState, ws::SourceState::combinedSessionState);
    }
    // Both reach the applications once the session has handed them on.
    plat::RunLoop::drain();
    EXPECT_EQ(stream->delivered().size(), 4u);
}

TEST(SendKeysTest, TheTableHoldsTheFiftyNamesOfTheAnsiKeyboard) {
    const std::vector<std::pair<std::string, int>> sample = {
        {"A", 0},  {"S", 1},  {"H", 4},      {"B", 11},     {"6", 22}, {"5", 23}, {"Equal", 24}, {"Minus", 27},
        {"0", 29}, {"]", 30}, {"[", 33},     {"L", 37},     {"\"", 39}, {";", 41}, {"\\", 42},   {",", 43},
        {"/", 44}, {"M", 46}, {"*", 67},     {"+", 69},     {"-", 78}, {"=", 81}, {"Esc", 53},
    };
    for (const auto& [name, code] : sample) EXPECT_EQ(SendKeys::keyCode(name), code) << name;
    // 47 one-character names, the escaped quote and backslash counting as one each. The three
    // longer names added below bring the total to 50, and since a set drops repeats, two names
    // sharing a code would leave it smaller.
    const std::string names = "ASDFHGZXCVBQWERYT1234659780]OU[IPLJ\"K;\\,/NM*+-=";
    std::set<int> codes;
    for (char c : names) {
        auto code = SendKeys::keyCode(std::string(1, c));
        // Tests that the optional holds something, not that the code is nonzero: "A" has code 0.
        ASSERT_TRUE(code) << c;
        codes.insert(*code);
    }
    // "Equal" and "Minus" are no aliases of "=" and "-": the sample above has 24 against 81 and 27
    // against 78, so all four names count.
    codes.insert(*SendKeys::keyCode("Equal"));
    codes.insert(*SendKeys::keyCode("Minus"));
    codes.insert(*SendKeys::keyCode("Esc"));
    EXPECT_EQ(codes.size(), 50u);  // fifty names, fifty different keys

    ws::SessionEventStream::Scope stream;
    // Names match exactly and by case: "Esc" and "A" are in the table, "esc" and "a" are not. An
    // unknown name has to give nullopt and post nothing; falling back to 0 would type the key of
    // "A".
    for (const char* unknown : {"Return", "esc", "a", ""}) {
        EXPECT_EQ(SendKeys::keyCode(unknown), std::nullopt) << unknown;
        SendKeys::postKey(unknown);
    }
    EXPECT_TRUE(stream->posted().empty());
}

// A delegate that can be held inside its call, to stand for a slow one.
class HeldTapDelegate : public mirelo::ORVEventTapServiceDelegate {
public:
    // Records and counts the event before it waits, so waitForEntries can see a call that is still
    // held inside. The wait gives up the mutex, which lets hold, release and received run
    // meanwhile. When held_ is false the call returns at once, and the ten seconds keep a failed
    // test from hanging.
    void eventTapServiceDidReceive(ORVEventTapService&, const plat::EventPtr& event) override {
        std::unique_lock lock(mutex_);
        received_.push_back(event);
        ++entered_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !held_; });
    }
    // Needs no notification: setting held_ can make neither of the awaited conditions true.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        // Held calls and waitForEntries share one condition variable, so everyone is woken and
        // checks their own condition.
        changed_.notify_all();
    }
    // entered_ is never reset, so count is the total since the delegate was made. Answers false
    // when the ten seconds run out.
    bool waitForEntries(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_ >= count; });
    }
    // Hands out a copy made under the lock, so the caller can walk it while the service's queue
    // may still append.
    std::vector<plat::EventPtr> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    // Guards held_, entered_ and received_, which the test and the service's queue both use.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int entered_ = 0;
    std::vector<plat::EventPtr> received_;
};

// Members go in reverse order, so the delegate is released before the stream and the stream before
// the clock. Services are locals of the tests and are gone before any of them.
struct EventTapFixture : ::testing::Test {
    plat::ManualClock::Scope clock;
    ws::SessionEventStream::Scope stream;
    std::shared_ptr<HeldTapDelegate> delegate = std::make_shared<HeldTapDelegate>();

    // The mask chooses the events the tap is asked about, the filter the gesture kind that goes on
    // to the delegate. The service is null when no tap can be made, hence the check before
    // setDelegate.
    std::shared_ptr<ORVEventTapService> makeService(plat::EventType filter) {
        auto service = ORVEventTapService::make(ws::eventMaskBit(ws::CGEventType::Gesture), filter);
        if (service) service->setDelegate(delegate);
        return service;
    }
    // Posts the whole list before it drains, so several gestures arrive in one burst and can meet
    // the queue's limit.
    void postGestures(const std::vector<plat::EventType>& kinds) {
        for (auto kind : kinds) ws::postEvent(ws::TapLocation::session, ws::createGestureEvent(kind, 0.25));
        plat::RunLoop::drain();
    }
    // The delegate must not be held here, or the wait stands still with it. The list holds
    // everything the current delegate has received so far, not just what came since the last call.
    std::vector<plat::EventType> receivedTypes(ORVEventTapService& service) {
        EXPECT_TRUE(service.queue().waitUntilAllOperationsAreFinished(10));
        std::vector<plat::EventType> out;
        for (auto& e : delegate->received()) out.push_back(e->type());
        return out;
    }
};

TEST_F(EventTapFixture, TheFilterPassesOneKindAndEveryEventReachesTheApplications) {
    using T = plat::EventType;
    const std::vector<T> burst = {T::Magnify, T::Rotate, T::Magnify, T::Swipe};
    struct Case {
        T filter;
        std::vector<T> delivered;
    };
    for (const auto& c : {Case{T(30), {T::Magnify}}, Case{T(0), {T::Magnify, T::Rotate}}}) {
        SCOPED_TRACE(int(c.filter));
        // A new delegate for each filter, so events of the first round do not count in the second.
        delegate = std::make_shared<HeldTapDelegate>();
        auto service = makeService(c.filter);
        ASSERT_TRUE(service);
        // One event at a time, so the queue's limit of two plays no part here.
        for (std::size_t i = 0; i < 2; ++i) {
            postGestures({burst[i]});
            ASSERT_TRUE(service->queue().waitUntilAllOperationsAreFinished(10));
        }
        EXPECT_EQ(receivedTypes(*service), c.delivered);
        EXPECT_DOUBLE_EQ(delegate->received().front()->magnification(), 0.25);
    }
    // Key events are outside the mask: the tap is not asked.
    ws::postEvent(ws::TapLocation::session, ws::createKeyboardEvent(nullptr, 53, true));
    plat::RunLoop::drain();
    // Two gestures in each of two rounds and one key event make 5. The Rotate that the first
    // filter kept from the delegate is among them.
    EXPECT_EQ(stream->delivered().size(), 5u);  // the tap changes and swallows nothing
}

TEST_F(EventTapFixture, ASlowDelegateGetsAtMostTwoQueuedAndTheRestIsDropped) {
    auto service = makeService(plat::EventType::Magnify);
    ASSERT_TRUE(service);
    delegate->hold();
    postGestures({plat::EventType::Magnify});
    ASSERT_TRUE(delegate->waitForEntries(1));  // the first delivery is running and held
    postGestures(std::vector<plat::EventType>(9, plat::EventType::Magnify));
    // The running delivery counts too. Of the nine new gestures one takes the free place and eight
    // are dropped, so the delegate ends with 2 while the applications get all 10.
    EXPECT_EQ(service->queue().operationCount(), 2u);
    delegate->release();
    EXPECT_EQ(receivedTypes(*service).size(), 2u);
    EXPECT_EQ(stream->delivered().size(), 10u);

    postGestures({plat::EventType::Magnify});  // the queue drained: deliveries go on
    EXPECT_EQ(receivedTypes(*service).size(), 3u);
}

TEST_F(EventTapFixture, ATapDisabledByTimeoutIsMadeAgainEnabled) {
    auto service = makeService(plat::EventType::Magnify);
    ASSERT_TRUE(service);
    auto first = service->eventTap();
    auto firstWrapper = service->wrapper();
    stream->disableByTimeout(first);
    // The service answers the timeout while the run loop drains; the new tap is looked up only
    // after that.
    plat::RunLoop::drain();

    auto second = service->eventTap();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->isEnabled());
    EXPECT_TRUE(second->hasSourceOnRunLoop());
    EXPECT_FALSE(first->isEnabled());
    EXPECT_FALSE(first->hasSourceOnRunLoop());
    EXPECT_NE(service->wrapper(), firstWrapper);
    // Gives up the test's own hold on the old tap before the count, which expects just the new
    // one.
    first.reset();
    EXPECT_EQ(stream->taps().size(), 1u);

    postGestures({plat::EventType::Magnify});
    EXPECT_EQ(receivedTypes(*service).size(), 1u);

    // The replaced wrapper lets itself go once its tap is disabled and its last callback (the one
    // that made the new tap) has run: no timer, which a manual clock would never reach.
    EXPECT_FALSE(firstWrapper->isRetainingItself());
    EXPECT_TRUE(service->wrapper()->isRetainingItself());
    // A wrapper that still retained itself would outlive the reset below, and the weak pointer
    // would not expire.
    std::weak_ptr<mirelo::ORVEventTapServiceWrapper> old = firstWrapper;
    firstWrapper.reset();
    EXPECT_TRUE(old.expired());
}

TEST_F(EventTapFixture, EventsAfterTheServiceIsGonePassOnUnseen) {
    // Filter 0 would let a Magnify through, so the empty delegate at the end is due to the missing
    // service and not to the filter.
    auto service = makeService(plat::EventType(0));
    ASSERT_TRUE(service);
    auto tap = service->eventTap();
    // The test keeps the tap alive, so it can read what the end of the service did to it.
    service.reset();
    EXPECT_FALSE(tap->isEnabled());
    EXPECT_FALSE(tap->hasSourceOnRunLoop());
    // A callback already on its way when the service went finds nobody and passes the event on.
    tap->enable(true);
    tap->addSourceToRunLoop();
    postGestures({plat::EventType::Magnify});
    EXPECT_TRUE(delegate->received().empty());
    EXPECT_EQ(stream->delivered().size(), 1u);
}

TEST_F(EventTapFixture, NoTapNoService) {
    stream->setTapsAllowed(false);
    // Capturing starts before the attempt, since the message is written while the service is being
    // made.
    testing::internal::CaptureStderr();
    EXPECT_EQ(makeService(plat::EventType::Magnify), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("failed to create event tap\n"), std::string::npos);
}

}  // namespace
