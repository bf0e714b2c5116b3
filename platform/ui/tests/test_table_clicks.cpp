// Table columns with a minimum width, and a mouse-down in a table as a click on the row and
// column under it.
#include <gtest/gtest.h>

#include "ui/Event.h"
#include "ui/TableView.h"
#include "ui/Window.h"

using namespace plat;

namespace {

struct Rows : TableViewDataSource {
    long numberOfRows(TableView&) override { return 3; }
};

TEST(TableClicks, AMouseDownClicksTheRowAndColumnUnderIt) {
    auto column = std::make_shared<TableColumn>("a");
    column->setMinWidth(120);
    EXPECT_EQ(column->width(), 120) << "a narrower column widens to its minimum";
    column->setWidth(50);
    EXPECT_EQ(column->width(), 120);

    auto window = std::make_shared<Window>(Rect(0, 0, 400, 300));
    auto table = std::make_shared<TableView>(Rect(0, 0, 400, 300));
    window->setContentView(table);
    auto rows = std::make_shared<Rows>();
    table->setDataSource(rows);
    table->setRowHeight(40);
    table->setIntercellSpacing(Size{0, 0});
    table->addTableColumn(column);
    auto second = std::make_shared<TableColumn>("b");
    second->setWidth(150);
    table->addTableColumn(second);
    table->reloadData();
    int actions = 0;
    table->setAction([&](const ObjectPtr&) { ++actions; });

    struct Case {
        Point at;
        long row, column;
    };
    for (auto c : {Case{{10, 50}, 1, 0}, Case{{130, 10}, 0, 1}, Case{{300, 10}, 0, -1}, Case{{10, 200}, -1, 0}}) {
        EXPECT_EQ(table->columnAtPoint(c.at), c.column);
        auto event = Event::mouse(EventType::LeftMouseDown, table->convertPointToWindow(c.at), window);
        table->mouseDown(*event);
        EXPECT_EQ(table->clickedRow(), c.row) << c.at.x << "," << c.at.y;
        EXPECT_EQ(table->clickedColumn(), c.column);
    }
    EXPECT_EQ(actions, 4);
    EXPECT_EQ(table->selectedRow(), 0) << "a click outside the rows keeps the selection";
}

}  // namespace
