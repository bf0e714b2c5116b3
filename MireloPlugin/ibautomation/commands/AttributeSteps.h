#pragma once
// Steps shared by the attribute commands (colour, layer, constraint, position, size, image): the
// result report, the keyed colour set of the XML route, half-point rounding, and the Size
// inspector's fields as the position and size commands read and type them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/XMLDocument.h"
#include "graphics/Color.h"
#include "model/BubbleState.h"

namespace Marionet {
class AXTextField;
class XCIDEWindow;
class XCInspector;
class XCInspectorRadioButton;
}  // namespace Marionet

namespace mirelo {

// Optional: a command without one reports nothing.
using BubbleCallback = std::function<void(BubbleState)>;
inline void report(const BubbleCallback& callback, BubbleState state) {
    if (callback) callback(state);
}

// round(2v) / 2, halves away from zero: 10.24 -> 10.0, 10.25 -> 10.5, -0.25 -> -0.5.
double halfPointRounded(double value);

// The first node the XPath relative to `context` finds, when it is an element. Throws the query's
// XMLError.
std::optional<plat::XMLNode> firstElementOf(const plat::XMLNode& context, const std::string& xpath);
// The first child element "state" keyed "normal" of a button element, made as its last child
// when missing. Throws the query's XMLError.
plat::XMLNode normalStateElement(plat::XMLNode& button);

// The colour as a "color" element keyed `key` among the target's children: an equal one leaves
// the document as it is (AlreadyApplied), a different one is replaced where it stands, none
// gets the new one appended last (both Applied).
BubbleState setKeyedColor(plat::XMLNode& target, const plat::Color& color, std::string_view key);

// A value as the inspectors take it: the user's locale's decimal style with at most one fraction
// digit, as a single-precision number; "%.1f" when the formatter gives nothing.
std::string inspectorNumberText(double value);

// A field's number as the inspector shows it: "," read as ".", every character other than a
// digit or "." dropped, except a leading minus sign; nothing for an empty or unparsable rest.
// Throws the field's read error.
std::optional<float> inspectorNumber(Marionet::AXTextField& field);
// The same reading of a text.
std::optional<float> inspectorNumber(std::string_view text);

// Presses the inspector's tab: the tab bar's button, the same as radioButton(tab), found in the
// radio group where the inspector keeps its tabs. Returns the inspector.
std::shared_ptr<Marionet::XCInspector> showInspectorTab(Marionet::XCIDEWindow& window,
                                                        const Marionet::XCInspectorRadioButton& tab);

// The Size inspector's "View" group fields.
struct SizeInspectorFields {
    std::shared_ptr<Marionet::AXTextField> x, y, width, height;
};
// Shows the Size inspector tab and waits up to 2 s for its "View" group. Throws the accessibility
// errors.
SizeInspectorFields openSizeInspector(Marionet::XCIDEWindow& window);
// Types both targets (first, then second), each only into an editable field; both once more when
// a target has a fraction and the AppKit is older than 1404.13, which dropped the first write.
void typeInspectorPair(Marionet::AXTextField& first, float firstTarget, Marionet::AXTextField& second,
                       float secondTarget);

}  // namespace mirelo
