/*
 * Connects the library panel's list interfaces to the view controllers made for its tabs. A
 * controller that implements its interface is used directly; a FontListViewController does not, so
 * it is wrapped in an adapter that forwards to it. The adapter holds the controller weakly, so
 * once the controller is gone its calls on the list do nothing.
 */
#include "assets/library/LibraryLists.h"

#include "assets/library/FontListDataSource.h"
#include "assets/library/FontListViewController.h"
#include "assets/library/LibraryViews.h"

namespace mirelo {

namespace {

// The font list of the Fonts tab behind the panel's interface. The tab controller owns the list.
class FontListBinding : public LibraryFontList {
public:
    explicit FontListBinding(const std::shared_ptr<FontListViewController>& list) : list_(list) {}
    std::vector<FontItemPtr> fontList(const LayerPtr& root, const LibraryColorNames& names,
                                      MireloColorMode mode) override {
        // Without a root layer there are no fonts to read, and the list is empty. This call does
        // not touch the controller, so it works even after that is gone.
        if (!root) return {};
        return FontListDataSource(root, names, mode).fontList(root->fonts());
    }
    void setLayerProjection(const std::shared_ptr<LayerProjection>& projection) override {
        if (auto list = list_.lock()) list->layerProjection = projection;
    }
    void showNodes(const std::vector<FontItemPtr>& nodes) override {
        // The nodes are replaced before the reload, since the outline takes its rows from the
        // controller that holds them.
        if (auto list = list_.lock()) list->nodes = nodes;
        reloadOutline();
    }
    void reloadOutline() override {
        // Locked into a local so the controller stays alive until the outline has reloaded. Either
        // pointer being empty ends the call quietly.
        auto list = list_.lock();
        if (auto outline = list ? list->fontsOutlineView.lock() : nullptr) outline->reloadData();
    }

private:
    std::weak_ptr<FontListViewController> list_;
};

}  // namespace

std::shared_ptr<plat::ViewController> makeLibraryFontList(const std::shared_ptr<plat::Bundle>& bundle) {
    // A controller registered as the interface file "FontListViewController" takes the list's
    // place (the panel's tests record with one).
    if (auto board = plat::Storyboard::named(kLibraryFontListNib))
        return std::dynamic_pointer_cast<plat::ViewController>(board->instantiateInitialController());
    return FontListViewController::make(bundle);
}

// A null or unsuitable controller fails its cast and leaves that member null, so callers must test
// each one before use.
LibraryListBindings bindLibraryLists(const std::shared_ptr<plat::ViewController>& assets,
                                     const std::shared_ptr<plat::ViewController>& colors,
                                     const std::shared_ptr<plat::ViewController>& fonts) {
    LibraryListBindings bound;
    bound.assets = std::dynamic_pointer_cast<LibraryAssetsList>(assets);
    bound.colors = std::dynamic_pointer_cast<LibraryColorsList>(colors);
    bound.fonts = std::dynamic_pointer_cast<LibraryFontList>(fonts);
    // Only a controller that is not itself a LibraryFontList is wrapped, so a replacement that
    // implements the interface gets the calls directly.
    if (!bound.fonts)
        if (auto list = std::dynamic_pointer_cast<FontListViewController>(fonts))
            bound.fonts = std::make_shared<FontListBinding>(list);
    return bound;
}

}  // namespace mirelo
