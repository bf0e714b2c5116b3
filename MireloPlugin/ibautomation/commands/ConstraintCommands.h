#pragma once
// Auto Layout: replacing a view's constraints by the pinning a design layer asks for (in process
// only, so such batches take the pasteboard route), and setting one constraint's constant (in
// process, or typed into the Size inspector's constraint section).
#include <memory>
#include <vector>

#include "ibautomation/AXIBCommand.h"
#include "ibautomation/commands/AttributeSteps.h"
#include "model/StyleModel.h"

namespace mirelo {

class AddConstraintsAXIBCommand final : public AXIBViewCommand {
public:
    AddConstraintsAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback,
                              std::vector<std::shared_ptr<Constraint>> constraints)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)), constraints(std::move(constraints)) {}
    std::string className() const override { return "AddConstraintsAXIBCommand"; }
    // Every constraint involving the view goes, then the list is installed in order (trailing
    // and bottom distances as negative constants); never AlreadyApplied.
    void run(IBObjectContainer& container) override;
    const BubbleCallback callback;
    const std::vector<std::shared_ptr<Constraint>> constraints;
};

// The proxy names a layout constraint, not a view.
class SetDimensionAXIBCommand final : public AXIBViewCommand, public AXIBAccessibilityCommand {
public:
    SetDimensionAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback, double value)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)), value(value) {}
    std::string className() const override { return "SetDimensionAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(Marionet::XCIDEWindow& window) override;
    const BubbleCallback callback;
    const double value;
};

}  // namespace mirelo
