/*
 * Lays out rows of lazily made cell views, first for a flat table and then for a tree shown as
 * one. The table caches row heights and tops in recomputeRows, and geometry, selection and layout
 * all read that cache, so it must be refreshed before a selection is set. The outline keeps a tree
 * of nodes, flattens the expanded part into a row list, and overrides the table's query methods to
 * answer from that list. Changes to the tree follow one order: remember the selected items, alter
 * the nodes, then rebuild the rows and restore the selection by item.
 */
#include "ui/TableView.h"

#include "ui/Event.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "foundation/Notification.h"

namespace plat {

// ---- table view ------------------------------------------------------------------------------

TableView::TableView(Rect frame) : Control(frame) {}

void TableView::removeTableColumn(const TableColumnPtr& c) {
    columns_.erase(std::remove(columns_.begin(), columns_.end(), c), columns_.end());
    // Cells are keyed by column index, and the indexes after the removed column shift, so every
    // cell is dropped.
    dropRowViews();
}

TableColumnPtr TableView::tableColumnWithIdentifier(const std::string& id) const {
    for (auto& c : columns_)
        if (c->identifier() == id) return c;
    return nullptr;
}

long TableView::queryNumberOfRows() {
    auto ds = dataSource();
    // A negative count becomes 0, because the result is converted to an unsigned size when the row
    // arrays are filled.
    return ds ? std::max(0L, ds->numberOfRows(*this)) : 0;
}

ViewPtr TableView::queryView(const TableColumnPtr& column, long row) {
    auto d = delegate();
    return d ? d->viewFor(*this, column, row) : nullptr;
}

std::optional<double> TableView::queryRowHeight(long row) {
    auto d = delegate();
    return d ? d->heightOfRow(*this, row) : std::nullopt;
}

bool TableView::queryShouldSelect(long row) {
    auto d = delegate();
    return d ? d->shouldSelectRow(*this, row) : true;
}

void TableView::postSelectionDidChange() {
    // Holds a reference so that the table outlives both calls, even if the delegate lets go of it.
    auto keep = shared_from_this();
    if (auto d = delegate()) d->selectionDidChange(*this);
    NotificationCenter::defaultCenter().post(kTableViewSelectionDidChangeNotification, keep);
}

// Refreshes the cached heights and tops and makes the view as tall as its rows. With three rows of
// height 17 and a spacing of 2, the tops are 0, 19 and 38 and the frame is 57 high.
void TableView::recomputeRows() {
    long n = queryNumberOfRows();
    // Filled before any height is asked for, so numberOfRows() already gives the new count while
    // the delegate is being queried.
    rowHeights_.assign(std::size_t(n), rowHeight_);
    rowTops_.assign(std::size_t(n), 0);
    double y = 0;
    for (long r = 0; r < n; ++r) {
        double h = queryRowHeight(r).value_or(rowHeight_);
        rowHeights_[std::size_t(r)] = h;
        rowTops_[std::size_t(r)] = y;
        y += h + intercell_.height;
    }
    if (frame_.size.height != y) setFrameSize({frame_.size.width, y});
    setNeedsLayout(true);
}

void TableView::dropRowViews() {
    for (auto& [key, v] : rowViews_) v->removeFromSuperview();
    rowViews_.clear();
}

// Only changes the keys of the cells; their frames follow at the next layout.
void TableView::moveRowViews(const std::function<long(long oldRow)>& newRow) {
    // Collected in a second map, since writing into the one being walked could overwrite a cell
    // not yet moved, as when row 1 becomes 2 while 2 becomes 3.
    std::map<std::pair<long, long>, ViewPtr> moved;
    for (auto& [key, view] : rowViews_) {
        const long row = newRow(key.second);
        if (row < 0)
            view->removeFromSuperview();
        else
            moved[{key.first, row}] = view;
    }
    rowViews_ = std::move(moved);
}

// Drops row numbers outside the table, so {1, 4} in a table of three rows becomes {1}. The
// argument is a copy, which lets callers pass selected_ itself to prune it. Callers decide whether
// to post the change.
bool TableView::setSelection(IndexSet rows) {
    IndexSet valid;
    for (long r : rows)
        if (r >= 0 && r < numberOfRows()) valid.insert(r);
    if (valid == selected_) return false;
    selected_ = std::move(valid);
    return true;
}

void TableView::reloadData() {
    dropRowViews();
    recomputeRows();
    // Must follow recomputeRows, because the selection is checked against the new row count.
    if (setSelection(selected_)) postSelectionDidChange();
}

void TableView::reloadData(const IndexSet& rows) {
    IndexSet columns;
    for (long c = 0; c < long(columns_.size()); ++c) columns.insert(c);
    reloadData(rows, columns);
}

// Discards the cached cells in the given rows and columns and leaves the next layout to make the
// visible ones again. The row count and the heights are not asked for again.
void TableView::reloadData(const IndexSet& rows, const IndexSet& columns) {
    for (auto it = rowViews_.begin(); it != rowViews_.end();) {
        // The key is (column, row), so the row is its second part.
        if (rows.count(it->first.second) && columns.count(it->first.first)) {
            it->second->removeFromSuperview();
            it = rowViews_.erase(it);
        } else {
            ++it;
        }
    }
    setNeedsLayout(true);
}

// Unlike reloadData, this leaves the cells already made in place.
void TableView::noteNumberOfRowsChanged() {
    recomputeRows();
    if (setSelection(selected_)) postSelectionDidChange();
}

void TableView::insertRows(const IndexSet& rows) {
    IndexSet moved;
    for (long s : selected_) {
        long shift = long(std::count_if(rows.begin(), rows.end(), [&](long r) { return r <= s; }));
        moved.insert(s + shift);
    }
    // Cells are keyed by row number and the insertion shifts those numbers, so all are made again.
    dropRowViews();
    recomputeRows();
    setSelection(moved);
}

void TableView::removeRows(const IndexSet& rows) {
    IndexSet kept;
    for (long s : selected_) {
        if (rows.count(s)) continue;
        // A kept row moves up by the number of removed rows above it: with 1, 3 and 7 removed, row
        // 5 becomes 3.
        kept.insert(s - long(std::count_if(rows.begin(), rows.end(), [&](long r) { return r < s; })));
    }
    dropRowViews();
    recomputeRows();
    if (setSelection(kept)) postSelectionDidChange();
}

Rect TableView::rectOfRow(long row) const {
    if (row < 0 || row >= numberOfRows()) return Rect();
    // Includes the spacing below the row, so neighbouring rows meet without a gap and a point
    // between two cells still belongs to a row. The cell frames leave that spacing out.
    return Rect(0, rowTops_[std::size_t(row)], bounds().width(), rowHeights_[std::size_t(row)] + intercell_.height);
}

long TableView::rowAtPoint(Point p) const {
    for (long r = 0; r < numberOfRows(); ++r)
        if (rectOfRow(r).contains(p)) return r;
    return -1;
}

// Hidden columns before this one take no room, and each shown one adds its width and the spacing:
// after a column 100 wide with a spacing of 3, the next starts at 103. An index outside the
// columns gives an empty span.
std::pair<double, double> TableView::columnSpan(long column) const {
    if (column < 0 || column >= long(columns_.size())) return {0, 0};
    double x = 0;
    for (long c = 0; c < column; ++c)
        if (!columns_[std::size_t(c)]->isHidden()) x += columns_[std::size_t(c)]->width() + intercell_.width;
    // The sole column of a table fills the whole width, whatever its own width says.
    double w = columns_.size() == 1 ? bounds().width() : columns_[std::size_t(column)]->width();
    return {x, w};
}

Rect TableView::frameOfCellAtColumn(long column, long row) const {
    if (row < 0 || row >= numberOfRows()) return Rect();
    auto [x, w] = columnSpan(column);
    return Rect(x, rowTops_[std::size_t(row)], w, rowHeights_[std::size_t(row)]);
}

long TableView::columnAtPoint(Point p) const {
    for (long c = 0; c < long(columns_.size()); ++c) {
        if (columns_[std::size_t(c)]->isHidden()) continue;
        auto [x, w] = columnSpan(c);
        // The right edge is excluded and the spacing belongs to no column, so a click in the gap
        // between two columns gives -1.
        if (p.x >= x && p.x < x + w) return c;
    }
    return -1;
}

IndexSet TableView::columnIndexesInRect(const Rect& rect) const {
    IndexSet out;
    for (long c = 0; c < long(columns_.size()); ++c) {
        if (columns_[std::size_t(c)]->isHidden()) continue;
        auto [x, w] = columnSpan(c);
        // Only horizontal overlap counts, and touching an edge is not enough. The rect's vertical
        // place is ignored, but one without height matches nothing.
        if (x < rect.maxX() && x + w > rect.minX() && rect.height() > 0) out.insert(c);
    }
    return out;
}

// Rows are stacked in order, so those that meet the rect are neighbours and a first row with a
// count describes them. No match gives (0, 0), which callers' loops run over zero times.
std::pair<long, long> TableView::rowsInRect(const Rect& rect) const {
    long first = -1, count = 0;
    for (long r = 0; r < numberOfRows(); ++r) {
        if (rectOfRow(r).intersects(rect)) {
            if (first < 0) first = r;
            ++count;
        }
    }
    return {std::max(first, 0L), count};
}

// With several rows selected, the one with the highest number is the answer.
long TableView::selectedRow() const { return selected_.empty() ? -1 : *selected_.rbegin(); }

// Does not ask the delegate; the paths that act for a user check queryShouldSelect before they
// call this.
void TableView::selectRowIndexes(const IndexSet& rows, bool extend) {
    IndexSet next = extend ? selected_ : IndexSet{};
    next.insert(rows.begin(), rows.end());
    // Without multiple selection the highest of the newly asked rows wins: extending {2} by {5, 7}
    // leaves {7}.
    if (!multiple_ && next.size() > 1) next = IndexSet{*rows.rbegin()};
    if (setSelection(next)) postSelectionDidChange();
}

void TableView::deselectRow(long row) {
    IndexSet next = selected_;
    next.erase(row);
    if (setSelection(next)) postSelectionDidChange();
}

void TableView::deselectAll() {
    if (setSelection({})) postSelectionDidChange();
}

// The clicked row and column are stored first, so that selection handlers and the action can read
// them. The action is sent even when the row is outside the table or the delegate refuses the
// selection.
void TableView::performClickOnRow(long row, long column) {
    if (!enabled_) return;
    clickedRow_ = row;
    clickedColumn_ = column;
    if (row >= 0 && row < numberOfRows() && queryShouldSelect(row)) selectRowIndexes({row}, false);
    sendAction();
}

void TableView::mouseDown(const Event& event) {
    Point p = convertPoint(event.locationInWindow(), nullptr);
    performClickOnRow(rowAtPoint(p), columnAtPoint(p));
}

View* TableView::hitTest(Point p) {
    View* hit = View::hitTest(p);
    if (!hit || hit == this || !dynamic_cast<Control*>(hit)) return hit ? this : nullptr;
    // A label is a control too, so it needs its own test to let the click through to the table.
    if (auto* field = dynamic_cast<TextField*>(hit); field && !field->isEditable() && !field->isSelectable()) return this;
    return hit;
}

void TableView::performDoubleClickOnRow(long row, long column) {
    // The plain click comes first, so the row is selected and the single action sent before the
    // double action runs.
    performClickOnRow(row, column);
    if (doubleAction_) doubleAction_(shared_from_this());
}

void TableView::scrollRowToVisible(long row) {
    // Recorded even for a row outside the table, which then causes no scrolling.
    lastScrolled_ = row;
    if (row >= 0 && row < numberOfRows()) scrollRectToVisible(rectOfRow(row));
}

ViewPtr TableView::viewAt(long column, long row, bool make) {
    if (row < 0 || row >= numberOfRows() || column < 0 || column >= long(columns_.size())) return nullptr;
    auto key = std::make_pair(column, row);
    if (auto it = rowViews_.find(key); it != rowViews_.end()) return it->second;
    if (!make) return nullptr;
    ViewPtr v = queryView(columns_[std::size_t(column)], row);
    // A missing view is not cached, so the delegate is asked again the next time this cell is
    // needed.
    if (!v) return nullptr;
    v->setFrame(frameOfCellAtColumn(column, row));
    rowViews_[key] = v;
    addSubview(v);
    return v;
}

void TableView::registerViewFactory(const std::string& identifier, std::function<ViewPtr()> factory) {
    factories_[identifier] = std::move(factory);
}

// Calls the factory each time and reuses no earlier view. An unknown identifier or an empty
// factory gives null.
ViewPtr TableView::makeView(const std::string& identifier, const ObjectPtr&) {
    auto it = factories_.find(identifier);
    if (it == factories_.end() || !it->second) return nullptr;
    ViewPtr v = it->second();
    if (v) v->setIdentifier(identifier);
    return v;
}

// Places the existing cells first, then makes those missing from the visible rows. The two loops
// stay apart because viewAt inserts into the map that the first one walks.
void TableView::layout() {
    // Cells made before the table changed width follow their column, as the platform's do.
    for (auto& [key, view] : rowViews_) {
        const auto [column, row] = key;
        if (row < 0 || row >= long(rowTops_.size())) continue;
        // This call is virtual, so an outline's indent is applied here as well.
        const Rect at = frameOfCellAtColumn(column, row);
        if (!(view->frame() == at)) view->setFrame(at);
    }
    auto [first, count] = rowsInRect(visibleRect());
    for (long r = first; r < first + count; ++r)
        for (long c = 0; c < long(columns_.size()); ++c)
            if (!columns_[std::size_t(c)]->isHidden()) viewAt(c, r, true);
}

void TableView::draw(GraphicsContext& ctx, const Rect&) {
    ctx.setFillColor(Color::calibratedWhite(0.85));
    for (long r : selected_) ctx.fillRect(rectOfRow(r));
}

// ---- outline view ----------------------------------------------------------------------------

struct OutlineView::Node {
    ObjectPtr item;
    // Not owned: a parent owns its children, so it outlives them.
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    // Loaded means the children have been fetched; they stay in the tree after a collapse.
    bool loaded = false, expanded = false;
    // The root keeps -1, which puts the top items at level 0.
    long level = -1;
};

OutlineView::OutlineView(Rect frame) : TableView(frame), root_(std::make_unique<Node>()) {
    // The root is expanded from the start and never becomes a row; it only holds the top items.
    root_->expanded = true;
}

// Defined here, where Node is complete, as the unique_ptr to it requires.
OutlineView::~OutlineView() = default;

// Searches the fetched part of the tree by object identity, including children hidden under
// collapsed items, without asking the data source. A null item means the root.
OutlineView::Node* OutlineView::findNode(const ObjectPtr& item) const {
    if (!item) return root_.get();
    std::vector<Node*> stack{root_.get()};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        for (auto& c : n->children) {
            if (c->item.get() == item.get()) return c.get();
            if (c->loaded) stack.push_back(c.get());
        }
    }
    return nullptr;
}

// Fetches the children of a node again, reusing the old node of each item that comes back, with
// its expanded state and subtree. Old nodes that are not reused are freed on return, so rows_ may
// point to dead nodes until rebuildRows runs; whatever must be read through rows_ has to be taken
// before this call.
void OutlineView::loadChildren(Node& n) {
    auto ds = outlineDataSource();
    // Items that were expanded keep that state if the data source gives them again.
    std::unordered_set<const Object*> expanded;
    std::vector<std::unique_ptr<Node>> old = std::move(n.children);
    // A moved-from vector has no guaranteed contents, so it is emptied explicitly.
    n.children.clear();
    long count = ds ? ds->numberOfChildren(*this, n.item) : 0;
    for (long i = 0; i < count; ++i) {
        ObjectPtr child = ds->child(*this, i, n.item);
        auto node = std::make_unique<Node>();
        for (auto& o : old)
            if (o && child && o->item.get() == child.get()) {
                // The old entry is null from here on, so an item given twice gets a fresh node the
                // second time.
                node = std::move(o);
                break;
            }
        node->item = child;
        node->parent = &n;
        node->level = n.level + 1;
        // An item still expanded has its own children refreshed too; one that can no longer expand
        // is collapsed.
        if (node->expanded) {
            if (isExpandable(child))
                loadChildren(*node);
            else
                node->expanded = false;
        }
        n.children.push_back(std::move(node));
    }
    n.loaded = true;
}

// Returns the items rather than row numbers, because items survive renumbering and the freeing of
// nodes. Must run before the tree changes, as it reads through rows_.
std::vector<ObjectPtr> OutlineView::selectedItems() const {
    std::vector<ObjectPtr> out;
    for (long r : selected_)
        if (r >= 0 && r < long(rows_.size())) out.push_back(rows_[std::size_t(r)]->item);
    return out;
}

OutlineView::ShownRows OutlineView::shownRows() const {
    ShownRows shown;
    shown.reserve(rows_.size());
    for (const Node* n : rows_) shown.emplace_back(n, n->item.get());
    return shown;
}

// Flattens the expanded part of the tree into rows_, moves or drops the cells, then recomputes the
// geometry and selects the items in `keep` that are still shown.
void OutlineView::rebuildRows(const std::vector<ObjectPtr>& keep, bool keepViews, const ShownRows* shownBefore) {
    // The rows shown before, each as its node and item: a node made meanwhile may have the address
    // of one removed, so a cell is kept only where both agree.
    ShownRows before;
    // Without a given snapshot the current rows are read here, so all their nodes must still be
    // alive.
    if (keepViews) before = shownBefore ? *shownBefore : shownRows();
    rows_.clear();
    // This is the outline's own map of row views, keyed by node, not the table's cell map. It is
    // emptied because its keys may be freed nodes.
    rowViews_.clear();
    std::vector<Node*> stack;
    // Children are pushed last to first so that the first is popped first. An expanded A with
    // children a1 and a2, followed by B, gives A, a1, a2, B.
    for (auto it = root_->children.rbegin(); it != root_->children.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        rows_.push_back(n);
        if (n->expanded)
            for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
    }
    if (keepViews) {
        std::unordered_map<const Node*, long> now;
        for (std::size_t r = 0; r < rows_.size(); ++r) now.emplace(rows_[r], long(r));
        // If A and B are shown and A expands to two children, B's cells move from row 1 to row 3.
        moveRowViews([&](long old) -> long {
            if (old < 0 || old >= long(before.size())) return -1;
            auto found = now.find(before[std::size_t(old)].first);
            if (found == now.end() || rows_[std::size_t(found->second)]->item.get() != before[std::size_t(old)].second)
                return -1;
            return found->second;
        });
    } else {
        dropRowViews();
    }
    // Needs the finished rows_, from which the count and the heights are taken, and must come
    // before the selection is checked against that count.
    recomputeRows();
    IndexSet sel;
    for (auto& item : keep)
        if (long r = rowForItem(item); r >= 0) sel.insert(r);
    // The comparison is by row number, so a selected item that merely moved also posts a change.
    if (setSelection(sel)) postSelectionDidChange();
}

long OutlineView::queryNumberOfRows() { return long(rows_.size()); }

// The table asks by row; this and the next two queries translate the row into its item for the
// outline's delegate.
ViewPtr OutlineView::queryView(const TableColumnPtr& column, long row) {
    auto d = outlineDelegate();
    return d ? d->viewFor(*this, column, itemAtRow(row)) : nullptr;
}

std::optional<double> OutlineView::queryRowHeight(long row) {
    auto d = outlineDelegate();
    return d ? d->heightOfRowByItem(*this, itemAtRow(row)) : std::nullopt;
}

bool OutlineView::queryShouldSelect(long row) {
    auto d = outlineDelegate();
    return d ? d->shouldSelectItem(*this, itemAtRow(row)) : true;
}

void OutlineView::postSelectionDidChange() {
    auto keep = shared_from_this();
    if (auto d = outlineDelegate()) d->selectionDidChange(*this);
    NotificationCenter::defaultCenter().post(kOutlineViewSelectionDidChangeNotification, keep);
}

void OutlineView::postItemNotification(const char* name, const ObjectPtr& item) {
    NotificationCenter::defaultCenter().post(name, shared_from_this(), Dictionary{{kOutlineViewItemKey, Value(item)}});
}

void OutlineView::reloadData() {
    // Taken before loading, which can free the nodes that the selected rows point to.
    auto keep = selectedItems();
    loadChildren(*root_);
    rebuildRows(keep);
}

// A null item reloads the whole tree. An item whose children were never fetched, or for which they
// are not requested, only has the cells of its row made again.
void OutlineView::reloadItem(const ObjectPtr& item, bool reloadChildren) {
    Node* n = findNode(item);
    if (!n) return;
    if (!item || (reloadChildren && n->loaded)) {
        auto keep = selectedItems();
        loadChildren(*n);
        rebuildRows(keep);
    } else {
        long r = rowForItem(item);
        // The qualification is needed because the outline's own reloadData() hides the table's
        // overloads.
        if (r >= 0) TableView::reloadData(IndexSet{r});
    }
}

bool OutlineView::isExpandable(const ObjectPtr& item) {
    if (!item) return false;
    auto ds = outlineDataSource();
    return ds && ds->isItemExpandable(*this, item);
}

bool OutlineView::isItemExpanded(const ObjectPtr& item) const {
    Node* n = findNode(item);
    return n && n->expanded;
}

// Expands the item, or with `expandChildren` everything below it that may expand. A null item
// means the root, which is already open, so it has an effect only together with that flag.
void OutlineView::expandItem(const ObjectPtr& item, bool expandChildren) {
    Node* n = item ? findNode(item) : root_.get();
    if (!n) return;
    auto keep = selectedItems();
    std::vector<Node*> todo{n};
    bool changed = false;
    while (!todo.empty()) {
        Node* cur = todo.back();
        todo.pop_back();
        // An item already expanded is not announced again, but its children are still visited.
        if (cur != root_.get() && !cur->expanded) {
            if (!isExpandable(cur->item)) continue;
            auto d = outlineDelegate();
            // A refusal also skips everything below the item.
            if (d && !d->shouldExpandItem(*this, cur->item)) continue;
            if (d) d->itemWillExpand(*this, cur->item);
            postItemNotification(kOutlineViewItemWillExpandNotification, cur->item);
            loadChildren(*cur);
            cur->expanded = true;
            changed = true;
            // The item was collapsed, so nodes freed by loading its children were not among the
            // shown rows, and the current rows can still be read.
            rebuildRows(keep, true);
            // The delegate is fetched again, so one set during the callbacks is the one told.
            if (auto d2 = outlineDelegate()) d2->itemDidExpand(*this, cur->item);
            postItemNotification(kOutlineViewItemDidExpandNotification, cur->item);
        }
        if (expandChildren)
            for (auto& c : cur->children) todo.push_back(c.get());
    }
    (void)changed;
}

// Hides the rows below the item but keeps their nodes, so nested expanded states return on a later
// expansion if the data source gives the same items.
void OutlineView::collapseItem(const ObjectPtr& item, bool collapseChildren) {
    Node* n = item ? findNode(item) : root_.get();
    if (!n) return;
    auto keep = selectedItems();
    std::vector<Node*> todo{n};
    while (!todo.empty()) {
        Node* cur = todo.back();
        todo.pop_back();
        // Queued before the checks below, so expanded descendants are collapsed even if this item
        // is already collapsed or the delegate refuses it.
        if (collapseChildren)
            for (auto& c : cur->children) todo.push_back(c.get());
        if (cur == root_.get() || !cur->expanded) continue;
        auto d = outlineDelegate();
        if (d && !d->shouldCollapseItem(*this, cur->item)) continue;
        if (d) d->itemWillCollapse(*this, cur->item);
        postItemNotification(kOutlineViewItemWillCollapseNotification, cur->item);
        cur->expanded = false;
        // Selected items that are now hidden drop out of the selection here.
        rebuildRows(keep, true);
        if (auto d2 = outlineDelegate()) d2->itemDidCollapse(*this, cur->item);
        postItemNotification(kOutlineViewItemDidCollapseNotification, cur->item);
    }
}

long OutlineView::rowForItem(const ObjectPtr& item) const {
    if (!item) return -1;
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r]->item.get() == item.get()) return long(r);
    return -1;
}

ObjectPtr OutlineView::itemAtRow(long row) const {
    return row >= 0 && row < long(rows_.size()) ? rows_[std::size_t(row)]->item : nullptr;
}

ObjectPtr OutlineView::parentForItem(const ObjectPtr& item) const {
    if (!item) return nullptr;
    Node* n = findNode(item);
    return n && n->parent && n->parent != root_.get() ? n->parent->item : nullptr;
}

long OutlineView::levelForItem(const ObjectPtr& item) const {
    Node* n = item ? findNode(item) : nullptr;
    return n ? n->level : -1;
}

long OutlineView::levelForRow(long row) const {
    return row >= 0 && row < long(rows_.size()) ? rows_[std::size_t(row)]->level : -1;
}

long OutlineView::numberOfChildrenOfItem(const ObjectPtr& item) const {
    Node* n = findNode(item);
    // Children not yet fetched count as 0; the data source is not asked.
    return n && n->loaded ? long(n->children.size()) : 0;
}

ObjectPtr OutlineView::childOfItem(long index, const ObjectPtr& item) const {
    Node* n = findNode(item);
    if (!n || index < 0 || index >= long(n->children.size())) return nullptr;
    return n->children[std::size_t(index)]->item;
}

void OutlineView::insertItems(const IndexSet& indexes, const ObjectPtr& parent, unsigned animation) {
    // Recorded first, so the request is kept even when the parent is unknown or not loaded and
    // nothing else happens.
    itemChanges_.push_back({true, parent, indexes, animation});
    Node* n = findNode(parent);
    auto ds = outlineDataSource();
    if (!n || !n->loaded || !ds) return;
    auto keep = selectedItems();
    // The indexes are final positions, taken in ascending order: adding at 0 and 2 to A, B gives
    // new, A, new, B. The data source must already hold the new items there. An index equal to the
    // size appends.
    for (long i : indexes) {
        if (i < 0 || i > long(n->children.size())) continue;
        auto node = std::make_unique<Node>();
        node->item = ds->child(*this, i, parent);
        node->parent = n;
        node->level = n->level + 1;
        n->children.insert(n->children.begin() + i, std::move(node));
    }
    rebuildRows(keep, true);
}

void OutlineView::removeItems(const IndexSet& indexes, const ObjectPtr& parent, unsigned animation) {
    itemChanges_.push_back({false, parent, indexes, animation});
    Node* n = findNode(parent);
    if (!n || !n->loaded) return;
    auto keep = selectedItems();
    // Taken while the rows' nodes are all alive: the removal frees some of them.
    const ShownRows before = shownRows();
    // Goes from the highest index down so that the remaining indexes stay valid: removing 0 and 2
    // from A, B, C takes C, then A.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        if (*it >= 0 && *it < long(n->children.size())) n->children.erase(n->children.begin() + *it);
    rebuildRows(keep, true, &before);
}

// Row views are cached by node until the rows are rebuilt, while the frame and the selected state
// are refreshed on each call.
std::shared_ptr<TableRowView> OutlineView::rowViewAtRow(long row, bool make) {
    if (row < 0 || row >= long(rows_.size())) return nullptr;
    const Node* n = rows_[std::size_t(row)];
    auto it = rowViews_.find(n);
    if (it == rowViews_.end()) {
        if (!make) return nullptr;
        auto d = outlineDelegate();
        auto view = d ? d->rowViewForItem(*this, n->item) : nullptr;
        if (!view) view = std::make_shared<TableRowView>(Rect(0, 0, 10, 10));
        it = rowViews_.emplace(n, view).first;
        if (isExpandable(n->item)) {
            auto disclosure = std::make_shared<Button>(Rect(0, 0, 13, 13));
            disclosure->setIdentifier(std::string(kDisclosureButtonKey));
            disclosure->setButtonType(ButtonType::OnOff);
            disclosure->setBordered(false);
            // Set only on creation; expanding or collapsing rebuilds the rows and empties the
            // cache, so the next button starts with the new state.
            disclosure->setState(isItemExpanded(n->item) ? ControlState::On : ControlState::Off);
            view->addSubview(disclosure);
        }
    }
    Rect r = rectOfRow(row);
    it->second->setFrame(Rect(0, r.y(), bounds().width(), r.height()));
    it->second->setSelected(isRowSelected(row));
    return it->second;
}

TableColumnPtr OutlineView::outlineTableColumn() const {
    // Held weakly: once the chosen column is gone, the first column takes over.
    if (auto column = outlineColumn_.lock()) return column;
    return tableColumns().empty() ? nullptr : tableColumns().front();
}

Rect OutlineView::frameOfCellAtColumn(long column, long row) const {
    Rect at = TableView::frameOfCellAtColumn(column, row);
    const auto outline = outlineTableColumn();
    if (!outline || column < 0 || column >= long(tableColumns().size()) || tableColumns()[std::size_t(column)] != outline)
        return at;
    // Every row keeps the triangle's place, expandable or not, so names of one level line up.
    const double indent = std::min(at.width(), double(levelForRow(row) + 1) * indentation_);
    return Rect(at.minX() + indent, at.minY(), at.width() - indent, at.height());
}

Rect OutlineView::frameOfOutlineCellAtRow(long row) {
    if (!isExpandable(itemAtRow(row))) return Rect();
    const Rect r = rectOfRow(row);
    double x = r.minX();
    const auto& columns = tableColumns();
    for (long c = 0; c < long(columns.size()); ++c)
        if (columns[std::size_t(c)] == outlineTableColumn()) x = columnSpan(c).first;
    // At level 1 with 16 per level the triangle's place runs from 16 to 32 in the column, ending
    // where the cell's content starts.
    return Rect(x + double(levelForRow(row)) * indentation_, r.minY(), indentation_, r.height());
}

void OutlineView::draw(GraphicsContext& ctx, const Rect& dirty) {
    drawRowBackgrounds(ctx, dirty);
    auto [first, count] = rowsInRect(dirty);
    for (long row = first; row < first + count; ++row) {
        const Rect cell = frameOfOutlineCellAtRow(row);
        // Skips rows that cannot expand, whose rect is empty, and all rows when the indentation is
        // 0.
        if (cell.width() <= 0) continue;
        // An 8-point triangle in the middle of its place; the view is flipped, y grows downwards.
        const double x = cell.minX() + std::floor((cell.width() - 8) / 2), y = cell.midY();
        Path triangle;
        if (isItemExpanded(itemAtRow(row))) {
            triangle.moveTo({x, y - 2.5});
            triangle.lineTo({x + 8, y - 2.5});
            triangle.lineTo({x + 4, y + 3.5});
        } else {
            triangle.moveTo({x + 1.5, y - 4});
            triangle.lineTo({x + 7.5, y});
            triangle.lineTo({x + 1.5, y + 4});
        }
        triangle.closeSubpath();
        ctx.setFillColor(Color::calibratedWhite(0.45));
        ctx.fill(triangle);
    }
}

// Returns true even if the delegate refuses the change, so a click on a triangle never goes on to
// select the row.
bool OutlineView::clickDisclosureAt(Point p) {
    const long row = rowAtPoint(p);
    if (row < 0 || !frameOfOutlineCellAtRow(row).contains(p)) return false;
    auto item = itemAtRow(row);
    if (isItemExpanded(item)) collapseItem(item);
    else expandItem(item);
    return true;
}

void OutlineView::mouseDown(const Event& event) {
    if (isEnabled() && clickDisclosureAt(convertPoint(event.locationInWindow(), nullptr))) return;
    TableView::mouseDown(event);
}

void TableRowView::drawBackground(GraphicsContext&, const Rect&) {}

void TableRowView::drawSelection(GraphicsContext& ctx, const Rect&) {
    ctx.setFillColor(Color::rgb(0.0, 0.39, 0.88));
    ctx.fillRect(bounds());
}

void TableRowView::draw(GraphicsContext& ctx, const Rect& dirty) {
    drawBackground(ctx, dirty);
    if (selected_) drawSelection(ctx, dirty);
}

// Goes through the delegate's check like a click, but sends no action and leaves the clicked row
// unchanged.
void OutlineView::selectItemRow(const ObjectPtr& item, bool extend) {
    long r = rowForItem(item);
    if (r >= 0 && queryShouldSelect(r)) selectRowIndexes({r}, extend);
}

}  // namespace plat
