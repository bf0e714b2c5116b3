// Outlines as the platform draws them, checked from the pictures: a disclosure triangle beside each
// expandable row and each level's names one indent further in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "assets/library/ORVLibraryLayersViewController.h"
#include "testing/screens/DesignPage.h"
#include "testing/screens/ScreenPicture.h"

using namespace mirelo;
using orvtest::DesignPage;
using orvtest::describe;
using orvtest::reads;
using orvtest::ScreenPicture;

namespace {

// A rect of the view's own coordinates in the picture's points from its top left.
plat::Rect inPicture(const plat::Window& window, const plat::View& view, const plat::Rect& r) {
    const plat::Rect at = view.convertRectTo(r, nullptr);
    return plat::Rect(at.x(), window.frame().height() - at.maxY(), at.width(), at.height());
}

}  // namespace

// The Layers tab of a design with the group "Header" (holding "Ribbon") beside the text layer
// "Welcome", the group expanded: its triangle points down in its place, and "Ribbon" is read one
// level further in than "Welcome".
TEST(LibraryScreen, TheLayersTabShowsAGroupsTriangleAndItsChildOneLevelIn) {
    DesignPage page({"--text", "--group"});
    ASSERT_TRUE(page.ready()) << page.session->failure();
    auto outline = page.showLayersTab();
    ASSERT_TRUE(outline);
    auto rowNamed = [&](const std::string& name) {
        for (long r = 0; r < outline->numberOfRows(); ++r) {
            auto layer = std::dynamic_pointer_cast<Layer>(outline->itemAtRow(r));
            if (layer && layer->name && *layer->name == name) return r;
        }
        return -1L;
    };
    ASSERT_GE(rowNamed("Header"), 0);
    outline->expandItem(outline->itemAtRow(rowNamed("Header")));
    page.session->pump();
    const long group = rowNamed("Header"), child = rowNamed("Ribbon"), leaf = rowNamed("Welcome");
    ASSERT_TRUE(group >= 0 && child == group + 1 && leaf >= 0) << group << " " << child << " " << leaf;

    ScreenPicture picture(*page.window, "library-layers-group");
    ASSERT_TRUE(picture.ok());
    // The triangle: drawn in its place beside the group's row, its grey at the place's middle.
    const plat::Rect place = inPicture(*page.window, *outline, outline->frameOfOutlineCellAtRow(group));
    ASSERT_TRUE(picture.inside(place)) << describe(place);
    EXPECT_FALSE(picture.oneColour(place)) << "no triangle at " << describe(place);
    const auto grey = picture.colourAt({place.midX(), place.midY()});
    EXPECT_LT(std::abs(int(grey.r) - 115), 20) << int(grey.r) << "," << int(grey.g) << "," << int(grey.b);
    EXPECT_TRUE(reads(picture.text(inPicture(*page.window, *outline, outline->rectOfRow(group))), "Header"));
    // The child's name starts at least 12 points right of where the top leaf's name starts.
    auto welcome = std::dynamic_pointer_cast<ORVLibraryLayerCellView>(outline->viewAt(0, leaf, false));
    ASSERT_TRUE(welcome && welcome->nameLabel.lock());
    const double leafName = picture.rectOf(*welcome->nameLabel.lock()).minX();
    plat::Rect childRow = inPicture(*page.window, *outline, outline->rectOfRow(child));
    childRow = plat::Rect(leafName + 12, childRow.minY(), childRow.maxX() - leafName - 12, childRow.height());
    const auto text = picture.text(childRow);
    ASSERT_TRUE(text) << "tesseract did not run";
    EXPECT_TRUE(reads(text, "Ribbon")) << "read right of " << describe(childRow) << ": " << *text;
}
