/*
 * Draws a push-on, push-off button with a small arrow in its corner and splits mouse presses
 * between the two. Drawing records the arrow's rectangle, and a later press is tested against it
 * to choose the menu or the ordinary button action. The owning object keeps image, tooltip, button
 * state and arrow in step with one open or closed state, and picks the action to run from the
 * state the click leaves behind.
 */
#include "shell/OrveltToolbarButton.h"

#include "graphics/GraphicsContext.h"
#include "graphics/Path.h"
#include "ui/Menu.h"
#include "ui/Window.h"
#include "utilities/defaults/OrveltUserDefaults.h"

namespace mirelo {

namespace {
// The arrow's colour: calibrated (76, 74, 74)/255.
const plat::Color kArrowColor = plat::Color::calibratedRGB(76.0 / 255.0, 74.0 / 255.0, 74.0 / 255.0, 1.0);
// Mouse entered and exited, active always, assume inside, in the visible rectangle.
constexpr unsigned kTrackingOptions = 0x381;
constexpr int kTexturedRoundedBezel = 11;
}  // namespace

ToolbarButton::ToolbarButton() : plat::Button(plat::Rect(0, 0, 45, 32)) {
    setFlipped(true);
    setButtonType(plat::ButtonType::PushOnPushOff);
    addTrackingArea(std::make_shared<plat::TrackingArea>(plat::Rect(0, 6, 32, 20), kTrackingOptions, std::weak_ptr<plat::Object>()));
}

void ToolbarButton::setMenuHidden(bool hidden) {
    // After a click that closes the window the pointer is still over the button, so visible_ alone
    // would keep the arrow drawn; oneFirst_ suppresses it until mouseExited clears the flag.
    if (hidden) oneFirst_ = true;
    menuHidden_ = hidden;
    setNeedsDisplay(true);
}

void ToolbarButton::mouseEntered(const plat::Event&) {
    visible_ = true;
    setNeedsDisplay(true);
}

void ToolbarButton::mouseExited(const plat::Event&) {
    oneFirst_ = false;
    visible_ = false;
    setNeedsDisplay(true);
}

void ToolbarButton::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::Button::draw(ctx, dirty);
    if (menuHidden_ && (!visible_ || oneFirst_)) return;
    const double w = dirty.size.width, h = dirty.size.height;
    // For a 45 by 32 rectangle this is x 36 to 43, y 23 to 31; the arrow's top edge lies at y 21
    // and its tip at (39.5, 25). mouseDown widens it by 4 points, to x 32 to 47 and y 19 to 35.
    menuRect_ = plat::Rect(w - 9, 23, 7, 8);
    const double y0 = (h - 32) * 0.3 + 21;
    plat::Path arrow;
    arrow.moveTo(plat::Point{w - 9, y0});
    arrow.lineTo(plat::Point{w - 2, y0});
    arrow.lineTo(plat::Point{w - 5.5, (h - 32) * 0.3 + 25});
    arrow.closeSubpath();
    ctx.saveGState();
    ctx.setFillColor(kArrowColor);
    ctx.fill(arrow);
    ctx.restoreGState();
}

void ToolbarButton::mouseDown(const plat::Event& event) {
    plat::Point p = convertPointFromWindow(event.locationInWindow());
    // The flag lets mouseUp swallow the release that belongs to a menu press, so the base button
    // never sees half a click and does not toggle.
    pressedForMenu_ = menuRect_.insetBy(-4, -4).contains(p);
    if (pressedForMenu_) showMenu();
    else plat::Button::mouseDown(event);
}

void ToolbarButton::mouseUp(const plat::Event& event) {
    if (pressedForMenu_) {
        pressedForMenu_ = false;
        return;
    }
    plat::Button::mouseUp(event);
}

void ToolbarButton::showMenu() {
    auto menu = menuSource_ ? menuSource_() : nullptr;
    if (!menu) return;
    lastMenu_ = std::move(menu);
    plat::Point origin = frame().origin;
    // The frame's origin is in the parent's coordinates, so the parent has to convert it.
    if (auto* parent = superview()) origin = parent->convertPointToWindow(origin);
    lastMenu_->popUp(nullptr, origin, std::static_pointer_cast<plat::View>(shared_from_this()));
}

std::shared_ptr<OrveltToolbarButton> OrveltToolbarButton::make(const plat::Image& image, Action action,
                                                               ToolbarButton::MenuSource menuSource) {
    auto made = std::shared_ptr<OrveltToolbarButton>(new OrveltToolbarButton());
    made->image_ = image;
    made->action_ = std::move(action);
    made->toolbarButton_ = std::make_shared<ToolbarButton>();
    made->toolbarButton_->setMenuSource(std::move(menuSource));
    made->toolbarButton_->setImage(image);
    // The object owns the button and the button owns this closure; a strong capture would be a
    // cycle that frees neither.
    std::weak_ptr<OrveltToolbarButton> weak = made;
    made->toolbarButton_->setAction([weak](const plat::ObjectPtr&) {
        if (auto self = weak.lock()) self->onToolbarButtonAction();
    });
    made->toolbarButton_->setBezelStyle(kTexturedRoundedBezel);
    made->toolbarButton_->setToolTip(kOpenToolTip);
    made->updateToolbarsFromPreferences();
    return made;
}

void OrveltToolbarButton::setPluginState(int state) {
    // Every value but 0 counts as closed. The active image and action are only stored by their
    // setters, so set them before passing 0.
    pluginState_ = state == 0 ? 0 : 1;
    const bool open = pluginState_ == 0;
    toolbarButton_->setState(open ? plat::ControlState::On : plat::ControlState::Off);
    toolbarButton_->setImage(open ? activeImage_ : image_);
    toolbarButton_->setMenuHidden(!open);
    toolbarButton_->setToolTip(open ? kCloseToolTip : kOpenToolTip);
}

void OrveltToolbarButton::onToolbarButtonAction() {
    // The click has already flipped the state: from closed it reads On here and runs action_.
    const Action& chosen = toolbarButton_->state() == plat::ControlState::On ? action_ : activeAction_;
    if (chosen) chosen();
}

bool OrveltToolbarButton::updateToolbarsFromPreferences() {
    plat::Value stored = OrveltUserDefaults::standard().valueForKey(kShowButtonInTitleBarKey);
    const bool* show = stored.boolValue();
    // The plugin makes the button without a host window, so there is no toolbar of its own to
    // register an item in: the visible button is the one in the overlay window.
    return show ? *show : true;
}

}  // namespace mirelo
