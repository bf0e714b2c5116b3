/*
 * Turns the layer's pinning record into a short table and queues the same rows for Interface
 * Builder. updateConstraints rebuilds constraintsArray from the layer, resizes the scroll view
 * through its height constraint and reloads the table, which then takes its cells from viewFor.
 * applyConstraints puts that array into one command per selected view, so the table and the
 * commands share one list. The outlets are weak and locked before use, so the rows can be built
 * before loadView has run.
 */
#include "inspector/ORVConstraintsViewController.h"

#include <map>

#include "common/ShellResources.h"
#include "ibautomation/commands/ConstraintCommands.h"
#include "inspector/InspectorButtons.h"
#include "inspector/InspectorViews.h"
#include "inspector/ValuePanelSupport.h"

namespace mirelo {

namespace {

// Each icon is loaded once by name.
std::shared_ptr<plat::Image> constraintIcon(const std::string& name) {
    static std::map<std::string, std::shared_ptr<plat::Image>> icons;
    auto& icon = icons[name];
    // The lookup has already put a null entry under a new name. An image that fails to load leaves
    // it null, so the next call for that name tries again.
    if (!icon) {
        auto image = ShellResources::image(name);
        if (image) icon = std::make_shared<plat::Image>(image);
    }
    return icon;
}

std::shared_ptr<Constraint> constraintRow(const char* name, std::optional<std::int64_t> value, ConstraintType type,
                                          const char* icon) {
    auto row = std::make_shared<Constraint>();
    row->name = name;
    row->value = value;
    row->type = type;
    // Follows the optional and not the number: a pin of 0 still counts as a value, while the
    // centre rows pass nullopt and show none.
    row->isValue = value.has_value();
    row->image = constraintIcon(icon);
    return row;
}

}  // namespace

void ORVConstraintsViewController::loadView() {
    auto self = std::static_pointer_cast<ORVConstraintsViewController>(shared_from_this());
    auto root = std::make_shared<plat::View>(plat::Rect{0, 0, 260, 140});
    auto scroll = std::make_shared<ORVConstraintsScrollView>(plat::Rect{0, 36, 260, 100});
    auto table = std::make_shared<plat::TableView>(plat::Rect{0, 0, 260, 0});
    table->addTableColumn(std::make_shared<plat::TableColumn>("Constraint"));
    table->registerViewFactory(kCellIdentifier, [] {
        auto cell = std::make_shared<ORVConstraintsCellView>(plat::Rect{0, 0, 260, kRowHeight});
        auto icon = std::make_shared<plat::ImageView>(plat::Rect{12, 7, 16, 16});
        auto name = panelLabel("", {36, 7, 140, 16});
        auto value = panelLabel("", {180, 7, 60, 16});
        // Hidden from the start because a centre row has no number; viewFor reveals it for the
        // rows that do.
        value->setHidden(true);
        for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{icon, name, value}) cell->addSubview(v);
        cell->constraintImageView = icon;
        cell->nameLabel = name;
        cell->valueLabel = value;
        return cell;
    });
    table->setDataSource(self);
    table->setDelegate(self);
    scroll->setDocumentView(table);
    auto apply = std::make_shared<ORVInspectorButton>(plat::Rect{196, 6, 54, 24}, "Apply");
    apply->setTargetAction(self, &ORVConstraintsViewController::applyConstraints);
    root->addSubview(scroll);
    root->addSubview(apply);
    keepToPanelRight({apply});
    // Fixes the scroll view's own height, hence no second item. The controller owns the
    // constraint, and updateConstraints reaches it through the weak tableHeightConstraint to
    // replace the initial 100.
    heightConstraint_ = plat::LayoutConstraint::make(scroll, plat::LayoutAttribute::Height, plat::LayoutRelation::Equal,
                                                     nullptr, plat::LayoutAttribute::NotAnAttribute, 1, 100);
    scroll->addConstraint(heightConstraint_);
    constraintsScrollView = scroll;
    constraintsTableView = table;
    tableHeightConstraint = heightConstraint_;
    applyConstraintsButton = apply;
    setView(root);
}

void ORVConstraintsViewController::updateConstraints() {
    // Emptied before the layer is looked at, so without a record applyConstraints sends an empty
    // list and not the previous layer's rows.
    constraintsArray.clear();
    if (!layer || !layer->constraints()) return;
    const Constraints& c = *layer->constraints();
    // A row needs both the flag and a number: a pin switched on without a value is left out, and
    // so is a value whose flag is off.
    auto add = [&](bool use, std::optional<std::int64_t> value, const char* name, ConstraintType type, const char* icon) {
        if (use && value) constraintsArray.push_back(constraintRow(name, value, type, icon));
    };
    add(c.useTopPinning, c.topPinning, "Top Space", ConstraintType::top, "top_constraint");
    add(c.useBottomPinning, c.bottomPinning, "Bottom Space", ConstraintType::bottom, "bottom_constraint");
    add(c.useLeftPinning, c.leftPinning, "Leading Space", ConstraintType::leading, "leading_constraint");
    add(c.useRightPinning, c.rightPinning, "Trailing Space", ConstraintType::trailing, "trailing_constraint");
    if (c.centerHorizontally)
        constraintsArray.push_back(constraintRow("Horizontal Center", std::nullopt, ConstraintType::centerX, "centerx_constraint"));
    if (c.centerVertically)
        constraintsArray.push_back(constraintRow("Vertical Center", std::nullopt, ConstraintType::centerY, "centery_constraint"));
    add(c.useFixedWidth, c.fixedWidth, "Width", ConstraintType::width, "width_constraint");
    add(c.useFixedHeight, c.fixedHeight, "Height", ConstraintType::height, "height_constraint");
    // Four rows give 4 * 32.5 = 130 points, and no rows give 0.
    if (auto height = tableHeightConstraint.lock()) height->constant = double(constraintsArray.size()) * kTableHeightPerRow;
    // The reload comes last, since numberOfRows and viewFor read the array just filled.
    if (auto table = constraintsTableView.lock()) table->reloadData();
}

plat::ViewPtr ORVConstraintsViewController::viewFor(plat::TableView& table, const plat::TableColumnPtr&, long row) {
    auto cell = std::dynamic_pointer_cast<ORVConstraintsCellView>(table.makeView(kCellIdentifier, shared_from_this()));
    // Checked against the current array, which updateConstraints may have emptied without a
    // reload. A row outside it gets the cell as makeView returned it.
    if (!cell || row < 0 || row >= long(constraintsArray.size())) return cell;
    const auto& constraint = constraintsArray[std::size_t(row)];
    // A row whose icon did not load stays unfilled, name included; both members are dereferenced
    // below.
    if (!constraint->name || !constraint->image) return cell;
    if (auto name = cell->nameLabel.lock()) name->setStringValue(*constraint->name);
    if (auto icon = cell->constraintImageView.lock()) icon->setImage(*constraint->image);
    if (constraint->isValue && constraint->value)
        if (auto value = cell->valueLabel.lock()) {
            value->setHidden(false);
            value->setStringValue(std::to_string(*constraint->value));
        }
    return cell;
}

void ORVConstraintsViewController::applyConstraints(const plat::ObjectPtr& sender) {
    auto pressed = std::dynamic_pointer_cast<plat::View>(sender);
    // One copy for the whole press, so each view's command carries the same rows.
    const auto constraints = constraintsArray;
    applyToSelectedViews(
        pressed,
        [&](const std::shared_ptr<ORVIBView>& view) {
            // The cast gives null for a view that is not an AXIBViewProxy. The lambda refers to
            // locals of this call, so it must not outlive it.
            activeIBService()->commands.push_back(std::make_shared<AddConstraintsAXIBCommand>(
                std::dynamic_pointer_cast<AXIBViewProxy>(view), nullptr, constraints));
        },
        true);
}

void ORVConstraintsViewController::showApplyButton(bool show) {
    if (auto apply = applyConstraintsButton.lock()) apply->setHidden(!show);
}

}  // namespace mirelo
