#include "browser/BrowserTableView.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/Text.h"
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

void layoutEqualColumns(plat::TableView& table, double width, double columnWidth, double minimumWidth) {
    long n = std::max(1L, long(width / columnWidth));
    for (const auto& column : std::vector<plat::TableColumnPtr>(table.tableColumns())) table.removeTableColumn(column);
    for (long i = 1; i <= n; ++i) {
        auto column = std::make_shared<plat::TableColumn>(std::to_string(i));
        column->setMinWidth(minimumWidth);
        column->setWidth(std::max(width / double(n), minimumWidth));
        table.addTableColumn(column);
    }
    table.reloadData();
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
    return plat::text::lowercased(text).find(plat::text::lowercased(part)) != std::string::npos;
}

}  // namespace mirelo
