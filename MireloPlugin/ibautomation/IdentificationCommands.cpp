/*
 * Applies a command to the form of the document it is handed: archived objects, Xcode's window
 * driven through Accessibility, or the XML tree. The two setters locate their view by object
 * identifier and overwrite one value; a missing view ends the run quietly for objects and XML,
 * while in the window the search for its row throws. The two finders go from a value to an object
 * identifier and answer through their callback, with nothing for no match. What a setter writes to
 * the XML is what the matching finder's XPath query looks for.
 */
#include "ibautomation/IdentificationCommands.h"

#include "Marionet/XCEditorGroup.h"
#include "Marionet/XCIDEWindow.h"
#include "Marionet/XCInspector.h"
#include "foundation/Log.h"
#include "foundation/XMLDocument.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/OutlineRows.h"

namespace mirelo {

namespace {

// The found object identifier when the first node is an element with an "id".
void reportFoundElement(const plat::XMLNode& element, const FoundViewCallback& callback, const std::string& notFoundLine) {
    // An element without an "id" counts as not found, even though the query matched it.
    if (auto id = element.attribute("id")) {
        plat::log("found view with id '" + *id + "'");
        // An empty std::function throws when called, so a finder made without a callback just
        // logs.
        if (callback) callback(*id);
    } else {
        plat::log(notFoundLine);
        if (callback) callback(std::nullopt);
    }
}

// The view's element for an XML run; nothing, after the log says so, when the node found is no element.
std::optional<plat::XMLNode> identifiedElement(std::optional<plat::XMLNode> found, const std::string& id) {
    // A search that found nothing passes straight through, so the caller needs one test for both
    // cases.
    if (found && !found->isElement()) {
        plat::log("couldn't find object '" + id + "'");
        return std::nullopt;
    }
    return found;
}

void reportFoundRecord(const plat::Value& found, const FoundViewCallback& callback, const std::string& notFoundLine) {
    if (auto id = found.stringValue()) {
        plat::log("found view with id '" + *id + "'");
        if (callback) callback(*id);
    } else {
        plat::log(notFoundLine);
        if (callback) callback(std::nullopt);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SetAccessibilityIdentifierAXIBCommand

void SetAccessibilityIdentifierAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": '" + identifier + "' with object '" + id + "'");
    auto view = viewObject(container);
    if (!view) return;
    // An existing configuration is changed in place through its setter; only a view without one is
    // given a new object.
    if (auto configuration = view->accessibilityConfiguration()) {
        configuration->setAccessibilityIdentifier(plat::Value(identifier));
    } else {
        plat::log("No accessibilityConfiguration, creating");
        view->setAccessibilityConfiguration(IBUIAccessibilityConfiguration::initWithLabel("", "", identifier));
    }
}

// The row comes first because the inspector shows whatever is selected: without it the identifier
// could go to another view. The identity tab comes next, since the accessibility group is looked
// up there, and the wait gives Xcode time to show the group before its field is used.
void SetAccessibilityIdentifierAXIBCommand::run(Marionet::XCIDEWindow& window) {
    selectOutlineRow(viewID(), window);
    auto inspector = window.inspector();
    // The tab bar's button: the same as the inspector's radioButton(.identity), found where the
    // inspector keeps its tabs.
    inspector->radioGroup()->item(Marionet::XCInspectorRadioButton::identity)->press();
    auto group = inspector->group(Marionet::InspectorGroupEqualTo::accessibility);
    group->waitToAppear(2.0);
    group->textField("Accessibility Identifier")->setValue(identifier, false);
}

void SetAccessibilityIdentifierAXIBCommand::run(plat::XMLDocument& xml) {
    const std::string id = viewID();
    plat::log("running XML command " + className() + " with object '" + id + "'");
    auto element = identifiedElement(viewElement(xml), id);
    if (!element) return;
    // The path is relative, so it matches direct children alone and leaves the configurations of
    // nested views untouched. Writing "b" over a child that has the identifier "a" changes that
    // child; a second one is not added.
    auto existing = element->nodes("accessibility[@key='accessibilityConfiguration']");
    auto accessibility = !existing.empty() && existing.front().isElement() ? existing.front()
                                                                          : element->addChild("accessibility");
    // A child just added has no key yet, and without it neither this search nor the finder's would
    // see it again.
    accessibility.setAttribute("key", "accessibilityConfiguration");
    accessibility.setAttribute("identifier", identifier);
}

// ---------------------------------------------------------------------------------------------
// SetExplicitLabelAXIBCommand

void SetExplicitLabelAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": '" + label + "' with object '" + id + "'");
    auto object = container.objectForObjectID(id);
    if (!object) {
        plat::log("couldn't find object '" + id + "'");
        return;
    }
    container.setExplicitLabel(plat::Value(label), object);
}

void SetExplicitLabelAXIBCommand::run(Marionet::XCIDEWindow& window) {
    // selectOutlineRow hands back the row it selected, so the label can be typed into its text
    // field without a second search. It throws when no row carries the identifier.
    auto row = selectOutlineRow(viewID(), window);
    row->textField()->setValue(label, false);
}

void SetExplicitLabelAXIBCommand::run(plat::XMLDocument& xml) {
    const std::string id = viewID();
    plat::log("running XML command " + className() + " with object '" + id + "'");
    auto element = identifiedElement(viewElement(xml), id);
    if (!element) return;
    element->setAttribute("userLabel", label);
}

// ---------------------------------------------------------------------------------------------
// FindViewWithAccessibilityIdentifierAXIBCommand

void FindViewWithAccessibilityIdentifierAXIBCommand::run(IBObjectContainer& container) {
    plat::log("running " + className() + " with '" + identifier + "'");
    reportFoundRecord(container.viewIdForObjectWithAccessibilityIdentifier(plat::Value(identifier)), callback,
                      "view with accessibility identifier '" + identifier + "' not found");
}

void FindViewWithAccessibilityIdentifierAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running XML command " + className() + " with '" + identifier + "'");
    // The identifier goes in as a literal: whatever it holds, it is only ever compared.
    auto found = xml.nodes("//accessibility[@key='accessibilityConfiguration' and @identifier=" +
                           plat::xpathLiteral(identifier) + "]");
    // The match is the configuration, but the identifier wanted is on the element around it: for a
    // button with id "abc" that holds the configuration, "abc" is reported.
    auto parent = found.empty() ? std::nullopt : found.front().parent();
    if (!parent || !parent->isElement()) {
        plat::log("couldn't find object with acc id '" + identifier + "'");
        if (callback) callback(std::nullopt);
        return;
    }
    reportFoundElement(*parent, callback, "view with accessibility identifier '" + identifier + "' not found");
}

// ---------------------------------------------------------------------------------------------
// FindViewWithExplicitLabelAXIBCommand

void FindViewWithExplicitLabelAXIBCommand::run(IBObjectContainer& container) {
    plat::log("running " + className() + " with '" + label + "'");
    reportFoundRecord(container.objectIdForObjectWithExplicitLabel(plat::Value(label)), callback,
                      "view with explicit label '" + label + "' not found");
}

void FindViewWithExplicitLabelAXIBCommand::run(Marionet::XCIDEWindow& window) {
    auto rows = window.editorGroup()->outline()->rows();
    for (auto& row : rows) {
        std::string title;
        try {
            title = row->textField()->value();
        } catch (const std::exception&) {
            // One row without a readable text field must not end the search.
            continue;
        }
        if (title != label) continue;
        // A row with the right title but no identifier is passed over, and a later row may still
        // answer.
        if (auto id = row->identifier()) {
            if (callback) callback(*id);
            return;
        }
    }
    if (callback) callback(std::nullopt);
}

void FindViewWithExplicitLabelAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running XML command " + className() + " with '" + label + "'");
    // Matches an element of any name at any depth. Just the first match counts: if it has no "id",
    // the callback gets nothing and later matches are not tried.
    auto found = xml.nodes("//*[@userLabel=" + plat::xpathLiteral(label) + "]");
    if (found.empty() || !found.front().isElement()) {
        plat::log("couldn't find object with label '" + label + "'");
        if (callback) callback(std::nullopt);
        return;
    }
    reportFoundElement(found.front(), callback, "view with label '" + label + "' not found");
}

}  // namespace mirelo
