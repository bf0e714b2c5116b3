/*
 * Replaces the constraints of an object, or changes the constant of one existing constraint. In
 * the object container both commands look their target up by identifier and report Failed, with
 * nothing changed, when it isn't there. The first then clears the object and hands the list entry
 * by entry to ORVAutolayoutService; the second puts a new constant into the constraint it found.
 * The second can also work through the inspector window, where it reports Applied once the value
 * has been typed, without reading the field back.
 */
#include "ibautomation/commands/ConstraintCommands.h"

#include "Marionet/BasicControls.h"
#include "Marionet/XCIDEWindow.h"
#include "foundation/Log.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/OutlineRows.h"
#include "ibautomation/factories/IBFactories.h"
#include "model/RGBAColorModel.h"

namespace mirelo {
namespace {

// Used for the log line. Null entries are skipped and a type beyond the table prints as "unknown";
// the order of the names has to follow the numeric values of ConstraintType. A leading and a
// centerX entry without values give "[leading, centerX]".
std::string constraintListText(const std::vector<std::shared_ptr<Constraint>>& constraints) {
    static const char* const names[]{"unknown", "width", "height", "leading", "trailing", "top", "bottom", "centerX", "centerY"};
    std::string text = "[";
    for (const auto& c : constraints) {
        if (!c) continue;
        if (text.size() > 1) text += ", ";
        const auto type = static_cast<std::size_t>(c->type);
        text += type < std::size(names) ? names[type] : "unknown";
        if (c->value) text += " " + std::to_string(*c->value);
    }
    return text + "]";
}

// A missing value counts as 0. A trailing distance of 16 is installed as -16, while a leading one
// stays 16. The two centre types ignore the value, and unknown installs nothing.
void installConstraint(const Constraint& constraint, const std::shared_ptr<IBUIView>& view) {
    const double v = constraint.value ? double(*constraint.value) : 0.0;
    switch (constraint.type) {
        case ConstraintType::width: return ORVAutolayoutService::addWidthConstraint(view, v);
        case ConstraintType::height: return ORVAutolayoutService::addHeightConstraint(view, v);
        case ConstraintType::leading: return ORVAutolayoutService::addLeadingSpaceConstraint(view, v);
        case ConstraintType::trailing: return ORVAutolayoutService::addTrailingSpaceConstraint(view, -v);
        case ConstraintType::top: return ORVAutolayoutService::addTopSpaceConstraint(view, v);
        case ConstraintType::bottom: return ORVAutolayoutService::addBottomSpaceConstraint(view, -v);
        case ConstraintType::centerX: return ORVAutolayoutService::addHorizontalCenterConstraint(view);
        case ConstraintType::centerY: return ORVAutolayoutService::addVerticalCenterConstraint(view);
        case ConstraintType::unknown: return;
    }
}

}  // namespace

void AddConstraintsAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": '" + constraintListText(constraints) + "' with object '" + id + "'");
    const plat::Value object = container.objectForObjectID(id);
    if (!object.object()) {
        plat::log("couldn't find object '" + id + "'");
        return report(callback, BubbleState::Failed);
    }
    // Has to come before the installs, or it would remove the new constraints as well. With an
    // empty list the object simply ends up without constraints, and that still counts as Applied.
    container.clearConstraintsForObject(object);
    // Only views take constraints; another object just loses the ones it had.
    if (auto view = object.objectAs<IBUIView>())
        for (const auto& constraint : constraints)
            if (constraint) installConstraint(*constraint, view);
    report(callback, BubbleState::Applied);
}

void SetDimensionAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": " + shortestText(value) + " with object '" + id + "'");
    // Null both for a missing object and for one that isn't a layout constraint, so one check
    // covers the two.
    auto constraint = container.objectForObjectID(id).objectAs<IBLayoutConstraint>();
    if (!constraint) {
        plat::log("couldn't find object '" + id + "' or not IBLayoutConstraint");
        return report(callback, BubbleState::Failed);
    }
    constraint->setConstant(IBLayoutConstant::initWithValue(value));
    report(callback, BubbleState::Applied);
}

void SetDimensionAXIBCommand::run(Marionet::XCIDEWindow& window) {
    // The constraint's row is selected first because the inspector shows the current selection;
    // the Size tab and its constraint section are looked up after that.
    selectOutlineRow(viewID(), window);
    auto inspector = showInspectorTab(window, Marionet::XCInspectorRadioButton::size);
    auto group = inspector->group(Marionet::InspectorGroupEndingWith::constraint);
    group->waitToAppear(2.0);
    group->textField("Constant")->setValue(inspectorNumberText(value), false);
    report(callback, BubbleState::Applied);
}

}  // namespace mirelo
