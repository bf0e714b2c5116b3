#include "assets/import/AssetImport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "Marionet/ActionBudget.h"
#include "assets/import/AssetConfiguration.h"
#include "assets/import/IBTransaction.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "ibautomation/AXIBService.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/commands/TextCommands.h"
#include "inspector/ORVInspectorViewController.h"
#include "xcodeproj/XcodeProject.h"

namespace mirelo {

namespace bj = boost::json;

namespace {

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

const char* formatText(ORVAssetScaleFormat format) {
    return format == ORVAssetScaleFormat::pdf ? "pdf" : scaleText(format);
}

// The scales a written file stands for: a PDF is drawn at every scale, a PNG at its own.
bool replacesEntry(const bj::value& entry, const std::vector<ORVAssetScaleFormat>& written) {
    const auto* object = entry.if_object();
    if (!object) return false;
    const auto* idiom = object->if_contains("idiom");
    const auto* scale = object->if_contains("scale");
    // Entries for an appearance, a direction or another idiom are variants the import never writes.
    if (!idiom || !idiom->is_string() || idiom->get_string() != "universal" || !scale || !scale->is_string() ||
        object->contains("appearances") || object->contains("language-direction"))
        return false;
    for (auto format : written)
        if (format == ORVAssetScaleFormat::pdf || scale->get_string() == scaleText(format)) return true;
    return false;
}

// The description file of a set: its entries the written files do not replace stay, in their
// places; each written file's entry takes the place of the first one it replaces, or is appended.
bj::object mergedContents(const std::string& name, const std::optional<bj::object>& existing,
                          const std::vector<ORVAssetScaleFormat>& written) {
    bj::object contents = existing ? *existing : bj::object();
    bj::array fresh;
    for (auto format : written)
        fresh.push_back(bj::object{{"idiom", "universal"}, {"scale", scaleText(format)},
                                   {"filename", imagesetFileName(name, format)}});
    bj::array images;
    bool placed = false;
    if (const auto* old = contents.if_contains("images"))
        for (const auto& entry : old->get_array()) {
            if (!replacesEntry(entry, written)) {
                images.push_back(entry);
            } else if (!placed) {
                for (const auto& item : fresh) images.push_back(item);
                placed = true;
            }
        }
    if (!placed)
        for (const auto& item : fresh) images.push_back(item);
    contents["images"] = std::move(images);
    if (!contents.contains("info")) contents["info"] = bj::object{{"version", "1"}, {"author", "xcode"}};
    return contents;
}

// A set is written whole when its description was written and every asked-for scale is in it
// as the design has it: each file the design has was copied, and no scale the design lacks is
// still listed from before (that set would mix the new picture with old ones).
struct ImagesetWrite {
    bool contentsWritten = false;
    std::vector<ORVAssetScaleFormat> notWritten;
    bool complete() const { return contentsWritten && notWritten.empty(); }
};

// The bytes of the set's "Contents.json" as they are now: nullopt when there is none, an empty
// optional inside when it exists but cannot be read.
std::optional<std::optional<plat::Data>> currentContents(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) return std::optional<plat::Data>();
    return plat::fs::readRegularFile(path, kMaxImagesetContentsBytes);
}

// Writes the asset's files of the formats and "Contents.json" into <catalog>/<name>.imageset.
// The set's entries stay unless a file written now replaces them; a description that exists but
// cannot be read, or that changes while the files are copied, is left as it is and nothing is
// listed. Each file goes in beside the old one and is renamed over it, so a failed copy leaves
// the old file. The name was checked to be one safe component.
ImagesetWrite writeImagesetInto(const std::string& folder, const std::string& name,
                                const std::map<ORVAssetScaleFormat, std::string>& paths,
                                const std::vector<ORVAssetScaleFormat>& formats) {
    ImagesetWrite result;
    plat::fs::createDirectory(folder, false, mode_t(plat::xcode::modeAfterUmask(0777)));
    if (!isRealDirectory(folder)) return result;
    const std::string contentsPath = folder + "/Contents.json";
    const auto before = currentContents(contentsPath);
    std::optional<bj::object> existing;
    if (before) {
        std::optional<bj::value> json;
        if (*before)
            json = plat::json::parse(std::string_view(reinterpret_cast<const char*>((*before)->data()), (*before)->size()));
        const bj::value* images = json && json->is_object() ? json->get_object().if_contains("images") : nullptr;
        if (!json || !json->is_object() || (images && !images->is_array())) {
            plat::log("Asset \"" + name + "\" not imported: the Contents.json of its image set cannot be read");
            return result;
        }
        existing = std::move(json->get_object());
    }
    std::vector<ORVAssetScaleFormat> written;
    for (auto format : formats) {
        auto source = paths.find(format);
        if (source == paths.end() || !isAssetFileAt(source->second)) {
            // A scale the design lacks: nothing to write, but a set that lists it from before
            // keeps an old picture beside the new ones.
            const bool listed = existing && existing->contains("images") &&
                                std::any_of(existing->at("images").get_array().begin(),
                                            existing->at("images").get_array().end(),
                                            [&](const bj::value& entry) { return replacesEntry(entry, {format}); });
            if (listed) result.notWritten.push_back(format);
            continue;
        }
        if (ORVAssetImportService::copyFile(source->second, folder + "/" + imagesetFileName(name, format)))
            written.push_back(format);
        else
            result.notWritten.push_back(format);
    }
    if (currentContents(contentsPath) != before) {
        plat::log("Asset \"" + name + "\" not listed: the Contents.json of its image set changed during the import");
        return result;
    }
    bj::object merged = mergedContents(name, existing, written);
    // A description that would not change is left as the user's file is, byte for byte.
    result.contentsWritten = (existing && merged == *existing) ||
                             plat::fs::writeAtomically(contentsPath, plat::json::writePretty(merged),
                                                       mode_t(plat::xcode::modeAfterUmask(0666)));
    if (!result.notWritten.empty()) {
        std::string scales;
        for (auto format : result.notWritten) scales += std::string(scales.empty() ? "" : ", ") + formatText(format);
        plat::log("Asset \"" + name + "\": " + scales + " not imported");
    }
    return result;
}

ImagesetWrite writeImageset(const std::string& catalogPath, const std::string& name,
                            const std::map<ORVAssetScaleFormat, std::string>& paths,
                            const std::vector<ORVAssetScaleFormat>& formats) {
    return writeImagesetInto(plat::fs::withoutTrailingSlashes(catalogPath) + "/" + name + ".imageset", name, paths,
                             formats);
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
    return isAssetFileAt(source) && plat::fs::copyItemReplacing(source, destination);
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
    const std::string catalog = plat::fs::withoutTrailingSlashes(catalogPath);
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
        const bool paired =
            item->remoteAsset && plat::fs::withoutTrailingSlashes(item->remoteAsset->imagesetPath()) == folder;
        if (::lstat(folder.c_str(), &st) == 0 && !paired) {
            plat::log("Asset \"" + asset.name + "\" not imported: the catalog has an image set of that name that "
                      "was not chosen to be replaced");
            continue;
        }
        if (writeImageset(catalog, asset.name, asset.paths, formats).complete()) {
            plat::log(asset.name + " asset imported!");
            imported.push_back(asset.name);
        }
    }
    return imported;
}

namespace {

std::vector<ORVAssetScaleFormat> collisionFormats(bool pdf) {
    return pdf ? std::vector<ORVAssetScaleFormat>{ORVAssetScaleFormat::pdf}
               : std::vector<ORVAssetScaleFormat>{ORVAssetScaleFormat::png1x, ORVAssetScaleFormat::png2x,
                                                  ORVAssetScaleFormat::png3x};
}

void recordCollisionName(const LayerPtr& layer, const MireloBundleItem& bundleItem) {
    auto bundleId = bundleItem.id.get();
    if (layer->identifier && bundleId) {
        ORVAssetNameConfiguration::editName(*layer->name, *layer->identifier, *bundleId);
        plat::log(*layer->name + " asset imported!");
    }
}

}  // namespace

bool ORVAssetCollisionService::importAsset(const LayerPtr& layer, const std::string& catalogPath,
                                           const MireloBundleItem& bundleItem, bool pdf) {
    if (!layer || !layer->name || !isWritableAssetName(*layer->name)) return false;
    ORVAssetLocal asset(layer, bundleItem);
    if (!writeImageset(catalogPath, *layer->name, asset.paths, collisionFormats(pdf)).complete()) return false;
    recordCollisionName(layer, bundleItem);
    return true;
}

bool ORVAssetCollisionService::replaceImageset(const LayerPtr& layer, const ORVAssetImageset& imageset,
                                               const std::string& catalogPath, const MireloBundleItem& bundleItem) {
    if (!imageset.imagesetPath) return false;
    // Nothing is removed unless the layer's set can be written back in its place.
    if (!layer || !layer->name || !isWritableAssetName(*layer->name)) return false;
    const std::string folder = plat::fs::withoutTrailingSlashes(*imageset.imagesetPath);
    const std::size_t slash = folder.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    const std::string last = folder.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string extension = ".imageset";
    const bool inCatalog = parent == plat::fs::withoutTrailingSlashes(catalogPath) && last.size() > extension.size() &&
                           last.compare(last.size() - extension.size(), extension.size(), extension) == 0 &&
                           plat::fs::isSafePathComponent(last.substr(0, last.size() - extension.size()));
    if (!inCatalog) {
        plat::log("Image set not replaced: " + folder + " is no image set of the catalog " + catalogPath);
        return false;
    }
    const std::string name = *layer->name;
    const std::string target = plat::fs::withoutTrailingSlashes(catalogPath) + "/" + name + extension;
    ORVAssetLocal asset(layer, bundleItem);
    if (target != folder) {
        // Another set is written (or written into) first; the old one goes only once that is whole.
        if (!importAsset(layer, catalogPath, bundleItem, false)) return false;
        plat::fs::removeItem(folder);
        return true;
    }
    // The new set is built whole beside the old one; the old one is moved aside, the new one takes
    // its name, and only then is the old one removed. Any failure leaves the old set as it was.
    std::string fresh = parent + "/." + last + ".new.XXXXXX";
    std::string aside = parent + "/." + last + ".old.XXXXXX";
    if (!::mkdtemp(fresh.data())) return false;
    const bool built = writeImagesetInto(fresh + "/" + last, name, asset.paths, collisionFormats(false)).complete();
    bool swapped = false;
    if (built && ::mkdtemp(aside.data())) {
        bool keepAside = false;
        if (::rename(folder.c_str(), (aside + "/" + last).c_str()) == 0) {
            swapped = ::rename((fresh + "/" + last).c_str(), folder.c_str()) == 0;
            // A set that could not be moved back is the user's only copy: it stays where it lies.
            if (!swapped && ::rename((aside + "/" + last).c_str(), folder.c_str()) != 0) {
                keepAside = true;
                plat::log("Image set not replaced and not moved back: it is at " + aside + "/" + last);
            }
        }
        if (!keepAside) plat::fs::removeItem(aside);
    }
    plat::fs::removeItem(fresh);
    if (!swapped) {
        plat::log("Image set not replaced: " + folder + " stays as it was");
        return false;
    }
    recordCollisionName(layer, bundleItem);
    return true;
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
    // An action of its own when no action holds it (a retry after a pause): an Xcode that does not
    // answer costs it one time-out.
    Marionet::ActionBudget action;
    const auto target = editableIBDocument(ideService);
    if (!target) return false;
    auto transaction = target.openTransaction();
    queue();
    return true;
}

}  // namespace mirelo
