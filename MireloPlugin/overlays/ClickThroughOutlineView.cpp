#include "overlays/ClickThroughOutlineView.h"

#include "service/BundleItem.h"

namespace mirelo {

using plat::Rect;

void ClickThroughOutlineView::mouseDown(const plat::Event& event) {
    auto delegate = std::dynamic_pointer_cast<ClickThroughOutlineViewDelegate>(outlineDelegate());
    if (!delegate) return plat::OutlineView::mouseDown(event);
    long row = rowAtPoint(convertPointFromWindow(event.locationInWindow()));
    if (row < 0) return;
    auto item = itemAtRow(row);
    if (!std::dynamic_pointer_cast<MireloBundleItem>(item)) return;
    selectRowIndexes({row}, false);
    delegate->didClickItem(*this, item);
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
    setNeedsDisplay(true);
}

namespace chooser {

BundleCellView::BundleCellView(Rect frame) : ChooserCellView(frame) {
    infoView = std::make_shared<plat::View>(Rect(10, 0, frame.width() - 40, frame.height()));
    infoView->setAppearanceName(kAppearanceVibrantDark);
    cancelButton = std::make_shared<plat::Button>(Rect(frame.width() - 26, 12, 20, 20), "Cancel");
    addSubview(infoView);
    addSubview(cancelButton);
}

LoadingCellView::LoadingCellView(Rect frame) : ChooserCellView(frame) {
    spinner = std::make_shared<plat::ProgressIndicator>(Rect(4, 1, 16, 16));
    spinner->setStyle(plat::ProgressIndicator::Style::Spinning);
    addSubview(spinner);
}

SearchFieldCell::SearchFieldCell(Rect frame) : ChooserCellView(frame) {
    searchField = std::make_shared<plat::SearchField>(Rect(4, 2, frame.width() - 8, 20));
    addSubview(searchField);
}

}  // namespace chooser
}  // namespace mirelo
