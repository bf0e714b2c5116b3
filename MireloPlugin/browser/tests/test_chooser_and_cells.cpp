// The sort chooser, the search field's recents and count, and the projects window drawn to PNG
// by the ui stand-in and read back by ImageMagick.
#include <gtest/gtest.h>

#include "browser/CountItemSearchField.h"
#include "browser/ProjectCellView.h"
#include "browser/ProjectsListController.h"
#include "browser/SummaryChooser.h"
#include "browser/tests/BrowserRecorders.h"
#include "common/BaseControls.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "ui/Window.h"

using namespace mirelo;
using namespace browsertest;

namespace {

std::string title(const ORVSummaryChooserController& chooser) { return chooser.sortingButton->attributedTitle().string(); }

std::vector<std::string> titles(const plat::Menu& menu) {
    std::vector<std::string> out;
    // Separators have no title worth comparing, so they are written as "---" and the test sees
    // their place.
    for (const auto& item : menu.items()) out.push_back(item->isSeparatorItem() ? "---" : item->title());
    return out;
}

struct SortRecorder : ORVSummaryChooserControllerDelegate {
    std::vector<std::pair<SortBy, bool>> calls;
    void didToggleSortingType(SortBy sortBy, bool ascending) override { calls.emplace_back(sortBy, ascending); }
};

// Starts at date descending, shown by the down arrow. Choosing Date again turns it ascending, and
// choosing Name then gives name ascending; the delegate hears of both choices.
TEST(SortChooser, TheSameOrderFlipsTheArrowAndAnotherStartsAscending) {
    auto chooser = std::make_shared<ORVSummaryChooserController>();
    auto recorder = std::make_shared<SortRecorder>();
    chooser->delegate = recorder;
    chooser->view();
    EXPECT_EQ(title(*chooser), "Sort by: \u2193 Date");
    // One of the application's buttons, set up as they are.
    EXPECT_TRUE(std::dynamic_pointer_cast<BaseButton>(std::shared_ptr<plat::Button>(chooser->sortingButton)));
    EXPECT_EQ(chooser->sortingButton->buttonType(), plat::ButtonType::MomentaryChange);
    auto menu = chooser->makeSortMenu();
    // The order in force carries the arrow, and the other entry has spaces in its place.
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"\u2193 Date", "   Name"}));

    menu->performActionForItemAt(0);
    EXPECT_EQ(title(*chooser), "Sort by: \u2191 Date");
    // The titles describe the order at the time a menu is made, so a new menu is taken after the
    // first choice.
    chooser->makeSortMenu()->performActionForItemAt(1);
    EXPECT_EQ(title(*chooser), "Sort by: \u2191 Name");
    EXPECT_EQ(recorder->calls, (std::vector<std::pair<SortBy, bool>>{{SortBy::Date, true}, {SortBy::Name, true}}));

    auto stray = std::make_shared<plat::MenuItem>("x");
    // The text matches a real entry, but the represented object is a string and not an order, so
    // the count stays at the two calls made above.
    stray->setRepresentedObject(plat::Value("Name"));
    chooser->actionSort(stray);
    EXPECT_EQ(recorder->calls.size(), 2u) << "an item without an order changes nothing";

    chooser->updateButtons(true);
    EXPECT_TRUE(chooser->sortingButton->isHidden());
}

// Adding A, B and A again leaves A, B: a repeated search is neither listed twice nor moved.
TEST(SearchField, RecentsKeepTheirFirstPlaceAndTheCountNamesTheList) {
    auto field = std::make_shared<CountItemSearchField>();
    EXPECT_EQ(titles(*field->searchMenuTemplate()), std::vector<std::string>{"No recent searches"});
    for (const char* text : {"A", "B", "A"}) field->addRecent(text);
    auto menu = field->searchMenuTemplate();
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Recent Searches", "A", "B", "---", "Clear Recents"}));
    // The heading takes place 0 and cannot be chosen, so the recents start at 1 and place 2 is
    // "B".
    EXPECT_FALSE(menu->items()[0]->isEnabled());
    EXPECT_EQ(field->maximumRecents(), 20);
    // Choosing a recent search puts its text back into the field.
    menu->performActionForItemAt(2);
    EXPECT_EQ(field->stringValue(), "B");

    field->countItemIn = CountItemIn::projects;
    struct Case {
        long count;
        std::string text;
    };
    // Zero gives no text at all, and one gives the singular; the noun comes from countItemIn.
    for (const auto& c : {Case{0, ""}, Case{1, "1 project"}, Case{2, "2 projects"}}) {
        field->count = c.count;
        EXPECT_EQ(field->countText(), c.text);
    }
    field->countItemIn = CountItemIn::designs;
    field->count = 12;
    EXPECT_EQ(field->countText(), "12 designs");
    field->clearRecents();
    EXPECT_TRUE(field->recents().empty());
}

// ---- drawn ----------------------------------------------------------------------------------

std::string pixelAt(const std::string& file, double x, double y) {
    // Asks ImageMagick for the colour of one pixel as text such as "srgb(255,0,0)". The
    // coordinates are cut to whole pixels, so 4.5 reads pixel 4. If the program cannot be run, the
    // returned text matches no colour and the comparison fails.
    auto r = plat::runProcess("/usr/bin/convert", {file, "-format",
                                                   "%[pixel:p{" + std::to_string(int(x)) + "," + std::to_string(int(y)) + "}]",
                                                   "info:"});
    return r ? r->output : "convert failed";
}

// Draws one window twice. Single pixels of the first picture prove the borders and the badge, and
// comparing both pictures proves that drawing leaves no trace in the views.
TEST(ProjectCells, TheProjectsWindowDrawsBordersAndAnEmptyBadgeAlikeTwice) {
    auto list = std::make_shared<ProjectsListController>();
    list->view();
    auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 600, 300), plat::WindowStyle::Borderless);
    window->setContentView(list->view());
    list->view()->setFrame(plat::Rect(0, 0, 600, 300));
    auto one = std::make_shared<MireloProjectItem>("p1", std::nullopt, "One", std::nullopt, std::nullopt, std::nullopt,
                                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    auto two = std::make_shared<MireloProjectItem>("p2", std::nullopt, "Two", std::nullopt, std::nullopt, std::nullopt,
                                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    list->mireloProjectsList = std::make_shared<MireloProjectsCollection>(std::vector<MireloProjectItemPtr>{one, two});
    list->setUIState(BrowserUIState::of(BrowserUIState::Case::browser));
    list->projectsTableView->reloadData();
    list->projectsTableView->layout();
    auto cell = std::dynamic_pointer_cast<ProjectCellView>(list->projectsTableView->viewAt(0, 0, true));
    ASSERT_TRUE(cell);
    // An empty badge must still be drawn once it is not hidden, so it is shown here with no text.
    cell->badgeView->setHidden(false);
    cell->badgeView->setStringValue("");

    std::string dir = plat::fs::makeTemporaryDirectory("cells");
    // At scale 2 the window of 600 by 300 becomes a picture of 1200 by 600 pixels.
    ASSERT_TRUE(window->savePNG(dir + "/first.png", 2));
    ASSERT_TRUE(window->savePNG(dir + "/second.png", 2));

    // Points in the window, bottom left origin, to pixels of the image at scale 2.
    auto pixel = [&](const plat::View& view, plat::Point p) {
        auto w = view.convertPointToWindow(p);
        // Picture rows count from the top, so y is flipped within the window's height of 300
        // before scaling: a point at y 250 lies in row 100. Change the 300 together with the
        // window's height.
        return pixelAt(dir + "/first.png", w.x * 2, (300 - w.y) * 2);
    };
    // Half way up the cell, well clear of its top and bottom edges.
    double middle = cell->background->bounds().height() / 2;
    EXPECT_EQ(pixel(*cell->background, {2.25, middle}), "srgb(170,170,170)") << "the left border";
    EXPECT_EQ(pixel(*cell->background, {20, middle}), "srgb(255,255,255)");
    const auto& badge = *cell->badgeView;
    EXPECT_DOUBLE_EQ(badge.badgeRect().width(), 16);
    // The badge is 16 wide and ends at the right edge of its view, so 8 in from that edge is its
    // middle.
    EXPECT_EQ(pixel(badge, {badge.bounds().width() - 8, badge.bounds().height() / 2}), "srgb(255,0,0)");
    EXPECT_EQ(badge.stringValue(), "") << "drawing changes nothing";

    // The AE metric counts the pixels that differ and prints the count to the error output;
    // "null:" discards the difference picture.
    auto compare = plat::runProcess("/usr/bin/compare", {"-metric", "AE", dir + "/first.png", dir + "/second.png", "null:"});
    ASSERT_TRUE(compare);
    // Only the first character is compared, since more text may follow the count. A count above
    // zero does not start with 0.
    EXPECT_EQ(compare->errorOutput.substr(0, 1), "0") << compare->errorOutput;
    plat::fs::removeItem(dir);
}

}  // namespace

namespace {

// Follows a choice from the chooser's menu to the projects list, which keeps the order and
// direction in its own fields.
TEST(SortChooser, TheProjectsListSortsByWhatItsMenuChooses) {
    auto list = std::make_shared<ProjectsListController>();
    list->view();
    list->setupSummaryChooser();
    auto chooser = list->summaryChooserController;
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->designsButton->isHidden());
    EXPECT_TRUE(list->summaryChooserView->inPopover);
    EXPECT_EQ(chooser->view()->superview(), list->summaryChooserView.get());
    EXPECT_EQ(titles(*chooser->makeSortMenu()), (std::vector<std::string>{"\u2193 Date", "   Name"}));
    chooser->makeSortMenu()->performActionForItemAt(1);
    EXPECT_EQ(list->sortProjectsBy, ProjectsSortType::Name);
    EXPECT_TRUE(list->sortDirectionAscending);
    // The list passes its state on to the chooser: no sorting while loading, and the button
    // returns with the browser state.
    list->setUIState(BrowserUIState::of(BrowserUIState::Case::loading));
    EXPECT_TRUE(chooser->sortingButton->isHidden());
    list->setUIState(BrowserUIState::of(BrowserUIState::Case::browser));
    EXPECT_FALSE(chooser->sortingButton->isHidden());
    // Runs what is still queued while the list exists.
    plat::RunLoop::drain();
}

}  // namespace
