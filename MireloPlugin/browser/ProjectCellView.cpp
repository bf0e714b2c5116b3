/*
 * Draws the row of one project: a bordered box with name, details, role, message badge and loading
 * dot, and a sync switch beside it. setObjectValue copies the project's state into these subviews,
 * so a later change of the project shows only after another call. Clicks on the box climb from
 * BorderedCellView through ProjectCellView to the superview, whereas the switch lies outside the
 * box and receives its own.
 */
#include "browser/ProjectCellView.h"

#include "common/BaseControls.h"
#include "graphics/AttributedString.h"
#include "graphics/GraphicsContext.h"
#include "graphics/Path.h"

namespace mirelo {

namespace {

// Keeps the one point outline, which is centred on its path, inside the view's bounds.
constexpr double kInset = 2.0;

// Fills before it strokes, because the fill reaches the middle of the outline and would cover its
// inner half. The saved state keeps the colours and line width from later drawing.
void drawBox(plat::GraphicsContext& ctx, const plat::Rect& bounds, double radius) {
    auto shape = plat::Path::roundedRect(bounds.insetBy(kInset, kInset), radius, radius);
    ctx.saveGState();
    ctx.setStrokeColor(plat::Color::lightGray());
    ctx.setFillColor(plat::Color::white());
    ctx.setLineWidth(1.0);
    ctx.fill(shape);
    ctx.stroke(shape);
    ctx.restoreGState();
}

}  // namespace

void BorderedCellView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    drawBox(ctx, bounds(), 6.0);
}

plat::View* BorderedCellView::hitTest(plat::Point pointInSuperview) {
    // Hits on the labels, the badge and other subviews count as hits on the box, so they cannot
    // swallow a click; a point outside stays null.
    return plat::View::hitTest(pointInSuperview) ? this : nullptr;
}

void BorderedCellView::mouseDown(const plat::Event& event) {
    // Selection comes first, so it is already made when the superview handles the press. A
    // superview that is no SelectableCell just gets the event.
    if (auto* cell = dynamic_cast<SelectableCell*>(superview())) cell->select();
    if (superview()) superview()->mouseDown(event);
}

void RoleView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    drawBox(ctx, bounds(), 3.0);
}

void IndicatorView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    ctx.saveGState();
    // The platform's keyboard focus indicator colour.
    ctx.setFillColor(plat::Color::selectedContentBackground());
    // In the 10 point frame the cell gives it, the inset leaves a dot 6 points across.
    ctx.fillEllipse(bounds().insetBy(kInset, kInset));
    ctx.restoreGState();
}

// Set up as a plain label without editing, selection, bezel or background, since draw paints the
// whole badge itself.
MessageTextField::MessageTextField(plat::Rect frame) : plat::TextField(frame) {
    setEditable(false);
    setSelectable(false);
    setBezeled(false);
    setDrawsBackground(false);
}

// Used both to measure the pill and to draw its text, so the two cannot disagree on font or
// content.
plat::AttributedString MessageTextField::badgeText() const {
    plat::ParagraphStyle paragraph;
    paragraph.alignment = plat::TextAlignment::Center;
    auto attributes = plat::TextAttributes::withFont(plat::Font::boldSystemFont(11), plat::Color::white());
    attributes.paragraphStyle = paragraph;
    return plat::AttributedString(stringValue(), attributes);
}

plat::Rect MessageTextField::badgeRect() const {
    // The pill grows leftwards from the right edge with its text: if text and offset take 30
    // points of a 64 point field, it starts at x 34.
    double width = badgeText().size().width + MESSAGE_OFFSET;
    return plat::Rect(bounds().width() - width, 0, width, bounds().height());
}

void MessageTextField::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    // The field's own text would show beside the pill: only the pill carries it.
    plat::View::draw(ctx, dirty);
    plat::Rect pill = badgeRect();
    // Half the height as radius gives the pill round ends.
    double radius = bounds().height() / 2;
    ctx.saveGState();
    ctx.setFillColor(plat::Color::red());
    ctx.fill(plat::Path::roundedRect(pill, radius, radius));
    ctx.restoreGState();
    badgeText().drawInRect(ctx, plat::Rect(pill.x() + 1, pill.y() + 1, pill.width(), pill.height()));
}

ProjectCellView::ProjectCellView() : plat::View(plat::Rect(0, 0, 300, 108)) {
    setFlipped(true);
    background = std::make_shared<BorderedCellView>(plat::Rect(4, 4, 292, 100));
    background->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    // Name, details and role read from the top down; the badge and the switch keep the right edge.
    background->setFlipped(true);
    addSubview(background);
    projectName = BaseTextField::label("", plat::Rect(16, 14, 200, 18), "projectName");
    projectName->setFont(plat::Font::boldSystemFont(13));
    info = plat::TextField::label("", plat::Rect(16, 36, 260, 16));
    info->setTextColor(plat::Color::gray());
    roleView = std::make_shared<RoleView>(plat::Rect(16, 60, 48, 20));
    badgeView = std::make_shared<MessageTextField>(plat::Rect(216, 14, 64, 18));
    loadingIndicator = std::make_shared<IndicatorView>(plat::Rect(16, 84, 10, 10));
    // The switch must stay out of background, whose hitTest claims hits on its subviews and would
    // keep clicks from reaching it. The holder is added after background and so lies above it.
    auto holder = std::make_shared<plat::View>(plat::Rect(216, 70, 64, 24));
    syncButton = std::make_shared<plat::Button>(plat::Rect(0, 2, 64, 20), "Sync");
    syncButton->setButtonType(plat::ButtonType::Switch);
    holder->addSubview(syncButton);
    badgeView->setAutoresizingMask(plat::AutoresizingMask::MinXMargin);
    holder->setAutoresizingMask(plat::AutoresizingMask::MinXMargin);
    info->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
    for (const plat::ViewPtr& v : {plat::ViewPtr(projectName), plat::ViewPtr(info), plat::ViewPtr(roleView),
                                   plat::ViewPtr(badgeView), plat::ViewPtr(loadingIndicator)})
        background->addSubview(v);
    // The holder sits directly in the cell: the list goes two levels up from the switch.
    addSubview(holder);
}

void ProjectCellView::setObjectValue(MireloProjectItemPtr project) {
    project_ = std::move(project);
    // Without a project the subviews keep their last contents, but objectless cells no longer
    // refer to the old project.
    if (!project_) return;
    projectName->setStringValue(project_->name.get().value_or(""));
    info->setStringValue(project_->info());
    roleView->setHidden(!project_->isDemoProjectRole());
    // The count is read once, so the badge's visibility and its number come from the same value
    // even if the count changes meanwhile.
    long messages = long(project_->messagesCount.load());
    badgeView->setHidden(messages <= 0);
    // The text also sets the pill's width, as badgeRect measures it at the next draw.
    badgeView->setStringValue(messages > 0 ? std::to_string(messages) : "");
    syncButton->setState(project_->isSyncChecked ? plat::ControlState::On : plat::ControlState::Off);
    syncButton->setEnabled(project_->isSyncEnabled);
    // Read once for the same reason: two separate loads could see queued and downloading in turn
    // and wrongly hide the dot.
    auto state = project_->loaderState.load();
    loadingIndicator->setHidden(state != ProjectLoaderState::queued && state != ProjectLoaderState::downloading);
}

void ProjectCellView::mouseDown(const plat::Event& event) {
    // Receives the presses that BorderedCellView passes up and hands them on to the view that
    // holds the cell.
    if (superview()) superview()->mouseDown(event);
}

}  // namespace mirelo
