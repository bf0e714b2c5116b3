// Reading a preference from the store's snapshot against a mutex-guarded map lookup.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <map>
#include <mutex>

#include "foundation/Files.h"
#include "utilities/defaults/OrveltUserDefaults.h"

namespace {

// Times valueForKey on a preference store against a locked std::map lookup. Both are filled with
// the same 50 pairs, key0 to key49, so either lookup of key25 finds 25. The fixture is made on
// first use and shared by both benchmarks; its store lives in a temporary directory.
struct Fixture {
    Fixture() {
        home = plat::fs::makeTemporaryDirectory("orvelt-bench");
        plat::fs::createDirectory(home + "/.orvelt");
        store = std::make_unique<mirelo::OrveltUserDefaults>(home);
        for (int i = 0; i < 50; ++i) {
            std::string key = "key" + std::to_string(i);
            store->set(plat::Value(i), key);
            reference[key] = plat::Value(i);
        }
    }
    ~Fixture() {
        // The store goes first, so that its directory is removed only when nothing uses it.
        store.reset();
        plat::fs::removeItem(home);
    }
    std::string home;
    std::unique_ptr<mirelo::OrveltUserDefaults> store;
    std::mutex mutex;
    std::map<std::string, plat::Value> reference;
};

Fixture* current = nullptr;
Fixture& fixture() {
    if (!current) current = new Fixture;
    return *current;
}

void BM_MapLookup(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(f.mutex);
        // Taken as a copy under the lock, so locking and copying are both timed; key25 is known to
        // be present.
        plat::Value v = f.reference.find("key25")->second;
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_MapLookup);

void BM_SnapshotValueForKey(benchmark::State& state) {
    auto& f = fixture();
    // The writes above keep the snapshot alive until their write-back; keep one pending throughout.
    for (auto _ : state) {
        plat::Value v = f.store->valueForKey("key25");
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_SnapshotValueForKey);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_SnapshotValueForKey", "BM_MapLookup", "snapshot valueForKey / mutex-guarded map lookup; target <= 5");
    benchmark::Shutdown();
    // Removes the temporary directory too. If a filter ran neither benchmark, current is null and
    // this does nothing.
    delete current;
    return 0;
}
