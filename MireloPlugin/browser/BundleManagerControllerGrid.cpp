// The design list's grid: its columns, its cells, a click on a card, and the throttled reloads while
// downloads report progress; the tags bar above it.
#include "browser/BundleManagerController.h"

#include <algorithm>

#include "cache/OrveltDatabaseService.h"
#include "clock/Clock.h"
#include "ui/Application.h"
#include "ui/Event.h"

namespace mirelo {

namespace {

// The cap applies to the chips' height before the margin is added, so the tags bar is at most 105
// + 16 = 121 high; whatever does not fit is reached by scrolling.
constexpr double kTagsBarMaximum = 105.0;
constexpr double kTagsBarMargin = 16.0;

}  // namespace

// ---- grid -------------------------------------------------------------------------------------

void BundleManagerController::frameDidChange() {
    layoutColumns();
    layoutTags();
}

void BundleManagerController::layoutColumns() {
    if (!bundlesTable_) return;
    layoutEqualColumns(*bundlesTable_, view()->frame().width(), kColumnWidth, 0);
}
// Cells are numbered row by row over the filtered and sorted array: with 3 columns, row 2 and
// column 1 give 2 * 3 + 1 = 7. The last row may be only partly filled; with 8 designs its third
// cell would be index 8, which is refused, so callers must treat no index as a blank cell.
std::optional<std::size_t> BundleManagerController::cellIndex(plat::TableView& table,
                                                              const plat::TableColumnPtr& column, long row) {
    // Filtering comes before indexing, so the index is checked against the same array the caller
    // then reads. It returns at once when neither the search nor the order has changed.
    updateSearchArray(searchString, sortBundlesBy, sortDirectionAscending);
    const auto& columns = table.tableColumns();
    auto at = std::find(columns.begin(), columns.end(), column);
    if (at == columns.end() || row < 0 || !mireloBundlesSearchArray) return std::nullopt;
    std::size_t index = std::size_t(row) * columns.size() + std::size_t(at - columns.begin());
    if (index >= mireloBundlesSearchArray->size()) return std::nullopt;
    return index;
}

long BundleManagerController::numberOfRows(plat::TableView& table) {
    updateSearchArray(searchString, sortBundlesBy, sortDirectionAscending);
    if (!mireloBundlesSearchArray || mireloBundlesSearchArray->empty()) return 0;
    // At least one column is assumed, or the division below would be by zero. It rounds up so that
    // a partly filled row counts: 7 designs in 3 columns give (7 + 2) / 3 = 3 rows.
    long columns = std::max(1L, long(table.tableColumns().size()));
    return (long(mireloBundlesSearchArray->size()) + columns - 1) / columns;
}

plat::Value BundleManagerController::objectValue(plat::TableView& table, const plat::TableColumnPtr& column, long row) {
    auto i = cellIndex(table, column, row);
    if (!i) return {};
    return plat::Value(plat::ObjectPtr((*mireloBundlesSearchArray)[*i]));
}

plat::ViewPtr BundleManagerController::viewFor(plat::TableView& table, const plat::TableColumnPtr& column, long row) {
    auto i = cellIndex(table, column, row);
    if (!i) return nullptr;
    auto cell = table.makeView(kCellIdentifier, shared_from_this());
    if (auto card = std::dynamic_pointer_cast<BundleCellView>(cell)) {
        card->setObjectValue((*mireloBundlesSearchArray)[*i]);
        // The button's action holds the controller weakly; a strong capture would let a card in
        // the table keep its controller alive.
        std::weak_ptr<plat::Object> weak = weak_from_this();
        card->cancelButton->setAction([weak](const plat::ObjectPtr& sender) {
            if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock())) me->cancelDownload(sender);
        });
    }
    return cell;
}

void BundleManagerController::tableViewDidClick(plat::TableView& table, const plat::TableColumnPtr& column, long row) {
    auto source = table.dataSource();
    if (!source) return;
    // The design comes from the table's data source, the same path that fills the cells. A value
    // that holds no design, such as that of a blank cell in the last row, opens nothing.
    if (auto design = std::dynamic_pointer_cast<MireloBundleItem>(source->objectValue(table, column, row).object()))
        openOrDownloadDesign(design);
}

// The sender is not used: the card is found from where the current event happened, converted from
// window to table coordinates and then to a row and a column.
void BundleManagerController::cancelDownload(const plat::ObjectPtr&) {
    auto event = plat::Application::shared().currentEvent();
    if (!event || !bundlesTable_) return;
    auto& table = *bundlesTable_;
    plat::Point p = table.convertPoint(event->locationInWindow(), nullptr);
    long row = table.rowAtPoint(p), column = table.columnAtPoint(p);
    // The column is checked here because it indexes tableColumns() below. The row is passed on as
    // it is; cellIndex refuses one out of range when this controller is the data source.
    if (column < 0 || column >= long(table.tableColumns().size())) return;
    if (!std::dynamic_pointer_cast<BrowserTableAction>(table.delegate())) return;
    auto source = table.dataSource();
    if (!source) return;
    auto design = std::dynamic_pointer_cast<MireloBundleItem>(
        source->objectValue(table, table.tableColumns()[std::size_t(column)], row).object());
    // The design refers to its download weakly, so one whose download no longer exists yields null
    // and there is nothing to cancel.
    auto download = design ? design->batchDownload.get().lock() : nullptr;
    if (download) download->cancel();
}

// ---- refreshes --------------------------------------------------------------------------------

void BundleManagerController::layoutTags() {
    // Without chips the bar folds to no height, and the scroll view is left as it was.
    if (tags_.empty()) {
        if (tagsViewHeightConstraint) tagsViewHeightConstraint->constant = 0;
        return;
    }
    if (!tagsContentView) return;
    std::vector<plat::ViewPtr> chips(tags_.begin(), tags_.end());
    plat::Rect frame = FlowLayoutService::layout(tagsContentView, chips, view()->bounds());
    // The bar has a height only while designs are listed. Chips laid out 40 high give 40 + 16 =
    // 56; chips 300 high are cut to 105 + 16 = 121.
    if (tagsViewHeightConstraint)
        tagsViewHeightConstraint->constant =
            state_ == BundleManagerState::designs ? std::min(kTagsBarMaximum, frame.height()) + kTagsBarMargin : 0.0;
    if (tagsScrollView) {
        tagsScrollView->contentView()->setFrame(frame);
        tagsScrollView->contentView()->scrollToPoint({0, 0});
    }
}

// Throttles the reloads a running download asks for. The first call after a quiet kRefreshInterval
// redraws the visible cells and queues a table reload; calls inside the interval at most queue
// one. Whether a queued reload still does anything is decided by pendingTableReload when it runs.
void BundleManagerController::refreshTable() {
    double now = plat::clock().monotonic();
    if (now - lastUpdateTime.load() <= kRefreshInterval) {
        // Inside the interval a reload is queued just when none is pending, so a burst of progress
        // reports does not pile up blocks.
        if (serialQueueRunning.load() == 0) scheduleTableReload();
        return;
    }
    lastUpdateTime = now;
    std::weak_ptr<plat::Object> weak = weak_from_this();
    plat::DispatchQueue::main()->async([weak] {
        if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock())) me->reloadVisibleCells();
    });
    if (serialQueueRunning.load() <= 1) scheduleTableReload();
}

void BundleManagerController::scheduleTableReload() {
    // Counted before the block is queued and given back at the end of pendingTableReload, so the
    // count covers reloads that wait as well as the one running.
    ++serialQueueRunning;
    std::weak_ptr<plat::Object> weak = weak_from_this();
    localQueue->async([weak] {
        plat::DispatchQueue::main()->async([weak] {
            if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock())) me->pendingTableReload();
        });
    });
}

void BundleManagerController::pendingTableReload() {
    // A newer refresh may have moved lastUpdateTime while this one waited; then it does no
    // redrawing and only gives its count back.
    if (plat::clock().monotonic() - lastUpdateTime.load() >= kRefreshInterval) {
        // The count still includes this reload, so 1 means no other is waiting and the whole table
        // is reloaded. With more pending, the visible cells are enough for now.
        if (serialQueueRunning.load() == 1) {
            if (bundlesTable_) bundlesTable_->reloadData();
        } else {
            reloadVisibleCells();
        }
    }
    // Lowered last, after the test above has read it, and on every path; a missed decrement would
    // keep refreshTable from queueing further reloads.
    --serialQueueRunning;
}

void BundleManagerController::reloadVisibleCells() {
    if (!bundlesTable_ || !bundlesTableScrollView) return;
    plat::Rect visible = bundlesTableScrollView->contentView()->bounds();
    auto [first, count] = bundlesTable_->rowsInRect(visible);
    plat::IndexSet rows;
    // The range is half open: first 4 and count 3 reload rows 4, 5 and 6.
    for (long r = first; r < first + count; ++r) rows.insert(r);
    bundlesTable_->reloadData(rows, bundlesTable_->columnIndexesInRect(visible));
}

void BundleManagerController::refreshTableLater(const MireloBundleCollectionPtr& list) {
    std::weak_ptr<plat::Object> weak = weak_from_this();
    // The hop lets a caller on another queue ask for a refresh, as refreshTable itself then runs
    // on the main queue.
    plat::DispatchQueue::main()->async([weak, list] {
        if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock())) me->refreshTable();
    });
}

void BundleManagerController::bundleDownloadedNotification() { refreshTableLater(nullptr); }

void BundleManagerController::refreshBundlesFromDatabase() {
    if (!projectId) return;
    // Project and list are copied before the hop, so the clean-up works on the pair shown at the
    // call even if another project is opened meanwhile.
    auto forProject = *projectId;
    auto list = mireloBundlesList;
    std::weak_ptr<plat::Object> weak = weak_from_this();
    // On the database's queue, as the designs' load does it: the table reloads once it is done.
    OrveltDatabaseService::refreshBundleQueue()->async([forProject, list, weak] {
        OrveltDatabaseService::cleanBundles(forProject, list, [weak] {
            plat::DispatchQueue::main()->async([weak] {
                auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock());
                // A table that has left its window by the time the clean-up reports back is not
                // reloaded.
                if (me && me->bundlesTable_ && me->bundlesTable_->window()) me->bundlesTable_->reloadData();
            });
        });
    });
}

}  // namespace mirelo
