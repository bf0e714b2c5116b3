#pragma once
// What the asset import window remembers between uses: its six switches in
// ~/.orvelt/userdata/asset.config (one file for the user), and the names the developer gave a
// design's assets, by layer identifier, in ~/.orvelt/userdata/<bundle id>/assetnames.config.
// Files are owner-only. A file that exists but cannot be read as a JSON object is never replaced.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/import/AssetRecords.h"
#include "foundation/Object.h"
#include "utilities/Serializable.h"

namespace mirelo {

// Files larger than these are not read.
inline constexpr std::size_t kMaxAssetConfigBytes = 64u << 10;
inline constexpr std::size_t kMaxAssetNamesBytes = 8u << 20;

class ORVAssetConfiguration final : public plat::Object, public Serializable {
public:
    std::string className() const override { return "ORVAssetConfiguration"; }
    bool is1x = true, is2x = true, is3x = true, isPng = true, showAll = true, importAll = true;

    // "is1x" ... "importAll", then "catalog" and "project", which have no value.
    std::vector<std::string> jsonProperties() const override;
    plat::Value valueForKey(const std::string& key) const override;

    // Each key present as a boolean or a number (non-zero is on) sets its field; anything else,
    // or a missing or unreadable file, leaves the fields as they are.
    void load();
    // The six keys as 1 or 0, compact, written atomically; logs "Asset configuration saved!".
    void save() const;
    // <home>/.orvelt/userdata/asset.config
    static std::string filePath();
};

class ORVAssetNameConfiguration {
public:
    ORVAssetNameConfiguration() = delete;
    // Every path below is nothing, and nothing is read or written, unless the bundle id is one safe
    // path component (logged).
    static std::optional<std::string> filePath(const std::string& bundleId);

    // Assets whose layer identifier the file holds take the stored name (a number's JSON text);
    // the same records are returned.
    static const std::vector<ORVAssetLocalPtr>& applyNames(const std::vector<ORVAssetLocalPtr>& assets,
                                                           const std::string& bundleId);
    // Replaces the file with the names of the assets that have a layer identifier (a later one of
    // the same identifier wins); logs "Asset names configuration saved!".
    static void saveNames(const std::vector<ORVAssetLocalPtr>& assets, const std::string& bundleId);
    // The stored name; prints "ERROR: Asset name read" when the file exists but cannot be read.
    static std::optional<std::string> readName(const std::string& layerIdentifier, const std::string& bundleId);
    // Every name readName would give, by layer identifier, from one read of the file (for a list
    // of many assets); prints as readName does, once.
    static std::unordered_map<std::string, std::string> readNames(const std::string& bundleId);
    // Sets one entry, creating the file when missing; prints "Asset name saved", or
    // "ERROR: Asset name save" / "ERROR: Asset name edit" and leaves the file as it was.
    static void editName(const std::string& newName, const std::string& layerIdentifier, const std::string& bundleId);
};

}  // namespace mirelo
