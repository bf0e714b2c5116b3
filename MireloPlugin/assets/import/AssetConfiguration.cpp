/*
 * Keeps import switches and per-design asset names as JSON files under the user's home folder.
 * Reads go through one helper that tells a missing file from one that exists but holds no readable
 * object, and the writers depend on that difference: a missing file may be created, an unreadable
 * one is left alone. Switches are matched to fields by position in a key table. Names are keyed by
 * layer identifier, and their path exists only once the bundle id has passed a check, so the name
 * methods ask for the path first and stop without it.
 */
#include "assets/import/AssetConfiguration.h"

#include <cstdio>
#include <iterator>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace bj = boost::json;

namespace {

constexpr const char* kUserDataFolder = ".orvelt/userdata";
// The order is shared with the field arrays in valueForKey and load, which pair entry i here with
// field i there. A key added or moved in one place must change in all three, or a switch takes
// another's value.
const char* const kConfigurationKeys[] = {"is1x", "is2x", "is3x", "isPng", "showAll", "importAll"};

// A plain line on standard output.
void printLine(const std::string& line) {
    // Text and newline go out in one call, and the flush makes the line visible at once even when
    // standard output is a buffered pipe.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// A stored settings file as it reads: missing, present but not a JSON object we can read, or the object.
struct StoredObject {
    // Stays true when reading or parsing fails later, so exists without object is what marks a
    // file as unreadable.
    bool exists = false;
    std::optional<bj::object> object;
    bool unreadable() const { return exists && !object; }
};

StoredObject readStoredObject(const std::string& path, std::size_t maxBytes) {
    StoredObject stored;
    stored.exists = plat::fs::exists(path);
    if (!stored.exists) return stored;
    auto bytes = plat::fs::readRegularFile(path, maxBytes);
    if (!bytes) return stored;
    auto json = plat::json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // Valid JSON of another kind, such as an array, leaves object empty and so counts as
    // unreadable.
    if (json && json->is_object()) stored.object = std::move(json->get_object());
    return stored;
}

// An empty object passes, so a file holding {} can still be read and edited.
bool allValuesAreStrings(const bj::object& object) {
    for (const auto& member : object)
        if (!member.value().is_string()) return false;
    return true;
}

bool writeNames(const std::string& path, const bj::object& names) {
    return plat::fs::writeAtomically(path, plat::json::writePretty(names), 0600);
}

void ensureNamesFolders(const std::string& bundleId) {
    FilesystemUtils::ensureHomeFolder(kUserDataFolder);
    // Runs after the parent folder has been ensured, since this one lies inside it.
    FilesystemUtils::ensureHomeFolder(std::string(kUserDataFolder) + "/" + bundleId);
}

}  // namespace

std::vector<std::string> ORVAssetConfiguration::jsonProperties() const {
    return {"is1x", "is2x", "is3x", "isPng", "showAll", "importAll", "catalog", "project"};
}

plat::Value ORVAssetConfiguration::valueForKey(const std::string& key) const {
    const bool* fields[] = {&is1x, &is2x, &is3x, &isPng, &showAll, &importAll};
    for (std::size_t i = 0; i < std::size(kConfigurationKeys); ++i)
        if (key == kConfigurationKeys[i]) return plat::Value(*fields[i]);
    // Reached for "catalog" and "project" too, which jsonProperties lists but the key table does
    // not.
    return plat::Value();
}

std::string ORVAssetConfiguration::filePath() {
    return plat::fs::homeFolder() + "/" + kUserDataFolder + "/asset.config";
}

void ORVAssetConfiguration::load() {
    auto stored = readStoredObject(filePath(), kMaxAssetConfigBytes);
    if (!stored.object) return;
    bool* fields[] = {&is1x, &is2x, &is3x, &isPng, &showAll, &importAll};
    for (std::size_t i = 0; i < std::size(kConfigurationKeys); ++i) {
        const auto* value = stored.object->if_contains(kConfigurationKeys[i]);
        if (!value) continue;
        // The JSON kinds are tested one by one because each getter fits only its own kind. For
        // example, false and 0 switch a field off, 2 and -1 switch it on, and the string "1"
        // matches no branch and changes nothing.
        if (value->is_bool()) *fields[i] = value->get_bool();
        else if (value->is_int64()) *fields[i] = value->get_int64() != 0;
        else if (value->is_uint64()) *fields[i] = value->get_uint64() != 0;
        else if (value->is_double()) *fields[i] = value->get_double() != 0;
    }
}

void ORVAssetConfiguration::save() const {
    const std::string folder = plat::fs::homeFolder() + "/" + kUserDataFolder;
    if (!plat::fs::exists(folder)) plat::fs::createDirectory(folder, false, 0700);
    const std::string text = jsonString(*this);
    if (text.empty()) return;
    const std::string path = filePath();
    // The file is read again only to learn whether it may be replaced. A missing file is not
    // unreadable, so a first save goes through.
    if (readStoredObject(path, kMaxAssetConfigBytes).unreadable()) {
        plat::log("Asset configuration not saved: " + path + " cannot be read and is left as it is");
        return;
    }
    if (plat::fs::writeAtomically(path, text, 0600)) plat::log("Asset configuration saved!");
}

std::optional<std::string> ORVAssetNameConfiguration::filePath(const std::string& bundleId) {
    if (!plat::fs::isSafePathComponent(bundleId)) {
        plat::log("Asset names: the design id \"" + bundleId + "\" cannot name a folder; nothing read or written");
        return std::nullopt;
    }
    return plat::fs::homeFolder() + "/" + kUserDataFolder + "/" + bundleId + "/assetnames.config";
}

// The result is a reference to the argument itself, so the caller's vector must outlive it. Names
// are changed in the shared asset records, visible to every holder of them.
const std::vector<ORVAssetLocalPtr>& ORVAssetNameConfiguration::applyNames(const std::vector<ORVAssetLocalPtr>& assets,
                                                                           const std::string& bundleId) {
    auto path = filePath(bundleId);
    if (!path) return assets;
    auto stored = readStoredObject(*path, kMaxAssetNamesBytes);
    if (!stored.object) return assets;
    for (const auto& asset : assets) {
        if (!asset || !asset->layer || !asset->layer->identifier) continue;
        const auto* value = stored.object->if_contains(*asset->layer->identifier);
        if (!value) continue;
        // A stored "Icon" gives Icon and a stored 12 gives the text 12; null, booleans, arrays and
        // objects leave the asset's name alone.
        if (value->is_string()) asset->name = std::string(value->get_string());
        else if (value->is_number()) asset->name = plat::json::write(*value);
    }
    return assets;
}

void ORVAssetNameConfiguration::saveNames(const std::vector<ORVAssetLocalPtr>& assets, const std::string& bundleId) {
    auto path = filePath(bundleId);
    if (!path) return;
    ensureNamesFolders(bundleId);
    // Starts empty rather than from the stored file, so identifiers absent from the given assets
    // lose their entries. editName is the method that keeps the others.
    bj::object names;
    for (const auto& asset : assets)
        if (asset && asset->layer && asset->layer->identifier) names[*asset->layer->identifier] = asset->name;
    if (readStoredObject(*path, kMaxAssetNamesBytes).unreadable()) {
        plat::log("Asset names not saved: " + *path + " cannot be read and is left as it is");
        return;
    }
    if (writeNames(*path, names)) plat::log("Asset names configuration saved!");
}

std::unordered_map<std::string, std::string> ORVAssetNameConfiguration::readNames(const std::string& bundleId) {
    auto path = filePath(bundleId);
    if (!path) return {};
    auto stored = readStoredObject(*path, kMaxAssetNamesBytes);
    if (!stored.exists) return {};
    if (!stored.object) {
        printLine("ERROR: Asset name read");
        return {};
    }
    // One value that is not a string empties the whole result, and get_string below relies on this
    // check. With {"a": "Icon", "b": 3} nothing is returned here, while applyNames would use both
    // entries.
    if (!allValuesAreStrings(*stored.object)) return {};
    std::unordered_map<std::string, std::string> names;
    for (const auto& entry : *stored.object) names.emplace(std::string(entry.key()), std::string(entry.value().get_string()));
    return names;
}

// Reads and parses the whole file on each call, so a loop over many layers should call readNames
// once instead.
std::optional<std::string> ORVAssetNameConfiguration::readName(const std::string& layerIdentifier,
                                                               const std::string& bundleId) {
    auto names = readNames(bundleId);
    auto found = names.find(layerIdentifier);
    if (found == names.end()) return std::nullopt;
    return std::move(found->second);
}

void ORVAssetNameConfiguration::editName(const std::string& newName, const std::string& layerIdentifier,
                                         const std::string& bundleId) {
    auto path = filePath(bundleId);
    if (!path) return;
    auto stored = readStoredObject(*path, kMaxAssetNamesBytes);
    if (!stored.exists) {
        ensureNamesFolders(bundleId);
        bj::object names;
        names[layerIdentifier] = newName;
        printLine(writeNames(*path, names) ? "Asset name saved" : "ERROR: Asset name save");
        return;
    }
    if (!stored.object) {
        printLine("ERROR: Asset name edit");
        return;
    }
    // Only an object made up of strings is edited; otherwise the file stays unchanged and nothing
    // is printed.
    if (!allValuesAreStrings(*stored.object)) return;
    (*stored.object)[layerIdentifier] = newName;
    // The object just read is written back with one entry set or added, which keeps the names of
    // the other layers.
    printLine(writeNames(*path, *stored.object) ? "Asset name saved" : "ERROR: Asset name edit");
}

}  // namespace mirelo
