// The design list's chooser (modes and the place order), its search field's completions, editing
// commands and recent searches, and the count and marker texts of the bindings.
#include <gtest/gtest.h>

#include "browser/MireloValueTransformer.h"
#include "browser/tests/DesignListFixture.h"
#include "ui/Menu.h"

using namespace mirelo;
using namespace browsertest;

namespace {

// Drives the design list through the controls a user would use (buttons, menu items, typed text,
// editing commands) and reads the result from the list's own fields and from the fixture's
// recorders. The menus are flattened to title lists, so one comparison checks wording, order and
// separators together. Events, completions and recent searches build up within a test, so later
// expectations depend on the earlier steps. The value transformer is checked apart from the list,
// by a table of inputs and outputs.
std::vector<std::string> menuTitles(const plat::Menu& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu.items()) out.push_back(item->isSeparatorItem() ? "---" : item->title());
    return out;
}

// Being a view controller and a project summary at once lets it stand in the list's summary slot.
// It keeps an id per update, so a repeated update would show as a second entry.
struct RecordingSummary : plat::ViewController, BrowserProjectSummary {
    std::vector<std::string> shown;
    void update(const MireloProjectItemPtr& project) override { shown.push_back(project->id); }
};

TEST_F(DesignListTest, TheChooserSwitchesModesWithTheirEventsAndSortsByPlace) {
    list->setupSummaryChooser();
    auto chooser = list->summaryChooserController;
    ASSERT_TRUE(chooser);
    // The arrow marks the sort in use; the other titles are padded with three spaces in its place.
    EXPECT_EQ(menuTitles(*chooser->makeSortMenu()), (std::vector<std::string>{"\u2193 Date", "   Name", "   Natural"}));
    chooser->makeSortMenu()->performActionForItemAt(2);
    EXPECT_EQ(list->sortBundlesBy, BundlesSortType::Natural);
    EXPECT_TRUE(list->sortDirectionAscending);

    auto summary = std::make_shared<RecordingSummary>();
    list->projectSummaryViewController = summary;
    // Set before the click, because the summary update and both tracked events below carry this
    // project's id.
    recorders.content->project = std::make_shared<MireloProjectItem>(
        "P", std::nullopt, "Project", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt);
    chooser->summaryButton->performClick();
    EXPECT_EQ(list->state(), BundleManagerState::summary);
    EXPECT_TRUE(chooser->sortingButton->isHidden());
    EXPECT_EQ(summary->shown, std::vector<std::string>{"P"});
    // Reads the colour at the first character of the title, which is where the highlight of the
    // chosen mode shows.
    auto colourOf = [](const plat::Button& button) { return button.attributedTitle().attributesAt(0).foregroundColor; };
    EXPECT_EQ(colourOf(*chooser->summaryButton), plat::Color::selectedContentBackground()) << "highlighted";
    EXPECT_EQ(colourOf(*chooser->designsButton), plat::Color::text());
    chooser->designsButton->performClick();
    EXPECT_EQ(list->state(), BundleManagerState::designs);
    EXPECT_FALSE(chooser->sortingButton->isHidden());
    EXPECT_EQ(recorders.tracker->events, (std::vector<TrackedEvent>{{"opened-summary-view-xc", "P", std::nullopt},
                                                                     {"opened-design-view-xc", "P", std::nullopt}}));
    EXPECT_EQ(recorders.analytics->events, (std::vector<std::string>{"OpenSummaryView", "OpenDesignView"}));

    auto menu = chooser->makeSortMenu();
    chooser->sortingButton->showMenu(menu);
    // 4 points below the button, in its own coordinates; the menu shows until chosen or dismissed.
    const plat::Rect b = chooser->sortingButton->bounds();
    ASSERT_TRUE(menu->lastPopUpLocation());
    // In a flipped view y grows downwards, so "below" is past maxY; otherwise it is under minY.
    EXPECT_EQ(menu->lastPopUpLocation()->y, chooser->sortingButton->isFlipped() ? b.maxY() + 4.0 : b.minY() - 4.0);
    EXPECT_EQ(menu->lastPopUpLocation()->x, b.minX());
    EXPECT_TRUE(menu->isTracking());
    menu->cancelTracking();
}

TEST_F(DesignListTest, SearchCompletesDesignNamesInFileBrowserOrderButNotOnDeletions) {
    // The fifth design has no name: it must neither complete nor count as a match.
    show({design("1", "Bar"), design("2", "bar10"), design("3", "bar2"), design("4", "x"), design("5", std::nullopt)});
    auto field = list->searchField;
    auto editor = window->fieldEditor(true, field);
    list->showSearch(true, "");
    // Sets the editor's text and caret as well as the field's, since completions are offered for
    // what stands before the caret. The caret goes to the end, with no selection.
    auto typed = [&](const std::string& text) {
        editor->setString(text);
        editor->setSelectedRange(plat::Range{plat::AttributedString(text).length(), 0});
        field->typeText(text);
    };
    typed("ba");
    // Case is ignored and digits compare as numbers: 2 comes before 10, where a plain text sort
    // would put "bar10" first.
    EXPECT_EQ(editor->lastCompletions(), (std::vector<std::string>{"Bar", "bar2", "bar10"}));
    typed("x");
    EXPECT_EQ(editor->lastCompletions(), std::vector<std::string>{"x"});

    editor->setString("ba");
    editor->setSelectedRange(plat::Range{2, 0});
    // Deleting at caret 2 turns "ba" into "b", which Bar, bar10 and bar2 contain, hence the count
    // of 3. The completions are still those of the earlier "x".
    EXPECT_TRUE(list->doCommandBySelector(*field, *editor, "deleteBackward:"));
    EXPECT_EQ(field->stringValue(), "b");
    EXPECT_EQ(editor->lastCompletions(), std::vector<std::string>{"x"}) << "a deletion opens no completion";
    EXPECT_EQ(field->countText(), "3 designs");
    EXPECT_FALSE(list->doCommandBySelector(*field, *editor, "noSuchCommand:"));
    // Both flags must be down again after a handled and an unhandled command alike.
    EXPECT_FALSE(list->commandHandling);
    EXPECT_FALSE(list->completePosting);

    // A recent search picked applies at once; "Clear Recents" clears the search.
    typed("bar1");
    // Ending the edit is what puts "bar1" among the recent searches; the empty text typed next
    // unsets the search string instead of storing "".
    field->endEditing();
    typed("");
    EXPECT_FALSE(list->searchString);
    auto menu = field->searchMenuTemplate();
    ASSERT_EQ(menuTitles(*menu), (std::vector<std::string>{"Recent Searches", "bar1", "---", "Clear Recents"}));
    // Item 0 is the heading and item 2 the separator, so 1 is the recent search and 3 clears. Of
    // the names, "bar1" is found in "bar10" alone.
    menu->performActionForItemAt(1);
    EXPECT_EQ(list->searchString, "bar1");
    EXPECT_EQ(field->countText(), "1 design");
    field->searchMenuTemplate()->performActionForItemAt(3);
    EXPECT_EQ(field->stringValue(), "");
    EXPECT_FALSE(list->searchString);
    EXPECT_EQ(menuTitles(*field->searchMenuTemplate()), std::vector<std::string>{"No recent searches"});

    typed("ba");
    list->onDoneAction();
    EXPECT_FALSE(list->searchOpened);
    EXPECT_EQ(field->stringValue(), "");
    EXPECT_FALSE(list->searchString);

    // With no design list loaded, asking for completions must give an empty result.
    list->mireloBundlesList.reset();
    EXPECT_TRUE(list->completions(*field, *editor, plat::Range{0, 0}).empty());
}

TEST(ValueTransformers, CountsBecomeNounsAndFlagsMarkers) {
    using T = TransformerType;
    // The singular needs exactly the text "1": "01" and "" take the plural. A flag gives its
    // marker when false and an empty text when true. Values of another kind, such as the integer 3
    // for a count or "x" for a flag, come back unchanged.
    struct Case {
        T type;
        plat::Value in, out;
    } cases[] = {
        {T::design, plat::Value("1"), plat::Value("1 design")},
        {T::design, plat::Value("14"), plat::Value("14 designs")},
        {T::design, plat::Value(""), plat::Value(" designs")},
        {T::design, plat::Value("01"), plat::Value("01 designs")},
        {T::version, plat::Value("1"), plat::Value("1 version")},
        {T::version, plat::Value("2"), plat::Value("2 versions")},
        {T::versionsNumeric, plat::Value("2"), plat::Value("2 versions")},
        {T::sharedMe, plat::Value(false), plat::Value("shared with me")},
        {T::sharedMe, plat::Value(true), plat::Value("")},
        {T::divider, plat::Value(false), plat::Value("*")},
        {T::divider, plat::Value(true), plat::Value("")},
        {T::design, plat::Value(std::int64_t(3)), plat::Value(std::int64_t(3))},
        {T::sharedMe, plat::Value("x"), plat::Value("x")},
        {T::version, plat::Value(), plat::Value()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MireloValueTransformer(c.type).transformedValue(c.in), c.out) << int(c.type);
    EXPECT_EQ(MireloValueTransformer().transformerType, T::versionsNumeric);
    EXPECT_FALSE(MireloValueTransformer::allowsReverseTransformation());
}

}  // namespace
