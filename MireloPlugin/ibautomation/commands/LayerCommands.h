/*
 * Reads and writes four visual properties of a view, each through a pair of commands whose run
 * overloads carry out one request on different targets. A read runs on the object container or the
 * XML document and hands its answer to the callback as optionals, so a value can be missing. A
 * write can also run on an IDE window, and it takes a BubbleCallback for its outcome. Arguments
 * are fixed at construction in const members, so one command stands for one request on one view.
 */
#pragma once
// A view's border (stroke), corner radius and shadow, kept as user-defined runtime attributes of
// its layer, and its alpha, the view's own attribute. The shadow's opacity travels in its
// colour's alpha: written as opacity 1 with the colour unchanged, read back folded into the alpha.
// By Accessibility only the alpha is typed; stroke, radius and shadow report Applied and change
// nothing there, so batches holding them take the XML or pasteboard route.
#include <functional>
#include <memory>
#include <optional>

#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "ibautomation/AXIBCommand.h"
#include "ibautomation/commands/AttributeSteps.h"

namespace mirelo {

using StrokeCallback = std::function<void(std::optional<double> width, const std::optional<plat::Color>& color)>;
using NumberCallback = std::function<void(std::optional<double>)>;
using ShadowCallback = std::function<void(const std::optional<plat::Color>& color, std::optional<plat::Size> offset,
                                          std::optional<double> blur)>;

// Without the Accessibility base there is no window overload, so a read needs the container or the
// document; the other getters below are built the same way.
class GetStrokeAXIBCommand final : public AXIBViewCommand, public XMLDocumentCommand {
public:
    // The parameter hides the member of the same name, so code added to the body would see the
    // moved-from callback unless it wrote this->callback.
    GetStrokeAXIBCommand(std::shared_ptr<AXIBViewProxy> view, StrokeCallback callback)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)) {}
    // The name is a literal kept by hand, so renaming the class means changing this text as well.
    std::string className() const override { return "GetStrokeAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(plat::XMLDocument& xml) override;
    const StrokeCallback callback;
};

class SetStrokeAXIBCommand final : public AXIBViewCommand, public AXIBAccessibilityCommand, public XMLDocumentCommand {
public:
    // Colour comes before thickness here, while StrokeCallback delivers the width first, so values
    // passed on from the getter have to swap places. Both are plain values, so a stroke cannot be
    // requested with one of them left out.
    SetStrokeAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback, plat::Color color, double thickness)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)), color(color), thickness(thickness) {}
    std::string className() const override { return "SetStrokeAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const BubbleCallback callback;
    const plat::Color color;
    const double thickness;
};

// Shares its callback type with the alpha getter, so the number alone does not tell which property
// was read; the receiver has to know from the command it made.
class GetRadiusAXIBCommand final : public AXIBViewCommand, public XMLDocumentCommand {
public:
    GetRadiusAXIBCommand(std::shared_ptr<AXIBViewProxy> view, NumberCallback callback)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)) {}
    std::string className() const override { return "GetRadiusAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(plat::XMLDocument& xml) override;
    const NumberCallback callback;
};

class SetRadiusAXIBCommand final : public AXIBViewCommand, public AXIBAccessibilityCommand, public XMLDocumentCommand {
public:
    // The radius is stored as given; the constructor neither rounds nor limits it.
    SetRadiusAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback, double value)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)), value(value) {}
    std::string className() const override { return "SetRadiusAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const BubbleCallback callback;
    const double value;
};

class GetShadowAXIBCommand final : public AXIBViewCommand, public XMLDocumentCommand {
public:
    // The three parts arrive as separate optionals, so the receiver has to test each one before
    // using it.
    GetShadowAXIBCommand(std::shared_ptr<AXIBViewProxy> view, ShadowCallback callback)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)) {}
    std::string className() const override { return "GetShadowAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(plat::XMLDocument& xml) override;
    const ShadowCallback callback;
};

class SetShadowAXIBCommand final : public AXIBViewCommand, public AXIBAccessibilityCommand, public XMLDocumentCommand {
public:
    // There is no opacity argument: a shadow at 40 percent is requested with a colour whose alpha
    // is 0.4.
    SetShadowAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback, plat::Color color,
                         plat::Size offset, double blur)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)), color(color), offset(offset), blur(blur) {}
    std::string className() const override { return "SetShadowAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const BubbleCallback callback;
    const plat::Color color;
    const plat::Size offset;
    const double blur;
};

class GetAlphaAXIBCommand final : public AXIBViewCommand, public XMLDocumentCommand {
public:
    // An empty optional means no number was obtained, which differs from 0, the alpha of a fully
    // transparent view.
    GetAlphaAXIBCommand(std::shared_ptr<AXIBViewProxy> view, NumberCallback callback)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)) {}
    std::string className() const override { return "GetAlphaAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(plat::XMLDocument& xml) override;
    const NumberCallback callback;
};

// By Accessibility the alpha is typed into the View section's "Alpha" field.
class SetAlphaAXIBCommand final : public AXIBViewCommand, public AXIBAccessibilityCommand, public XMLDocumentCommand {
public:
    // The alpha is stored as given, with no clamping to the range 0 to 1 here.
    SetAlphaAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback, double alpha)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)), alpha(alpha) {}
    std::string className() const override { return "SetAlphaAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const BubbleCallback callback;
    const double alpha;
};

}  // namespace mirelo
