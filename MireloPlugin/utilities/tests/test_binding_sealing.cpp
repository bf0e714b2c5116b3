#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "dispatch/Dispatch.h"
#include "runtime/KeyValue.h"
#include "utilities/BindingSealing.h"

using namespace mirelo;
namespace rt = plat::runtime;

namespace {

class SealedModel : public plat::Object {
public:
    std::atomic<int> count{0};
    plat::Value valueForKey(const std::string& key) const override {
        return key == "count" ? plat::Value(count.load()) : plat::Value();
    }
    void setValueForKey(const plat::Value& value, const std::string& key) override {
        if (key == "count" && value.integer()) count = int(*value.integer());
    }
    // A change as a model on a worker makes it.
    void bump() {
        ++count;
        rt::didChangeValueForKey(*this, "count");
    }
};

struct Watcher : rt::KeyValueObserver {
    std::mutex mutex;
    std::vector<bool> onMain;
    std::vector<plat::Value> values;
    void observeValueForKeyPath(const std::string&, plat::Object&, const rt::KeyValueChange& change, void*) override {
        std::lock_guard lock(mutex);
        onMain.push_back(plat::isMainThread());
        values.push_back(change.newValue);
    }
    std::size_t calls() {
        std::lock_guard lock(mutex);
        return onMain.size();
    }
};

// Bounded wait for another thread to reach a state.
template <class F>
bool eventually(F&& condition) {
    for (int i = 0; i < 5000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

}  // namespace

TEST(BindingSealing, ObservesTheObjectOncePerKeyPath) {
    auto model = std::make_shared<SealedModel>();
    auto proxy = bindingSealing(model);
    EXPECT_EQ(proxy, bindingSealing(model));
    Watcher first, second;
    proxy->addObserver(first, "count", rt::ObservingOptionNew);
    proxy->addObserver(second, "count", rt::ObservingOptionNew);
    EXPECT_EQ(rt::observationCount(*model, "count"), 1u);
    EXPECT_EQ(proxy->keysPathsObservers()["count"].size(), 2u);

    // A change on the main thread is announced before the setter returns, with the object's value.
    rt::setValueForKey(*model, plat::Value(5), "count");
    EXPECT_EQ(first.values, std::vector<plat::Value>{plat::Value(5)});
    EXPECT_EQ(second.values, std::vector<plat::Value>{plat::Value(5)});
    EXPECT_EQ(proxy->valueForKey("count"), plat::Value(5));

    proxy->removeObserver(first, "count");
    EXPECT_EQ(rt::observationCount(*model, "count"), 1u);
    proxy->removeObserver(second, "count");
    EXPECT_EQ(rt::observationCount(*model, "count"), 0u);
}

TEST(BindingSealing, BackgroundBurstIsAnnouncedOnceOnMain) {
    plat::RunLoop::drain();
    auto model = std::make_shared<SealedModel>();
    auto proxy = bindingSealing(model);
    Watcher watcher;
    proxy->addObserver(watcher, "count");

    // The first operation runs and waits for the main thread, which is not draining yet.
    std::thread([&] { model->bump(); }).join();
    ASSERT_TRUE(eventually([] { return plat::RunLoop::pending() == 1; }));
    // The second waits behind it; a hundred more changes queue nothing.
    std::thread([&] {
        for (int i = 0; i < 101; ++i) model->bump();
    }).join();
    EXPECT_EQ(proxy->eventsQueue().operationCount(), 2u);
    EXPECT_EQ(proxy->updatedKeyPaths(), std::vector<std::string>{"count"});
    EXPECT_EQ(watcher.calls(), 0u);

    // The running one announces its change; the waiting one announces the burst once.
    ASSERT_TRUE(eventually([&] {
        plat::RunLoop::drain();
        return watcher.calls() >= 2 && proxy->eventsQueue().operationCount() == 0;
    }));
    plat::RunLoop::drain();
    EXPECT_EQ(watcher.onMain, (std::vector<bool>{true, true}));
    proxy->removeObserver(watcher, "count");
}
