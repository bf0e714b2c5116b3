/*
 * Owns the panel's four tabs and the data of the open design that they list. loadView makes the
 * tab view with placeholders, setupTabs puts the real lists in, and reload fills them from a root
 * layer. The full lists stay in the members assets, colors and fonts; search shows filtered
 * copies, so resetSearch can bring everything back. A tab change passes through willSelect, which
 * drops the filter, and didSelect, which calls setLibraryState to update the search bar and the
 * canvas's tree mode.
 */
#include "assets/library/ORVLibraryViewController.h"

#include <algorithm>

#include "assets/library/ORVLibraryController.h"
#include "assets/library/ORVLibrarySearchViewController.h"
#include "foundation/Text.h"
#include "model/Brandbook.h"
#include "utilities/ColorUtils.h"
#include "viewer/LayerProjection.h"

namespace mirelo {

namespace {

// The filter's rule: the lowered name holds the lowered text; no name, no match.
bool libraryNameMatches(const std::optional<std::string>& name, const std::string& loweredText) {
    // Only the name is lowered here, so the caller must pass text already lowered: "Hero Logo"
    // matches "logo" but would not match "Logo". Empty text matches whatever has a name.
    return name && plat::text::lowercased(*name).find(loweredText) != std::string::npos;
}

std::shared_ptr<plat::ViewController> librarySceneController(const std::string& scene) {
    auto board = plat::Storyboard::named(kLibraryStoryboardName);
    auto controller = board ? board->instantiate<plat::ViewController>(scene) : nullptr;
    // Asking for the view loads it now, so that the outlets exist when setupTabs binds the lists
    // and loads the images.
    if (controller) controller->view();
    return controller;
}

}  // namespace

void ORVLibraryViewController::loadView() {
    auto tabs = std::make_shared<ORVLibraryTabView>(plat::Rect(0, 0, 280, 300));
    std::weak_ptr<plat::TabViewItem>* outlets[] = {&assetsTabViewItem, &colorsTabViewItem, &fontsTabViewItem,
                                                   &layersTabViewItem};
    const char* identifiers[] = {kAssetsItem, kColorsItem, kFontsItem, kLayersItem};
    for (std::size_t i = 0; i < 4; ++i) {
        auto item = std::make_shared<plat::TabViewItem>(plat::Value(std::string(identifiers[i])));
        item->setLabel(identifiers[i]);
        item->setView(std::make_shared<ORVLibraryPlaceholderView>(plat::Rect(0, 0, 280, 300)));
        tabs->addTabViewItem(item);
        *outlets[i] = item;
    }
    // Set after the items are in, so a selection made while adding them does not reach willSelect
    // and didSelect before the tabs are complete.
    tabs->setDelegate(std::static_pointer_cast<plat::TabViewDelegate>(selfPtr()));
    libraryTabView = tabs;
    setView(tabs);
}

// Needs loadView to have run, since the tab items are reached through weak outlets it fills. The
// controllers and their views come first, because bindLibraryLists works on them.
void ORVLibraryViewController::setupTabs(const std::shared_ptr<plat::Bundle>& bundle) {
    fontListViewController = makeLibraryFontList(bundle);
    if (fontListViewController) fontListViewController->view();
    colorsViewController = librarySceneController(kLibraryColorsScene);
    assetsViewController = librarySceneController(kLibraryAssetsScene);
    // A scene of another class gives null here, and the Layers tab then keeps its placeholder, as
    // does a tab whose controller could not be made.
    layersViewController = std::dynamic_pointer_cast<ORVLibraryLayersViewController>(
        librarySceneController(kLibraryLayersScene));
    if (layersViewController) layersViewController->loadImages(bundle);
    lists_ = bindLibraryLists(assetsViewController, colorsViewController, fontListViewController);
    const std::pair<std::weak_ptr<plat::TabViewItem>*, std::shared_ptr<plat::ViewController>> tabs[] = {
        {&colorsTabViewItem, colorsViewController},
        {&layersTabViewItem, layersViewController},
        {&assetsTabViewItem, assetsViewController},
        {&fontsTabViewItem, fontListViewController}};
    for (const auto& [outlet, controller] : tabs) {
        auto item = outlet->lock();
        if (item && controller) item->setView(controller->view());
    }
    // The item shown since the tabs were made gets its list in place of the placeholder.
    auto tabView = libraryTabView.lock();
    auto shown = tabView ? tabView->selectedTabViewItem() : nullptr;
    auto list = shown ? shown->view() : nullptr;
    if (list && list->superviewPtr() != tabView) {
        // Loops over a copy, because removing a view changes the tab view's own list of subviews.
        // The tab view is not null here: without it there would be no list.
        for (const auto& old : std::vector<plat::ViewPtr>(tabView->subviews())) old->removeFromSuperview();
        list->setFrame(tabView->bounds());
        list->setAutoresizingMask(plat::AutoresizingMask::WidthSizable |
                                  plat::AutoresizingMask::HeightSizable);
        tabView->addSubview(list);
    }
}

// ---- state ----------------------------------------------------------------------------------

void ORVLibraryViewController::setLibraryState(LibraryState state) {
    libraryState_ = state;
    // The search bar is updated even with no canvas yet; the early return below skips just the
    // drawing.
    if (searchViewController) {
        searchViewController->libraryState = state;
        searchViewController->applyState();
    }
    auto projection = layerProjection.lock();
    if (!projection) return;
    switch (state) {
        // Assets draws the canvas again even when it is already in asset mode, unlike Colors and
        // Fonts.
        case LibraryState::assets:
            projection->treeMode = std::string(layerkeys::kAssetMode);
            break;
        case LibraryState::colors:
        case LibraryState::fonts:
            // Neither tab has a tree of its own: an asset canvas stays as it is drawn.
            if (projection->treeMode == layerkeys::kAssetMode) return;
            // Reached when coming from Layers: the canvas goes back to asset mode and is drawn
            // again after the switch.
            projection->treeMode = std::string(layerkeys::kAssetMode);
            break;
        case LibraryState::layers:
            projection->treeMode = std::string(layerkeys::kLayerMode);
            break;
    }
    if (rootLayer) projection->showLayerImage(rootLayer);
}

// Runs before the selection moves, so resetSearch works on the tab being left. Once the new tab is
// selected, the old one's filter would no longer be reached.
void ORVLibraryViewController::willSelect(plat::TabView&, const plat::TabViewItemPtr&) { resetSearch(); }

void ORVLibraryViewController::didSelect(plat::TabView&, const plat::TabViewItemPtr& item) {
    // With a null item ruled out, an expired outlet, which locks to null, cannot match in the
    // comparisons below.
    if (!item) return;
    // The layers list appears with its tab (and takes over the canvas selection then).
    if (layersViewController) {
        const bool shown = item == layersTabViewItem.lock();
        // Told only when the state really changes, so choosing the Layers tab twice does not make
        // the list take over the canvas selection a second time.
        if (shown != layersViewController->isAppeared()) {
            if (shown)
                layersViewController->notifyAppear();
            else
                layersViewController->notifyDisappear();
        }
    }
    if (item == assetsTabViewItem.lock())
        setLibraryState(LibraryState::assets);
    else if (item == colorsTabViewItem.lock())
        setLibraryState(LibraryState::colors);
    else if (item == fontsTabViewItem.lock())
        setLibraryState(LibraryState::fonts);
    else if (item == layersTabViewItem.lock())
        setLibraryState(LibraryState::layers);
}

// Asks the tab view itself instead of libraryState_, so the answer follows the selection even
// while a change is under way. The null check keeps an expired outlet from passing for the
// selected tab.
ORVLibraryViewController::ShownTab ORVLibraryViewController::shownTab() const {
    auto tabs = libraryTabView.lock();
    auto item = tabs ? tabs->selectedTabViewItem() : nullptr;
    if (!item) return ShownTab::none;
    if (item == assetsTabViewItem.lock()) return ShownTab::assets;
    if (item == colorsTabViewItem.lock()) return ShownTab::colors;
    if (item == fontsTabViewItem.lock()) return ShownTab::fonts;
    if (item == layersTabViewItem.lock()) return ShownTab::layers;
    return ShownTab::none;
}

// Asked anew on each call rather than stored; a missing container, delegate or mode gives rgba.
MireloColorMode ORVLibraryViewController::colorMode() const {
    auto container = libraryController.lock();
    auto content = container ? container->delegate.lock() : nullptr;
    auto mode = content ? content->libraryColorMode() : std::nullopt;
    return mode.value_or(MireloColorMode::rgba);
}

// ---- opening a design -----------------------------------------------------------------------

void ORVLibraryViewController::collectAssets(const std::vector<LayerPtr>& layers,
                                             std::vector<LayerPtr>& into) {
    // Post-order without recursion: a design's tree may be deeper than the stack.
    struct Visit {
        // Points into the tree's own vectors, so the tree must not change during the walk.
        const std::vector<LayerPtr>* siblings;
        // Index of the sibling whose subtree is being walked; it moves on once that subtree is
        // done.
        std::size_t next;
    };
    std::vector<Visit> stack{{&layers, 0}};
    while (!stack.empty()) {
        Visit& top = stack.back();
        // A used-up list means that the layer owning it is finished, and the parent's frame still
        // points at that layer. For a group G with children A and B, all assets, A is added first,
        // then B, then G. The outermost list has no owner in the stack, so the walk ends there.
        if (top.next == top.siblings->size()) {
            stack.pop_back();
            if (stack.empty()) break;
            const LayerPtr& finished = (*stack.back().siblings)[stack.back().next++];
            if (finished->isAsset()) into.push_back(finished);
            continue;
        }
        const LayerPtr& layer = (*top.siblings)[top.next];
        if (!layer) {
            // A null entry is stepped over here, as it has no children to push and would be
            // dereferenced when finished.
            ++top.next;
            continue;
        }
        // A leaf pushes its empty list too and is finished on the next turn, so leaves and groups
        // share one path. The push may move the stack's storage, so top must not be used after it.
        stack.push_back({&layer->layers, 0});
    }
}

void ORVLibraryViewController::reload(const LayerPtr& root,
                                      const std::shared_ptr<LayerProjection>& projection,
                                      const MireloBundleItemPtr& design,
                                      const std::shared_ptr<CanvasPreviewPanel>& panel,
                                      const LibraryColorNames& names, const MireloProjectItemPtr& project) {
    if (layersViewController) {
        // Loads the view if needed; before that the column outlet is empty.
        layersViewController->view();
        if (auto column = layersViewController->visibleColumn.lock()) {
            const bool photoshop = root && root->source && *root->source == layerkeys::kPhotoshop;
            // The minimum goes first, as it would otherwise hold the column wider than the 0 set
            // for designs not from Photoshop.
            column->setMinWidth(0);
            column->setWidth(photoshop ? 25 : 0);
            column->setHidden(!photoshop);
        }
    }
    // Still the previous design's canvas: the state change draws it in asset mode.
    setLibraryState(LibraryState::assets);
    // Comes before the members change, so that the willSelect and didSelect calls it may cause
    // still find the previous design's data whole.
    if (auto tabs = libraryTabView.lock())
        if (auto item = assetsTabViewItem.lock()) tabs->selectTabViewItem(item);

    rootLayer = root;
    layerProjection = projection;
    if (layersViewController) {
        layersViewController->layerProjection = projection;
        layersViewController->previewPanelController = panel;
        layersViewController->rootLayer = root;
    }
    if (lists_.assets) lists_.assets->setCanvas(projection, panel, root);

    // collectAssets appends, so the former design's assets must go first. It starts from the
    // root's children: the root itself is not listed.
    assets.clear();
    if (root) collectAssets(root->layers, assets);
    colors = root ? root->colors() : std::vector<ColorItemPtr>{};
    bundleItem = design;

    // The layers list has its new root by now; empty text drops the former filter and shows the
    // whole tree.
    if (layersViewController) layersViewController->search("");
    if (lists_.assets) lists_.assets->reload(assets, bundleItem, rootLayer);
    // Kept for setColorMode, which builds the fonts again without being given names.
    namesOfColors = names;
    applyColorNames(names);
    rebuildFonts(names, colorMode());
    // Last, because it marks the colour and font items themselves, and the fonts have only just
    // been made by rebuildFonts.
    if (project) markBrandbookItems(project);
}

// ---- colours and fonts ----------------------------------------------------------------------

void ORVLibraryViewController::reloadColorsList() {
    // Hands over the full list, so a filter shown in the Colors tab ends with this call.
    if (lists_.colors) lists_.colors->reload(colors, rootLayer, colorMode());
}

void ORVLibraryViewController::applyColorNames(const LibraryColorNames& names) {
    for (const auto& color : colors) {
        if (!color || !color->hex) continue;
        const std::string& hex = *color->hex;
        // A name given for this hex wins, then an exact named colour, then the nearest one. When
        // none is found the item keeps the name it had.
        if (auto given = names.find(hex); given != names.end())
            color->name = given->second;
        else if (auto named = ColorUtils::namedColors().nameForKey(hex))
            color->name = *named;
        else if (auto nearest = ColorUtils::colorName(hex))
            color->name = *nearest;
    }
    reloadColorsList();
}

void ORVLibraryViewController::rebuildFonts(const LibraryColorNames& names, MireloColorMode mode) {
    if (!rootLayer) return;
    // The fonts list both gathers the fonts and shows them, so without it the member is emptied
    // and nothing is drawn.
    fonts = lists_.fonts ? lists_.fonts->fontList(rootLayer, names, mode) : std::vector<FontItemPtr>{};
    if (!lists_.fonts) return;
    lists_.fonts->setLayerProjection(layerProjection.lock());
    lists_.fonts->showNodes(fonts);
}

void ORVLibraryViewController::reloadFonts(const LibraryColorNames& names) {
    rebuildFonts(names, colorMode());
}

// Clears the flags before comparing, so a null project or one without a brandbook leaves the items
// unmarked instead of keeping an earlier project's marks.
void ORVLibraryViewController::markBrandbookItems(const MireloProjectItemPtr& project) {
    for (const auto& color : colors)
        if (color) color->isBrandbook = false;
    for (const auto& font : fonts)
        if (font) font->isBrandbook = false;
    auto brandbook = project ? project->projectBrandbook.get() : nullptr;
    if (brandbook) {
        for (const auto& color : colors) {
            if (!color || !color->hex) continue;
            // Hex strings are compared as written, so "FF0000" and "ff0000" count as different
            // colours.
            color->isBrandbook = std::any_of(
                brandbook->colors.begin(), brandbook->colors.end(),
                [&](const auto& brand) { return brand && brand->hex && *brand->hex == *color->hex; });
        }
        for (const auto& font : fonts) {
            if (!font || !font->postScriptName) continue;
            font->isBrandbook =
                std::any_of(brandbook->fonts.begin(), brandbook->fonts.end(), [&](const auto& brand) {
                    return brand && brand->postScriptName && *brand->postScriptName == *font->postScriptName;
                });
        }
    }
    // The flags sit on items the lists share, so showing them takes a reload and no new gathering.
    reloadColorsList();
    if (lists_.fonts) lists_.fonts->reloadOutline();
}

void ORVLibraryViewController::setColorMode(MireloColorMode mode) {
    if (lists_.colors) lists_.colors->setColorMode(mode);
    // Passes the new mode on directly instead of calling colorMode(), whose answer comes from the
    // container's delegate and need not have changed yet.
    rebuildFonts(namesOfColors, mode);
}

// ---- filtering ------------------------------------------------------------------------------

void ORVLibraryViewController::search(const std::string& text) {
    // Filtering starts from the full members, not from the last result, so shortening "logo" to
    // "lo" brings back items that had dropped out. Matches keep their order.
    const std::string lowered = plat::text::lowercased(text);
    switch (shownTab()) {
        case ShownTab::none:
            return;
        case ShownTab::assets: {
            if (!bundleItem) return;
            std::vector<LayerPtr> shown;
            for (const auto& layer : assets)
                if (layer && libraryNameMatches(layer->name, lowered)) shown.push_back(layer);
            if (lists_.assets) lists_.assets->reload(shown, bundleItem, rootOrEmpty());
            return;
        }
        case ShownTab::colors: {
            std::vector<ColorItemPtr> shown;
            // Colours are found by the name applyColorNames gave them, not by their hex; fonts
            // below go by title.
            for (const auto& color : colors)
                if (color && libraryNameMatches(color->name, lowered)) shown.push_back(color);
            if (lists_.colors) lists_.colors->reload(shown, rootLayer, colorMode());
            return;
        }
        case ShownTab::fonts: {
            std::vector<FontItemPtr> shown;
            for (const auto& font : fonts)
                if (font && libraryNameMatches(font->title, lowered)) shown.push_back(font);
            if (lists_.fonts) lists_.fonts->showNodes(shown);
            return;
        }
        case ShownTab::layers:
            // The layers list gets the text as typed and does its own matching, as it also marks
            // the match in the names.
            if (layersViewController) layersViewController->search(text);
            return;
    }
}

void ORVLibraryViewController::resetSearch() {
    const ShownTab tab = shownTab();
    // Before a design is opened there is nothing to restore, so the tab changes made until then
    // stop here. The search field is not touched; applyState empties it.
    if (tab == ShownTab::none || !bundleItem) return;
    switch (tab) {
        case ShownTab::none:
            return;
        case ShownTab::assets:
            if (lists_.assets) lists_.assets->reload(assets, bundleItem, rootOrEmpty());
            return;
        case ShownTab::colors:
            reloadColorsList();
            return;
        case ShownTab::fonts:
            if (lists_.fonts) lists_.fonts->showNodes(fonts);
            return;
        case ShownTab::layers:
            if (layersViewController) layersViewController->search("");
            return;
    }
}

}  // namespace mirelo
