// Conflict detection between the design in the viewer and the open storyboard or XIB.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "dispatch/Dispatch.h"
#include "foundation/Notification.h"
#include "ibautomation/IdentificationCommands.h"
#include "ibautomation/conflicts/ORVVersionControlManager.h"
#include "ibautomation/drop/tests/IBHostDoubles.h"
#include "ibautomation/tests/IBDocumentTest.h"

namespace {

using namespace ibhost_test;
using mirelo::ConflictList;
using mirelo::ORVVersionControlManager;

mirelo::LayerPtr layerTree(const std::string& name, std::vector<mirelo::LayerPtr> children = {},
                      std::optional<std::string> identifier = {}) {
    auto layer = namedLayer(name, std::move(identifier));
    layer->layers = std::move(children);
    return layer;
}

std::vector<std::string> layerNamesOf(const std::vector<mirelo::LayerPtr>& layers) {
    std::vector<std::string> names;
    for (const auto& layer : layers) names.push_back(*layer->name);
    return names;
}

TEST(ConflictLayers, ChildrenComeBeforeTheirParentsAndTheRootIsLeftOut) {
    auto root = layerTree("root", {layerTree("A", {layerTree("A1")}), layerTree("B")});
    EXPECT_EQ(layerNamesOf(ORVVersionControlManager::flattenLayers(root)), (std::vector<std::string>{"A1", "A", "B"}));
    EXPECT_TRUE(ORVVersionControlManager::flattenLayers(layerTree("alone")).empty());
}

// A result of detection, once the main queue has delivered it.
struct ConflictOutcome {
    bool arrived = false;
    ConflictList items;
};
std::shared_ptr<ConflictOutcome> collectConflicts(const mirelo::PromisePtr<ConflictList>& promise) {
    auto outcome = std::make_shared<ConflictOutcome>();
    promise->done([outcome](const ConflictList& items) {
        outcome->arrived = true;
        outcome->items = items;
    });
    return outcome;
}

class ConflictDetectionTest : public ibautomation_test::IBDocumentTest {
protected:
    void SetUp() override {
        panel->plugin = plugin;
        // Six checking panels named by their conflicts, and a font panel that does not check.
        panel->sectionsFor = [this](const mirelo::LayerPtr&) {
            return std::vector<mirelo::IBInspectorSection>{
                {nullptr, {checking("Opacity"), checking("Fill Color"), made("Font")}},
                {nullptr, {checking("Border"), checking("Shadow"), checking("Corner radius"), checking("Image")}}};
        };
    }
    std::shared_ptr<JournalPanel> made(const std::string& name) { return std::make_shared<JournalPanel>(name, journal); }
    std::shared_ptr<JournalPanel> checking(const std::string& name) {
        auto p = made(name);
        p->checking = true;
        p->alpha = 0.5;
        return p;
    }
    std::shared_ptr<ORVVersionControlManager> managerFor(const mirelo::LayerPtr& root) {
        return std::make_shared<ORVVersionControlManager>(root, canvas, panel, plugin);
    }
    // A document that keeps its batches, shown in a release's window.
    void showKeptDocument() {
        auto window = open("12.5");
        kept = std::make_shared<KeepingIBDocument>(*plat::URL::fromString("file:///tmp/Main.storyboard"),
                                                   std::make_shared<mirelo::AXIDEService>(window));
        service->shown = kept;
    }

    std::shared_ptr<KeepingIBDocument> kept;
    std::shared_ptr<ShownDocumentService> service = std::make_shared<ShownDocumentService>();
    std::shared_ptr<HostPlugin> plugin = std::make_shared<HostPlugin>(service);
    std::shared_ptr<ListedPreviewPanel> panel = std::make_shared<ListedPreviewPanel>();
    std::shared_ptr<ChosenCanvas> canvas = std::make_shared<ChosenCanvas>();
    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
};

TEST_F(ConflictDetectionTest, NoLayersNoPluginOrACodeDocumentGiveAnEmptyListAndNoCommands) {
    showKeptDocument();
    auto root = layerTree("root", {layerTree("A", {}, "a")});
    const std::vector<std::function<std::shared_ptr<ConflictOutcome>()>> runs{
        [&] { return collectConflicts(managerFor(layerTree("empty"))->findConflicts({})); },
        [&] {
            auto manager = managerFor(root);
            manager->plugin.reset();
            return collectConflicts(manager->findConflicts(ORVVersionControlManager::flattenLayers(root)));
        },
        [&] {
            service->shown = std::make_shared<mirelo::AXCodeDocument>(*plat::URL::fromString("file:///tmp/V.swift"), nullptr);
            return collectConflicts(managerFor(root)->findConflicts(ORVVersionControlManager::flattenLayers(root)));
        },
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        auto outcome = runs[i]();
        plat::RunLoop::drain();
        EXPECT_TRUE(outcome->arrived);
        EXPECT_TRUE(outcome->items.empty());
        for (const auto& batch : kept->takeBatches()) EXPECT_TRUE(batch.commands.empty());
    }
    EXPECT_TRUE(journal->empty());
}

TEST_F(ConflictDetectionTest, OneReadOnlyBatchChecksEachIdentifiedLayerAndEveryNoIsAConflictInPanelOrder) {
    showKeptDocument();
    auto a = layerTree("A", {}, "layer-a");
    auto b = layerTree("B");
    auto c = layerTree("C", {}, "layer-c");
    auto root = layerTree("root", {a, b, c});
    auto outcome = collectConflicts(managerFor(root)->findConflicts({a, b, c}));
    plat::RunLoop::drain();
    EXPECT_FALSE(outcome->arrived) << "the checks answer when the batch runs";

    auto batches = kept->takeBatches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(batches[0].readonly);
    const auto& commands = batches[0].commands;
    std::vector<std::string> kinds;
    for (const auto& command : commands) kinds.push_back(command->className());
    std::vector<std::string> perLayer{"FindViewWithAccessibilityIdentifierAXIBCommand"};
    perLayer.insert(perLayer.end(), 6, "GetAlphaAXIBCommand");
    std::vector<std::string> expected = perLayer;
    expected.insert(expected.end(), perLayer.begin(), perLayer.end());
    ASSERT_EQ(kinds, expected);
    EXPECT_EQ(std::dynamic_pointer_cast<mirelo::FindViewWithAccessibilityIdentifierAXIBCommand>(commands[7])->identifier,
              "layer-c");

    // The batch answers on its own thread: A differs in opacity, border and image (whose second
    // answer says it matches, too late), C only in its shadow.
    const std::vector<std::optional<double>> answers{0.4, 0.5, 0.7, 0.5, 0.5, std::nullopt,
                                                     0.5, 0.5, 0.5, 0.1, 0.5, 0.5};
    std::thread batch([&] {
        std::size_t next = 0;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (auto find = std::dynamic_pointer_cast<mirelo::FindViewWithAccessibilityIdentifierAXIBCommand>(commands[i])) {
                find->callback(i == 0 ? std::optional<std::string>("View-A") : std::nullopt);
                continue;
            }
            auto query = std::dynamic_pointer_cast<mirelo::GetAlphaAXIBCommand>(commands[i]);
            query->callback(answers[next++]);
            if (i == 6) query->callback(0.5);
        }
    });
    batch.join();
    ASSERT_TRUE(orvtest::pumpUntil([&] { return outcome->arrived; }, 10));

    std::vector<std::string> found;
    for (const auto& item : outcome->items) {
        auto proxy = std::dynamic_pointer_cast<mirelo::AXIBViewProxy>(item->view);
        found.push_back(*item->layer->name + " " + *item->conflictDescription + " " + proxy->id());
        EXPECT_FALSE(item->previewImage);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"A Opacity View-A", "A Border View-A", "A Image View-A",
                                               "C Shadow layer-c"}));
    // The viewer shows the last layer checked; B was never selected.
    EXPECT_EQ(canvas->current, c);
    EXPECT_EQ(panel->selected, c);
    EXPECT_EQ(panel->shown, (std::vector<mirelo::LayerPtr>{a, c}));
    EXPECT_FALSE(b->selected);
}

TEST_F(ConflictDetectionTest, SelectingTheRootAgainClearsTheLastMarkAndTellsTheOutline) {
    auto a = layerTree("A", {}, "layer-a");
    auto root = layerTree("root", {a});
    a->selected = true;
    canvas->current = a;
    panel->selected = a;
    int posted = 0;
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        mirelo::kLayerSelectionDidChangeNotification, nullptr, nullptr, [&](const plat::Notification&) { ++posted; });
    managerFor(root)->selectRootLayer();
    plat::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(a->selected, std::optional<bool>(false));
    EXPECT_EQ(canvas->current, root);
    EXPECT_EQ(panel->selected, root);
    EXPECT_EQ(posted, 1);
}

// Two views of a XIB carry two layers' identifiers as accessibility identifiers; one has the
// layer's opacity, one does not. The quick XML query answers without a cover.
TEST_F(ConflictDetectionTest, AgainstAXIBOpenInXcodeOnlyTheDifferentOpacityIsAConflict) {
    window = open("12.5");
    filePath = folder + "/Card.xib";
    std::ofstream(filePath, std::ios::binary) << R"(<?xml version="1.0" encoding="UTF-8"?>
<document type="com.apple.InterfaceBuilder3.CocoaTouch.XIB" version="3.0" targetRuntime="iOS.CocoaTouch">
    <objects>
        <view contentMode="scaleToFill" id="Top-vw-001">
            <subviews>
                <view alpha="0.5" contentMode="scaleToFill" id="Vw1-aa-001">
                    <accessibility key="accessibilityConfiguration" identifier="layer-same"/>
                </view>
                <view alpha="0.80000000000000004" contentMode="scaleToFill" id="Vw2-aa-002">
                    <accessibility key="accessibilityConfiguration" identifier="layer-other"/>
                </view>
            </subviews>
        </view>
    </objects>
</document>
)";
    ib = orvtest::desktop::InterfaceBuilderDocument::open(*release, filePath);
    int covers = 0;
    mirelo::AXIBDocument::setProcessingCoverFactory([&covers](std::shared_ptr<Marionet::XCIDEWindow>) {
        ++covers;
        return std::shared_ptr<mirelo::AXProcessingOverlay>();
    });
    plugin->service = std::make_shared<mirelo::AXIDEService>(window);
    panel->sectionsFor = [this](const mirelo::LayerPtr&) {
        return std::vector<mirelo::IBInspectorSection>{{nullptr, {checking("Opacity")}}};
    };
    auto same = layerTree("Same", {}, "layer-same");
    auto other = layerTree("Other", {}, "layer-other");
    auto outcome = collectConflicts(managerFor(layerTree("root", {same, other}))->findConflicts({same, other}));
    waitForBatches();
    ASSERT_TRUE(orvtest::pumpUntil([&] { return outcome->arrived; }, 10));
    ASSERT_EQ(outcome->items.size(), 1u);
    EXPECT_EQ(outcome->items[0]->layer, other);
    EXPECT_EQ(*outcome->items[0]->conflictDescription, "Opacity");
    EXPECT_EQ(std::dynamic_pointer_cast<mirelo::AXIBViewProxy>(outcome->items[0]->view)->id(), "Vw2-aa-002");
    EXPECT_EQ(covers, 0);
}

}  // namespace
