#include "assets/import/AssetImport.h"

#include <sys/stat.h>

#include <map>
#include <set>

#include "assets/import/AssetConfiguration.h"
#include "assets/import/IBTransaction.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "foundation/Text.h"
#include "ibautomation/AXIBService.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/commands/TextCommands.h"
#include "inspector/ORVInspectorViewController.h"
#include "xcodeproj/XcodeProject.h"

namespace mirelo {

namespace bj = boost::json;

namespace {

std::string trimmedPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool isRealDirectory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* scaleText(ORVAssetScaleFormat format) {
    switch (format) {
        case ORVAssetScaleFormat::png2x: return "2x";
        case ORVAssetScaleFormat::png3x: return "3x";
        default: return "1x";
    }
}

// Writes the asset's files of the formats and "Contents.json" into <catalog>/<name>.imageset;
// true when "Contents.json" was written. The name was checked to be one safe component.
bool writeImageset(const std::string& catalogPath, const std::string& name,
                   const std::map<ORVAssetScaleFormat, std::string>& paths,
                   const std::vector<ORVAssetScaleFormat>& formats) {
    const std::string folder = trimmedPath(catalogPath) + "/" + name + ".imageset";
    plat::fs::createDirectory(folder, false, mode_t(plat::xcode::modeAfterUmask(0777)));
    if (!isRealDirectory(folder)) return false;
    std::vector<ORVAssetScaleFormat> written;
    for (auto format : formats) {
        auto source = paths.find(format);
        if (source == paths.end() || !isAssetFileAt(source->second)) continue;
        if (ORVAssetImportService::copyFile(source->second, folder + "/" + imagesetFileName(name, format)))
            written.push_back(format);
    }
    return plat::fs::writeAtomically(folder + "/Contents.json", imagesetContents(name, written),
                                     mode_t(plat::xcode::modeAfterUmask(0666)));
}

bool isWritableAssetName(const std::string& name) {
    if (plat::fs::isSafePathComponent(name)) return true;
    plat::log("Asset \"" + name + "\" not imported: its name cannot name an image set folder");
    return false;
}

}  // namespace

std::string imagesetFileName(const std::string& name, ORVAssetScaleFormat format) {
    static const char* const suffixes[] = {".png", "@2x.png", "@3x.png", ".pdf"};
    return plat::text::decomposed(name + suffixes[int(format)]);
}

std::string imagesetContents(const std::string& name, const std::vector<ORVAssetScaleFormat>& written) {
    bj::array images;
    for (auto format : written)
        images.push_back(bj::object{{"idiom", "universal"}, {"scale", scaleText(format)},
                                    {"filename", imagesetFileName(name, format)}});
    bj::object contents;
    contents["images"] = std::move(images);
    contents["info"] = bj::object{{"version", "1"}, {"author", "xcode"}};
    return plat::json::writePretty(contents);
}

bool ORVAssetImportService::copyFile(const std::string& source, const std::string& destination) {
    if (!isAssetFileAt(source)) return false;
    struct stat st {};
    if (::lstat(destination.c_str(), &st) == 0) plat::fs::removeItem(destination);
    return plat::fs::copyItem(source, destination);
}

std::vector<std::string> ORVAssetImportService::importAssets(const std::vector<ORVAssetItemPtr>& items,
                                                             const std::string& catalogPath, AssetFormat format,
                                                             bool is1x, bool is2x, bool is3x) {
    std::vector<ORVAssetScaleFormat> formats;
    if (format == AssetFormat::pdf) {
        formats = {ORVAssetScaleFormat::pdf};
    } else {
        if (is1x) formats.push_back(ORVAssetScaleFormat::png1x);
        if (is2x) formats.push_back(ORVAssetScaleFormat::png2x);
        if (is3x) formats.push_back(ORVAssetScaleFormat::png3x);
    }
    const std::string catalog = trimmedPath(catalogPath);
    std::vector<std::string> imported;
    std::set<std::string> names;  // decomposed, so that two spellings of one name are one
    for (const auto& item : items) {
        if (!item || !item->localAsset || !item->localAsset->selected) continue;
        const ORVAssetLocal& asset = *item->localAsset;
        if (!isWritableAssetName(asset.name)) continue;
        if (!names.insert(plat::text::decomposed(asset.name)).second) {
            plat::log("Asset \"" + asset.name + "\" not imported: another asset of that name was imported first");
            continue;
        }
        const std::string folder = catalog + "/" + asset.name + ".imageset";
        struct stat st {};
        const bool paired = item->remoteAsset && trimmedPath(item->remoteAsset->imagesetPath()) == folder;
        if (::lstat(folder.c_str(), &st) == 0 && !paired) {
            plat::log("Asset \"" + asset.name + "\" not imported: the catalog has an image set of that name that "
                      "was not chosen to be replaced");
            continue;
        }
        if (writeImageset(catalog, asset.name, asset.paths, formats)) {
            plat::log(asset.name + " asset imported!");
            imported.push_back(asset.name);
        }
    }
    return imported;
}

void ORVAssetCollisionService::importAsset(const LayerPtr& layer, const std::string& catalogPath,
                                           const MireloBundleItem& bundleItem, bool pdf) {
    if (!layer || !layer->name || !isWritableAssetName(*layer->name)) return;
    const std::string name = *layer->name;
    ORVAssetLocal asset(layer, bundleItem);
    const std::vector<ORVAssetScaleFormat> formats =
        pdf ? std::vector<ORVAssetScaleFormat>{ORVAssetScaleFormat::pdf}
            : std::vector<ORVAssetScaleFormat>{ORVAssetScaleFormat::png1x, ORVAssetScaleFormat::png2x,
                                               ORVAssetScaleFormat::png3x};
    if (!writeImageset(catalogPath, name, asset.paths, formats)) return;
    auto bundleId = bundleItem.id.get();
    if (layer->identifier && bundleId) {
        ORVAssetNameConfiguration::editName(name, *layer->identifier, *bundleId);
        plat::log(name + " asset imported!");
    }
}

void ORVAssetCollisionService::replaceImageset(const LayerPtr& layer, const ORVAssetImageset& imageset,
                                               const std::string& catalogPath, const MireloBundleItem& bundleItem) {
    if (!imageset.imagesetPath) return;
    // Nothing is removed unless the layer's set can be written back in its place.
    if (!layer || !layer->name || !isWritableAssetName(*layer->name)) return;
    const std::string folder = trimmedPath(*imageset.imagesetPath);
    const std::size_t slash = folder.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    const std::string last = folder.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string extension = ".imageset";
    const bool inCatalog = parent == trimmedPath(catalogPath) && last.size() > extension.size() &&
                           last.compare(last.size() - extension.size(), extension.size(), extension) == 0 &&
                           plat::fs::isSafePathComponent(last.substr(0, last.size() - extension.size()));
    if (!inCatalog) {
        plat::log("Image set not replaced: " + folder + " is no image set of the catalog " + catalogPath);
        return;
    }
    plat::fs::removeItem(folder);
    importAsset(layer, catalogPath, bundleItem, false);
}

void ORVAssetCollisionService::applyAsset(const std::shared_ptr<AXIBViewProxy>& view, const LayerPtr& layer,
                                          const std::shared_ptr<ORVIDEService>& ideService) {
    if (!view || !layer || !layer->name) return;
    const std::string name = *layer->name;
    withWritableIBTransaction(ideService, [&] {
        view->setText(std::string(), nullptr);
        view->setAsset(name, nullptr);
    });
}

bool withWritableIBTransaction(const std::shared_ptr<ORVIDEService>& ideService, const std::function<void()>& queue) {
    const auto target = editableIBDocument(ideService);
    if (!target) return false;
    auto transaction = target.openTransaction();
    queue();
    return true;
}

}  // namespace mirelo
