// The design list without the service: its grid, order, search and tag filter, the states it
// shows, its appearances, the offline load from the cache and the throttled refresh.
#include <gtest/gtest.h>

#include <set>

#include "browser/tests/DesignListFixture.h"
#include "cache/DesignListInterfaces.h"
#include "cache/SyncProjectManager.h"
#include "clock/Clock.h"
#include "foundation/Files.h"
#include "foundation/Notification.h"
#include "service/MireloBundlesService.h"
#include "testing/TestSupport.h"
#include "ui/Event.h"
#include "utilities/DateUtils.h"

using namespace mirelo;
using namespace browsertest;

namespace {

using Case = BrowserUIState::Case;

// The table holds several designs in each row, so a design's place is row times columns plus
// column. The test checks how the width sets the columns and what the places after the last design
// do.
TEST_F(DesignListTest, TheGridFillsRowsOfCardsAndEmptyPlacesHoldNothing) {
    struct Width {
        double width;
        std::size_t columns;
        double columnWidth;
    };
    // The numbers fit a least column width of 155: 600 / 155 gives 3 columns of 200, 310 gives
    // exactly 2, and 309 gives 1 stretched to 309. A width of 154 is below the least and still
    // gets one column.
    for (auto c : {Width{600, 3, 200}, Width{154, 1, 154}, Width{310, 2, 155}, Width{309, 1, 309}}) {
        setWidth(c.width);
        const auto& columns = list->bundlesTable()->tableColumns();
        ASSERT_EQ(columns.size(), c.columns) << c.width;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // Identifiers count from 1, while the positions count from 0.
            EXPECT_EQ(columns[i]->identifier(), std::to_string(i + 1));
            EXPECT_DOUBLE_EQ(columns[i]->width(), c.columnWidth) << c.width;
        }
    }
    setWidth(600);
    std::vector<MireloBundleItemPtr> designs;
    // Dates rise from 1 January for d0 to 7 January for d6, the reverse of the order in which they
    // are shown.
    for (int i = 0; i < 7; ++i) designs.push_back(design("d" + std::to_string(i), "D", "2020-01-0" + std::to_string(i + 1) + "T00:00:00.000Z"));
    show(designs);
    auto& table = *list->bundlesTable();
    // Seven designs in 3 columns need 3 rows; the last has one card and two empty places.
    ASSERT_EQ(table.numberOfRows(), 3);
    const auto& columns = table.tableColumns();
    EXPECT_EQ(list->heightOfRow(table, 0), 210.0);
    // Newest first.
    EXPECT_EQ(list->objectValue(table, columns[0], 0).object(), designs[6]);
    // Row 2, column 0 is place 2 * 3 + 0 = 6, the last and oldest design.
    EXPECT_EQ(list->objectValue(table, columns[0], 2).object(), designs[0]);
    auto card = std::dynamic_pointer_cast<BundleCellView>(list->viewFor(table, columns[1], 1));
    ASSERT_TRUE(card);
    // Row 1, column 1 is place 4, and counting down from d6 that is d2.
    EXPECT_EQ(card->objectValue(), designs[2]);
    // Places 7 and 8 lie past the last design. They have neither value nor view, and clicking them
    // must neither open a design nor raise an alert, which is checked below.
    for (std::size_t column : {1u, 2u}) {
        EXPECT_TRUE(list->objectValue(table, columns[column], 2).isNothing());
        EXPECT_EQ(list->viewFor(table, columns[column], 2), nullptr);
        list->tableViewDidClick(table, columns[column], 2);
    }
    // Another column object with the identifier "1" is not one of the table's columns, so it leads
    // to no design.
    EXPECT_TRUE(list->objectValue(table, std::make_shared<plat::TableColumn>("1"), 0).isNothing());
    EXPECT_TRUE(recorders.content->openedDesigns.empty());
    EXPECT_TRUE(recorders.alerts->shown.empty());

    // A card of a design not in the cache, offline: the user is told.
    list->tableViewDidClick(table, columns[0], 0);
    EXPECT_TRUE(recorders.content->openedDesigns.empty());
    EXPECT_EQ(recorders.alerts->shown,
              (std::vector<ShownAlert>{{"Hey, it seems like you're offline. Please check your internet connection.",
                                        plat::AlertStyle::Critical, false}}));

    show({});
    // An empty list has no rows at all, not one row of empty places.
    EXPECT_EQ(table.numberOfRows(), 0);
}

// Sorts four designs by each key in both directions. One has neither name nor date, and one has a
// date that cannot be read, which counts as missing.
TEST_F(DesignListTest, OrdersByDateNameOrPlaceWithMissingKeysFirstDescending) {
    auto a = design("a", "alpha", "2020-01-01T00:00:00.000Z");
    auto b = design("b", "Beta", "2021-06-01T10:00:00.000+02:00");
    auto undated = design("u", std::nullopt);
    auto garbled = design("g", "gamma", "yesterday");
    // Gives the natural order b, u, a, g, which differs from the order in which they are shown.
    a->naturalIndex = 2;
    b->naturalIndex = 0;
    undated->naturalIndex = 1;
    garbled->naturalIndex = 3;
    show({a, b, undated, garbled});
    struct Row {
        BundlesSortType by;
        bool ascending;
        std::vector<std::string> order;
    };
    // Missing keys come first descending and last ascending. By date, u and g both lack a key and
    // keep their order from show() in both directions. By name, "Beta" falls between "alpha" and
    // "gamma", so case does not count.
    for (const auto& row : {Row{BundlesSortType::Date, false, {"u", "g", "b", "a"}},
                            Row{BundlesSortType::Date, true, {"a", "b", "u", "g"}},
                            Row{BundlesSortType::Name, true, {"a", "b", "g", "u"}},
                            Row{BundlesSortType::Name, false, {"u", "g", "b", "a"}},
                            Row{BundlesSortType::Natural, true, {"b", "u", "a", "g"}},
                            Row{BundlesSortType::Natural, false, {"g", "a", "u", "b"}}}) {
        list->updateSearchArray(std::nullopt, row.by, row.ascending);
        EXPECT_EQ(ids(list->mireloBundlesSearchArray), row.order) << rawValue(row.by) << row.ascending;
    }
    // Equal keys are not in order either way, and a design does not come before itself. Sorting
    // needs such a strict comparison; answering true for equals would break it.
    EXPECT_FALSE(BundleManagerController::areBundlesInOrder(*undated, *garbled, BundlesSortType::Date, true));
    EXPECT_FALSE(BundleManagerController::areBundlesInOrder(*a, *a, BundlesSortType::Name, true));
    // A name with its accent typed as one character or as a combining mark: the same key.
    auto composed = design("c", "\u00C9mile"), decomposed = design("d", "E\u0301mile");
    EXPECT_FALSE(BundleManagerController::areBundlesInOrder(*composed, *decomposed, BundlesSortType::Name, true));
    EXPECT_FALSE(BundleManagerController::areBundlesInOrder(*decomposed, *composed, BundlesSortType::Name, true));
    std::vector<MireloBundleItemPtr> named{composed, design("e", "Emma"), decomposed, design("z", "Zoe")};
    BundleManagerController::sortBundles(named, BundlesSortType::Name, true);
    // The accented names sort after "Zoe", not beside "Emma". Having the same key, they keep their
    // given order, c before d.
    EXPECT_EQ(ids(named),
              (std::vector<std::string>{"e", "z", "c", "d"}));

    // Unchanged inputs do no work: a design added since is seen only once the list is marked new.
    list->mireloBundlesList->append(design("late", "late", "2030-01-01T00:00:00.000Z"));
    // The same search, key and direction as the last row of the table above, so the result of four
    // designs stays in place.
    list->updateSearchArray(std::nullopt, BundlesSortType::Natural, false);
    EXPECT_EQ(list->mireloBundlesSearchArray->size(), 4u);
    // The flag forces the work to be done although the inputs are the same, and now the fifth
    // design is counted.
    list->isNewProjectAvailable = true;
    list->updateSearchArray(std::nullopt, BundlesSortType::Natural, false);
    EXPECT_EQ(list->mireloBundlesSearchArray->size(), 5u);
    list->isNewProjectAvailable = false;

    // The chooser's choice takes effect at the next reload.
    list->didToggleSortingType(SortBy::Name, true);
    // "late" falls between "gamma" and the design without a name, which ends the ascending order.
    EXPECT_EQ(ids(list->mireloBundlesSearchArray), (std::vector<std::string>{"a", "b", "g", "late", "u"}));
}

// The list reads dates with a function of its own, sortDate. It has to accept and refuse the same
// texts as dateFromServerString and give the same seconds, or the order would disagree with the
// dates read elsewhere.
TEST(DesignDates, TheDateOrderReadsDatesAsTheServerDateReaderDoes) {
    // The texts lie on the edges: 29 February in 2020, 2019 and 2100, of which only 2020 is a leap
    // year, a month, day, hour, minute and second just past the end, several ways to write an
    // offset, and malformed text. What is right for each is taken from the reader and not written
    // here.
    for (std::string text : {"2021-01-01T00:00:00.000Z", "1970-01-01T00:00:00.000Z", "2020-02-29T23:59:59.999Z",
                             "2019-02-29T10:00:00.000Z", "2021-13-01T00:00:00.000Z", "2021-04-31T00:00:00.000Z",
                             "2021-01-01T24:00:00.000Z", "2021-01-01T00:60:00.000Z", "2021-01-01T00:00:60.000Z",
                             "2400-12-31T12:34:56.789Z", "2100-02-29T00:00:00.000Z", "2021-06-01T10:00:00.000+02:00",
                             "2021-06-01T10:00:00.000GMT+02:00", "2021-06-01T10:00:00.000+0200", "2021-1-01T00:00:00.000Z",
                             "2021-01-01T00:00:00.00xZ", "2021-01-01 00:00:00.000Z", "", "yesterday"}) {
        auto reader = dateFromServerString(text);
        auto sorted = BundleManagerController::sortDate(text);
        // Stops the test if only one of them can read the text, so the reader's value below is
        // present whenever it is used.
        ASSERT_EQ(sorted.has_value(), reader.has_value()) << text;
        if (sorted) {
            EXPECT_DOUBLE_EQ(*sorted, reader->secondsSince1970) << text;
        }
    }
    // No date gives no key, the case that the sort treats as missing.
    EXPECT_FALSE(BundleManagerController::sortDate(std::nullopt));
}

// Narrows four designs first by name and then by tags, and checks the state, the count text and
// the grid after each step.
TEST_F(DesignListTest, SearchAndTagChipsNarrowTheGrid) {
    auto tagged = [](std::string id, std::optional<std::string> name, std::vector<std::string> tags) {
        auto d = design(id, std::move(name));
        d->tags = std::make_shared<BundleTagCollection>(std::move(tags));
        return d;
    };
    show({tagged("tab", "Tab", {"red", "blue"}), tagged("abc", "ABC", {"red"}), tagged("x", "xyz", {"blue"}),
          tagged("n", std::nullopt, {"green"})});
    list->setUIState(BrowserUIState::of(Case::browser));
    // "ab" is found anywhere in a name and in either case, so it matches "Tab" and "ABC" but not
    // "xyz" or the design without a name.
    list->applySearch("ab");
    auto found = ids(list->mireloBundlesSearchArray);
    // Compared as sets, because this test is not about the order.
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), (std::set<std::string>{"tab", "abc"}));
    EXPECT_EQ(list->searchField->countText(), "2 designs");
    list->applySearch("zz");
    EXPECT_TRUE(is(Case::searchIsEmpty));
    // With nothing found the count is 0, and its text is empty.
    EXPECT_EQ(list->searchField->countText(), "");
    list->clearSearch();
    EXPECT_TRUE(is(Case::browser));
    // All four designs are back: 4 in 3 columns take 2 rows.
    EXPECT_EQ(list->bundlesTable()->numberOfRows(), 2);

    // The views are given the list, so a click on a chip reaches its tag filter.
    list->tags() = FlowLayoutService::makeTagViews({{"blue", 2}, {"green", 1}, {"red", 2}}, list);
    // Finds the chip by its text for each click. An unknown tag gives a null pointer, so ask only
    // for the three made above.
    auto chip = [&](const std::string& tag) {
        for (const auto& t : list->tags())
            if (t->originalText == tag) return t;
        return TagViewPtr();
    };
    chip("red")->click();
    chip("blue")->click();
    // A design must carry every chosen tag: with red and blue only "tab" is left.
    EXPECT_EQ(ids(list->mireloBundlesSearchArray), std::vector<std::string>{"tab"});
    EXPECT_TRUE(is(Case::browser));
    // A second click takes the tag out again, so the filter is now red and green, which no design
    // has together.
    chip("blue")->click();
    chip("green")->click();
    EXPECT_TRUE(list->mireloBundlesSearchArray->empty());
    ASSERT_TRUE(is(Case::noDesignsWithTags));
    // The tags are listed in the order of the chips, not of the clicks: red was chosen before
    // green.
    EXPECT_EQ(list->uiState()->tags, (std::vector<std::string>{"green", "red"}));
    list->clearSearch();
    EXPECT_TRUE(is(Case::noDesignsWithTags)) << "clearing a search keeps the tag filter's state";
    chip("green")->click();
    chip("red")->click();
    EXPECT_TRUE(is(Case::browser));
    // With no tag chosen the filter lets all four designs through, including those it had hidden.
    EXPECT_EQ(list->mireloBundlesSearchArray->size(), 4u);
}

// Goes through the states on the designs page, then over the canvas and on the projects page,
// where the same states are allowed to change less.
TEST_F(DesignListTest, EachStateShowsItsTextAndButtons) {
    struct Row {
        Case state;
        std::string text;
        // Expected result of the state: loader visible, spinner turning, tags bar collapsed,
        // chooser strip visible, grid visible, and the panel's search and refresh buttons enabled.
        bool loader, spinning, collapsed, strip, grid, search, refresh;
    };
    const std::vector<Row> rows = {
        {Case::loading, "Loading...", true, true, true, false, false, false, false},
        {Case::browser, "Loading...", false, false, false, true, true, true, true},
        {Case::networkError, "Unrecognized network problem. Try again.", true, false, true, false, false, false, true},
        {Case::error, "Loading error. Try again.", true, false, true, false, false, false, true},
        {Case::empty, "There are no designs in this project yet.", true, false, true, false, false, false, true},
        {Case::reset, "", false, false, true, false, false, false, false},
        {Case::unavailable, "Hey, it seems like you're offline. Please check your internet connection.", true, false,
         true, false, false, false, true},
        {Case::unauthorized, "Please sign in to load projects", true, false, true, false, false, false, true},
        {Case::searchIsEmpty, "Seems like you don't have any designs where name contains \"zz\".", true, false, false,
         true, false, true, false},
    };
    // Needed by the searchIsEmpty row, whose text quotes the current search.
    list->searchString = "zz";
    auto& panel = *recorders.content->panel;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Opened by hand before each state, so a collapsed bar shows as 0 and an untouched one as
        // 42, whatever the row before did.
        list->tagsViewHeightConstraint->constant = 42;
        list->setUIState(BrowserUIState::of(row.state));
        EXPECT_EQ(label(), row.text);
        EXPECT_EQ(list->loaderView->isHidden(), !row.loader);
        EXPECT_EQ(list->loadingIndicator->isAnimating(), row.spinning);
        EXPECT_EQ(list->tagsViewHeightConstraint->constant, row.collapsed ? 0 : 42);
        EXPECT_EQ(list->summaryChooserView->isHidden(), !row.strip);
        EXPECT_EQ(list->bundlesTableScrollView->isHidden(), !row.grid);
        EXPECT_EQ(panel.search->isEnabled(), row.search);
        EXPECT_EQ(panel.refresh->isEnabled(), row.refresh);
    }
    // Without a search text the message still appears, with nothing between the quotes.
    list->searchString.reset();
    list->setUIState(BrowserUIState::of(Case::searchIsEmpty));
    EXPECT_EQ(label(), "Seems like you don't have any designs where name contains \"\".");
    // Only the first three tags are named, and the rest are counted: 5 - 3 = 2 more.
    list->setUIState(BrowserUIState::noDesignsWith({"a", "b", "c", "d", "e"}));
    EXPECT_EQ(label(), "Seems like you don't have any design tagged with\n\"a\" and \"b\" and \"c\" (and 2 more)");
    EXPECT_FALSE(list->loaderView->isHidden());
    EXPECT_FALSE(list->bundlesTableScrollView->isHidden());
    // A tag of 31 characters is cut to 30 and gets three dots.
    EXPECT_EQ(BundleManagerController::noDesignsWithTagsText({std::string(31, 'x')}),
              "Seems like you don't have any design tagged with\n\"" + std::string(30, 'x') + "...\"");

    // Over the canvas only the tag filter's state shows the loader; the buttons stay as they are.
    panel.current = ControlPanelState::canvas;
    // Given different values on purpose; after all the states below both buttons must still be as
    // set here.
    panel.search->setEnabled(true);
    panel.refresh->setEnabled(false);
    for (const auto& row : rows) {
        list->setUIState(BrowserUIState::of(row.state));
        EXPECT_TRUE(list->loaderView->isHidden()) << row.text;
    }
    list->setUIState(BrowserUIState::noDesignsWith({"a"}));
    EXPECT_FALSE(list->loaderView->isHidden());
    EXPECT_EQ(label(), "Seems like you don't have any design tagged with\n\"a\"");
    EXPECT_TRUE(panel.search->isEnabled());
    EXPECT_FALSE(panel.refresh->isEnabled());
    // On the projects page nothing changes.
    panel.current = ControlPanelState::projects;
    // Loading would start the spinner on the designs page. Here the loader stays visible from the
    // state before, and the spinner stays still.
    list->setUIState(BrowserUIState::of(Case::loading));
    EXPECT_FALSE(list->loaderView->isHidden());
    EXPECT_FALSE(list->loadingIndicator->isAnimating());
}

// Switches to the summary and back, then into a popover and back, checking that each return undoes
// the change.
TEST_F(DesignListTest, SummaryAndPopoverRestyleTheList) {
    list->setupSummaryChooser();
    auto chooser = list->summaryChooserController;
    ASSERT_TRUE(chooser);
    list->tags() = FlowLayoutService::makeTagViews({{"red", 1}}, list);
    // Opens the search first, so that the switch to the summary has something to close.
    list->showSearch(true, "a");
    ASSERT_TRUE(list->searchOpened);
    list->setState(BundleManagerState::summary);
    EXPECT_FALSE(list->searchOpened);
    EXPECT_EQ(list->tagsViewHeightConstraint->constant, 0);
    EXPECT_FALSE(chooser->sortingButton->isEnabled());
    EXPECT_FALSE(recorders.content->panel->search->isEnabled());
    EXPECT_FALSE(list->summaryReplacementView->isHidden());
    EXPECT_TRUE(list->scrollView->isHidden());
    list->layoutTags();
    EXPECT_EQ(list->tagsViewHeightConstraint->constant, 0) << "no tags bar in the summary";
    list->setState(BundleManagerState::designs);
    // Going back lays out the tags again: one chip needs one row, which is 42 high.
    EXPECT_EQ(list->tagsViewHeightConstraint->constant, 42);
    EXPECT_TRUE(chooser->sortingButton->isEnabled());
    EXPECT_TRUE(list->summaryReplacementView->isHidden());

    // In a popover both buttons for switching between designs and summary are hidden, and the
    // strip and the replacement view are told of it.
    list->setInPopover(true);
    EXPECT_TRUE(chooser->designsButton->isHidden());
    EXPECT_TRUE(chooser->summaryButton->isHidden());
    EXPECT_TRUE(list->summaryChooserView->inPopover) << "no bottom line";
    EXPECT_TRUE(list->summaryReplacementView->inPopover);
    list->setInPopover(false);
    EXPECT_FALSE(chooser->designsButton->isHidden());
    EXPECT_FALSE(list->summaryChooserView->inPopover);
}

// Counts how often the handlers run as the list appears, is hidden, is removed and appears again.
// A doubled registration would show as a doubled count.
TEST_F(DesignListTest, ASecondAppearanceRegistersNothingAndTheNextOneAfterRemovalOnce) {
    // One round gives one frame change, one download and two database refreshes, as the last two
    // names lead to the same handler. The drain delivers what is queued before the counts are
    // read.
    auto postAll = [&] {
        auto& center = plat::NotificationCenter::defaultCenter();
        center.post(BundleManagerController::kFrameDidChangeNotification, list->view());
        center.post(kBundleReloadedNotification);
        center.post("NewMessageNotification");
        center.post("HideBubbleNotification");
        plat::RunLoop::drain();
    };
    auto counts = [&] { return std::vector<int>{list->frames, list->downloads, list->database}; };
    // SetUp has already made the list appear, so this is the second time.
    list->viewWillAppear();
    postAll();
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 2}));

    // Hidden but still in its window: nothing is torn down.
    list->searchField->setStringValue("kept");
    list->view()->setHidden(true);
    list->viewDidDisappear();
    EXPECT_EQ(list->searchField->stringValue(), "kept");
    postAll();
    // The counts add up over the test: a second full round doubles them, so the handlers were
    // still registered.
    EXPECT_EQ(counts(), (std::vector<int>{2, 2, 4}));

    // Only leaving the window before viewDidDisappear tears the list down: the search text is
    // cleared, and the next round changes no count.
    list->view()->removeFromSuperview();
    list->viewDidDisappear();
    EXPECT_FALSE(list->isVisible);
    EXPECT_EQ(list->searchField->stringValue(), "");
    postAll();
    EXPECT_EQ(counts(), (std::vector<int>{2, 2, 4}));
    page->addSubview(list->view());
    list->viewWillAppear();
    list->viewWillAppear();
    // Read after the list is back, since putting it back may itself change the frame. The other
    // counts go on from 2 to 3 and from 4 to 6, one round more despite two appearances.
    int frames = list->frames;
    postAll();
    EXPECT_EQ(counts(), (std::vector<int>{frames + 1, 3, 6}));
}

// ---- offline, from the cache ------------------------------------------------------------------

class OfflineDesignList : public DesignListTest {
protected:
    void SetUp() override {
        // Runs first because it creates the list that the lines below fill in.
        DesignListTest::SetUp();
        plat::fs::createDirectory(designCacheFolder(), true);
        list->projectId = "P";
        list->cacheLoadQueue = std::make_shared<plat::OperationQueue>("Cache load queue");
        // One operation at a time, so the cached pictures are loaded one after another.
        list->cacheLoadQueue->setMaxConcurrentOperationCount(1);
        completion = [this](std::optional<plat::Error> error) {
            ++completions;
            // Keeps only whether an error came, in the order of the loads.
            failed.push_back(bool(error));
        };
    }
    void cacheListing(const std::string& data) {
        // Wraps the data as the stored reply has it. `data` goes in as it is, so it must be valid
        // JSON, here an array of designs. Each call replaces the file.
        plat::fs::writeAtomically(*cachedBundleListPath("P"), R"({"status":200,"data":)" + data + "}");
    }

    // A member, so it exists before SetUp creates the cache folder and until after TearDown.
    orvtest::TempHome home;
    int completions = 0;
    std::vector<bool> failed;
    BundleManagerController::Completion completion;
};

// Loads three times from the cache: without a list, with an empty one and with three designs. The
// state is right as soon as reloadBundles returns; the pictures follow on the queue.
TEST_F(OfflineDesignList, ShowsTheCachedListWithCachedPreviewsOrThePlaceholder) {
    // Makes sure there is no cached list, which is a failure and not an empty project.
    plat::fs::removeItem(*cachedBundleListPath("P"));
    list->reloadBundles(completion);
    EXPECT_TRUE(is(Case::unavailable));

    cacheListing("[]");
    list->reloadBundles(completion);
    EXPECT_TRUE(is(Case::empty));

    cacheListing(R"([{"id":"v1","status":"ready","name":"One"},{"id":"v2","status":"ready","name":"Two"},)"
                 R"({"id":"v3","status":"ready","name":"Three"}])");
    auto red = plat::Image::blank(plat::Size{4, 4});
    ASSERT_TRUE(red);
    // Only v2 gets a preview, found by its id in the file name; v1 and v3 fall back to the
    // placeholder.
    ASSERT_TRUE(red.writePNG(designCacheFolder() + "/v2_scaled.png"));
    list->reloadBundles(completion);
    EXPECT_TRUE(is(Case::browser));
    ASSERT_TRUE(list->mireloBundlesList);
    auto designs = *list->mireloBundlesList->array();
    ASSERT_EQ(designs.size(), 3u);
    // Waiting for the queue is not enough: the drain then runs what the operations posted to the
    // run loop, and only after that are the pictures compared.
    ASSERT_TRUE(list->cacheLoadQueue->waitUntilAllOperationsAreFinished(10));
    plat::RunLoop::drain();
    // The placeholder is 10 pixels wide, the cached preview 4.
    EXPECT_EQ(designs[0]->thumbImage().pixelWidth(), 10);
    EXPECT_EQ(designs[2]->thumbImage().pixelWidth(), 10);
    EXPECT_EQ(designs[1]->thumbImage().pixelWidth(), 4);
    // A caller waiting on the load (the design chooser's row) hears of each, once: the cache
    // without the project's list as a failure.
    EXPECT_EQ(completions, 3);
    EXPECT_EQ(failed, (std::vector<bool>{true, false, false}));
}

TEST_F(OfflineDesignList, TheTagsBarGrowsWithItsRowsUpToALimit) {
    EXPECT_EQ(list->tagsViewHeightConstraint->constant, 0);
    list->tags() = FlowLayoutService::makeTagViews({{"red", 1}}, list);
    // Replacing the tags does not resize the bar; layoutTags has to follow.
    list->layoutTags();
    EXPECT_EQ(list->tagsViewHeightConstraint->constant, 42);
    // So narrow that the five chips wrap onto several rows; the bar then stops at 121.
    setWidth(60);
    list->tags() = FlowLayoutService::makeTagViews({{"one", 1}, {"two", 1}, {"three", 1}, {"four", 1}, {"five", 1}}, list);
    list->layoutTags();
    EXPECT_EQ(list->tagsViewHeightConstraint->constant, 121);
    list->setState(BundleManagerState::summary);
    // Laying out again must not reopen the bar in the summary, although there are still tags.
    list->layoutTags();
    EXPECT_EQ(list->tagsViewHeightConstraint->constant, 0);
}

// Uses the new list only through its interface, as the chooser does, from creation to a refused
// download.
TEST_F(OfflineDesignList, TheOverlaysChooserFindsAFreshDesignListBehindItsInterface) {
    // Comes before the storyboard is asked for, so that the identifier below leads to a
    // controller.
    BundleManagerController::registerInStoryboard();
    auto board = plat::Storyboard::named(kDesignChooserStoryboard);
    ASSERT_TRUE(board);
    auto chosen = std::dynamic_pointer_cast<BundleManagerControllerInterface>(
        board->instantiateController(kChooserBundleManagerIdentifier));
    ASSERT_TRUE(chosen);
    // A new controller with no designs yet, not the list of the fixture.
    EXPECT_FALSE(chosen->mireloBundlesList());
    cacheListing(R"([{"id":"v1","status":"ready","name":"One"}])");
    // The new list has neither project nor queue, so both are set before it loads. Sharing the
    // fixture's queue lets the wait at the end cover its work as well.
    chosen->setProjectId("P");
    chosen->setCacheLoadQueue(list->cacheLoadQueue);
    // An empty completion is allowed, and the designs are there when the call returns.
    chosen->reloadBundles({});
    ASSERT_TRUE(chosen->mireloBundlesList());
    EXPECT_EQ(chosen->mireloBundlesList()->array()->size(), 1u);
    // As a folder name ".." would mean the parent folder, so a design with this id is refused. The
    // outcome comes once, before downloadBundle returns.
    std::vector<DesignDownloadError> outcomes;
    chosen->downloadBundle(design("..", "Unsafe", std::nullopt, "https://files.example/x"), "P",
                           [&](DesignDownloadError e) { outcomes.push_back(e); });
    EXPECT_EQ(outcomes, std::vector<DesignDownloadError>{DesignDownloadError::bundleError});
    // Lets the picture loads finish before the temporary home goes away.
    ASSERT_TRUE(list->cacheLoadQueue->waitUntilAllOperationsAreFinished(10));
}

// Counts reloads by the card views that appear in one place, as reloading a cell makes a new view.
// Time moves only when the test advances the clock, so the throttling does not depend on the speed
// of the machine.
TEST(DesignListRefresh, ManyRefreshesReloadTheVisibleCellsOnceAndTheDeferredOneNothing) {
    plat::ManualClock::Scope clock;
    RecordingHost recorders;
    auto list = std::make_shared<BundleManagerController>();
    list->host = recorders.host();
    list->view()->setFrame(plat::Rect(0, 0, 600, 600));
    std::vector<MireloBundleItemPtr> designs;
    for (int i = 0; i < 9; ++i) designs.push_back(design("d" + std::to_string(i), "D"));
    list->mireloBundlesList = std::make_shared<MireloBundleCollection>(designs);
    // This list never appears in a window, so its columns are laid out by hand before the table is
    // filled.
    list->layoutColumns();
    auto& table = *list->bundlesTable();
    table.reloadData();
    table.layout();
    clock->advance(10);  // the last reload is long ago
    // The cards seen, held so that a new one cannot take a dropped one's address.
    std::vector<plat::ViewPtr> held;
    std::set<plat::View*> cards;
    auto card = [&] {
        table.layout();
        // The set holds plain addresses; without this a later view could reuse one and a reload
        // would go unnoticed.
        held.push_back(table.viewAt(1, 0, false));
        return held.back().get();
    };
    cards.insert(card());
    // Ten refreshes 0.01 apart. The first reloads at once, and the others come too soon after it
    // to reload again.
    for (int i = 0; i < 10; ++i) {
        list->refreshTable();
        plat::RunLoop::drain();
        cards.insert(card());
        clock->advance(0.01);
    }
    // Waits for the deferred refresh to leave its queue, then drains so that anything it posted
    // has run before the last look.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return list->serialQueueRunning.load() == 0; }));
    plat::RunLoop::drain();
    cards.insert(card());
    // The card from before and the one made by the single reload; a reload by the deferred refresh
    // would add a third.
    EXPECT_EQ(cards.size(), 2u) << "one reload of the visible cells";
}

}  // namespace
