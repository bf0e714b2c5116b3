#pragma once
// Table and outline views that call their data source and delegate as the platform does. Rows
// are laid out from the top (the views are flipped); row views are asked of the delegate lazily,
// for rows shown in the visible rect when the table lays out, or through viewAt.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Value.h"
#include "ui/Controls.h"
#include "ui/View.h"

namespace plat {

class TableView;
class OutlineView;

inline constexpr const char* kTableViewSelectionDidChangeNotification = "NSTableViewSelectionDidChangeNotification";
inline constexpr const char* kOutlineViewSelectionDidChangeNotification = "NSOutlineViewSelectionDidChangeNotification";
inline constexpr const char* kOutlineViewItemWillExpandNotification = "NSOutlineViewItemWillExpandNotification";
inline constexpr const char* kOutlineViewItemDidExpandNotification = "NSOutlineViewItemDidExpandNotification";
inline constexpr const char* kOutlineViewItemWillCollapseNotification = "NSOutlineViewItemWillCollapseNotification";
inline constexpr const char* kOutlineViewItemDidCollapseNotification = "NSOutlineViewItemDidCollapseNotification";
// userInfo key of the expand and collapse notifications: the item.
inline constexpr const char* kOutlineViewItemKey = "NSObject";

using IndexSet = std::set<long>;

// NSTableView.AnimationOptions values.
namespace TableViewAnimation {
constexpr unsigned None = 0, Fade = 1, Gap = 2, SlideUp = 0x10, SlideDown = 0x20, SlideLeft = 0x30,
                   SlideRight = 0x40;
}

// A row's background and selection, drawn under its cells.
class TableRowView : public View {
public:
    using View::View;
    std::string className() const override { return "NSTableRowView"; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s) { selected_ = s; }
    virtual void drawBackground(GraphicsContext& ctx, const Rect& dirty);
    // The platform's blue highlight; only while selected.
    virtual void drawSelection(GraphicsContext& ctx, const Rect& dirty);
    void draw(GraphicsContext& ctx, const Rect& dirty) override;

private:
    bool selected_ = false;
};

class TableColumn : public Object {
public:
    explicit TableColumn(std::string identifier = {}) : identifier_(std::move(identifier)) {}
    std::string className() const override { return "NSTableColumn"; }
    const std::string& identifier() const { return identifier_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    double width() const { return width_; }
    // Never below the minimum width.
    void setWidth(double w) { width_ = w < minWidth_ ? minWidth_ : w; }
    double minWidth() const { return minWidth_; }
    void setMinWidth(double w) {
        minWidth_ = w;
        if (width_ < w) width_ = w;
    }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }

private:
    std::string identifier_, title_;
    double width_ = 100, minWidth_ = 10;
    bool hidden_ = false;
};
using TableColumnPtr = std::shared_ptr<TableColumn>;

// The cell view of view-based tables: an object value the table sets, and the text field and
// image view a cell shows it with.
class TableCellView : public View {
public:
    using View::View;
    std::string className() const override { return "NSTableCellView"; }
    const Value& objectValue() const { return objectValue_; }
    void setObjectValue(Value v) { objectValue_ = std::move(v); }
    std::shared_ptr<TextField> textField;
    std::shared_ptr<ImageView> imageView;
    // NSView.BackgroundStyle values; the row sets its cells' style as it is selected or not.
    enum class BackgroundStyle { Normal = 0, Emphasized = 1, Raised = 2, Lowered = 3 };
    BackgroundStyle backgroundStyle() const { return backgroundStyle_; }
    virtual void setBackgroundStyle(BackgroundStyle style) { backgroundStyle_ = style; }

private:
    Value objectValue_;
    BackgroundStyle backgroundStyle_ = BackgroundStyle::Normal;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual long numberOfRows(TableView&) { return 0; }
    virtual Value objectValue(TableView&, const TableColumnPtr&, long) { return {}; }
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual ViewPtr viewFor(TableView&, const TableColumnPtr&, long) { return nullptr; }
    // Nothing: the table's row height.
    virtual std::optional<double> heightOfRow(TableView&, long) { return std::nullopt; }
    virtual bool shouldSelectRow(TableView&, long) { return true; }
    virtual void selectionDidChange(TableView&) {}
};

class TableView : public Control {
public:
    explicit TableView(Rect frame = Rect());
    std::string className() const override { return "NSTableView"; }
    bool isFlipped() const override { return true; }

    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<TableViewDataSource>& d) { dataSource_ = d; }
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TableViewDelegate>& d) { delegate_ = d; }

    const std::vector<TableColumnPtr>& tableColumns() const { return columns_; }
    void addTableColumn(const TableColumnPtr& c) { columns_.push_back(c); }
    void removeTableColumn(const TableColumnPtr& c);
    TableColumnPtr tableColumnWithIdentifier(const std::string& id) const;

    // Asks the data source again; row views are made anew when next needed. The selection is
    // kept, less rows that no longer exist.
    virtual void reloadData();
    void reloadData(const IndexSet& rows);
    // Only the cells in those rows and columns are made anew when next needed.
    void reloadData(const IndexSet& rows, const IndexSet& columns);
    void noteNumberOfRowsChanged();
    void insertRows(const IndexSet& rows);
    void removeRows(const IndexSet& rows);
    long numberOfRows() const { return long(rowHeights_.size()); }
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h) { rowHeight_ = h; }
    Size intercellSpacing() const { return intercell_; }
    void setIntercellSpacing(Size s) { intercell_ = s; }
    bool usesAutomaticRowHeights() const { return false; }
    Rect rectOfRow(long row) const;
    long rowAtPoint(Point p) const;
    // The index of the shown column whose span holds p.x; -1 outside every column.
    long columnAtPoint(Point p) const;
    // The left edge and width of a column as its cell views are placed.
    std::pair<double, double> columnSpan(long column) const;
    // Where the cell view of a column and row is placed: the column's span over the row.
    virtual Rect frameOfCellAtColumn(long column, long row) const;
    // Shown columns intersecting a rect.
    IndexSet columnIndexesInRect(const Rect& r) const;
    // Rows intersecting a rect, as (first, count).
    std::pair<long, long> rowsInRect(const Rect& r) const;

    // Selection.
    const IndexSet& selectedRowIndexes() const { return selected_; }
    long selectedRow() const;
    void selectRowIndexes(const IndexSet& rows, bool byExtendingSelection);
    void deselectRow(long row);
    void deselectAll();
    bool isRowSelected(long row) const { return selected_.count(row) > 0; }
    bool allowsMultipleSelection() const { return multiple_; }
    void setAllowsMultipleSelection(bool m) { multiple_ = m; }
    bool allowsEmptySelection() const { return emptySelection_; }
    void setAllowsEmptySelection(bool e) { emptySelection_ = e; }
    long clickedRow() const { return clickedRow_; }
    long clickedColumn() const { return clickedColumn_; }
    // Clicks a row as a user: selects it (if the delegate allows), sends the action.
    void performClickOnRow(long row, long column = 0);
    void performDoubleClickOnRow(long row, long column = 0);
    // A mouse-down in the table is a click on the row and column under it (-1 outside them).
    void mouseDown(const Event& event) override;
    // A click on a cell's plain views (labels, images, the cell itself) is the table's, as the
    // responder chain passes it up; controls that take clicks (buttons, fields) keep theirs.
    View* hitTest(Point pointInSuperview) override;
    void setDoubleAction(Action a) { doubleAction_ = std::move(a); }

    // Scrolling: the enclosing clip view moves so the row is visible. The last row asked for is
    // kept for tests.
    void scrollRowToVisible(long row);
    long lastScrolledRow() const { return lastScrolled_; }

    // Row views: made through the delegate on demand and kept until the next reload.
    ViewPtr viewAt(long column, long row, bool makeIfNecessary);
    // Cell views registered by identifier, as nibs registered with the table.
    void registerViewFactory(const std::string& identifier, std::function<ViewPtr()> factory);
    ViewPtr makeView(const std::string& identifier, const ObjectPtr& owner = nullptr);

    // Makes row views for the visible rows and places them.
    void layout() override;
    void draw(GraphicsContext& ctx, const Rect& dirty) override;

protected:
    virtual long queryNumberOfRows();
    virtual ViewPtr queryView(const TableColumnPtr& column, long row);
    virtual std::optional<double> queryRowHeight(long row);
    virtual bool queryShouldSelect(long row);
    virtual void postSelectionDidChange();
    void recomputeRows();
    void dropRowViews();
    // Moves each cell view made so far to the row `newRow` gives its old row; one whose row is
    // gone (negative) leaves the table.
    void moveRowViews(const std::function<long(long oldRow)>& newRow);
    // Sets the selection without notifying; true when it changed.
    bool setSelection(IndexSet rows);

    std::vector<double> rowHeights_;
    std::vector<double> rowTops_;
    IndexSet selected_;

private:
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    std::vector<TableColumnPtr> columns_;
    double rowHeight_ = 17;
    Size intercell_{3, 2};
    bool multiple_ = false, emptySelection_ = true;
    long clickedRow_ = -1, clickedColumn_ = -1, lastScrolled_ = -1;
    Action doubleAction_;
    std::map<std::pair<long, long>, ViewPtr> rowViews_;
    std::map<std::string, std::function<ViewPtr()>> factories_;
};

// Items are objects compared by identity; null stands for the root.
class OutlineViewDataSource {
public:
    virtual ~OutlineViewDataSource() = default;
    virtual long numberOfChildren(OutlineView&, const ObjectPtr& item) = 0;
    virtual ObjectPtr child(OutlineView&, long index, const ObjectPtr& item) = 0;
    virtual bool isItemExpandable(OutlineView&, const ObjectPtr& item) = 0;
    virtual Value objectValue(OutlineView&, const TableColumnPtr&, const ObjectPtr&) { return {}; }
};

class OutlineViewDelegate {
public:
    virtual ~OutlineViewDelegate() = default;
    virtual ViewPtr viewFor(OutlineView&, const TableColumnPtr&, const ObjectPtr&) { return nullptr; }
    virtual std::optional<double> heightOfRowByItem(OutlineView&, const ObjectPtr&) { return std::nullopt; }
    virtual bool shouldExpandItem(OutlineView&, const ObjectPtr&) { return true; }
    virtual bool shouldCollapseItem(OutlineView&, const ObjectPtr&) { return true; }
    virtual bool shouldSelectItem(OutlineView&, const ObjectPtr&) { return true; }
    virtual bool isGroupItem(OutlineView&, const ObjectPtr&) { return false; }
    virtual void itemWillExpand(OutlineView&, const ObjectPtr&) {}
    virtual void itemDidExpand(OutlineView&, const ObjectPtr&) {}
    virtual void itemWillCollapse(OutlineView&, const ObjectPtr&) {}
    virtual void itemDidCollapse(OutlineView&, const ObjectPtr&) {}
    virtual void selectionDidChange(OutlineView&) {}
    // The row's view under its cells; nothing: a plain row view.
    virtual std::shared_ptr<TableRowView> rowViewForItem(OutlineView&, const ObjectPtr&) { return nullptr; }
};

// One insertion or removal of items, as the outline was asked for it.
struct OutlineItemChange {
    bool inserted = false;
    ObjectPtr parent;
    IndexSet indexes;
    unsigned animation = TableViewAnimation::None;
};

class OutlineView : public TableView {
public:
    explicit OutlineView(Rect frame = Rect());
    ~OutlineView() override;
    std::string className() const override { return "NSOutlineView"; }

    std::shared_ptr<OutlineViewDataSource> outlineDataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<OutlineViewDataSource>& d) { dataSource_ = d; }
    std::shared_ptr<OutlineViewDelegate> outlineDelegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<OutlineViewDelegate>& d) { delegate_ = d; }

    // Reloads the top level and the children of items that stay expanded; the selection follows
    // its items.
    void reloadData() override;
    void reloadItem(const ObjectPtr& item, bool reloadChildren = false);
    // Only items the outline has loaded (top level, children of expanded items) can expand.
    void expandItem(const ObjectPtr& item, bool expandChildren = false);
    void collapseItem(const ObjectPtr& item, bool collapseChildren = false);
    // Asks the data source.
    bool isExpandable(const ObjectPtr& item);
    bool isItemExpanded(const ObjectPtr& item) const;
    // Shown rows only, else -1.
    long rowForItem(const ObjectPtr& item) const;
    // Null outside the rows.
    ObjectPtr itemAtRow(long row) const;
    // The parent of a loaded item; null for top items and items never loaded.
    ObjectPtr parentForItem(const ObjectPtr& item) const;
    long levelForItem(const ObjectPtr& item) const;
    long levelForRow(long row) const;
    long numberOfChildrenOfItem(const ObjectPtr& item) const;
    ObjectPtr childOfItem(long index, const ObjectPtr& item) const;
    // The width of a level's indent and of the disclosure triangle's place.
    double indentationPerLevel() const { return indentation_; }
    void setIndentationPerLevel(double i) { indentation_ = i >= 0 && i < 1000 ? i : indentation_; }
    // The column that shows the tree: its cells start after their level's indent and the
    // triangle's place. Nothing set: the first column.
    TableColumnPtr outlineTableColumn() const;
    void setOutlineTableColumn(const TableColumnPtr& column) { outlineColumn_ = column; }
    Rect frameOfCellAtColumn(long column, long row) const override;
    bool autosaveExpandedItems() const { return false; }
    // Selects the item's row as a user click would (delegate may refuse), posting the change.
    void selectItemRow(const ObjectPtr& item, bool byExtendingSelection = false);
    // Children of a loaded parent (null: the top level) appear at, or go from, the indexes; the
    // new ones are asked of the data source. Each call is recorded with its animation.
    void insertItems(const IndexSet& indexes, const ObjectPtr& parent, unsigned animation);
    void removeItems(const IndexSet& indexes, const ObjectPtr& parent, unsigned animation);
    const std::vector<OutlineItemChange>& itemChanges() const { return itemChanges_; }
    // The identifier of the disclosure button an expandable row's view gets.
    static constexpr const char* kDisclosureButtonKey = "NSOutlineViewDisclosureButtonKey";
    // The row's view from the delegate (a plain one otherwise), made once per row until the rows
    // change; selected with its row. An expandable item's row view holds a disclosure button.
    std::shared_ptr<TableRowView> rowViewAtRow(long row, bool makeIfNecessary);
    // Where an expandable row's disclosure triangle sits and takes clicks: one indentation wide,
    // at the row's level in the outline column; empty for rows that do not expand.
    Rect frameOfOutlineCellAtRow(long row);
    // Row selections as the table draws them, then a triangle in each expandable row's outline
    // cell: pointing right while collapsed, down while expanded.
    void draw(GraphicsContext& ctx, const Rect& dirty) override;
    // A click on a disclosure triangle expands or collapses its row (the delegate may refuse) and
    // selects nothing; any other click is the table's.
    void mouseDown(const Event& event) override;

protected:
    // The click at `p` (outline coordinates) on a disclosure triangle, toggled; false elsewhere.
    bool clickDisclosureAt(Point p);
    // What lies under a row's cells: the selected rows' highlight.
    virtual void drawRowBackgrounds(GraphicsContext& ctx, const Rect& dirty) { TableView::draw(ctx, dirty); }
    long queryNumberOfRows() override;
    ViewPtr queryView(const TableColumnPtr& column, long row) override;
    std::optional<double> queryRowHeight(long row) override;
    bool queryShouldSelect(long row) override;
    void postSelectionDidChange() override;

private:
    struct Node;
    Node* findNode(const ObjectPtr& item) const;
    void loadChildren(Node& n);
    // The shown rows anew from the tree. With `keepViews`, as after an insertion, a removal, an
    // expansion or a collapse, the cells of the items still shown stay (a search field in one
    // keeps its text and focus); otherwise every cell is made again.
    // The shown rows as their nodes and items, taken before a change that frees nodes.
    using ShownRows = std::vector<std::pair<const Node*, const Object*>>;
    ShownRows shownRows() const;
    // `before`: the rows as shown before the change (by default the rows as they are, which holds
    // only where the change freed no node).
    void rebuildRows(const std::vector<ObjectPtr>& keepSelected, bool keepViews = false,
                     const ShownRows* before = nullptr);
    std::vector<ObjectPtr> selectedItems() const;
    void postItemNotification(const char* name, const ObjectPtr& item);

    std::weak_ptr<OutlineViewDataSource> dataSource_;
    std::weak_ptr<OutlineViewDelegate> delegate_;
    std::unique_ptr<Node> root_;
    std::vector<Node*> rows_;
    double indentation_ = 16;
    std::weak_ptr<TableColumn> outlineColumn_;
    std::vector<OutlineItemChange> itemChanges_;
    std::map<const Node*, std::shared_ptr<TableRowView>> rowViews_;
};

}  // namespace plat
