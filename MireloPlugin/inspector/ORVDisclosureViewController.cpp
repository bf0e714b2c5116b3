/*
 * Builds a collapsible section and animates it between its full height and its header alone.
 * loadView makes the header, setDisclosedView stores the content, and layoutDisclosedView then
 * ties both to the section with constraints, so the view must be loaded before that last step.
 * toogleAction collapses and reopens by moving one extra constraint, closingConstraint, between
 * the header's bottom and the section's bottom. It measures the frames that layoutDisclosedView
 * left behind, and isClosed changes only when an animation has ended.
 */
#include "inspector/ORVDisclosureViewController.h"

#include <algorithm>

#include "graphics/AttributedString.h"
#include "inspector/InspectorFonts.h"
#include "ui/AnimationContext.h"
#include "ui/Application.h"
#include "ui/SystemColors.h"

namespace mirelo {

void ORVDisclosureViewController::loadView() {
    auto root = std::make_shared<ORVDisclosureView>(plat::Rect{0, 0, kWidth, kHeaderHeight});
    auto header = std::make_shared<plat::View>(plat::Rect{0, 0, kWidth, kHeaderHeight});
    // A flexible bottom margin keeps the header at the top while the section grows. The mask
    // serves until layoutDisclosedView switches the header to constraints.
    header->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::MinYMargin);
    auto label = plat::TextField::label("", plat::Rect{8, 4, 160, 16});
    // Starts at 260 - 58 = 202 and ends at 252, which leaves 8 points at the right, as many as the
    // title has at the left. The flexible left margin below keeps that distance when the width
    // changes.
    auto toggle = std::make_shared<plat::Button>(plat::Rect{kWidth - 58, 2, 50, 20}, "Hide");
    toggle->setBordered(false);
    toggle->setAutoresizingMask(plat::AutoresizingMask::MinXMargin);
    header->addSubview(label);
    header->addSubview(toggle);
    root->addSubview(header);
    headerView = header;
    headerLabel = label;
    toogleButton = toggle;
    auto self = std::static_pointer_cast<ORVDisclosureViewController>(shared_from_this());
    toggle->setTargetAction(self, &ORVDisclosureViewController::toogleAction);
    setView(root);
}

plat::AttributedString ORVDisclosureViewController::toggleTitle(const std::string& text) const {
    // Font, colour and right alignment travel with the text, so each change between Show and Hide
    // has to go through here to keep the look.
    plat::TextAttributes attributes = plat::TextAttributes::withFont(inspectorMediumFont(), plat::headerColor());
    plat::ParagraphStyle right;
    right.alignment = plat::TextAlignment::Right;
    attributes.paragraphStyle = right;
    return plat::AttributedString(text, attributes);
}

void ORVDisclosureViewController::viewDidLoad() {
    if (auto label = headerLabel.lock()) label->setFont(inspectorBoldFont());
    if (auto toggle = toogleButton.lock()) toggle->setAttributedTitle(toggleTitle("Hide"));
}

void ORVDisclosureViewController::setDisclosedView(const plat::ViewPtr& content) {
    // Passing the current content again leaves it in place; passing null detaches the old content
    // and leaves the section without any. The new view joins the hierarchy only in
    // layoutDisclosedView.
    if (disclosedView_ && disclosedView_ != content) disclosedView_->removeFromSuperview();
    disclosedView_ = content;
}

void ORVDisclosureViewController::layoutDisclosedView() {
    auto header = headerView.lock();
    // The header outlet is filled by loadView, so before that, or without content, nothing is laid
    // out.
    if (!disclosedView_ || !header) return;
    auto root = view();
    // Must precede the constraints, which need the content and the section in one view tree.
    root->addSubview(disclosedView_);
    disclosedView_->setWantsLayer(true);
    // "H:|[_headerView]|", "V:|[_headerView(24)]", "H:|[_disclosedView]|", "V:[_headerView][_disclosedView]",
    // "V:[_disclosedView]-(0@100)-|", the content holding the height it asks for (750).
    header->setTranslatesAutoresizingMaskIntoConstraints(false);
    disclosedView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    using plat::LayoutAttribute;
    using plat::LayoutRelation;
    // Measured once, here: content that grows later keeps this height until its constraint
    // changes.
    auto contentHeight = plat::LayoutConstraint::make(disclosedView_, LayoutAttribute::Height, LayoutRelation::Equal,
                                                      nullptr, LayoutAttribute::NotAnAttribute, 1,
                                                      disclosedView_->fittingSize().height);
    contentHeight->priority = 750;
    // Weak on purpose: it draws the section's bottom to the content's while open, yet yields to
    // closingConstraint. The content then keeps its height and reaches below the collapsed
    // section.
    auto bottom = plat::LayoutConstraint::make(root, LayoutAttribute::Bottom, LayoutRelation::Equal, disclosedView_,
                                               LayoutAttribute::Bottom, 1, 0);
    bottom->priority = 100;
    root->addConstraints({
        plat::LayoutConstraint::make(header, LayoutAttribute::Leading, LayoutRelation::Equal, root,
                                     LayoutAttribute::Leading, 1, 0),
        plat::LayoutConstraint::make(root, LayoutAttribute::Trailing, LayoutRelation::Equal, header,
                                     LayoutAttribute::Trailing, 1, 0),
        plat::LayoutConstraint::make(header, LayoutAttribute::Top, LayoutRelation::Equal, root, LayoutAttribute::Top,
                                     1, 0),
        plat::LayoutConstraint::make(header, LayoutAttribute::Height, LayoutRelation::Equal, nullptr,
                                     LayoutAttribute::NotAnAttribute, 1, kHeaderHeight),
        plat::LayoutConstraint::make(disclosedView_, LayoutAttribute::Leading, LayoutRelation::Equal, root,
                                     LayoutAttribute::Leading, 1, 0),
        plat::LayoutConstraint::make(root, LayoutAttribute::Trailing, LayoutRelation::Equal, disclosedView_,
                                     LayoutAttribute::Trailing, 1, 0),
        plat::LayoutConstraint::make(disclosedView_, LayoutAttribute::Top, LayoutRelation::Equal, header,
                                     LayoutAttribute::Bottom, 1, 0),
        contentHeight,
        bottom,
    });
    // The section as large as its constraints make it, laid out, as a stack would size it.
    root->setFrameSize({root->frame().width(), root->fittingSize().height});
    // Brings the frames up to date, because toogleAction reads the header's and the content's
    // frames to work out its distances.
    root->layoutSubtreeIfNeeded();
}

void ORVDisclosureViewController::toogleAction(const plat::ObjectPtr&) {
    auto event = plat::Application::shared().currentEvent();
    // The second click of a double click has count 2 and is dropped, so the pair toggles once. A
    // call with no current event goes through.
    if (event && event->clickCount() > 1) return;
    auto header = headerView.lock();
    auto toggle = toogleButton.lock();
    if (!header) return;
    auto root = view();
    auto self = std::static_pointer_cast<ORVDisclosureViewController>(shared_from_this());
    std::weak_ptr<ORVDisclosureViewController> weak = self;
    if (!isClosed) {
        // The offset that matches the open layout, so the animation starts without a jump. With
        // content 100 tall the header sits at y 100 and the distance is 0 - 100 = -100.
        const double distance = root->bounds().y() - header->frame().y();
        if (!closingConstraint)
            closingConstraint = plat::LayoutConstraint::make(header, plat::LayoutAttribute::Bottom,
                                                             plat::LayoutRelation::Equal, root,
                                                             plat::LayoutAttribute::Bottom, 1, distance);
        // A constraint kept from an earlier collapse needs a fresh start value, as the content may
        // have another height by now.
        closingConstraint->constant = distance;
        if (disclosedView_) disclosedView_->setHidden(false);
        const auto& held = root->constraints();
        // Reopening leaves the constraint in the section, so it is added only when not already
        // held.
        if (std::find(held.begin(), held.end(), closingConstraint) == held.end()) root->addConstraint(closingConstraint);
        plat::AnimationContext::runAnimationGroup(
            [&](plat::AnimationContext& context) {
                context.timingFunction = plat::TimingFunction::EaseInEaseOut;
                // At 0 the header's bottom meets the section's bottom, which leaves a section as
                // tall as the header, 24 points.
                context.setConstant(closingConstraint, 0);
                if (disclosedView_) context.setHidden(disclosedView_, true);
                if (toggle) context.setAttributedTitle(toggle, toggleTitle("Show"));
            },
            [weak] {
                // The weak pointer keeps a running animation from prolonging the controller's
                // life.
                if (auto s = weak.lock()) s->isClosed = true;
            });
        return;
    }
    // Without a constraint there was no collapse to undo.
    if (!closingConstraint) return;
    const double height = disclosedView_ ? disclosedView_->frame().height() : 0;
    plat::AnimationContext::runAnimationGroup(
        [&](plat::AnimationContext& context) {
            context.timingFunction = plat::TimingFunction::EaseInEaseOut;
            // Moves the section's bottom down by the content's height: from 0 with content 100
            // tall to -100, the open offset again. Without content the constant stays as it is.
            context.setConstant(closingConstraint, closingConstraint->constant - height);
            if (disclosedView_) context.setHidden(disclosedView_, false);
            if (toggle) context.setAttributedTitle(toggle, toggleTitle("Hide"));
        },
        [weak] {
            if (auto s = weak.lock()) s->isClosed = false;
        });
}

void ORVStackViewController::loadView() {
    // The controller's view owns the stack; the outlet set next is only a weak reference to it.
    auto stack = std::make_shared<ORVStackView>(plat::Rect{0, 0, ORVDisclosureViewController::kWidth, 0});
    stackView = stack;
    setView(stack);
}

}  // namespace mirelo
