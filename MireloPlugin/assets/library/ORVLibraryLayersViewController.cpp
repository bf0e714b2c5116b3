/*
 * Shows the design's layer tree in an outline, filters and marks it by a search text, and keeps
 * its selection in step with the canvas. search stores the text and the set of matches, and a
 * delayed applySearchResult reloads the outline, which then asks childLayers for its items and
 * makeCellView for its cells. Selection travels both ways: selectionDidChange passes the selected
 * rows to the preview panel and the canvas, and selectRows turns layers from the canvas into rows.
 * The visibility cell changes the layer itself and then has the design shown again.
 */
#include "assets/library/ORVLibraryLayersViewController.h"

#include <algorithm>

#include "assets/library/LibraryViews.h"
#include "dispatch/Dispatch.h"
#include "foundation/Text.h"
#include "utilities/WindowingExtensions.h"
#include "viewer/LayerProjection.h"

namespace mirelo {

namespace {

constexpr double kLibraryNameFontSize = 12;

// The occurrence marked in a name: yellow behind, a single orange underline.
plat::TextAttributes libraryMatchAttributes() {
    plat::TextAttributes a = plat::TextAttributes::withFont(plat::Font::systemFont(kLibraryNameFontSize));
    a.backgroundColor = plat::Color::yellow();
    a.underlineStyle = 1;
    a.other["NSUnderlineColor"] = plat::Value(plat::Color::orange().description());
    return a;
}

// The UTF-16 offset of the first `characters` user-perceived characters of the text.
std::size_t libraryUTF16Offset(const std::string& text, std::size_t characters) {
    // Needed because ranges in attributed text count UTF-16 units. In a name made of a letter, an
    // emoji of two units and another letter, the first 2 characters give offset 3.
    return plat::text::utf16Length(plat::text::prefixCharacters(text, characters));
}

}  // namespace

// ---- cells ----------------------------------------------------------------------------------

void ORVLibraryLayerCellView::setIndent(double indent) {
    // Both the constraint and the frame are changed, so the label sits at the indent whether or
    // not a constraint pass follows.
    if (auto constraint = indentConstraint.lock()) constraint->constant = indent;
    if (auto label = nameLabel.lock()) {
        plat::Rect frame = label->frame();
        const double right = frame.maxX();
        frame.origin.x = indent;
        // The right edge stays where it was. A label spanning 30 to 246 with a new indent of 10
        // becomes 236 wide, and an indent beyond 246 gives width 0 instead of a negative one.
        frame.size.width = std::max(0.0, right - indent);
        label->setFrame(frame);
    }
}

void ORVLibraryLayerCellView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::TableCellView::draw(ctx, dirty);
    clearLibraryLayer(*this);
}

void ORVLibraryVisibleCellView::visibleAction(const plat::ObjectPtr&) { toggleVisibility(); }

void ORVLibraryVisibleCellView::showVisibility(bool visible) {
    auto button = visibleButton.lock();
    if (!button) return;
    const auto& image = visible ? visibleImage : invisibleImage;
    // Without a loaded picture an empty image is set, so a reused button does not keep the picture
    // of its former row.
    button->setImage(image ? *image : plat::Image());
    button->setState(visible ? plat::ControlState::On : plat::ControlState::Off);
}

void ORVLibraryVisibleCellView::toggleVisibility() {
    // The layer is the object value that makeCellView put on the cell; a cell that has none
    // ignores the click.
    auto layer = objectValue().objectAs<Layer>();
    if (!layer) return;
    // The flag lives on the layer shared with the rest of the design, so it outlasts this cell,
    // which may be reused for another row.
    layer->visible = !layer->visible;
    showVisibility(layer->visible);
    // Without a root or projection the layer and button have still changed, but nothing is drawn
    // again.
    if (!rootLayer || !layerProjection) return;
    auto canvas = layerProjection->canvasView.lock();
    // The image kept here was made with the old visibility, so it is dropped before the root is
    // shown again.
    if (auto image = canvas ? canvas->layerImage : nullptr) image->originalImage.reset();
    layerProjection->showLayerImage(rootLayer);
}

// ---- controller -----------------------------------------------------------------------------

void ORVLibraryLayersViewController::loadImages(const std::shared_ptr<plat::Bundle>& bundle) {
    layerShapeImage = libraryImage(bundle, kShapeImageName);
    layerTextImage = libraryImage(bundle, kTextImageName);
    layerVisibleImage = libraryImage(bundle, kVisibleImageName);
    layerInvisibleImage = libraryImage(bundle, kInvisibleImageName);
}

void ORVLibraryLayersViewController::loadView() {
    auto scroll = std::make_shared<ORVLibraryScrollView>(plat::Rect(0, 0, 280, 300));
    auto outline = std::make_shared<ORVLibraryOutlineView>(plat::Rect(0, 0, 280, 300));
    outline->setAllowsMultipleSelection(true);
    outline->setRowHeight(kRowHeight);
    auto names = std::make_shared<plat::TableColumn>(kLayerColumn);
    names->setWidth(250);
    auto visible = std::make_shared<plat::TableColumn>(kVisibleColumn);
    // The column starts hidden and with no width, so the outline shows names alone. Its minimum
    // width has to be 0 for the zero width to be allowed.
    visible->setMinWidth(0);
    visible->setWidth(0);
    visible->setHidden(true);
    outline->addTableColumn(names);
    outline->addTableColumn(visible);
    // Builds a bare cell laid out as a leaf; makeCellView later fills in the name, picture and
    // indent. The same label and icon are set both as the base cell's textField and imageView and
    // as this class's own outlets.
    outline->registerViewFactory(ORVLibraryLayerCellView::kIdentifier, [] {
        auto cell = std::make_shared<ORVLibraryLayerCellView>(plat::Rect(0, 0, 250, kRowHeight));
        auto icon = std::make_shared<plat::ImageView>(plat::Rect(8, 5, 17, 17));
        auto label = plat::TextField::label("", plat::Rect(kLeafIndent, 5, 250 - kLeafIndent - 4, 17));
        label->setLineBreakMode(plat::LineBreakMode::TruncatingTail);
        label->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
        cell->addSubview(icon);
        cell->addSubview(label);
        auto indent =
            plat::LayoutConstraint::make(label, plat::LayoutAttribute::Leading, plat::LayoutRelation::Equal,
                                         cell, plat::LayoutAttribute::Leading, 1, kLeafIndent);
        // The cell owns the constraint, while indentConstraint is just a weak handle through which
        // setIndent can change it.
        cell->addConstraints({indent});
        cell->textField = label;
        cell->imageView = icon;
        cell->nameLabel = label;
        cell->typeImageView = icon;
        cell->indentConstraint = indent;
        return cell;
    });
    outline->registerViewFactory(ORVLibraryVisibleCellView::kIdentifier, [] {
        auto cell = std::make_shared<ORVLibraryVisibleCellView>(plat::Rect(0, 0, 25, kRowHeight));
        auto button = std::make_shared<plat::Button>(plat::Rect(4, 5, 17, 17));
        button->setButtonType(plat::ButtonType::Toggle);
        button->setBordered(false);
        // The cell is the button's target, so a click reaches the layer of that very row without
        // looking up a row number.
        button->setTargetAction(cell, &ORVLibraryVisibleCellView::visibleAction);
        cell->addSubview(button);
        cell->visibleButton = button;
        return cell;
    });
    scroll->setDocumentView(outline);
    scroll->setHasVerticalScroller(true);
    // selfPtr needs a controller already held by a shared pointer, so this cannot run from a
    // constructor.
    outline->setDataSource(std::static_pointer_cast<plat::OutlineViewDataSource>(selfPtr()));
    outline->setDelegate(std::static_pointer_cast<plat::OutlineViewDelegate>(selfPtr()));
    // These outlets are weak, as the view tree owns the views; methods that use them lock them
    // first and return or skip the step when they are gone.
    layersScrollView = scroll;
    layersOutlineView = outline;
    layerColumn = names;
    visibleColumn = visible;
    setView(scroll);
}

void ORVLibraryLayersViewController::viewDidAppear() {
    plat::ViewController::viewDidAppear();
    // While this tab was hidden, the canvas selection was not passed to it, so it is fetched now.
    selectChosenLayers();
}

// ---- search ---------------------------------------------------------------------------------

bool ORVLibraryLayersViewController::search(const std::string& text) {
    // The text and the matches change at once, but the outline reloads after the delay. The result
    // says whether a layer matched, so an empty text or a missing root returns false.
    searchString = text;
    LayerSet found;
    if (!text.empty() && rootLayer) found = Layer::search(layerkeys::kLayerMode, rootLayer->layers, text);
    foundNodes = std::move(found);
    // Each search queues its own application; the last one leaves the outline on the latest result.
    std::weak_ptr<ORVLibraryLayersViewController> weak = selfPtr();
    // The weak pointer keeps a waiting block from holding the controller alive; if the panel
    // closes first, the block does nothing.
    plat::DispatchQueue::main()->after(kSearchApplyDelay, [weak] {
        if (auto self = weak.lock()) self->applySearchResult();
    });
    return !foundNodes.empty();
}

void ORVLibraryLayersViewController::applySearchResult() {
    auto outline = layersOutlineView.lock();
    if (!outline) return;
    // The reload comes first so that the outline holds the new children; then the parents of each
    // match are opened, since a match inside a closed group has no row. Finally the list returns
    // to its top.
    outline->reloadData();
    for (const auto& layer : foundNodes)
        expandParents(*outline, layer,
                      [&outline](const plat::ObjectPtr& item) { return row(*outline, item); });
    auto scroll = layersScrollView.lock();
    if (scroll && scroll->documentView() == outline) scroll->contentView()->scrollToPoint({0, 0});
}

// Gives the UTF-16 range of the first match, or none. For the name "Blue Header" and the text
// "head", the match starts after 5 characters, first is 5, last is the smaller of 11 and 9, and
// the range starts at 5 with length 4.
std::optional<plat::Range> ORVLibraryLayersViewController::highlightRange(const std::string& name,
                                                                          const std::string& text) {
    if (text.empty()) return std::nullopt;
    // The layer model's own search tells where the text occurs: user-perceived characters of the
    // lowered name, which are mapped onto the name as shown. Lowering may change a name's
    // length, so the range is clamped to the name.
    auto probe = std::make_shared<Layer>();
    // The search writes its match data on the layer it is given, so a throwaway layer is used and
    // the design's own layers stay untouched.
    probe->name = name;
    if (Layer::search(layerkeys::kLayerMode, {probe}, text).empty() || !probe->searchMatch)
        return std::nullopt;
    const std::size_t shown = plat::text::characterCount(name);
    // A negative distance counts as 0, and one beyond the name is cut to the name's length.
    const std::size_t first =
        std::min<std::size_t>(std::size_t(std::max<std::int64_t>(probe->wordDistance, 0)), shown);
    const std::size_t last =
        std::min(shown, first + plat::text::characterCount(plat::text::lowercased(text)));
    // Happens when the start was clamped to the end of the name; the label then shows plain text
    // instead of an empty mark.
    if (last <= first) return std::nullopt;
    const std::size_t from = libraryUTF16Offset(name, first);
    return plat::Range{from, libraryUTF16Offset(name, last) - from};
}

// ---- children and cells ---------------------------------------------------------------------

std::vector<LayerPtr> ORVLibraryLayersViewController::childLayers(const plat::ObjectPtr& item) const {
    // The outline passes a null item for its top level, which stands for the root layer here.
    // Without a root there are no children.
    auto parent = std::dynamic_pointer_cast<Layer>(item);
    if (!parent) parent = rootLayer;
    if (!parent) return {};
    // Counting, fetching and the expandable test all come through here, so they apply the same
    // search filter and agree on the order of the children.
    return Layer::outlineChildren(layerkeys::kLayerMode, &foundNodes, parent, false, false);
}

long ORVLibraryLayersViewController::numberOfChildren(plat::OutlineView&, const plat::ObjectPtr& item) {
    return long(childLayers(item).size());
}

plat::ObjectPtr ORVLibraryLayersViewController::child(plat::OutlineView&, long index,
                                                      const plat::ObjectPtr& item) {
    auto children = childLayers(item);
    // An index can be out of date, because search replaces foundNodes at once while the outline
    // reloads later. A blank layer is returned then, so the outline does not receive null.
    if (index < 0 || index >= long(children.size())) return std::make_shared<Layer>();
    return children[std::size_t(index)];
}

bool ORVLibraryLayersViewController::isItemExpandable(plat::OutlineView&, const plat::ObjectPtr& item) {
    // The cast comes first because childLayers would answer for the root if the item were null or
    // not a layer.
    return std::dynamic_pointer_cast<Layer>(item) && !childLayers(item).empty();
}

plat::Value ORVLibraryLayersViewController::objectValue(plat::OutlineView&, const plat::TableColumnPtr&,
                                                        const plat::ObjectPtr& item) {
    return plat::Value(item);
}

plat::ViewPtr ORVLibraryLayersViewController::viewFor(plat::OutlineView& outline,
                                                      const plat::TableColumnPtr& column,
                                                      const plat::ObjectPtr& item) {
    return makeCellView(outline, column, item);
}

// Builds the cell for one row and column, or null for an unknown column or a nameless layer. Cells
// are reused, so both the group and the leaf branch set the icon's visibility, the indent, the
// font and the colour; leaving one out would let the previous row's look show through.
plat::ViewPtr ORVLibraryLayersViewController::makeCellView(plat::OutlineView& outline,
                                                           const plat::TableColumnPtr& column,
                                                           const plat::ObjectPtr& item) {
    auto layer = std::dynamic_pointer_cast<Layer>(item);
    if (!layer || !column) return nullptr;
    if (column == layerColumn.lock()) {
        if (!layer->name) return nullptr;
        auto cell = std::dynamic_pointer_cast<ORVLibraryLayerCellView>(
            outline.makeView(ORVLibraryLayerCellView::kIdentifier, selfPtr()));
        if (!cell) return nullptr;
        cell->setObjectValue(plat::Value(item));
        const std::string& name = *layer->name;
        plat::Font font = plat::Font::systemFont(kLibraryNameFontSize);
        plat::Color color = plat::Color::darkGray();
        auto icon = cell->typeImageView.lock();
        // Looks at the layer's real children, not the filtered ones, so a group keeps its bold
        // name and lack of an icon even when the search hides its contents.
        if (!layer->layers.empty()) {
            if (icon) icon->setHidden(true);
            cell->setIndent(kGroupIndent);
            font = plat::Font::boldSystemFont(kLibraryNameFontSize);
            color = plat::Color::black();
        } else {
            if (icon) {
                icon->setHidden(false);
                const auto& picture =
                    layer->type && *layer->type == layerkeys::kTextLayer ? layerTextImage : layerShapeImage;
                icon->setImage(picture ? *picture : plat::Image());
            }
            cell->setIndent(kLeafIndent);
        }
        if (auto label = cell->nameLabel.lock()) {
            label->setFont(font);
            label->setTextColor(color);
            // The whole name first gets the row's font and colour, then the match attributes are
            // laid over its range. Without a match, the plain string replaces marked text left
            // from a former row.
            if (auto match = highlightRange(name, searchString)) {
                plat::AttributedString marked(name, plat::TextAttributes::withFont(font, color));
                marked.addAttributes(libraryMatchAttributes(), *match);
                label->setAttributedStringValue(marked);
            } else {
                label->setStringValue(name);
            }
        }
        return cell;
    }
    if (column == visibleColumn.lock()) {
        auto cell = std::dynamic_pointer_cast<ORVLibraryVisibleCellView>(
            outline.makeView(ORVLibraryVisibleCellView::kIdentifier, selfPtr()));
        if (!cell) return nullptr;
        cell->setObjectValue(plat::Value(item));
        // The cell needs the root and the projection to show the design again after a toggle, so
        // they are renewed each time the cell is filled.
        cell->rootLayer = rootLayer;
        cell->layerProjection = layerProjection;
        cell->visibleImage = layerVisibleImage;
        cell->invisibleImage = layerInvisibleImage;
        cell->showVisibility(layer->visible);
        return cell;
    }
    return nullptr;
}

// ---- selection ------------------------------------------------------------------------------

std::vector<LayerPtr> ORVLibraryLayersViewController::selectedLayers() const {
    // Layers come in row order; a row whose item is not a layer is skipped.
    std::vector<LayerPtr> layers;
    auto outline = layersOutlineView.lock();
    if (!outline) return layers;
    for (long rowIndex : outline->selectedRowIndexes())
        if (auto layer = std::dynamic_pointer_cast<Layer>(outline->itemAtRow(rowIndex)))
            layers.push_back(layer);
    return layers;
}

void ORVLibraryLayersViewController::selectionDidChange(plat::OutlineView& outline) {
    // Only this list's own outline moves the canvas.
    if (&outline != layersOutlineView.lock().get()) return;
    // Both receivers get the complete current selection, not just the change; it is empty when no
    // row is selected.
    const auto layers = selectedLayers();
    if (previewPanelController) previewPanelController->showLayers(layers);
    if (layerProjection) layerProjection->clearSelection(layers);
}

void ORVLibraryLayersViewController::selectRows(const std::vector<LayerPtr>& layers) {
    auto outline = layersOutlineView.lock();
    if (!outline) return;
    // Deselecting tells the canvas, which may empty the very list given (its chosen layers).
    const std::vector<LayerPtr> wanted = layers;
    outline->deselectAll();
    plat::IndexSet rows;
    for (const auto& layer : wanted) {
        if (!layer) continue;
        // A layer inside a closed group has no row, so its parents are opened before its row is
        // looked up.
        expandParents(*outline, layer,
                      [&outline](const plat::ObjectPtr& item) { return row(*outline, item); });
        const long at = row(*outline, layer);
        // A negative row means the outline does not show the layer, for instance because the
        // search filtered it out; it is then left unselected.
        if (at >= 0) rows.insert(at);
    }
    // The new rows replace the selection instead of extending it. With an empty set nothing stays
    // selected, because the old rows were deselected above.
    outline->selectRowIndexes(rows, false);
}

void ORVLibraryLayersViewController::selectChosenLayers() {
    auto canvas = layerProjection ? layerProjection->canvasView.lock() : nullptr;
    auto image = canvas ? canvas->layerImage : nullptr;
    // Without a canvas image there is no selection to copy, so the rows selected here stay as they
    // are.
    if (!image) return;
    selectRows(image->chosenLayers);
}

}  // namespace mirelo
