#pragma once
// The library panel's tab controller: the four lists (assets, colours, fonts, layers) of the open
// design, the data they show, the tab shown and what a tab change does to the canvas, the colour
// names and brand-book marks of the project, and the search bar's filtering. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "assets/library/LibraryLists.h"
#include "assets/library/LibraryViews.h"
#include "assets/library/ORVLibraryLayersViewController.h"
#include "foundation/Bundle.h"
#include "ui/Containers.h"
#include "ui/ViewController.h"

namespace mirelo {

class LayerProjection;
class ORVLibraryController;
class ORVLibrarySearchViewController;

class ORVLibraryViewController : public plat::ViewController, public plat::TabViewDelegate {
public:
    // The tab items' identifiers, which the switch bar's buttons select.
    static constexpr const char* kAssetsItem = "Assets";
    static constexpr const char* kColorsItem = "Colors";
    static constexpr const char* kFontsItem = "Fonts";
    static constexpr const char* kLayersItem = "Layers";

    std::string className() const override { return "ORVLibraryViewController"; }
    std::shared_ptr<ORVLibraryViewController> selfPtr() {
        return std::static_pointer_cast<ORVLibraryViewController>(shared_from_this());
    }

    std::weak_ptr<plat::TabView> libraryTabView;
    std::weak_ptr<plat::TabViewItem> assetsTabViewItem, colorsTabViewItem, fontsTabViewItem,
        layersTabViewItem;
    std::shared_ptr<plat::ViewController> colorsViewController;
    std::shared_ptr<plat::ViewController> assetsViewController;
    std::shared_ptr<ORVLibraryLayersViewController> layersViewController;
    std::weak_ptr<ORVLibraryController> libraryController;
    std::shared_ptr<plat::ViewController> fontListViewController;
    std::vector<LayerPtr> assets;
    std::vector<ColorItemPtr> colors;
    std::vector<FontItemPtr> fonts;
    std::weak_ptr<LayerProjection> layerProjection;
    MireloBundleItemPtr bundleItem;
    LayerPtr rootLayer;
    LibraryColorNames namesOfColors;
    std::shared_ptr<ORVLibrarySearchViewController> searchViewController;

    LibraryState libraryState() const { return libraryState_; }
    // Every assignment, also of the state already shown, runs the state change: the search bar
    // follows, the canvas's tree mode is set and the canvas drawn again.
    void setLibraryState(LibraryState state);

    // Makes the four lists from the bundle's storyboard and nib and puts them into the tabs.
    void setupTabs(const std::shared_ptr<plat::Bundle>& bundle);
    // A design opened: every tab refilled, the Assets tab shown, no filter.
    void reload(const LayerPtr& root, const std::shared_ptr<LayerProjection>& projection,
                const MireloBundleItemPtr& design, const std::shared_ptr<CanvasPreviewPanel>& panel,
                const LibraryColorNames& names, const MireloProjectItemPtr& project);
    // The asset layers below the given layers, depth first, an asset's descendants before it.
    static void collectAssets(const std::vector<LayerPtr>& layers, std::vector<LayerPtr>& into);
    // Names the colours with a hex: the names given, else the built-in table's, else the nearest.
    void applyColorNames(const LibraryColorNames& names);
    void reloadFonts(const LibraryColorNames& names);
    // Marks the colours and fonts of the project's brand book (exact texts); clears every mark
    // first.
    void markBrandbookItems(const MireloProjectItemPtr& project);
    void setColorMode(MireloColorMode mode);
    // The plugin's colour notation, rgba when the window cannot be reached.
    MireloColorMode colorMode() const;

    // Filters the tab shown by the text; resets it to its full contents.
    void search(const std::string& text);
    void resetSearch();

    // The lists behind the tabs (none until set up, or when a list is missing).
    const LibraryListBindings& lists() const { return lists_; }

    void loadView() override;
    void willSelect(plat::TabView&, const plat::TabViewItemPtr& item) override;
    void didSelect(plat::TabView&, const plat::TabViewItemPtr& item) override;

private:
    enum class ShownTab { none, assets, colors, fonts, layers };
    ShownTab shownTab() const;
    LayerPtr rootOrEmpty() const { return rootLayer ? rootLayer : std::make_shared<Layer>(); }
    void rebuildFonts(const LibraryColorNames& names, MireloColorMode mode);
    void reloadColorsList();

    LibraryState libraryState_ = LibraryState::assets;
    LibraryListBindings lists_;
};

}  // namespace mirelo
