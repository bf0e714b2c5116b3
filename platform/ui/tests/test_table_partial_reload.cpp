// Reloading some cells of a table, the columns a rect meets, and a clip view reporting scrolls.
#include <gtest/gtest.h>

#include <map>

#include "foundation/Notification.h"
#include "ui/Containers.h"
#include "ui/TableView.h"

using namespace plat;

namespace {

struct Cells : TableViewDataSource, TableViewDelegate {
    long numberOfRows(TableView&) override { return 4; }
    ViewPtr viewFor(TableView&, const TableColumnPtr&, long) override { return std::make_shared<View>(); }
};

TEST(TablePartialReload, OnlyTheNamedRowsAndColumnsAreMadeAnew) {
    auto cells = std::make_shared<Cells>();
    auto table = std::make_shared<TableView>(Rect(0, 0, 300, 400));
    table->setDataSource(cells);
    table->setDelegate(cells);
    table->setIntercellSpacing(Size{0, 0});
    for (const char* id : {"1", "2", "3"}) {
        auto column = std::make_shared<TableColumn>(id);
        column->setWidth(100);
        table->addTableColumn(column);
    }
    table->reloadData();
    EXPECT_EQ(table->columnIndexesInRect(Rect(50, 0, 100, 10)), (IndexSet{0, 1}));
    EXPECT_EQ(table->columnIndexesInRect(Rect(200, 0, 500, 10)), (IndexSet{2}));
    EXPECT_TRUE(table->columnIndexesInRect(Rect(400, 0, 50, 10)).empty());

    // Held, so a new cell cannot take a dropped one's address.
    std::map<std::pair<long, long>, ViewPtr> before;
    for (long r = 0; r < 4; ++r)
        for (long c = 0; c < 3; ++c) before[{c, r}] = table->viewAt(c, r, true);
    table->reloadData(IndexSet{1, 2}, IndexSet{0, 2});
    for (long r = 0; r < 4; ++r)
        for (long c = 0; c < 3; ++c) {
            bool reloaded = (r == 1 || r == 2) && (c == 0 || c == 2);
            EXPECT_EQ(table->viewAt(c, r, true) != before[std::make_pair(c, r)], reloaded) << c << "," << r;
        }
}

TEST(TablePartialReload, AClipViewPostsBoundsChangesOnlyWhenAsked) {
    NotificationCenter::Recorder posted;
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 100, 100));
    scroll->setDocumentView(std::make_shared<View>(Rect(0, 0, 100, 400)));
    auto clip = scroll->contentView();
    clip->scrollToPoint({0, 50});
    EXPECT_EQ(posted.count("NSViewBoundsDidChangeNotification"), 0u);
    clip->setPostsBoundsChangedNotifications(true);
    clip->scrollToPoint({0, 80});
    clip->scrollToPoint({0, 80});
    auto changes = posted.named("NSViewBoundsDidChangeNotification");
    ASSERT_EQ(changes.size(), 1u) << "an unchanged origin posts nothing";
    EXPECT_EQ(changes[0].notification.object.get(), clip.get());
}

}  // namespace
