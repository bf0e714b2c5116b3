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

namespace {

struct Completer : TextFieldDelegate {
    std::vector<Range> asked;
    std::vector<std::string> completions(TextField&, TextView&, Range r) override {
        asked.push_back(r);
        return {"alpha", "alps"};
    }
};

TEST(FieldEditor, OnePerWindowAsksTheFieldsDelegateAndPerformsCommands) {
    auto window = std::make_shared<Window>(Rect(0, 0, 200, 100));
    auto field = std::make_shared<TextField>(Rect(0, 0, 100, 20));
    auto other = std::make_shared<TextField>(Rect(0, 30, 100, 20));
    EXPECT_EQ(window->fieldEditor(false, field), nullptr);
    auto editor = window->fieldEditor(true, field);
    EXPECT_EQ(window->fieldEditor(true, other), editor);
    EXPECT_EQ(editor->fieldOwner(), other);
    auto completer = std::make_shared<Completer>();
    other->setDelegate(completer);
    editor->setString("say al");
    editor->setSelectedRange(Range{6, 0});
    editor->complete();
    EXPECT_EQ(completer->asked, (std::vector<Range>{Range{4, 2}}));
    EXPECT_EQ(editor->lastCompletions(), (std::vector<std::string>{"alpha", "alps"}));
    EXPECT_TRUE(editor->performCommand("deleteBackward:"));
    EXPECT_EQ(editor->string(), "say a");
    EXPECT_TRUE(editor->performCommand("moveToBeginningOfLine:"));
    EXPECT_EQ(editor->selectedRange(), (Range{0, 0}));
    EXPECT_FALSE(editor->performCommand("noSuchCommand:"));
}

}  // namespace
