#pragma once
// The grid table of both browser lists: a mouse-down first tells the delegate which cell was
// clicked, while the button is still down, then goes on as in any table.
#include <string>

#include "ui/TableView.h"

namespace mirelo {

class BrowserTableAction {
public:
    virtual ~BrowserTableAction() = default;
    // row is -1 for a click below the last row.
    virtual void tableViewDidClick(plat::TableView& table, const plat::TableColumnPtr& column, long row) = 0;
};

class BrowserTableView : public plat::TableView {
public:
    using plat::TableView::TableView;
    void mouseDown(const plat::Event& event) override;
};

// Both lists lay their cards out as equal columns of at least `columnWidth` across `width`
// (at least one column), none narrower than `minimumWidth`, then reload.
void layoutEqualColumns(plat::TableView& table, double width, double columnWidth, double minimumWidth);

// The lists' search: `part` anywhere in `text`, ignoring case.
bool containsIgnoringCase(const std::string& text, const std::string& part);

}  // namespace mirelo
