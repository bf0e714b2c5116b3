/*
 * Adapts the project editor to files without a known type and turns project members into disk
 * paths and groups to pick from. The editor's rules and group factory are replaced once, before a
 * project is opened, so that the groups it makes can name their outline parent. Path lookups climb
 * the parent groups until a source tree fixes the base, and the fullPath functions then require
 * the result to exist on disk. Reader errors are caught only where the whole workspace is listed;
 * opening a single project lets them through.
 */
#include "ibarchive/xcodeproject/XcodeProjectExtensions.h"

#include <mutex>
#include <unordered_set>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/PathText.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"

namespace mirelo {

using namespace plat::xcode;

namespace {

std::string dropTrailingSlash(std::string path) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The folder a path in the given source tree starts from, or nothing to go on up the groups.
std::optional<std::string> treeBase(const std::optional<std::string>& tree, const std::string& projectFolder) {
    if (tree == "SOURCE_ROOT") return projectFolder;
    if (tree == "<absolute>") return std::string();
    return std::nullopt;
}

// An absolute second part wins over the base, and an empty one gives the base unchanged: /w/ and
// Fonts give /w/Fonts, while /w and /lib give /lib.
std::string join(const std::string& base, const std::string& relative) {
    if (relative.empty()) return base;
    if (base.empty() || (!relative.empty() && relative.front() == '/')) return relative;
    return dropTrailingSlash(base) + "/" + relative;
}

}  // namespace

void installProjectEditorExtensions() {
    static std::once_flag once;
    std::call_once(once, [] {
        // File type 0: a reference of type "file", named by its last component, in the group.
        XCGroup::exchangeFileReferenceBuilder(
            [](const std::optional<std::string>& path, const std::optional<std::string>& name, int type) {
                std::vector<std::pair<std::string, std::string>> record{
                    {"isa", "PBXFileReference"}, {"fileEncoding", "4"}, {"lastKnownFileType", fileTypeName(type)}};
                if (name) record.emplace_back("name", plat::fs::lastPathComponent(*name));
                if (path) record.emplace_back("path", *path);
                record.emplace_back("sourceTree", "<group>");
                return record;
            });
        // Exchanging in an empty rule hands back the current one, which the new rule captures and
        // asks for all other file types. Done a second time, this would wrap the new rule in
        // another copy; the once flag prevents that.
        auto ownBuildFile = XCSourceFile::exchangeBuildFileRule({});
        XCSourceFile::exchangeBuildFileRule([ownBuildFile](const XCSourceFile& file) {
            return file.type() == FileType::Nil || (ownBuildFile && ownBuildFile(file));
        });
        auto ownPhase = XCSourceFile::exchangeBuildPhaseRule({});
        XCSourceFile::exchangeBuildPhaseRule([ownPhase](const XCSourceFile& file) -> std::optional<std::string> {
            if (file.type() == FileType::Nil) return std::string("PBXResourcesBuildPhase");
            return ownPhase ? ownPhase(file) : std::nullopt;
        });
        XCProject::setGroupFactory([] { return std::make_shared<XCOutlineGroup>(); });
    });
}

namespace {

// The reader's message without the path, for a window that names the project already.
std::string reasonText(std::string_view what) {
    const std::string text(what);
    const std::size_t file = text.find("project.pbxproj");
    if (text.find("merge-conflict") != std::string::npos) return "merge-conflict markers in project.pbxproj";
    if (text.find("larger than") != std::string::npos) return "project.pbxproj is too large";
    if (text.compare(0, 12, "cannot read ") == 0) return "project.pbxproj cannot be read";
    // Skips the 15 characters of the file name and the one after it, so
    // "a.xcodeproj/project.pbxproj has no root" becomes "project.pbxproj has no root". A message
    // that ends with the file name is returned whole.
    if (file != std::string::npos && file + 16 < text.size()) return "project.pbxproj " + text.substr(file + 16);
    return text;
}

}  // namespace

XCProjectPtr openXcodeProject(const std::string& xcodeprojPath) {
    installProjectEditorExtensions();
    return XCProject::open(xcodeprojPath);
}

plat::ObjectPtr XCOutlineGroup::outlineParent() const {
    auto parent = parentGroup();
    if (parent && parent->displayName()) return parent;
    return owningProject(*this);
}

std::optional<std::string> infoPlistFilePath(const XCBuildConfiguration& configuration) {
    auto value = configuration.buildSetting("INFOPLIST_FILE");
    auto project = configuration.project();
    if (!value || !project) return std::nullopt;
    std::string folder = project->projectFolder();
    std::string path = *value;
    // The search goes on behind the inserted folder, so a folder whose own name holds the marker
    // is not expanded again and the loop ends. With the project in /w, $(SRCROOT)/App/Info.plist
    // gives /w/App/Info.plist, and so does plain App/Info.plist through the join below.
    for (std::size_t at = path.find("$(SRCROOT)"); at != std::string::npos; at = path.find("$(SRCROOT)", at + folder.size()))
        path.replace(at, 10, folder);
    if (!path.empty() && path.front() == '/') return path;
    return join(folder, path);
}

XCProjectPtr owningProject(const plat::Object& member) {
    return member.valueForKey("project").objectAs<XCProject>();
}

std::optional<std::string> groupFolderPath(const XCGroup& group) {
    auto project = owningProject(group);
    if (!project) return std::nullopt;
    std::string folder = project->projectFolder();
    std::string base = folder;
    // Each group is visited once: a damaged file whose groups list each other has no folder, and
    // the components are joined once at the end, so the walk is linear in the chain's length.
    std::vector<std::string> components;
    std::unordered_set<std::string> seen;
    // The walk runs from the inner group outwards, so the components are gathered in reverse
    // order. The group must be owned by a shared pointer, as shared_from_this needs one.
    for (XCGroupPtr g = std::const_pointer_cast<XCGroup>(std::static_pointer_cast<const XCGroup>(group.shared_from_this()));
         g; g = g->parentGroup()) {
        if (!seen.insert(g->key()).second) {
            plat::log("The groups above " + group.displayName().value_or(group.key()) + " form a cycle in " +
                      project->filePath());
            return std::nullopt;
        }
        auto path = g->pathRelativeToParent();
        auto tree = treeBase(g->sourceTree(), folder);
        // A group's own path is added before its tree can stop the walk, as that path counts from
        // the tree's base. In project folder /w, a group with path Fonts inside a SOURCE_ROOT
        // group with path Res gives /w/Res/Fonts, whatever lies above Res.
        if (path && !path->empty()) components.push_back(components.empty() ? *path : dropTrailingSlash(*path));
        if (tree) {
            base = *tree;
            break;
        }
    }
    std::string relative;
    for (auto it = components.rbegin(); it != components.rend(); ++it) relative += (relative.empty() ? "" : "/") + *it;
    // A folder the disk spells in the other Unicode form is the group's folder, not another one.
    return plat::fs::pathInEitherForm(dropTrailingSlash(join(base, relative)));
}

std::optional<std::string> fullPath(const XCGroup& group) {
    auto path = groupFolderPath(group);
    if (!path || !plat::fs::exists(*path)) return std::nullopt;
    return path;
}

std::optional<std::string> fullPath(const XCSourceFile& file) {
    auto project = owningProject(file);
    auto name = file.name();
    if (!project || !name) return std::nullopt;
    std::string folder = project->projectFolder();
    std::optional<std::string> candidate;
    // A fixed source tree settles the folder without a group; otherwise the group that lists the
    // file does. When neither leads to something on disk, the name is tried in the project folder:
    // /w/Fonts/A.ttf first, then /w/A.ttf.
    if (auto path = file.path()) {
        auto tree = treeBase(file.sourceTree(), folder);
        if (tree) {
            candidate = join(*tree, *path);
        } else if (auto group = project->groupForFile(file)) {
            if (auto groupFolder = groupFolderPath(*group)) candidate = join(*groupFolder, *path);
        }
    }
    if (candidate) candidate = plat::fs::pathInEitherForm(*candidate);
    if (candidate && plat::fs::exists(*candidate)) return candidate;
    std::string fallback = plat::fs::pathInEitherForm(join(folder, *name));
    if (plat::fs::exists(fallback)) return fallback;
    return std::nullopt;
}

// The last dot counts, so My.App.xcodeproj gives My.App, and a name whose only dot is its first
// character stays whole.
std::string displayName(const XCProject& project) {
    std::string last = plat::fs::lastPathComponent(dropTrailingSlash(project.filePath()));
    std::size_t dot = last.rfind('.');
    return dot == std::string::npos || dot == 0 ? last : last.substr(0, dot);
}

std::vector<XCGroupPtr> childGroups(const XCGroup& group) {
    std::vector<XCGroupPtr> out;
    auto project = owningProject(group);
    // A child may be a group itself or a key, which is looked up in the project; without a project
    // the keys are passed over.
    for (const auto& child : group.children()) {
        XCGroupPtr g;
        if (auto* direct = std::get_if<XCGroupPtr>(&child))
            g = *direct;
        else if (auto* key = std::get_if<std::string>(&child); key && project)
            g = project->groupWithKey(*key);
        if (!g) continue;
        auto name = g->displayName();
        if (name && plat::fs::pathExtension(*name) != "storyboard") out.push_back(g);
    }
    return out;
}

std::vector<XCGroupPtr> topGroups(XCProject& project) {
    std::vector<XCGroupPtr> out;
    auto root = project.rootGroup();
    if (!root) return out;
    for (auto& g : childGroups(*root)) {
        // Only groups directly under the root are filtered by these names; a Tests group further
        // down still comes out of childGroups.
        auto name = g->displayName();
        if (name != "Products" && name != "Tests") out.push_back(g);
    }
    return out;
}

std::vector<XCProjectPtr> FontImporter::projects(const ORVIDEService* ideService, std::vector<std::string>* refused) {
    std::vector<XCProjectPtr> out;
    if (!ideService) return out;
    for (const auto& path : ideService->projectPaths()) {
        // A path that is gone from disk is skipped without a log entry or a refusal. Only a
        // PbxError counts as refused; any other exception ends the whole listing.
        if (!plat::fs::exists(path)) continue;
        try {
            out.push_back(openXcodeProject(path));
        } catch (const PbxError& e) {
            plat::log("Project not opened: " + path + ": " + e.what());
            if (refused) refused->push_back(plat::fs::lastPathComponent(path) + ": " + reasonText(e.what()));
        }
    }
    return out;
}

}  // namespace mirelo
