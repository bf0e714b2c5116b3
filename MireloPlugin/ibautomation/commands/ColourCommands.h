#pragma once
// Reading and writing a view's background colour and text colour (a button's: the title colour
// of its normal state) on every route.
#include <functional>
#include <memory>
#include <optional>

#include "graphics/Color.h"
#include "ibautomation/AXIBCommand.h"
#include "ibautomation/commands/AttributeSteps.h"

namespace mirelo {

using ColorCallback = std::function<void(const std::optional<plat::Color>&)>;

class GetBackgroundColorAXIBCommand final : public AXIBViewCommand, public XMLDocumentCommand {
public:
    GetBackgroundColorAXIBCommand(std::shared_ptr<AXIBViewProxy> view, ColorCallback callback)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)) {}
    std::string className() const override { return "GetBackgroundColorAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(plat::XMLDocument& xml) override;
    const ColorCallback callback;
};

class GetTextColorAXIBCommand final : public AXIBViewCommand, public XMLDocumentCommand {
public:
    GetTextColorAXIBCommand(std::shared_ptr<AXIBViewProxy> view, ColorCallback callback)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)) {}
    std::string className() const override { return "GetTextColorAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(plat::XMLDocument& xml) override;
    const ColorCallback callback;
};

// By Accessibility the colour goes through the system colour panel opened from the View
// section's background pop-up.
class SetBackgroundColorAXIBCommand final : public AXIBViewCommand,
                                            public AXIBAccessibilityCommand,
                                            public XMLDocumentCommand {
public:
    SetBackgroundColorAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback, plat::Color color)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)), color(color) {}
    std::string className() const override { return "SetBackgroundColorAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const BubbleCallback callback;
    const plat::Color color;
};

// Labels, text fields and text views take a text colour, buttons a normal-state title colour;
// by Accessibility the text is made plain first. A view of another kind fails on every route.
class SetTextColorAXIBCommand final : public AXIBViewCommand, public AXIBAccessibilityCommand, public XMLDocumentCommand {
public:
    SetTextColorAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback, plat::Color color)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)), color(color) {}
    std::string className() const override { return "SetTextColorAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const BubbleCallback callback;
    const plat::Color color;
};

}  // namespace mirelo
