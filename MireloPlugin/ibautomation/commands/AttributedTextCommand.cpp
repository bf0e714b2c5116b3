/*
 * Gives a view an attributed text by editing the archived object, the XML document, or the
 * inspector of the running application. The first two store the new text, set the flag that turns
 * attributed text on and remove the plain text. The inspector route switches the text type to
 * Attributed, then selects all and pastes while withTextOnPasteboard holds the text on the
 * pasteboard. Labels also get a line count of 0 on the archive and inspector routes. Outcomes go
 * to the callback.
 */
#include "ibautomation/commands/AttributedTextCommand.h"

#include "Marionet/AXPopUpButton.h"
#include "Marionet/AXScrollArea.h"
#include "Marionet/XCApplication.h"
#include "Marionet/XCIDEWindow.h"
#include "Marionet/XCMenu.h"
#include "foundation/Log.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/RetryLoop.h"
#include "ibautomation/commands/IBXMLCoding.h"
#include "ibautomation/commands/TextCommands.h"
#include "ibautomation/commands/TextLayoutCommands.h"
#include "ibautomation/document/PasteboardRoute.h"
#include "ui/Pasteboard.h"

namespace mirelo {

namespace {

using Marionet::InspectorGroupEqualTo;
using Location = Marionet::AXInterfaceElement::ChildLocation;

std::shared_ptr<ArchivedAttributedString> attributedValue(const plat::Value& value) {
    return value.objectAs<ArchivedAttributedString>();
}

// Edit › Paste (from 13 on its nested Paste), pressed once enabled, for up to 4.0 s.
void pasteWithEditMenu(Marionet::XCIDEWindow& window, bool nested) {
    // The lambdas capture locals and parameters by reference, which holds only because this call
    // waits for the block to finish.
    onMainAndWait([&] {
        auto item = window.app()
                        ->menu()
                        ->menuItem(Marionet::MenuName::edit)
                        ->menu()
                        ->menuItem(Marionet::MenuName::paste);
        if (nested) item = item->menu()->menuItem(Marionet::MenuName::paste);
        const auto step = editPressStep(window, "", 0);
        loop(4.0, [&] { return step(*item); });
    });
}

}  // namespace

void withTextOnPasteboard(plat::Pasteboard& pasteboard, const plat::AttributedString& text,
                          const std::function<void()>& work) {
    std::optional<PasteboardContents> saved;
    // An empty pasteboard leaves "saved" without a value, and the restore step then has nothing to
    // put back. Saving happens before the try block: if it throws, the pasteboard has not been
    // changed yet and needs no restoring.
    if (const auto types = pasteboard.types(); !types.empty())
        saved = savePasteboardContents({}, types, pasteboard);
    try {
        pasteboard.clearContents();
        pasteboard.writeObjects({text});
        // An empty optional means "not yet" and keeps the loop polling; true ends it.
        loop(2.0, [&]() -> std::optional<bool> {
            if (pasteboard.dataForType(plat::PasteboardType::RTF)) return true;
            return std::nullopt;
        });
        // The contents are restored as soon as the work returns, so the paste must be complete by
        // then. Work that left the paste for later would paste the user's own contents.
        work();
    } catch (...) {
        // Errors from the wait and from the work both pass here, and the caller still gets them
        // after the restore.
        restorePasteboardContents(pasteboard, saved);
        throw;
    }
    restorePasteboardContents(pasteboard, saved);
}

void SetAttributedTextAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": " + attributedText.string() + " with object '" + id + "'");
    auto view = viewObject(container);
    if (!view) return report(callback, BubbleState::Failed);
    auto value = std::make_shared<ArchivedAttributedString>(attributedText);
    // The unchecked cast below rests on this name comparison, so the two have to change together.
    if (view->className() == IBUILabel::kClassName) {
        auto label = std::static_pointer_cast<IBUILabel>(view);
        plat::log("the object is a label");
        // A label with no attributed text yet skips the comparison and goes on to the write.
        if (auto current = attributedValue(label->attributedText()); current && current->isEqual(*value)) {
            plat::log("already applied");
            return report(callback, BubbleState::AlreadyApplied);
        }
        label->setUsesAttributedText(true);
        // The plain text is emptied so that the attributed text is the label's one content.
        label->setText(plat::Value());
        label->setAttributedText(plat::Value(value));
        // In UIKit 0 lines means no limit, so a long text is not cut to the old line count.
        label->setNumberOfLines(0);
        // The container is given the same value under the attribute's name, in step with what the
        // setter has just stored.
        container.setEvaluatedValue(plat::Value(value), "attributedText", plat::Value(label));
        return report(callback, BubbleState::Applied);
    }
    if (auto button = std::dynamic_pointer_cast<IBUIButton>(view)) {
        plat::log("the object is a button");
        if (auto current = attributedValue(button->normalAttributedTitle());
            current && current->isEqual(*value)) {
            plat::log("already applied");
            return report(callback, BubbleState::AlreadyApplied);
        }
        // The same sequence as for a label, on the title of the normal state: flag on, plain title
        // emptied, new title stored, container told.
        button->setHasAttributedTitle(true);
        button->setIbInspectedNormalTitle(plat::Value());
        button->setNormalAttributedTitle(plat::Value(value));
        container.setEvaluatedValue(plat::Value(value), "normalAttributedTitle", plat::Value(button));
        return report(callback, BubbleState::Applied);
    }
    plat::log("who the hell you are?\?! " + view->className());
    // A view that was found but is of another class ends as ApplyImpossible, while a view that was
    // not found ends as Failed.
    report(callback, BubbleState::ApplyImpossible);
}

void SetAttributedTextAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running XML command " + className() + ": '" + attributedText.string() + "' with object '" +
              viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return report(callback, BubbleState::Failed);
    const bool button = element->isElement() && element->name() == "button";
    auto found = xmlTextTarget(*element, "attributedTitle", "attributedText");
    if (!found) {
        plat::log("who the hell you are?\?! " + describeElement(*element));
        return report(callback, BubbleState::Failed);
    }
    // The flag goes on the view's own element, while the text goes under the target that
    // xmlTextTarget picked, with the key it returned. There is no comparison first, so setting the
    // same text again also reports Applied.
    element->setAttribute(button ? "hasAttributedTitle" : "usesAttributedText", "YES");
    auto& target = found->target;
    replaceKeyedChild(target, xmlElement(IBXMLValue(attributedText), found->key), found->key);
    // Plain text can stand as an attribute or as a keyed child. Both forms go, under both names,
    // so none is left beside the attributed text.
    target.removeAttribute("text");
    target.removeAttribute("title");
    removeFirstKeyedChild(target, "text", "title");
    report(callback, BubbleState::Applied);
}

void SetAttributedTextAXIBCommand::run(Marionet::XCIDEWindow& window) {
    auto pasteboard = plat::Pasteboard::general();
    const auto from13 = [&] {
        auto found = textControlGroup(viewID(), window);
        if (!found) return report(callback, BubbleState::ApplyImpossible);
        auto& group = *found->group;
        // The type is switched before the text area is looked up, and the waits below give the
        // inspector time to rebuild itself.
        textTypePopUp(found->kind, group)->chooseMenuItem("Attributed");
        auto scroll = group.scrollArea(Location::index(0));
        scroll->waitToAppear(2.0);
        auto area = scroll->textArea(Location::index(0));
        area->waitToAppear(2.0);
        withTextOnPasteboard(*pasteboard, attributedText, [&] {
            // With everything selected the paste replaces the old text instead of adding to it.
            area->selectAll();
            pasteWithEditMenu(window, true);
            // Moving the focus away ends editing in the text area, and this happens while the new
            // text is still on the pasteboard.
            textTypePopUp(found->kind, group)->setFocused(true);
            if (found->kind != InspectorGroupEqualTo::label) return report(callback, BubbleState::Applied);
            // The text was just pasted: the label's outcome is applied whatever the line count was.
            const BubbleCallback applied = [callback = callback](BubbleState state) {
                report(callback, state == BubbleState::AlreadyApplied ? BubbleState::Applied : state);
            };
            // An absent callback is passed on as an empty one, so the line count command stays
            // silent as well. It runs inside the pasteboard work, so the user's contents return
            // after it has finished.
            SetNumberOfLinesAXIBCommand(view, callback ? applied : BubbleCallback(), 0).run(window);
        });
    };
    const auto before13 = [&] {
        auto found = textControlGroup(viewID(), window);
        if (!found) return report(callback, BubbleState::ApplyImpossible);
        auto& group = *found->group;
        // The button's default state is chosen first so that the paste lands in the normal title,
        // the one the archive route sets.
        if (found->kind == InspectorGroupEqualTo::button)
            group.popUpButton("State Configuration")->chooseMenuItem("Default");
        auto popUp = textTypePopUpBefore13(found->kind, group);
        popUp->chooseMenuItem("Attributed");
        auto scroll = group.scrollArea(Location::index(0));
        auto area = scroll->textArea(Location::index(0));
        withTextOnPasteboard(*pasteboard, attributedText, [&] {
            area->selectAll();
            pasteWithEditMenu(window, false);
            popUp->setFocused(true);
            // Here the line count is typed straight into the label's field, without the separate
            // command, and the outcome is Applied for every kind.
            if (found->kind == InspectorGroupEqualTo::label)
                group.textField("Number Of Lines")->setValue("0", false);
            report(callback, BubbleState::Applied);
        });
    };
    // Both variants capture locals by reference, so they have to run before this method returns.
    runAXVariant(window, from13, before13);
}

}  // namespace mirelo
