/*
 * Checks a combo box fed by a data source, and the lookup of views by tag. The combo box asks the
 * source for its count and values, so a test changes the list by editing `values` and then calling
 * `reloadData`. An index of -1 stands for no selection throughout.
 */
#include <gtest/gtest.h>

#include "ui/Controls.h"
#include "ui/TableView.h"

using namespace plat;

namespace {

struct Items : ComboBoxDataSource {
    std::vector<std::string> values;
    long numberOfItems(ComboBox&) override { return long(values.size()); }
    // `at` throws on a bad index, so a combo box that asks beyond the count fails the test instead
    // of reading stray memory.
    Value objectValueForItem(ComboBox&, long index) override { return Value(values.at(std::size_t(index))); }
};

}  // namespace

TEST(ComboBox, DataSourceGivesItemsAndSelectionSetsTheText) {
    auto combo = std::make_shared<ComboBox>(Rect(0, 0, 200, 24));
    auto items = std::make_shared<Items>();
    items->values = {"App \u2013 App", "Kit \u2013 Kit"};
    combo->setUsesDataSource(true);
    combo->setDataSource(items);
    int actions = 0;
    combo->setAction([&](const ObjectPtr&) { ++actions; });
    EXPECT_EQ(combo->numberOfItems(), 2);
    EXPECT_EQ(combo->indexOfSelectedItem(), -1);
    combo->performSelectItem(1);
    EXPECT_EQ(combo->indexOfSelectedItem(), 1);
    EXPECT_EQ(combo->stringValue(), "Kit \u2013 Kit");
    EXPECT_EQ(actions, 1);
    combo->selectItemAtIndex(5);  // beyond the list: nothing selected
    EXPECT_EQ(combo->indexOfSelectedItem(), -1);
    combo->selectItemAtIndex(1);
    // Item 1 is selected when the list shrinks to one value, so the index now points past the end
    // and the reload has to drop it.
    items->values.pop_back();
    combo->reloadData();  // the selected item is gone
    EXPECT_EQ(combo->indexOfSelectedItem(), -1);
    combo->selectItemAtIndex(0);
    combo->setStringValue("typed");  // typing leaves no item selected
    EXPECT_EQ(combo->indexOfSelectedItem(), -1);
    EXPECT_TRUE(combo->itemObjectValue(3).isNothing());
}

TEST(View, ViewWithTagFindsItselfOrTheFirstDescendantDepthFirst) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto a = std::make_shared<View>(), b = std::make_shared<View>();
    ViewPtr deep = std::make_shared<Button>();
    a->addSubview(deep);
    root->addSubview(a);
    root->addSubview(b);
    deep->setTag(10);
    // `b` shares tag 10 and sits nearer the root than `deep`, so a level-by-level search would
    // return `b`; going down through `a` first finds `deep`.
    b->setTag(10);
    root->setTag(3);
    EXPECT_EQ(root->viewWithTag(10), deep);
    EXPECT_EQ(root->viewWithTag(3), root);
    EXPECT_EQ(root->viewWithTag(99), nullptr);
}
