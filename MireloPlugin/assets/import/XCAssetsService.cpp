/*
 * Finds asset catalogs by scanning the object tables of Xcode projects, then turns each catalog's
 * image set folders into records of the PNG and PDF files they list. Control runs from project
 * paths to locations, from each location to its folder listing, and from each image set to its
 * parsed "Contents.json". The stages share no state, so each can be called alone, and repeating a
 * call reads the disk again. Input that can't be used at one stage is skipped there, so one broken
 * project or image set doesn't hide the others.
 */
#include "assets/import/XCAssetsService.h"

#include <functional>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/PathText.h"
#include "ibarchive/xcodeproject/XcodeProjectExtensions.h"

namespace mirelo {

namespace {

constexpr std::string_view kCatalogExtension = ".xcassets";
constexpr std::string_view kImagesetExtension = ".imageset";

// The length test must come first: for a text shorter than the suffix the subtraction would wrap
// around and substr would throw.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Trailing slashes are dropped so that "/w/App/" and "/w/App" give the same text; catalogs are
// compared by that text.
std::string joinedPath(const std::string& folder, const std::string& relative) {
    return plat::fs::withoutTrailingSlashes(folder) + "/" + relative;
}

// "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives an empty string.
std::string withoutLastPathComponent(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Cuts at the last dot only: "My.App.xcodeproj" gives "My.App". A name whose only dot comes first,
// such as ".imageset", stays whole.
std::string withoutPathExtension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Where the reference points, from the project folder: through its group's folders for "<group>",
// from the project folder for "SOURCE_ROOT"; other source trees give no project path.
std::optional<std::string> catalogPathOf(XCProject& project, const XCSourceFile& file) {
    auto path = file.path();
    if (!path || path->empty()) return std::nullopt;
    const std::string folder = project.projectFolder();
    const auto tree = file.sourceTree();
    if (tree == "SOURCE_ROOT") return joinedPath(folder, *path);
    if (tree != "<group>") return std::nullopt;
    // A reference without a group, or whose group yields no folder, falls back to the project
    // folder. With the group folder "/w/Icons", the path "Extra.xcassets" becomes
    // "/w/Icons/Extra.xcassets".
    auto group = project.groupForFile(file);
    auto groupFolder = group ? groupFolderPath(*group) : std::nullopt;
    return joinedPath(groupFolder.value_or(folder), *path);
}

}  // namespace

// Name and image sets are ignored, so a catalog read again equals the earlier object even if its
// contents have changed. The hash uses the same single field and must keep doing so.
bool ORVXCAssetCatalog::isEqual(const plat::Object& other) const {
    const auto* catalog = dynamic_cast<const ORVXCAssetCatalog*>(&other);
    return catalog && catalog->path == path;
}

std::size_t ORVXCAssetCatalog::hash() const { return std::hash<std::string>()(path); }

std::vector<ORVXCAssetCatalogLocation> ORVXCAssetsService::catalogLocations(const std::vector<std::string>& projectPaths) {
    std::vector<ORVXCAssetCatalogLocation> result;
    for (const auto& projectPath : projectPaths) {
        if (!plat::fs::exists(projectPath)) continue;
        XCProjectPtr project;
        try {
            project = openXcodeProject(projectPath);
        } catch (const std::exception&) {
            continue;
        }
        if (!project) continue;
        const std::string projectName =
            withoutPathExtension(plat::fs::lastPathComponent(plat::fs::withoutTrailingSlashes(projectPath)));
        const auto& document = project->document();
        // Walks the flat object table rather than the group tree, so a file reference is found
        // however deeply its group is nested.
        const auto objects = document.objects();
        for (std::size_t i = 0; i < document.count(objects); ++i) {
            auto isa = document.stringFor(document.item(objects, i), "isa");
            if (!isa || *isa != "PBXFileReference") continue;
            auto file = project->fileWithKey(std::string(document.string(document.keyAt(objects, i))));
            auto name = file ? file->name() : std::nullopt;
            if (!name || !endsWith(*name, kCatalogExtension)) continue;
            auto path = catalogPathOf(*project, *file);
            if (!path) continue;
            result.push_back({projectName + " - " + *name, *path});
        }
    }
    return result;
}

// Each location gets its own folder listing, so a catalog referenced twice is also read twice and
// gives two separate but equal objects.
std::vector<ORVXCAssetCatalogPtr> ORVXCAssetsService::catalogs(const std::vector<std::string>& projectPaths) {
    std::vector<ORVXCAssetCatalogPtr> result;
    for (auto& location : catalogLocations(projectPaths))
        result.push_back(std::make_shared<ORVXCAssetCatalog>(std::move(location.name), location.path,
                                                             imagesets(location.path)));
    return result;
}

std::vector<ORVAssetRemotePtr> ORVXCAssetsService::imagesets(const std::string& catalogPath) {
    std::vector<ORVAssetRemotePtr> result;
    for (const auto& entry : plat::fs::contentsOfDirectory(catalogPath)) {
        if (!endsWith(entry, kImagesetExtension)) continue;
        // The inner loop runs once or not at all, which is how an unreadable image set drops out
        // of the list.
        for (auto& record : readImageset(joinedPath(catalogPath, entry))) result.push_back(std::move(record));
    }
    return result;
}

std::vector<ORVAssetRemotePtr> ORVXCAssetsService::readImageset(const std::string& imagesetPath) {
    namespace bj = boost::json;
    auto bytes = plat::fs::readRegularFile(joinedPath(imagesetPath, "Contents.json"), kMaxImagesetContentsBytes);
    if (!bytes) return {};
    auto json = plat::json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!json || !json->is_object() || json->get_object().empty()) return {};
    // The pointer leads into the parsed document, so "json" must outlive the loop below.
    const auto* images = json->get_object().if_contains("images");
    if (!images || !images->is_array()) return {};

    // A slot stays empty when no entry fills it, and a later entry of the same format replaces an
    // earlier one. An "images" array with no usable entry still gives a record, with four empty
    // paths.
    std::string paths[4];  // by ORVAssetScaleFormat
    for (const auto& element : images->get_array()) {
        if (!element.is_object() || element.get_object().empty()) continue;
        const auto* scale = element.get_object().if_contains("scale");
        const auto* filename = element.get_object().if_contains("filename");
        // Xcode lists unfilled slots without a "filename"; they are passed over here.
        if (!scale || !scale->is_string() || !filename || !filename->is_string()) continue;
        const std::string file(filename->get_string());
        // A file of the set sits in the set's folder; a name that leads elsewhere names none.
        if (!plat::fs::isSafePathComponent(file)) continue;
        const std::string extension = plat::fs::pathExtension(file);
        std::optional<ORVAssetScaleFormat> format;
        if (scale->get_string() == "1x" && extension == "pdf") format = ORVAssetScaleFormat::pdf;
        else if (scale->get_string() == "1x" && extension == "png") format = ORVAssetScaleFormat::png1x;
        else if (scale->get_string() == "2x" && extension == "png") format = ORVAssetScaleFormat::png2x;
        else if (scale->get_string() == "3x" && extension == "png") format = ORVAssetScaleFormat::png3x;
        // The file the description names, in either Unicode form (a tool may have decomposed it).
        if (format) paths[int(*format)] = joinedPath(imagesetPath, plat::fs::entryNamed(imagesetPath, file).value_or(file));
    }
    // Without trimming, a trailing slash would spoil both parts taken below.
    // "/w/Assets.xcassets/Logo.imageset/" gives the name "Logo" and the folder
    // "/w/Assets.xcassets".
    const std::string folder = plat::fs::withoutTrailingSlashes(imagesetPath);
    return {std::make_shared<ORVAssetRemote>(withoutPathExtension(plat::fs::lastPathComponent(folder)),
                                             withoutLastPathComponent(folder), paths[0], paths[1], paths[2], paths[3])};
}

}  // namespace mirelo
