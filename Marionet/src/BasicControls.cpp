/*
 * Presses buttons, reads and fills text fields and selects the text of text areas through
 * accessibility attributes and actions. Each operation hands safely a function that receives the
 * element to work on. Where an operation needs focus, it sets that first, and it passes waitUntil
 * a condition that reads the attribute back before it goes on to the value or the selection.
 */
#include "Marionet/BasicControls.h"

#include "Queries.h"
#include "foundation/Log.h"

namespace Marionet {

using detail::waitUntil;

void AXButton::press() {
    safely([](const Element& e) { e->performAction("AXPress"); });
}

std::string AXButton::title() {
    return safely([](const Element& e) { return detail::text(e->attribute("AXDescription")); });
}

std::optional<std::string> AXTextField::identifier() {
    // A field whose identifier cannot be read counts as one without an identifier, while title()
    // lets the exception through.
    try {
        return safely([](const Element& e) { return detail::optionalText(e->attribute("AXIdentifier")); });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string AXTextField::title() {
    return safely([](const Element& e) { return detail::text(e->attribute("AXTitle")); });
}

void AXTextField::setValue(const std::string& text, bool withoutFocusing) {
    safely([&](const Element& e) {
        e->attribute("AXRole");  // a field that cannot be read is left alone
        if (withoutFocusing) {
            plat::log("Loop ended after 0.0");
        } else {
            waitUntil(*this, 0.5, [&] {
                // Focus is requested inside the condition, so each check asks again before it
                // reads the state back.
                e->setAttribute("AXFocused", true);
                return detail::isTrueOrOne(e->attribute("AXFocused"));
            });
        }
        e->setAttribute("AXValue", text);
        waitUntil(*this, 0.5, [&] {
            e->performAction("AXConfirm");
            return true;
        });
    });
}

bool AXTextField::isEditable() {
    return safely([](const Element& e) { return e->isAttributeSettable("AXValue"); });
}

void AXTextArea::selectAll() {
    safely([&](const Element& e) {
        e->setAttribute("AXFocused", true);
        waitUntil(*this, 2.0, [&] { return detail::isTrueOrOne(e->attribute("AXFocused")); });
        const plat::Value count = e->attribute("AXNumberOfCharacters");
        // Without a whole-number count there is no range to build: the area keeps the focus and
        // its selection is left alone.
        if (!count.integer()) return;
        // The range is a start and a length: 12 characters give {0, 12}.
        const plat::ax::Range whole{0, *count.integer()};
        e->setAttribute("AXSelectedTextRange", plat::ax::value(whole));
        waitUntil(*this, 2.0,
                  [&] { return plat::ax::rangeValue(e->attribute("AXSelectedTextRange")) == whole; });
    });
}

}  // namespace Marionet
