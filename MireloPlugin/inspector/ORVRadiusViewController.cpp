/*
 * Builds the corner panel, writes a shape's radii into one label and queues commands that set or
 * read the radius of Interface Builder views. configure leaves two results behind, `value` and
 * `applyAvailable`, and the apply paths and the button's visibility depend on both. Commands go
 * onto the active service's queue and answer through the callback given to them.
 */
#include "inspector/ORVRadiusViewController.h"

#include "ibautomation/commands/LayerCommands.h"
#include "inspector/AppliedRules.h"
#include "inspector/InspectorViews.h"
#include "inspector/ValuePanelSupport.h"
#include "snippets/DetailsHighlighter.h"
#include "utilities/WindowingExtensions.h"

namespace mirelo {

namespace {
// configure indexes this table after testing the index against a literal 3, so the test and the
// number of entries must change together.
const char* const kRadiusUnits[] = {"dp", "pt", "px"};
}  // namespace

void ORVRadiusViewController::loadView() {
    auto root = std::make_shared<plat::View>(plat::Rect{0, 0, 260, 60});
    auto bordered = std::make_shared<ORVBorderedView>(root->bounds());
    auto caption = panelLabel("Corners", {12, 36, 80, 16});
    auto text = panelLabel("", {12, 8, 180, 24});
    auto apply = std::make_shared<ORVInspectorButton>(plat::Rect{196, 18, 54, 24}, "Apply");
    // shared_from_this needs the controller to be owned by a shared_ptr already when the view is
    // loaded.
    apply->setTargetAction(std::static_pointer_cast<ORVRadiusViewController>(shared_from_this()),
                           &ORVRadiusViewController::applyAction);
    for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{bordered, caption, text, apply}) root->addSubview(v);
    growWithPanel({bordered});
    keepToPanelRight({apply});
    // The label starts 24 high; configure later rewrites this constant through the weak outlet,
    // while the member keeps the constraint alive.
    heightConstraint_ = plat::LayoutConstraint::make(text, plat::LayoutAttribute::Height, plat::LayoutRelation::Equal,
                                                     nullptr, plat::LayoutAttribute::NotAnAttribute, 1, 24);
    text->addConstraint(heightConstraint_);
    borderedViewOutlet = bordered;
    radiusPlaceholder = caption;
    radiusLabel = text;
    applyButton = apply;
    radiusViewHeightConstraint = heightConstraint_;
    setView(root);
}

// Without a converter only the layer is replaced. With the unit table, index 1 writes "pt" and
// index 3 or -1 writes no unit at all; without it the unit is "em".
void ORVRadiusViewController::configure(const LayerPtr& newLayer, const std::shared_ptr<CornerRadiusConverter>& converter,
                                        int unitIndex, bool useUnitTable) {
    layer = newLayer;
    if (!converter) return;
    value = panelValue(converter->horizontal);
    std::string unit = "em";
    if (useUnitTable) unit = unitIndex >= 0 && unitIndex < 3 ? kRadiusUnits[unitIndex] : "";
    // A radius that is not finite or beyond any view's size is shown as absent.
    const auto number = [&](float radius) {
        const auto shown = panelValue(radius);
        return shown ? panelNumberText(*shown) + unit : std::string();
    };
    std::string text;
    // Symmetry is tested first, so a shape flagged both symmetric and oval shows a single radius
    // and can still be applied.
    if (converter->isSymmetric) {
        // A symmetric radius that panelValue refuses leaves `value` empty, which hides the button
        // as well.
        applyAvailable = value.has_value();
        text = "Radius: " + number(converter->horizontal);
    } else if (!converter->isOval) {
        applyAvailable = false;
        text = "Radius top-left: " + number(converter->topLeft) + "\nRadius top-right: " + number(converter->topRight) +
               "\nRadius bottom-right: " + number(converter->bottomRight) +
               "\nRadius bottom-left: " + number(converter->bottomLeft);
    } else {
        applyAvailable = false;
        text = "Radius horizontal: " + number(converter->horizontal) + "\nRadius vertical: " + number(converter->vertical);
    }
    if (auto apply = applyButton.lock()) apply->setHidden(!applyAvailable);
    auto label = radiusLabel.lock();
    if (!label) return;
    label->setAttributedStringValue(DetailsHighlighter::render(
        text, {"Radius", "Radius:", "horizontal:", "vertical:", "top-left:", "top-right:", "bottom-right:", "bottom-left:"}));
    // The text has one to four lines, so the height is measured at the label's present width, plus
    // 20.
    if (auto height = radiusViewHeightConstraint.lock())
        height->constant = textHeight(plat::Font::systemFont(12), text, label->bounds().width()) + 20;
}

void ORVRadiusViewController::applyAction(const plat::ObjectPtr& sender) {
    if (!value || !applyAvailable) return;
    auto pressed = std::dynamic_pointer_cast<plat::View>(sender);
    applyToSelectedViews(pressed, [&](const std::shared_ptr<ORVIBView>& view) { apply(view, true); }, sender != nullptr);
}

// Showing is only a request: with unequal corners the button stays hidden even for true.
void ORVRadiusViewController::showApplyButton(bool show) {
    if (auto apply = applyButton.lock()) apply->setHidden(!(show && applyAvailable));
}

void ORVRadiusViewController::apply(const std::shared_ptr<ORVIBView>& view, bool showResult) {
    if (!value || !applyAvailable) return;
    if (auto service = activeIBService())
        service->commands.push_back(std::make_shared<SetRadiusAXIBCommand>(
            std::dynamic_pointer_cast<AXIBViewProxy>(view), resultReporter(applyButton.lock(), showResult), *value));
}

// The missing radius is tested before the service, so it answers true even with no service; a
// radius without a service answers false. The expected radius is copied, so a later configure does
// not alter a check already queued.
void ORVRadiusViewController::checkApplied(const std::shared_ptr<ORVIBView>& view, std::function<void(bool)> completion) {
    if (!value) return completion(true);
    auto service = activeIBService();
    if (!service) return completion(false);
    const double expected = *value;
    service->commands.push_back(std::make_shared<GetRadiusAXIBCommand>(
        std::dynamic_pointer_cast<AXIBViewProxy>(view),
        [expected, completion](std::optional<double> read) { completion(applied::radius(read, expected)); }));
}

}  // namespace mirelo
