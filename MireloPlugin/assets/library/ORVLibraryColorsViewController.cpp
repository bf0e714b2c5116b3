/*
 * Lists a design's colours as table rows and copies a row's colour as text to the pasteboard.
 * reload stores the colours, puts brand-book ones first and reloads the table, which then pulls
 * its rows through numberOfRows, objectValue and viewFor; viewFor passes the cell to
 * configureCell. The Copy button finds its colour through the object value that viewFor left on
 * the cell. loadView makes the table and viewDidLoad wires it, so they must run in that order. A
 * separate swatch view lays a colour layer over a checkerboard.
 */
#include "assets/library/ORVLibraryColorsViewController.h"

#include <algorithm>

#include "assets/library/LibraryListScene.h"
#include "graphics/AttributedString.h"
#include "inspector/ValuePanelSupport.h"
#include "model/RGBAColorModel.h"
#include "utilities/ColorUtils.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

// The scene is there as soon as the library is; a test's stand-in registered later replaces it.
const bool gColorsSceneRegistered = (ORVLibraryColorsViewController::registerScene(), true);

}  // namespace

// ---- Views ----

void ORVLibraryColorCellView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::TableCellView::draw(ctx, dirty);
    clearLibraryLayer(*this);
}

// Passing no colour takes the colour layer out of the view and leaves the bare checkerboard.
void ORVLibraryColorView::setBackgroundColor(std::optional<plat::Color> color) {
    backgroundColor_ = std::move(color);
    styleLayer();
}

void ORVLibraryColorView::styleLayer() {
    setWantsLayer(true);
    auto& own = *layer();
    own.backgroundColor = checkerboardColor(10);
    own.borderWidth = 1.0;
    own.borderColor = plat::Color::lightGray();
    own.cornerRadius = 7.0;
    auto& sublayers = own.sublayers;
    // The colour layer is taken out before it is added again, so it sits in the list once however
    // often draw runs. With no colour set, the method stops after this step.
    sublayers.erase(std::remove(sublayers.begin(), sublayers.end(), colorLayer_), sublayers.end());
    if (!backgroundColor_) return;
    if (!colorLayer_) colorLayer_ = std::make_shared<plat::Layer>();
    // The frame is set on each styling because the bounds may have changed since the last one.
    colorLayer_->frame = bounds();
    colorLayer_->backgroundColor = backgroundColor_;
    colorLayer_->cornerRadius = 7.0;
    sublayers.push_back(colorLayer_);
}

void ORVLibraryColorView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    // Styling again here makes the swatch follow a resize that happened after setBackgroundColor.
    styleLayer();
}

// ---- List ----

void ORVLibraryColorsViewController::registerScene() {
    plat::Storyboard::registerController(kStoryboard, kIdentifier,
                                         [] { return std::make_shared<ORVLibraryColorsViewController>(); });
}

std::shared_ptr<ORVLibraryColorsViewController> ORVLibraryColorsViewController::make() {
    auto storyboard = plat::Storyboard::named(kStoryboard);
    auto controller = storyboard ? storyboard->instantiate<ORVLibraryColorsViewController>(kIdentifier) : nullptr;
    // With the view loaded, the outlet and data source are in place before the caller's first
    // reload. A missing storyboard or scene gives null instead.
    if (controller) controller->loadViewIfNeeded();
    return controller;
}

plat::Color ORVLibraryColorsViewController::copyButtonColor() {
    return plat::Color::calibratedRGB(0.098, 0.643, 0.727, 1.0);
}

void ORVLibraryColorsViewController::reload(const std::vector<ColorItemPtr>& newColors, const LayerPtr& root,
                                            MireloColorMode mode) {
    rootLayer = root;
    colorMode = mode;
    colors = newColors;
    // Reorders the member copy, so the caller's list keeps its order. It must happen before the
    // table reloads, because row numbers index straight into this vector.
    brandbookFirst(colors);
    if (auto table = colorsTableView.lock()) table->reloadData();
    if (isViewLoaded()) view()->setHidden(colors.empty());
}

void ORVLibraryColorsViewController::setColorMode(MireloColorMode mode) {
    colorMode = mode;
    if (auto table = colorsTableView.lock()) table->reloadData();
}

void ORVLibraryColorsViewController::configureCell(LibraryColorCell& cell, const ColorItem& item) {
    // The text needs both a mode and an RGB value; without either, an empty string overwrites what
    // a reused cell showed.
    cell.presentColor(item, colorMode && item.rgbColor ? item.rgbColor->colorValueString(*colorMode) : "");
    if (auto copy = cell.copyButton.lock()) {
        plat::TextAttributes attributes = plat::TextAttributes::withFont(plat::Font::systemFont(11));
        attributes.foregroundColor = copyButtonColor();
        copy->setAttributedTitle(plat::AttributedString("Copy", attributes));
        copy->setTargetAction(std::static_pointer_cast<ORVLibraryColorsViewController>(shared_from_this()),
                              &ORVLibraryColorsViewController::actionCopyColor);
    }
}

void ORVLibraryColorsViewController::actionCopyColor(const plat::ObjectPtr& sender) {
    auto button = std::dynamic_pointer_cast<plat::View>(sender);
    // The cell is taken from the button's direct superview, so wrapping the button in another view
    // would make Copy do nothing.
    auto* cell = button ? dynamic_cast<plat::TableCellView*>(button->superview()) : nullptr;
    auto item = cell ? cell->objectValue().objectAs<ColorItem>() : nullptr;
    if (item) copyColor(*item);
}

void ORVLibraryColorsViewController::copyColor(const ColorItem& item) const {
    if (!item.rgbColor) return;
    FilesystemUtils::copyToPasteboard(colorCopyText(*item.rgbColor, colorMode));
}

long ORVLibraryColorsViewController::numberOfRows(plat::TableView&) { return long(colors.size()); }

plat::Value ORVLibraryColorsViewController::objectValue(plat::TableView&, const plat::TableColumnPtr&, long row) {
    // With three colours, rows 0 to 2 are answered, while -1 and 3 give an empty value.
    if (row < 0 || row >= long(colors.size())) return {};
    return plat::Value(colors[std::size_t(row)]);
}

plat::ViewPtr ORVLibraryColorsViewController::viewFor(plat::TableView& table, const plat::TableColumnPtr&, long row) {
    if (row < 0 || row >= long(colors.size())) return nullptr;
    plat::ViewPtr view = table.makeView(kCellReuseIdentifier, shared_from_this());
    const ColorItemPtr& item = colors[std::size_t(row)];
    if (auto cell = std::dynamic_pointer_cast<LibraryColorCell>(view)) {
        // Set even for a null item, so that Copy on a reused cell cannot pick up the previous
        // row's colour.
        cell->setObjectValue(plat::Value(item));
        if (item) configureCell(*cell, *item);
    }
    return view;
}

void ORVLibraryColorsViewController::loadView() {
    LibraryListScene scene = makeLibraryListScene("ColorsColumn");
    colorsTableView = scene.table;
    setView(scene.root);
}

void ORVLibraryColorsViewController::viewDidLoad() {
    auto table = colorsTableView.lock();
    if (!table) return;
    // The cell nib of the application's bundle, registered with the table under the reuse identifier.
    registerLibraryColorCellNib();
    // Registered before the data source is set, so that a cell can be made as soon as the table
    // asks for rows.
    table->registerViewFactory(kCellReuseIdentifier, [] { return makeLibraryColorCell(); });
    table->setRowHeight(kRowHeight);
    auto self = std::static_pointer_cast<ORVLibraryColorsViewController>(shared_from_this());
    table->setDataSource(self);
    table->setDelegate(self);
}

}  // namespace mirelo
