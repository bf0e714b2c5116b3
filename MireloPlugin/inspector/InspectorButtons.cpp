/*
 * Restyles the outlined button each time it draws: the outline goes on its layer and the title is
 * set again through the four-argument setTitle. The hover view only flips the hidden flag of the
 * button it holds, if it has one.
 */
#include "inspector/InspectorButtons.h"

#include "graphics/AttributedString.h"
#include "inspector/InspectorFonts.h"

namespace mirelo {

ORVInspectorButton::ORVInspectorButton(plat::Rect frame, std::string title) : plat::Button(frame, std::move(title)) {
    setWantsLayer(true);
    // The layer draws the outline.
    setBordered(false);
}

void ORVInspectorButton::setTitle(const std::string& title, const plat::Color& color, const plat::Color& pressedColor,
                                  const plat::Font& font) {
    plat::ParagraphStyle centred;
    centred.alignment = plat::TextAlignment::Center;
    plat::TextAttributes attributes = plat::TextAttributes::withFont(font, color);
    attributes.paragraphStyle = centred;
    // Copied after the centring is set, so the pressed title differs in colour alone.
    plat::TextAttributes pressed = attributes;
    pressed.foregroundColor = pressedColor;
    plat::Button::setTitle(title);
    setAttributedTitle(plat::AttributedString(title, attributes));
    setAttributedAlternateTitle(plat::AttributedString(title, pressed));
    setButtonType(plat::ButtonType::MomentaryChange);
}

void ORVInspectorButton::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    if (auto l = layer()) {
        l->borderColor = plat::Color::darkGray();
        l->backgroundColor = plat::Color::clear();
        // Half the height rounds the ends fully: a 24-point button gets a radius of 12.
        l->cornerRadius = bounds().height() / 2;
        l->borderWidth = 1;
    }
    // Keeps the text and sets only its look, so a title given as a plain string is styled too.
    setTitle(title(), plat::Color::darkGray(), plat::Color::black(), inspectorMediumFont());
    plat::Button::draw(ctx, dirty);
}

void ORVInspectorHoverView::mouseEntered(const plat::Event&) {
    if (button) button->setHidden(false);
}

// A move shows the button too, so it appears even when no enter event came first.
void ORVInspectorHoverView::mouseMoved(const plat::Event&) {
    if (button) button->setHidden(false);
}

void ORVInspectorHoverView::mouseExited(const plat::Event&) {
    if (button) button->setHidden(true);
}

}  // namespace mirelo
