#include "ibautomation/conflicts/ORVConflictList.h"

#include "Marionet/ActionBudget.h"
#include "common/ShellResources.h"
#include "graphics/GraphicsContext.h"
#include "runtime/Runtime.h"
#include "ui/Containers.h"
#include "ui/SystemColors.h"

namespace mirelo {

using plat::Rect;
using plat::Value;

namespace {

constexpr double kConflictRowHeight = 44;
constexpr double kConflictListWidth = 280;
// The most rows the popover grows to before it scrolls.
constexpr double kConflictListVisibleRows = 6;

// Keys of the canvas controller's associated objects.
const char kVersionControlManagerKey = 0;
const char kConflictViewControllerKey = 0;

plat::Font conflictButtonFont() {
    if (auto font = ShellResources::font("SF-UI-Text-Bold", 11)) return *font;
    return plat::Font::boldSystemFont(11);
}

template <class T>
Value conflictOutletValue(const std::weak_ptr<T>& outlet) {
    return Value(plat::ObjectPtr(outlet.lock()));
}

}  // namespace

std::string conflictsTitle(std::size_t count) {
    if (count == 0) return "No conflicts";
    if (count == 1) return "1 conflict";
    return std::to_string(count) + " conflicts";
}

// ---- cell ----------------------------------------------------------------------------------

ORVConflictCellView::ORVConflictCellView(Rect frame) : plat::TableCellView(frame) {
    auto descriptionImage = std::make_shared<plat::ImageView>(Rect{20, 24, 14, 14});
    auto description = std::make_shared<plat::TextField>(Rect{40, 22, 180, 17});
    auto image = std::make_shared<plat::ImageView>(Rect{20, 6, 14, 14});
    auto label = std::make_shared<plat::TextField>(Rect{40, 4, 180, 17});
    auto show = std::make_shared<plat::Button>(Rect{222, 12, 40, 20}, "Show");
    auto fix = std::make_shared<plat::Button>(Rect{222, 12, 40, 20}, "Fix");
    for (const auto& field : {description, label}) {
        field->setEditable(false);
        field->setSelectable(false);
        field->setBezeled(false);
        field->setDrawsBackground(false);
    }
    show->setHidden(true);
    fix->setHidden(true);
    owned_ = {descriptionImage, description, image, label, show, fix};
    for (const auto& view : owned_) addSubview(view);
    conflictDescriptionImageView = descriptionImage;
    conflictDescriptionLabel = description;
    conflictImageView = image;
    conflictLabel = label;
    showButton = show;
    fixButton = fix;
}

Value ORVConflictCellView::valueForKey(const std::string& key) const {
    if (key == "conflictDescriptionImageView") return conflictOutletValue(conflictDescriptionImageView);
    if (key == "conflictDescriptionLabel") return conflictOutletValue(conflictDescriptionLabel);
    if (key == "conflictImageView") return conflictOutletValue(conflictImageView);
    if (key == "conflictLabel") return conflictOutletValue(conflictLabel);
    if (key == "showButton") return conflictOutletValue(showButton);
    if (key == "fixButton") return conflictOutletValue(fixButton);
    return plat::TableCellView::valueForKey(key);
}

void ORVConflictCellView::setValueForKey(const Value& value, const std::string& key) {
    if (key == "conflictDescriptionImageView") conflictDescriptionImageView = value.objectAs<plat::ImageView>();
    else if (key == "conflictDescriptionLabel") conflictDescriptionLabel = value.objectAs<plat::TextField>();
    else if (key == "conflictImageView") conflictImageView = value.objectAs<plat::ImageView>();
    else if (key == "conflictLabel") conflictLabel = value.objectAs<plat::TextField>();
    else if (key == "showButton") showButton = value.objectAs<plat::Button>();
    else if (key == "fixButton") fixButton = value.objectAs<plat::Button>();
    else plat::TableCellView::setValueForKey(value, key);
}

void ORVConflictCellView::draw(plat::GraphicsContext& ctx, const Rect& dirty) {
    plat::TableCellView::draw(ctx, dirty);
    const Rect b = bounds();
    ctx.saveGState();
    ctx.setStrokeColor(plat::Color::lightGray());
    ctx.setLineWidth(1);
    ctx.beginPath();
    ctx.moveTo(plat::Point{20, 0});
    ctx.lineTo(plat::Point{b.width() - 20, 0});
    ctx.strokePath();
    ctx.restoreGState();
}

// ---- button --------------------------------------------------------------------------------

void ORVConflictButton::draw(plat::GraphicsContext& ctx, const Rect& dirty) {
    const plat::Color color =
        state() == plat::ControlState::On ? plat::keyboardFocusIndicatorColor() : plat::Color::darkGray();
    applyTitle(title(), color, color, conflictButtonFont());
    plat::Button::draw(ctx, dirty);
}

void ORVConflictButton::applyTitle(const std::string& text, const plat::Color& titleColor,
                                   const plat::Color& alternateColor, const plat::Font& font) {
    plat::ParagraphStyle paragraph;
    paragraph.alignment = plat::TextAlignment::Center;
    plat::TextAttributes attributes = plat::TextAttributes::withFont(font, titleColor);
    attributes.paragraphStyle = paragraph;
    // setAttributedTitle keeps the plain title, which later redraws read again.
    setAttributedTitle(plat::AttributedString(text, attributes));
    attributes.foregroundColor = alternateColor;
    setAttributedAlternateTitle(plat::AttributedString(text, attributes));
    setButtonType(plat::ButtonType::MomentaryChange);
}

// ---- list controller -----------------------------------------------------------------------

void ORVConflictViewController::install() {
    plat::Storyboard::registerController(kConflictStoryboard, kConflictViewControllerIdentifier,
                                         [] { return std::make_shared<ORVConflictViewController>(); });
}

Value ORVConflictViewController::valueForKey(const std::string& key) const {
    if (key == "conflictTableView") return conflictOutletValue(conflictTableView);
    return plat::ViewController::valueForKey(key);
}

void ORVConflictViewController::setValueForKey(const Value& value, const std::string& key) {
    if (key == "conflictTableView") conflictTableView = value.objectAs<plat::TableView>();
    else plat::ViewController::setValueForKey(value, key);
}

void ORVConflictViewController::loadView() {
    const Rect frame{0, 0, kConflictListWidth, kConflictRowHeight * kConflictListVisibleRows};
    auto scroll = std::make_shared<plat::ScrollView>(frame);
    auto table = std::make_shared<plat::TableView>(frame);
    auto column = std::make_shared<plat::TableColumn>("ConflictColumn");
    column->setWidth(kConflictListWidth);
    table->addTableColumn(column);
    table->setRowHeight(kConflictRowHeight);
    table->registerViewFactory(kConflictCellIdentifier, [] {
        return std::make_shared<ORVConflictCellView>(Rect{0, 0, kConflictListWidth, kConflictRowHeight});
    });
    auto self = std::static_pointer_cast<ORVConflictViewController>(shared_from_this());
    table->setDataSource(self);
    table->setDelegate(self);
    scroll->setDocumentView(table);
    conflictTableView = table;
    setView(scroll);
}

void ORVConflictViewController::showItems(ConflictList newItems) {
    items = std::move(newItems);
    if (auto table = conflictTableView.lock()) table->reloadData();
}

plat::ViewPtr ORVConflictViewController::viewFor(plat::TableView& table, const plat::TableColumnPtr&, long row) {
    if (row < 0 || std::size_t(row) >= items.size()) return nullptr;
    auto cell = std::dynamic_pointer_cast<ORVConflictCellView>(table.makeView(kConflictCellIdentifier, nullptr));
    if (!cell) return nullptr;
    const auto& item = items[std::size_t(row)];
    if (auto label = cell->conflictLabel.lock()) label->setStringValue(item->conflictDescription.value_or(""));
    if (auto name = cell->conflictDescriptionLabel.lock())
        name->setStringValue(item->layer && item->layer->name ? *item->layer->name : "");
    return cell;
}

// ---- the canvas's toggle -------------------------------------------------------------------

namespace {
std::shared_ptr<ORVVersionControlManager> keptVersionControlManager(ConflictsCanvas& canvas) {
    return plat::runtime::associatedObject(canvas.canvasController(), &kVersionControlManagerKey)
        .objectAs<ORVVersionControlManager>();
}
}  // namespace

std::shared_ptr<ORVVersionControlManager> versionControlManager(ConflictsCanvas& canvas) {
    if (auto kept = keptVersionControlManager(canvas)) return kept;
    auto root = canvas.rootLayer();
    if (!root) return nullptr;
    auto plugin = canvas.plugin();
    if (!plugin) return nullptr;
    auto manager = std::make_shared<ORVVersionControlManager>(root, canvas.canvasSelection(), canvas.previewPanel(), plugin);
    setVersionControlManager(canvas, manager);
    return manager;
}

void setVersionControlManager(ConflictsCanvas& canvas, const std::shared_ptr<ORVVersionControlManager>& manager) {
    plat::runtime::setAssociatedObject(canvas.canvasController(), &kVersionControlManagerKey,
                                       manager ? Value(plat::ObjectPtr(manager)) : Value());
}

std::shared_ptr<ORVConflictViewController> conflictViewController(ConflictsCanvas& canvas) {
    return plat::runtime::associatedObject(canvas.canvasController(), &kConflictViewControllerKey)
        .objectAs<ORVConflictViewController>();
}

void setConflictViewController(ConflictsCanvas& canvas, const std::shared_ptr<ORVConflictViewController>& controller) {
    plat::runtime::setAssociatedObject(canvas.canvasController(), &kConflictViewControllerKey,
                                       controller ? Value(plat::ObjectPtr(controller)) : Value());
}

namespace {
// The canvas makes the controller; the extension wires it to the manager, button and popover.
void makeConflictsList(ConflictsCanvas& canvas, const std::shared_ptr<ORVVersionControlManager>& manager) {
    auto controller = std::dynamic_pointer_cast<ORVConflictViewController>(canvas.makeConflictViewController());
    if (!controller) return;
    controller->view();
    controller->delegate = manager;
    controller->conflictButton = canvas.conflictButton();
    controller->conflictPopover = canvas.conflictPopover();
    setConflictViewController(canvas, controller);
}
}  // namespace

void findConflictAction(const std::shared_ptr<ConflictsCanvas>& canvas, const plat::ObjectPtr& sender) {
    if (!canvas) return;
    auto manager = versionControlManager(*canvas);
    if (!manager) return;
    if (!conflictViewController(*canvas)) makeConflictsList(*canvas, manager);
    if (auto area = canvas->conflictView()) area->setHidden(true);
    auto toggle = std::dynamic_pointer_cast<plat::Button>(sender);
    if (toggle && toggle->state() == plat::ControlState::On) {
        std::weak_ptr<ConflictsCanvas> weak = canvas;
        std::weak_ptr<ORVVersionControlManager> asked = manager;
        // The count is shown only while the canvas still keeps this manager: once another design
        // opened, it let the manager go, and the count is the old design's.
        auto found = manager->findConflicts(ORVVersionControlManager::flattenLayers(manager->rootLayer));
        // Xcode did not answer: nothing was checked, so no count is shown (a message names Xcode)
        // and the switch goes back off for the next try.
        if (Marionet::ActionBudget::refusedBy()) {
            plat::log("The conflicts check found no answer from Xcode: nothing was checked");
            toggle->setState(plat::ControlState::Off);
            return;
        }
        found->done([weak, asked](const ConflictList& items) {
                auto shown = weak.lock();
                auto checked = asked.lock();
                if (!shown || !checked || keptVersionControlManager(*shown) != checked) return;
                showConflictResults(*shown, items);
            });
        return;
    }
    manager->selectRootLayer();
}

void showConflictResults(ConflictsCanvas& canvas, const ConflictList& items) {
    if (auto area = canvas.conflictView()) area->setHidden(false);
    if (auto button = canvas.conflictButton()) {
        button->setTitle(conflictsTitle(items.size()));
        button->setEnabled(!items.empty());
    }
    if (auto controller = conflictViewController(canvas)) controller->showItems(items);
}

}  // namespace mirelo
