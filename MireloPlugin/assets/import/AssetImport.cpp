#include "assets/import/AssetImport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

namespace mirelo {

namespace bj = boost::json;

namespace {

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
    // Entries for an appearance, a direction, a colour gamut, a size class, a device subtype,
    // memory or graphics class, or another idiom are variants the import never writes.
    if (!idiom || !idiom->is_string() || idiom->get_string() != "universal" || !scale || !scale->is_string())
        return false;
    for (const char* variant : {"appearances", "language-direction", "display-gamut", "width-class", "height-class",
                                "subtype", "memory", "graphics-feature-set", "locale", "screen-width"})
        if (object->contains(variant)) return false;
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

// The bytes of the set's "Contents.json" as they are now: nullopt when there is none, an empty
// optional inside when it exists but cannot be read.
std::optional<std::optional<plat::Data>> currentContents(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) return std::optional<plat::Data>();
    return plat::fs::readRegularFile(path, kMaxImagesetContentsBytes);
}

// What a set folder holds, entry by entry (name, inode, size, modification time), so that a change
// made while the new set is built beside it is seen before the new one takes its place. (Not the
// change time: giving a kept file its second name changes that.)
constexpr std::size_t kMaxImagesetEntries = 10000;
using FolderState = std::vector<std::tuple<std::string, ino_t, off_t, std::int64_t, std::int64_t>>;
std::optional<FolderState> folderState(const std::string& folder) {
    FolderState state;
    const auto names = plat::fs::contentsOfDirectory(folder);
    if (names.size() > kMaxImagesetEntries) return std::nullopt;
    for (const auto& name : names) {
        struct stat st {};
        if (::lstat((folder + "/" + name).c_str(), &st) != 0) return std::nullopt;
        state.emplace_back(name, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec));
    }
    return state;
}

// Puts an entry of the old set into the new one as it is: a file as a second name of the same file
// (a copy where the file system has no such names), a link as a link, a folder copied whole.
bool keepEntry(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) == 0) return true;
        return plat::fs::copyItem(from, to) && ::chmod(to.c_str(), st.st_mode & 07777) == 0;
    }
    if (S_ISLNK(st.st_mode)) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(from, error);
        return !error && ::symlink(target.c_str(), to.c_str()) == 0;
    }
    if (S_ISDIR(st.st_mode)) {
        std::error_code error;
        std::filesystem::copy(from, to,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                              error);
        return !error;
    }
    return false;  // a pipe or device is nothing an image set holds, nor anything to copy
}

const char* const kNotImported = "\" not imported: ";

// Writes the asset's files of the formats and its "Contents.json" as the image set `folder`. The
// new set is built whole beside the old one (".<folder name>.new.XXXXXX") and only then takes its
// place, so whatever fails (a scale the design lacks, a copy cut short by a full disk, a change
// made meanwhile) leaves the old set exactly as it was. With `keepOld` the new set holds every
// entry and file of the old one that the written files do not replace; else only what is written.
// A description that exists but cannot be read is left as it is and nothing is written. True when
// the new set took its place; the name was checked to be one safe component.
bool writeImageset(const std::string& folder, const std::string& name,
                   const std::map<ORVAssetScaleFormat, std::string>& paths,
                   const std::vector<ORVAssetScaleFormat>& formats, bool keepOld,
                   std::vector<std::string>* problems) {
    if (formats.empty()) {
        plat::log("Asset \"" + name + kNotImported + "it has no file to write");
        return false;
    }
    std::string missing;
    for (auto format : formats) {
        auto source = paths.find(format);
        if (source == paths.end() || !isAssetFileAt(source->second))
            missing += std::string(missing.empty() ? "" : ", ") + formatText(format);
    }
    if (!missing.empty()) {
        plat::log("Asset \"" + name + kNotImported + "the design has no " + missing + " file of it");
        return false;
    }
    struct stat old {};
    const bool exists = ::lstat(folder.c_str(), &old) == 0;
    if (exists && !S_ISDIR(old.st_mode)) {
        plat::log("Asset \"" + name + kNotImported + folder + " is no folder");
        return false;
    }
    const std::string contentsPath = folder + "/Contents.json";
    const auto before = keepOld && exists ? currentContents(contentsPath) : std::nullopt;
    std::optional<bj::object> existing;
    if (before) {
        std::optional<bj::value> json;
        if (*before)
            json = plat::json::parse(std::string_view(reinterpret_cast<const char*>((*before)->data()), (*before)->size()));
        const bj::value* images = json && json->is_object() ? json->get_object().if_contains("images") : nullptr;
        if (!json || !json->is_object() || (images && !images->is_array())) {
            plat::log("Asset \"" + name + kNotImported + "the Contents.json of its image set cannot be read");
            return false;
        }
        existing = std::move(json->get_object());
    }
    const auto state = exists ? folderState(folder) : std::optional<FolderState>(FolderState());
    if (!state) {
        plat::log("Asset \"" + name + kNotImported + "its image set cannot be listed");
        return false;
    }
    const bj::object merged = mergedContents(name, existing, formats);
    // A description that would not change stays the user's file, byte for byte.
    const bool sameContents = existing && merged == *existing;
    std::set<std::string> replaced;
    for (auto format : formats) replaced.insert(imagesetFileName(name, format));
    if (!sameContents) replaced.insert("Contents.json");

    const std::size_t slash = folder.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    const std::string last = folder.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string beside = parent + "/." + last + ".new.XXXXXX";
    if (!::mkdtemp(beside.data())) {
        plat::log("Asset \"" + name + kNotImported + "no new image set can be made beside " + folder);
        return false;
    }
    const std::string fresh = beside + "/" + last;
    bool built = ::mkdir(fresh.c_str(), 0700) == 0;
    if (keepOld)
        for (const auto& entry : *state)
            if (built && !replaced.count(std::get<0>(entry)))
                built = keepEntry(folder + "/" + std::get<0>(entry), fresh + "/" + std::get<0>(entry));
    for (auto format : formats)
        built = built && plat::fs::copyItem(paths.at(format), fresh + "/" + imagesetFileName(name, format));
    if (built && !sameContents) {
        struct stat listed {};
        const mode_t mode = exists && ::lstat(contentsPath.c_str(), &listed) == 0 && S_ISREG(listed.st_mode)
                                ? listed.st_mode & 07777
                                : plat::fs::modeAfterUmask(0666);
        built = plat::fs::writeAtomically(fresh + "/Contents.json", plat::json::writePretty(merged), mode);
    }
    // The old set's permissions (a new one's the umask's), once nothing more goes in.
    built = built && ::chmod(fresh.c_str(), exists ? old.st_mode & 07777 : plat::fs::modeAfterUmask(0777)) == 0;
    bool placed = false;
    if (!built) {
        plat::log("Asset \"" + name + kNotImported + "its image set could not be written (" + std::strerror(errno) + ")");
    } else if ((keepOld && exists && currentContents(contentsPath) != before) ||
               (exists ? folderState(folder) != state : ::lstat(folder.c_str(), &old) == 0)) {
        plat::log("Asset \"" + name + kNotImported + "its image set changed during the import");
    } else {
        std::string leftAside;
        if (!(placed = plat::fs::exchangeFolder(fresh, folder, &leftAside)))
            plat::log("Asset \"" + name + kNotImported + "its image set could not take the place of " + folder + " (" +
                      std::strerror(errno) + ")");
        if (!leftAside.empty()) {
            // Neither set could be put in its place: the user's old set lies where it was moved.
            const std::string where = "The image set " + last + " could not be put back: it is at " + leftAside;
            plat::log(where);
            if (problems) problems->push_back(where);
        }
    }
    // Holds the old set now, or the unused new one (never the old set left aside).
    plat::fs::removeItem(beside);
    return placed;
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
                                                             bool is1x, bool is2x, bool is3x,
                                                             std::vector<std::string>* problems) {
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
        // The set of the name in either Unicode form; a new one gets the platform's form.
        const std::string folder = catalog + "/" + plat::fs::entryName(catalog, asset.name + ".imageset");
        struct stat st {};
        const bool paired =
            item->remoteAsset &&
            plat::text::canonicallyEqual(plat::fs::withoutTrailingSlashes(item->remoteAsset->imagesetPath()), folder);
        if (::lstat(folder.c_str(), &st) == 0 && !paired) {
            plat::log("Asset \"" + asset.name + "\" not imported: the catalog has an image set of that name that "
                      "was not chosen to be replaced");
            continue;
        }
        if (writeImageset(folder, asset.name, asset.paths, formats, true, problems)) {
            plat::log(asset.name + " asset imported!");
            imported.push_back(asset.name);
        }
    }
    return imported;
}

namespace {

// The PDF, or every PNG scale the design has: with none, nothing is written.
std::vector<ORVAssetScaleFormat> collisionFormats(bool pdf, const ORVAssetLocal& asset) {
    if (pdf) return {ORVAssetScaleFormat::pdf};
    std::vector<ORVAssetScaleFormat> formats;
    for (auto format : {ORVAssetScaleFormat::png1x, ORVAssetScaleFormat::png2x, ORVAssetScaleFormat::png3x}) {
        auto source = asset.paths.find(format);
        if (source != asset.paths.end() && isAssetFileAt(source->second)) formats.push_back(format);
    }
    return formats;
}

std::string imagesetFolder(const std::string& catalogPath, const std::string& name) {
    const std::string catalog = plat::fs::withoutTrailingSlashes(catalogPath);
    return catalog + "/" + plat::fs::entryName(catalog, name + ".imageset");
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
    if (!writeImageset(imagesetFolder(catalogPath, *layer->name), *layer->name, asset.paths, collisionFormats(pdf, asset),
                       true, nullptr))
        return false;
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
    if (imagesetFolder(catalogPath, name) != folder) {
        // Another set is written (or written into) first; the old one goes only once that is whole.
        if (!importAsset(layer, catalogPath, bundleItem, false)) return false;
        plat::fs::removeItem(folder);
        return true;
    }
    // The new set, of the layer's files alone, is built whole beside the old one and takes its
    // place; any failure, or a layer without a file, leaves the old set as it was.
    ORVAssetLocal asset(layer, bundleItem);
    if (!writeImageset(folder, name, asset.paths, collisionFormats(false, asset), false, nullptr)) {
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
