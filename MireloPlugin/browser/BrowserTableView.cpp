/*
 * Reports clicks in a grid before the table handles them, and gives both lists their columns and
 * page layout. pinBrowserPage sets up a page's constraints and hands back the one that opens and
 * closes the search bar; layoutEqualColumns rebuilds the columns for a given width.
 */
#include "browser/BrowserTableView.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "ui/Event.h"

namespace mirelo {

void BrowserTableView::mouseDown(const plat::Event& event) {
    plat::Point p = convertPoint(event.locationInWindow(), nullptr);
    long column = columnAtPoint(p);
    // A click outside the columns is not reported, nor is one when the delegate doesn't implement
    // BrowserTableAction; the table still handles both.
    if (column >= 0 && column < long(tableColumns().size())) {
        auto action = std::dynamic_pointer_cast<BrowserTableAction>(delegate());
        if (action) action->tableViewDidClick(*this, tableColumns()[std::size_t(column)], rowAtPoint(p));
    }
    plat::TableView::mouseDown(event);
}

void layoutEqualColumns(plat::TableView& table, double width, double columnWidth, double minimumWidth) {
    // The division is cut to a whole number and the columns share what is left over: 650 at a
    // column width of 200 gives 3 columns of about 216.7. A width of 100 still gives one column.
    long n = std::max(1L, long(width / columnWidth));
    // Loops over a copy, because removing a column changes the table's own list.
    for (const auto& column : std::vector<plat::TableColumnPtr>(table.tableColumns())) table.removeTableColumn(column);
    for (long i = 1; i <= n; ++i) {
        auto column = std::make_shared<plat::TableColumn>(std::to_string(i));
        column->setMinWidth(minimumWidth);
        column->setWidth(std::max(width / double(n), minimumWidth));
        table.addTableColumn(column);
    }
    table.reloadData();
}

plat::ConstraintPtr pinBrowserPage(const plat::ViewPtr& page, const plat::ViewPtr& searchBar, const plat::ViewPtr& strip,
                                   double stripHeight, const std::vector<plat::ViewPtr>& filling) {
    using A = plat::LayoutAttribute;
    auto pin = [&](const plat::ViewPtr& v, A a, const plat::ViewPtr& to, A b, double constant = 0) {
        page->addConstraint(plat::LayoutConstraint::make(v, a, plat::LayoutRelation::Equal, to, b, 1, constant));
    };
    std::vector<plat::ViewPtr> all{searchBar, strip};
    all.insert(all.end(), filling.begin(), filling.end());
    for (const auto& v : all) {
        // Otherwise the autoresizing mask would add constraints of its own that conflict with the
        // pins below.
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        pin(v, A::Leading, page, A::Leading);
        pin(v, A::Trailing, page, A::Trailing);
    }
    pin(searchBar, A::Top, page, A::Top);
    auto searchHeight = plat::LayoutConstraint::make(searchBar, A::Height, plat::LayoutRelation::Equal, nullptr,
                                                     A::NotAnAttribute, 1, 0);
    searchBar->addConstraint(searchHeight);
    pin(strip, A::Top, searchBar, A::Bottom);
    strip->addConstraint(plat::LayoutConstraint::make(strip, A::Height, plat::LayoutRelation::Equal, nullptr,
                                                      A::NotAnAttribute, 1, stripHeight));
    // These views get the same rectangle, so their hidden flags and subview order decide what is
    // seen.
    for (const auto& v : filling) {
        pin(v, A::Top, strip, A::Bottom);
        pin(v, A::Bottom, page, A::Bottom);
    }
    return searchHeight;
}

}  // namespace mirelo
