// The in-process part of the pasteboard route on a storyboard copy of 10,000 views (100 scenes
// of 100 views, fixed seed): unarchiving it, 1,000 label commands, giving unplaced scenes their
// canvas positions and archiving it again, against unarchiving and archiving alone.
// --views=N changes the number of views (scenes stay a hundredth of them, at least one).
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ibarchive/ArchivedViews.h"
#include "ibarchive/KeyedArchivers.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/IdentificationCommands.h"
#include "ibautomation/document/CanvasPositions.h"

namespace {

using namespace mirelo;
using plat::Value;
namespace rt = plat::runtime;

int views = 10000;

int sceneCount() { return std::max(1, views / 100); }

// A scene per view controller, its views below it, a group record per scene; every other scene
// remembers its canvas position.
const plat::Data& archive() {
    static const plat::Data bytes = [] {
        std::mt19937 random(20261214);
        std::uniform_real_distribution<double> coordinate(0, 400);
        auto c = IBObjectContainer::init();
        const Value root = c->rootObject();
        plat::Array records = c->objectRecords()->array();
        auto groups = rt::MutableArray::make();
        const int scenes = sceneCount();
        for (int s = 0; s < scenes; ++s) {
            auto controller = std::make_shared<IBUIViewController>();
            controller->setClassName("IBUIViewController");
            const Value controllerObject(controller);
            plat::Array scene{Value(IBObjectRecord::objectRecordWithId("s" + std::to_string(s), controllerObject, root, nullptr))};
            for (int v = 0; v < views / scenes; ++v) {
                auto view = IBUIView::viewWithClassName("IBUIView", {{coordinate(random), coordinate(random)},
                                                                     {coordinate(random), coordinate(random)}},
                                                        "retina4_7");
                scene.emplace_back(IBObjectRecord::objectRecordWithId(std::to_string(s * 100 + v + 1), Value(view),
                                                                      controllerObject, nullptr));
            }
            records.insert(records.end(), scene.begin(), scene.end());
            auto group = std::make_shared<IBGroup>();
            group->setClassName("IBGroup");
            group->setObjectForKeyedSubscript(Value(rt::MutableOrderedSet::make(scene, storageFingerprint)), "objectRecords");
            auto groupRecord = std::make_shared<IBGroupRecord>();
            groupRecord->setClassName("IBGroupRecord");
            groupRecord->setObjectForKeyedSubscript(Value(group), "group");
            groups->addObject(Value(groupRecord));
        }
        c->setObjectForKeyedSubscript(Value(rt::MutableOrderedSet::make(records, storageFingerprint)), "objectRecords");
        c->setObjectForKeyedSubscript(Value(groups), "groupRecords");
        c->setNumber(Value(static_cast<long long>(records.size())), typecode::kInt8, "maxID");
        for (int s = 0; s < scenes; s += 2)
            c->setPersistedLastKnownCanvasPosition({double(s) * 500, 0}, c->objectForObjectID("s" + std::to_string(s)));
        return *MyKeyedArchiver::archivedDataWithRootObject(Value(c));
    }();
    return bytes;
}

CanvasSceneGeometry geometry() {
    CanvasSceneGeometry g;
    for (int s = 0; s < sceneCount(); ++s) g.frames["s" + std::to_string(s)] = {{double(s) * 420, 30}, {375, 667}};
    return g;
}

AXIBCommandList labelCommands() {
    std::mt19937 random(7);
    AXIBCommandList commands;
    for (int i = 0; i < 1000; ++i) {
        auto id = std::to_string(1 + random() % unsigned(views));
        commands.push_back(std::make_shared<SetExplicitLabelAXIBCommand>(std::make_shared<AXIBViewProxy>(id),
                                                                         "Label " + std::to_string(i)));
    }
    return commands;
}

void BM_UnarchiveAndArchive(benchmark::State& state) {
    for (auto _ : state) {
        auto container = MyKeyedUnarchiver::unarchiveObjectWithData(archive()).objectAs<IBObjectContainer>();
        auto data = MyKeyedArchiver::archivedDataWithRootObject(Value(container));
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(BM_UnarchiveAndArchive)->Unit(benchmark::kMillisecond);

void BM_Roundtrip(benchmark::State& state) {
    const auto commands = labelCommands();
    const auto frames = geometry();
    for (auto _ : state) {
        auto container = MyKeyedUnarchiver::unarchiveObjectWithData(archive()).objectAs<IBObjectContainer>();
        for (const auto& command : commands) command->run(*container);
        placeObjectsWithoutCanvasPosition(*container, frames);
        auto data = MyKeyedArchiver::archivedDataWithRootObject(Value(container));
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(BM_Roundtrip)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--views=", 0) == 0) views = std::max(1, std::atoi(argv[i] + 8));
        else rest.push_back(argv[i]);
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    (void)archive();  // the copy is made before any timing
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_Roundtrip", "BM_UnarchiveAndArchive",
                        "unarchive, 1,000 label commands, placement, archive / unarchive and archive; target <= 1.5");
    benchmark::Shutdown();
    return 0;
}
