#pragma once
// The asset a button (its normal state) or an image view shows, and whether it shows one already.
#include <functional>
#include <memory>
#include <string>

#include "ibautomation/AXIBCommand.h"
#include "ibautomation/commands/AttributeSteps.h"

namespace mirelo {

class SetAssetAXIBCommand final : public AXIBViewCommand, public AXIBAccessibilityCommand, public XMLDocumentCommand {
public:
    SetAssetAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback, std::string assetName)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)), assetName(std::move(assetName)) {}
    std::string className() const override { return "SetAssetAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(Marionet::XCIDEWindow& window) override;
    // A view that shows no image is ApplyImpossible before the document's resources are touched.
    void run(plat::XMLDocument& xml) override;
    const BubbleCallback callback;
    const std::string assetName;
};

class CheckImageAXIBCommand final : public AXIBViewCommand, public AXIBAccessibilityCommand, public XMLDocumentCommand {
public:
    CheckImageAXIBCommand(std::shared_ptr<AXIBViewProxy> view, std::function<void(bool)> callback, std::string assetName)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)), assetName(std::move(assetName)) {}
    std::string className() const override { return "CheckImageAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    // May switch a button's "State Configuration" to "Default" to read its image.
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const std::function<void(bool)> callback;
    const std::string assetName;
};

}  // namespace mirelo
