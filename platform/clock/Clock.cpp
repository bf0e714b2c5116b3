#include "clock/Clock.h"

#include "dispatch/WorkSession.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>
#include <unordered_map>

namespace plat {

// ---------------------------------------------------------------------------------------------
// The process clock

namespace {

struct ClockSlot {
    std::mutex mutex;
    std::shared_ptr<Clock> clock;
};

// Never destroyed: timers and workers may still ask for the clock while the process exits.
ClockSlot& slot() {
    static ClockSlot* s = [] {
        auto* p = new ClockSlot;
        p->clock = std::make_shared<SystemClock>();
        return p;
    }();
    return *s;
}

}  // namespace

std::shared_ptr<Clock> currentClock() {
    ClockSlot& s = slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.clock;
}

void setClock(std::shared_ptr<Clock> clock) {
    if (!clock) clock = std::make_shared<SystemClock>();
    ClockSlot& s = slot();
    std::shared_ptr<Clock> old;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        old = std::move(s.clock);
        s.clock = std::move(clock);
    }
    // `old` is released here, outside the lock.
}

Clock& clock() {
    // The calling thread keeps the clock it was handed alive until its next call, so the reference
    // stays valid even when a test swaps the process clock meanwhile.
    thread_local std::shared_ptr<Clock> held;
    held = currentClock();
    return *held;
}

// ---------------------------------------------------------------------------------------------
// SystemClock

struct SystemClock::Impl {
    std::mutex mutex;
    std::condition_variable cv;
    // Ordered by (deadline, id): ties fire in schedule order.
    std::map<std::pair<double, TimerId>, std::function<void()>> timers;
    std::unordered_map<TimerId, double> deadlines;
    TimerId nextId = 1;
    bool stopping = false;
    std::thread thread;

    static double mono() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void loop() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            if (timers.empty()) {
                cv.wait(lock);
                continue;
            }
            auto first = timers.begin();
            double wait = first->first.first - mono();
            if (wait > 0) {
                cv.wait_for(lock, std::chrono::duration<double>(wait));
                continue;
            }
            std::function<void()> fn = std::move(first->second);
            deadlines.erase(first->first.second);
            timers.erase(first);
            lock.unlock();
            if (fn) fn();
            fn = nullptr;  // Captures die outside the lock.
            lock.lock();
        }
    }
};

SystemClock::SystemClock() : impl_(std::make_unique<Impl>()) {}

SystemClock::~SystemClock() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->cv.notify_all();
    if (impl_->thread.joinable()) {
        if (impl_->thread.get_id() == std::this_thread::get_id()) {
            // The last reference went away inside one of our own callbacks. The loop leaves once
            // the callback returns, but it still touches Impl: keep Impl alive for it.
            impl_->thread.detach();
            (void)impl_.release();
        } else {
            impl_->thread.join();
        }
    }
}

double SystemClock::now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double SystemClock::monotonic() { return Impl::mono(); }

void SystemClock::sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

TimerId SystemClock::schedule(double delay, std::function<void()> fn) {
    if (delay < 0) delay = 0;
    TimerId id;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        id = impl_->nextId++;
        double deadline = Impl::mono() + delay;
        impl_->timers.emplace(std::make_pair(deadline, id), std::move(fn));
        impl_->deadlines.emplace(id, deadline);
        if (!impl_->thread.joinable()) {
            impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
        }
    }
    impl_->cv.notify_all();
    return id;
}

void SystemClock::cancel(TimerId id) {
    std::function<void()> dropped;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->deadlines.find(id);
    if (it == impl_->deadlines.end()) return;
    auto t = impl_->timers.find(std::make_pair(it->second, id));
    if (t != impl_->timers.end()) {
        dropped = std::move(t->second);
        impl_->timers.erase(t);
    }
    impl_->deadlines.erase(it);
    // The timer thread may now wait for a later deadline; it re-reads the heap when it wakes.
}

// ---------------------------------------------------------------------------------------------
// ManualClock

ManualClock::ManualClock(double wallStart) : owner_(std::this_thread::get_id()), wallOffset_(wallStart) {}

double ManualClock::now() {
    std::lock_guard<std::mutex> lock(mutex_);
    return wallOffset_ + monotonic_;
}

double ManualClock::monotonic() {
    std::lock_guard<std::mutex> lock(mutex_);
    return monotonic_;
}

void ManualClock::sleep(double seconds) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        sleeps_.push_back(seconds);
        if (otherThreadsWait_ && std::this_thread::get_id() != owner_) {
            if (!(seconds > 0)) return;
            const double until = monotonic_ + seconds;
            // A worker of an application that quit goes on to its next step, where it stops: once
            // its session has ended nobody moves this clock for it any more. Looked at every 50 ms
            // of real time, as the session's end does not reach this clock.
            // The session's state is read without this clock's lock held (its own lock is taken
            // around the clock's timers).
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::min(seconds, 3600.0));
            while (monotonic_ < until && !released_ && std::chrono::steady_clock::now() < giveUp) {
                lock.unlock();
                const bool ended = workEnded();
                lock.lock();
                if (ended) return;
                advanced_.wait_for(lock, std::chrono::milliseconds(50));
            }
            return;
        }
    }
    advance(seconds);
}

TimerId ManualClock::schedule(double delay, std::function<void()> fn) {
    if (delay < 0) delay = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    TimerId id = nextId_++;
    timers_.push_back(Timer{id, monotonic_ + delay, std::move(fn)});
    return id;
}

void ManualClock::cancel(TimerId id) {
    std::function<void()> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
    if (it != timers_.end()) {
        dropped = std::move(it->fn);
        timers_.erase(it);
    }
}

void ManualClock::advance(double seconds) {
    if (seconds < 0) seconds = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    const double target = monotonic_ + seconds;
    for (;;) {
        // The earliest due timer; ties by id, that is in schedule order. Timers scheduled by a
        // callback join in when they fall within the span.
        auto due = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->deadline > target) continue;
            if (due == timers_.end() || it->deadline < due->deadline ||
                (it->deadline == due->deadline && it->id < due->id)) {
                due = it;
            }
        }
        if (due == timers_.end()) break;
        std::function<void()> fn = std::move(due->fn);
        monotonic_ = std::max(monotonic_, due->deadline);
        timers_.erase(due);
        lock.unlock();
        if (fn) fn();
        fn = nullptr;
        lock.lock();
    }
    monotonic_ = std::max(monotonic_, target);
    lock.unlock();
    advanced_.notify_all();
}

void ManualClock::setNow(double secondsSince1970) {
    std::lock_guard<std::mutex> lock(mutex_);
    wallOffset_ = secondsSince1970 - monotonic_;
}

std::vector<double> ManualClock::sleeps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
}

void ManualClock::clearSleeps() {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.clear();
}

std::size_t ManualClock::pendingTimers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.size();
}

void ManualClock::cancelAll() {
    std::vector<Timer> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(timers_);
}

ManualClock::Scope::Scope() : clock_(std::make_shared<ManualClock>()), previous_(currentClock()) {
    setClock(clock_);
}

void ManualClock::setOtherThreadsWait(bool wait) {
    std::lock_guard<std::mutex> lock(mutex_);
    otherThreadsWait_ = wait;
}

void ManualClock::releaseSleepers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    advanced_.notify_all();
}

ManualClock::Scope::~Scope() {
    setClock(previous_);
    clock_->cancelAll();
    // Workers still pausing on this clock would otherwise wait out their pause in real time.
    clock_->releaseSleepers();
}

}  // namespace plat
