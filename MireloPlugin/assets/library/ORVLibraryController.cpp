/*
 * Builds the library panel from three stacked containers and fills each with a child controller
 * taken from the storyboard. install registers the scenes, loadView makes the containers, and the
 * setup methods then instantiate the children and pin their views. setupLibraryView must come
 * first, because the switch bar and the search bar are both linked to the tab controller it
 * creates. After that, reload passes an opened design down to the tabs, and selectLayers sends the
 * canvas selection to the list of the current tab.
 */
#include "assets/library/ORVLibraryController.h"

#include "assets/library/LibraryViews.h"
#include "assets/library/ORVLibraryLayersViewController.h"
#include "assets/library/ORVLibrarySearchViewController.h"
#include "assets/library/ORVLibrarySwitchViewController.h"
#include "assets/library/ORVLibraryViewController.h"
#include "foundation/Log.h"
#include "viewer/LayerProjection.h"
#include "viewer/PreviewPanelController.h"

namespace mirelo {

namespace {

constexpr double kLibraryWidth = 280, kLibraryHeight = 400, kLibraryBarHeight = 40;

// Gives null when either the storyboard or the scene is missing. The setup methods then return
// early and leave their member null, which is why reload and selectLayers test those members
// before use.
template <class T>
std::shared_ptr<T> libraryScene(const std::string& scene) {
    auto board = plat::Storyboard::named(kLibraryStoryboardName);
    auto controller = board ? board->instantiate<T>(scene) : nullptr;
    // The panel cannot work without its scenes: a missing one is a packaging error, said once.
    if (!controller) plat::log("ORVLibrary: no scene " + scene);
    return controller;
}

}  // namespace

// Must run before the setup methods ask for these scenes. The closures build a new controller for
// each instantiation, so two panels do not share children. The colours scene is not in this list
// because it registers itself when the library loads.
void ORVLibraryController::install() {
    plat::Storyboard::registerController(kLibraryStoryboardName, kLibraryControllerScene,
                                         [] { return std::make_shared<ORVLibraryController>(); });
    plat::Storyboard::registerController(kLibraryStoryboardName, kLibraryViewControllerScene,
                                         [] { return std::make_shared<ORVLibraryViewController>(); });
    plat::Storyboard::registerController(kLibraryStoryboardName, kLibrarySwitchScene,
                                         [] { return std::make_shared<ORVLibrarySwitchViewController>(); });
    plat::Storyboard::registerController(kLibraryStoryboardName, kLibrarySearchScene,
                                         [] { return std::make_shared<ORVLibrarySearchViewController>(); });
    plat::Storyboard::registerController(kLibraryStoryboardName, kLibraryLayersScene,
                                         [] { return std::make_shared<ORVLibraryLayersViewController>(); });
}

void ORVLibraryController::loadView() {
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, kLibraryWidth, kLibraryHeight));
    using M = unsigned;
    const M width = plat::AutoresizingMask::WidthSizable;
    // The boxes are stacked from the top: the switch bar at y 360, the search bar at y 320, and
    // the tabs filling 0 to 320.
    auto switchBox = std::make_shared<plat::View>(
        plat::Rect(0, kLibraryHeight - kLibraryBarHeight, kLibraryWidth, kLibraryBarHeight));
    // The flexible bottom margin keeps the bars at the top while the tab box takes up the extra
    // height. If the root grows from 400 to 500, the switch bar moves to y 460, the search bar to
    // y 420, and the tab box becomes 420 high.
    switchBox->setAutoresizingMask(width | plat::AutoresizingMask::MinYMargin);
    auto searchBox = std::make_shared<plat::View>(
        plat::Rect(0, kLibraryHeight - 2 * kLibraryBarHeight, kLibraryWidth, kLibraryBarHeight));
    searchBox->setAutoresizingMask(width | plat::AutoresizingMask::MinYMargin);
    auto tabBox = std::make_shared<ORVLibraryPlaceholderView>(
        plat::Rect(0, 0, kLibraryWidth, kLibraryHeight - 2 * kLibraryBarHeight));
    tabBox->setAutoresizingMask(width | plat::AutoresizingMask::HeightSizable);
    for (const auto& box : {plat::ViewPtr(switchBox), plat::ViewPtr(searchBox), plat::ViewPtr(tabBox)})
        root->addSubview(box);
    // These outlets are weak; the root view owns the boxes through its subviews, so the outlets
    // are empty once the root is gone.
    librarySwitchView = switchBox;
    librarySearchView = searchBox;
    libraryTabView = tabBox;
    setView(root);
}

void ORVLibraryController::setupLibraryView(const std::shared_ptr<plat::Bundle>& bundle) {
    libraryViewController = libraryScene<ORVLibraryViewController>(kLibraryViewControllerScene);
    if (!libraryViewController) return;
    auto tabsView = libraryViewController->view();
    // The back link is set before setupTabs, so it is already there while the tabs are being
    // built.
    libraryViewController->libraryController = selfPtr();
    // Constraints derived from the autoresizing mask would compete with those that pin the view to
    // its container.
    tabsView->setTranslatesAutoresizingMaskIntoConstraints(false);
    libraryViewController->setupTabs(bundle);
    pinLibraryView(libraryTabView.lock(), tabsView, "_libraryTabView");
}

void ORVLibraryController::setupSwitchView(const std::shared_ptr<plat::Bundle>& bundle) {
    librarySwitchViewController = libraryScene<ORVLibrarySwitchViewController>(kLibrarySwitchScene);
    if (!librarySwitchViewController) return;
    auto switchView = librarySwitchViewController->view();
    switchView->setTranslatesAutoresizingMaskIntoConstraints(false);
    librarySwitchViewController->loadImages(bundle);
    librarySwitchViewController->resetButtons();
    // Read from the tab controller, so setupLibraryView has to have run by now. Without that
    // controller the switch bar gets no tab view.
    librarySwitchViewController->tabView =
        libraryViewController ? libraryViewController->libraryTabView.lock() : nullptr;
    pinLibraryView(librarySwitchView.lock(), switchView, "_switchView");
}

void ORVLibraryController::setupSearchView(const std::shared_ptr<plat::Bundle>& bundle) {
    librarySearchViewController = libraryScene<ORVLibrarySearchViewController>(kLibrarySearchScene);
    if (!librarySearchViewController) return;
    auto searchView = librarySearchViewController->view();
    // The import button shows what it does: an arrow into a tray.
    if (auto button = librarySearchViewController->libraryImportButton.lock())
        if (auto image = libraryImage(bundle, "library-import")) button->setImage(*image);
    // Shares ownership of the tab controller as it is now; calling setupLibraryView later would
    // leave the search bar holding the earlier one.
    librarySearchViewController->libraryViewController = libraryViewController;
    searchView->setTranslatesAutoresizingMaskIntoConstraints(false);
    pinLibraryView(librarySearchView.lock(), searchView, "_librarySearchView");
}

void ORVLibraryController::reload(const LayerPtr& root, const std::shared_ptr<LayerProjection>& projection,
                                  const std::shared_ptr<CanvasPreviewPanel>& panel,
                                  const LibraryColorNames& names) {
    // This and the next step come before the guard, so the switch bar is reset and the search link
    // renewed even when there is no design to show.
    if (librarySwitchViewController) librarySwitchViewController->resetButtons();
    if (libraryViewController) libraryViewController->searchViewController = librarySearchViewController;
    auto content = delegate.lock();
    auto design = content ? content->libraryBundleItem() : nullptr;
    // If anything is missing, the tabs are not refilled. Past this point content cannot be null,
    // since design was obtained from it.
    if (!root || !projection || !panel || !design || !libraryViewController) return;
    libraryViewController->reload(root, projection, design, panel, names, content->libraryProjectItem());
}

void ORVLibraryController::reload(const LayerPtr& root, const std::shared_ptr<LayerProjection>& projection,
                                  const std::shared_ptr<CanvasPreviewPanel>& panel) {
    // A panel of another kind, or none, fails the cast and gives an empty set of colour names.
    auto preview = std::dynamic_pointer_cast<PreviewPanelController>(panel);
    reload(root, projection, panel, preview ? preview->colors : LibraryColorNames{});
}

void ORVLibraryController::selectLayers(const std::vector<LayerPtr>& layers) {
    if (!libraryViewController) return;
    // Just the list of the current tab is told. The Layers list catches up on a selection made
    // under another tab when it appears, by reading the chosen layers from the canvas. Colours and
    // fonts have no layer rows to select.
    switch (libraryViewController->libraryState()) {
        case LibraryState::layers:
            if (auto list = libraryViewController->layersViewController) list->selectRows(layers);
            break;
        case LibraryState::assets:
            if (auto assets = libraryViewController->lists().assets) assets->selectLayers(layers);
            break;
        case LibraryState::colors:
        case LibraryState::fonts:
            break;
    }
}

}  // namespace mirelo
