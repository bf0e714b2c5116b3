/*
 * Pairs two commands that write a value to a view with two that search for a view by such a value.
 * A command holds its input as constants and has one run overload for each form of document it
 * supports, so the base classes it lists tell which forms it can be run on. The setters return no
 * result; the finders report through the callback given to their constructor, before the run
 * returns.
 */
#pragma once
// The commands that write and find a view's accessibility identifier and document label.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ibautomation/AXIBCommand.h"

namespace mirelo {

using FoundViewCallback = std::function<void(const std::optional<std::string>& objectID)>;

class SetAccessibilityIdentifierAXIBCommand final : public AXIBViewCommand,
                                                    public AXIBAccessibilityCommand,
                                                    public XMLDocumentCommand {
public:
    SetAccessibilityIdentifierAXIBCommand(std::shared_ptr<AXIBViewProxy> view, std::string identifier)
        : AXIBViewCommand(std::move(view)), identifier(std::move(identifier)) {}
    std::string className() const override { return "SetAccessibilityIdentifierAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const std::string identifier;
};

// In the window the label is typed into the view's outline row; in the XML it becomes the
// element's "userLabel".
class SetExplicitLabelAXIBCommand final : public AXIBViewCommand,
                                          public AXIBAccessibilityCommand,
                                          public XMLDocumentCommand {
public:
    SetExplicitLabelAXIBCommand(std::shared_ptr<AXIBViewProxy> view, std::string label)
        : AXIBViewCommand(std::move(view)), label(std::move(label)) {}
    std::string className() const override { return "SetExplicitLabelAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const std::string label;
};

// Has no run for Xcode's window: it is no AXIBAccessibilityCommand, so the search needs the
// archived objects or the XML.
class FindViewWithAccessibilityIdentifierAXIBCommand final : public AXIBCommand, public XMLDocumentCommand {
public:
    FindViewWithAccessibilityIdentifierAXIBCommand(std::string identifier, FoundViewCallback callback)
        : identifier(std::move(identifier)), callback(std::move(callback)) {}
    std::string className() const override { return "FindViewWithAccessibilityIdentifierAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(plat::XMLDocument& xml) override;
    const std::string identifier;
    // May be empty; otherwise called once by a run that ends without an exception, with nothing
    // when no view was found.
    const FoundViewCallback callback;
};

// In the window it compares the titles shown in the outline, in the other two forms the label kept
// in the document.
class FindViewWithExplicitLabelAXIBCommand final : public AXIBCommand,
                                                   public AXIBAccessibilityCommand,
                                                   public XMLDocumentCommand {
public:
    FindViewWithExplicitLabelAXIBCommand(std::string label, FoundViewCallback callback)
        : label(std::move(label)), callback(std::move(callback)) {}
    std::string className() const override { return "FindViewWithExplicitLabelAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const std::string label;
    const FoundViewCallback callback;
};

}  // namespace mirelo
