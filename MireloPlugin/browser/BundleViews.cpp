/*
 * Draws the light page behind a project summary and the card of one design in a grid. A card takes
 * its item through setObjectValue, which fills the label, the bar and the cancel button, while
 * draw asks the item for its thumbnail at each repaint. The card claims clicks on its other
 * subviews and hands them to its superview, so that the grid and not the label reacts; the cancel
 * button keeps its own.
 */
#include "browser/BundleViews.h"

#include <algorithm>

#include "common/BaseControls.h"
#include "graphics/GraphicsContext.h"
#include "graphics/Path.h"

namespace mirelo {

void ORVSummaryReplacementView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    if (inPopover) return;
    setWantsLayer(true);
    layer()->backgroundColor = plat::Color::sRGB(0xf6 / 255.0, 0xf6 / 255.0, 0xf6 / 255.0);
}

BundleCellView::BundleCellView() : plat::View(plat::Rect(0, 0, 155, 210)) {
    nameLabel = BaseTextField::label("", plat::Rect(8, 178, 139, 18), "bundleName");
    nameLabel->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
    progress = std::make_shared<plat::ProgressIndicator>(plat::Rect(8, 160, 115, 10));
    progress->setIndeterminate(false);
    progress->setMaxValue(100);
    progress->setHidden(true);
    cancelButton = std::make_shared<PressButton>(plat::Rect(127, 156, 20, 18), "x");
    cancelButton->setHidden(true);
    for (const plat::ViewPtr& v : {plat::ViewPtr(nameLabel), plat::ViewPtr(progress), plat::ViewPtr(cancelButton)})
        addSubview(v);
}

plat::Rect BundleCellView::pictureRect(const plat::Rect& bounds) {
    // Only the width follows the card: the area ends at y 152, just above the cancel button at
    // 156. The lower bound of 0 keeps a card narrower than 16 points from giving a negative width.
    return plat::Rect(8, 8, std::max(0.0, bounds.width() - 16), 144);
}

plat::Rect BundleCellView::previewRect(const plat::Rect& bounds, plat::Size image) {
    const plat::Rect area = pictureRect(bounds);
    // Written as a negated comparison so that a NaN size is refused too, before the divisions
    // below.
    if (!(image.width > 0 && image.height > 0) || area.isEmpty()) return plat::Rect();
    // The smaller ratio makes both sides fit: a 278 x 144 image in the default 139 x 144 area gets
    // 0.5 and is drawn 139 x 72 at y 44. Small images are enlarged, as the scale has no upper
    // limit.
    const double scale = std::min(area.width() / image.width, area.height() / image.height);
    const double width = image.width * scale, height = image.height * scale;
    return plat::Rect(area.midX() - width / 2, area.midY() - height / 2, width, height);
}

void BundleCellView::setObjectValue(MireloBundleItemPtr item) {
    item_ = std::move(item);
    // A null item or a missing name empties the label, so the previous design's name does not
    // stay.
    nameLabel->setStringValue(item_ ? item_->name.get().value_or("") : "");
    // Between the first byte and the end the card shows the progress and offers to cancel; the
    // list reloads the visible cards as downloads report.
    double points = item_ ? item_->progressPoints() : 0;
    progress->setHidden(points <= 0);
    cancelButton->setHidden(points <= 0);
    progress->setDoubleValue(points);
    setNeedsDisplay(true);
}

plat::View* BundleCellView::hitTest(plat::Point pointInSuperview) {
    plat::View* hit = plat::View::hitTest(pointInSuperview);
    // A null hit, outside the card, stays null; a hit on the label or the bar becomes the card.
    return hit && hit != cancelButton.get() ? this : hit;
}

void BundleCellView::mouseDown(const plat::Event& event) {
    if (superview()) superview()->mouseDown(event);
}

void BundleCellView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    auto box = plat::Path::roundedRect(bounds().insetBy(2, 2), 6, 6);
    ctx.saveGState();
    ctx.setFillColor(plat::Color::white());
    ctx.fill(box);
    ctx.setStrokeColor(plat::Color::lightGray());
    ctx.setLineWidth(1.0);
    ctx.stroke(box);
    ctx.restoreGState();
    // A card without an item still shows its empty box.
    if (!item_) return;
    // Upright in this flipped card, as the thumbnail file is, and never stretched.
    if (auto image = item_->thumbImage()) image.drawInRect(ctx, previewRect(bounds(), image.size()));
}

}  // namespace mirelo
