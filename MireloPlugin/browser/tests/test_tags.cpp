// Tag chips, their flow layout and the tags popover, with the realtime connection recorded.
#include <gtest/gtest.h>

#include "browser/TagViews.h"
#include "browser/TagsViewController.h"
#include "browser/tests/BrowserRecorders.h"
#include "dispatch/Dispatch.h"
#include "foundation/Notification.h"
#include "graphics/AttributedString.h"

using namespace mirelo;
using namespace browsertest;

namespace {

// Expected widths are measured with the 12-point system font instead of being written as numbers,
// so they hold whatever font the machine supplies.
double measured(const std::string& text) {
    return plat::AttributedString(text, plat::TextAttributes::withFont(plat::Font::systemFont(12))).size().width;
}

// A design list as far as its chips see it: each reload records whether the flag was set.
struct ChipOwner : TagChipOwner, plat::TableViewDataSource, std::enable_shared_from_this<ChipOwner> {
    std::vector<TagViewPtr> chips;
    bool flag = false;
    std::vector<bool> reloadsWithFlag;
    std::shared_ptr<plat::TableView> table = std::make_shared<plat::TableView>();
    std::vector<TagViewPtr>& tags() override { return chips; }
    void setNewProjectAvailable(bool available) override { flag = available; }
    std::shared_ptr<plat::TableView> bundlesTableView() const override { return table; }
    // The table asks for its rows on each reload, which makes this the place to note the flag as
    // it stood at that moment. With no rows it asks for no cells.
    long numberOfRows(plat::TableView&) override {
        reloadsWithFlag.push_back(flag);
        return 0;
    }
};

// A chip without text is written as "-", so it cannot be mistaken for one with an empty text.
std::vector<std::string> texts(const std::vector<TagViewPtr>& chips) {
    std::vector<std::string> out;
    for (const auto& c : chips) out.push_back(c->tagText.value_or("-"));
    return out;
}

TEST(TagChips, FilterChipsAreSortedByCodePointCutAt30AndEndWithAHiddenUnselectChip) {
    // Without tags there is not even an Unselect chip.
    EXPECT_TRUE(FlowLayoutService::makeTagViews({}, nullptr).empty());
    // One character over the limit: 31 becomes 30 and "...", while the tool tip and originalText
    // keep the whole name. "B" sorts before "a" because its code point is lower.
    std::string longName(31, 'x');
    auto chips = FlowLayoutService::makeTagViews({{"b", 1}, {"B", 2}, {"a", 3}, {longName, 4}}, nullptr);
    EXPECT_EQ(texts(chips), (std::vector<std::string>{"B", "a", "b", std::string(30, 'x') + "...", "Unselect tags"}));
    // The count is part of the text that is measured, so the chip for "B" with 2 is as wide as "B
    // 2" plus 20 points.
    EXPECT_DOUBLE_EQ(chips[0]->frame().width(), measured("B 2") + 20);
    EXPECT_EQ(chips[3]->toolTip(), longName);
    EXPECT_EQ(chips[3]->originalText, longName);
    auto unselect = chips.back();
    // The Unselect chip is made together with the others and starts hidden. It has no count and a
    // fixed width of 100.
    EXPECT_TRUE(unselect->isHidden());
    EXPECT_EQ(unselect->identifier(), std::optional<std::string>("unselect"));
    EXPECT_FALSE(unselect->count);
    EXPECT_DOUBLE_EQ(unselect->frame().width(), 100);

    auto designChips = FlowLayoutService::makeBundleTagViews({"red", "Blue", "red"}, nullptr);
    // The chips of a design keep duplicates, so "red" appears twice, and no Unselect chip follows.
    // They allow 35 points beside the text instead of 20.
    ASSERT_EQ(designChips.size(), 3u);
    EXPECT_EQ(designChips[0]->tagText, std::optional<std::string>("Blue"));
    EXPECT_DOUBLE_EQ(designChips[1]->frame().width(), measured("red") + 35);
}

TEST(TagChips, TheFlowWrapsRowsKeepsHiddenChipsAndReportsItsFrame) {
    auto container = std::make_shared<plat::View>();
    container->setFlipped(true);
    plat::Rect bounds(0, 0, 300, 100);
    auto empty = FlowLayoutService::layout(container, {}, bounds);
    // Of the 300 points 280 are usable, and a row takes 26. An empty flow still reports the height
    // of one row.
    EXPECT_EQ(empty, plat::Rect(0, 0, 280, 26));

    // Plain views of a given width stand in for chips, as the layout needs only their size and
    // whether they are hidden.
    auto chip = [](double w, bool hidden = false) {
        auto v = std::make_shared<plat::View>(plat::Rect(0, 0, w, 22));
        v->setHidden(hidden);
        return plat::ViewPtr(v);
    };
    // A chip wider than the usable width is first of its row and stays there; the next wraps.
    std::vector<plat::ViewPtr> views{chip(400), chip(100), chip(150), chip(100, true)};
    auto frame = FlowLayoutService::layout(container, views, bounds);
    // The 400-point chip fills the first row. In the second, 100 starts at 8 and 150 at 8 + 100 +
    // 4 = 112, ending at 262. The hidden 100 would start at 266 and end at 366, past 280, so it
    // opens the third row: 3 rows of 26.
    EXPECT_EQ(frame, plat::Rect(0, 0, 280, 26 * 3));
    EXPECT_EQ(views[0]->frame().origin, (plat::Point{8, 0}));
    EXPECT_EQ(views[1]->frame().origin, (plat::Point{8, 26}));
    EXPECT_EQ(views[2]->frame().origin, (plat::Point{112, 26}));
    EXPECT_EQ(views[3]->frame().origin, (plat::Point{8, 52})) << "the hidden chip keeps its 100-point place";
    EXPECT_EQ(container->subviews().size(), 4u);

    // A second pass reuses the chips' own size constraints.
    auto before = views[1]->constraints().size();
    // The layout runs again whenever chips change, so a pass that added new constraints each time
    // would pile them up on a view that stays.
    FlowLayoutService::layout(container, views, bounds);
    EXPECT_EQ(views[1]->constraints().size(), before);
}

TEST(TagChips, ClicksToggleChipsReloadTheOwnersTableAndShowUnselectFromFiveActive) {
    auto owner = std::make_shared<ChipOwner>();
    // The aliasing constructor gives the table a pointer to the data source part that shares
    // ownership with the owner.
    owner->table->setDataSource(std::shared_ptr<plat::TableViewDataSource>(owner, owner.get()));
    owner->chips = FlowLayoutService::makeTagViews({{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}}, owner);
    auto unselect = owner->chips.back();
    // Four active chips are one too few for Unselect; the fifth click shows it, and taking the
    // fifth back hides it again.
    for (int i = 0; i < 4; ++i) owner->chips[std::size_t(i)]->click();
    EXPECT_TRUE(unselect->isHidden());
    owner->chips[4]->click();
    EXPECT_FALSE(unselect->isHidden());
    owner->chips[4]->click();
    EXPECT_TRUE(unselect->isHidden());
    owner->chips[4]->click();
    unselect->click();
    EXPECT_TRUE(unselect->isHidden());
    // The bound leaves out the last chip, which is Unselect itself.
    for (std::size_t i = 0; i + 1 < owner->chips.size(); ++i) EXPECT_FALSE(owner->chips[i]->isActive);
    // Eight clicks give eight reloads: four, then three on the fifth chip, then one on Unselect,
    // which clears five chips in a single reload.
    ASSERT_EQ(owner->reloadsWithFlag.size(), 8u);
    // The flag has to be set while the table reloads and be down again afterwards, as the last
    // check shows.
    for (bool flag : owner->reloadsWithFlag) EXPECT_TRUE(flag);
    EXPECT_FALSE(owner->flag);
}

// ---- popover ------------------------------------------------------------------------------

MireloBundleItemPtr design(std::vector<std::string> tags) {
    // Only the first three values are filled in. The third, "bundle-1", is what the events below
    // carry as bundleId.
    auto item = std::make_shared<MireloBundleItem>(std::string("d1"), std::string("Design"), std::string("bundle-1"),
                                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    item->tags = std::make_shared<BundleTagCollection>(std::move(tags));
    return item;
}

// The open design has "red", and the list around it has "red", "blue" and "green", so chips and
// suggestions come from different sources. The realtime recorder takes the events in place of a
// connection.
class TagsPopover : public ::testing::Test {
protected:
    void SetUp() override {
        recorders.content->project = std::make_shared<MireloProjectItem>(
            "p1", std::nullopt, "P", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt);
        recorders.content->design = design({"red"});
        recorders.content->designsList =
            std::make_shared<MireloBundleCollection>(std::vector<MireloBundleItemPtr>{design({"red", "blue"}), design({"green"})});
        // The host is set before view() is first called, since that call loads the popover.
        popover->host = recorders.host();
        popover->view();
    }
    void type(const std::string& text) {
        popover->tagTextField->setStringValue(text);
        // Ending the edit is what submits the text; setting the value alone sends nothing.
        popover->tagTextField->endEditing();
    }
    // at() throws when the event was not sent, so a missing event fails the test at once.
    boost::json::array sentTags(std::size_t i) { return recorders.realtime->emits.at(i).second.at("tags").as_array(); }

    RecordingHost recorders;
    std::shared_ptr<TagsViewController> popover = std::make_shared<TagsViewController>();
};

TEST_F(TagsPopover, TypedTagsChipsAndSuggestionsSendEventsOnTheConnection) {
    popover->refreshTags();
    // The tags of the listed designs without those the open design has, sorted and each once.
    EXPECT_EQ(popover->tagsList, (std::vector<std::string>{"blue", "green"}));
    ASSERT_EQ(popover->tagViews.size(), 1u);
    EXPECT_TRUE(popover->noTagsInDesignLabel->isHidden());
    // One row of chips, 26, plus 16 around it gives 42.
    EXPECT_DOUBLE_EQ(popover->tagsViewHeight, 26 + 16);

    // Four entries, two events: the names are split at commas and trimmed, and empty ones dropped.
    // " , " and "" leave no name and so send nothing. "red" is sent although the design already
    // has it.
    type("red, blue");
    type("a,,b");
    type(" , ");
    type("");
    // A reference, so its size follows the events sent further down.
    auto& emits = recorders.realtime->emits;
    ASSERT_EQ(emits.size(), 2u);
    EXPECT_EQ(emits[0].first, "project:tags:add");
    EXPECT_EQ(emits[0].second, (boost::json::object{{"bundleId", "bundle-1"}, {"projectId", "p1"}, {"tags", {"red", "blue"}}}));
    EXPECT_EQ(sentTags(1), (boost::json::array{"a", "b"}));
    EXPECT_EQ(popover->tagTextField->stringValue(), "");

    // A click on a chip in the popover asks for the tag's removal, unlike the filter chips above,
    // which toggle.
    popover->tagViews[0]->click();
    ASSERT_EQ(emits.size(), 3u);
    EXPECT_EQ(emits[2].first, "project:tags:delete");
    EXPECT_EQ(sentTags(2), (boost::json::array{"red"}));

    popover->tagsTableView->reloadData();
    popover->tagsTableView->performClickOnRow(1);
    ASSERT_EQ(emits.size(), 4u);
    EXPECT_EQ(sentTags(3), (boost::json::array{"green"}));
    // The selection is cleared after the click, so no suggestion stays marked.
    EXPECT_EQ(popover->tagsTableView->selectedRow(), -1);

    // Disconnected: the connection's alert, nothing sent, the field emptied.
    recorders.realtime->connected = false;
    // One typed tag and one chip click, hence two alerts, while the count of events stays at four.
    type("x");
    popover->tagViews[0]->click();
    EXPECT_EQ(emits.size(), 4u);
    EXPECT_EQ(recorders.realtime->alerts, 2);
    EXPECT_EQ(popover->tagTextField->stringValue(), "");
}

TEST_F(TagsPopover, SuggestionRowsAndTheChipsAreaFollowTheDesignsTags) {
    struct Case {
        std::vector<std::string> designTags, otherTags;
        std::string onlyRow;
    };
    // Two reasons for having nothing to suggest, each with its own text: no design has a tag, or
    // the open design already has them all. The text takes the place of a suggestion as the only
    // row, so the table is disabled to keep it from being clicked as a tag.
    for (const auto& c : {Case{{}, {}, TagsViewController::kNoTags}, Case{{"red"}, {"red"}, TagsViewController::kAllTagsSelected}}) {
        recorders.content->design = design(c.designTags);
        recorders.content->designsList =
            std::make_shared<MireloBundleCollection>(std::vector<MireloBundleItemPtr>{design(c.otherTags)});
        popover->refreshTags();
        EXPECT_EQ(popover->tagsList, std::vector<std::string>{c.onlyRow});
        EXPECT_FALSE(popover->tagsTableView->isEnabled());
    }
    recorders.content->design = design({});
    popover->refreshTags();
    // Without chips the area has a height of its own, 51, which makes room for the label.
    EXPECT_DOUBLE_EQ(popover->tagsViewHeight, 51);
    EXPECT_FALSE(popover->noTagsInDesignLabel->isHidden());

    // Many tags: the area stops at 210 + 16 and scrolls.
    std::vector<std::string> many;
    for (int i = 0; i < 60; ++i) many.push_back("tag-number-" + std::to_string(i));
    // The check follows the post without a wait, so the popover has to rebuild its chips while the
    // notification is being delivered.
    plat::NotificationCenter::defaultCenter().post(kTagsRefreshNotification, std::make_shared<BundleTagCollection>(many));
    EXPECT_EQ(popover->tagViews.size(), 60u);
    EXPECT_DOUBLE_EQ(popover->tagsViewHeight, 226);
    plat::NotificationCenter::defaultCenter().post(kTagsRefreshNotification, std::make_shared<plat::Object>());
    EXPECT_EQ(popover->tagViews.size(), 60u) << "any other object changes nothing";
}

}  // namespace
