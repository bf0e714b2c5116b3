/*
 * Turns the asset layers of a design into table rows and keeps the table in step with the canvas
 * and the inspector. reload fills two parallel vectors, assets and rowFiles_, with pictures from
 * exportedThumbnail, which answers from a cache or from the PNG header and leaves decoding to a
 * background job; thumbnailArrived then fills the waiting rows. Selection runs both ways:
 * shouldSelectRow carries a row to the canvas and inspector, selectLayers brings the canvas's
 * choice back. Call setCanvas before reload, because the installed marks depend on a project
 * reached through the projection.
 */
#include "assets/library/ORVLibraryAssetsViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <sys/stat.h>

#include "assets/import/AssetConfiguration.h"
#include "assets/import/XCAssetsService.h"
#include "assets/library/LibraryListScene.h"
#include "common/ShellResources.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "foundation/Notification.h"
#include "graphics/PictureLoader.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "inspector/ValuePanelSupport.h"
#include "model/LayerQueries.h"
#include "model/ModelRuntime.h"
#include "ui/SystemImages.h"
#include "viewer/LayerProjection.h"
#include "viewer/PreviewPanelController.h"

namespace mirelo {

namespace {

// The scene is there as soon as the library is; a test's stand-in registered later replaces it.
const bool gAssetsSceneRegistered = (ORVLibraryAssetsViewController::registerScene(), true);

// A project's catalogs are outside input: at most this many image set entries are read per reload;
// assets whose files lie beyond count as not installed.
constexpr std::size_t kMaxImagesetEntries = 200000;

bool isImagesetFolderName(const std::string& entry) {
    constexpr std::string_view suffix = ".imageset";
    // The length test comes first because the subtraction is unsigned and would wrap for a name
    // shorter than the suffix. "Icon.imageset" has 13 characters, the suffix 9, so the comparison
    // starts at 4.
    return entry.size() >= suffix.size() && entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The exported file of an asset that decides its picture: the first of 2x, 1x, 3x that exists.
std::optional<std::pair<std::string, ORVAssetScaleFormat>> exportedAssetFile(const std::string& originalName,
                                                                             const MireloBundleItem& design) {
    // Only existence is tested here, so an unreadable 2x file still wins over a good 1x file.
    for (auto format : {ORVAssetScaleFormat::png2x, ORVAssetScaleFormat::png1x, ORVAssetScaleFormat::png3x}) {
        auto path = design.assetPath(originalName, format);
        if (path && plat::fs::exists(*path)) return std::make_pair(*path, format);
    }
    return std::nullopt;
}

// What changes when a file is replaced or rewritten; nothing when it cannot be told.
std::optional<std::string> assetFileIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    std::string identity;
    // The change time is part of the identity because a copy that restores the modification time
    // still alters it. The colon after each number keeps neighbours apart: 1 and 23 give "1:23:",
    // 12 and 3 give "12:3:".
    for (long long part : {(long long)st.st_dev, (long long)st.st_ino, (long long)st.st_size,
                           (long long)st.st_mtim.tv_sec, (long long)st.st_mtim.tv_nsec, (long long)st.st_ctim.tv_sec,
                           (long long)st.st_ctim.tv_nsec})
        identity += std::to_string(part) + ":";
    return identity;
}

// An exported file decoded by the assets' bounded decoder, with its size in the design's units;
// nothing when it is no PNG or is refused. Off the main thread.
ExportedAssetImage loadExportedAssetFile(const std::string& path, ORVAssetScaleFormat format) {
    plat::Image image = plat::decodePNGFile(path, plat::PictureKind::asset).image;
    if (!image) return {};
    const double divisor = scaleDivisor(format);
    return {image, image.pixelWidth() / divisor, image.pixelHeight() / divisor};
}

// The size in the design's units a PNG's header announces, when the decoder would take it.
std::optional<std::pair<double, double>> headerAssetSize(const std::string& path, ORVAssetScaleFormat format) {
    const auto size = plat::pngFileHeaderSize(path);
    const auto caps = plat::pictureCaps(plat::PictureKind::asset);
    // The width is widened to 64 bits before the product: 65536 x 65536 is 4294967296, which would
    // wrap to 0 in 32 bits. Zero sides are refused too, so callers get no empty size.
    if (!size || size->width == 0 || size->height == 0 || size->width > caps.maxSide || size->height > caps.maxSide ||
        std::uint64_t(size->width) * size->height > caps.maxPixels)
        return std::nullopt;
    // Must use the same divisor as loadExportedAssetFile, since the row's size text comes from
    // here and the kept record's size from there. With a divisor of 2, 90 pixels become 45 units.
    const double divisor = scaleDivisor(format);
    return std::make_pair(size->width / divisor, size->height / divisor);
}

// The whole part of a size, as the row writes it.
std::string assetSizeNumber(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

}  // namespace

// ---- Row record ----

AssetItem::AssetItem(LayerPtr rowLayer, std::optional<std::string> name, plat::Image image,
                     std::optional<std::string> size, std::optional<plat::Size> imageSize)
    : layer(std::move(rowLayer)),
      assetName(std::move(name)),
      assetImage(std::move(image)),
      assetSize(std::move(size)),
      assetImageSize(imageSize) {}

plat::Value AssetItem::valueForKey(const std::string& key) const {
    if (key == "layer") return plat::Value(plat::ObjectPtr(layer));
    // A field that is not set gives an empty value and does not fall through to the base class,
    // which sees only keys unknown here.
    if (key == "assetName") return assetName ? plat::Value(*assetName) : plat::Value();
    if (key == "assetSize") return assetSize ? plat::Value(*assetSize) : plat::Value();
    if (key == "assetImage") return assetImage ? plat::Value(boxed(assetImage)) : plat::Value();
    if (key == "assetImageSize") return assetImageSize ? plat::Value(boxed(*assetImageSize)) : plat::Value();
    return plat::Object::valueForKey(key);
}

// ---- Cell ----

void ORVLibraryAssetCellView::present(const AssetItemPtr& item) {
    // Each outlet is written even when the item or its field is missing, because the table may
    // hand back a cell that still shows another row.
    if (auto image = assetImageView.lock()) image->setImage(item ? item->assetImage : plat::Image());
    if (auto name = firstLabel.lock()) name->setStringValue(item && item->assetName ? *item->assetName : "");
    if (auto size = secondLabel.lock()) size->setStringValue(item && item->assetSize ? *item->assetSize : "");
}

void ORVLibraryAssetCellView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::TableCellView::draw(ctx, dirty);
    clearLibraryLayer(*this);
    if (auto installed = installImageView.lock()) installed->setAlphaValue(0.5);
}

// ---- Thumbnails ----

plat::Image assetThumbnail(const plat::Image& image, double limit) {
    // A null image counts as side 0 and so takes the caution path, which also keeps the division
    // below away from zero.
    const int longer = image ? std::max(image.pixelWidth(), image.pixelHeight()) : 0;
    if (longer < 1) return plat::cautionImage();
    // Capping at 1 prevents enlarging. With a limit of 150, a 600 x 300 image gets 0.25 and
    // becomes about 150 x 75; a 100 x 40 image would get 1.5 and stays at 1.
    const double factor = std::min(limit / longer, 1.0);
    // scaledCIImage renders into a bitmap of the scaled extent; when scaling fails it hands back
    // the picture as it was, which is no thumbnail.
    plat::Image bitmap = scaledCIImage(image, factor).image;
    if (!bitmap || std::max(bitmap.pixelWidth(), bitmap.pixelHeight()) > limit) return plat::cautionImage();
    // Sets the logical size to the pixel size, so one unit of the thumbnail is one pixel whatever
    // size the scaled picture carried.
    bitmap.setSize({double(bitmap.pixelWidth()), double(bitmap.pixelHeight())});
    return bitmap;
}

// ---- Lookups ----

ExportedAssetImage ORVLibraryAssetsViewController::loadAssetImage(const std::string& originalName,
                                                                  const MireloBundleItem& design) {
    // The first file there decides, whether it reads or not.
    const auto file = exportedAssetFile(originalName, design);
    // Decodes in the calling thread and bypasses the thumbnail cache; the rows go through
    // exportedThumbnail instead.
    return file ? loadExportedAssetFile(file->first, file->second) : ExportedAssetImage{};
}

ORVLibraryAssetsViewController::ExportedThumbnail ORVLibraryAssetsViewController::exportedThumbnail(
    const std::string& path, ORVAssetScaleFormat format) {
    // Read before the header and the pixels. If the file is rewritten in between, the kept record
    // carries the older identity and the next lookup misses, so the stale picture is not reused
    // after that.
    const auto identity = assetFileIdentity(path);
    if (identity) {
        auto kept = thumbnails_.find(path);
        if (kept != thumbnails_.end() && kept->second.fileIdentity == *identity) return kept->second;
    }
    // Reading only the header lets the row show its size at once, while the costly decoding
    // happens later.
    const auto size = headerAssetSize(path, format);
    // A file whose header is no PNG's, or is over the caps, is no PNG: nothing to decode.
    if (!size) return {identity.value_or(""), std::nullopt, std::nullopt, plat::cautionImage()};
    // Without an identity a decoded picture could not be checked against the file later, so no
    // decoding is asked for.
    if (identity) decodeThumbnail(path, format, *identity);
    return {identity.value_or(""), size->first, size->second, plat::Image()};
}

void ORVLibraryAssetsViewController::decodeThumbnail(const std::string& path, ORVAssetScaleFormat format,
                                                     const std::string& identity) {
    // One decoding per path at a time: insert reports false when the path is already pending, as
    // happens when several rows share a file or the list is rebuilt quickly. The pending result
    // reaches all matching rows through thumbnailArrived.
    if (!decoding_.insert(path).second) return;
    auto made = std::make_shared<ExportedThumbnail>();
    // A weak reference, so that a pending decoding does not keep a closed controller alive; the
    // completion gives up when it has gone.
    std::weak_ptr<ORVLibraryAssetsViewController> weak =
        std::static_pointer_cast<ORVLibraryAssetsViewController>(std::dynamic_pointer_cast<plat::ViewController>(shared_from_this()));
    // Remembers which design asked, since the controller may have moved on to another one by the
    // time the picture is ready.
    const auto designId = thumbnailsDesignId_;
    plat::loadPictureWith(
        [path, format, identity, made] {
            // Works on captured copies and the shared record only and does not touch the
            // controller, whose members belong to the main thread.
            const ExportedAssetImage exported = loadExportedAssetFile(path, format);
            *made = {identity, exported.width, exported.height,
                     exported.image ? assetThumbnail(exported.image) : plat::cautionImage()};
            return plat::Picture::made(made->thumbnail);
        },
        [weak, path, made, designId](plat::Picture) {
            auto me = weak.lock();
            if (!me) return;
            // Erased before the design is compared, so a dropped result does not leave the path
            // marked as pending, which would block later requests for it.
            me->decoding_.erase(path);
            // Another design's file is no longer asked for.
            if (me->thumbnailsDesignId_ == designId) me->thumbnailArrived(path, *made);
        });
}

void ORVLibraryAssetsViewController::thumbnailArrived(const std::string& path, const ExportedThumbnail& made) {
    // At the limit the whole cache is emptied rather than trimmed. Rows already built keep their
    // pictures, as each AssetItem has its own; only later reloads must decode again.
    if (thumbnails_.size() >= kMaxKeptThumbnails) thumbnails_.clear();
    thumbnails_[path] = made;
    plat::IndexSet rows;
    // Rows are found by file path and not by a remembered index, because a reload during the
    // decoding may have reordered or removed them. Several rows may show one file, so the search
    // does not stop at the first match.
    for (std::size_t row = 0; row < rowFiles_.size() && row < assets.size(); ++row) {
        // A row without an exported file holds no path here and so matches nothing.
        if (rowFiles_[row] != path) continue;
        // Only the picture is replaced; the size text was already set from the header in rowItem.
        assets[row]->assetImage = made.thumbnail;
        rows.insert(long(row));
    }
    auto table = assetsTableView.lock();
    if (table && !rows.empty()) table->reloadData(rows);
}

namespace {

// One name whatever its Unicode form: the set's file may be decomposed where the layer's name is
// not, or the other way round. Plain ASCII needs no conversion.
std::string oneFormOf(const std::string& name) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there, pass the
    // test and make the name look like ASCII.
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? name : plat::text::decomposed(name);
}

}  // namespace

bool ORVLibraryAssetsViewController::isAssetInstalled(const std::string& name,
                                                      const std::unordered_set<std::string>& entries) {
    for (const char* suffix : {".png", "@2x.png", "@3x.png", ".pdf"})
        if (entries.count(name + suffix) || entries.count(oneFormOf(name + suffix))) return true;
    return false;
}

bool ORVLibraryAssetsViewController::isAssetInstalled(const std::string& name) const {
    // Reads the project's catalogs anew on every call. For many names, build the set once and use
    // the other overload, as reload does.
    std::unordered_set<std::string> entries;
    for (const auto& file : projectImagesetFileNames()) entries.insert(oneFormOf(file));
    return isAssetInstalled(name, entries);
}

std::vector<std::string> ORVLibraryAssetsViewController::imagesetFileNames(const std::string& catalogPath) {
    std::vector<std::string> names;
    for (const auto& entry : plat::fs::contentsOfDirectory(catalogPath)) {
        if (!isImagesetFolderName(entry)) continue;
        // Takes every entry of the set, not only pictures, and does not descend further. Image
        // sets in subfolders of the catalog are not found, because only its direct entries are
        // looked at.
        for (auto& file : plat::fs::contentsOfDirectory(catalogPath + "/" + entry)) {
            // Checked before adding, so the result holds at most the limit; what was collected so
            // far is still returned.
            if (names.size() >= kMaxImagesetEntries) return names;
            names.push_back(std::move(file));
        }
    }
    return names;
}

std::vector<std::string> ORVLibraryAssetsViewController::projectImagesetFileNames() const {
    // The window's Xcode project, reached from the canvas through the preview panel's plugin.
    auto projection = layerProjection.lock();
    // Each step passes a null on to the next, so a break anywhere in the chain ends in an empty
    // list below and no asset counts as installed.
    auto outline = projection ? projection->layerTreeController : nullptr;
    auto panel = outline ? std::dynamic_pointer_cast<PreviewPanelController>(outline->previewPanel()) : nullptr;
    auto plugin = panel ? std::dynamic_pointer_cast<XcodeProjectPlugin>(panel->mireloPlugin.lock()) : nullptr;
    auto ide = plugin ? plugin->ideService() : nullptr;
    auto projectPath = ide ? ide->projectPath() : std::nullopt;
    if (!projectPath || !plat::fs::exists(*projectPath)) return {};
    std::vector<std::string> names;
    for (const auto& catalog : ORVXCAssetsService::catalogLocations({*projectPath})) {
        for (auto& name : imagesetFileNames(catalog.path)) {
            // imagesetFileNames limits a single catalog; this check limits the sum over all
            // catalogs.
            if (names.size() >= kMaxImagesetEntries) return names;
            names.push_back(std::move(name));
        }
    }
    return names;
}

// ---- Rows ----

AssetItemPtr ORVLibraryAssetsViewController::rowItem(const LayerPtr& layer, const MireloBundleItem& design,
                                                     const std::string& unit,
                                                     const std::unordered_set<std::string>& imagesetEntries,
                                                     std::optional<std::string>& file) {
    // Both names must be set, which reload checks before calling. The results are written to the
    // layer itself, where viewFor reads them. The project is searched by the current name, the
    // exported file below by the original one: an asset renamed from "icon" to "logo" is looked up
    // as logo in the project and as icon among the exports.
    layer->isInstalled = isAssetInstalled(*layer->name, imagesetEntries);
    layer->isModified = *layer->originalName != *layer->name;
    // Exported files keep the name the design gave the asset; the first there decides, whether it
    // reads or not.
    const auto exportedFile = exportedAssetFile(*layer->originalName, design);
    const ExportedThumbnail exported = exportedFile ? exportedThumbnail(exportedFile->first, exportedFile->second)
                                                    : ExportedThumbnail{{}, std::nullopt, std::nullopt, plat::cautionImage()};
    // Hands the path back for rowFiles_, even when the file turned out to be no usable PNG.
    if (exportedFile) file = exportedFile->first;
    std::string sizeText = "Missing";
    // "Missing" therefore stands both for no exported file and for one whose header was refused.
    // Sizes are cut, not rounded: 45 by 22.5 with the unit "pt" reads "45pt x 22pt".
    if (exported.width && exported.height)
        sizeText = assetSizeNumber(*exported.width) + unit + " x " + assetSizeNumber(*exported.height) + unit;
    return std::make_shared<AssetItem>(layer, *layer->name, exported.thumbnail, sizeText,
                                       plat::Size{exported.width.value_or(0), exported.height.value_or(0)});
}

void ORVLibraryAssetsViewController::reload(const std::vector<LayerPtr>& assetLayers, const MireloBundleItemPtr& design,
                                            const LayerPtr& root) {
    // Cleared together, since an index into one vector must mean the same row in the other. A
    // decoding that ends later then finds only the new rows.
    assets.clear();
    rowFiles_.clear();
    auto table = assetsTableView.lock();
    const auto designId = design ? design->id.get() : std::nullopt;
    // Without a design id the table is left empty, while the cached thumbnails stay for when the
    // same design returns.
    if (!designId) {
        if (table) table->reloadData();
        return;
    }
    // Another design's files are no longer asked for.
    if (thumbnailsDesignId_ != designId) thumbnails_.clear();
    // Set before any row is built, because decodeThumbnail captures it to recognise its own design
    // later.
    thumbnailsDesignId_ = designId;
    const std::string unit = designUnitText(root);
    const auto savedNames = ORVAssetNameConfiguration::readNames(*designId);
    // Filled at the first layer that has both names, so a list without such layers does not read
    // the project's catalogs.
    std::optional<std::unordered_set<std::string>> imagesetEntries;
    for (const auto& layer : assetLayers) {
        // Skipped layers leave no row, so a row number is not an index into assetLayers. It also
        // means each row's layer is non-null, which viewFor and shouldSelectRow rely on.
        if (!layer) continue;
        // The saved name is put on the layer before anything else looks at it: it can supply a
        // missing name, and it decides the installed and modified marks.
        if (layer->identifier)
            if (auto saved = savedNames.find(*layer->identifier); saved != savedNames.end()) layer->name = saved->second;
        if (!layer->name || !layer->originalName) {
            assets.push_back(std::make_shared<AssetItem>(layer, "Undefined", plat::Image(), "Unknown", std::nullopt));
            // An empty entry keeps rowFiles_ in line with assets for a row that has no file.
            rowFiles_.emplace_back();
            continue;
        }
        if (!imagesetEntries) {
            imagesetEntries.emplace();
            for (const auto& file : projectImagesetFileNames()) imagesetEntries->insert(oneFormOf(file));
        }
        std::optional<std::string> file;
        // rowItem fills file through its last parameter, so it has to run before file is moved
        // into rowFiles_.
        assets.push_back(rowItem(layer, *design, unit, *imagesetEntries, file));
        rowFiles_.push_back(std::move(file));
    }
    if (table) table->reloadData();
}

void ORVLibraryAssetsViewController::setCanvas(const std::shared_ptr<LayerProjection>& projection,
                                               const std::shared_ptr<CanvasPreviewPanel>& panel, const LayerPtr& root) {
    layerProjection = projection;
    previewPanelController = panel;
    rootLayer = root;
}

void ORVLibraryAssetsViewController::selectLayers(const std::vector<LayerPtr>& layers) {
    auto table = assetsTableView.lock();
    if (!table) return;
    plat::IndexSet rows;
    for (const auto& layer : layers) {
        if (!layer || !layer->identifier) continue;
        for (std::size_t row = 0; row < assets.size(); ++row) {
            const auto& rowLayer = assets[row]->layer;
            // Layers are compared by identifier and not by pointer, so a different object for the
            // same layer still finds its row. The first matching row is taken.
            if (rowLayer && rowLayer->identifier == layer->identifier) {
                rows.insert(long(row));
                break;
            }
        }
    }
    if (rows.empty()) table->deselectAll();
    else table->selectRowIndexes(rows, false);
}

// ---- Table ----

long ORVLibraryAssetsViewController::numberOfRows(plat::TableView&) { return long(assets.size()); }

plat::Value ORVLibraryAssetsViewController::objectValue(plat::TableView&, const plat::TableColumnPtr&, long row) {
    // The table may still ask for a row of a list that has since shrunk; such a row gets an empty
    // value.
    if (row < 0 || row >= long(assets.size())) return {};
    return plat::Value(assets[std::size_t(row)]);
}

plat::ViewPtr ORVLibraryAssetsViewController::viewFor(plat::TableView& table, const plat::TableColumnPtr&, long row) {
    if (row < 0 || row >= long(assets.size())) return nullptr;
    const AssetItemPtr& item = assets[std::size_t(row)];
    // Asks for a cell by the identifier under which loadView registered its factory.
    plat::ViewPtr view = table.makeView(kCellIdentifier, shared_from_this());
    if (auto cell = std::dynamic_pointer_cast<ORVLibraryAssetCellView>(view)) {
        // Set in both directions, hidden or shown, since a reused cell keeps the state of its
        // previous row.
        if (auto modified = cell->modifiedLabel.lock()) modified->setHidden(!item->layer->isModified);
        if (auto installed = cell->installImageView.lock()) installed->setHidden(!item->layer->isInstalled);
        cell->present(item);
    }
    if (auto cell = std::dynamic_pointer_cast<plat::TableCellView>(view)) cell->setObjectValue(plat::Value(item));
    return view;
}

// The answer is a plain yes; the work is in the side effects. Canvas and inspector are updated
// independently, so either may be absent.
bool ORVLibraryAssetsViewController::shouldSelectRow(plat::TableView&, long row) {
    if (row < 0 || row >= long(assets.size())) return true;
    const LayerPtr layer = assets[std::size_t(row)]->layer;
    layer->selected = true;
    auto projection = layerProjection.lock();
    auto canvas = projection ? projection->canvasView.lock() : nullptr;
    if (auto image = canvas ? canvas->layerImage : nullptr) {
        // Choosing the row of the layer already chosen keeps its mark.
        if (image->currentLayer && image->currentLayer != layer) image->currentLayer->selected = false;
        image->currentLayer = layer;
        // Replaces the canvas's choice with this one layer, even though the table itself allows
        // several rows to be selected.
        image->choose({layer});
        canvas->redraw();
    }
    if (auto panel = std::dynamic_pointer_cast<PreviewPanelController>(previewPanelController.lock())) {
        auto shown = panel->selectedLayer();
        // Showing is skipped when the inspector already has an equal layer, but the notification
        // below is posted either way.
        if (!shown || !shown->isEqual(layer.get())) {
            panel->showLayer(layer);
            panel->setSelectedLayer(layer);
        }
        // The inspector and the other listeners refresh on it.
        plat::NotificationCenter::defaultCenter().post(plat::kOutlineViewSelectionDidChangeNotification);
    }
    return true;
}

// ---- Scene ----

void ORVLibraryAssetsViewController::registerScene() {
    plat::Storyboard::registerController(kStoryboard, kIdentifier,
                                         [] { return std::make_shared<ORVLibraryAssetsViewController>(); });
}

std::shared_ptr<ORVLibraryAssetsViewController> ORVLibraryAssetsViewController::make() {
    auto storyboard = plat::Storyboard::named(kStoryboard);
    auto controller = storyboard ? storyboard->instantiate<ORVLibraryAssetsViewController>(kIdentifier) : nullptr;
    // Loads the view at once, so the outlets are set and the table is connected before the caller
    // gets the controller; a null result means that the storyboard or the scene was not found.
    if (controller) controller->loadViewIfNeeded();
    return controller;
}

void ORVLibraryAssetsViewController::loadView() {
    LibraryListScene scene = makeLibraryListScene("AssetsColumn");
    scene.table->setAllowsMultipleSelection(true);
    // The factory runs whenever the table needs a new cell, possibly long after loadView has
    // returned, and so captures nothing from it.
    scene.table->registerViewFactory(kCellIdentifier, [] {
        const double width = kLibraryListWidth;
        auto cell = std::make_shared<ORVLibraryAssetCellView>(plat::Rect(0, 0, width, kRowHeight));
        // 5 above, 45 for the picture and 5 below add up to kRowHeight, 55. Change them together.
        auto thumbnail = std::make_shared<plat::ImageView>(plat::Rect(8, 5, 45, 45));
        // Starts at 61 and ends at width - 49, which leaves 9 units before the installed mark at
        // width - 40.
        auto name = plat::TextField::label("", plat::Rect(61, 8, width - 110, 18));
        auto size = plat::TextField::label("", plat::Rect(61, 30, width - 110, 16));
        auto installed = std::make_shared<plat::ImageView>(plat::Rect(width - 40, 20, 16, 16));
        installed->setImage(ShellResources::image("assets_blue"));
        auto modified = plat::TextField::label("Modified", plat::Rect(width - 80, 36, 72, 14));
        // The texts take the row's width, the marks keep to its right edge.
        for (const plat::ViewPtr& v : {plat::ViewPtr(name), plat::ViewPtr(size)})
            v->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
        for (const plat::ViewPtr& v : {plat::ViewPtr(installed), plat::ViewPtr(modified)})
            v->setAutoresizingMask(plat::AutoresizingMask::MinXMargin);
        for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{thumbnail, name, size, installed, modified})
            cell->addSubview(v);
        // The thumbnail and the name are each set twice: for the base cell's own outlets and for
        // those that present uses. The cell's own outlets are weak pointers, so the views have to
        // be added as subviews first to outlive this function.
        cell->imageView = thumbnail;
        cell->textField = name;
        cell->assetImageView = thumbnail;
        cell->firstLabel = name;
        cell->secondLabel = size;
        cell->installImageView = installed;
        cell->modifiedLabel = modified;
        return cell;
    });
    assetsTableView = scene.table;
    assetsTableColumn = scene.column;
    // The outlets above do not own the table; it is the view tree handed over here that has to
    // keep it alive.
    setView(scene.root);
}

void ORVLibraryAssetsViewController::viewDidLoad() {
    auto table = assetsTableView.lock();
    if (!table) return;
    table->setRowHeight(kRowHeight);
    // Needs a controller already owned by a shared pointer, as the registered factory makes it.
    // The table is connected here and not in loadView, once its view and cell factory exist.
    auto self = std::static_pointer_cast<ORVLibraryAssetsViewController>(shared_from_this());
    table->setDataSource(self);
    table->setDelegate(self);
}

void ORVLibraryAssetsViewController::viewDidAppear() {
    auto projection = layerProjection.lock();
    auto canvas = projection ? projection->canvasView.lock() : nullptr;
    // Picks up a choice made on the canvas while the tab was not showing. Without a canvas the
    // table's selection is left as it is; with one and nothing chosen, it is cleared.
    if (auto image = canvas ? canvas->layerImage : nullptr) selectLayers(image->chosenLayers);
}

}  // namespace mirelo
