// Finishing an artboard dropped onto Interface Builder: what one drop queues, and the undo of
// Xcode's drop when the import is cancelled.
#include <gtest/gtest.h>

#include "foundation/Notification.h"
#include "ibautomation/IdentificationCommands.h"
#include "ibautomation/commands/ColourCommands.h"
#include "ibautomation/commands/ImageCommands.h"
#include "ibautomation/drop/ORVArtboardManager.h"
#include "ibautomation/drop/tests/IBHostDoubles.h"
#include "ibautomation/tests/IBAutomationTest.h"
#include "overlays/OverlayWindowController.h"

namespace {

using namespace ibhost_test;
using mirelo::ORVArtboardManager;

// Applies assets and texts as the import coordinator would, one command per view, or gives up
// as a user closing the import window does.
class ScriptedImporter : public mirelo::ArtboardImporter {
public:
    // Reads the layer's name unconditionally, so an asset layer dropped in these tests must have
    // one.
    void applyAssets(const std::vector<mirelo::DroppedView>& views) override {
        // Throws before touching a view, so a cancelled step adds no command of its own. The
        // exception is how dropArtboard learns of the cancel.
        if (cancelAssets) throw std::runtime_error("asset import window closed");
        for (const auto& view : views) view.first->setAsset(*view.second->name, {});
    }
    void applyTexts(const std::vector<mirelo::DroppedView>& views) override {
        if (cancelTexts) throw std::runtime_error("font import window closed");
        for (const auto& view : views) view.first->setTextColor(plat::Color::black(), {});
    }
    bool cancelAssets = false, cancelTexts = false;
};

// What a command is, in a word or two.
std::string describeDropCommand(const mirelo::AXIBCommandPtr& command) {
    // The casts are tried in turn, and a type not listed falls through to its class name; that is
    // why the text colour step appears as SetTextColorAXIBCommand in the expected lists.
    if (auto find = std::dynamic_pointer_cast<mirelo::FindViewWithExplicitLabelAXIBCommand>(command))
        return "find " + find->label;
    if (auto label = std::dynamic_pointer_cast<mirelo::SetExplicitLabelAXIBCommand>(command))
        return "label '" + label->label + "'";
    if (auto panel = std::dynamic_pointer_cast<mirelo::SetAccessibilityIdentifierAXIBCommand>(command))
        return "panel " + panel->identifier;
    if (auto asset = std::dynamic_pointer_cast<mirelo::SetAssetAXIBCommand>(command)) return "asset " + asset->assetName;
    return command->className();
}

// Wires a manager to doubles: the plugin hands out the service, the service shows the document,
// and the document keeps each batch sent to it. Commands are not run, so the tests read the queue
// itself.
class ArtboardDropTest : public ibautomation_test::IBAutomationTest {
protected:
    void SetUp() override {
        auto window = open("12.5");
        document = std::make_shared<KeepingIBDocument>(*plat::URL::fromString("file:///tmp/Main.storyboard"),
                                                       std::make_shared<mirelo::AXIDEService>(window));
        service->shown = document;
        // The panel holds the plugin weakly; the fixture's own member keeps it alive.
        panel->plugin = plugin;
        // Every layer shows the same sections: a colour section that applies itself, then its
        // image and size panels; a section that only holds panels: text, border and a shadow
        // panel that cannot apply.
        panel->sectionsFor = [this](const mirelo::LayerPtr&) {
            return std::vector<mirelo::IBInspectorSection>{
                {made("Fill"), {made("Image", true), made("Size")}},
                {nullptr, {made("Text", true), made("Border"), made("Shadow", false, false)}}};
        };
        manager = std::make_shared<ORVArtboardManager>(panel, plugin);
        // The importer is looked up when the drop asks for it, so flags a test sets after SetUp
        // still count.
        manager->makeImporter = [this] { return importer; };
    }
    // The flag is shared by the whole process, so a test that leaves it true would block the drops
    // of the next one.
    void TearDown() override { mirelo::isRunningIBCommands() = false; }

    std::shared_ptr<JournalPanel> made(const std::string& name, bool imageOrText = false, bool appliable = true) {
        auto p = std::make_shared<JournalPanel>(name, journal);
        p->imageOrText = imageOrText;
        p->appliable = appliable;
        return p;
    }
    // Two dropped layers: an asset named "Logo" and a text layer without a name.
    void dropTwoLayers() {
        // dropArtboard uses up both the mode and the map, so this must be called again before
        // every drop. The order of insertion counts too: drop-1 is found first, and drop-2 is the
        // last label, the one a cancelled import checks.
        manager->isArtboardMode = true;
        manager->layerIds.set("drop-1", logo);
        manager->layerIds.set("drop-2", caption);
    }
    std::vector<std::string> described(const KeepingIBDocument::Batch& batch) {
        std::vector<std::string> lines;
        for (const auto& command : batch.commands) lines.push_back(describeDropCommand(command));
        return lines;
    }

    std::shared_ptr<KeepingIBDocument> document;
    // Must stay above plugin, whose initialiser reads it; members are initialised in the order
    // they are declared.
    std::shared_ptr<ShownDocumentService> service = std::make_shared<ShownDocumentService>();
    std::shared_ptr<HostPlugin> plugin = std::make_shared<HostPlugin>(service);
    std::shared_ptr<ListedPreviewPanel> panel = std::make_shared<ListedPreviewPanel>();
    std::shared_ptr<ScriptedImporter> importer = std::make_shared<ScriptedImporter>();
    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<ORVArtboardManager> manager;
    mirelo::LayerPtr logo = namedLayer("Logo", "l1", "asset");
    // Without a name the caption is expected to get an empty explicit label, not its identifier.
    mirelo::LayerPtr caption = namedLayer(std::nullopt, "l2", "textLayer");
};

// The mode is switched off even with nothing to do, and not so much as an empty batch reaches the
// document.
TEST_F(ArtboardDropTest, AnEmptyMapOpensNoTransaction) {
    manager->isArtboardMode = true;
    manager->dropArtboard();
    EXPECT_FALSE(manager->isArtboardMode);
    EXPECT_TRUE(document->takeBatches().empty());
    EXPECT_TRUE(panel->shown.empty());
}

TEST_F(ArtboardDropTest, OneBatchFindsImportsThenLabelsAndAppliesEachViewButNeverItsImageOrTextPanel) {
    dropTwoLayers();
    int selectionChanges = 0;
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        mirelo::kLayerSelectionDidChangeNotification, nullptr, nullptr,
        [&](const plat::Notification&) { ++selectionChanges; });
    manager->dropArtboard();
    // Removed before the checks, because the observer refers to a local counter and must not
    // outlive the test, even if an ASSERT returns early.
    plat::NotificationCenter::defaultCenter().removeObserver(token);

    // Taking moves the batches out, so the check after the second drop sees only what that drop
    // added.
    auto batches = document->takeBatches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_FALSE(batches[0].readonly);
    // Border comes first although its section is listed second: panels of a section without a
    // panel of its own precede the colour section. Image and Text are left out as image or text
    // panels, Shadow because it cannot apply.
    const std::vector<std::string> perView{"panel Border", "panel Fill", "panel Size"};
    std::vector<std::string> expected{"find drop-1", "find drop-2", "asset Logo", "SetTextColorAXIBCommand",
                                      "label 'Logo'"};
    expected.insert(expected.end(), perView.begin(), perView.end());
    expected.push_back("label ''");
    expected.insert(expected.end(), perView.begin(), perView.end());
    EXPECT_EQ(described(batches[0]), expected);

    // The label and panel commands act on the view the find command of the same label finds.
    auto find = std::dynamic_pointer_cast<mirelo::FindViewWithExplicitLabelAXIBCommand>(batches[0].commands[1]);
    // The batch holds two finds, two import commands, then a label and three panels per view.
    // Index 4 is therefore the logo's label and 4 + 1 + 3 = 8 the caption's, to match the
    // caption's find at index 1.
    auto label = std::dynamic_pointer_cast<mirelo::SetExplicitLabelAXIBCommand>(batches[0].commands[8]);
    // Answers the find by hand, as though it had run. The id then shows up through the label
    // command, which proves that both share one view proxy.
    find->callback(std::string("Lbl-found"));
    EXPECT_EQ(label->view->id(), "Lbl-found");

    EXPECT_EQ(panel->shown, (std::vector<mirelo::LayerPtr>{logo, caption}));
    // One notification for each layer dropped.
    EXPECT_EQ(selectionChanges, 2);
    EXPECT_FALSE(manager->isArtboardMode);
    EXPECT_TRUE(manager->layerIds.empty());

    manager->dropArtboard();
    EXPECT_TRUE(document->takeBatches().empty()) << "a second call finds no labels";
}

TEST_F(ArtboardDropTest, ACancelledImportUndoesXcodesDropWhileTheLastLabelShowsAndSendsNothing) {
    struct Case {
        bool cancelAssets;
        int shownFor;
        int undos;
    };
    // The undos are the smaller of shownFor and 10. Shown for 3 checks, the label is undone three
    // times and the fourth check ends the loop; shown for 50, the limit of 10 stops it; not shown
    // at all, one check is made and nothing is undone.
    for (const Case& c : {Case{false, 3, 3}, Case{true, 50, 10}, Case{false, 0, 0}}) {
        SCOPED_TRACE(c.shownFor);
        document->itemShownFor = c.shownFor;
        // The cases share one fixture, so the counters and the recorded sleeps start afresh each
        // time.
        document->undos = 0;
        document->checkedLabels.clear();
        clock->clearSleeps();
        importer->cancelAssets = c.cancelAssets;
        // Texts are cancelled in every case. Where assets are not, the asset step has already
        // succeeded when the text step throws, and still nothing may be sent.
        importer->cancelTexts = true;
        dropTwoLayers();
        manager->dropArtboard();
        EXPECT_EQ(document->undos, c.undos);
        // One pause of 0.1 goes with each undo, so the case without undos has none.
        EXPECT_EQ(clock->sleeps(), std::vector<double>(std::size_t(c.undos), 0.1));
        // Each undo follows a check, and one more check finds the label gone unless the limit is
        // reached first: 4 checks for 3 undos, but 10 for 10.
        EXPECT_EQ(document->checkedLabels, std::vector<std::string>(std::size_t(std::min(c.undos + 1, 10)), "drop-2"));
        EXPECT_TRUE(document->takeBatches().empty());
        EXPECT_TRUE(panel->shown.empty()) << "no panel is applied";
    }
}

TEST_F(ArtboardDropTest, NothingIsQueuedWithoutAnInterfaceBuilderDocumentOrWhileABatchRuns) {
    const auto codeDocument = std::make_shared<mirelo::AXCodeDocument>(*plat::URL::fromString("file:///tmp/View.swift"), nullptr);
    const std::vector<std::function<void()>> situations{
        [&] { manager->plugin.reset(); },
        [&] { service->shown = codeDocument; },
        [&] { service->shown = nullptr; },
        [&] { mirelo::isRunningIBCommands() = true; },
    };
    // Each situation spoils one condition just before its drop, and the end of the loop restores
    // all of them so that the next one is tested alone.
    for (std::size_t i = 0; i < situations.size(); ++i) {
        SCOPED_TRACE(i);
        situations[i]();
        dropTwoLayers();
        manager->dropArtboard();
        // A refused drop must still leave the manager reset, or the old labels would be carried
        // into the next drop.
        EXPECT_FALSE(manager->isArtboardMode);
        EXPECT_TRUE(manager->layerIds.empty());
        EXPECT_TRUE(document->takeBatches().empty());
        manager->plugin = plugin;
        service->shown = document;
        mirelo::isRunningIBCommands() = false;
    }
}

TEST_F(ArtboardDropTest, WithoutImporterOrPreviewPanelTheViewsAreStillLabelled) {
    // The factory is present but yields a null importer, so the import step has to be skipped, not
    // called.
    manager->makeImporter = [] { return std::shared_ptr<mirelo::ArtboardImporter>(); };
    manager->previewPanelController = nullptr;
    dropTwoLayers();
    manager->dropArtboard();
    auto batches = document->takeBatches();
    ASSERT_EQ(batches.size(), 1u);
    // The finds stay because the label commands need the views they locate; asset, text and panel
    // commands drop out.
    EXPECT_EQ(described(batches[0]),
              (std::vector<std::string>{"find drop-1", "find drop-2", "label 'Logo'", "label ''"}));
}

}  // namespace
