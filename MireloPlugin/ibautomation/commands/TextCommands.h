#pragma once
// The commands that read and write the plain text of a label, text field, text view or button.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ibautomation/AXIBCommand.h"
#include "ibautomation/commands/TextControlSteps.h"

namespace mirelo {

class GetTextAXIBCommand final : public AXIBViewCommand, public XMLDocumentCommand {
public:
    using Callback = std::function<void(const std::optional<std::string>&)>;
    GetTextAXIBCommand(std::shared_ptr<AXIBViewProxy> view, Callback callback)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)) {}
    std::string className() const override { return "GetTextAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(plat::XMLDocument& xml) override;
    const Callback callback;
};

class SetTextAXIBCommand final : public AXIBViewCommand,
                                 public AXIBAccessibilityCommand,
                                 public XMLDocumentCommand {
public:
    SetTextAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback, std::string text)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)), text(std::move(text)) {}
    std::string className() const override { return "SetTextAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const BubbleCallback callback;
    const std::string text;
};

// The element whose child holds a text of the view's element and the key of that child: a
// button's normal state (made as its last child when missing) keyed `buttonKey`, a label's, text
// field's or text view's own element keyed `textKey`; nothing for any other element.
struct XMLTextTarget {
    plat::XMLNode target;
    std::string key;
    bool isButton;
};
std::optional<XMLTextTarget> xmlTextTarget(plat::XMLNode& element, const std::string& buttonKey,
                                           const std::string& textKey);
// Replaces the target's first child keyed as the new element, or appends the new element last.
void replaceKeyedChild(plat::XMLNode& target, const plat::XMLNode& newElement, const std::string& key);
// Removes the first element child whose "key" is one of the two.
void removeFirstKeyedChild(plat::XMLNode& target, const std::string& key1, const std::string& key2);

}  // namespace mirelo
