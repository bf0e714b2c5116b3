// The design page's right-hand pane as a user sees it at more than one width: the library below
// the preview panel (its chosen row's band, its search field) and the inspector's sections, each
// panel's lines and controls within the pane, checked from the pictures.
#include <gtest/gtest.h>

#include <string>

#include "assets/library/ORVLibraryAssetsViewController.h"
#include "assets/library/ORVLibraryController.h"
#include "assets/library/ORVLibrarySearchViewController.h"
#include "assets/library/ORVLibraryViewController.h"
#include "testing/screens/DesignPage.h"
#include "testing/screens/ScreenPicture.h"

using namespace mirelo;
using orvtest::DesignPage;
using orvtest::describe;
using orvtest::ScreenPicture;

namespace {

// Gives the preview panel's pane this width and the canvas the rest, as a drag of the divider.
void widenPane(const DesignPage& page, double width) {
    auto split = page.content->splitView;
    split->setPosition(split->bounds().width() - width, 1);
}

}  // namespace

// The Assets list with the red square chosen, the pane widened and narrowed again: the chosen
// row's band and the search field reach the pane's right side at each width.
TEST(LibraryScreen, TheChosenRowsBandAndTheSearchFieldFollowThePanesWidth) {
    DesignPage page;
    ASSERT_TRUE(page.ready()) << page.session->failure();
    page.click({50, 50});
    auto library = std::dynamic_pointer_cast<ORVLibraryController>(page.content->libraryController());
    ASSERT_TRUE(library && library->librarySearchViewController && library->libraryViewController);
    auto field = library->librarySearchViewController->librarySearchField.lock();
    auto assets = std::dynamic_pointer_cast<ORVLibraryAssetsViewController>(
        library->libraryViewController->assetsViewController);
    auto table = assets ? assets->assetsTableView.lock() : nullptr;
    ASSERT_TRUE(field && table);
    ASSERT_EQ(table->selectedRow(), 0);
    for (double width : {600.0, 450.0}) {
        SCOPED_TRACE("a pane " + std::to_string(int(width)) + " wide");
        widenPane(page, width);
        ScreenPicture picture(*page.window, "library-" + std::to_string(int(width)));
        ASSERT_TRUE(picture.ok());
        const plat::Rect pane = picture.rectOf(*page.panel->view());
        EXPECT_NEAR(pane.width(), width, 0.5);
        auto chosen = table->viewAt(0, 0, false), other = table->viewAt(0, 1, false);
        ASSERT_TRUE(chosen && other);
        const plat::Rect row = picture.rectOf(*chosen), next = picture.rectOf(*other);
        EXPECT_NEAR(row.maxX(), pane.maxX(), 0.5) << describe(row);
        // Along the row's top, above its picture and texts, the band is all one can see.
        const double y = row.minY() + 2;
        const auto band = picture.colourAt({row.minX() + 2, y});
        EXPECT_FALSE(band == picture.colourAt({next.minX() + 2, next.minY() + 2})) << "no band under the chosen row";
        for (double x : {row.minX() + 270, row.maxX() - 2})
            EXPECT_TRUE(picture.colourAt({x, y}) == band) << "the band stops before " << x - pane.minX();

        const plat::Rect bar = picture.rectOf(*field->superview()), box = picture.rectOf(*field);
        EXPECT_NEAR(bar.maxX(), pane.maxX(), 0.5) << describe(bar);
        EXPECT_TRUE(picture.inside(box)) << describe(box);
        EXPECT_NEAR(box.maxX(), pane.maxX() - 8, 0.5) << describe(box);
        // Its right end is drawn there: the field's border against the bar.
        EXPECT_FALSE(picture.oneColour(plat::Rect(box.maxX() - 3, box.minY() + 2, 6, box.height() - 4)));
        EXPECT_TRUE(orvtest::reads(picture.text(box), "Search"));
    }
}
