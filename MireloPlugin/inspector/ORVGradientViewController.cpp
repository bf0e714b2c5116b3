/*
 * Lays out both gradient panels in code and fills them from the design. The gradient panel keeps
 * the stop panels handed to it and draws its strip straight from the gradient, so strip and stop
 * panels don't read each other. Both filter colours through applicableColor: the strip drops a
 * refused stop and locks the apply button away, while a stop panel keeps no colour and so has
 * nothing to copy. Views must be loaded before filling, because the methods write through weak
 * outlets and skip those that are gone.
 */
#include "inspector/ORVGradientViewController.h"

#include <algorithm>
#include <cmath>

#include "common/ORVAlertService.h"
#include "inspector/InspectorViews.h"
#include "inspector/ValuePanelSupport.h"
#include "ui/Alert.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {
// Without the plugin the stop shows and copies as in rgba mode.
MireloColorMode stopColorMode(const std::shared_ptr<InspectorPlugin>& plugin) {
    return plugin ? plugin->colorMode() : MireloColorMode::rgba;
}
}  // namespace

// The outlets are weak, so the local pointers and then the root's subview list keep the views
// alive until setView hands the tree over. The action target comes from shared_from_this, so a
// shared_ptr must already own the controller.
void ORVGradientViewController::loadView() {
    auto root = std::make_shared<plat::View>(plat::Rect{0, 0, 260, 120});
    auto bordered = std::make_shared<ORVBorderedView>(root->bounds());
    auto preview = std::make_shared<ORVColorView>(plat::Rect{12, 88, 170, 22});
    auto apply = std::make_shared<ORVInspectorButton>(plat::Rect{192, 87, 56, 24}, "Apply");
    auto stack = std::make_shared<ORVStackView>(plat::Rect{0, 0, 260, 84});
    apply->setTargetAction(std::static_pointer_cast<ORVGradientViewController>(shared_from_this()),
                           &ORVGradientViewController::applyGradientAction);
    root->addSubview(bordered);
    root->addSubview(preview);
    root->addSubview(apply);
    root->addSubview(stack);
    growWithPanel({bordered, preview, stack});
    keepToPanelRight({apply});
    borderedViewOutlet = bordered;
    colorView = preview;
    applyGradientButton = apply;
    stackView = stack;
    setView(root);
}

// The stack receives only the stop's view, so the vector is what keeps the stop's controller
// alive. A null stop is ignored, and without a loaded stack the panel is still kept but not
// displayed.
void ORVGradientViewController::addStopPanel(const InspectorPanelPtr& stop) {
    if (!stop) return;
    colorViewControllers.push_back(stop);
    if (auto stack = stackView.lock()) stack->addViewAtTop(stop->view());
}

void ORVGradientViewController::showPreview(const Gradient& gradient) {
    auto preview = colorView.lock();
    if (!preview) return;
    // Asked for before layer() is used below, since the strip is added as a sublayer of the
    // preview's own layer.
    preview->setWantsLayer(true);
    auto strip = std::make_shared<plat::GradientLayer>();
    strip->frame = preview->bounds();
    strip->borderWidth = 1;
    strip->borderColor = plat::Color::darkGray();
    strip->cornerRadius = 3;
    strip->startPoint = {0, 0.5};
    strip->endPoint = {1, 0.5};
    for (const auto& stop : gradient.colors) {
        // A missing stop or colour is merely skipped. Only a colour that is present but unusable,
        // or a location that is NaN or infinite, counts as refused; clamping could not repair a
        // NaN.
        if (!stop || !stop->color) continue;
        const auto c = applicableColor(stop->color);
        if (!c || !std::isfinite(stop->location)) {
            stopRefused_ = true;
            continue;
        }
        // Colour and location are pushed together so that equal indexes belong to the same stop.
        // Channels go from 0...255 to 0...1 while alpha is already a fraction: red 255, green 51,
        // blue 0, alpha 0.5 becomes (1, 0.2, 0, 0.5), and a location of 1.2 ends at 1.
        strip->colors.push_back(plat::Color::rgb(c->red / 255, c->green / 255, c->blue / 255, c->alpha));
        strip->locations.push_back(std::clamp(stop->location, 0.0, 1.0));
    }
    // The button may already be visible when the strip is built, so a refusal hides it at once.
    if (stopRefused_) showApplyButton(false);
    preview->layer()->sublayers.push_back(strip);
    preview->setNeedsDisplay(true);
}

void ORVGradientViewController::applyGradientAction(const plat::ObjectPtr&) {
    ORVAlertService::showAlert(std::nullopt, kGradientComingSoon, nullptr, plat::AlertStyle::Warning, {"OK"}, false,
                               nullptr);
}

// A refusal outranks the caller: after one, show = true still leaves the button hidden, for as
// long as the panel lives.
void ORVGradientViewController::showApplyButton(bool show) {
    if (auto apply = applyGradientButton.lock()) apply->setHidden(!show || stopRefused_);
}

void ORVGradientColorViewController::loadView() {
    auto root = std::make_shared<plat::View>(plat::Rect{0, 0, 260, 40});
    auto bordered = std::make_shared<ORVBorderedView>(root->bounds());
    auto swatch = std::make_shared<ORVColorView>(plat::Rect{12, 8, 24, 24});
    auto nameText = panelLabel("", plat::Rect{44, 21, 120, 16});
    auto rgbaText = panelLabel("", plat::Rect{44, 4, 150, 16});
    auto locationText = panelLabel("", plat::Rect{200, 12, 50, 16});
    auto hover = std::make_shared<ORVInspectorHoverView>(plat::Rect{0, 0, 260, 40});
    auto copy = std::make_shared<ORVInspectorCopyButton>(plat::Rect{160, 8, 40, 24}, "Copy");
    copy->setHidden(true);
    copy->setTargetAction(std::static_pointer_cast<ORVGradientColorViewController>(shared_from_this()),
                          &ORVGradientColorViewController::copyAction);
    hover->addSubview(copy);
    // The hover view goes last so that it lies above the labels: its copy button starts at x =
    // 160, while the colour text runs on to 194. The vector's type is spelled out because the
    // elements are pointers to different view classes.
    for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{bordered, swatch, nameText, rgbaText, locationText, hover})
        root->addSubview(v);
    growWithPanel({bordered});
    keepToPanelRight({locationText});
    borderedViewOutlet = bordered;
    colorView = swatch;
    nameLabel = nameText;
    rgbaLabel = rgbaText;
    locationLabel = locationText;
    copyView = hover;
    copyButton = copy;
    setView(root);
}

void ORVGradientColorViewController::viewDidLoad() {
    if (auto copy = copyButton.lock()) styleCopyButton(*copy);
    if (auto label = locationLabel.lock()) label->setHidden(!location);
    if (auto label = nameLabel.lock()) label->setHidden(!name);
}

void ORVGradientColorViewController::configure(const RGBAColorModelPtr& c, const std::optional<std::string>& n,
                                               std::optional<std::int64_t> l) {
    color = applicableColor(c);
    updateColor();
    name = n;
    updateName();
    location = l;
    updateLocation();
}

void ORVGradientColorViewController::updateColor() {
    trackCopyArea(copyView.lock(), copyButton.lock());
    if (auto label = rgbaLabel.lock())
        label->setStringValue(color ? color->colorValueString(stopColorMode(plugin())) : "");
    if (auto swatch = colorView.lock(); swatch && color)
        addColorSwatch(*swatch, plat::Color::rgb(color->red / 255, color->green / 255, color->blue / 255, color->alpha));
}

void ORVGradientColorViewController::updateName() {
    auto label = nameLabel.lock();
    if (!label) return;
    label->setHidden(!name);
    if (name) label->setStringValue(*name);
}

// The location is a whole percentage here, so 50 reads "50%", unlike the 0...1 fraction that
// places a stop in the strip.
void ORVGradientColorViewController::updateLocation() {
    auto label = locationLabel.lock();
    if (!label) return;
    label->setHidden(!location);
    if (location) label->setStringValue(std::to_string(*location) + "%");
}

// The mode is read at the click, so the copy follows the plugin's current mode even if the label
// was written under another.
void ORVGradientColorViewController::copyAction(const plat::ObjectPtr&) {
    if (!color) return;
    FilesystemUtils::copyToPasteboard(colorCopyText(*color, stopColorMode(plugin())));
}

}  // namespace mirelo
