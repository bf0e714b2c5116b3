#pragma once
// Every "now", sleep and timer of the program goes through the current Clock, so that tests can
// swap in a ManualClock and make a 0.15 s retry or a 3 s refresh happen instantly and exactly.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

using TimerId = std::uint64_t;

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 UTC.
    virtual double now() = 0;
    // Seconds on a clock that never goes backwards.
    virtual double monotonic() = 0;
    // Blocks the calling thread (a manual clock records the sleep and advances instead).
    virtual void sleep(double seconds) = 0;
    // Runs fn once, on the clock's timer thread, `delay` seconds of monotonic time from now.
    // The callback must be short: it normally just hands work to a queue.
    virtual TimerId schedule(double delay, std::function<void()> fn) = 0;
    // A timer already fired or unknown is ignored.
    virtual void cancel(TimerId id) = 0;
};

// The process-wide clock (a SystemClock unless a test installed another).
Clock& clock();
std::shared_ptr<Clock> currentClock();
void setClock(std::shared_ptr<Clock> clock);

class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    double now() override;
    double monotonic() override;
    void sleep(double seconds) override;
    TimerId schedule(double delay, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Time stands still until a test advances it. Due timers fire, in deadline order, on the thread
// that calls advance() or sleep().
class ManualClock final : public Clock {
public:
    explicit ManualClock(double wallStart = 1'600'000'000.0);
    double now() override;
    double monotonic() override;
    // Records the sleep, then advances by it; see setOtherThreadsWait for other threads' sleeps.
    void sleep(double seconds) override;
    // On: a sleep on any thread but the one that made the clock (the test's) waits until the clock
    // has been advanced past it, or as long in real time, and leaves the clock alone. For tests of
    // the whole application, whose refresh loops pause between passes on workers for as long as it
    // runs: each pause advancing the clock ran the test's time on by thousands of seconds within
    // real seconds on a loaded machine, past its requests' time-outs and its tokens' expiry.
    void setOtherThreadsWait(bool wait);
    TimerId schedule(double delay, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    void advance(double seconds);
    void setNow(double secondsSince1970);
    std::vector<double> sleeps() const;
    void clearSleeps();
    std::size_t pendingTimers() const;
    // Drops every pending timer (a Scope does so when it ends, releasing what they captured).
    void cancelAll();

    // Installs a new manual clock as the process clock; the previous one returns when the scope ends
    // and the manual clock's pending timers are dropped.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ManualClock& operator*() const { return *clock_; }
        ManualClock* operator->() const { return clock_.get(); }
        std::shared_ptr<ManualClock> get() const { return clock_; }

    private:
        std::shared_ptr<ManualClock> clock_;
        std::shared_ptr<Clock> previous_;
    };

private:
    struct Timer {
        TimerId id;
        double deadline;
        std::function<void()> fn;
    };
    void releaseSleepers();

    mutable std::mutex mutex_;
    std::condition_variable advanced_;
    const std::thread::id owner_;
    bool otherThreadsWait_ = false;
    bool released_ = false;
    double wallOffset_;
    double monotonic_ = 0;
    TimerId nextId_ = 1;
    std::vector<Timer> timers_;
    std::vector<double> sleeps_;
};

}  // namespace plat
