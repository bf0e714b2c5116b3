#pragma once
// The "Merge assets" window: lists the open design's assets beside the image sets of the same
// name in an asset catalog of the workspace, lets the developer pick the catalog, PNG scales or
// PDF, the assets and their names, and writes the chosen ones as image sets. Made from the
// storyboard "ORVAsset" (scene "AssetController"); runs modally on the main thread: show returns
// once the window has closed.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/import/AssetConfiguration.h"
#include "assets/import/AssetImport.h"
#include "assets/import/MireloImportCoordinator.h"
#include "assets/import/ORVAssetCells.h"
#include "assets/import/XCAssetsService.h"
#include "cache/ContentPages.h"
#include "foundation/Notification.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace mirelo {

// AssetFormat (png 0, pdf 1) is the writer's; no value for any other raw value.
std::optional<AssetFormat> assetFormatFromRaw(long raw);

// Which rows the table lists.
enum class AssetDestination { local = 0, all = 1 };
std::optional<AssetDestination> assetDestinationFromRaw(long raw);

class ORVAssetController final : public plat::ViewController,
                                 public AssetImportWindow,
                                 public AssetImportPage,
                                 public ORVAssetDesignCellViewDelegate,
                                 public plat::TableViewDataSource,
                                 public plat::TableViewDelegate {
public:
    static constexpr const char* kWindowTitle = "Merge assets";
    static constexpr double kRowHeight = 65;
    static constexpr double kTableIndent = 8, kWarningTableIndent = 76;
    static constexpr const char* kProjectColumn = "AssetProjectColumn";
    static constexpr const char* kDesignColumn = "AssetDesignColumn";

    ORVAssetController();
    ~ORVAssetController() override;
    std::string className() const override { return "ORVAssetController"; }
    // Puts the controller under "ORVAsset" / "AssetController" (again, should a test have replaced it).
    static void registerInStoryboard();

    std::shared_ptr<ORVIDEService> ideService;
    std::weak_ptr<plat::Button> chooseCatalogButton;
    std::weak_ptr<plat::PopUpButton> catalogsButton;
    std::weak_ptr<plat::LayoutConstraint> tableBottomIndent;
    std::weak_ptr<plat::SegmentedControl> formatControl;
    std::weak_ptr<plat::ScrollView> assetScrollView;
    std::weak_ptr<plat::TableView> assetTableView;
    std::weak_ptr<plat::TableColumn> assetProjectColumn, assetDesignColumn;
    std::weak_ptr<plat::Button> showAllButton, importAllButton, chooseButton, cancelButton;
    std::weak_ptr<plat::LayoutConstraint> cancelButtonConstraint;
    std::weak_ptr<plat::Button> importButton, skipButton, size1xButton, size2xButton, size3xButton;
    std::weak_ptr<plat::View> sizeView;
    std::weak_ptr<ORVAssetWarningView> warningView;
    std::weak_ptr<plat::TextField> warningLabel, assetCatalogLabel, sizesLabel;

    AssetFormat format = AssetFormat::png;
    AssetDestination destination = AssetDestination::local;
    std::function<void(const AssetsImportResult&)> closeCallback;
    std::optional<std::string> assetCatalogPath;
    MireloBundleItemPtr bundleItem;
    LayerPtr rootLayer;
    std::vector<ORVAssetLocalPtr> localAssets;
    std::vector<ORVAssetRemotePtr> remoteAssets;
    std::vector<ORVAssetItemPtr> assetItems;
    std::vector<ORVAssetLocalPtr> forceImportAssets;
    std::vector<ORVAssetItemPtr> assets;
    std::shared_ptr<ORVAssetConfiguration> assetConfigurator = std::make_shared<ORVAssetConfiguration>();
    std::optional<plat::NotificationCenter::Token> windowObserver;
    // Records a usage event with the design's id: the usage-event service unless replaced.
    std::function<void(const std::string& event, const std::optional<std::string>& bundleId)> trackUsage;

    const std::vector<ORVXCAssetCatalogPtr>& catalogs() const { return catalogs_; }
    // Both refill the pop-up button with the catalogs' names.
    void setCatalogs(std::vector<ORVXCAssetCatalogPtr> catalogs);
    void appendCatalog(const ORVXCAssetCatalogPtr& catalog);

    // Fills and presents the window; returns when it has closed.
    void show(const MireloBundleItemPtr& bundleItem, const std::vector<ORVAssetLocalPtr>& forceImportAssets) override;

    // The asset import window as the coordinator drives it.
    void setIDEService(std::shared_ptr<ORVIDEService> service) override { ideService = std::move(service); }
    void setRootLayer(LayerPtr root) override { rootLayer = std::move(root); }
    void setCloseCallback(std::function<void(const AssetsImportResult&)> callback) override {
        closeCallback = std::move(callback);
    }
    // The main window's command: the layers are the assets it must import (none from the command).
    void setRootLayer(const LayerPtr& root) override { rootLayer = root; }
    void show(const MireloBundleItemPtr& design, const std::vector<LayerPtr>& layers) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillDisappear() override;

    // Actions of the window.
    void actionChoose(const plat::ObjectPtr& sender);
    void changeFormatAction(const plat::ObjectPtr& sender);
    void importAction(const plat::ObjectPtr& sender);
    void cancelAction(const plat::ObjectPtr& sender);
    void skipAction(const plat::ObjectPtr& sender);
    void sizeAction(const plat::ObjectPtr& sender);
    void selectAllAction(const plat::ObjectPtr& sender);
    void showAllAction(const plat::ObjectPtr& sender);
    void comboBoxSelectionDidChange(const plat::ObjectPtr& sender);
    void cellSelectedStateDidChange(ORVAssetDesignCellView& cell) override;

    long numberOfRows(plat::TableView&) override { return long(assets.size()); }
    plat::ViewPtr viewFor(plat::TableView& table, const plat::TableColumnPtr& column, long row) override;
    std::optional<double> heightOfRow(plat::TableView&, long) override { return kRowHeight; }
    bool shouldSelectRow(plat::TableView&, long) override { return false; }

    // The proposed name, or it followed by "-1" when another layer's design asset has exactly it.
    std::string uniqueAssetName(const ORVAssetLocal& asset, const std::string& proposed) const;
    void reloadAssets();
    // Rebuilds the rows (reloadAssets first), then the table, and remembers the catalog.
    void refresh();
    // On the main queue: the warning panel shows under a shorter table.
    void showWarning();
    // Whether a forced asset has the design asset's layer.
    bool isForced(const ORVAssetLocal& asset) const;

    // The catalog last chosen per project id, for this process.
    static std::optional<std::string> rememberedCatalog(const std::string& projectId);

private:
    void loadCatalogs();
    void loadSettings(const std::string& bundleId);
    void saveSettings(const std::string& bundleId);
    void updateImportState();
    void selectCatalog(const ORVXCAssetCatalogPtr& catalog);
    void setTableBottomIndent(double indent);
    void finishImport(const std::vector<std::string>& written);
    void close(const AssetsImportResult& result);
    void removeWindowObserver();
    void presentWindow();
    std::string bundleId() const;
    std::shared_ptr<ORVAssetController> self();

    // In the warning panel while it has one: the window opened without Xcode's answer.
    void showUnansweredNote();

    std::vector<ORVXCAssetCatalogPtr> catalogs_;
    std::shared_ptr<plat::Window> window_;
    // Set when opening the window gave up on an Xcode that did not answer: what the window says.
    std::optional<std::string> unansweredNote_;
};

}  // namespace mirelo
