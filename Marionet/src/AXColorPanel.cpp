// The colour panel, the popover and the menu button.
#include "Marionet/AXColorPanel.h"

#include <array>

#include "Marionet/AXPopUpButton.h"
#include "Marionet/AXPopover.h"
#include "Marionet/XCInspector.h"
#include "Queries.h"

namespace Marionet {

namespace {

using Location = AXInterfaceElement::ChildLocation;

// The sliders hold their group weakly; it lives as long as they are used.
struct RGBSliders {
    std::shared_ptr<XCInspectorGroup> group;
    std::array<std::shared_ptr<AXSlider>, 4> sliders;  // red, green, blue, opacity
    AXSlider& operator[](std::size_t i) const { return *sliders[i]; }
};

// Shows the panel's sliders in RGB mode.
RGBSliders rgbSliders(AXColorPanel& panel) {
    panel.toolbar(Location::index(0))->button(Location::index(1))->press();
    auto split = panel.splitGroup(Location::index(0));
    split->popUpButton(Location::index(0))->chooseMenuItem("RGB Sliders");
    return {split,
            {split->slider(Location::index(0)), split->slider(Location::index(1)),
             split->slider(Location::index(2)), split->slider(Location::index(3))}};
}

}  // namespace

AXColorPanel::AXColorPanel(std::shared_ptr<XCApplication> app, Element window)
    : AXWindow(std::move(app), std::move(window)) {}

void AXColorPanel::setup(const plat::Color& with) {
    if (with.isPattern()) throw plat::ax::AXException(plat::ax::AXError::illegalArgument);
    const double red = with.redComponent();
    const double green = with.isGray() ? red : with.greenComponent();
    const double blue = with.isGray() ? red : with.blueComponent();
    auto sliders = rgbSliders(*this);
    sliders[0].set(red);
    sliders[1].set(green);
    sliders[2].set(blue);
    sliders[3].set(with.alphaComponent());
    // The panel takes a value typed into a slider only once the slider has moved.
    sliders[0].set(red > 1 ? red - 1 : 0);
    sliders[0].set(red);
    close();
}

plat::Color AXColorPanel::currentColor() {
    auto sliders = rgbSliders(*this);
    const double red = sliders[0].progress(), green = sliders[1].progress(), blue = sliders[2].progress();
    return plat::Color::calibratedRGB(red, green, blue, sliders[3].progress());
}

void AXPopover::close() {
    safely([](const Element& e) { e->performAction("AXCancel"); });
}

std::string AXMenuButton::title() {
    return safely([](const Element& e) { return detail::text(e->attribute("AXTitle")); });
}

void AXMenuButton::showMenu() {
    safely([](const Element& e) { e->performAction("AXShowMenu"); });
}

}  // namespace Marionet
