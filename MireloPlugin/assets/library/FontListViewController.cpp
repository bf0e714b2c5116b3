/*
 * Builds the Fonts tab in code and runs it. Three nib builders make the outline and its two kinds
 * of cell, and the controller feeds the outline as its data source and delegate. The outline's
 * items are the model objects themselves: a FontItem is a header, a FontListStyleItem a row below
 * it, and dynamic casts tell them apart. viewFor picks the cell, whose present() fills the labels.
 * Mouse movement sends the layers behind the hovered item to the projection's image view, and a
 * click opens or closes an item. The nibs must be registered before the view or a cell is loaded.
 */
#include "assets/library/FontListViewController.h"

#include "assets/library/LibraryViews.h"
#include "dispatch/Dispatch.h"
#include "ui/Containers.h"

namespace mirelo {

namespace {

constexpr double kFontListWidth = 260, kFontListHeight = 400;
constexpr const char* kFontListColumn = "FontListColumn";

// The outline deals in plat::Object, which NodeChildren is not derived from as far as the type
// system can tell here. The dynamic cast crosses from one base of the row to the other, and gives
// null for a child that is no Object.
plat::ObjectPtr fontListRow(const NodeChildrenPtr& child) {
    return std::dynamic_pointer_cast<plat::Object>(child);
}

std::shared_ptr<plat::TextField> fontListLabel(plat::View& cell, const plat::Rect& frame, double size,
                                               bool bold = false) {
    auto label = plat::TextField::label("", frame);
    label->setFont(bold ? plat::Font::boldSystemFont(size) : plat::Font::systemFont(size));
    cell.addSubview(label);
    return label;
}

std::vector<plat::ObjectPtr> loadFontListHeaderCell(const plat::ObjectPtr&) {
    auto cell = std::make_shared<FontListHeaderCell>(
        plat::Rect(0, 0, kFontListWidth, FontListViewController::kHeaderRowHeight));
    // With a flipped cell, the y values of the frames below count down from the top edge.
    cell->setFlipped(true);
    auto title = fontListLabel(*cell, plat::Rect(8, 9, 190, 16), 12, true);
    auto count = fontListLabel(*cell, plat::Rect(200, 9, 30, 16), 11);
    count->setTextColor(plat::Color::gray());
    // A corner radius of 6 on a 12 by 12 view makes a round dot. The layer is asked for first
    // because the colour and radius are set on it.
    auto brand = std::make_shared<plat::View>(plat::Rect(236, 11, 12, 12));
    brand->setWantsLayer(true);
    brand->layer()->backgroundColor = plat::Color::rgb(0.098, 0.643, 0.727);
    brand->layer()->cornerRadius = 6;
    cell->addSubview(brand);
    // The title takes the row's width, the count and the brand mark keep to its right edge.
    title->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
    for (const plat::ViewPtr& v : {plat::ViewPtr(count), plat::ViewPtr(brand)})
        v->setAutoresizingMask(plat::AutoresizingMask::MinXMargin);
    cell->textField = title;
    cell->titleLabel = title;
    cell->countLabel = count;
    cell->brandView = brand;
    return {cell};
}

std::vector<plat::ObjectPtr> loadFontListItemCell(const plat::ObjectPtr&) {
    auto cell = std::make_shared<FontListItemCell>(
        plat::Rect(0, 0, kFontListWidth, FontListViewController::kNamedStyleRowHeight));
    // Flipped, so the lines stack downwards: colour text at y 6, colour name at 22, style name at
    // 38.
    cell->setFlipped(true);
    auto sample = fontListLabel(*cell, plat::Rect(24, 8, 32, 28), 20);
    auto rgba = fontListLabel(*cell, plat::Rect(62, 6, 130, 15), 11);
    auto name = fontListLabel(*cell, plat::Rect(62, 22, 130, 15), 10);
    name->setTextColor(plat::Color::gray());
    auto size = fontListLabel(*cell, plat::Rect(196, 6, 40, 15), 11);
    auto align = std::make_shared<plat::ImageView>(plat::Rect(240, 6, 16, 16));
    cell->addSubview(align);
    auto styleName = fontListLabel(*cell, plat::Rect(62, 38, 190, 15), 10);
    styleName->setTextColor(plat::Color::gray());
    // At the built width of 260, the colour text spans 62 to 192, the size 196 to 236 and the
    // picture 240 to 256. In a wider cell the texts take up the extra width while size and picture
    // move with the right edge, so the columns keep their gaps.
    for (const plat::ViewPtr& v : {plat::ViewPtr(rgba), plat::ViewPtr(name), plat::ViewPtr(styleName)})
        v->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
    for (const plat::ViewPtr& v : {plat::ViewPtr(size), plat::ViewPtr(align)})
        v->setAutoresizingMask(plat::AutoresizingMask::MinXMargin);
    // The colour text and the picture are each reachable through two outlets; both name the same
    // view.
    cell->textField = rgba;
    cell->imageView = align;
    cell->sampleLabel = sample;
    cell->rgbaLabel = rgba;
    cell->colorNameLabel = name;
    cell->sizeLabel = size;
    cell->alignImageView = align;
    cell->textStyleNameLabel = styleName;
    return {cell};
}

std::vector<plat::ObjectPtr> loadFontListView(const plat::ObjectPtr& owner) {
    auto controller = std::dynamic_pointer_cast<FontListViewController>(owner);
    // An owner of another class gets an empty list and no view is built.
    if (!controller) return {};
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, kFontListWidth, kFontListHeight));
    auto scroll = std::make_shared<plat::ScrollView>(root->bounds());
    scroll->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    scroll->setHasVerticalScroller(true);
    auto outline = std::make_shared<ORVLibraryOutlineView>(plat::Rect(0, 0, kFontListWidth, 0));
    auto column = std::make_shared<plat::TableColumn>(kFontListColumn);
    column->setWidth(kFontListWidth);
    outline->addTableColumn(column);
    // The controller plays both roles, and the casts pick the interface each setter expects.
    outline->setDataSource(std::static_pointer_cast<plat::OutlineViewDataSource>(controller));
    outline->setDelegate(std::static_pointer_cast<plat::OutlineViewDelegate>(controller));
    outline->setTargetAction(controller, &FontListViewController::actionOutlineViewClicked);
    scroll->setDocumentView(outline);
    root->addSubview(scroll);
    controller->setView(root);
    // viewDidLoad registers the cell factories on this outline and skips that step when the outlet
    // is empty, so the rows depend on this assignment.
    controller->fontsOutlineView = outline;
    return {root};
}

// Runs the registration while the program's globals are initialised, so the nibs can be there
// before the first controller is made. The comma expression only supplies a value to initialise
// the constant with.
const bool gFontListNibsRegistered = (registerFontListNibs(), true);

}  // namespace

void registerFontListNibs() {
    // Local to the function so that it is ready at the first call, even one made during the
    // initialisation of globals.
    static plat::OnceFlag flag;
    plat::once(flag, [] {
        plat::Nib::registerNib(FontListViewController::kNibName, loadFontListView);
        plat::Nib::registerNib(FontListHeaderCell::kIdentifier, loadFontListHeaderCell);
        plat::Nib::registerNib(FontListItemCell::kIdentifier, loadFontListItemCell);
    });
}

// ---- cells ------------------------------------------------------------------------------------

void FontListHeaderCell::present(const FontItem& font) {
    // The outlets are weak, so a view that is gone or was never connected is skipped.
    if (auto label = titleLabel.lock()) label->setStringValue(font.title.value_or(""));
    if (auto label = countLabel.lock()) label->setStringValue(font.count());
    if (auto brand = brandView.lock()) brand->setHidden(!font.isBrandbook);
}

void FontListItemCell::present(const FontListStyleItem& style) {
    // Each label is written even when its value is missing. A cell presented a second time then
    // shows nothing left over from its earlier row.
    if (auto label = sampleLabel.lock()) {
        if (auto sample = style.attributed())
            label->setAttributedStringValue(*sample);
        else
            label->setStringValue("");
    }
    if (auto label = rgbaLabel.lock()) label->setStringValue(style.rgba().value_or(""));
    if (auto label = colorNameLabel.lock()) label->setStringValue(style.colorName().value_or(""));
    if (auto label = sizeLabel.lock()) label->setStringValue(style.size().value_or(""));
    if (auto image = alignImageView.lock()) image->setImage(style.alignImage());
    if (auto label = textStyleNameLabel.lock()) {
        label->setStringValue(style.textStyleName.value_or(""));
        // Set in both directions, so the label comes back when a cell goes from an unnamed style
        // to a named one.
        label->setHidden(!style.textStyleName);
    }
}

// ---- controller -------------------------------------------------------------------------------

FontListViewController::FontListViewController(std::string nibName, std::shared_ptr<plat::Bundle> bundle)
    : plat::ViewController(std::move(nibName)), bundle(bundle ? std::move(bundle) : plat::Bundle::main()) {
    // Does nothing if the registration has already run; it covers a controller constructed before
    // the constant above is initialised.
    registerFontListNibs();
}

void FontListViewController::viewDidLoad() {
    plat::ViewController::viewDidLoad();
    if (auto outline = fontsOutlineView.lock()) {
        for (const char* identifier : {FontListHeaderCell::kIdentifier, FontListItemCell::kIdentifier}) {
            // The identifier is captured by value. It points to a class constant, so the factory
            // may be called long after this loop has ended.
            outline->registerViewFactory(identifier, [identifier]() -> plat::ViewPtr {
                // The cell builders ignore their owner, so none is passed.
                auto objects = plat::Nib::instantiate(identifier, nullptr);
                if (!objects) return nullptr;
                // The first view among the nib's objects is the cell; a nib without one gives
                // null.
                for (const auto& object : *objects)
                    if (auto view = std::dynamic_pointer_cast<plat::View>(object)) return view;
                return nullptr;
            });
        }
    }
    auto root = view();
    // Reports mouse movement over the whole root view, whether or not the window is active. The
    // controller is handed over as a weak pointer, so its own view is not made to keep it alive.
    trackingArea = std::make_shared<plat::TrackingArea>(
        root->bounds(), plat::TrackingOptions::MouseMoved | plat::TrackingOptions::ActiveAlways,
        weak_from_this());
    root->addTrackingArea(trackingArea);
}

void FontListViewController::highlightLayers(const std::vector<LayerPtr>& layers) {
    // The projection is held weakly; once it or its image view is gone, highlighting quietly does
    // nothing.
    auto projection = layerProjection.lock();
    auto imageView = projection ? projection->imageView() : nullptr;
    if (!imageView) return;
    // The new list replaces the old one, so passing an empty list clears the highlight. Assigning
    // the field does not redraw by itself, hence the request after it.
    imageView->highlightedLayers = layers;
    imageView->setNeedsDisplay(true);
}

void FontListViewController::mouseMoved(const plat::Event& event) {
    auto outline = fontsOutlineView.lock();
    if (!outline) return highlightLayers({});
    // The event's position is in window coordinates and must be converted to the outline's own
    // before a row can be looked up.
    const long row = outline->rowAtPoint(outline->convertPointFromWindow(event.locationInWindow()));
    // A negative row means that the mouse is over no row; the item is then null, both casts fail
    // and the highlight is cleared at the end.
    const auto item = row >= 0 ? outline->itemAtRow(row) : nullptr;
    // A style row highlights the single layer it was made from, a header every layer collected for
    // its font.
    if (auto style = std::dynamic_pointer_cast<FontListStyleItem>(item))
        return highlightLayers({style->layerRef});
    if (auto font = std::dynamic_pointer_cast<FontItem>(item)) return highlightLayers(font->childrenLayers);
    highlightLayers({});
}

void FontListViewController::actionOutlineViewClicked(const plat::ObjectPtr&) {
    auto outline = fontsOutlineView.lock();
    if (!outline) return;
    // toggleItem ignores null, so a click that yields no item changes nothing.
    toggleItem(outline->itemAtRow(outline->clickedRow()));
}

void FontListViewController::toggleItem(const plat::ObjectPtr& item) {
    auto outline = fontsOutlineView.lock();
    if (!outline || !item) return;
    // The outline is asked for the current state; the controller keeps no copy that could fall out
    // of step.
    if (outline->isItemExpanded(item))
        outline->collapseItem(item, true);
    else
        outline->expandItem(item, true);
}

long FontListViewController::numberOfChildren(plat::OutlineView&, const plat::ObjectPtr& item) {
    // A null item stands for the invisible root, whose children are the font headers.
    if (!item) return long(nodes.size());
    // An item that is not a Node counts as a leaf.
    if (auto* node = dynamic_cast<Node*>(item.get())) return long(node->nodeChildren().size());
    return 0;
}

plat::ObjectPtr FontListViewController::child(plat::OutlineView&, long index, const plat::ObjectPtr& item) {
    // Checked before the casts to an unsigned type below. An index past the end gives null as
    // well, instead of reading outside the list.
    if (index < 0) return nullptr;
    if (!item)
        return std::size_t(index) < nodes.size() ? plat::ObjectPtr(nodes[std::size_t(index)]) : nullptr;
    if (auto* node = dynamic_cast<Node*>(item.get())) {
        const auto& children = node->nodeChildren();
        if (std::size_t(index) < children.size()) return fontListRow(children[std::size_t(index)]);
    }
    return nullptr;
}

bool FontListViewController::isItemExpandable(plat::OutlineView&, const plat::ObjectPtr& item) {
    // dynamic_cast of a null pointer gives null, so a null item is simply not expandable.
    auto* node = dynamic_cast<Node*>(item.get());
    return node && !node->nodeChildren().empty();
}

plat::Value FontListViewController::objectValue(plat::OutlineView&, const plat::TableColumnPtr&,
                                                const plat::ObjectPtr& item) {
    // The value is the model object itself; the visible texts are set by present() in viewFor.
    return item ? plat::Value(item) : plat::Value();
}

plat::ViewPtr FontListViewController::viewFor(plat::OutlineView& outline, const plat::TableColumnPtr&,
                                              const plat::ObjectPtr& item) {
    if (auto font = std::dynamic_pointer_cast<FontItem>(item)) {
        // The identifier leads to the factory registered in viewDidLoad. If no cell of the
        // expected class comes back, the result is null and nothing is presented.
        auto cell = std::dynamic_pointer_cast<FontListHeaderCell>(
            outline.makeView(FontListHeaderCell::kIdentifier, self()));
        if (cell) cell->present(*font);
        return cell;
    }
    if (auto style = std::dynamic_pointer_cast<FontListStyleItem>(item)) {
        auto cell = std::dynamic_pointer_cast<FontListItemCell>(
            outline.makeView(FontListItemCell::kIdentifier, self()));
        if (cell) cell->present(*style);
        return cell;
    }
    return nullptr;
}

std::optional<double> FontListViewController::heightOfRowByItem(plat::OutlineView&,
                                                                const plat::ObjectPtr& item) {
    // Follows the same condition as FontListItemCell::present, which hides the style name's label
    // when there is no name. The two must change together, or a row would be too short for its
    // label or keep an empty line.
    if (auto style = std::dynamic_pointer_cast<FontListStyleItem>(item))
        return style->textStyleName ? kNamedStyleRowHeight : kStyleRowHeight;
    return kHeaderRowHeight;
}

}  // namespace mirelo
