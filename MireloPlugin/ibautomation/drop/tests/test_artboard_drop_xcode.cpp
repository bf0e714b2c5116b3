// An artboard dropped onto a storyboard in the simulated Xcode: the drop's views are labelled by
// one batch, or, when the import is cancelled, Edit › Undo takes the drop back.
#include <gtest/gtest.h>

#include "ibautomation/document/tests/DocumentTest.h"
#include "ibautomation/drop/ORVArtboardManager.h"
#include "ibautomation/drop/tests/IBHostDoubles.h"

namespace {

using namespace ibhost_test;
using orvtest::desktop::IBSceneObject;

// Takes the real importer's place through makeImporter. applyAssets does nothing, so no write can
// come from it, and the exception from applyTexts is what makes the import fail.
class CancelledImport : public mirelo::ArtboardImporter {
public:
    void applyAssets(const std::vector<mirelo::DroppedView>&) override {}
    void applyTexts(const std::vector<mirelo::DroppedView>&) override { throw std::runtime_error("font window closed"); }
};

class ArtboardDropXcodeTest : public ibdocument_test::DocumentTest {
protected:
    void SetUp() override {
        openStoryboard("12.5");
        // Interface Builder gives the dropped views the labels the drag carried.
        ASSERT_TRUE(board->dropViews("View-1", {IBSceneObject{"Img-d-1", "Image View", "drop-1", {{110, 200}, {60, 60}}, {}},
                                                IBSceneObject{"Lbl-d-2", "Label", "drop-2", {{110, 300}, {120, 20}}, {}}}));
        // The plugin's service and the board act on the same simulated window, so what a batch
        // writes can be read back from the board.
        plugin = std::make_shared<HostPlugin>(std::make_shared<mirelo::AXIDEService>(window));
        manager = std::make_shared<mirelo::ORVArtboardManager>(nullptr, plugin);
        manager->isArtboardMode = true;
        // The keys must equal the labels given to dropViews above: "drop-1" is the only link
        // between the view Img-d-1 and the layer Logo.
        manager->layerIds.set("drop-1", logo);
        manager->layerIds.set("drop-2", caption);
    }
    bool shown(const std::string& id) { return board->object(id).has_value(); }

    std::shared_ptr<HostPlugin> plugin;
    std::shared_ptr<mirelo::ORVArtboardManager> manager;
    mirelo::LayerPtr logo = namedLayer("Logo", "l1", "asset");
    mirelo::LayerPtr caption = namedLayer("Caption", "l2", "textLayer");
};

TEST_F(ArtboardDropXcodeTest, TheDroppedViewsTakeTheirLayersNames) {
    manager->dropArtboard();
    // The labels are written by a batch, so the board is read only after it has run.
    waitForBatches();
    // Stops the test here if a view is gone, because the lines below dereference the optional
    // without checking it.
    ASSERT_TRUE(shown("Img-d-1") && shown("Lbl-d-2"));
    EXPECT_EQ(board->object("Img-d-1")->label, "Logo");
    EXPECT_EQ(board->object("Lbl-d-2")->label, "Caption");
}

TEST_F(ArtboardDropXcodeTest, ACancelledImportUndoesTheDropAndSendsNothing) {
    manager->makeImporter = [] { return std::make_shared<CancelledImport>(); };
    // A copy taken before the drop, so that the lines left by SetUp are not judged.
    const auto before = journal();
    manager->dropArtboard();
    waitForBatches();
    EXPECT_FALSE(shown("Img-d-1"));
    EXPECT_FALSE(shown("Lbl-d-2"));
    EXPECT_TRUE(shown("Lbl-1")) << "only the drop is undone";
    auto after = journal();
    // Cuts off the old lines by count, which relies on the journal only growing: with 3 lines
    // before and 5 after, the last 2 remain.
    after.erase(after.begin(), after.begin() + std::ptrdiff_t(before.size()));
    EXPECT_EQ(std::count(after.begin(), after.end(), "undo"), 1);
    // A search limited to position 0 tests for a prefix, so a line that merely contains "write "
    // further on does not fail.
    for (const auto& line : after) EXPECT_EQ(line.rfind("write ", 0), std::string::npos) << line;
}

}  // namespace
