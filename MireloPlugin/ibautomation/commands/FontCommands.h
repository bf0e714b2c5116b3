#pragma once
// The commands that read and write the font of a label, text field, text view or button.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ibautomation/AXIBCommand.h"
#include "ibautomation/commands/TextControlSteps.h"

namespace mirelo {

class IBUIFontDescription;

class GetFontAXIBCommand final : public AXIBViewCommand, public XMLDocumentCommand {
public:
    // Point size, weight category, font name ("System" for the system font), family.
    using Callback =
        std::function<void(std::optional<double>, std::optional<std::int64_t>,
                           const std::optional<std::string>&, const std::optional<std::string>&)>;
    GetFontAXIBCommand(std::shared_ptr<AXIBViewProxy> view, Callback callback)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)) {}
    std::string className() const override { return "GetFontAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(plat::XMLDocument& xml) override;
    const Callback callback;
};

class SetFontAXIBCommand final : public AXIBViewCommand,
                                 public AXIBAccessibilityCommand,
                                 public XMLDocumentCommand {
public:
    SetFontAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback,
                       std::shared_ptr<IBUIFontDescription> fontDescription,
                       std::optional<std::string> weight)
        : AXIBViewCommand(std::move(view)),
          callback(std::move(callback)),
          fontDescription(std::move(fontDescription)),
          weight(std::move(weight)) {}
    std::string className() const override { return "SetFontAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    // The size is typed as the current locale writes it, with at most one fraction digit.
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const BubbleCallback callback;
    const std::shared_ptr<IBUIFontDescription> fontDescription;
    // The lower-case weight word of a system font; nothing for a named font.
    const std::optional<std::string> weight;
};

// "semibold" gives "Semibold", "extra bold" "Extra Bold".
std::string capitalizedWords(const std::string& text);

}  // namespace mirelo
