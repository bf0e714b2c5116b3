#pragma once
// The Assets tab of the library panel: one row per asset layer of the open design with a
// thumbnail of its exported image, its name, its size in the design's units, a mark when an image
// set of the open Xcode project holds it and a mark when the user renamed it. Choosing a row
// selects the layer on the canvas and shows it in the inspector. Main thread only; the thumbnails
// are decoded off it and fill their rows as they arrive.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assets/library/LibraryLists.h"
#include "assets/library/LibraryViews.h"
#include "graphics/Geometry.h"
#include "graphics/Image.h"
#include "model/Layer.h"
#include "service/BundleItem.h"
#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace mirelo {

class CanvasPreviewPanel;
class LayerProjection;

// One row: made only with all its fields, which the cell reads by key ("layer", "assetName",
// "assetImage", "assetSize", "assetImageSize").
class AssetItem final : public plat::Object {
public:
    AssetItem(LayerPtr layer, std::optional<std::string> assetName, plat::Image assetImage,
              std::optional<std::string> assetSize, std::optional<plat::Size> assetImageSize);
    std::string className() const override { return "AssetItem"; }
    plat::Value valueForKey(const std::string& key) const override;

    const LayerPtr layer;
    std::optional<std::string> assetName;
    // The thumbnail, or the caution image; null for a layer without name.
    plat::Image assetImage;
    std::optional<std::string> assetSize;
    // In the design's units; (0, 0) when no exported file was found.
    std::optional<plat::Size> assetImageSize;
};

using AssetItemPtr = std::shared_ptr<AssetItem>;

// The row's cell: thumbnail, name, size and the installed and modified marks.
class ORVLibraryAssetCellView : public plat::TableCellView {
public:
    using plat::TableCellView::TableCellView;
    std::string className() const override { return "ORVLibraryAssetCellView"; }

    std::weak_ptr<plat::ImageView> assetImageView;
    std::weak_ptr<plat::TextField> firstLabel;   // the name
    std::weak_ptr<plat::TextField> secondLabel;  // the size text
    std::weak_ptr<plat::ImageView> installImageView;
    std::weak_ptr<plat::TextField> modifiedLabel;

    // Shows the row (its object value); what the row lacks is shown empty, never a reused text.
    void present(const AssetItemPtr& item);
    // Layer-backed with a clear background; the installed mark at half alpha.
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

// What `loadAssetImage` found: the decoded exported image and its size in the design's units,
// or nothing at all.
struct ExportedAssetImage {
    plat::Image image;
    std::optional<double> width, height;
};

class ORVLibraryAssetsViewController : public plat::ViewController,
                                       public plat::TableViewDataSource,
                                       public plat::TableViewDelegate,
                                       public LibraryAssetsList {
public:
    static constexpr const char* kStoryboard = kLibraryStoryboardName;
    static constexpr const char* kIdentifier = "AssetsViewController";
    static constexpr const char* kCellIdentifier = "AssetCell";
    static constexpr double kRowHeight = 55.0;
    // Thumbnails are never larger than this many pixels on their longer side.
    static constexpr double kThumbnailLimit = 150.0;
    // An exported file larger than this, or a PNG of more pixels than kMaxAssetPixels (or a side
    // beyond the platform's bitmap limit), counts as no PNG: the row shows the caution image.
    static constexpr std::size_t kMaxAssetFileBytes = 64u << 20;
    static constexpr double kMaxAssetPixels = double(1u << 26);

    // Registers the scene in the storyboard "ORVLibrary" (done when the library loads; again
    // changes nothing).
    static void registerScene();
    // The scene from the storyboard, its view loaded.
    static std::shared_ptr<ORVLibraryAssetsViewController> make();

    std::string className() const override { return "ORVLibraryAssetsViewController"; }

    // Outlets, made by loadView.
    std::weak_ptr<plat::TableView> assetsTableView;
    std::weak_ptr<plat::TableColumn> assetsTableColumn;

    std::vector<AssetItemPtr> assets;
    // Set by the panel. The preview panel shows a chosen row's layer when it is the window's
    // PreviewPanelController; through it the list reaches the plugin and its Xcode project.
    std::weak_ptr<LayerProjection> layerProjection;
    std::weak_ptr<CanvasPreviewPanel> previewPanelController;
    LayerPtr rootLayer;

    // The three fields above at once.
    void setCanvas(const std::shared_ptr<LayerProjection>& projection, const std::shared_ptr<CanvasPreviewPanel>& panel,
                   const LayerPtr& root) override;

    // Rebuilds the rows for the asset layers of the design and reloads the table. The project's
    // image set entries are read once per call.
    void reload(const std::vector<LayerPtr>& assetLayers, const MireloBundleItemPtr& design,
                const LayerPtr& root) override;
    // Selects exactly the rows of those layers (by identifier); none found: no row selected.
    void selectLayers(const std::vector<LayerPtr>& layers) override;

    // The exported image of an asset: the first of 2x, 1x, 3x whose file exists decides. Off the
    // main thread.
    static ExportedAssetImage loadAssetImage(const std::string& originalName, const MireloBundleItem& design);
    // A file of the asset is in an image set of the project's catalogs.
    bool isAssetInstalled(const std::string& name) const;
    static bool isAssetInstalled(const std::string& name, const std::unordered_set<std::string>& imagesetEntries);
    // The names of the entries inside the image sets of the project's catalogs; empty when the
    // project cannot be reached, found or opened.
    std::vector<std::string> projectImagesetFileNames() const;
    // The names of the entries inside the image sets lying directly in the catalog folder.
    static std::vector<std::string> imagesetFileNames(const std::string& catalogPath);

    // Table.
    long numberOfRows(plat::TableView&) override;
    plat::Value objectValue(plat::TableView&, const plat::TableColumnPtr&, long row) override;
    plat::ViewPtr viewFor(plat::TableView&, const plat::TableColumnPtr&, long row) override;
    // Chooses the row's layer on the canvas and in the inspector; always yes.
    bool shouldSelectRow(plat::TableView&, long row) override;

    void loadView() override;
    void viewDidLoad() override;
    // Selects the rows of the canvas's chosen layers.
    void viewDidAppear() override;

    // At most this many exported files' thumbnails are kept between reloads.
    static constexpr std::size_t kMaxKeptThumbnails = 4096;
    // Thumbnails asked for and not yet arrived.
    std::size_t thumbnailsPending() const { return decoding_.size(); }

private:
    // What a reload made of an exported file, kept while the file stays the same: filtering the tab
    // rebuilds its rows at every keystroke, without decoding every picture again.
    struct ExportedThumbnail {
        std::string fileIdentity;  // device, inode, size and times of the file read
        std::optional<double> width, height;
        plat::Image thumbnail;  // the caution image when the file is no PNG
    };
    std::unordered_map<std::string, ExportedThumbnail> thumbnails_;  // by file path
    std::optional<std::string> thumbnailsDesignId_;
    // The exported file each row shows, by row; and the files being decoded.
    std::vector<std::optional<std::string>> rowFiles_;
    std::unordered_set<std::string> decoding_;

    // The kept thumbnail of the file while it is unchanged; else its size from its header, an empty
    // picture and its decoding asked for.
    ExportedThumbnail exportedThumbnail(const std::string& path, ORVAssetScaleFormat format);
    void decodeThumbnail(const std::string& path, ORVAssetScaleFormat format, const std::string& identity);
    void thumbnailArrived(const std::string& path, const ExportedThumbnail& made);
    AssetItemPtr rowItem(const LayerPtr& layer, const MireloBundleItem& design, const std::string& unit,
                         const std::unordered_set<std::string>& imagesetEntries, std::optional<std::string>& file);
};

// The thumbnail of an exported image: scaled down to at most `limit` pixels on its longer side,
// never enlarged; the caution image when it cannot be rendered.
plat::Image assetThumbnail(const plat::Image& image, double limit = ORVLibraryAssetsViewController::kThumbnailLimit);

}  // namespace mirelo
