/*
 * Reads and writes the plain text of one view over separate routes: the in-process object
 * container, the XML document and, for writing only, the inspector of an Xcode window. Each run
 * looks the view up, decides by class, element name or inspector group where its text is kept, and
 * reports through the callback. Writing also turns attributed text off. On the XML route
 * xmlTextTarget picks node and key, and the two keyed-child helpers then change the children of
 * that node.
 */
#include "ibautomation/commands/TextCommands.h"

#include "Marionet/AXPopUpButton.h"
#include "Marionet/XCIDEWindow.h"
#include "clock/Clock.h"
#include "foundation/Log.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/commands/IBXMLCoding.h"

namespace mirelo {

namespace {

using Marionet::InspectorGroupEqualTo;

std::string textOrNil(const std::optional<std::string>& text) { return text ? *text : std::string("nil"); }

}  // namespace

std::optional<XMLTextTarget> xmlTextTarget(plat::XMLNode& element, const std::string& buttonKey,
                                           const std::string& textKey) {
    const std::string name = element.isElement() ? element.name() : std::string();
    // normalStateElement can add the state to the document, so ask for a target only when a write
    // follows. With the keys "title" and "text" a button gives its normal state and "title", a
    // label gives itself and "text".
    if (name == "button") return XMLTextTarget{normalStateElement(element), buttonKey, true};
    if (name == "textField" || name == "textView" || name == "label")
        return XMLTextTarget{element, textKey, false};
    return std::nullopt;
}

void replaceKeyedChild(plat::XMLNode& target, const plat::XMLNode& newElement, const std::string& key) {
    // The index is taken from this list and used before the target changes, so it still points at
    // the keyed child.
    const auto children = target.children();
    if (auto index = indexOfChild(children, key))
        target.replaceChildWithCopy(*index, newElement);
    else
        target.appendCopy(newElement);
}

void removeFirstKeyedChild(plat::XMLNode& target, const std::string& key1, const std::string& key2) {
    // An element without a key matches neither name. The loop ends right after the detach, so if
    // both keys are present the earlier child goes and the later one stays.
    for (auto& child : target.children()) {
        if (!child.isElement()) continue;
        const auto key = child.attribute("key");
        if (key == key1 || key == key2) {
            child.detach();
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// GetTextAXIBCommand

void GetTextAXIBCommand::run(IBObjectContainer& container) {
    plat::log("running " + className() + ": with object '" + viewID() + "'");
    auto view = viewObject(container);
    std::optional<std::string> result;
    // A missing view leaves the result empty and still reaches the callback. Labels are matched by
    // exact class name, because archived text fields and text views derive from the label's class.
    if (!view) {
    } else if (view->className() == IBUILabel::kClassName) {
        result = std::static_pointer_cast<IBUILabel>(view)->text().stringValue();
        plat::log("object is a label: " + textOrNil(result));
    } else if (auto button = std::dynamic_pointer_cast<IBUIButton>(view)) {
        result = button->ibInspectedNormalTitle().stringValue();
        plat::log("object is a button: " + textOrNil(result));
    } else {
        plat::log("object is a werewolf? " + view->description());
    }
    if (callback) callback(result);
}

void GetTextAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running readXML " + className() + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) {
        if (callback) callback(std::nullopt);
        return;
    }
    // Outside buttons the first place present wins, even when its text is empty: the text
    // attribute, then the string child keyed "text", then the one keyed "title".
    std::optional<std::string> result;
    if (element->name() == "button") {
        if (auto state = firstElementOf(*element, "state[@key='normal']")) result = state->attribute("title");
    } else if (auto attribute = element->attribute("text")) {
        result = attribute;
    } else if (auto text = firstElementOf(*element, "string[@key='text']")) {
        result = text->stringValue();
    } else if (auto title = firstElementOf(*element, "string[@key='title']")) {
        result = title->stringValue();
    }
    plat::log("result: " + textOrNil(result));
    if (callback) callback(result);
}

// ---------------------------------------------------------------------------------------------
// SetTextAXIBCommand

void SetTextAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": " + text + " with object '" + id + "'");
    auto view = viewObject(container);
    // Failed means that no view was found; ApplyImpossible below means a view that is neither
    // label nor button.
    if (!view) return report(callback, BubbleState::Failed);
    const plat::Value value(text);
    if (view->className() == IBUILabel::kClassName) {
        auto label = std::static_pointer_cast<IBUILabel>(view);
        plat::log("the object is a label");
        if (label->text().stringValue() == text) {
            plat::log("already applied");
            return report(callback, BubbleState::AlreadyApplied);
        }
        // The attributed form is switched off and emptied before the plain text is set, and the
        // container gets the evaluated value last.
        label->setUsesAttributedText(false);
        label->setAttributedText(plat::Value());
        label->setText(value);
        container.setEvaluatedValue(value, "text", plat::Value(label));
        return report(callback, BubbleState::Applied);
    }
    if (auto button = std::dynamic_pointer_cast<IBUIButton>(view)) {
        plat::log("the object is a button");
        if (button->ibInspectedNormalTitle().stringValue() == text) {
            plat::log("already applied");
            return report(callback, BubbleState::AlreadyApplied);
        }
        button->setHasAttributedTitle(false);
        button->setNormalAttributedTitle(plat::Value());
        button->setIbInspectedNormalTitle(value);
        container.setEvaluatedValue(value, "ibInspectedNormalTitle", plat::Value(button));
        return report(callback, BubbleState::Applied);
    }
    plat::log("who the hell you are?\?! " + view->className());
    report(callback, BubbleState::ApplyImpossible);
}

void SetTextAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running XML command " + className() + ": '" + text + "' with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return report(callback, BubbleState::Failed);
    auto found = xmlTextTarget(*element, "title", "text");
    if (!found) {
        plat::log("who the hell you are?\?! " + describeElement(*element));
        return report(callback, BubbleState::ApplyImpossible);
    }
    // The flag sits on the view's own element, even for a button, whose text sits on its state. An
    // absent flag is not added.
    const char* flag = found->isButton ? "hasAttributedTitle" : "usesAttributedText";
    if (element->attribute(flag)) element->setAttribute(flag, "NO");
    auto& target = found->target;
    // GetTextAXIBCommand reads the text attribute ahead of a child, so a leftover one would hide
    // the new text. For a label and "OK" the attribute goes, a child keyed "text" comes in and an
    // attributedText child is dropped.
    target.removeAttribute("text");
    target.removeAttribute("title");
    replaceKeyedChild(target, xmlElement(IBXMLValue(text), found->key), found->key);
    removeFirstKeyedChild(target, "attributedTitle", "attributedText");
    report(callback, BubbleState::Applied);
}

void SetTextAXIBCommand::run(Marionet::XCIDEWindow& window) {
    const auto from13 = [&] {
        auto found = textControlGroup(viewID(), window);
        if (!found) return report(callback, BubbleState::ApplyImpossible);
        // The style comes first because it lays the button's group out again; the pop-up and the
        // fields are looked up after that.
        useDefaultButtonStyle(*found, window);
        auto& group = *found->group;
        textTypePopUp(found->kind, group)->chooseMenuItem("Plain");
        std::shared_ptr<Marionet::AXTextField> field;
        if (found->kind == InspectorGroupEqualTo::button) {
            field = group.textField("Normal Title");
            if (!field->isValid()) field = group.textField("Button Configuration Ib Inspected Title");
        } else {
            field = group.textField("Text");
        }
        field->setValue(text, false);
        // For a UILabel 0 means no line limit, so a longer text can wrap.
        if (found->kind == InspectorGroupEqualTo::label)
            group.textField("Number Of Lines")->setValue("0", false);
        report(callback, BubbleState::Applied);
    };
    const auto before13 = [&] {
        auto found = textControlGroup(viewID(), window);
        if (!found) return report(callback, BubbleState::ApplyImpossible);
        auto& group = *found->group;
        textTypePopUpBefore13(found->kind, group)->chooseMenuItem("Plain");
        std::shared_ptr<Marionet::AXTextField> field;
        if (found->kind == InspectorGroupEqualTo::button) {
            // The state is chosen before the field is filled, so that the title goes to the
            // default state.
            group.popUpButton("State Configuration")->chooseMenuItem("Default");
            field = group.textField("Normal Title");
        } else {
            field = group.textField("Text");
        }
        field->setValue(text, false);
        if (found->kind == InspectorGroupEqualTo::label)
            group.textField("Number Of Lines")->setValue("0", false);
        report(callback, BubbleState::Applied);
    };
    // Both lambdas capture by reference and must run before this method returns.
    runAXVariant(window, from13, before13);
}

}  // namespace mirelo
