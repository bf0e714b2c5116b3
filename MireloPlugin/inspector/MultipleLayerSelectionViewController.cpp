/*
 * Builds and fills the panel for a multiple selection. make stores the layers before it loads the
 * view, since loadView ends by reloading a table that reads them back through objectValue and
 * viewFor. updateSummary is a separate step: until it runs, the labels are empty, the export
 * button is hidden and the height is a fixed 200. The controls are held weakly, so each use locks
 * them first and skips one that is gone.
 */
#include "inspector/MultipleLayerSelectionViewController.h"

#include <algorithm>
#include <cmath>

#include "inspector/InspectorHost.h"
#include "inspector/InspectorViews.h"
#include "inspector/ValuePanelSupport.h"

namespace mirelo {

std::shared_ptr<MultipleLayerSelectionViewController> MultipleLayerSelectionViewController::make(
    std::vector<LayerPtr> layers, std::string bundleId, LayerPtr rootLayer) {
    // The constructor is private, so std::make_shared cannot reach it. A shared_ptr must own the
    // controller before loadView runs, because loadView calls shared_from_this.
    auto controller = std::shared_ptr<MultipleLayerSelectionViewController>(new MultipleLayerSelectionViewController());
    controller->layers = std::move(layers);
    controller->bundleId = std::move(bundleId);
    controller->rootLayer = std::move(rootLayer);
    controller->kHeightOfRow = 17;
    controller->loadViewIfNeeded();
    return controller;
}

void MultipleLayerSelectionViewController::loadView() {
    auto root = std::make_shared<plat::View>(plat::Rect{0, 0, 260, 200});
    auto title = plat::TextField::label("", plat::Rect{8, 172, 200, 18});
    auto scroll = std::make_shared<ORVConstraintsScrollView>(plat::Rect{8, 70, 244, 96});
    auto table = std::make_shared<plat::TableView>(plat::Rect{0, 0, 244, 96});
    table->addTableColumn(std::make_shared<plat::TableColumn>("name"));
    scroll->setDocumentView(table);
    auto width = plat::TextField::label("", plat::Rect{8, 40, 110, 18});
    auto height = plat::TextField::label("", plat::Rect{130, 40, 110, 18});
    auto exporter = std::make_shared<plat::Button>(plat::Rect{8, 8, 100, 24}, "Export");
    exporter->setHidden(true);
    auto self = std::static_pointer_cast<MultipleLayerSelectionViewController>(shared_from_this());
    exporter->setTargetAction(self, &MultipleLayerSelectionViewController::actionExport);
    for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{title, scroll, width, height, exporter}) root->addSubview(v);
    growWithPanel({scroll});
    // The 200 holds until updateSummary writes a new constant through contentViewHeightConstraint,
    // which points at this same object.
    heightConstraint_ = plat::LayoutConstraint::make(root, plat::LayoutAttribute::Height, plat::LayoutRelation::Equal,
                                                     nullptr, plat::LayoutAttribute::NotAnAttribute, 1, 200);
    root->addConstraint(heightConstraint_);
    table->setDataSource(self);
    table->setDelegate(self);
    layersScrollView = scroll;
    layersTableView = table;
    contentViewHeightConstraint = heightConstraint_;
    selectedTitleLabel = title;
    outputWidthLabel = width;
    outputHeightLabel = height;
    exportButton = exporter;
    setView(root);
    table->reloadData();
}

plat::Value MultipleLayerSelectionViewController::objectValue(plat::TableView&, const plat::TableColumnPtr&, long row) {
    // The sign is tested before the cast, because -1 as std::size_t would be a huge index. A bad
    // row, a null layer and a layer without a name give an empty value.
    if (row < 0 || std::size_t(row) >= layers.size() || !layers[std::size_t(row)]) return {};
    const auto& name = layers[std::size_t(row)]->name;
    return name ? plat::Value(*name) : plat::Value();
}

plat::ViewPtr MultipleLayerSelectionViewController::viewFor(plat::TableView& table, const plat::TableColumnPtr& column,
                                                           long row) {
    const plat::Value name = objectValue(table, column, row);
    auto cell = std::make_shared<plat::TableCellView>(plat::Rect{0, 0, table.bounds().width(), kHeightOfRow});
    // Inset by 2 on both sides: a table 244 wide gives a label 240 wide. The max stops a table
    // narrower than 4 from giving a negative width.
    cell->textField = plat::TextField::label(name.string() ? *name.string() : "",
                                             plat::Rect{2, 0, std::max(0.0, table.bounds().width() - 4), kHeightOfRow});
    cell->textField->setLineBreakMode(plat::LineBreakMode::TruncatingTail);
    cell->textField->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
    cell->addSubview(cell->textField);
    cell->setObjectValue(name);
    return cell;
}

namespace {
// The layer's rectangle in design pixels: complete actual bounds, else its bounds; none without.
std::optional<plat::Rect> selectionRect(const Layer& layer) {
    const auto& source = layer.boundsActual() && layer.boundsActual()->isComplete() ? layer.boundsActual() : layer.bounds;
    if (!source) return std::nullopt;
    // A missing left or top counts as 0, which can stretch the joint area out to 0.
    return plat::Rect{source->left.value_or(0), source->top.value_or(0), source->width(), source->height()};
}

// Rounds halves away from zero, so 12.5 gives 13 before the unit. NaN and infinity become 0,
// because casting them to long long is undefined.
std::string wholeWithUnit(double value, const std::string& unit) {
    const double rounded = std::round(value);
    const long long whole = std::isfinite(rounded) ? static_cast<long long>(rounded) : 0;
    return std::to_string(whole) + " " + unit;
}
}  // namespace

void MultipleLayerSelectionViewController::updateSummary() {
    if (auto title = selectedTitleLabel.lock()) title->setStringValue("Selected (" + std::to_string(layers.size()) + ")");
    // Starts from the null rectangle, as an empty one at the origin would pull (0, 0) into the
    // area. Gaps count too: layers spanning 10 to 60 and 100 to 150 give a width of 140.
    plat::Rect area = plat::Rect::null();
    bool anyShape = false;
    for (const auto& layer : layers) {
        if (!layer) continue;
        if (auto rect = selectionRect(*layer)) area = area.unionWith(*rect);
        anyShape = anyShape || layer->svgURL(bundleId).has_value();
    }
    const double width = area.isNull() ? 0 : area.width();
    const double height = area.isNull() ? 0 : area.height();
    const std::string unit = designUnitText(rootLayer);
    if (auto label = outputWidthLabel.lock()) label->setStringValue(wholeWithUnit(width, unit));
    if (auto label = outputHeightLabel.lock()) label->setStringValue(wholeWithUnit(height, unit));
    auto scroll = layersScrollView.lock();
    auto document = scroll ? scroll->documentView() : nullptr;
    // Follows the list's height: a document 51 high gives 121. The 70 equals the scroll view's y
    // origin in loadView, below which the size labels and the button lie.
    if (auto constraint = contentViewHeightConstraint.lock())
        constraint->constant = (document ? document->frame().height() : 0) + 70;
    if (anyShape)
        if (auto button = exportButton.lock()) button->setHidden(false);
}

void MultipleLayerSelectionViewController::actionExport(const plat::ObjectPtr&) {
    const auto& show = InspectorHost::shared().showLayerExport;
    if (!show) return;
    // A reversed copy, so that layers keeps the order the table's rows index into.
    std::vector<LayerPtr> reversed(layers.rbegin(), layers.rend());
    show(reversed, bundleId);
}

}  // namespace mirelo
