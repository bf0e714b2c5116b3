#pragma once
// Base of the asynchronous operations that wrap one network request. Its four states are stored
// flags that the subclass sets itself, so a queue keeps the operation until the subclass says it
// has finished, however long the request takes.
#include <atomic>

#include "dispatch/Operation.h"

namespace mirelo {

class NetworkOperation : public plat::Operation {
public:
    NetworkOperation();
    std::string className() const override { return "NetworkOperation"; }

    bool isReady() const override { return ready_.load(); }
    bool isExecuting() const override { return executing_.load(); }
    bool isFinished() const override { return finished_.load(); }
    bool isCancelled() const override { return cancelled_.load(); }
    bool isAsynchronous() const override { return true; }

    // Each assignment is announced under its key ("isReady", ...), also when nothing changes.
    void setReady(bool value);
    void setExecuting(bool value);
    void setFinished(bool value);
    void setCancelled(bool value);

    // Marks the operation running; does no work. Subclasses call it, then start their request.
    void start() override;
    // Marks it not executing and cancelled; the subclass still has to finish it.
    void cancel() override;

private:
    // Written from the session's queue and from the queue running the operation.
    std::atomic<bool> ready_{true};
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> cancelled_{false};
};

}  // namespace mirelo
