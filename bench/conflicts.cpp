// Conflict detection over a generated design, up to the batch it queues, against queuing the same
// find and query commands on one transaction directly, in the same run. The design has 1,000
// identified layers (--layers=N); every layer shows four checking panels, each queuing one alpha
// query. The document is a storyboard in a simulated Xcode window whose batches are counted and
// dropped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Marionet/XCIDEWindow.h"
#include "accessibility/Desktop.h"
#include "bench/RatioReporter.h"
#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "ibautomation/AXIBDocument.h"
#include "ibautomation/AXIDEService.h"
#include "ibautomation/IdentificationCommands.h"
#include "ibautomation/commands/LayerCommands.h"
#include "ibautomation/conflicts/ORVVersionControlManager.h"
#include "testing/desktop/XcodeReleaseFixtures.h"

namespace {

// Read when the design is built and again in the count check, so main sets it before its first
// call of design().
int layerCount = 1000;
// With the find command that makes five commands per layer, 5,000 in a batch for 1,000 layers.
constexpr int kPanelsPerLayer = 4;

// Takes the place of a document that would act on its batches: it counts the commands, keeps the
// latest batch, and replies only when a benchmark calls answer(). That lets the benchmarks leave
// the replies out of the measured time.
class CountingDocument : public mirelo::AXIBDocument {
public:
    using mirelo::AXIBDocument::AXIBDocument;
    void sendCommands(mirelo::AXIBCommandList commands, bool) override {
        // The size is added before the move, which leaves the list's contents unspecified.
        sent += commands.size();
        // Replaces the batch before it, whose callbacks are then lost if they have not been
        // answered. That is why the benchmarks call answer() between iterations.
        last = std::move(commands);
    }
    // Answers the last batch as the document would (every view found, every alpha 1), so that
    // its promises settle and are freed.
    void answer() {
        // Callbacks run while the list is being walked, so none of them may send a batch from
        // inside the call, since sendCommands replaces this very list. Commands of other types get
        // no reply.
        for (const auto& command : last) {
            if (auto find = std::dynamic_pointer_cast<mirelo::FindViewWithAccessibilityIdentifierAXIBCommand>(command))
                find->callback(std::nullopt);
            else if (auto query = std::dynamic_pointer_cast<mirelo::GetAlphaAXIBCommand>(command))
                query->callback(1.0);
        }
        // Lets go of the commands and with them whatever their callbacks hold, such as the view
        // proxies.
        last.clear();
    }
    // Grows over the whole program and is not reset, so a benchmark must compare it with the value
    // it had at its own start.
    std::size_t sent = 0;
    mirelo::AXIBCommandList last;
};

class ShownDocument : public mirelo::ORVIDEService {
public:
    std::vector<std::string> projectPaths() const override { return {}; }
    std::shared_ptr<mirelo::ORVIDEDocument> document() override { return shown; }
    std::shared_ptr<mirelo::ORVIDEDocument> shown;
};

class Plugin : public mirelo::XcodeProjectPlugin {
public:
    std::shared_ptr<mirelo::ORVIDEService> ideService() const override { return service; }
    // Kept by its concrete type, so that Design can set the shown document through it.
    std::shared_ptr<ShownDocument> service = std::make_shared<ShownDocument>();
};

// Adds the query to the active service's command list, so a transaction has to be open when it is
// called. The completion gets true only for an alpha of exactly 1, and false when there is no
// value. A view that is not an AXIBViewProxy becomes a null pointer in the cast.
void queueAlphaQuery(const std::shared_ptr<mirelo::ORVIBView>& view, std::function<void(bool)> completion) {
    mirelo::activeIBService()->commands.push_back(std::make_shared<mirelo::GetAlphaAXIBCommand>(
        std::dynamic_pointer_cast<mirelo::AXIBViewProxy>(view),
        [completion = std::move(completion)](std::optional<double> alpha) { completion(alpha && *alpha == 1.0); }));
}

// A panel that can only check: it applies nothing, and its check does no more than queue one alpha
// query. The detection code around it therefore makes up most of what differs from queuing
// directly.
class OpacityPanel : public mirelo::IBInspectorPanel {
public:
    bool isAppliable() const override { return false; }
    void apply(const std::shared_ptr<mirelo::ORVIBView>&) override {}
    bool isImageOrTextPanel() const override { return false; }
    bool isChecking() const override { return true; }
    // Returns before the result is known. The completion is handed on to the query and runs once
    // the document answers.
    void checkApplied(const std::shared_ptr<mirelo::ORVIBView>& view, std::function<void(bool)> completion) override {
        queueAlphaQuery(view, std::move(completion));
    }
    std::string conflictDescription() const override { return "Opacity"; }
};

// Offers the same single section of checking panels whichever layer is selected, and draws
// nothing. The section lists are returned as copies, but these share the panel objects made in the
// constructor.
class Panel : public mirelo::IBPreviewPanel {
public:
    Panel() {
        std::vector<mirelo::IBInspectorPanelPtr> panels;
        for (int i = 0; i < kPanelsPerLayer; ++i) panels.push_back(std::make_shared<OpacityPanel>());
        sections = {{nullptr, panels}};
    }
    mirelo::LayerPtr selectedLayer() const override { return selected; }
    void setSelectedLayer(const mirelo::LayerPtr& layer) override { selected = layer; }
    void showLayer(const mirelo::LayerPtr&) override {}
    std::vector<mirelo::IBInspectorSection> inspectorSections() const override { return sections; }
    std::vector<mirelo::IBInspectorSection> applyAllSections() const override { return sections; }
    std::shared_ptr<mirelo::XcodeProjectPlugin> applyAllPlugin() const override { return nullptr; }
    std::vector<mirelo::IBInspectorSection> sections;
    mirelo::LayerPtr selected;
};

// The desktop scope comes first because the Xcode window is made inside it and must be gone before
// the scope ends. The document has no initializer since it needs that window's handle, so the
// constructor body makes it and then shows it through the plugin.
struct Design {
    plat::ax::Desktop::Scope desktop;
    orvtest::desktop::XcodeReleaseFixture xcode = orvtest::desktop::XcodeReleaseFixture::make("12.5");
    std::shared_ptr<Plugin> plugin = std::make_shared<Plugin>();
    std::shared_ptr<CountingDocument> document;
    std::shared_ptr<Panel> panel = std::make_shared<Panel>();
    mirelo::LayerPtr root = std::make_shared<mirelo::Layer>();
    std::vector<mirelo::LayerPtr> layers;

    Design() {
        auto window = Marionet::AXWindow::create<Marionet::XCIDEWindow>(xcode.window->handle());
        document = std::make_shared<CountingDocument>(plat::URL::fromString("file:///bench/Main.storyboard"),
                                                      std::make_shared<mirelo::AXIDEService>(window));
        plugin->service->shown = document;
        for (int i = 0; i < layerCount; ++i) {
            auto layer = std::make_shared<mirelo::Layer>();
            layer->identifier = "layer-" + std::to_string(i);
            layer->name = "Layer " + std::to_string(i);
            root->layers.push_back(layer);
        }
        // Both benchmarks work from this flattened list. Every layer in it needs an identifier,
        // because BM_QueueDirectly dereferences it without a check.
        layers = mirelo::ORVVersionControlManager::flattenLayers(root);
    }
    mirelo::IBDocumentTarget target() const { return mirelo::ibDocumentTarget(plugin); }
};

Design& design() {
    static Design d;
    return d;
}

void BM_QueueDirectly(benchmark::State& state) {
    auto& d = design();
    for (auto _ : state) {
        state.PauseTiming();
        // Settles the batch of the previous iteration with the clock stopped. On the first pass
        // there may be none, and then the loop inside does nothing.
        d.document->answer();
        plat::RunLoop::drain();
        state.ResumeTiming();
        {
            // The transaction lives only in this block, so it has ended by the time the run loop
            // is drained below.
            auto transaction = d.target().openTransaction(true);
            for (const auto& layer : d.layers) {
                auto proxy = std::make_shared<mirelo::AXIBViewProxy>(*layer->identifier);
                transaction->commands.push_back(std::make_shared<mirelo::FindViewWithAccessibilityIdentifierAXIBCommand>(
                    *layer->identifier, [proxy](const std::optional<std::string>& id) {
                        if (id) proxy->setId(*id);
                    }));
                // These go through the active service, while the find above is added to the
                // transaction by name, so the order of one find and then four queries relies on
                // the open transaction being the active one.
                for (int i = 0; i < kPanelsPerLayer; ++i) queueAlphaQuery(proxy, [](bool) {});
            }
        }
        plat::RunLoop::drain();
    }
}
BENCHMARK(BM_QueueDirectly)->Unit(benchmark::kMillisecond);

void BM_FindConflicts(benchmark::State& state) {
    auto& d = design();
    auto manager = std::make_shared<mirelo::ORVVersionControlManager>(d.root, nullptr, d.panel, d.plugin);
    // The reference may already have sent batches to the same document, so only the growth from
    // here on is checked.
    const std::size_t before = d.document->sent;
    std::int64_t runs = 0;
    for (auto _ : state) {
        auto result = manager->findConflicts(d.layers);
        benchmark::DoNotOptimize(result);
        // Part of the measured time, as in BM_QueueDirectly, so that both figures include the work
        // left on the run loop.
        plat::RunLoop::drain();
        ++runs;
        // The checks' answers come later, from the batch: not part of the figure.
        state.PauseTiming();
        // Answering here settles this run's checks, so the next iteration starts with none of them
        // pending.
        d.document->answer();
        plat::RunLoop::drain();
        state.ResumeTiming();
    }
    // For 1,000 layers and 3 runs the growth must be 3 * 1,000 * 5 = 15,000. Fewer or more
    // commands would mean the two sides did not queue the same work.
    if (d.document->sent - before != std::size_t(runs) * std::size_t(layerCount * (1 + kPanelsPerLayer)))
        state.SkipWithError("detection did not queue one find and four queries per layer");
}
BENCHMARK(BM_FindConflicts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // --layers= is taken out here and the rest passed on, with the program's name still first as
    // Initialize expects.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Anything below 10 is raised to 10, including text that is not a number, which reads as
        // 0.
        if (a.rfind("--layers=", 0) == 0)
            layerCount = std::max(10, std::atoi(argv[i] + 9));
        else
            rest.push_back(argv[i]);
    }
    // Initialize removes the flags it knows and lowers the count it is given, so it needs a
    // variable of its own.
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    // Set up ahead of the design and kept until main returns, so building the design and all the
    // runs, including those of printRatio, happen under this clock.
    plat::ManualClock::Scope clock;
    (void)design();  // the window and the design are made before any timing
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_FindConflicts", "BM_QueueDirectly",
                        "conflict detection up to its queued batch / the same commands queued directly; target <= 2");
    benchmark::Shutdown();
    return 0;
}
