/*
 * Checks how scene positions get from the canvas into an archive. The first half reads a simulated
 * canvas with readCanvasSceneFrames, which reports the zoom and the scene frames moved so that
 * their top left corner is the origin. The second half hands such a geometry, written by hand and
 * without a window, to placeObjectsWithoutCanvasPosition. That call divides canvas distances by a
 * scale, measured from scenes that remember a position or else a default one, and stores the
 * result for scenes that have none.
 */
#include <cmath>

#include "Marionet/XCEditorGroup.h"
#include "ibautomation/AXIBDocumentError.h"
#include "ibautomation/document/CanvasPositions.h"
#include "ibautomation/document/tests/DocumentTest.h"

namespace ibdocument_test {
namespace {

// The number before the percent sign is divided by 100, with blanks ignored: "12.5 %" gives 0.125.
// Text without a number, "nan%" and a negative value fall back to 1, which matters because
// positions are later divided by this factor.
TEST(CanvasZoom, TitlesAsFactors) {
    const std::vector<std::pair<std::string, double>> cases{
        {"50%", 0.5}, {"100 %", 1.0}, {"abc", 1.0}, {" \t200%\t", 2.0}, {"", 1.0}, {"%", 1.0}, {"nan%", 1.0},
        {"-50%", 1.0}, {"12.5 %", 0.125}};
    for (const auto& [title, factor] : cases) EXPECT_DOUBLE_EQ(mirelo::canvasZoomFactor(title), factor) << title;
}

class CanvasPositionsTest : public DocumentTest {};

TEST_F(CanvasPositionsTest, ScenesAreReadNormalisedWithTheZoom) {
    openStoryboard();
    release->scaleMenuButton->set("AXTitle", "50%");
    // A stray element without an identifier and one with a rectangle of another kind are skipped.
    release->layoutArea->addChild("AXGroup")->setFrame({{10, 10}, {5, 5}});
    release->layoutArea->addChild("AXGroup", {{"AXIdentifier", "odd"}, {"AXFrame", "not a rect"}});
    const auto geometry = mirelo::readCanvasSceneFrames(*window->editorGroup()->canvas());
    // The zoom is reported beside the frames and not applied to them: at 50 % both scenes still
    // measure 375 by 667.
    EXPECT_DOUBLE_EQ(geometry.zoomFactor, 0.5);
    ASSERT_EQ(geometry.frames.size(), 2u);
    // The origin is the top left of the real scenes, (100, 50). Had the stray group at (10, 10)
    // counted, VC-1 would stand at (90, 40).
    EXPECT_EQ(geometry.frames.at("VC-1"), (plat::Rect{{0, 0}, {375, 667}}));
    EXPECT_EQ(geometry.frames.at("VC-2"), (plat::Rect{{500, 217}, {375, 667}}));
}

TEST_F(CanvasPositionsTest, HalvesRoundAwayFromZeroBeforeTheOriginIsTaken) {
    openStoryboard();
    for (const auto& child : release->layoutArea->children()) child->removeFromParent();
    release->layoutArea->addChild("AXGroup", {{"AXIdentifier", "a"}})->setFrame({{10.5, -3.5}, {99.5, 20.4}});
    release->layoutArea->addChild("AXGroup", {{"AXIdentifier", "b"}})->setFrame({{20.4, 7.5}, {1, 1}});
    const auto geometry = mirelo::readCanvasSceneFrames(*window->editorGroup()->canvas());
    // The origin (10.5, -3.5) rounds to (11, -4), and the size (99.5, 20.4) to (100, 20).
    EXPECT_EQ(geometry.frames.at("a"), (plat::Rect{{0, 0}, {100, 20}}));
    // (20.4, 7.5) rounds to (20, 8), and less (11, -4) that is (9, 12). Subtracting before
    // rounding would give (9.9, 11) and so (10, 11).
    EXPECT_EQ(geometry.frames.at("b"), (plat::Rect{{9, 12}, {1, 1}}));
}

TEST_F(CanvasPositionsTest, ACanvasWithoutLayoutAreaIsScrollAreaNotFound) {
    openStoryboard();
    // The canvas element itself stays and is still found; just the layout area inside it is gone.
    // The failure is both thrown and logged.
    release->layoutArea->removeFromParent();
    try {
        mirelo::readCanvasSceneFrames(*window->editorGroup()->canvas());
        FAIL() << "no layout area";
    } catch (const mirelo::AXIBDocumentError& e) {
        EXPECT_EQ(e.errorCase(), mirelo::AXIBDocumentError::Case::scrollAreaNotFound);
    }
    EXPECT_EQ(logged("Couldn't get layoutArea"), 1u);
}

plat::Value controllerIn(const mirelo::IBObjectContainer& container, const std::string& id) {
    return container.objectForObjectID(id);
}

TEST(CanvasPlacement, DefaultFactorsPlaceUnplacedScenesAndLeavePlacedOnesAlone) {
    // One remembered position is not enough to measure a scale, which takes the distance between
    // two scenes, so the defaults apply.
    auto container = containerOfScenes(twoScenes(), {"VC-1"});
    mirelo::CanvasSceneGeometry geometry;
    geometry.frames = {{"VC-1", {{0, 0}, {375, 667}}}, {"VC-2", {{500, 217}, {375, 667}}}};
    mirelo::placeObjectsWithoutCanvasPosition(*container, geometry);
    // The expected point works out to default factors of 500 / 800 = 0.625 across and 217 / 200 =
    // 1.085 down.
    EXPECT_EQ(container->persistedLastKnownCanvasPositionForObject(controllerIn(*container, "VC-2")),
              (plat::Point{800, 200}));
    EXPECT_EQ(container->persistedLastKnownCanvasPositionForObject(controllerIn(*container, "VC-1")),
              (plat::Point{160, 80}))
        << "a remembered position is never moved";

    // At 50 % the canvas shows everything at half size.
    auto zoomed = containerOfScenes(twoScenes(), {});
    // The same canvas distances now stand for twice the real ones: 500 / (0.625 * 0.5) = 1600, and
    // 200 becomes 400.
    geometry.zoomFactor = 0.5;
    mirelo::placeObjectsWithoutCanvasPosition(*zoomed, geometry);
    EXPECT_EQ(zoomed->persistedLastKnownCanvasPositionForObject(controllerIn(*zoomed, "VC-2")),
              (plat::Point{1600, 400}));
    EXPECT_EQ(zoomed->persistedLastKnownCanvasPositionForObject(controllerIn(*zoomed, "VC-1")), (plat::Point{0, 0}));
}

// Scenes in groups of one controller each.
std::shared_ptr<mirelo::IBObjectContainer> groupedContainer(const std::vector<std::pair<std::string, std::optional<plat::Point>>>& scenes) {
    auto container = mirelo::IBObjectContainer::init();
    for (const auto& [id, position] : scenes) {
        auto controller = std::make_shared<mirelo::IBUIViewController>();
        controller->setClassName("IBUIViewController");
        auto record = container->addObject(plat::Value(controller), id, container->rootObject());
        // A scene with a position serves as a measuring point; one without is left for the
        // placement to fill in.
        if (position) container->setPersistedLastKnownCanvasPosition(*position, plat::Value(controller));
        addSceneGroup(*container, {plat::Value(record)});
    }
    return container;
}

TEST(CanvasPlacement, WithoutGroupsOnlyTheFirstTopObjectCounts) {
    auto container = mirelo::IBObjectContainer::init();
    for (const char* id : {"A", "B"}) {
        auto controller = std::make_shared<mirelo::IBUIViewController>();
        controller->setClassName("IBUIViewController");
        // The record is not put in a group, so the container has no group records. B has a frame
        // in the geometry and still gets no position.
        container->addObject(plat::Value(controller), id, container->rootObject());
    }
    mirelo::CanvasSceneGeometry geometry;
    geometry.frames = {{"A", {{0, 0}, {10, 10}}}, {"B", {{500, 217}, {10, 10}}}};
    mirelo::placeObjectsWithoutCanvasPosition(*container, geometry);
    EXPECT_EQ(container->persistedLastKnownCanvasPositionForObject(container->objectForObjectID("A")), (plat::Point{0, 0}));
    EXPECT_FALSE(container->persistedLastKnownCanvasPositionForObject(container->objectForObjectID("B")));
}

TEST(CanvasPlacement, GroupsGiveOneSceneEachAndMeasuredScenesTheScale) {
    auto container = groupedContainer({{"A", plat::Point{0, 0}}, {"B", plat::Point{1000, 500}}, {"C", std::nullopt}});
    mirelo::CanvasSceneGeometry geometry;
    geometry.frames = {{"A", {{0, 0}, {10, 10}}}, {"B", {{500, 1000}, {10, 10}}}, {"C", {{250, 100}, {10, 10}}}};
    mirelo::placeObjectsWithoutCanvasPosition(*container, geometry);
    // sx = 500 / 1000, sy = 1000 / 500.
    EXPECT_EQ(container->persistedLastKnownCanvasPositionForObject(container->objectForObjectID("C")),
              (plat::Point{500, 50}));
}

TEST(CanvasPlacement, MeasuredScenesSharingAnAxisKeepThatAxisFinite) {
    // A and B remember the same x and share the same canvas x, so measuring across would divide 0
    // by 0.
    auto container = groupedContainer({{"A", plat::Point{40, 0}}, {"B", plat::Point{40, 500}}, {"C", std::nullopt}});
    mirelo::CanvasSceneGeometry geometry;
    geometry.frames = {{"A", {{0, 0}, {10, 10}}}, {"B", {{0, 1000}, {10, 10}}}, {"C", {{500, 100}, {10, 10}}}};
    mirelo::placeObjectsWithoutCanvasPosition(*container, geometry);
    const auto placed = container->persistedLastKnownCanvasPositionForObject(container->objectForObjectID("C"));
    ASSERT_TRUE(placed);
    EXPECT_TRUE(std::isfinite(placed->x) && std::isfinite(placed->y));
    // Across, 500 / 0.625 = 800, without the 40 that A and B remember being added; down, the
    // measured factor is 1000 / 500 = 2 and 100 / 2 = 50.
    EXPECT_EQ(*placed, (plat::Point{800, 50})) << "the default x factor, the measured y factor";
}

}  // namespace
}  // namespace ibdocument_test
