#pragma once
// A manual clock for the download scheduler's tests.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "clock/Clock.h"
#include "dispatch/Operation.h"

namespace orvtest {

// A manual clock whose sleeps last until the test lets them end, one at a time, so that each
// processing pass runs exactly when the test says the second is over.
class SteppedClock final : public plat::Clock {
public:
    double now() override { return inner_.now(); }
    double monotonic() override { return inner_.monotonic(); }
    plat::TimerId schedule(double delay, std::function<void()> fn) override {
        return inner_.schedule(delay, std::move(fn));
    }
    void cancel(plat::TimerId id) override { inner_.cancel(id); }
    void sleep(double seconds) override {
        std::unique_lock lock(mutex_);
        int ticket = ++started_;
        changed_.notify_all();
        // The bound only ends a test that forgot to open the clock; a shorter one would end a sleep
        // early while a test waits on a slow peer (a python3 reader takes seconds on a busy machine).
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return open_ || granted_ >= ticket; });
        lock.unlock();
        inner_.sleep(seconds);
    }

    // Waits for a sleep to be under way, ends it and waits until the pass after it has run: the
    // next sleep has begun or the queue is idle. False when nothing sleeps or a wait runs out
    // (five seconds each).
    bool step(plat::OperationQueue& queue) {
        auto waitFor = [&](auto condition) {
            for (int i = 0; i < 5000; ++i) {
                if (condition()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return false;
        };
        if (!waitFor([&] { return sleeping() || queue.operationCount() == 0; }) || !sleeping()) return false;
        int before;
        {
            std::lock_guard lock(mutex_);
            before = started_;
            ++granted_;
        }
        changed_.notify_all();
        return waitFor([&] {
            std::lock_guard lock(mutex_);
            return started_ > before || queue.operationCount() == 0;
        });
    }
    bool sleeping() {
        std::lock_guard lock(mutex_);
        return started_ > granted_;
    }
    // Every sleep ends at once from now on.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    std::vector<double> sleeps() const { return inner_.sleeps(); }
    void setNow(double secondsSince1970) { inner_.setNow(secondsSince1970); }

private:
    plat::ManualClock inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int granted_ = 0;
    bool open_ = false;
};

// Installs a SteppedClock as the process clock for the life of the scope; its sleeps end at once
// when the scope ends.
class SteppedClockScope {
public:
    SteppedClockScope() : previous_(plat::currentClock()) { plat::setClock(clock_); }
    ~SteppedClockScope() {
        clock_->open();
        plat::setClock(previous_);
    }
    SteppedClockScope(const SteppedClockScope&) = delete;
    SteppedClockScope& operator=(const SteppedClockScope&) = delete;
    SteppedClock* operator->() const { return clock_.get(); }
    const std::shared_ptr<SteppedClock>& get() const { return clock_; }

private:
    std::shared_ptr<SteppedClock> clock_ = std::make_shared<SteppedClock>();
    std::shared_ptr<plat::Clock> previous_;
};

}  // namespace orvtest
