#include "browser/BrowserTableView.h"

#include "ui/Event.h"

namespace mirelo {

void BrowserTableView::mouseDown(const plat::Event& event) {
    plat::Point p = convertPoint(event.locationInWindow(), nullptr);
    long column = columnAtPoint(p);
    if (column >= 0 && column < long(tableColumns().size())) {
        auto action = std::dynamic_pointer_cast<BrowserTableAction>(delegate());
        if (action) action->tableViewDidClick(*this, tableColumns()[std::size_t(column)], rowAtPoint(p));
    }
    plat::TableView::mouseDown(event);
}

}  // namespace mirelo
