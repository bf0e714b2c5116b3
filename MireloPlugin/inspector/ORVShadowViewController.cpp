/*
 * Shows one shadow's numbers and applies or checks them, together with the colour held by a
 * separate fill panel. The labels double as storage: setShadow writes rounded text, and offset and
 * blur parse that text when a command is built. setShadow and setColorViewController can each find
 * a value that must not be applied, so both end by hiding the button if needed. Apply and check
 * also need an active service and an original colour from the fill panel.
 */
#include "inspector/ORVShadowViewController.h"

#include "ibautomation/commands/LayerCommands.h"
#include "inspector/AppliedRules.h"
#include "inspector/InspectorViews.h"
#include "inspector/ORVFillViewController.h"

namespace mirelo {

void ORVShadowViewController::loadView() {
    auto self = std::static_pointer_cast<ORVShadowViewController>(shared_from_this());
    auto root = std::make_shared<plat::View>(plat::Rect{0, 0, 260, 96});
    auto bordered = std::make_shared<ORVBorderedView>(root->bounds());
    root->addSubview(bordered);
    // addPanelLabel receives the weak outlet with each label, and setShadow, offset and blur later
    // reach the value labels through these outlets.
    addPanelLabel(*root, "X", {12, 70, 20, 16}, offsetXPlaceholder);
    addPanelLabel(*root, "", {34, 70, 60, 16}, offsetXLabel);
    addPanelLabel(*root, "Y", {100, 70, 20, 16}, offsetYPlaceholder);
    addPanelLabel(*root, "", {122, 70, 60, 16}, offsetYLabel);
    addPanelLabel(*root, "Blur", {12, 48, 40, 16}, blurPlaceholder);
    addPanelLabel(*root, "", {54, 48, 60, 16}, blurLabel);
    addPanelLabel(*root, "Spread", {120, 48, 50, 16}, radiusPlaceholder);
    addPanelLabel(*root, "", {172, 48, 60, 16}, radiusLabel);
    auto apply = std::make_shared<ORVInspectorButton>(plat::Rect{196, 66, 54, 24}, "Apply");
    apply->setTargetAction(self, &ORVShadowViewController::applyShadowAction);
    auto snippetArea = std::make_shared<plat::View>(plat::Rect{0, 0, 260, 26});
    // The area starts hidden. The snippet button is added to the root beside it, not inside it, so
    // hiding the area leaves the button alone.
    snippetArea->setHidden(true);
    auto snippet = std::make_shared<ORVInspectorButton>(plat::Rect{12, 2, 160, 22}, "CALayer+Extensions");
    snippet->setTargetAction(self, &ORVShadowViewController::snippetAction);
    auto line = std::make_shared<plat::View>(plat::Rect{12, 40, 236, 1});
    for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{apply, snippetArea, snippet, line}) root->addSubview(v);
    growWithPanel({bordered, snippetArea, line});
    keepToPanelRight({apply});
    heightConstraint_ = plat::LayoutConstraint::make(root, plat::LayoutAttribute::Height, plat::LayoutRelation::Equal,
                                                     nullptr, plat::LayoutAttribute::NotAnAttribute, 1, 96);
    root->addConstraint(heightConstraint_);
    borderedViewOutlet = bordered;
    applyShadowButton = apply;
    snippetInfoBackgroundView = snippetArea;
    separator = line;
    heightConstraint = heightConstraint_;
    setView(root);
}

// Design values are divided by the root's multiplier: an offset of 5 at multiplier 2 becomes 2.5.
// Without a root layer the divisor is 1.
void ORVShadowViewController::setShadow(const std::shared_ptr<Shadow>& shadow, const LayerPtr& rootLayer) {
    if (!shadow) return;
    const double m = rootLayer ? rootLayer->multiplier() : 1;
    const std::string unit = designUnitText(rootLayer);
    // The order matters: the loop below treats index 3, the spread, differently from the three
    // values before it.
    const std::pair<std::optional<double>, std::weak_ptr<plat::TextField>> values[] = {
        {shadow->offsetX, offsetXLabel}, {shadow->offsetY, offsetYLabel},
        {shadow->blurRadius, blurLabel}, {shadow->spreadRadius, radiusLabel}};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const auto& [value, field] = values[i];
        auto label = field.lock();
        // A value the shadow lacks leaves its label untouched; a label still empty is later read
        // as 0.
        if (!value || !label) continue;
        const auto shown = panelValue(*value / m);
        // The rounding also decides what is applied, because the label is parsed again: 5 at
        // multiplier 3 is shown and applied as 1.67. A refused value gives an empty label, which
        // would parse as 0, so the flag set below is what keeps that 0 from being applied.
        label->setStringValue(shown ? shortestText(float(roundedToHundredths(*shown))) + unit : std::string());
        // The spread is only shown; the offsets and the blur are applied.
        if (!shown && i < 3) valueRefused_ = true;
    }
    hideRefusedApply();
}

// A panel of another type casts to null, and apply then queues nothing while checkApplied answers
// false.
void ORVShadowViewController::setColorViewController(const InspectorPanelPtr& panel) {
    colorViewController = std::dynamic_pointer_cast<ORVFillViewController>(panel);
    hideRefusedApply();
}

bool ORVShadowViewController::valuesRefused() const {
    return valueRefused_ || (colorViewController && colorViewController->colorRefused());
}

// This only ever hides. Making the button visible is left to showApplyButton, which asks
// valuesRefused itself.
void ORVShadowViewController::hideRefusedApply() {
    if (valuesRefused())
        if (auto apply = applyShadowButton.lock()) apply->setHidden(true);
}

plat::Point ORVShadowViewController::offset() const {
    auto x = offsetXLabel.lock();
    auto y = offsetYLabel.lock();
    return {x ? leadingFloat(x->stringValue()) : 0.0, y ? leadingFloat(y->stringValue()) : 0.0};
}

double ORVShadowViewController::blur() const {
    auto label = blurLabel.lock();
    return label ? leadingFloat(label->stringValue()) : 0.0;
}

void ORVShadowViewController::applyShadowAction(const plat::ObjectPtr& sender) {
    auto pressed = std::dynamic_pointer_cast<plat::View>(sender);
    applyToSelectedViews(pressed, [&](const std::shared_ptr<ORVIBView>& view) { apply(view, true); }, sender != nullptr);
}

// Does nothing without a plugin or when no snippet function is set.
void ORVShadowViewController::snippetAction(const plat::ObjectPtr&) {
    auto p = plugin();
    if (!p) return;
    if (const auto& show = layerExtensionsSnippet()) show(p);
}

void ORVShadowViewController::showApplyButton(bool show) {
    if (auto apply = applyShadowButton.lock()) apply->setHidden(!(show && !valuesRefused()));
}

// Nothing is queued unless there is a fill panel with an original colour, an active service and no
// refused value. The offset travels as a Size, x as width and y as height; checkApplied turns it
// back into a Point.
void ORVShadowViewController::apply(const std::shared_ptr<ORVIBView>& view, bool showResult) {
    auto service = activeIBService();
    if (!colorViewController || !colorViewController->originalColor || !service || valuesRefused()) return;
    const plat::Point at = offset();
    auto self = std::static_pointer_cast<ORVShadowViewController>(shared_from_this());
    service->commands.push_back(std::make_shared<SetShadowAXIBCommand>(
        std::dynamic_pointer_cast<AXIBViewProxy>(view), flashingReporter(self, applyShadowButton, showResult),
        *colorViewController->originalColor, plat::Size{at.x, at.y}, blur()));
}

void ORVShadowViewController::checkApplied(const std::shared_ptr<ORVIBView>& view, std::function<void(bool)> completion) {
    auto service = activeIBService();
    if (!colorViewController || !colorViewController->originalColor || !service) return completion(false);
    // Colour, offset and blur are copied now, so the comparison uses what the panel held when the
    // check was queued, even if the labels change before the answer.
    const plat::Color expected = *colorViewController->originalColor;
    const plat::Point at = offset();
    const double radius = blur();
    service->commands.push_back(std::make_shared<GetShadowAXIBCommand>(
        std::dynamic_pointer_cast<AXIBViewProxy>(view),
        [expected, at, radius, completion](const std::optional<plat::Color>& color, std::optional<plat::Size> readOffset,
                                           std::optional<double> readBlur) {
            std::optional<plat::Point> point;
            // An offset that could not be read stays an empty point, and applied::shadow gets it
            // as such instead of as 0, 0.
            if (readOffset) point = plat::Point{readOffset->width, readOffset->height};
            completion(applied::shadow(color, point, readBlur, expected, at, radius));
        }));
}

// Climbs from the panel to its nearest enclosing scroll view and stops there; outer scroll views
// are not moved, and without one nothing happens.
void ORVShadowViewController::scrollIntoView() {
    auto panelView = view();
    for (auto ancestor = panelView->superviewPtr(); ancestor; ancestor = ancestor->superviewPtr())
        if (auto scroll = std::dynamic_pointer_cast<plat::ScrollView>(ancestor)) return scrollVisible(*panelView, *scroll);
}

}  // namespace mirelo
