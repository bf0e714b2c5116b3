/*
 * Runs units of work that carry their own state, and lets a queue decide when each may start. A
 * state change goes through didChangeValueForKey, which calls the operation's observers. The queue
 * is one of them: a cancel or a dependency's finish leads to schedule(), and an operation's own
 * finish leads to finished(), which frees the slot and schedules again. The queue's mutex may be
 * held while an operation's is taken, so observers are called with the operation's mutex released.
 */
#include "dispatch/Operation.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <unordered_map>

#include "foundation/Value.h"

namespace plat {

// ---------------------------------------------------------------------------------------------
// Operation

Operation::Operation() = default;

// State keys go through the virtual getters, so a subclass that keeps its own state is read
// correctly here.
Value Operation::valueForKey(const std::string& key) const {
    if (key == "isReady") return Value(isReady());
    if (key == "isExecuting") return Value(isExecuting());
    if (key == "isFinished") return Value(isFinished());
    if (key == "isCancelled") return Value(isCancelled());
    if (key == "isAsynchronous") return Value(isAsynchronous());
    if (key == "name") return Value(name());
    return Object::valueForKey(key);
}

void Operation::start() {
    if (isExecuting() || isFinished()) return;  // started twice: ignored
    // A cancelled operation still reports finished, without running main(), because a queue
    // forgets an operation only on that report.
    if (isCancelled()) {
        setFinished(true);
        return;
    }
    setExecuting(true);
    main();
    // Executing ends before the finish is announced, so that whoever reacts to the finish does not
    // find the operation still executing.
    setExecuting(false);
    setFinished(true);
}

void Operation::cancel() {
    // The exchange lets only the first call announce. Cancelling just sets a flag: a main()
    // already running goes on unless it checks isCancelled().
    if (cancelled_.exchange(true)) return;
    didChangeValueForKey("isCancelled");
    // A cancelled operation no longer waits for its dependencies.
    didChangeValueForKey("isReady");
}

bool Operation::isReady() const {
    if (isCancelled()) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    // With no dependencies all_of is true, so the operation is ready at once.
    return std::all_of(dependencies_.begin(), dependencies_.end(),
                       [](const std::shared_ptr<Operation>& d) { return d->isFinished(); });
}

void Operation::addDependency(const std::shared_ptr<Operation>& op) {
    // An operation that depended on itself would stay unready until cancelled.
    if (!op || op.get() == this) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dependencies_.push_back(op);
    }
    // When the dependency finishes, this operation may become ready: announce it so that a queue
    // holding it (which may be another queue than the dependency's) starts it.
    std::weak_ptr<Object> weakSelf = weak_from_this();
    if (weakSelf.expired()) return;  // not owned by a shared_ptr: no queue can hold it
    // The capture is weak because this operation owns the dependency, and a strong one back would
    // make a cycle.
    op->addStateObserver([weakSelf](Operation& dep, const std::string& key) {
        if (key != "isFinished" || !dep.isFinished()) return;
        if (auto self = std::static_pointer_cast<Operation>(weakSelf.lock())) {
            self->didChangeValueForKey("isReady");
        }
    });
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dependencies_;
}

void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard<std::mutex> lock(mutex_);
    completion_ = std::move(block);
}

void Operation::setName(std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    name_ = std::move(name);
}

std::string Operation::name() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return name_;
}

std::uint64_t Operation::addStateObserver(StateObserver observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t token = nextObserver_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void Operation::removeStateObserver(std::uint64_t token) {
    // Declared before the lock so that it is destroyed after unlocking: what the observer captured
    // may own objects whose destructors call back into this operation.
    StateObserver dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = observers_.find(token);
    if (it == observers_.end()) return;
    dropped = std::move(it->second);
    observers_.erase(it);
}

void Operation::didChangeValueForKey(const std::string& key) {
    std::function<void()> completion;
    std::vector<StateObserver> observers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // isFinished() runs here with mutex_ held, so an override must not call name() or another
        // member that locks it. Taking the block out under the lock makes it run once even if two
        // threads announce the finish.
        if (key == "isFinished" && isFinished() && completion_) {
            completion = std::move(completion_);
            completion_ = nullptr;
        }
        observers.reserve(observers_.size());
        // Copied because an observer may remove itself while being called, as the queue's does
        // through finished(). A removed observer can therefore still get a call from a copy made
        // earlier.
        for (auto& [token, observer] : observers_) observers.push_back(observer);
    }
    // The completion block runs once, when the operation reports finished, before observers (and
    // so before a queue forgets the operation).
    if (completion) completion();
    for (auto& observer : observers) observer(*this, key);
}

void Operation::setExecuting(bool value) {
    if (executing_.exchange(value) == value) return;
    didChangeValueForKey("isExecuting");
}

void Operation::setFinished(bool value) {
    // Setting the value already held announces nothing, so a repeated finish is not reported
    // again.
    if (finished_.exchange(value) == value) return;
    didChangeValueForKey("isFinished");
}

// ---------------------------------------------------------------------------------------------
// OperationQueue

struct OperationQueue::Impl : std::enable_shared_from_this<OperationQueue::Impl> {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::shared_ptr<Operation>> ops;  // added, not yet finished, in order
    // Keys are raw addresses, valid because ops keeps each operation alive; entries come and go
    // with it. Token 0 means the observer is not registered yet, since real tokens start at 1.
    std::unordered_map<Operation*, std::uint64_t> tokens;
    std::unordered_map<Operation*, bool> started;
    int maxCount = -1;
    // Operations started and not yet reported finished. An asynchronous one keeps its slot after
    // start() returns.
    std::size_t running = 0;
    bool suspended = false;

    // Starts ready operations while slots are free.
    void schedule() {
        std::vector<std::shared_ptr<Operation>> toStart;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (suspended) return;
            for (auto& op : ops) {
                // With maxCount 2, running 1 and three ready operations, the first is taken,
                // running becomes 2 and the loop ends. A maxCount of 0 starts nothing.
                if (maxCount >= 0 && running >= static_cast<std::size_t>(maxCount)) break;
                if (started[op.get()]) continue;
                if (!op->isReady()) continue;
                // Marked under the lock, so that another thread in schedule() cannot start the
                // same operation again.
                started[op.get()] = true;
                ++running;
                toStart.push_back(op);
            }
        }
        for (auto& op : toStart) {
            DispatchQueue::global()->async([op] { op->start(); });
        }
    }

    void finished(Operation& op) {
        std::uint64_t token = 0;
        std::shared_ptr<Operation> keep;  // released outside the lock
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = std::find_if(ops.begin(), ops.end(),
                                   [&](const std::shared_ptr<Operation>& o) { return o.get() == &op; });
            if (it == ops.end()) return;  // already forgotten
            keep = *it;
            ops.erase(it);
            // An operation may finish without this queue having started it; it held no slot, so
            // the count stays.
            if (started[&op] && running > 0) --running;
            started.erase(&op);
            auto t = tokens.find(&op);
            if (t != tokens.end()) {
                token = t->second;
                tokens.erase(t);
            }
        }
        // With token 0, add() has not stored the token yet: it will find the entry gone and remove
        // the observer itself.
        if (token) keep->removeStateObserver(token);
        cv.notify_all();
        schedule();
    }

    void add(std::shared_ptr<Operation> op) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (tokens.count(op.get())) return;  // added twice: ignored
            ops.push_back(op);
            tokens[op.get()] = 0;
            started[op.get()] = false;
        }
        // The observer holds the queue while the operation is pending, as the platform's queue
        // keeps itself alive until its operations finished.
        std::shared_ptr<Impl> self = shared_from_this();
        // Registered after the operation is listed, so that a finish reported at once finds its
        // entry.
        std::uint64_t token = op->addStateObserver([self](Operation& o, const std::string& key) {
            if (key == "isFinished") {
                if (o.isFinished()) self->finished(o);
            } else if (key == "isReady" || key == "isCancelled") {
                self->schedule();
            }
        });
        bool forgotten = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto t = tokens.find(op.get());
            if (t == tokens.end()) forgotten = true;  // finished meanwhile
            else t->second = token;
        }
        // An operation finished before it was added announces nothing more, so it is dropped here
        // directly.
        if (forgotten || op->isFinished()) {
            if (forgotten) op->removeStateObserver(token);
            else finished(*op);
            return;
        }
        schedule();
    }
};

std::shared_ptr<OperationQueue> OperationQueue::make(std::string name, int width) {
    auto queue = std::make_shared<OperationQueue>(std::move(name));
    queue->setMaxConcurrentOperationCount(width);
    return queue;
}

OperationQueue::OperationQueue(std::string name)
    : impl_(std::make_shared<Impl>()), name_(std::move(name)) {}

// Pending operations still run: their observers hold Impl after this reference is gone.
OperationQueue::~OperationQueue() = default;

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Lowering the limit stops nothing. Going from 4 to 2 while 3 run, the next operation
        // starts once two have finished.
        impl_->maxCount = count < 0 ? -1 : count;
    }
    impl_->schedule();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->maxCount;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> op) {
    if (!op) return;
    impl_->add(std::move(op));
}

void OperationQueue::addOperation(std::function<void()> block) {
    addOperation(std::make_shared<BlockOperation>(std::move(block)));
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->ops;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->ops.size();
}

void OperationQueue::cancelAllOperations() {
    // Iterates over a copy without the queue's lock, because cancel() calls back into schedule(),
    // which takes it.
    for (auto& op : operations()) op->cancel();
}

void OperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->suspended = suspended;
    }
    // Announcements made during suspension started nothing, so resuming has to look through the
    // operations again. Those already running are not paused by a suspension.
    if (!suspended) impl_->schedule();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->suspended;
}

// Completion blocks run before the queue forgets an operation, so they have returned when this
// reports true. Called without a timeout from an operation's own main() on this queue, it would
// wait for itself forever.
bool OperationQueue::waitUntilAllOperationsAreFinished(double timeoutSeconds) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    auto done = [this] { return impl_->ops.empty(); };
    if (timeoutSeconds < 0) {
        impl_->cv.wait(lock, done);
        return true;
    }
    return impl_->cv.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), done);
}

}  // namespace plat
