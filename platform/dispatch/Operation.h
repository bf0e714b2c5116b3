#pragma once
// Operations and operation queues in the platform's manner: an operation's state (ready,
// executing, finished, cancelled) is observable by key, and a queue starts an operation once it is
// ready and a slot is free, and forgets it once it reports finished.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/Object.h"

namespace plat {

class Operation : public Object {
public:
    using StateObserver = std::function<void(Operation& op, const std::string& key)>;

    Operation();
    std::string className() const override { return "Operation"; }
    // "isReady", "isExecuting", "isFinished", "isCancelled", "isAsynchronous" (bool), "name".
    Value valueForKey(const std::string& key) const override;

    // Default: unless cancelled, marks executing, runs main(), then marks finished. Asynchronous
    // operations override start() and report their own state.
    virtual void start();
    virtual void main() {}
    virtual void cancel();

    virtual bool isReady() const;
    virtual bool isExecuting() const { return executing_.load(); }
    virtual bool isFinished() const { return finished_.load(); }
    virtual bool isCancelled() const { return cancelled_.load(); }
    virtual bool isAsynchronous() const { return false; }

    void addDependency(const std::shared_ptr<Operation>& op);
    std::vector<std::shared_ptr<Operation>> dependencies() const;
    void setCompletionBlock(std::function<void()> block);
    void setName(std::string name);
    std::string name() const;

    std::uint64_t addStateObserver(StateObserver observer);
    void removeStateObserver(std::uint64_t token);

protected:
    // Announces a change of "isExecuting", "isFinished", "isCancelled" or "isReady".
    void didChangeValueForKey(const std::string& key);
    void setExecuting(bool value);
    void setFinished(bool value);

private:
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    std::string name_;
    std::vector<std::shared_ptr<Operation>> dependencies_;
    std::function<void()> completion_;
    std::map<std::uint64_t, StateObserver> observers_;
    std::uint64_t nextObserver_ = 1;
};

class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
    void main() override { if (block_) block_(); }

private:
    std::function<void()> block_;
};

class OperationQueue {
public:
    explicit OperationQueue(std::string name = {});
    // A named queue running at most `width` operations at once (-1: no limit).
    static std::shared_ptr<OperationQueue> make(std::string name, int width);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    const std::string& name() const { return name_; }
    void setMaxConcurrentOperationCount(int count);  // -1: no limit
    int maxConcurrentOperationCount() const;
    void addOperation(std::shared_ptr<Operation> op);
    void addOperation(std::function<void()> block);
    // Operations added and not yet finished, in the order added.
    std::vector<std::shared_ptr<Operation>> operations() const;
    std::size_t operationCount() const;
    void cancelAllOperations();
    void setSuspended(bool suspended);
    bool isSuspended() const;
    // Real-time wait, for tests and shutdown; timeout < 0 waits forever. True when all finished.
    bool waitUntilAllOperationsAreFinished(double timeoutSeconds = -1);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
    std::string name_;
};

}  // namespace plat
