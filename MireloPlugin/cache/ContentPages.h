#pragma once
// The pages and panels of a plugin window that the content controller and the control panel make
// through the interface registry and drive. Their owners (the canvas, the preview panel, the
// version list) implement these interfaces on their view controllers and register a factory:
//   plat::Storyboard::registerInitialController("<interface file>", factory)
// for a controller made from an interface file of that name, or
//   plat::Storyboard::registerController("<storyboard>", "<identifier>", factory)
// for one of a storyboard. Until a factory is registered the window goes on without that part.
#include <memory>

#include "cache/PluginChain.h"
#include "model/Layer.h"
#include "service/BundleItem.h"
#include "service/ProjectItem.h"
#include "ui/ViewController.h"

namespace mirelo {

// Interface files and storyboard scenes of the window.
inline constexpr const char* kProgressPageFile = "ProgressViewController";
inline constexpr const char* kWelcomePageFile = "WelcomeViewController";
inline constexpr const char* kMainStoryboard = "MireloMain";
inline constexpr const char* kLoginPageIdentifier = "LoginViewController";
inline constexpr const char* kCanvasFile = "MireloCanvasController";
inline constexpr const char* kPreviewPanelFile = "PreviewPanelController";
inline constexpr const char* kLayersTreeFile = "LayersTreeController";
inline constexpr const char* kPreviewFile = "PreviewViewController";
inline constexpr const char* kVersionFile = "VersionViewController";
inline constexpr const char* kFontsFile = "FontsViewController";
inline constexpr const char* kLibraryStoryboard = "ORVLibrary";
inline constexpr const char* kLibraryIdentifier = "LibraryController";
inline constexpr const char* kAssetStoryboard = "ORVAsset";
inline constexpr const char* kAssetIdentifier = "AssetController";

// The canvas of the open design.
class CanvasPage : public MireloCanvasControllerInterface {
public:
    // The canvas view's event monitors (nothing while no design is open).
    virtual void startMonitors() = 0;
    virtual void stopMonitors() = 0;
};

// The right-hand panel of the open design.
class PreviewPanelPage {
public:
    virtual ~PreviewPanelPage() = default;
    // Empties its list of spots.
    virtual void clearSpots() = 0;
};

// The version list of the open design, shown as a popover of the control panel.
class VersionListPage {
public:
    virtual ~VersionListPage() = default;
    // The thumbnails controller shown beside the list, when there is one.
    virtual std::shared_ptr<plat::ViewController> previewViewController() const = 0;
    virtual void setPreviewViewController(const std::shared_ptr<plat::ViewController>& preview) = 0;
    // Loads the versions of the open design; `entry` is its row in the design list, when found.
    virtual void loadVersions(const MireloBundleItemPtr& design, const MireloBundleItemPtr& entry) = 0;
};

// The font import window of the "Import Fonts" command.
class FontImportPage {
public:
    virtual ~FontImportPage() = default;
    virtual void show(const std::vector<FontItemPtr>& fonts,
                      const std::shared_ptr<MireloProjectBrandbook>& brandbook) = 0;
};

// The asset import window of the "Import Assets" command.
class AssetImportPage {
public:
    virtual ~AssetImportPage() = default;
    virtual void setRootLayer(const LayerPtr& root) = 0;
    virtual void show(const MireloBundleItemPtr& design, const std::vector<LayerPtr>& layers) = 0;
};

// A controller made from an interface file of that name, or from a storyboard scene; null when
// nothing is registered under it.
inline std::shared_ptr<plat::ViewController> pageFromInterfaceFile(const std::string& file) {
    auto board = plat::Storyboard::named(file);
    return board ? std::dynamic_pointer_cast<plat::ViewController>(board->instantiateInitialController()) : nullptr;
}
inline std::shared_ptr<plat::ViewController> pageFromStoryboard(const std::string& storyboard,
                                                                const std::string& identifier) {
    auto board = plat::Storyboard::named(storyboard);
    return board ? board->instantiate<plat::ViewController>(identifier) : nullptr;
}

}  // namespace mirelo
