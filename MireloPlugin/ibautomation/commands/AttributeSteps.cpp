/*
 * Supplies the building blocks that attribute commands combine: XML lookups and keyed edits,
 * half-point rounding, and reading and typing numbers in the Size inspector. typeInspectorPair
 * types what inspectorNumberText formats, and inspectorNumber turns a field's text back into a
 * number, both in single precision. The inspector steps depend on order: press the tab, wait for
 * its group, then use the fields.
 */
#include "ibautomation/commands/AttributeSteps.h"

#include <cmath>
#include <cstdio>

#include "Marionet/BasicControls.h"
#include "Marionet/SystemSettings.h"
#include "Marionet/XCIDEWindow.h"
#include "Marionet/XCInspector.h"
#include "ibautomation/commands/IBXMLCoding.h"
#include "model/RGBAColorModel.h"
#include "model/ValueReadings.h"

namespace mirelo {

double halfPointRounded(double value) { return std::round(2 * value) / 2; }

std::optional<plat::XMLNode> firstElementOf(const plat::XMLNode& context, const std::string& xpath) {
    auto found = context.nodes(xpath);
    // The first match decides: if it is an attribute or a text node the answer is nothing, even
    // when an element follows it.
    if (found.empty() || !found.front().isElement()) return std::nullopt;
    return found.front();
}

plat::XMLNode normalStateElement(plat::XMLNode& button) {
    if (auto state = firstElementOf(button, "state[@key='normal']")) return *state;
    auto state = button.addChild("state");
    // The key is what the lookup above matches, so a second call finds this element instead of
    // adding another.
    state.setAttribute("key", "normal");
    return state;
}

BubbleState setKeyedColor(plat::XMLNode& target, const plat::Color& color, std::string_view key) {
    const plat::XMLNode made = xmlElement(color, key);
    const auto children = target.children();
    if (auto index = indexOfChild(children, key)) {
        // Elements are compared, not decoded colours, and an equal one returns before the document
        // is touched.
        if (children[*index].isEqual(made)) return BubbleState::AlreadyApplied;
        target.replaceChildWithCopy(*index, made);
        return BubbleState::Applied;
    }
    target.appendCopy(made);
    return BubbleState::Applied;
}

std::string inspectorNumberText(double value) {
    const float single = float(value);
    if (auto text = DecimalFormatter::forCurrentThread()->stringFromNumber(double(single))) return *text;
    char buffer[64];
    // Whole numbers keep their digit here: 12 becomes "12.0". The largest float has 39 digits
    // before the point, so 64 bytes are enough.
    std::snprintf(buffer, sizeof buffer, "%.1f", double(single));
    return buffer;
}

std::optional<float> inspectorNumber(std::string_view text) {
    std::string kept;
    bool first = true;
    for (char c : text) {
        // Leading spaces do not end the "first" state, so "  -5" keeps its minus. In "x-5" the x
        // ends it and the result is 5. "-1 024,5 pt" is kept as "-1024.5".
        if (c == ' ' && first) continue;
        if (c == ',') c = '.';
        // Positions of a view may be negative: only a leading minus sign is kept.
        if ((c >= '0' && c <= '9') || c == '.' || (c == '-' && first)) kept += c;
        first = false;
    }
    if (kept.empty()) return std::nullopt;
    auto number = readings::decimalNumber(kept);
    // Tested after narrowing, because a double beyond the range of float becomes infinite only
    // then.
    if (!number || !std::isfinite(float(*number))) return std::nullopt;
    return float(*number);
}

std::optional<float> inspectorNumber(Marionet::AXTextField& field) { return inspectorNumber(field.value()); }

std::shared_ptr<Marionet::XCInspector> showInspectorTab(Marionet::XCIDEWindow& window,
                                                        const Marionet::XCInspectorRadioButton& tab) {
    auto inspector = window.inspector();
    inspector->radioGroup()->item(tab)->press();
    return inspector;
}

SizeInspectorFields openSizeInspector(Marionet::XCIDEWindow& window) {
    auto inspector = showInspectorTab(window, Marionet::XCInspectorRadioButton::size);
    auto group = inspector->group(Marionet::InspectorGroupEqualTo::view);
    // The wait comes before the field lookups, since the group may take a moment to show after the
    // tab press.
    group->waitToAppear(2.0);
    return {group->textField("X"), group->textField("Y"), group->textField("Width"), group->textField("Height")};
}

namespace {
void typeInto(Marionet::AXTextField& field, const std::string& text) {
    if (field.isEditable()) field.setValue(text, false);
}
}  // namespace

void typeInspectorPair(Marionet::AXTextField& first, float firstTarget, Marionet::AXTextField& second,
                       float secondTarget) {
    const std::string firstText = inspectorNumberText(firstTarget), secondText = inspectorNumberText(secondTarget);
    typeInto(first, firstText);
    typeInto(second, secondText);
    // 10.5 differs from its truncated 10 and counts as a fraction; -3.0 does not. One fractional
    // target is enough to have both fields typed again.
    const bool fraction = firstTarget != std::trunc(firstTarget) || secondTarget != std::trunc(secondTarget);
    if (fraction && Marionet::SystemSettings::appKitVersionNumber() < 1404.13) {
        typeInto(first, firstText);
        typeInto(second, secondText);
    }
}

}  // namespace mirelo
