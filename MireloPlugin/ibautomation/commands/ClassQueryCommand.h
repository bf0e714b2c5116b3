#pragma once
// What kind of object one Interface Builder view is, on every route: the archived object's class
// in process, the element name mapped to its class on the XML route, the outline's title of the
// view's row by Accessibility.
#include <functional>
#include <optional>
#include <string>

#include "ibautomation/AXIBCommand.h"

namespace mirelo {

using ClassNameCallback = std::function<void(const std::optional<std::string>& className)>;

class GetClassAXIBCommand final : public AXIBViewCommand, public AXIBAccessibilityCommand, public XMLDocumentCommand {
public:
    GetClassAXIBCommand(std::shared_ptr<AXIBViewProxy> view, ClassNameCallback callback)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)) {}
    std::string className() const override { return "GetClassAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    // Does not change the selection; throws viewNotFound without calling back.
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;

    const ClassNameCallback callback;
};

// The Interface Builder class of a storyboard or XIB element name; nothing for names not listed.
std::optional<std::string> ibClassNameForElementName(const std::string& elementName);

}  // namespace mirelo
