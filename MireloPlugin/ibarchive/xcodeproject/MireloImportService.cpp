#include "ibarchive/xcodeproject/MireloImportService.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/PathText.h"
#include "foundation/ProjectTransaction.h"
#include "foundation/PropertyList.h"
#include "foundation/Text.h"

namespace mirelo {

using namespace plat::xcode;

namespace {

// The platform's file errors (NSCocoaErrorDomain codes).
constexpr std::int64_t kFileWriteUnknownError = 512, kFileWriteInvalidFileNameError = 514;

plat::Exception fileError(std::int64_t code, const std::string& what, const std::string& path, int error) {
    std::string description = what + " “" + path + "”";
    if (error) description += ": " + std::string(std::strerror(error));
    return plat::Exception(plat::Error{"NSCocoaErrorDomain", code, description, {}});
}

// The window's text of a refused import: the file (from the project's folder) and the reason.
plat::Exception refusal(const std::string& text) {
    plat::log("Import refused: " + text);
    return plat::Exception(plat::Error{"NSCocoaErrorDomain", kFileWriteUnknownError, text, {}});
}

std::string fromFolder(const std::string& path, const std::string& base) {
    return plat::fs::ProjectTransaction::relativePath(path, base);
}

// Where the import goes, as one reading of the project has it: the group's folder and the
// Info.plist of each chosen target (those that name one).
struct ImportPlace {
    XCProjectPtr project;
    XCGroupPtr group;
    std::vector<XCTargetPtr> targets;
    std::string folder;
    std::vector<std::pair<std::string, std::string>> infoPlists;  // (target name, path)
};

std::optional<std::string> infoPlistOf(const XCTarget& target) {
    auto configuration = target.defaultBuildConfiguration();
    if (!configuration) {
        auto all = target.buildConfigurations();
        if (all.empty()) return std::nullopt;
        configuration = all.front().second;
    }
    return configuration ? infoPlistFilePath(*configuration) : std::nullopt;
}

// The group and targets (by key) in `project`; the targets are all the project's when none were
// chosen.
ImportPlace placeIn(const XCProjectPtr& project, const XCGroup& group,
                    const std::optional<std::vector<XCTargetPtr>>& targets) {
    ImportPlace place;
    place.project = project;
    const std::string shown = group.displayName().value_or(group.key());
    place.group = project->groupWithKey(group.key());
    if (!place.group) throw refusal("The group “" + shown + "” is no longer in the project: nothing was imported");
    if (targets) {
        for (const auto& chosen : *targets) {
            if (!chosen) continue;
            XCTargetPtr found;
            for (const auto& target : project->targets())
                if (target->key() == chosen->key()) found = target;
            if (!found)
                throw refusal("The target “" + chosen->name() + "” is no longer in the project: nothing was imported");
            place.targets.push_back(found);
        }
    } else {
        place.targets = project->targets();
    }
    // The group's own folder, made when missing, so a new reference ("<group>", the name) points at
    // the file; a chain of groups without paths is the project folder.
    auto folder = groupFolderPath(*place.group);
    if (!folder)
        throw fileError(kFileWriteUnknownError, "The project's groups form a cycle above", shown, 0);
    place.folder = *folder;
    for (const auto& target : place.targets)
        if (auto plist = infoPlistOf(*target)) place.infoPlists.emplace_back(target->name(), *plist);
    return place;
}

// Why `now` no longer holds the plan made from `shown`, for the window; empty when it holds.
std::string planNoLongerHolds(const ImportPlace& shown, const ImportPlace& now, const std::string& base) {
    // Named as the window showed it.
    const std::string group = shown.group->displayName().value_or(shown.group->key());
    if (now.folder != shown.folder)
        return "The group “" + group + "” now names the folder " + fromFolder(now.folder, base) + ", not " +
               fromFolder(shown.folder, base) + ": nothing was imported";
    for (std::size_t i = 0; i < now.infoPlists.size(); ++i)
        if (i >= shown.infoPlists.size() || now.infoPlists[i] != shown.infoPlists[i])
            return "The target “" + now.infoPlists[i].first + "” now names the Info.plist " +
                   fromFolder(now.infoPlists[i].second, base) + ": nothing was imported";
    if (now.infoPlists.size() != shown.infoPlists.size())
        return "The target “" + shown.infoPlists.back().first + "” names no Info.plist now: nothing was imported";
    return {};
}

// What is true of a file about to be imported: the same bytes as `source` at `destination`.
bool sameBytes(const std::string& source, const std::string& destination) {
    const auto mine = plat::fs::readFile(source);
    // Only a regular file, read no further than ours is long: a link to a device or pipe named like
    // the font neither blocks nor reads without end.
    const auto theirs = mine ? plat::fs::readRegularFile(destination, mine->size()) : std::nullopt;
    return mine && theirs && *mine == *theirs;
}

// The edit of one Info.plist into the import: a file that is missing, cannot be read, is no
// dictionary or whose "UIAppFonts" is no list refuses it (left as it is).
void planFontNames(plat::fs::ProjectTransaction& transaction, const std::string& plistPath,
                   const std::vector<std::string>& names, const std::string& base, std::vector<std::string>* notices,
                   std::vector<std::string>* edited) {
    const std::string shown = fromFolder(plistPath, base);
    bool missing = false;
    auto read = plat::fs::readUserFile(plistPath, plat::plist::kMaxStoredFileBytes, &missing);
    if (missing || (read && !read->existed))
        throw refusal(shown + " does not exist: the fonts cannot be listed in it, nothing was imported");
    if (!read || !read->bytes) throw refusal(shown + " cannot be read: nothing was imported");
    const std::string_view bytes(reinterpret_cast<const char*>(read->bytes->data()), read->bytes->size());
    auto edit = plat::plist::appendStrings(bytes, "UIAppFonts", names);
    using Result = plat::plist::StringArrayEdit::Result;
    switch (edit.result) {
        case Result::unchanged: return;  // names all there: the file stays as it is
        case Result::unreadable: throw refusal(shown + " cannot be read as a property list: nothing was imported");
        case Result::notADictionary: throw refusal(shown + " is not a dictionary: nothing was imported");
        case Result::notAnArray:
            throw refusal(shown + ": \"UIAppFonts\" is no list of names; it was left as it is and nothing was imported");
        case Result::edited: break;
    }
    transaction.replaceFile(plistPath, *read, std::move(edit.bytes), plat::fs::modeAfterUmask(0666));
    edited->push_back(plistPath);
    if (!edit.dropped.empty() && notices) notices->push_back(shown + " was written without its " + edit.dropped);
}

// One import into a group: copies, references, Info.plist names (`fontNames`), in one transaction.
std::vector<bool> importIntoGroup(const std::vector<FilePair>& files, std::optional<int> fileType, const XCGroup& group,
                                  const std::optional<std::vector<XCTargetPtr>>& targets, bool fontNames,
                                  std::vector<std::string>* notices) {
    installProjectEditorExtensions();
    auto windowProject = owningProject(group);
    if (!windowProject) throw MireloImportServiceError::projectNotSet();
    for (const auto& pair : files) {
        if (!plat::fs::isSafePathComponent(pair.fileName))
            throw fileError(kFileWriteInvalidFileNameError, "Not a file name:", pair.fileName, 0);
        if (!plat::fs::exists(pair.sourcePath)) throw MireloImportServiceError::fileNotFound(pair.sourcePath);
    }
    const std::string base = windowProject->projectFolder();
    // Where the window showed the import going, from the project as it read it.
    const ImportPlace shown = placeIn(windowProject, group, targets);
    constexpr int kMaxReapplied = 4;
    // Files an earlier try left as another writer changed them (after reading this import's change).
    std::vector<std::string> leftByOthers;
    for (int attempt = 0;; ++attempt) {
        // The project as it is now: Xcode (or another import) may have saved it since the window
        // read it, or since the last try.
        XCProjectPtr project;
        try {
            project = openXcodeProject(windowProject->filePath());
        } catch (const PbxError& e) {
            throw refusal(std::string(e.what()) + ": nothing was imported");
        }
        const ImportPlace now = placeIn(project, group, targets);
        if (auto reason = planNoLongerHolds(shown, now, base); !reason.empty()) throw refusal(reason);

        plat::fs::ProjectTransaction transaction;
        bool isFolder = false;
        // The group's folder, made when missing; only files to put there need it.
        if (!files.empty()) {
            if (!plat::fs::exists(now.folder, &isFolder)) transaction.makeFolder(now.folder);
            else if (!isFolder) throw refusal(fromFolder(now.folder, base) + " is no folder: nothing was imported");
        }
        // Names meet the user's in either Unicode form: an existing file keeps its spelling, a new
        // one is written in the folder's form.
        plat::fs::FolderEntries entries(now.folder);
        std::vector<bool> present(files.size(), false);
        std::vector<std::string> added, names;
        std::map<std::string, std::string> planned;  // name in the folder -> source copied there
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string name = entries.nameFor(files[i].fileName);
            const std::string destination = now.folder + "/" + name;
            if (auto earlier = planned.find(name); earlier != planned.end()) {
                // A name given twice is copied and referenced once; another file of it is not.
                present[i] = earlier->second == files[i].sourcePath || sameBytes(files[i].sourcePath, earlier->second);
            } else if (isFolder && plat::fs::exists(destination)) {
                // The same bytes are the same file; a different file of the name is the user's and stays.
                present[i] = sameBytes(files[i].sourcePath, destination);
                plat::log("File already exists at " + destination +
                          (present[i] ? std::string() : ", another file of that name: not copied"));
            } else {
                transaction.copyFile(files[i].sourcePath, destination);
                entries.add(name);
                present[i] = true;
            }
            if (!present[i] || planned.count(name)) continue;
            planned.emplace(name, files[i].sourcePath);
            added.push_back(destination);
            names.push_back(name);
        }
        // References to the files as they will be once the copies are made.
        MireloImportService::addReferences(added, fileType, *now.group, now.targets);
        std::vector<std::string> attemptNotices, plists;
        if (fontNames) {
            std::vector<std::string> seen;
            for (const auto& [target, plist] : now.infoPlists) {
                // Two targets may share one Info.plist: it is edited once.
                const std::string at = plat::fs::saveTarget(plist).value_or(plist);
                if (std::find(seen.begin(), seen.end(), at) != seen.end()) continue;
                seen.push_back(at);
                planFontNames(transaction, plist, names, base, &attemptNotices, &plists);
            }
        }
        try {
            project->stage(transaction);
        } catch (const PbxError& e) {
            throw refusal(std::string(e.what()) + ": nothing was imported");
        }
        if (auto lost = project->lostInSaving(); !lost.empty())
            attemptNotices.push_back(fromFolder(project->projectFile(), base) + " was written without its " + lost);
        if (transaction.commit()) {
            for (const auto& plist : plists) plat::log("Write to plist: " + plist);
            for (const auto& notice : attemptNotices) plat::log(notice);
            if (notices) notices->insert(notices->end(), attemptNotices.begin(), attemptNotices.end());
            return present;
        }
        const auto& failure = *transaction.failure();
        if (transaction.refusedForAChange() && attempt < kMaxReapplied) {
            plat::log(failure.path + " changed since it was read: the import is planned again from the project as it is now");
            leftByOthers.insert(leftByOthers.end(), transaction.leftBehind().begin(), transaction.leftBehind().end());
            continue;
        }
        std::string text = plat::fs::ProjectTransaction::describe(failure, base);
        if (transaction.refusedForAChange()) text += " (" + std::to_string(attempt + 1) + " times)";
        leftByOthers.insert(leftByOthers.end(), transaction.leftBehind().begin(), transaction.leftBehind().end());
        if (leftByOthers.empty()) {
            text += "\nNothing was imported.";
        } else {
            text += "\nNot everything could be put back:";
            for (const auto& left : leftByOthers) text += "\n" + fromFolder(left, base);
        }
        plat::log("Import refused: " + text);
        throw plat::Exception(plat::Error{"NSCocoaErrorDomain", kFileWriteUnknownError, text, {}});
    }
}

}  // namespace

MireloImportServiceError::MireloImportServiceError(Case c, std::optional<std::string> path)
    : plat::Exception(plat::Error{kDomain, std::int64_t(c),
                                  "The operation couldn’t be completed. (OrveltXcode8.MireloImportServiceError error " +
                                      std::to_string(int(c)) + ".)",
                                  {}}),
      case_(c),
      path_(std::move(path)) {}

MireloImportServiceError MireloImportServiceError::fileNotFound(std::string path) {
    return MireloImportServiceError(Case::fileNotFound, std::move(path));
}

MireloImportServiceError MireloImportServiceError::projectNotSet() {
    return MireloImportServiceError(Case::projectNotSet, std::nullopt);
}

std::vector<GroupEntry> MireloImportService::groups(const std::vector<XCProjectPtr>& projects) {
    installProjectEditorExtensions();
    std::vector<GroupEntry> entries;
    for (const auto& project : projects) {
        if (!project) continue;
        std::string name = displayName(*project);
        for (auto& group : project->groups()) {
            auto shown = group->displayName();
            if (!shown || *shown == "Products" || *shown == "Tests" || plat::fs::pathExtension(*shown) == "storyboard")
                continue;
            entries.push_back({project, name, group});
        }
    }
    return entries;
}

std::vector<bool> MireloImportService::addFiles(const std::vector<FilePair>& files, std::optional<int> fileType,
                                               const XCGroup& group,
                                               const std::optional<std::vector<XCTargetPtr>>& targets) {
    return importIntoGroup(files, fileType, group, targets, false, nullptr);
}

void MireloImportService::addReferences(const std::vector<std::string>& paths, std::optional<int> fileType,
                                        const XCGroup& group, const std::vector<XCTargetPtr>& targets) {
    std::vector<std::string> referenced;
    for (const auto& member : group.members())
        if (member.memberType == "PBXFileReference" && member.path)
            referenced.push_back(plat::fs::lastPathComponent(*member.path));
    for (const auto& path : paths) {
        std::string name = plat::fs::lastPathComponent(path);
        auto same = [&name](const std::string& other) { return plat::text::canonicallyEqual(other, name); };
        if (std::none_of(referenced.begin(), referenced.end(), same)) {
            XCSourceFileDefinition definition{name, {}, fileType.value_or(FileType::Nil),
                                              XCSourceFileDefinition::FileOperation::ReferenceOnly};
            try {
                const_cast<XCGroup&>(group).addSourceFile(definition);
            } catch (const PbxError& e) {
                throw plat::Exception(plat::Error{"NSCocoaErrorDomain", kFileWriteUnknownError, e.what(), {}});
            }
            // A name given twice in one call is referenced once.
            referenced.push_back(name);
        }
        std::optional<XCGroupMember> member;
        for (auto& candidate : group.members())
            if (candidate.displayName && same(*candidate.displayName)) {
                member = std::move(candidate);
                break;
            }
        if (!member) continue;
        auto* file = std::get_if<XCSourceFilePtr>(&member->object);
        if (!file || !*file) continue;
        for (const auto& target : targets) {
            if (!target) continue;
            auto resources = target->resources();
            bool present = false;
            if (resources)
                for (const auto& r : *resources) present = present || r->path() == (*file)->path();
            if (!present) target->addMember(**file);
        }
    }
}

std::vector<FontItemPtr> MireloImportService::importFonts(const std::vector<FontItemPtr>& fonts, const XCGroup& group,
                                                          const std::optional<std::vector<XCTargetPtr>>& targets,
                                                          std::vector<std::string>* notices) {
    std::vector<FilePair> pairs;
    std::vector<FontItemPtr> withFiles;
    for (const auto& font : fonts) {
        if (!font || !font->filePath) continue;
        pairs.push_back({*font->filePath, plat::fs::lastPathComponent(*font->filePath)});
        withFiles.push_back(font);
    }
    const auto added = importIntoGroup(pairs, std::nullopt, group, targets, true, notices);
    std::vector<FontItemPtr> notAdded;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (!added[i]) notAdded.push_back(withFiles[i]);
    return notAdded;
}

}  // namespace mirelo
