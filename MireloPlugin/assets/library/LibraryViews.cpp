/*
 * Supplies the library panel's image loading, view pinning, clear backgrounds and list sizing. The
 * table and outline classes share spanLibraryListToPane, which they run both when their superview
 * resizes and in layout, so columns, rows and cells keep matching the pane. The drawing overrides
 * let the base class draw first and then set the layer's background.
 */
#include "assets/library/LibraryViews.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/GraphicsContext.h"

namespace mirelo {

std::optional<plat::Image> libraryImage(const std::shared_ptr<plat::Bundle>& bundle,
                                        const std::string& name) {
    // A null bundle is treated like a missing resource: both give no image.
    auto path = bundle ? bundle->pathForResource(name, "png") : std::nullopt;
    if (!path) return std::nullopt;
    auto image = plat::Image::fromFile(*path);
    if (!image) return std::nullopt;
    return image;
}

void pinLibraryView(const std::shared_ptr<plat::View>& container, const std::shared_ptr<plat::View>& view,
                    const std::string&) {
    if (!container || !view) return;
    // Turned off so that no constraints derived from the view's old frame compete with the four
    // pins below.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The view must be in the container before the constraints are added, because a constraint's
    // two views need a common ancestor.
    container->addSubview(view);
    using A = plat::LayoutAttribute;
    std::vector<plat::ConstraintPtr> pins;
    for (auto [mine, theirs] : {std::pair{A::Leading, A::Leading}, std::pair{A::Trailing, A::Trailing},
                                std::pair{A::Top, A::Top}, std::pair{A::Bottom, A::Bottom}})
        pins.push_back(
            plat::LayoutConstraint::make(view, mine, plat::LayoutRelation::Equal, container, theirs, 1, 0));
    container->addConstraints(pins);
}

// The layer is requested first, as a view without one has no background to set. The drawing
// overrides call this on every draw, so a background set in between lasts only until the next one.
void clearLibraryLayer(plat::View& view) {
    view.setWantsLayer(true);
    if (auto layer = view.layer()) layer->backgroundColor = plat::Color::clear();
}

void ORVLibraryTabView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::TabView::draw(ctx, dirty);
    clearLibraryLayer(*this);
}

void ORVLibraryScrollView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::ScrollView::draw(ctx, dirty);
    clearLibraryLayer(*this);
}

void ORVLibraryTableView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::TableView::draw(ctx, dirty);
    clearLibraryLayer(*this);
}

// Example: in a pane 300 wide, with shown columns of 180, 40 and 50 and a spacing of 3, the others
// take 90 and the two gaps 6, so the first column becomes 204 wide. In a pane narrower than the
// others need, it stops at 0.
void spanLibraryListToPane(plat::TableView& list) {
    // Only a list directly inside a clip view takes the pane's width; elsewhere it keeps its own
    // and just the columns are fitted.
    if (auto clip = dynamic_cast<plat::ClipView*>(list.superview()); clip && list.frame().width() != clip->bounds().width())
        list.setFrameSize({clip->bounds().width(), list.frame().height()});
    const double width = list.bounds().width();
    const auto& columns = list.tableColumns();
    auto flexible = std::find_if(columns.begin(), columns.end(), [](const plat::TableColumnPtr& c) { return !c->isHidden(); });
    // With every column hidden there is none to stretch, so rows and cells stay as they are.
    if (flexible == columns.end()) return;
    // Where each shown column lies before and after the first one takes what the others leave.
    std::vector<std::pair<double, double>> was, now;
    double others = 0;
    long shown = 0;
    for (long c = 0; c < long(columns.size()); ++c) {
        if (columns[std::size_t(c)]->isHidden()) continue;
        // Measured before the width changes below, because the cells still stand at these old
        // positions and are matched to their columns by them.
        was.push_back(list.columnSpan(c));
        if (columns[std::size_t(c)] != *flexible) others += columns[std::size_t(c)]->width();
        ++shown;
    }
    (*flexible)->setWidth(std::max(0.0, width - others - double(shown - 1) * list.intercellSpacing().width));
    // Skips hidden columns just as the first loop does, so the same index in both lists means the
    // same column.
    for (long c = 0; c < long(columns.size()); ++c)
        if (!columns[std::size_t(c)]->isHidden()) now.push_back(list.columnSpan(c));
    for (const auto& row : list.subviews()) {
        const plat::Rect r = row->frame();
        plat::Rect to = r;
        if (dynamic_cast<plat::TableRowView*>(row.get())) {
            to.size.width = width;  // a row's view across the list
        } else {
            // A cell follows its column: found by where the column began.
            for (std::size_t i = 0; i < was.size(); ++i)
                if (std::abs(r.minX() - was[i].first) < 0.5) {
                    // The half-point tolerance absorbs rounding in the cell's position. A subview
                    // that starts at no column's old edge keeps its frame.
                    to.origin.x = now[i].first;
                    to.size.width = now[i].second;
                    break;
                }
        }
        // Frames that already fit are left alone, so a repeated layout pass does not resize
        // subviews needlessly.
        if (!(to.origin == r.origin && to.size == r.size)) row->setFrame(to);
    }
}

void ORVLibraryTableView::layout() {
    // Runs before the base layout so that it works with the fitted widths.
    spanLibraryListToPane(*this);
    plat::TableView::layout();
}

void ORVLibraryOutlineView::layout() {
    spanLibraryListToPane(*this);
    plat::OutlineView::layout();
}

void ORVLibraryTableView::resizeWithOldSuperviewSize(plat::Size oldSize) {
    // The base class applies its own resizing first; the fit to the pane comes last and so decides
    // the width.
    plat::TableView::resizeWithOldSuperviewSize(oldSize);
    spanLibraryListToPane(*this);
}

void ORVLibraryOutlineView::resizeWithOldSuperviewSize(plat::Size oldSize) {
    plat::OutlineView::resizeWithOldSuperviewSize(oldSize);
    spanLibraryListToPane(*this);
}

void ORVLibraryPlaceholderView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    setWantsLayer(true);
    if (auto layer = this->layer()) layer->backgroundColor = plat::Color::white();
    // The saved state keeps the line's colour and width from leaking into whatever is drawn next
    // in this context.
    ctx.saveGState();
    ctx.setStrokeColor(plat::Color::darkGray());
    ctx.setLineWidth(1);
    ctx.beginPath();
    ctx.moveTo({0, 0});
    ctx.lineTo({0, bounds().height()});
    ctx.strokePath();
    ctx.restoreGState();
}

}  // namespace mirelo
