#pragma once
// A view's size and its position measured from the outermost view that contains it. Values are
// written rounded to half points; by Accessibility they are typed into the Size inspector's
// "View" section (the position after measuring the superview chain on the canvas).
#include <functional>
#include <memory>
#include <optional>

#include "graphics/Geometry.h"
#include "ibautomation/AXIBCommand.h"
#include "ibautomation/commands/AttributeSteps.h"

namespace mirelo {

using SizeCallback = std::function<void(std::optional<plat::Size>)>;

class GetSizeAXIBCommand final : public AXIBViewCommand, public XMLDocumentCommand {
public:
    GetSizeAXIBCommand(std::shared_ptr<AXIBViewProxy> view, SizeCallback callback)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)) {}
    std::string className() const override { return "GetSizeAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(plat::XMLDocument& xml) override;
    const SizeCallback callback;
};

class SetSizeAXIBCommand final : public AXIBViewCommand, public AXIBAccessibilityCommand, public XMLDocumentCommand {
public:
    SetSizeAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback, plat::Size size)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)), size(size) {}
    std::string className() const override { return "SetSizeAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const BubbleCallback callback;
    const plat::Size size;
};

class SetRelativePositionAXIBCommand final : public AXIBViewCommand,
                                             public AXIBAccessibilityCommand,
                                             public XMLDocumentCommand {
public:
    SetRelativePositionAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback, plat::Point point)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)), point(point) {}
    std::string className() const override { return "SetRelativePositionAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    // Measures the view's ancestors on Interface Builder's canvas (RelativePosition.cpp); every
    // failure is thrown, the callback gets only Applied or AlreadyApplied.
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const BubbleCallback callback;
    const plat::Point point;
};

// The frame rectangle of a view element (made last when missing) given exactly these attributes.
// Throws the query's XMLError.
void writeFrameElement(plat::XMLNode& element, const plat::Rect& frame);

}  // namespace mirelo
