#pragma once
// The grid table of both browser lists: a mouse-down first tells the delegate which cell was
// clicked, while the button is still down, then goes on as in any table.
#include <string>
#include <vector>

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
    // The grids' cards show themselves: a selected row gets no highlight band across the grid.
    void draw(plat::GraphicsContext&, const plat::Rect&) override {}
};

// Both lists lay their cards out as equal columns of at least `columnWidth` across `width`
// (at least one column), none narrower than `minimumWidth`, then reload.
void layoutEqualColumns(plat::TableView& table, double width, double columnWidth, double minimumWidth);

// Height of the chooser strip above both lists' grids.
constexpr double kChooserStripHeight = 30;

// Both lists' pages, from the top down: the search bar (its height the returned constraint's
// constant: 0 while closed), the chooser strip (`stripHeight`), then the grid and the status area
// over each other filling the rest; all as wide as the page. The page keeps the frame its window
// gives it; the layout pass places the rest.
plat::ConstraintPtr pinBrowserPage(const plat::ViewPtr& page, const plat::ViewPtr& searchBar, const plat::ViewPtr& strip,
                                   double stripHeight, const std::vector<plat::ViewPtr>& filling);

}  // namespace mirelo
