#pragma once
// The command model of Interface Builder automation. Every change to, and every reading of, an
// Interface Builder view is one command object. A command can run on up to three routes, and the
// batch picks one route for the whole list by testing each command for the route's interface:
//  - in process, on the unarchived objects of an IBObjectContainer (AXIBCommand, every command);
//  - through Xcode's inspectors and outline by Accessibility (AXIBAccessibilityCommand);
//  - on the document's XML tree while Interface Builder has the file closed (XMLDocumentCommand).
// Commands report through their own callback, on the thread that runs the batch.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"

namespace Marionet {
class XCIDEWindow;
}
namespace plat {
class XMLDocument;
class XMLNode;
}  // namespace plat

namespace mirelo {

class IBObjectContainer;
class IBUIView;
class AXIBViewProxy;

// A programming error of a caller: logs the message and stops the program.
[[noreturn]] void ibProgrammingError(std::string_view message);

// Runs on the in-process route. Never throws: every outcome, failures included, goes to the
// command's callback.
class AXIBCommand : public plat::Object {
public:
    virtual void run(IBObjectContainer& container) = 0;
    std::string className() const override { return "AXIBCommand"; }
};
using AXIBCommandPtr = std::shared_ptr<AXIBCommand>;
using AXIBCommandList = std::vector<AXIBCommandPtr>;

// The accessibility route, offered by AXIBCommand classes only. Throws the accessibility errors
// and AXIBDocumentError; a command that throws has not called its callback.
class AXIBAccessibilityCommand {
public:
    virtual ~AXIBAccessibilityCommand() = default;
    virtual void run(Marionet::XCIDEWindow& window) = 0;
};

// The XML route, offered by AXIBCommand classes only. Throws the XML tree's XPath errors.
class XMLDocumentCommand {
public:
    virtual ~XMLDocumentCommand() = default;
    virtual void run(plat::XMLDocument& xml) = 0;
};

// Whether the command offers a route.
bool hasAccessibilityRun(const AXIBCommand& command);
bool hasXMLRun(const AXIBCommand& command);

// The base of every command that acts on one view. The view's identifier is read when the command
// runs, never when it is made: a find command earlier in the same batch may have replaced it.
class AXIBViewCommand : public AXIBCommand {
public:
    explicit AXIBViewCommand(std::shared_ptr<AXIBViewProxy> view);
    // Every subclass replaces it; this one stops the program with "Not implemented".
    void run(IBObjectContainer& container) override;
    std::string className() const override { return "AXIBViewCommand"; }

    const std::shared_ptr<AXIBViewProxy> view;

protected:
    // The view's identifier as it is now.
    std::string viewID() const;
    // The XPath of the view's element: any element whose "id" is the identifier, which is given
    // as an XPath literal so that no identifier can change what the query asks.
    std::string viewXPath() const;
    // The first element the view's XPath finds (from the document's index of identifiers, so a
    // batch does not search the whole tree once per command), or nothing after logging
    // "couldn't find object '<id>'".
    std::optional<plat::XMLNode> viewElement(plat::XMLDocument& xml) const;
    // The view's object in the container when it is an Interface Builder view, or nothing after
    // logging "couldn't find object '<id>'".
    std::shared_ptr<IBUIView> viewObject(IBObjectContainer& container) const;
};

// Runs the first block on Xcode "13" or later, the second on earlier releases: the Attributes
// inspector has two layouts.
void runAXVariant(Marionet::XCIDEWindow& window, const std::function<void()>& from13,
                  const std::function<void()>& before13);

// Thrown by the holder of an edit transaction from its block to abandon the edit.
enum class ORVIBDocumentEditError { cancelled };

// The types of a user-defined runtime attribute, by their texts in the document.
enum class IBUserDefinedAttributeType { string, number, color, boolean, rect, point, size, image, Nil };
std::string rawValue(IBUserDefinedAttributeType type);
// Nothing for a text that names no type (the texts are case-sensitive: "Nil" is none).
std::optional<IBUserDefinedAttributeType> userDefinedAttributeType(std::string_view raw);

}  // namespace mirelo
