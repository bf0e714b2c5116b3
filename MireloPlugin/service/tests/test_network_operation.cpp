/*
 * Checks that an operation keeps its state in four stored flags and sends a key notice for each
 * flag written. The first test reads notices and flags around start and cancel. The second puts an
 * operation in a queue, which holds it until outside code sets the finished flag.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "service/NetworkOperation.h"

using namespace mirelo;

namespace {

std::vector<std::string> notices(NetworkOperation& op, const std::function<void()>& action) {
    std::mutex mutex;
    std::vector<std::string> keys;
    // The observer is removed once the action returns, so the keys belong to that action alone, in
    // the order sent.
    auto token = op.addStateObserver([&](plat::Operation&, const std::string& key) {
        std::lock_guard lock(mutex);
        keys.push_back(key);
    });
    action();
    op.removeStateObserver(token);
    return keys;
}

using State = std::array<bool, 4>;  // ready, executing, finished, cancelled
State state(const NetworkOperation& op) { return {op.isReady(), op.isExecuting(), op.isFinished(), op.isCancelled()}; }

}  // namespace

TEST(NetworkOperationTest, StartAndCancelSetTheStoredFlags) {
    auto op = std::make_shared<NetworkOperation>();
    EXPECT_EQ(state(*op), (State{true, false, false, false}));
    EXPECT_EQ(op->name(), "Network Operation");
    EXPECT_TRUE(op->isAsynchronous());

    EXPECT_EQ(notices(*op, [&] { op->start(); }),
              (std::vector<std::string>{"isReady", "isExecuting", "isFinished", "isCancelled"}));
    EXPECT_EQ(state(*op), (State{false, true, false, false}));
    // A start while already executing writes no flag, so it sends no notice.
    EXPECT_TRUE(notices(*op, [&] { op->start(); }).empty());

    EXPECT_EQ(notices(*op, [&] { op->cancel(); }), (std::vector<std::string>{"isExecuting", "isCancelled"}));
    EXPECT_EQ(state(*op), (State{false, false, false, true}));
    // Finished is already false here and the notice still goes out: the setter does not compare
    // values first.
    EXPECT_EQ(notices(*op, [&] { op->setFinished(false); }), (std::vector<std::string>{"isFinished"}));

    // A start after cancelling (the subclass checks cancellation first) clears the flag.
    op->start();
    EXPECT_EQ(state(*op), (State{false, true, false, false}));
}

TEST(NetworkOperationTest, QueueKeepsItUntilTheSubclassFinishes) {
    plat::OperationQueue queue("test");
    auto op = std::make_shared<NetworkOperation>();
    queue.addOperation(op);
    // Starting does not finish the operation, so this short wait has to run out.
    EXPECT_FALSE(queue.waitUntilAllOperationsAreFinished(0.05));
    EXPECT_TRUE(op->isExecuting());
    op->setExecuting(false);
    op->setFinished(true);
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(5));
    EXPECT_EQ(queue.operationCount(), 0u);
}
