#include "assets/import/AssetImport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "foundation/ProjectTransaction.h"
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
bj::object mergedContents(const std::optional<bj::object>& existing,
                          const std::vector<std::pair<ORVAssetScaleFormat, std::string>>& written) {
    bj::object contents = existing ? *existing : bj::object();
    std::vector<ORVAssetScaleFormat> formats;
    bj::array fresh;
    for (const auto& [format, file] : written) {
        formats.push_back(format);
        fresh.push_back(bj::object{{"idiom", "universal"}, {"scale", scaleText(format)}, {"filename", file}});
    }
    bj::array images;
    bool placed = false;
    if (const auto* old = contents.if_contains("images"))
        for (const auto& entry : old->get_array()) {
            if (!replacesEntry(entry, formats)) {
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

constexpr std::size_t kMaxImagesetEntries = 10000;
const char* const kNotImported = "\" not imported: ";

// What the import writes into one image set, planned from the set as it is now.
struct ImagesetPlan {
    plat::fs::FolderRead read;
    std::vector<plat::fs::ProjectTransaction::FolderEntry> entries;
    std::string notice;  // a form the written description could not keep
};

// Why a set refuses the whole import: the file and the reason, for the window.
struct SetRefusal {
    std::string text;
};

// The plan of the asset's files of the formats and its "Contents.json" in the image set `folder`.
// With `keepOld` the new set holds every entry and file of the old one that the written files do
// not replace; else only what is written. Nothing (logged) for an asset the design lacks a file of:
// it is skipped. A set that cannot be read as expected (no folder, a description that cannot be
// read, too many entries) refuses the import: `refused` says why. The name was checked to be one
// safe component.
std::optional<ImagesetPlan> planImageset(const std::string& folder, const std::string& name,
                                         const std::map<ORVAssetScaleFormat, std::string>& paths,
                                         const std::vector<ORVAssetScaleFormat>& formats, bool keepOld,
                                         const std::string& base, std::optional<SetRefusal>& refused) {
    using Entry = plat::fs::ProjectTransaction::FolderEntry;
    const std::string shown = plat::fs::ProjectTransaction::relativePath(folder, base);
    if (formats.empty()) {
        plat::log("Asset \"" + name + kNotImported + "it has no file to write");
        return std::nullopt;
    }
    std::string missing;
    for (auto format : formats) {
        auto source = paths.find(format);
        if (source == paths.end() || !isAssetFileAt(source->second))
            missing += std::string(missing.empty() ? "" : ", ") + formatText(format);
    }
    if (!missing.empty()) {
        plat::log("Asset \"" + name + kNotImported + "the design has no " + missing + " file of it");
        return std::nullopt;
    }
    auto read = plat::fs::readFolder(folder, kMaxImagesetEntries);
    if (!read) {
        refused = SetRefusal{shown + (errno == ENOTDIR ? ": it is no folder" : ": it cannot be listed")};
        return std::nullopt;
    }
    const std::string contentsPath = folder + "/Contents.json";
    const auto before = keepOld && read->existed ? currentContents(contentsPath) : std::nullopt;
    std::optional<bj::object> existing;
    if (before) {
        std::optional<bj::value> json;
        if (*before)
            json = plat::json::parse(std::string_view(reinterpret_cast<const char*>((*before)->data()), (*before)->size()));
        const bj::value* images = json && json->is_object() ? json->get_object().if_contains("images") : nullptr;
        if (!json || !json->is_object() || (images && !images->is_array())) {
            refused = SetRefusal{shown + "/Contents.json: it cannot be read as an image set's description"};
            return std::nullopt;
        }
        existing = std::move(json->get_object());
    }
    // Each file keeps the name the user's set has for it in either Unicode form (or the one its
    // description gives it); a new one is named in the form the set's names are written in.
    std::vector<std::string> names;
    for (const auto& entry : read->entries) names.push_back(entry.name);
    plat::fs::FolderEntries inSet(folder, names);
    // A new set's files are written in the form its own name was.
    if (!read->existed) inSet.countForm(plat::fs::lastPathComponent(folder));
    std::vector<std::pair<ORVAssetScaleFormat, std::string>> written;
    for (auto format : formats) {
        std::string file = inSet.nameFor(imagesetFileName(name, format));
        if (!inSet.named(file) && existing)
            if (const auto* images = existing->if_contains("images"))
                for (const auto& image : images->get_array())
                    if (const auto* object = image.if_object())
                        if (const auto* listed = object->if_contains("filename"); listed && listed->is_string() &&
                                                                                    plat::fs::isSafePathComponent(listed->get_string()) &&
                                                                                    plat::text::canonicallyEqual(listed->get_string(), file))
                            file = std::string(listed->get_string());
        written.emplace_back(format, file);
    }
    const bj::object merged = mergedContents(existing, written);
    // A description that would not change stays the user's file, byte for byte.
    const bool sameContents = existing && merged == *existing;
    std::set<std::string> replaced;
    for (const auto& [format, file] : written) replaced.insert(file);
    if (!sameContents) replaced.insert("Contents.json");

    ImagesetPlan plan;
    if (keepOld)
        for (const auto& entry : read->entries)
            if (!replaced.count(entry.name)) plan.entries.push_back({Entry::Kind::keep, entry.name, {}, {}, {}});
    for (const auto& [format, file] : written)
        plan.entries.push_back({Entry::Kind::copy, file, paths.at(format), {}, {}});
    if (!sameContents) {
        std::string text = plat::json::writePretty(merged);
        if (before && *before) {
            // The layout the user's file has, when it is one of the writer's (Xcode's, one member a
            // line, or compact); else the file is written in Xcode's and the window says so.
            const std::string old((*before)->begin(), (*before)->end());
            const bool newline = !old.empty() && old.back() == '\n';
            const std::string end = newline ? "\n" : "";
            if (plat::json::write(*existing) + end == old) text = plat::json::write(merged);
            else if (plat::json::writePretty(*existing) + end != old)
                plan.notice = shown + "/Contents.json was written without its layout";
            text += end;
        }
        std::optional<mode_t> mode;
        if (!read->entry("Contents.json")) mode = plat::fs::modeAfterUmask(0666);
        plan.entries.push_back({Entry::Kind::bytes, "Contents.json", {}, std::move(text), mode});
    }
    plan.read = std::move(*read);
    return plan;
}

// Commits the import; on a refusal `problems` gets the file and the reason, and anything that could
// not be put back, in which state.
bool commitImport(plat::fs::ProjectTransaction& transaction, const std::string& base, std::vector<std::string>* problems) {
    if (transaction.commit()) return true;
    std::vector<std::string> lines{plat::fs::ProjectTransaction::describe(*transaction.failure(), base)};
    if (transaction.leftBehind().empty()) {
        lines.push_back("Nothing was imported.");
    } else {
        lines.push_back("Not everything could be put back:");
        for (const auto& left : transaction.leftBehind())
            lines.push_back(plat::fs::ProjectTransaction::relativePath(left, base));
    }
    for (const auto& line : lines) plat::log("Assets not imported: " + line);
    if (problems) problems->insert(problems->end(), lines.begin(), lines.end());
    return false;
}

// The folder that holds the catalog: where the window's paths start.
std::string catalogBase(const std::string& catalog) {
    const std::string folder = plat::fs::withoutTrailingSlashes(catalog);
    const std::size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

bool isWritableAssetName(const std::string& name) {
    if (plat::fs::isSafePathComponent(name)) return true;
    plat::log("Asset \"" + name + "\" not imported: its name cannot name an image set folder");
    return false;
}

}  // namespace

std::string imagesetFileName(const std::string& name, ORVAssetScaleFormat format) {
    static const char* const suffixes[] = {".png", "@2x.png", "@3x.png", ".pdf"};
    return name + suffixes[int(format)];
}

std::string imagesetContents(const std::string& name, const std::vector<ORVAssetScaleFormat>& written) {
    bj::array images;
    for (auto format : written)
        images.push_back(bj::object{{"idiom", "universal"}, {"scale", scaleText(format)},
                                    {"filename", plat::text::composed(imagesetFileName(name, format))}});
    bj::object contents;
    contents["images"] = std::move(images);
    contents["info"] = bj::object{{"version", "1"}, {"author", "xcode"}};
    return plat::json::writePretty(contents);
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
    const std::string base = catalogBase(catalog);
    // The catalog's names, listed once for every asset (thousands of sets).
    plat::fs::FolderEntries sets(catalog);
    plat::fs::ProjectTransaction transaction;
    std::vector<std::string> planned, notices;
    std::set<std::string> names;  // decomposed, so that two spellings of one name are one
    for (const auto& item : items) {
        if (!item || !item->localAsset || !item->localAsset->selected) continue;
        const ORVAssetLocal& asset = *item->localAsset;
        if (!isWritableAssetName(asset.name)) continue;
        if (!names.insert(plat::text::decomposed(asset.name)).second) {
            plat::log("Asset \"" + asset.name + "\" not imported: another asset of that name was imported first");
            continue;
        }
        // The set of the name in either Unicode form; a new one in the form of the catalog's names.
        const auto existing = sets.named(asset.name + ".imageset");
        const std::string folderName = existing ? *existing : sets.nameFor(asset.name + ".imageset");
        const std::string folder = catalog + "/" + folderName;
        const bool paired =
            item->remoteAsset &&
            plat::text::canonicallyEqual(plat::fs::withoutTrailingSlashes(item->remoteAsset->imagesetPath()), folder);
        if (existing && !paired) {
            plat::log("Asset \"" + asset.name + "\" not imported: the catalog has an image set of that name that "
                      "was not chosen to be replaced");
            continue;
        }
        std::optional<SetRefusal> refused;
        auto plan = planImageset(folder, asset.name, asset.paths, formats, true, base, refused);
        if (refused) {
            // One set that cannot be written as read refuses the import: nothing is written.
            plat::log("Assets not imported: " + refused->text);
            if (problems) problems->insert(problems->end(), {refused->text, "Nothing was imported."});
            return {};
        }
        if (!plan) continue;
        if (!existing) sets.add(folderName);
        if (!plan->notice.empty()) notices.push_back(plan->notice);
        transaction.replaceFolder(plan->read, std::move(plan->entries));
        planned.push_back(asset.name);
    }
    if (transaction.empty() || !commitImport(transaction, base, problems)) return {};
    for (const auto& name : planned) plat::log(name + " asset imported!");
    for (const auto& notice : notices) plat::log(notice);
    if (problems) problems->insert(problems->end(), notices.begin(), notices.end());
    return planned;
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

// The layer's set planned into `transaction`; false (logged) when there is nothing to write or the
// set refuses the import.
bool planLayerSet(plat::fs::ProjectTransaction& transaction, const std::string& folder, const LayerPtr& layer,
                  const MireloBundleItem& bundleItem, bool pdf, bool keepOld, const std::string& catalogPath) {
    ORVAssetLocal asset(layer, bundleItem);
    std::optional<SetRefusal> refused;
    auto plan = planImageset(folder, *layer->name, asset.paths, collisionFormats(pdf, asset), keepOld,
                             catalogBase(catalogPath), refused);
    if (refused) plat::log("Assets not imported: " + refused->text);
    if (!plan) return false;
    transaction.replaceFolder(plan->read, std::move(plan->entries));
    return true;
}

}  // namespace

bool ORVAssetCollisionService::importAsset(const LayerPtr& layer, const std::string& catalogPath,
                                           const MireloBundleItem& bundleItem, bool pdf) {
    if (!layer || !layer->name || !isWritableAssetName(*layer->name)) return false;
    plat::fs::ProjectTransaction transaction;
    if (!planLayerSet(transaction, imagesetFolder(catalogPath, *layer->name), layer, bundleItem, pdf, true, catalogPath) ||
        !commitImport(transaction, catalogBase(catalogPath), nullptr))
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
    plat::fs::ProjectTransaction transaction;
    const std::string layerFolder = imagesetFolder(catalogPath, name);
    if (layerFolder != folder) {
        // Another set is written (or written into), and the old one goes with it, in one step of
        // the user's: should either fail, both stay as they were.
        auto old = plat::fs::readFolder(folder, kMaxImagesetEntries);
        if (!old || !old->existed) {
            plat::log("Image set not replaced: " + folder + " cannot be read");
            return false;
        }
        if (!planLayerSet(transaction, layerFolder, layer, bundleItem, false, true, catalogPath)) return false;
        transaction.removeFolder(*old);
    } else if (!planLayerSet(transaction, folder, layer, bundleItem, false, false, catalogPath)) {
        // The new set, of the layer's files alone, takes the old one's place; any failure, or a
        // layer without a file, leaves the old set as it was.
        plat::log("Image set not replaced: " + folder + " stays as it was");
        return false;
    }
    if (!commitImport(transaction, catalogBase(catalogPath), nullptr)) {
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
