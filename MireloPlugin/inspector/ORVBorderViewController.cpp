/*
 * Shows one border's position and thickness and applies it as a stroke. setBorder supplies the
 * thickness and setColorViewController the panel whose colour is used; they may come in either
 * order, since both check for refused values again and hide the Apply button. apply and
 * checkApplied read the same stored thickness and strokeColor, so the check compares views with
 * what would be applied. Apply-all comes in through applyToSelection or directly through apply.
 */
#include "inspector/ORVBorderViewController.h"

#include "foundation/Log.h"
#include "ibautomation/commands/LayerCommands.h"
#include "inspector/AppliedRules.h"
#include "inspector/InspectorViews.h"
#include "inspector/ORVFillViewController.h"
#include "snippets/DetailsHighlighter.h"

namespace mirelo {

void ORVBorderViewController::loadView() {
    auto self = std::static_pointer_cast<ORVBorderViewController>(shared_from_this());
    auto root = std::make_shared<plat::View>(plat::Rect{0, 0, 260, 84});
    auto bordered = std::make_shared<ORVBorderedView>(root->bounds());
    auto caption = panelLabel("Border", {12, 60, 80, 16});
    auto text = panelLabel("", {12, 30, 180, 28});
    auto apply = std::make_shared<ORVInspectorButton>(plat::Rect{196, 34, 54, 24}, "Apply");
    apply->setTargetAction(self, &ORVBorderViewController::applyBorderAction);
    // Only a background strip: the snippet button is added to root beside it, so hiding the strip
    // leaves the button visible.
    auto snippetArea = std::make_shared<plat::View>(plat::Rect{0, 0, 260, 26});
    snippetArea->setHidden(true);
    auto snippet = std::make_shared<ORVInspectorButton>(plat::Rect{12, 2, 160, 22}, "CALayer+Extensions");
    snippet->setTargetAction(self, &ORVBorderViewController::snippetAction);
    auto line = std::make_shared<plat::View>(plat::Rect{12, 27, 236, 1});
    for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{bordered, caption, text, apply, snippetArea, snippet, line})
        root->addSubview(v);
    growWithPanel({bordered, snippetArea, line});
    keepToPanelRight({apply});
    // The member keeps a strong reference, while the heightConstraint outlet set below is weak.
    heightConstraint_ = plat::LayoutConstraint::make(root, plat::LayoutAttribute::Height, plat::LayoutRelation::Equal,
                                                     nullptr, plat::LayoutAttribute::NotAnAttribute, 1, 84);
    root->addConstraint(heightConstraint_);
    thicknessPlaceholder = caption;
    borderedViewOutlet = bordered;
    thicknessLabel = text;
    applyBorderButton = apply;
    snippetInfoBackgroundView = snippetArea;
    separator = line;
    heightConstraint = heightConstraint_;
    setView(root);
}

void ORVBorderViewController::setBorder(const std::shared_ptr<Border>& border, const LayerPtr& rootLayer,
                                        const CodeUnit& unit) {
    // A null border leaves the text, the thickness and the refused flag as they were.
    if (!border) return;
    std::string text;
    if (border->position) text = "Position: " + *border->position + "\n";
    if (border->thickness) {
        // A thickness that is not finite or beyond any view's size is shown as absent, and the
        // border is not applied.
        // (The conversion writes a value that is not finite as 0: it is checked before as well.)
        auto converted = panelValue(*border->thickness);
        // Without a root layer the multiplier is 1. The range check runs again on the result,
        // since a conversion can push an acceptable value out of range.
        if (converted) converted = panelValue(unit.convert(*border->thickness, rootLayer ? rootLayer->multiplier() : 1));
        thicknessRefused_ = !converted;
        // A refused value leaves the old number in thickness; thicknessRefused_ is what keeps
        // apply from using it.
        if (converted) thickness = *converted;
        text += "Thickness: " + (converted ? panelNumberText(thickness) + unit.text() : std::string());
        // This only hides the button. Showing it again is left to showApplyButton, which asks
        // valuesRefused too.
        if (valuesRefused())
            if (auto button = applyBorderButton.lock()) button->setHidden(true);
    }
    if (auto label = thicknessLabel.lock())
        label->setAttributedStringValue(DetailsHighlighter::render(text, {"Thickness:", "Position:"}));
}

void ORVBorderViewController::setColorViewController(const std::shared_ptr<plat::ViewController>& panel) {
    colorViewController = panel;
    // The colour panel may arrive after setBorder has run, so its refusal has to be checked here
    // as well.
    if (valuesRefused())
        if (auto button = applyBorderButton.lock()) button->setHidden(true);
}

bool ORVBorderViewController::valuesRefused() const {
    auto colour = std::dynamic_pointer_cast<ORVColorViewController>(colorViewController);
    // A missing panel or one of another class is no refusal; strokeColor then gives none, and
    // apply returns early.
    return thicknessRefused_ || (colour && colour->colorRefused());
}

std::optional<plat::Color> ORVBorderViewController::strokeColor() const {
    auto colour = std::dynamic_pointer_cast<ORVColorViewController>(colorViewController);
    return colour ? colour->originalColor : std::nullopt;
}

void ORVBorderViewController::applyBorderAction(const plat::ObjectPtr& sender) {
    auto pressed = std::dynamic_pointer_cast<plat::View>(sender);
    // applyToSelection passes a null sender, so pressed is null and the last argument false.
    applyToSelectedViews(pressed, [&](const std::shared_ptr<ORVIBView>& view) { apply(view, true); }, sender != nullptr);
}

void ORVBorderViewController::snippetAction(const plat::ObjectPtr&) {
    auto p = plugin();
    if (!p) return;
    if (const auto& show = layerExtensionsSnippet()) show(p);
}

void ORVBorderViewController::showApplyButton(bool show) {
    // Shown only when asked for and nothing is refused, so setApplyAllEnabled(true) cannot bring
    // back the button of a refused border.
    if (auto apply = applyBorderButton.lock()) apply->setHidden(!(show && !valuesRefused()));
}

void ORVBorderViewController::apply(const std::shared_ptr<ORVIBView>& view, bool showResult) {
    const auto colour = strokeColor();
    // Tested here as well as on the button, because apply-all calls this without the button being
    // pressed.
    if (!colour || !view || valuesRefused()) return;
    auto self = std::static_pointer_cast<ORVBorderViewController>(shared_from_this());
    view->setStroke(*colour, thickness, flashingReporter(self, applyBorderButton, showResult));
}

void ORVBorderViewController::checkApplied(const std::shared_ptr<ORVIBView>& view, std::function<void(bool)> completion) {
    const auto colour = strokeColor();
    auto service = activeIBService();
    // The completion is called at once with false when there is no colour or service, so the
    // caller still gets its answer.
    if (!colour || !service) return completion(false);
    // Copies for the queued command: the callback does not capture this, so it works if the panel
    // has since changed or gone.
    const double width = thickness;
    const plat::Color expected = *colour;
    service->commands.push_back(std::make_shared<GetStrokeAXIBCommand>(
        std::dynamic_pointer_cast<AXIBViewProxy>(view),
        [width, expected, completion](std::optional<double> readWidth, const std::optional<plat::Color>& readColor) {
            completion(applied::border(readWidth, readColor, width, expected));
        }));
}

void ORVBorderViewController::scrollIntoView() {
    // The panel sits five views below the inspector column's scroll view.
    auto panelView = view();
    plat::ViewPtr ancestor = panelView;
    // Stops early when the chain of superviews is shorter. Then, or when the fifth ancestor is no
    // scroll view, the cast gives null and the panel only logs. Adding or removing a wrapping view
    // means changing the 5.
    for (int step = 0; step < 5 && ancestor; ++step) ancestor = ancestor->superviewPtr();
    if (auto scroll = std::dynamic_pointer_cast<plat::ScrollView>(ancestor)) return scrollVisible(*panelView, *scroll);
    plat::log(kBorderScrollViewMissing);
}

}  // namespace mirelo
