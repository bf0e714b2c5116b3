// The library panel of a plugin window: made once with the window's pages, told of project
// changes and of the plugin's colour notation.
#include "assets/library/ORVLibraryController.h"
#include "assets/library/ORVLibraryViewController.h"
#include "common/ShellResources.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltViewController.h"
#include "viewer/PreviewPanelController.h"

namespace mirelo {

namespace {

// What the library reaches of the window's content controller and plugin.
class ContentForLibrary : public LibraryContent {
public:
    explicit ContentForLibrary(const std::shared_ptr<OrveltViewController>& content) : content_(content) {}
    MireloBundleItemPtr libraryBundleItem() const override {
        auto c = content_.lock();
        return c ? c->mireloBundleItem : nullptr;
    }
    MireloProjectItemPtr libraryProjectItem() const override {
        auto c = content_.lock();
        return c ? c->mireloProjectItem() : nullptr;
    }
    std::optional<MireloColorMode> libraryColorMode() const override {
        auto c = content_.lock();
        auto p = c ? c->plugin() : nullptr;
        return p ? std::optional<MireloColorMode>(p->colorMode()) : std::nullopt;
    }
    void importAssets() override {
        if (auto c = content_.lock()) c->importAssets();
    }
    void importFonts() override {
        if (auto c = content_.lock()) c->importFonts();
    }

private:
    std::weak_ptr<OrveltViewController> content_;
};

std::shared_ptr<ORVLibraryViewController> libraryTabsOf(
    const std::shared_ptr<plat::ViewController>& library) {
    auto container = std::dynamic_pointer_cast<ORVLibraryController>(library);
    return container ? container->libraryViewController : nullptr;
}

}  // namespace

void OrveltViewController::setupLibrary() {
    auto library = std::dynamic_pointer_cast<ORVLibraryController>(libraryController_);
    if (!library) return;
    if (!libraryContent_) libraryContent_ = std::make_shared<ContentForLibrary>(self());
    library->delegate = libraryContent_;
    const auto bundle = ShellResources::bundle();
    library->setupLibraryView(bundle);
    library->setupSwitchView(bundle);
    library->setupSearchView(bundle);
}

void OrveltViewController::updateLibraryProject(const MireloProjectItemPtr& project) {
    auto tabs = libraryTabsOf(libraryController_);
    if (!tabs) return;
    // The preview panel has just made the names of the project's and brand book's colours.
    if (auto panel = std::dynamic_pointer_cast<PreviewPanelController>(previewPanelController_)) {
        tabs->namesOfColors = panel->colors;
        tabs->applyColorNames(panel->colors);
        tabs->reloadFonts(panel->colors);
    }
    tabs->markBrandbookItems(project);
}

void OrveltViewController::setLibraryColorMode(MireloColorMode mode) {
    if (auto tabs = libraryTabsOf(libraryController_)) tabs->setColorMode(mode);
}

}  // namespace mirelo
