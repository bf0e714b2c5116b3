// A closed design leaves nothing of itself in memory. Its layers live in one arena of the design's
// own, which stays while any layer is held (model/Layer.h): once another design replaces it in the
// window, the canvas, the layers outline, the library's layer search and the preview panel's
// inspector must have let go of every layer they were given.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "assets/library/ORVLibraryController.h"
#include "assets/library/ORVLibrarySearchViewController.h"
#include "model/LayerSlab.h"
#include "testing/screens/DesignPage.h"
#include "ui/Controls.h"
#include "viewer/LayersTreeController.h"

using namespace mirelo;

TEST(DesignMemory, AClosedDesignsArenaIsFreedOnceTheWindowLetsGoOfItsLayers) {
    const std::size_t before = LayerSlab::live();
    // The root alone is watched: a weak pointer to a layer made in the arena keeps the arena (the
    // layer's count shares its memory).
    std::weak_ptr<Layer> firstRoot;
    {
        // The fixture design "d1" with more layers than its two squares, opened as the user opens it.
        orvtest::DesignPage page({"--text", "--shape", "--group"});
        ASSERT_TRUE(page.ready()) << page.session->failure();
        auto& content = *page.content;
        ASSERT_TRUE(content.rootLayer && content.rootLayer->layers.size() >= 2);
        firstRoot = content.rootLayer;
        EXPECT_EQ(LayerSlab::live(), before + 1);

        // The canvas: the pointer over the red square, a click on it (its inspector shows), a
        // shift-click on the blue one (the distance between them and both selected).
        plat::Application::shared().sendEvent(plat::Event::mouse(
            plat::EventType::MouseMoved, page.image->convertPointToWindow({50, 50}), page.window, 0));
        page.click({50, 50});
        ASSERT_EQ(page.image->chosenLayers.size(), 1u);
        page.click({150, 50}, plat::ModifierFlags::Shift);
        ASSERT_EQ(page.image->chosenLayers.size(), 2u);
        page.click({50, 50});

        // The layers outline: every group open, a row chosen.
        auto tree = std::dynamic_pointer_cast<LayersTreeController>(content.layersTreeView());
        ASSERT_TRUE(tree);
        auto outline = tree->outlineView.lock();
        ASSERT_TRUE(outline);
        outline->reloadData();
        outline->expandItem(nullptr, true);
        ASSERT_GE(outline->numberOfRows(), 2);
        outline->selectRowIndexes({1}, false);

        // The library's Layers tab and a search typed into its field.
        ASSERT_TRUE(page.showLayersTab());
        auto library = std::dynamic_pointer_cast<ORVLibraryController>(content.libraryController());
        ASSERT_TRUE(library && library->librarySearchViewController);
        auto field = library->librarySearchViewController->librarySearchField.lock();
        ASSERT_TRUE(field);
        field->setStringValue("e");
        library->librarySearchViewController->controlTextDidChange(*field);
        page.session->advance(0.5);
        EXPECT_FALSE(firstRoot.expired());

        // Another design in the same window: the first is closed.
        ASSERT_TRUE(viewertest::writeFixtureDesign("d2"));
        auto second = std::make_shared<MireloBundleItem>();
        second->id = std::optional<std::string>("d2");
        second->bundle = std::optional<std::string>("d2");
        second->projectId = std::optional<std::string>("p1");
        content.openBundle(second);
        // The fixture's own view of the first design's canvas goes with it.
        page.image.reset();
        page.session->advance(0.5);
        EXPECT_TRUE(firstRoot.expired()) << "the closed design's root is still held";
        // The open design's arena alone: the closed design's count is back to none.
        EXPECT_EQ(LayerSlab::live(), before + 1) << "the closed design's arena is still alive";
    }
}
