#pragma once
// The asset catalogs of the open workspace's Xcode projects and the image sets each holds, read
// from the project files and the catalog folders on disk every time (nothing is cached, nothing
// written).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/import/AssetRecords.h"
#include "foundation/Object.h"

namespace mirelo {

// A "Contents.json" larger than this is not read (its image set is left out).
inline constexpr std::size_t kMaxImagesetContentsBytes = 1u << 20;

class ORVXCAssetCatalog final : public plat::Object {
public:
    ORVXCAssetCatalog(std::string name, std::string path, std::vector<ORVAssetRemotePtr> assets)
        : name(std::move(name)), path(std::move(path)), assets(std::move(assets)) {}
    std::string className() const override { return "ORVXCAssetCatalog"; }
    // "<project name> - <catalog file name>", e.g. "App - Assets.xcassets".
    const std::string name;
    const std::string path;
    // The image sets directly in the catalog folder, in listing order.
    const std::vector<ORVAssetRemotePtr> assets;
    // By path.
    bool isEqual(const plat::Object& other) const override;
    std::size_t hash() const override;
};

using ORVXCAssetCatalogPtr = std::shared_ptr<ORVXCAssetCatalog>;

// An image set with the checksums of its files; the collision window's record of the set it
// replaces (only imagesetPath is used).
class ORVAssetImageset final : public plat::Object {
public:
    explicit ORVAssetImageset(std::optional<std::string> imagesetPath) : imagesetPath(std::move(imagesetPath)) {}
    std::string className() const override { return "ORVAssetImageset"; }
    std::optional<std::string> imagesetPath;
    std::optional<std::string> name;
    bool is1x = false, is2x = false, is3x = false, isPdf = false;
    std::optional<std::string> png1xPath, png2xPath, png3xPath, pdfPath;
    std::optional<std::uint32_t> checksumPng1x, checksumPng2x, checksumPng3x, checksumPdf;
};

// Where a catalog of a project lies, and its name "<project name> - <catalog file name>".
struct ORVXCAssetCatalogLocation {
    std::string name;
    std::string path;
};

class ORVXCAssetsService {
public:
    ORVXCAssetsService() = delete;
    // Every file reference named "*.xcassets" of each project that exists and opens, in project
    // then reference order, without looking into the catalog folders.
    static std::vector<ORVXCAssetCatalogLocation> catalogLocations(const std::vector<std::string>& projectPaths);
    // Every file reference named "*.xcassets" of each project that exists and opens, in project
    // then reference order; a catalog referenced twice is listed twice.
    static std::vector<ORVXCAssetCatalogPtr> catalogs(const std::vector<std::string>& projectPaths);
    // The "*.imageset" folders directly in the catalog (case counts), in listing order.
    static std::vector<ORVAssetRemotePtr> imagesets(const std::string& catalogPath);
    // At most one record: none when "Contents.json" cannot be read, is no JSON object with members
    // or has no "images" array.
    static std::vector<ORVAssetRemotePtr> readImageset(const std::string& imagesetPath);
};

}  // namespace mirelo
