#pragma once
// The library panel below the viewer's preview panel: a switch bar of four tab buttons, the tab
// controller with the design's assets, colours, fonts and layers, and a search bar, each in a
// container of its own. The window's content controller makes it once, refills it for every
// design it opens, and the canvas hands it its selection. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "assets/library/LibraryLists.h"
#include "foundation/Bundle.h"
#include "ui/ViewController.h"
#include "viewer/CanvasCollaborators.h"

namespace mirelo {

class LayerProjection;
class ORVLibrarySearchViewController;
class ORVLibrarySwitchViewController;
class ORVLibraryViewController;

class ORVLibraryController : public plat::ViewController, public CanvasLibrary {
public:
    std::string className() const override { return "ORVLibraryController"; }
    std::shared_ptr<ORVLibraryController> selfPtr() {
        return std::static_pointer_cast<ORVLibraryController>(shared_from_this());
    }
    // Registers the panel's scenes of the storyboard "ORVLibrary" (again at no cost).
    static void install();

    std::weak_ptr<plat::View> librarySwitchView, libraryTabView, librarySearchView;
    std::shared_ptr<ORVLibrarySwitchViewController> librarySwitchViewController;
    std::shared_ptr<ORVLibraryViewController> libraryViewController;
    std::shared_ptr<ORVLibrarySearchViewController> librarySearchViewController;
    std::weak_ptr<LibraryContent> delegate;

    // In this order, each with the plugin bundle: the tab controller and its lists, the switch
    // bar, the search bar.
    void setupLibraryView(const std::shared_ptr<plat::Bundle>& bundle);
    void setupSwitchView(const std::shared_ptr<plat::Bundle>& bundle);
    void setupSearchView(const std::shared_ptr<plat::Bundle>& bundle);

    // The design the content controller opened: every tab refilled, Assets shown, no filter.
    // Without a root, canvas, panel, window or open design only the switch bar is reset.
    void reload(const LayerPtr& root, const std::shared_ptr<LayerProjection>& projection,
                const std::shared_ptr<CanvasPreviewPanel>& panel, const LibraryColorNames& names);
    // CanvasLibrary: the same, with the preview panel's colour names.
    void reload(const LayerPtr& root, const std::shared_ptr<LayerProjection>& projection,
                const std::shared_ptr<CanvasPreviewPanel>& panel) override;
    // The canvas selection: their rows in the Layers tab, their asset rows in the Assets tab.
    void selectLayers(const std::vector<LayerPtr>& layers) override;

    void loadView() override;
};

}  // namespace mirelo
