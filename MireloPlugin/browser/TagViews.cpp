/*
 * Draws the tag chips, reacts to clicks on them, builds them from tag lists and places them in
 * rows. A filter chip toggles its own active state and has its owner reload the design table,
 * while a design chip hands its tag to its controller for deletion. FlowLayoutService works in two
 * steps: the make functions give each chip a frame wide enough for its text, and layout() reads
 * that width to decide where rows break. makeTagViews() and TagView::click() both depend on the
 * "Unselect tags" chip being last in the owner's list.
 */
#include "browser/TagViews.h"

#include <algorithm>

#include "browser/TagsViewController.h"
#include "graphics/AttributedString.h"
#include "graphics/GraphicsContext.h"
#include "graphics/Path.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

// Measures at 12 points, the size in which TagView::draw() sets the name; callers add room for the
// rounded ends and the insets.
double textWidth(const std::string& text) {
    return plat::AttributedString(text, plat::TextAttributes::withFont(plat::Font::systemFont(12))).size().width;
}

plat::ParagraphStyle centred(plat::LineBreakMode mode = plat::LineBreakMode::WordWrapping) {
    plat::ParagraphStyle style;
    style.alignment = plat::TextAlignment::Center;
    style.lineBreakMode = mode;
    return style;
}

plat::Path pill(const plat::Rect& r) { return plat::Path::roundedRect(r, r.height() / 2, r.height() / 2); }

// The height or width constraint a view holds on itself, if any.
plat::ConstraintPtr ownConstraint(const plat::View& view, plat::LayoutAttribute attribute) {
    // Finds the size an earlier layout() put on the view, so that a repeated layout changes its
    // constant instead of adding a second constraint. A width tied to the container is held by the
    // container and is not found here.
    for (const auto& c : view.constraints()) {
        auto first = c->firstItem.lock(), second = c->secondItem.lock();
        if ((first.get() == &view || second.get() == &view) && c->firstAttribute == attribute) return c;
    }
    return nullptr;
}

}  // namespace

// ---- filter chips -----------------------------------------------------------------------------

void TagView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    plat::Color nameColour = plat::Color::darkGray(), countColour = plat::Color::gray();
    // Half of a stroked line falls outside its path, so the inset keeps the outline within the
    // view.
    plat::Rect shape = bounds().insetBy(2, 2);
    ctx.saveGState();
    ctx.setLineWidth(1.0);
    ctx.setStrokeColor(plat::Color::lightGray());
    if (isActive) {
        // Stroking before filling lets the white cover the inner half of the line.
        ctx.stroke(pill(shape));
        ctx.setFillColor(plat::Color::white());
        ctx.fill(pill(shape));
        nameColour = plat::Color::black();
    }
    // click() returns before toggling this chip, so its outline cannot depend on isActive.
    if (identifier() == std::optional<std::string>(kUnselectIdentifier)) ctx.stroke(pill(shape));
    ctx.restoreGState();
    if (!tagText) return;
    std::string text = count ? *tagText + " " + std::to_string(*count) : *tagText;
    auto all = plat::TextAttributes::withFont(plat::Font::systemFont(11), countColour);
    all.paragraphStyle = centred();
    plat::AttributedString shown(text, all);
    auto name = plat::TextAttributes::withFont(plat::Font::systemFont(12), nameColour);
    // The name's style replaces the count's style over the name only. The length comes from an
    // attributed string because a byte count would be too large for non-ASCII tags.
    shown.addAttributes(name, plat::Range{0, plat::AttributedString(*tagText).length()});
    shown.drawInRect(ctx, bounds().insetBy(3, 3));
}

void TagView::mouseDown(const plat::Event&) { click(); }

void TagView::click() {
    auto owner = delegate.lock();
    // The flag must be up during reloadData() and down again afterwards, or later reloads would
    // filter in full too. The lambda uses the owner unchecked, so call it only after the null
    // checks below.
    auto reload = [&owner] {
        owner->setNewProjectAvailable(true);
        if (auto table = owner->bundlesTableView()) table->reloadData();
        owner->setNewProjectAvailable(false);
    };
    if (identifier() == std::optional<std::string>(kUnselectIdentifier)) {
        setHidden(true);
        if (!owner) return;
        // The loop also covers the unselect chip itself, which is harmless as it is not active.
        for (const auto& chip : owner->tags()) {
            chip->isActive = false;
            chip->setNeedsDisplay(true);
        }
        reload();
        return;
    }
    // The new state is set before the reload, so the owner can read it while filtering.
    isActive = !isActive;
    setNeedsDisplay(true);
    if (!owner) return;
    reload();
    auto& chips = owner->tags();
    // The unselect chip stays inactive and does not add to the count. With 4 active chips it is
    // hidden (4 < 5); with 5 it appears.
    auto active = std::size_t(std::count_if(chips.begin(), chips.end(), [](const TagViewPtr& c) { return c->isActive; }));
    if (!chips.empty()) chips.back()->setHidden(active < FlowLayoutService::kActiveChipsForUnselect);
}

// ---- design chips -----------------------------------------------------------------------------

void BundleTagView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    ctx.saveGState();
    ctx.setFillColor(plat::Color::calibratedRGB(0.239, 0.741, 0.82, 1.0));
    ctx.fill(pill(bounds()));
    ctx.restoreGState();
    const std::string cross = "\u2715 ";
    auto rest = plat::TextAttributes::withFont(plat::Font::systemFont(11), plat::Color::white());
    rest.paragraphStyle = centred(plat::LineBreakMode::TruncatingTail);
    // The cross and the tag form one string, so the tail truncation shortens a long tag and leaves
    // the cross visible.
    plat::AttributedString text(cross + tagText.value_or("N/A"), rest);
    text.addAttributes(plat::TextAttributes::withFont(plat::Font::systemFont(12), plat::Color::white().withAlpha(0.75)),
                       plat::Range{0, plat::AttributedString(cross).length()});
    text.drawInRect(ctx, bounds().insetBy(3, 3));
}

void BundleTagView::mouseDown(const plat::Event&) { click(); }

void BundleTagView::click() {
    // A chip without a tag shows "N/A" and ignores clicks.
    if (delegate && tagText) delegate->deleteTag(*tagText);
}

void BundleTagContentView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    ctx.saveGState();
    ctx.setStrokeColor(plat::Color::lightGray());
    ctx.setLineWidth(1.0);
    ctx.beginPath();
    // The line runs along y = 0, which is the top edge in the flipped view that TagsViewController
    // makes.
    ctx.moveTo({0, 0});
    ctx.lineTo({bounds().width(), 0});
    ctx.strokePath();
    ctx.restoreGState();
}

// ---- making and placing chips -----------------------------------------------------------------

std::vector<TagViewPtr> FlowLayoutService::makeTagViews(const std::map<std::string, long>& tagsCount,
                                                        const std::shared_ptr<TagChipOwner>& owner) {
    std::vector<TagViewPtr> chips;
    if (tagsCount.empty()) return chips;
    // std::map orders its keys by bytes, which for UTF-8 is code-point order.
    for (const auto& [tag, count] : tagsCount) {
        std::string shown = truncated(tag, kLongestShownTag);
        // The width follows the shortened text, while originalText and the tooltip keep the full
        // tag.
        double width = textWidth(shown + " " + std::to_string(count)) + 20;
        auto chip = std::make_shared<TagView>(plat::Rect(0, 0, width, kChipHeight));
        chip->delegate = owner;
        chip->originalText = tag;
        chip->tagText = shown;
        chip->count = count;
        chip->setToolTip(tag);
        chip->setTranslatesAutoresizingMaskIntoConstraints(false);
        chips.push_back(chip);
    }
    auto unselect = std::make_shared<TagView>(plat::Rect(0, 0, 100, kChipHeight));
    unselect->setHidden(true);
    unselect->tagText = "Unselect tags";
    unselect->delegate = owner;
    // draw() and click() recognise the chip by this identifier, not by its text.
    unselect->setIdentifier(std::string(TagView::kUnselectIdentifier));
    unselect->setTranslatesAutoresizingMaskIntoConstraints(false);
    chips.push_back(unselect);
    return chips;
}

std::vector<std::shared_ptr<BundleTagView>> FlowLayoutService::makeBundleTagViews(
    std::vector<std::string> tags, const std::shared_ptr<TagsViewController>& owner) {
    // The vector is a copy, so the caller's order is untouched. Sorting is by bytes: "Zoo" comes
    // before "apple".
    std::sort(tags.begin(), tags.end());
    std::vector<std::shared_ptr<BundleTagView>> chips;
    for (const auto& tag : tags) {
        auto chip = std::make_shared<BundleTagView>(plat::Rect(0, 0, textWidth(tag) + 35, kChipHeight));
        chip->delegate = owner;
        chip->tagText = tag;
        chip->setTranslatesAutoresizingMaskIntoConstraints(false);
        chips.push_back(chip);
    }
    return chips;
}

plat::Rect FlowLayoutService::layout(const plat::ViewPtr& container, const std::vector<plat::ViewPtr>& views,
                                     const plat::Rect& bounds) {
    using A = plat::LayoutAttribute;
    using R = plat::LayoutRelation;
    // Iterates over a copy because removing a subview changes the container's own list.
    for (auto subview : std::vector<plat::ViewPtr>(container->subviews())) subview->removeFromSuperview();
    for (const auto& v : views) container->addSubview(v);
    double W = bounds.width(), usable = W - 2 * kMargin;
    for (const auto& v : views) {
        if (auto height = ownConstraint(*v, A::Height))
            height->constant = kChipHeight;
        else
            v->addConstraint(plat::LayoutConstraint::make(v, A::Height, R::Equal, nullptr, A::NotAnAttribute, 1, kChipHeight));
        // The frame width is an input, so chips need their frames before this call. In a 300 point
        // area a chip narrower than 284 keeps its width; a wider one follows the container's width
        // less 16.
        double w = v->frame().width();
        if (auto width = ownConstraint(*v, A::Width))
            width->constant = w;
        else if (w < usable)
            v->addConstraint(plat::LayoutConstraint::make(v, A::Width, R::Equal, nullptr, A::NotAnAttribute, 1, w));
        else
            container->addConstraint(plat::LayoutConstraint::make(v, A::Width, R::Equal, container, A::Width, 1, -16));
    }
    // Constraints are kept as records; the frames are placed here as the solver would place them.
    struct Place {
        plat::ViewPtr view;
        double left, top, width;
    };
    std::vector<Place> places;
    double x = kMargin;
    int row = 1;
    for (const auto& v : container->subviews()) {
        double cw = std::min(usable, v->bounds().width());
        double left = x;
        // Wraps when the chip and a right margin no longer fit. With W = 300 and chips 100 wide,
        // two start at 8 and 112; the third would need 216 + 8 + 100 = 324, so it opens row 2 at
        // 8. A chip limited to the usable 284 needs exactly 300 at the left margin, so the first
        // row is not left empty.
        if (x + kMargin + cw > W) {
            ++row;
            left = kMargin;
        }
        double top = (kChipHeight + kGap) * (row - 1);
        container->addConstraint(plat::LayoutConstraint::make(v, A::Top, R::Equal, container, A::Top, 1, top));
        container->addConstraint(plat::LayoutConstraint::make(v, A::Left, R::Equal, container, A::Left, 1, left));
        // Matches the constraint for wide chips: the container becomes W - 20 wide and the chip 16
        // less, 264 for W = 300.
        double width = v->frame().width() >= usable ? W - 20 - 16 : v->frame().width();
        places.push_back({v, left, top, width});
        x = left + cw + kGap;
    }
    plat::Rect frame(0, 0, W - 20, (kChipHeight + kGap) * row);
    container->setFrame(frame);
    for (const auto& p : places) {
        // Placing waits until the row count is known, since an unflipped container measures from
        // the bottom. With two rows the height is 52, so the rows sit at y = 30 and y = 4.
        double y = container->isFlipped() ? p.top : frame.height() - p.top - kChipHeight;
        p.view->setFrame(plat::Rect(p.left, y, p.width, kChipHeight));
    }
    return frame;
}

}  // namespace mirelo
