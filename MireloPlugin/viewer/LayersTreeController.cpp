/*
 * Builds the outline of layers, fills it and ties its selection to the canvas. Child counts,
 * children and triangles come from one helper, listedChildren, which combines the projection's
 * tree mode with the nodes the last search found, so the three agree. Selection travels both ways:
 * shouldSelectItem passes a row to the image view, the canvas and the panel, while markChosen
 * turns layers chosen elsewhere into selected rows. A shared_ptr must own the controller before
 * loadView or viewFor runs, since both hand out selfPtr.
 */
#include "viewer/LayersTreeController.h"

#include "cache/ContentPages.h"
#include "common/ShellResources.h"
#include "dispatch/Dispatch.h"
#include "foundation/Text.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "utilities/WindowingExtensions.h"
#include "viewer/LayerProjection.h"

namespace mirelo {

namespace {

// The system font of the same size stands in where the named font is not installed, so the
// highlight has a font either way.
plat::Font outlineHighlightFont() {
    return plat::Font::named(LayersTreeController::kHighlightFont, 12).value_or(plat::Font::systemFont(12));
}

// The marked occurrence: yellow behind, a single orange underline.
plat::TextAttributes outlineMatchAttributes() {
    plat::TextAttributes a = plat::TextAttributes::withFont(outlineHighlightFont());
    a.backgroundColor = plat::Color::yellow();
    a.underlineStyle = 1;
    a.other["NSUnderlineColor"] = plat::Value(plat::Color::orange().description());
    return a;
}

// Where the lowercased search text first occurs in the lowercased name, in UTF-16 units.
std::optional<plat::Range> outlineMatchRange(const std::string& name, const std::string& search) {
    if (search.empty()) return std::nullopt;
    const std::u16string haystack = plat::text::toUTF16(plat::text::lowercased(name));
    const std::u16string needle = plat::text::toUTF16(plat::text::lowercased(search));
    auto at = haystack.find(needle);
    if (at == std::u16string::npos) return std::nullopt;
    return plat::Range{at, needle.size()};
}

}  // namespace

// ---- cells and rows -------------------------------------------------------------------------

void OutlineCellView::setBackgroundStyle(BackgroundStyle style) {
    plat::TableCellView::setBackgroundStyle(style);
    if (style != BackgroundStyle::Normal || !textField) return;
    textField->setTextColor(plat::Color::black());
    const auto& shown = textField->attributedStringValue();
    if (!shown) return;
    auto match = outlineMatchRange(shown->string(), searchText);
    if (!match) return;
    // Only a cell the outline marked is restyled: its match carries the underline.
    if (!shown->attributesAt(match->location).underlineStyle) return;
    // Plain attributes cover the whole string before the match gets its own, so nothing of the
    // former styling stays outside the match.
    const plat::TextAttributes plain = plat::TextAttributes::withFont(outlineHighlightFont(), plat::Color::black());
    plat::TextAttributes marked = outlineMatchAttributes();
    marked.foregroundColor = plat::Color::black();
    plat::AttributedString restyled(shown->string(), plain);
    restyled.setAttributes(marked, *match);
    textField->setAttributedStringValue(restyled);
}

// Watches the views added to the row itself and dresses a button among them with the folder
// images. The visibility switch is not touched, as it is added to a cell and not straight to the
// row.
void FolderNSTableRowView::didAddSubview(plat::View* subview) {
    plat::TableRowView::didAddSubview(subview);
    auto* button = dynamic_cast<plat::Button*>(subview);
    if (!button) return;
    button->setImage(ShellResources::image("folder"));
    button->setAlternateImage(ShellResources::image("folder_open"));
    button->setImageScaling(0);  // proportionally down
}

// ---- controller -----------------------------------------------------------------------------

void LayersTreeController::install() {
    plat::Storyboard::registerInitialController(kLayersTreeFile,
                                                [] { return std::make_shared<LayersTreeController>(); });
}

// Needs a shared_ptr that already owns the controller: shared_from_this throws otherwise, so this
// cannot be called from a constructor.
std::shared_ptr<LayersTreeController> LayersTreeController::selfPtr() {
    return std::static_pointer_cast<LayersTreeController>(shared_from_this());
}

// Creates an empty layer when none is set, so callers can use the result without a null check,
// even before setup or after a setup with a null root.
LayerPtr LayersTreeController::rootLayer() {
    if (!root_) root_ = std::make_shared<Layer>();
    return root_;
}

std::shared_ptr<CanvasLibrary> LayersTreeController::libraryController() const {
    auto content = delegate.lock();
    return content ? content->outlineLibrary() : nullptr;
}

// Builds the views in code: the cell factories are registered and the columns added before the
// data source is attached. The controller keeps only weak pointers to the outline and its columns,
// so they live as long as the view tree holds them, and other methods must lock them first.
void LayersTreeController::loadView() {
    auto scroll = std::make_shared<plat::ScrollView>(plat::Rect(0, 0, 240, 400));
    auto outline = std::make_shared<plat::OutlineView>(plat::Rect(0, 0, 240, 400));
    auto checkbox = std::make_shared<plat::TableColumn>("checkbox");
    checkbox->setWidth(24);
    auto name = std::make_shared<plat::TableColumn>("name");
    name->setWidth(200);
    outline->addTableColumn(checkbox);
    outline->addTableColumn(name);
    // The triangles and levels beside the names, the check boxes in a column of their own.
    outline->setOutlineTableColumn(name);
    outline->registerViewFactory(kCheckboxCell, [] {
        auto cell = std::make_shared<OutlineCellView>(plat::Rect(0, 0, 24, 17));
        auto button = std::make_shared<plat::Button>(plat::Rect(4, 1, 16, 16));
        button->setButtonType(plat::ButtonType::Switch);
        cell->addSubview(button);
        return cell;
    });
    outline->registerViewFactory(kNameCell, [] {
        auto cell = std::make_shared<OutlineCellView>(plat::Rect(0, 0, 200, 17));
        cell->textField = plat::TextField::label("", plat::Rect(2, 0, 196, 17));
        cell->addSubview(cell->textField);
        return cell;
    });
    scroll->setDocumentView(outline);
    outline->setDataSource(std::static_pointer_cast<plat::OutlineViewDataSource>(selfPtr()));
    outline->setDelegate(std::static_pointer_cast<plat::OutlineViewDelegate>(selfPtr()));
    outline->setPostsFrameChangedNotifications(true);
    outlineView = outline;
    // viewFor tells the columns apart by comparing with these pointers, not by their identifiers.
    checkboxColumn = checkbox;
    nameColumn = name;
    setView(scroll);
}

// Root and projection are stored before the search, which reads both. Running it again with the
// kept text replaces the nodes found in the former design and schedules the outline's reload.
void LayersTreeController::setup(const LayerPtr& root, const std::shared_ptr<LayerProjection>& newProjection,
                                 const std::shared_ptr<CanvasPreviewPanel>& panel) {
    root_ = root;
    projection = newProjection;
    previewPanel_ = panel;
    search(searchText);
}

// The found nodes and the return value are ready at once; only the outline waits. An empty text
// clears the nodes and returns false, yet still schedules a reload so that the rows follow the
// cleared filter.
bool LayersTreeController::search(const std::string& text) {
    searchText = text;
    if (text.empty()) {
        foundNodes.clear();
    } else {
        const std::string_view mode = projection ? std::string_view(projection->treeMode) : layerkeys::kAssetMode;
        // Asset mode, also assumed without a projection, searches the flat list of asset layers;
        // another mode starts from the root's children, so the root itself is not in the list
        // handed over.
        const auto root = rootLayer();
        const std::vector<LayerPtr> searched =
            mode == layerkeys::kAssetMode ? Layer::assetLayers(mode, root) : root->layers;
        foundNodes = Layer::search(mode, searched, text);
    }
    if (outlineView.lock()) {
        // The block holds the controller weakly, so a pending refresh does not keep a closed
        // window's controller alive. It reads the nodes when it runs: after two quick searches,
        // both reloads show the later result.
        std::weak_ptr<LayersTreeController> weak = selfPtr();
        plat::DispatchQueue::main()->after(kSearchRefreshDelay, [weak] {
            auto self = weak.lock();
            auto outline = self ? self->outlineView.lock() : nullptr;
            if (!outline) return;
            // The reload comes before the parents are opened, since rowForItem can only answer
            // from the rows the outline knows.
            outline->reloadData();
            for (const auto& layer : self->foundNodes)
                expandParents(*outline, layer, [&outline](const plat::ObjectPtr& item) { return outline->rowForItem(item); });
        });
    }
    return !foundNodes.empty();
}

// A null item stands for the top level and is answered from the root. In asset mode the list is
// flat, so a layer there has no children. Without a projection the mode is unknown and the outline
// stays empty.
std::vector<LayerPtr> LayersTreeController::listedChildren(const plat::ObjectPtr& item) {
    if (!projection) return {};
    const std::string_view mode = projection->treeMode;
    if (!item) return Layer::outlineChildren(mode, &foundNodes, rootLayer(), false, false);
    auto layer = std::dynamic_pointer_cast<Layer>(item);
    if (!layer || mode == layerkeys::kAssetMode) return {};
    return Layer::outlineChildren(mode, &foundNodes, layer, false, false);
}

long LayersTreeController::numberOfChildren(plat::OutlineView&, const plat::ObjectPtr& item) {
    return long(listedChildren(item).size());
}

// An index outside the list, such as 3 with three children, gets a fresh empty layer instead of
// null. The list is computed anew here, so it may have changed since the outline asked for the
// count.
plat::ObjectPtr LayersTreeController::child(plat::OutlineView&, long index, const plat::ObjectPtr& item) {
    auto children = listedChildren(item);
    if (index < 0 || index >= long(children.size())) return std::make_shared<Layer>();
    return children[std::size_t(index)];
}

bool LayersTreeController::isItemExpandable(plat::OutlineView&, const plat::ObjectPtr& item) {
    return item && !listedChildren(item).empty();
}

plat::Value LayersTreeController::objectValue(plat::OutlineView&, const plat::TableColumnPtr&,
                                              const plat::ObjectPtr& item) {
    return plat::Value(item);
}

// Sets the cell's search text, object value and content on each call, so what a row shows does not
// depend on the cell's earlier use. An unknown column or an item that is no layer gets no view.
plat::ViewPtr LayersTreeController::viewFor(plat::OutlineView& outline, const plat::TableColumnPtr& column,
                                            const plat::ObjectPtr& item) {
    auto layer = std::dynamic_pointer_cast<Layer>(item);
    if (!layer || !column) return nullptr;
    if (column == checkboxColumn.lock()) {
        auto cell = std::dynamic_pointer_cast<OutlineCellView>(outline.makeView(kCheckboxCell, selfPtr()));
        if (!cell) return nullptr;
        cell->searchText = searchText;
        // hideLayer reads the layer back from this value, so the switch works only while the cell
        // carries it.
        cell->setObjectValue(plat::Value(item));
        for (const auto& subview : cell->subviews()) {
            auto button = std::dynamic_pointer_cast<plat::Button>(subview);
            if (!button) continue;
            // On means visible: the alternate image, the open eye, belongs to that state and the
            // hidden eye to Off.
            button->setState(layer->visible ? plat::ControlState::On : plat::ControlState::Off);
            button->setTargetAction(selfPtr(), &LayersTreeController::hideLayer);
            button->setImage(ShellResources::image("eye_hidden"));
            button->setAlternateImage(ShellResources::image("eye"));
            button->setHidden(isSketch);
        }
        return cell;
    }
    if (column == nameColumn.lock()) {
        auto cell = std::dynamic_pointer_cast<OutlineCellView>(outline.makeView(kNameCell, selfPtr()));
        if (!cell) return nullptr;
        cell->searchText = searchText;
        cell->setObjectValue(plat::Value(item));
        const std::string name = layer->name.value_or(kUnnamed);
        if (!cell->textField) return cell;
        if (auto match = outlineMatchRange(name, searchText)) {
            // The name is shown in lower case when it matches, because the range was measured on
            // the lowercased text and changing case can alter the length. "Header Icon" appears as
            // "header icon" with units 7 to 10 marked.
            plat::AttributedString marked(plat::text::lowercased(name),
                                          plat::TextAttributes::withFont(outlineHighlightFont()));
            marked.addAttributes(outlineMatchAttributes(), *match);
            cell->textField->setAttributedStringValue(marked);
        } else {
            cell->textField->setStringValue(name);
        }
        return cell;
    }
    return nullptr;
}

std::shared_ptr<plat::TableRowView> LayersTreeController::rowViewForItem(plat::OutlineView&, const plat::ObjectPtr&) {
    auto row = std::make_shared<FolderNSTableRowView>(plat::Rect());
    row->setIdentifier(std::string(kRowViewKey));
    return row;
}

// Does the work of a selection while answering whether it is allowed. Missing canvas, image view
// or panel are skipped one by one, and the answer is still true for a layer.
bool LayersTreeController::shouldSelectItem(plat::OutlineView&, const plat::ObjectPtr& item) {
    auto layer = std::dynamic_pointer_cast<Layer>(item);
    if (!layer) return false;
    layer->selected = true;
    auto canvas = projection ? projection->canvasView.lock() : nullptr;
    auto image = projection ? projection->imageView() : nullptr;
    if (image) {
        // The former layer loses its flag only if it is another one; otherwise selecting the
        // current layer again would undo the flag set just above.
        if (image->currentLayer && image->currentLayer != layer) image->currentLayer->selected = false;
        image->currentLayer = layer;
        image->choose({layer});
    }
    if (canvas) canvas->redraw();
    // The panel rebuilds its inspector only for another layer and posts the selection change.
    if (previewPanel_) previewPanel_->selectLayer(layer);
    return true;
}

void LayersTreeController::markChosen(const std::vector<LayerPtr>& layers) {
    auto outline = outlineView.lock();
    if (!outline) return;
    plat::IndexSet rows;
    for (const auto& layer : layers) {
        if (!layer) continue;
        expandParents(*outline, layer, [&outline](const plat::ObjectPtr& item) { return outline->rowForItem(item); });
        if (const long at = outline->rowForItem(layer); at >= 0) rows.insert(at);
    }
    // With no row to show, the outline's selection is emptied; otherwise the new rows replace the
    // old selection instead of extending it.
    if (rows.empty()) outline->deselectAll();
    else outline->selectRowIndexes(rows, false);
}

// Finds the layer through the sender's direct superview, so the switch must stay an immediate
// child of its cell. The flag is flipped before the image is shown again from the root, which lets
// the new picture take it into account.
void LayersTreeController::hideLayer(const plat::ObjectPtr& sender) {
    auto view = std::dynamic_pointer_cast<plat::View>(sender);
    auto* cell = view ? dynamic_cast<OutlineCellView*>(view->superview()) : nullptr;
    if (!cell) return;
    cell->searchText = searchText;
    auto layer = cell->objectValue().objectAs<Layer>();
    if (!layer) return;
    layer->visible = !layer->visible;
    if (projection) projection->showLayerImage(rootLayer());
}

}  // namespace mirelo
