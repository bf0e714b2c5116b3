/*
 * Sets a view's text alignment, line-break mode and line count, and reads the alignment back. Two
 * tables translate an enum value into the spelling a route needs: the attribute text of the XML
 * document, or the item names and checkbox positions of Xcode's inspector. The container route
 * uses the raw number itself. The setters compare first and report AlreadyApplied without writing,
 * except for the alignment run on the inspector, which presses its control without comparing.
 */
#include "ibautomation/commands/TextLayoutCommands.h"

#include <array>

#include "Marionet/AXPopUpButton.h"
#include "Marionet/XCIDEWindow.h"
#include "Marionet/XCMenu.h"
#include "foundation/Log.h"
#include "foundation/XMLDocument.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/AXIBDocumentError.h"

namespace mirelo {

namespace {

using Marionet::InspectorGroupEqualTo;
using Location = Marionet::AXInterfaceElement::ChildLocation;

// One row per alignment: the XML text, the radio items for a text group and for a control group,
// and the positions of the checkbox that attributed text shows instead of radio items.
struct AlignmentForms {
    const char* xml;
    const char* textItem;
    const char* controlItem;
    long checkboxFrom13;
    long checkboxBefore13;
};

// By the alignment's raw value (left, right, center, justify).
const AlignmentForms& formsOf(ParagraphStyleAlign alignment) {
    // The rows must stay in the order of the raw values, since the value is the unchecked index,
    // from 0 to 3. For center, 2, the XML text is "center" and the checkbox position is 1 from
    // Xcode 13 and 2 before it; for right, 1, the positions are 2 and 1.
    static const std::array<AlignmentForms, 4> forms{{
        {"left", "Text Alignment Left", "Content Horizontal Alignment Left", 0, 0},
        {"right", "Text Alignment Right", "Content Horizontal Alignment Right", 2, 1},
        {"center", "Text Alignment Center", "Content Horizontal Alignment Center", 1, 2},
        {"justified", "Text Alignment Justified", "Content Horizontal Alignment Fill", 3, 3},
    }};
    return forms[static_cast<std::size_t>(alignment)];
}

struct LineBreakForms {
    const char* xml;
    const char* menuItem;
};

const LineBreakForms& formsOf(plat::LineBreakMode mode) {
    // Indexed by raw value like the alignments, here from 0 to 5 and unchecked: 4 gives
    // "tailTruncation" and "Truncate Tail".
    static const std::array<LineBreakForms, 6> forms{{{"wordWrap", "Word Wrap"},
                                                      {"characterWrap", "Character Wrap"},
                                                      {"clip", "Clip"},
                                                      {"headTruncation", "Truncate Head"},
                                                      {"tailTruncation", "Truncate Tail"},
                                                      {"middleTruncation", "Truncate Middle"}}};
    return forms[static_cast<std::size_t>(mode)];
}

// A label of its own class: text fields and text views derive from the label's archived class
// but are not labels here.
std::shared_ptr<IBUILabel> exactLabel(const std::shared_ptr<IBUIView>& view) {
    // A null view gives null as well, and the exact class name is what makes the static cast
    // valid.
    return view && view->className() == IBUILabel::kClassName ? std::static_pointer_cast<IBUILabel>(view)
                                                              : nullptr;
}

// The value a text field reads, or nothing when the read fails.
std::optional<std::string> valueOrNothing(Marionet::AXInterfaceElement& element) {
    // An empty result equals no text, so after a failed read the callers go on and write the value
    // instead of stopping.
    try {
        return element.value();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string xmlTextAlignment(ParagraphStyleAlign alignment) { return formsOf(alignment).xml; }
std::string xmlLineBreakMode(plat::LineBreakMode mode) { return formsOf(mode).xml; }
std::string lineBreakModeMenuItem(plat::LineBreakMode mode) { return formsOf(mode).menuItem; }

// ---------------------------------------------------------------------------------------------
// GetAlignmentAXIBCommand

void GetAlignmentAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": with object '" + id + "'");
    auto view = viewObject(container);
    // A missing view, like one that is not a label, gives the callback an empty value. The
    // callback may be unset, hence the tests.
    if (!view) {
        if (callback) callback(std::nullopt);
        return;
    }
    if (auto label = exactLabel(view)) {
        plat::log("okay, the object is a label: " + std::to_string(label->textAlignment()));
        if (callback) callback(paragraphStyleAlignFromInteger(label->textAlignment()));
        return;
    }
    plat::log("heck! The object " + view->description() + " is not a label and I'm not gonna do this!");
    if (callback) callback(std::nullopt);
}

void GetAlignmentAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running readXML " + className() + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    std::optional<ParagraphStyleAlign> result;
    if (element) {
        const auto text = element->attribute("textAlignment");
        // The stored text is matched against the table's XML column, so "justified" gives justify.
        // A missing attribute or a text outside the table leaves the result empty.
        for (auto candidate : {ParagraphStyleAlign::left, ParagraphStyleAlign::right,
                               ParagraphStyleAlign::center, ParagraphStyleAlign::justify})
            if (text == formsOf(candidate).xml) result = candidate;
        plat::log("result: " + (result ? alignName(*result) : std::string("nil")));
    }
    if (callback) callback(result);
}

// ---------------------------------------------------------------------------------------------
// SetAlignmentAXIBCommand

void SetAlignmentAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": " + alignName(alignment) + " with object '" + id + "'");
    auto view = viewObject(container);
    if (!view) return report(callback, BubbleState::Failed);
    auto label = exactLabel(view);
    if (!label) {
        plat::log("not good. The object " + view->className() + " is not a label and I'm not gonna do this!");
        return report(callback, BubbleState::ApplyImpossible);
    }
    plat::log("fine, the object is a label");
    // The label stores the alignment as a plain integer, so the enum is turned into its raw value
    // both to compare and to write; center is handled as 2.
    const auto raw = static_cast<std::int64_t>(alignment);
    if (label->textAlignment() == raw) return report(callback, BubbleState::AlreadyApplied);
    label->setTextAlignment(raw);
    report(callback, BubbleState::Applied);
}

void SetAlignmentAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running XML command " + className() + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return report(callback, BubbleState::Failed);
    report(callback, writeXMLAttribute(*element, "textAlignment", formsOf(alignment).xml));
}

void SetAlignmentAXIBCommand::run(Marionet::XCIDEWindow& window) {
    const auto& forms = formsOf(alignment);
    // One body serves both Xcode generations; the flag changes only how the text mode is read and
    // which checkbox position is used.
    const auto variant = [&](bool from13) {
        auto inspector = showAttributesInspector(viewID(), window);
        // The control group comes last so that a text group wins when both are shown, as a text
        // field is itself a control in UIKit.
        auto found =
            firstValidGroup(*inspector, {InspectorGroupEqualTo::label, InspectorGroupEqualTo::textField,
                                         InspectorGroupEqualTo::textView, InspectorGroupEqualTo::control});
        // A view without any of these groups cannot take an alignment: the in-process run reports
        // such a view as impossible, and so does this one.
        if (!found) return report(callback, BubbleState::ApplyImpossible);
        auto& group = *found->group;
        if (found->kind == InspectorGroupEqualTo::control) {
            // Here the item names speak of content alignment, so justify presses "Content
            // Horizontal Alignment Fill".
            group.radioGroup(Location::first())->item(forms.controlItem)->press();
            return report(callback, BubbleState::Applied);
        }
        // The mode decides which controls are pressed: radio items for plain text, checkboxes for
        // attributed text. Right on attributed text presses position 2 from Xcode 13 and position
        // 1 before.
        const std::string mode = from13 ? group.popUpButton("Uses Attributed Text")->value()
                                        : group.popUpButton(Location::index(0))->value();
        if (mode == "Plain") {
            group.radioGroup(Location::first())->item(forms.textItem)->press();
        } else if (mode == "Attributed") {
            group.group(Location::first())
                ->checkbox(Location::index(from13 ? forms.checkboxFrom13 : forms.checkboxBefore13))
                ->press();
        } else {
            // An unknown mode leaves no control to press, and the throw comes before any report,
            // so the callback is not run here.
            throw AXIBDocumentError(AXIBDocumentError::Case::inspectorElementsNotFound);
        }
        report(callback, BubbleState::Applied);
    };
    runAXVariant(
        window, [&] { variant(true); }, [&] { variant(false); });
}

// ---------------------------------------------------------------------------------------------
// SetLineBreakModeAXIBCommand

void SetLineBreakModeAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": " + std::to_string(static_cast<int>(lineBreakMode)) +
              " with object '" + id + "'");
    auto view = viewObject(container);
    if (!view) return report(callback, BubbleState::Failed);
    // Labels and buttons both hold the mode as an unsigned raw value; tailTruncation is compared
    // and written as 4.
    const auto raw = static_cast<std::uint64_t>(lineBreakMode);
    if (auto label = exactLabel(view)) {
        plat::log("fine, the object is a label");
        if (label->lineBreakMode() == raw) return report(callback, BubbleState::AlreadyApplied);
        label->setLineBreakMode(raw);
        return report(callback, BubbleState::Applied);
    }
    // Buttons take a line-break mode too, unlike the alignment and line-count commands, which
    // accept only labels in the container.
    if (auto button = std::dynamic_pointer_cast<IBUIButton>(view)) {
        plat::log("fine, the object is a button");
        if (button->lineBreakMode() == raw) return report(callback, BubbleState::AlreadyApplied);
        button->setLineBreakMode(raw);
        return report(callback, BubbleState::Applied);
    }
    plat::log("not good. The object " + view->className() + " is not a label and I'm not gonna do this!");
    report(callback, BubbleState::ApplyImpossible);
}

void SetLineBreakModeAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running XML command " + className() + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return report(callback, BubbleState::Failed);
    report(callback, writeXMLAttribute(*element, "lineBreakMode", formsOf(lineBreakMode).xml));
}

void SetLineBreakModeAXIBCommand::run(Marionet::XCIDEWindow& window) {
    auto inspector = showAttributesInspector(viewID(), window);
    auto found = firstValidGroup(*inspector, {InspectorGroupEqualTo::label, InspectorGroupEqualTo::button});
    if (!found) return report(callback, BubbleState::ApplyImpossible);
    const std::string item = formsOf(lineBreakMode).menuItem;
    auto button = found->group->button("Line Break Mode");
    // A match ends the run before the menu is opened; for tailTruncation the text compared is
    // "Truncate Tail".
    if (valueOrNothing(*button) == item) return report(callback, BubbleState::AlreadyApplied);
    // The press opens the menu, and the wait must come before the item is looked up and pressed.
    button->press();
    auto menu = button->menu();
    menu->waitToAppear(2.0);
    menu->menuItem(Marionet::MenuName(item))->press();
    report(callback, BubbleState::Applied);
}

// ---------------------------------------------------------------------------------------------
// SetNumberOfLinesAXIBCommand

void SetNumberOfLinesAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": " + std::to_string(numberOfLines) + " with object '" + id + "'");
    auto view = viewObject(container);
    if (!view) return report(callback, BubbleState::Failed);
    auto label = exactLabel(view);
    if (!label) {
        plat::log("not good. The object " + view->className() + " is not a label and I'm not gonna do this!");
        return report(callback, BubbleState::ApplyImpossible);
    }
    plat::log("fine, the object is a label");
    if (label->numberOfLines() == numberOfLines) return report(callback, BubbleState::AlreadyApplied);
    label->setNumberOfLines(numberOfLines);
    report(callback, BubbleState::Applied);
}

void SetNumberOfLinesAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running XML command " + className() + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    // A missing element and one that is not a label end alike in Failed; the name test comes
    // second because it needs an element.
    if (!element || element->name() != "label") return report(callback, BubbleState::Failed);
    report(callback, writeXMLAttribute(*element, "numberOfLines", std::to_string(numberOfLines)));
}

void SetNumberOfLinesAXIBCommand::run(Marionet::XCIDEWindow& window) {
    auto inspector = showAttributesInspector(viewID(), window);
    auto label = inspector->group(InspectorGroupEqualTo::label);
    if (!label->isValid()) return report(callback, BubbleState::ApplyImpossible);
    // The field holds text, so 3 is compared and entered as "3". An unreadable field counts as
    // different and is written.
    const std::string text = std::to_string(numberOfLines);
    auto field = label->textField("Number Of Lines");
    if (valueOrNothing(*field) == text) return report(callback, BubbleState::AlreadyApplied);
    field->setValue(text, false);
    report(callback, BubbleState::Applied);
}

}  // namespace mirelo
