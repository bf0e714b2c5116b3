/*
 * Reads and sets the background and text colour of a view in its archived object or XML element;
 * the setters can also work through the Attributes inspector and the colour panel. On the archive
 * and XML routes a setter compares first and can answer AlreadyApplied, while the inspector route
 * picks the colour without reading the old one. Text colour depends on the control: labels hold it
 * directly, buttons in the title of their normal state. Results and outcomes go to the callback.
 */
#include "ibautomation/commands/ColourCommands.h"

#include "Marionet/AXColorPanel.h"
#include "Marionet/XCApplication.h"
#include "Marionet/XCIDEWindow.h"
#include "foundation/Log.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/OutlineRows.h"
#include "ibautomation/commands/IBXMLCoding.h"

namespace mirelo {
namespace {

using Marionet::AXInterfaceElement;
using Marionet::InspectorGroupEqualTo;

std::string colorText(const std::optional<plat::Color>& color) { return color ? color->description() : "nil"; }

// A value that holds no ArchivedColor gives nothing, which the getters pass on and the setters
// treat as different from the wanted colour.
std::optional<plat::Color> archivedColor(const plat::Value& value) {
    if (auto archived = value.objectAs<ArchivedColor>()) return archived->color;
    return std::nullopt;
}

// A colour element found, decoded; nothing when none was found or its space is not readable.
std::optional<plat::Color> decodedColor(const std::optional<plat::XMLNode>& found) {
    // An absent element returns before the log line; one that cannot be decoded is logged as
    // "nil". Callers get nothing in both cases.
    if (!found) return std::nullopt;
    auto color = colorWithXMLElement(*found);
    plat::log("result: " + colorText(color));
    return color;
}

// The in-process text colour slot of a label (text fields and text views are labels here) or
// a button.
struct TextColorSlot {
    // Read when the slot is made; calling set does not refresh it, so it serves for the comparison
    // before the write.
    plat::Value current;
    std::function<void(const plat::Value&)> set;
    // The name handed to setEvaluatedValue; it has to name the same property that set writes.
    std::string attribute;
};

std::optional<TextColorSlot> textColorSlot(const std::shared_ptr<IBUIView>& view) {
    if (auto label = std::dynamic_pointer_cast<IBUILabel>(view)) {
        plat::log("the object is a label");
        // The setter captures the shared pointer by value, so the label lives at least as long as
        // the slot.
        return TextColorSlot{label->textColor(), [label](const plat::Value& v) { label->setTextColor(v); }, "textColor"};
    }
    if (auto button = std::dynamic_pointer_cast<IBUIButton>(view)) {
        plat::log("the object is a button");
        return TextColorSlot{button->ibInspectedNormalTitleColor(),
                             [button](const plat::Value& v) { button->setIbInspectedNormalTitleColor(v); },
                             "ibInspectedNormalTitleColor"};
    }
    // Neither label nor button: the caller reports Failed without having changed anything.
    return std::nullopt;
}

void chooseColorInPanel(Marionet::XCIDEWindow& window, Marionet::AXPopUpButton& popUp, const plat::Color& color) {
    // The last item of the pop-up is the one that brings up the colour panel, hence the wait for
    // the panel right after it.
    popUp.chooseLastMenuItem();
    auto panel = window.app()->colorPanel();
    panel->waitToAppear(2.0);
    panel->setup(color);
}

}  // namespace

void GetBackgroundColorAXIBCommand::run(IBObjectContainer& container) {
    plat::log("running " + className() + " with object '" + viewID() + "'");
    auto view = viewObject(container);
    if (!view) return callback(std::nullopt);
    auto color = archivedColor(view->backgroundColor());
    plat::log("result: " + colorText(color));
    callback(color);
}

void GetBackgroundColorAXIBCommand::run(plat::XMLDocument& xml) {
    const std::string id = viewID();
    plat::log("running readXML " + className() + " with object '" + id + "'");
    auto element = viewElement(xml);
    if (!element) return callback(std::nullopt);
    // The XPath step looks at direct children, so the background of a nested subview is not picked
    // up by mistake.
    auto found = firstElementOf(*element, "color[@key='backgroundColor']");
    if (!found) {
        plat::log("background color not set for object '" + id + "'");
        return callback(std::nullopt);
    }
    callback(decodedColor(found));
}

void GetTextColorAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + " with object '" + id + "'");
    auto object = container.objectForObjectID(id);
    // Checked first because the last log line of this method calls description() on the object.
    if (!object.object()) {
        plat::log("couldn't find object '" + id + "'");
        return callback(std::nullopt);
    }
    if (auto label = object.objectAs<IBUILabel>()) {
        auto color = archivedColor(label->textColor());
        plat::log("the object is label, result: " + colorText(color));
        return callback(color);
    }
    if (auto button = object.objectAs<IBUIButton>()) {
        auto color = archivedColor(button->ibInspectedNormalTitleColor());
        plat::log("the object is button, result: " + colorText(color));
        return callback(color);
    }
    // An object that exists but is neither label nor button gets the same answer as a missing one;
    // the log tells them apart.
    plat::log("the object is something terrible: " + object.object()->description());
    callback(std::nullopt);
}

void GetTextColorAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running readXML " + className() + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return callback(std::nullopt);
    // A button keeps the colour one level deeper: a "state" child keyed "normal", and in it a
    // "color" keyed "titleColor". If either level is missing the answer is nothing.
    if (element->name() == "button") {
        auto state = firstElementOf(*element, "state[@key='normal']");
        return callback(state ? decodedColor(firstElementOf(*state, "color[@key='titleColor']")) : std::nullopt);
    }
    // The element's kind is not checked here; one without a "textColor" child simply gives
    // nothing.
    callback(decodedColor(firstElementOf(*element, "color[@key='textColor']")));
}

void SetBackgroundColorAXIBCommand::run(IBObjectContainer& container) {
    plat::log("running " + className() + ": '" + color.description() + "' with object '" + viewID() + "'");
    auto view = viewObject(container);
    if (!view) return report(callback, BubbleState::Failed);
    // An optional without a value never equals a colour, so a view with no background colour goes
    // on to the write.
    if (archivedColor(view->backgroundColor()) == color) {
        plat::log("already applied");
        return report(callback, BubbleState::AlreadyApplied);
    }
    const plat::Value value(std::make_shared<ArchivedColor>(color));
    view->setBackgroundColor(value);
    // The view and the container receive the same value object, under the property's name.
    container.setEvaluatedValue(value, "backgroundColor", plat::Value(view));
    report(callback, BubbleState::Applied);
}

void SetBackgroundColorAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running XML command " + className() + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return report(callback, BubbleState::Failed);
    // setKeyedColor decides between Applied and AlreadyApplied, and its answer is passed on
    // unchanged.
    report(callback, setKeyedColor(*element, color, "backgroundColor"));
}

void SetBackgroundColorAXIBCommand::run(Marionet::XCIDEWindow& window) {
    // The inspector shows the selected object, so the row has to be selected before the tab and
    // its groups are used.
    selectOutlineRow(viewID(), window);
    auto inspector = showInspectorTab(window, Marionet::XCInspectorRadioButton::attributes);
    auto group = inspector->group(InspectorGroupEqualTo::view);
    group->waitToAppear(2.0);
    // The pop-up is found by its position in the View group, not by a title, so this depends on
    // the inspector's layout.
    chooseColorInPanel(window, *group->popUpButton(AXInterfaceElement::ChildLocation::index(2)), color);
    report(callback, BubbleState::Applied);
}

void SetTextColorAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": '" + color.description() + "' with object '" + id + "'");
    auto view = viewObject(container);
    if (!view) return report(callback, BubbleState::Failed);
    // The slot hides whether a label or a button is being changed, so the compare, write and
    // container steps below are written once.
    auto slot = textColorSlot(view);
    if (!slot) {
        plat::log("the object is not not applicable: " + view->description());
        return report(callback, BubbleState::Failed);
    }
    if (archivedColor(slot->current) == color) return report(callback, BubbleState::AlreadyApplied);
    const plat::Value value(std::make_shared<ArchivedColor>(color));
    slot->set(value);
    container.setEvaluatedValue(value, slot->attribute, plat::Value(view));
    report(callback, BubbleState::Applied);
}

void SetTextColorAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running XML command " + className() + ": '" + color.description() + "' with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return report(callback, BubbleState::Failed);
    const std::string name = element->name();
    if (name == "button") {
        // A button without a normal state gets one here. It holds no colour yet, so the next line
        // appends one and reports Applied.
        auto state = normalStateElement(*element);
        return report(callback, setKeyedColor(state, color, "titleColor"));
    }
    // Other elements are refused before any edit, so a "textColor" child is not added to a view
    // that has no text.
    if (name == "textField" || name == "textView" || name == "label")
        return report(callback, setKeyedColor(*element, color, "textColor"));
    plat::log("the object is not not applicable: <" + name + " id=\"" + viewID() + "\">");
    report(callback, BubbleState::Failed);
}

void SetTextColorAXIBCommand::run(Marionet::XCIDEWindow& window) {
    // One body serves both layouts; the flag matters for buttons alone, whose pop-ups are found
    // differently before and from 13.
    const auto steps = [&](bool from13) {
        selectOutlineRow(viewID(), window);
        auto inspector = showInspectorTab(window, Marionet::XCInspectorRadioButton::attributes);
        // The checks below look once and do not wait. Without this wait, a section that is still
        // loading would be taken for one that is not there.
        inspector->group(InspectorGroupEqualTo::view)->waitToAppear(2.0);
        std::shared_ptr<Marionet::XCInspectorGroup> group;
        const InspectorGroupEqualTo* kind = nullptr;
        for (const auto* candidate : {&InspectorGroupEqualTo::label, &InspectorGroupEqualTo::button,
                                      &InspectorGroupEqualTo::textField, &InspectorGroupEqualTo::textView}) {
            auto g = inspector->group(*candidate);
            // The first section present wins and settles the kind, which decides the pop-up
            // lookups that follow.
            if (g->isValid()) {
                group = g;
                kind = candidate;
                break;
            }
        }
        // No text section: the view takes no text colour, as the other routes report.
        if (!group) return report(callback, BubbleState::Failed);
        using Location = AXInterfaceElement::ChildLocation;
        const bool button = *kind == InspectorGroupEqualTo::button;
        std::shared_ptr<Marionet::AXPopUpButton> textType;
        if (!button) {
            textType = group->popUpButton(Location::index(0));
        } else if (from13) {
            textType = group->popUpButton("Has Attributed Title");
            // The second title is tried when the first finds no valid pop-up.
            if (!textType->isValid()) textType = group->popUpButton("Button Configuration Has Attributed Title");
        } else {
            textType = group->popUpButton(Location::index(2));
        }
        // Plain comes first, because an attributed text carries its own colours. The positions
        // used below are those of the inspector after this choice.
        textType->chooseMenuItem("Plain");

        std::shared_ptr<Marionet::AXPopUpButton> colorPopUp;
        if (!button) {
            colorPopUp = group->popUpButton(Location::index(1));
        } else if (from13) {
            const std::string style = group->popUpButton("Configuration Style")->value();
            const bool styled = style == "Plain" || style == "Gray" || style == "Tinted" || style == "Filled";
            // The colour pop-up stands one place further on for the four named styles: "Gray"
            // gives 6, any other value, such as "Default", gives 5.
            colorPopUp = group->popUpButton(Location::index(styled ? 6 : 5));
        } else {
            // The default state is chosen so that the colour goes to the normal title, as on the
            // archive and XML routes.
            group->popUpButton("State Configuration")->chooseMenuItem("Default");
            colorPopUp = group->popUpButton(Location::index(4));
        }
        chooseColorInPanel(window, *colorPopUp, color);
        report(callback, BubbleState::Applied);
    };
    // The lambdas use steps, and through it this command and the window, by reference, so they
    // must run before the method returns.
    runAXVariant(window, [&] { steps(true); }, [&] { steps(false); });
}

}  // namespace mirelo
