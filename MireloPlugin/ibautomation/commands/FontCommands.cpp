/*
 * Reads and writes a view's font by three routes: objects in a container, elements of an XML
 * document, and the inspector's font popover. Readers pass size, weight, name and family to the
 * callback, or four empty values when there is no font to read. Writers report ApplyImpossible for
 * a view that can't take the font; the XML writer reports Failed if the element itself is missing.
 * The writer's font description must not be null, since the routes dereference it without a check.
 * In the popover the order of steps matters, as later controls are used after earlier choices.
 */
#include "ibautomation/commands/FontCommands.h"

#include <cctype>

#include "Marionet/AXPopUpButton.h"
#include "Marionet/AXPopover.h"
#include "Marionet/XCApplication.h"
#include "Marionet/XCIDEWindow.h"
#include "Marionet/XCMenu.h"
#include "foundation/Log.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/commands/FontDescriptions.h"
#include "ibautomation/commands/IBXMLCoding.h"
#include "model/RGBAColorModel.h"

namespace mirelo {

namespace {

using Marionet::InspectorGroupEqualTo;
using Location = Marionet::AXInterfaceElement::ChildLocation;

// The font of a view that carries one in process: a label of its own class or a button.
std::shared_ptr<IBUIFontDescription> fontOf(const std::shared_ptr<IBUIView>& view) {
    if (!view) return nullptr;
    // The exact class name is compared, so a class derived from IBUILabel doesn't count as a label
    // here, whereas the cast for buttons also accepts derived classes.
    if (view->className() == IBUILabel::kClassName)
        return std::static_pointer_cast<IBUILabel>(view)->fontDescription();
    if (auto button = std::dynamic_pointer_cast<IBUIButton>(view)) return button->fontDescription();
    return nullptr;
}

// Accepts the same views as fontOf, and the two have to stay in step, or a font could be written
// that can't be read back. False means that nothing was changed, also for a null view.
bool setFontOf(const std::shared_ptr<IBUIView>& view, const std::shared_ptr<IBUIFontDescription>& font) {
    if (!view) return false;
    if (view->className() == IBUILabel::kClassName) {
        std::static_pointer_cast<IBUILabel>(view)->setFontDescription(font);
        return true;
    }
    if (auto button = std::dynamic_pointer_cast<IBUIButton>(view)) {
        button->setFontDescription(font);
        return true;
    }
    return false;
}

// These two serve the log lines, where an absent value is printed as "nil".
std::string orNil(const std::optional<std::string>& text) { return text ? *text : std::string("nil"); }
std::string orNil(const std::optional<double>& number) {
    return number ? xmlNumberText(*number) : std::string("nil");
}

// Presses the pop-up, waits for its menu and picks the item, unless the pop-up shows it.
void pickUnlessShown(Marionet::AXPopUpButton& popUp, const std::string& item) {
    if (popUp.value() == item) return;
    popUp.press();
    auto menu = popUp.menu();
    // The menu appears in answer to the press, so it is waited for before an item is picked.
    menu->waitToAppear(2.0);
    menu->selectMenuItem(Marionet::MenuName(item));
}

}  // namespace

// The rest of a word is lowered, so "EXTRA bold" gives "Extra Bold". Whitespace alone starts a new
// word: "semi-bold" becomes "Semi-bold".
std::string capitalizedWords(const std::string& text) {
    std::string out = text;
    bool start = true;
    for (auto& c : out) {
        // std::toupper and std::tolower are undefined for negative values, which a plain char can
        // hold.
        const auto u = static_cast<unsigned char>(c);
        c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
        start = std::isspace(u) != 0;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// GetFontAXIBCommand

void GetFontAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": with object '" + id + "'");
    // A missing object, one that isn't a view, and a view without a font all end up as null here.
    auto font = fontOf(container.objectForObjectID(id).objectAs<IBUIView>());
    if (!font) {
        plat::log("couldn't find object '" + id + "' or its font description");
        if (callback) callback(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        return;
    }
    plat::log("got the font description " + font->description());
    const double size = font->pointSize();
    // A font without a weight category is passed on with weight 0, not as an empty value; an empty
    // weight therefore means that no font was found.
    const auto weight = static_cast<std::int64_t>(font->weightCategory().value_or(0));
    std::optional<std::string> name = font->name().stringValue();
    // For a system font the stored name is replaced by "System", as in the XML reader, so callers
    // can test for one word on both routes. The family is passed on as stored.
    if (font->type() == 1.0) {
        plat::log("it's a System font");
        name = "System";
    }
    const auto family = font->family().stringValue();
    plat::log("result: " + xmlNumberText(size) + ", weight: " + std::to_string(weight) +
              ", name: " + orNil(name) + ", family: " + orNil(family));
    if (callback) callback(size, weight, name, family);
}

void GetFontAXIBCommand::run(plat::XMLDocument& xml) {
    const std::string id = viewID();
    plat::log("running readXML " + className() + " with object '" + id + "'");
    auto element = viewElement(xml);
    const auto nothing = [&] {
        if (callback) callback(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    };
    if (!element) return nothing();
    // The key is part of the query, so a fontDescription child stored under another key is
    // ignored. If several match, the first is read.
    auto found = element->nodes("fontDescription[@key='fontDescription']");
    if (found.empty() || !found.front().isElement()) {
        plat::log("No font description for '" + id + "'");
        return nothing();
    }
    const auto& font = found.front();
    const auto size = xmlNumber(font, "pointSize");
    const std::int64_t weight = ibWeightCategory(font.attribute("weight").value_or(""));
    // An absent type attribute compares unequal to "system", so such a font is reported by its
    // name attribute, which may be absent too.
    const auto name =
        font.attribute("type") == "system" ? std::optional<std::string>("System") : font.attribute("name");
    const auto family = font.attribute("family");
    plat::log("result: " + orNil(size) + ", weight: " + std::to_string(weight) + ", name: " + orNil(name) +
              ", family: " + orNil(family));
    if (callback) callback(size, weight, name, family);
}

// ---------------------------------------------------------------------------------------------
// SetFontAXIBCommand

void SetFontAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": " + fontDescription->description() + " with object '" + id + "'");
    auto view = container.objectForObjectID(id).objectAs<IBUIView>();
    // False covers a missing object as well as a view that carries no font, so both are reported
    // as ApplyImpossible.
    if (!setFontOf(view, fontDescription)) {
        plat::log("couldn't find object '" + id + "'");
        return report(callback, BubbleState::ApplyImpossible);
    }
    // The container is given the same font as the view's evaluated value, and only after the view
    // has accepted it.
    container.setEvaluatedValue(plat::Value(fontDescription), "fontDescription", plat::Value(view));
    report(callback, BubbleState::Applied);
}

void SetFontAXIBCommand::run(plat::XMLDocument& xml) {
    const std::string id = viewID();
    plat::log("running XML command " + className() + ": " + fontDescription->description() +
              " with object '" + id + "'");
    auto element = viewElement(xml);
    if (!element) return report(callback, BubbleState::Failed);
    const std::string name = element->name();
    // Wider than the in-process route, which handles labels and buttons: here text fields and text
    // views are accepted too.
    if (name != "button" && name != "textField" && name != "textView" && name != "label") {
        plat::log("Font can't be applied to " + describeElement(*element));
        return report(callback, BubbleState::ApplyImpossible);
    }
    // An existing child is reused, so that the element doesn't end up with two font descriptions;
    // one is added only if there is none.
    auto existing = element->nodes("fontDescription");
    auto font = !existing.empty() && existing.front().isElement() ? existing.front()
                                                                  : element->addChild("fontDescription");
    // The whole set of attributes is replaced: a text style's "style" must not outlive the change.
    for (const auto& [attribute, value] : font.attributes()) font.removeAttribute(attribute);
    // The key was removed with the other attributes and must be set again, because the reader
    // finds the font by it.
    font.setAttribute("key", "fontDescription");
    // A bold system font of size 17 gets key, type, weight and pointSize; a named font gets key,
    // name, family and pointSize. The weight word is not written for a named font, and a missing
    // name or family becomes an empty string.
    if (fontDescription->type() == 1.0) {
        font.setAttribute("type", "system");
        if (weight) font.setAttribute("weight", *weight);
    } else {
        font.setAttribute("name", fontDescription->name().stringValue().value_or(""));
        font.setAttribute("family", fontDescription->family().stringValue().value_or(""));
    }
    font.setAttribute("pointSize", xmlNumberText(fontDescription->pointSize()));
    report(callback, BubbleState::Applied);
}

void SetFontAXIBCommand::run(Marionet::XCIDEWindow& window) {
    // One body serves both inspector layouts. They differ in how the text is made plain and how
    // the font button is found; from the popover on, the steps are shared except for one wait.
    const auto variant = [&](bool from13) {
        auto found = textControlGroup(viewID(), window);
        if (!found) return report(callback, BubbleState::ApplyImpossible);
        auto& group = *found->group;
        std::shared_ptr<Marionet::AXButton> button;
        if (from13) {
            useDefaultButtonStyle(*found, window);
            textTypePopUp(found->kind, group)->chooseMenuItem("Plain");
            button = fontDescriptionButton(group);
        } else {
            chooseTextType(false, *textTypePopUpBefore13(found->kind, group));
            button = group.button("Font Description");
        }
        button->press();
        // The popover is looked up by a point near the button's far corner. For a frame at (100,
        // 200) of 20 by 16 that point is (108, 226): 12 back from the right edge and 10 beyond the
        // bottom.
        const plat::Rect f = button->frame();
        auto popover = window.app()->popover({f.x() + f.width() - 12, f.y() + f.height() + 10});
        // "Custom" is chosen first, as the family and weight pop-ups at index 1 and 2 are used
        // next.
        pickUnlessShown(*popover->popUpButton(Location::index(0)), "Custom");
        if (from13) popover->popUpButton(Location::index(2))->waitToAppear(2.0);
        if (auto family = fontDescription->family().stringValue())
            pickUnlessShown(*popover->popUpButton(Location::index(1)), *family);
        // The weight is kept in lower case, so "bold" is turned into "Bold" to match the menu
        // item. It is picked after the family.
        if (weight) pickUnlessShown(*popover->popUpButton(Location::index(2)), capitalizedWords(*weight));
        auto sizeField = popover->textField(Location::index(0));
        const auto size =
            DecimalFormatter::forCurrentThread()->stringFromNumber(fontDescription->pointSize());
        // Compared as text, so the field is left alone when it already shows the size, and also
        // when the formatter returns nothing.
        if (size && *size != sizeField->value()) sizeField->setValue(*size, true);
        popover->close();
        report(callback, BubbleState::Applied);
    };
    // The first function drives the layout from version 13 on, the second the one before it.
    runAXVariant(
        window, [&] { variant(true); }, [&] { variant(false); });
}

}  // namespace mirelo
