/*
 * Turns a press on a design row into an immediate choice and builds the rows and cells of the
 * chooser's outline. A press goes through mouseDown, which filters it and passes the design's item
 * to the delegate; drawing goes row by row through the row views, which paint their own selection.
 * The cells share addLabel, which places one line of text and stores it in label for the
 * constructor or show to fill. The design cell also follows its item's loader state, and changes
 * its button on the main queue.
 */
#include "overlays/ClickThroughOutlineView.h"

#include <algorithm>
#include <cmath>

#include "dispatch/Dispatch.h"
#include "service/BundleItem.h"

namespace mirelo {

using plat::Rect;

void ClickThroughOutlineView::mouseDown(const plat::Event& event) {
    // The outline's delegate need not know about design clicks; one that doesn't implement the
    // click interface gets the platform's own mouse handling.
    auto delegate = std::dynamic_pointer_cast<ClickThroughOutlineViewDelegate>(outlineDelegate());
    if (!delegate) return plat::OutlineView::mouseDown(event);
    const plat::Point at = convertPointFromWindow(event.locationInWindow());
    // The triangle is tried first because it lies inside a row: tested later, a press on it would
    // be taken for a press on that row.
    if (clickDisclosureAt(at)) return;
    long row = rowAtPoint(at);
    if (row < 0) return;
    auto item = itemAtRow(row);
    // The cast fails for a null item as well as for rows that hold something else. It comes before
    // the selection changes, so such a click leaves the chosen design selected.
    if (!std::dynamic_pointer_cast<MireloBundleItem>(item)) return;
    // Selecting before the call lets the delegate find the clicked row already selected.
    selectRowIndexes({row}, false);
    delegate->didClickItem(*this, item);
}

void ClickThroughOutlineView::drawRowBackgrounds(plat::GraphicsContext& ctx, const Rect& dirty) {
    // The second value is a count, not a last row: first 3 with count 2 draws rows 3 and 4.
    auto [first, count] = rowsInRect(dirty);
    for (long row = first; row < first + count; ++row) {
        auto view = rowViewAtRow(row, true);
        if (!view) continue;
        const Rect at = rectOfRow(row);
        ctx.saveGState();
        // Row views draw from their own (0, 0), so the origin moves to the row's corner; the
        // restore below keeps one row's shift from adding to the next.
        ctx.translate(at.minX(), at.minY());
        const Rect local(0, 0, at.width(), at.height());
        view->drawBackground(ctx, local);
        if (isRowSelected(row)) view->drawSelection(ctx, local);
        ctx.restoreGState();
    }
}

SimulatorOverlayTableRow::SimulatorOverlayTableRow() : plat::TableRowView(Rect(0, 0, 10, 10)) {
    setAppearanceName(kAppearanceVibrantDark);
}

SimulatorOverlayBundleChooserRow::SimulatorOverlayBundleChooserRow() : plat::TableRowView(Rect(0, 0, 10, 10)) {}

void SimulatorOverlayBundleChooserRow::drawSelection(plat::GraphicsContext& ctx, const Rect&) {
    ctx.setFillColor(selectionColor());
    ctx.fillRect(Rect(0, 0, 5, bounds().height()));
}

void SimulatorOverlayBundleChooserRow::setSelected(bool selected) {
    plat::TableRowView::setSelected(selected);
    // The bar appears and disappears with the selection, so the row must be painted again.
    setNeedsDisplay(true);
}

namespace chooser {

namespace M = plat::AutoresizingMask;

std::shared_ptr<plat::TextField> ChooserCellView::addLabel(double x, double right, plat::View* into) {
    plat::View& parent = into ? *into : *this;
    const Rect b = parent.bounds();
    // In a cell 200 wide and 24 high, x 20 and right 4 give a label at (20, 4), 176 wide. A cell
    // narrower than both insets gives width 0, not a negative one.
    label = plat::TextField::label("", Rect(x, std::round(b.midY() - 8), std::max(0.0, b.width() - x - right), 16));
    label->setLineBreakMode(plat::LineBreakMode::TruncatingTail);
    label->setAutoresizingMask(M::WidthSizable | M::MinYMargin | M::MaxYMargin);
    parent.addSubview(label);
    return label;
}

NameCellView::NameCellView(Rect frame) : ChooserCellView(frame) {
    addLabel(0)->setFont(plat::Font::boldSystemFont(12));
}

BundleCellView::BundleCellView(Rect frame) : ChooserCellView(frame) {
    // The name over the cancel button's place; the button keeps to the right edge.
    infoView = std::make_shared<plat::View>(Rect(0, 0, std::max(0.0, frame.width() - 30), frame.height()));
    infoView->setAppearanceName(kAppearanceVibrantDark);
    infoView->setAutoresizingMask(M::WidthSizable | M::HeightSizable);
    // No insets here: infoView is already 30 points narrower than the cell, which keeps the text
    // clear of the button.
    addLabel(0, 0, infoView.get());
    cancelButton = std::make_shared<plat::Button>(Rect(frame.width() - 26, 12, 20, 20), "x");
    cancelButton->setAutoresizingMask(M::MinXMargin | M::MinYMargin | M::MaxYMargin);
    cancelButton->setToolTip("Cancel");
    cancelButton->setHidden(true);
    addSubview(infoView);
    addSubview(cancelButton);
}

namespace {
// A download that can still be stopped: queued, running or paused.
bool downloadRuns(DeliveryState state) {
    return state == DeliveryState::Queued || state == DeliveryState::Downloading || state == DeliveryState::Pausing ||
           state == DeliveryState::Paused;
}
}  // namespace

void BundleCellView::show(const std::shared_ptr<plat::Object>& item) {
    objectValue = plat::Value(item);
    // Cells can be given another item, so the old observation goes before the new design is looked
    // at, even when there is none.
    downloadState_.reset();
    auto design = std::dynamic_pointer_cast<MireloBundleItem>(item);
    label->setStringValue(design ? design->name.get().value_or("") : "");
    // Sets the button for the present state; the observation below asks only for new values and
    // would not report this one.
    cancelButton->setHidden(!design || !downloadRuns(design->loaderState()));
    if (!design) return;
    // The state changes on the download's queues; the button follows on the main queue.
    std::weak_ptr<BundleCellView> weak = std::static_pointer_cast<BundleCellView>(shared_from_this());
    // Both ends are held weakly. The cell owns the observation and with it the closure, so a
    // strong pointer back would keep the cell alive.
    std::weak_ptr<MireloBundleItem> shown = design;
    downloadState_ = std::make_unique<plat::runtime::Observation>(
        design, "loaderState", plat::runtime::ObservingOptionNew, [weak, shown](plat::Object&, const plat::runtime::KeyValueChange&) {
            plat::DispatchQueue::main()->async([weak, shown] {
                auto self = weak.lock();
                auto design = shown.lock();
                // The cell may have been given another design while this block waited. The state
                // is read now rather than taken from the change, so a late block still shows the
                // current one.
                if (self && design && self->objectValue.objectAs<MireloBundleItem>() == design)
                    self->cancelButton->setHidden(!downloadRuns(design->loaderState()));
            });
        });
}

LoadingCellView::LoadingCellView(Rect frame) : ChooserCellView(frame) {
    spinner = std::make_shared<plat::ProgressIndicator>(Rect(0, std::round(frame.height() / 2 - 8), 16, 16));
    spinner->setStyle(plat::ProgressIndicator::Style::Spinning);
    spinner->setAutoresizingMask(M::MinYMargin | M::MaxYMargin);
    addSubview(spinner);
    // The spinner takes 16 points, so text from 20 leaves a gap of 4.
    addLabel(20)->setStringValue(kText);
}

ErrorLoadingCellView::ErrorLoadingCellView(Rect frame) : ChooserCellView(frame) {
    addLabel(0)->setStringValue(kText);
}

SearchFieldCell::SearchFieldCell(Rect frame) : ChooserCellView(frame) {
    searchField = std::make_shared<plat::SearchField>(Rect(4, 2, frame.width() - 8, 20));
    searchField->setAutoresizingMask(M::WidthSizable);
    searchField->setPlaceholderString("Search");
    addSubview(searchField);
}

}  // namespace chooser
}  // namespace mirelo
