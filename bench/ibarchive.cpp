// Interface Builder pasteboard archives of 10,000 views (fixed seed): writing one against libplist
// writing the same tree as a binary list, and reading one against libplist reading its bytes.
// --views=N changes the number of views.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"
#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ibarchive/ArchivedViews.h"
#include "ibarchive/KeyedArchivers.h"
#include "ibarchive/ObjectContainer.h"

namespace {

using namespace mirelo;
using plat::Value;
namespace rt = plat::runtime;

int views = 10000;

std::shared_ptr<IBObjectContainer> container() {
    // Kept to the end of the process: nothing is torn down while the program exits.
    static auto* made = new std::shared_ptr<IBObjectContainer>([] {
        std::mt19937 random(20261214);
        std::uniform_real_distribution<double> coordinate(0, 400);
        auto c = IBObjectContainer::init();
        Value root = c->rootObject();
        plat::Array records = c->objectRecords()->array();
        auto children = c->objectRecords()->objectAtIndex(0).objectAs<IBObjectRecord>()->children();
        const char* classes[] = {"IBUIView", "IBUILabel", "IBUIButton", "IBUIImageView"};
        for (int i = 0; i < views; ++i) {
            auto view = IBUIView::viewWithClassName(classes[random() % 4], {{coordinate(random), coordinate(random)},
                                                                            {coordinate(random), coordinate(random)}},
                                                    "retina4_7");
            if (auto label = std::dynamic_pointer_cast<IBUILabel>(view)) label->setText(Value("Label " + std::to_string(i)));
            view->setAlpha(double(random() % 100) / 100);
            const Value object(view);
            plat::ObjectPtr record = IBObjectRecord::objectRecordWithId(std::to_string(i + 1), object, root, nullptr);
            records.emplace_back(std::move(record));
            children->addObject(object);
        }
        // Built at once: one pass over the records instead of one search per record.
        c->setObjectForKeyedSubscript(Value(rt::MutableOrderedSet::make(records, storageFingerprint)), "objectRecords");
        c->setNumber(Value(static_cast<long long>(records.size())), typecode::kInt8, "maxID");
        return c;
    }());
    return *made;
}

const plat::Data& archive() {
    static const plat::Data bytes = *MyKeyedArchiver::archivedDataWithRootObject(Value(container()));
    return bytes;
}

plist_t tree() {
    static plist_t parsed = [] {
        plist_t node = nullptr;
        plist_from_bin(reinterpret_cast<const char*>(archive().data()), uint32_t(archive().size()), &node);
        return node;
    }();
    return parsed;
}

void BM_LibplistWrite(benchmark::State& state) {
    for (auto _ : state) {
        char* out = nullptr;
        uint32_t length = 0;
        plist_to_bin(tree(), &out, &length);
        benchmark::DoNotOptimize(out);
        plist_to_bin_free(out);
    }
}
BENCHMARK(BM_LibplistWrite)->Unit(benchmark::kMillisecond);

void BM_Archive(benchmark::State& state) {
    auto c = container();
    for (auto _ : state) {
        auto data = MyKeyedArchiver::archivedDataWithRootObject(Value(c));
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(BM_Archive)->Unit(benchmark::kMillisecond);

void BM_LibplistRead(benchmark::State& state) {
    for (auto _ : state) {
        plist_t node = nullptr;
        plist_from_bin(reinterpret_cast<const char*>(archive().data()), uint32_t(archive().size()), &node);
        benchmark::DoNotOptimize(node);
        plist_free(node);
    }
}
BENCHMARK(BM_LibplistRead)->Unit(benchmark::kMillisecond);

void BM_Unarchive(benchmark::State& state) {
    std::size_t records = 0;
    for (auto _ : state) {
        auto back = MyKeyedUnarchiver::unarchiveObjectWithData(archive()).objectAs<IBObjectContainer>();
        records = back ? back->objectRecords()->count() : 0;
        benchmark::DoNotOptimize(back);
    }
    if (records != std::size_t(views) + 1) state.SkipWithError("the archive reads back with every record");
}
BENCHMARK(BM_Unarchive)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--views=", 0) == 0) views = std::max(1, std::atoi(argv[i] + 8));
        else rest.push_back(argv[i]);
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    (void)tree();  // the views, the archive and libplist's tree of it are made before any timing
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_Archive", "BM_LibplistWrite", "archivedDataWithRootObject / plist_to_bin of its tree; target <= 3");
    reporter.printRatio("BM_Unarchive", "BM_LibplistRead", "unarchiveObjectWithData / plist_from_bin of its bytes; target <= 3");
    benchmark::Shutdown();
    return 0;
}
