#include "ibarchive/xcodeproject/MireloImportService.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/PathText.h"
#include "foundation/PropertyList.h"
#include "foundation/Text.h"

namespace mirelo {

using namespace plat::xcode;

namespace {

// The platform's file errors (NSCocoaErrorDomain codes).
constexpr std::int64_t kFileReadUnknownError = 256, kFileWriteUnknownError = 512, kFileWriteInvalidFileNameError = 514;

plat::Exception fileError(std::int64_t code, const std::string& what, const std::string& path, int error) {
    std::string description = what + " “" + path + "”";
    if (error) description += ": " + std::string(std::strerror(error));
    return plat::Exception(plat::Error{"NSCocoaErrorDomain", code, description, {}});
}

void copyFile(const std::string& source, const std::string& destination) {
    // A new file: no link followed at the destination, nothing replaced, the umask's permissions.
    bool atSource = false;
    if (plat::fs::copyItem(source, destination, &atSource)) return;
    const int error = errno;
    if (!atSource) throw fileError(kFileWriteUnknownError, "Cannot copy to", destination, error);
    if (error == EINVAL) throw fileError(kFileReadUnknownError, "Not a file:", source, 0);
    throw fileError(kFileReadUnknownError, "Cannot read", source, error);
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
    installProjectEditorExtensions();
    auto project = owningProject(group);
    if (!project) throw MireloImportServiceError::projectNotSet();
    // The group's own folder, made when missing, so a new reference ("<group>", the name) points
    // at the file; a chain of groups without paths is the project folder.
    auto groupFolder = groupFolderPath(group);
    if (!groupFolder)
        throw fileError(kFileWriteUnknownError, "The project's groups form a cycle above",
                        group.displayName().value_or(group.key()), 0);
    std::string folder = *groupFolder;
    std::vector<std::string> sources, destinations;
    for (const auto& pair : files) {
        if (!plat::fs::isSafePathComponent(pair.fileName))
            throw fileError(kFileWriteInvalidFileNameError, "Not a file name:", pair.fileName, 0);
        sources.push_back(pair.sourcePath);
        // A file of the name in the other Unicode form is the same file: found, not doubled.
        destinations.push_back(folder + "/" + plat::fs::entryName(folder, pair.fileName));
    }
    createFolder(folder);
    std::vector<std::string> copied;
    std::vector<bool> present;
    // Nothing half done: the files this call copied go again when the project is not saved.
    auto removeCopied = [&copied] {
        for (const auto& path : copied)
            if (::unlink(path.c_str()) == 0) plat::log("File removed again: " + path);
    };
    try {
        present = copyFiles(sources, destinations, &copied);
        std::vector<std::string> added;
        for (std::size_t i = 0; i < destinations.size(); ++i)
            if (present[i]) added.push_back(destinations[i]);
        const auto chosen = targets ? *targets : project->targets();
        addReferences(added, fileType, group, chosen);
        saveProject(project, group, chosen, added, fileType);
    } catch (...) {
        removeCopied();
        throw;
    }
    return present;
}

void MireloImportService::saveProject(XCProjectPtr project, const XCGroup& group, const std::vector<XCTargetPtr>& targets,
                                      const std::vector<std::string>& added, std::optional<int> fileType) {
    // Xcode (or another import) may have saved the project since it was read: the references are
    // added again to what is there now, which is checked again just before the rename.
    constexpr int kMaxReapplied = 4;
    for (int attempt = 0;; ++attempt) {
        try {
            project->save();
            return;
        } catch (const PbxChangedError& e) {
            if (attempt == kMaxReapplied) {
                plat::log(std::string(e.what()) + ", again and again: not saved");
                throw fileError(kFileWriteUnknownError, "The project file changed while it was saved:",
                                project->filePath() + "/project.pbxproj", 0);
            }
            plat::log(std::string(e.what()) + ": adding the references to it as it is now");
        } catch (const PbxError& e) {
            plat::log(std::string("Project not saved: ") + e.what());
            throw plat::Exception(plat::Error{"NSCocoaErrorDomain", kFileWriteUnknownError, e.what(), {}});
        }
        XCProjectPtr fresh;
        try {
            fresh = openXcodeProject(project->filePath());
        } catch (const PbxError& e) {
            plat::log(std::string("Project not saved: ") + e.what());
            throw plat::Exception(plat::Error{"NSCocoaErrorDomain", kFileWriteUnknownError, e.what(), {}});
        }
        auto freshGroup = fresh->groupWithKey(group.key());
        if (!freshGroup)
            throw fileError(kFileWriteUnknownError, "The group is no longer in the project:",
                            group.displayName().value_or(group.key()), 0);
        std::vector<XCTargetPtr> freshTargets;
        for (const auto& target : fresh->targets())
            for (const auto& chosen : targets)
                if (chosen && chosen->key() == target->key()) freshTargets.push_back(target);
        addReferences(added, fileType, *freshGroup, freshTargets);
        project = fresh;
    }
}

void MireloImportService::createFolder(const std::string& path) {
    if (plat::fs::exists(path)) return;
    if (!plat::fs::createDirectory(path, true, plat::fs::modeAfterUmask(0777)))
        throw fileError(kFileWriteUnknownError, "Cannot create the folder", path, errno);
    plat::log("File catalog created: " + path);
}

std::vector<bool> MireloImportService::copyFiles(const std::vector<std::string>& sources,
                                                 const std::vector<std::string>& destinations,
                                                 std::vector<std::string>* copied) {
    std::vector<bool> present(destinations.size(), false);
    for (std::size_t i = 0; i < sources.size() && i < destinations.size(); ++i) {
        if (!plat::fs::exists(sources[i])) throw MireloImportServiceError::fileNotFound(sources[i]);
        if (plat::fs::exists(destinations[i])) {
            // The same bytes are the same font; a different file of the name is the user's and stays.
            const auto mine = plat::fs::readFile(sources[i]);
            // Only a regular file, read no further than ours is long: a link to a device or pipe
            // named like the font neither blocks nor reads without end.
            const auto theirs = mine ? plat::fs::readRegularFile(destinations[i], mine->size()) : std::nullopt;
            present[i] = mine && theirs && *mine == *theirs;
            plat::log("File already exists at " + destinations[i] +
                      (present[i] ? std::string() : ", another file of that name: not copied"));
            continue;
        }
        copyFile(sources[i], destinations[i]);
        if (copied) copied->push_back(destinations[i]);
        present[i] = true;
        plat::log("File copied to " + destinations[i]);
    }
    return present;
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
            auto contents = plat::fs::readFile(path);
            if (!contents) throw fileError(kFileReadUnknownError, "Cannot read", path, errno);
            XCSourceFileDefinition definition{name, std::move(*contents), fileType.value_or(FileType::Nil),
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
                                                          std::vector<std::string>* skipped) {
    installProjectEditorExtensions();
    auto project = owningProject(group);
    if (!project) throw MireloImportServiceError::projectNotSet();
    std::vector<FilePair> pairs;
    std::vector<FontItemPtr> withFiles;
    for (const auto& font : fonts) {
        if (!font || !font->filePath) continue;
        pairs.push_back({*font->filePath, plat::fs::lastPathComponent(*font->filePath)});
        withFiles.push_back(font);
    }
    const auto added = addFiles(pairs, std::nullopt, group, targets);
    auto groupFolder = groupFolderPath(group);
    std::vector<std::string> names;
    std::vector<FontItemPtr> notAdded;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!added[i]) notAdded.push_back(withFiles[i]);
        // The name the file has in the folder, which may be the other Unicode form of the font's.
        else names.push_back(groupFolder ? plat::fs::entryName(*groupFolder, pairs[i].fileName) : pairs[i].fileName);
    }
    registerFonts(names, targets ? *targets : project->targets(), skipped);
    return notAdded;
}

void MireloImportService::registerFonts(const std::vector<std::string>& names, const std::vector<XCTargetPtr>& targets,
                                        std::vector<std::string>* skipped) {
    std::optional<plat::Exception> first;
    for (const auto& target : targets) {
        if (!target) continue;
        auto configuration = target->defaultBuildConfiguration();
        if (!configuration) {
            auto all = target->buildConfigurations();
            if (all.empty()) continue;
            configuration = all.front().second;
        }
        auto plist = infoPlistFilePath(*configuration);
        if (!plist) continue;
        // Every target is written before the first failure is reported.
        try {
            if (auto reason = writeFontNames(*plist, names); reason && skipped) skipped->push_back(*reason);
        } catch (const plat::Exception& e) {
            if (!first) first = e;
        }
    }
    if (first) throw *first;
}

std::optional<std::string> MireloImportService::writeFontNames(const std::string& plistPath,
                                                               const std::vector<std::string>& names) {
    // Another writer (Xcode, a second import) may save the file between our read and our write:
    // the names are added again to what it holds then.
    constexpr int kMaxReapplied = 4;
    for (int attempt = 0;; ++attempt) {
        bool missing = false;
        auto read = plat::fs::readUserFile(plistPath, plat::plist::kMaxStoredFileBytes, &missing);
        if (missing || (read && !read->existed)) {
            const std::string reason = plistPath + " does not exist: the fonts are not listed in it";
            plat::log("Info.plist not written: " + reason);
            return reason;
        }
        if (!read || !read->bytes) {
            const std::string reason = plistPath + " cannot be read: the fonts are not listed in it";
            plat::log("Info.plist not written: " + reason);
            return reason;
        }
        const std::string_view bytes(reinterpret_cast<const char*>(read->bytes->data()), read->bytes->size());
        auto edit = plat::plist::appendStrings(bytes, "UIAppFonts", names);
        using Result = plat::plist::StringArrayEdit::Result;
        std::string reason;
        switch (edit.result) {
            case Result::unchanged: return std::nullopt;  // names all there: the file stays as it is
            case Result::unreadable: reason = plistPath + " cannot be read as a property list"; break;
            case Result::notADictionary: reason = plistPath + " is not a dictionary"; break;
            case Result::notAnArray:
                reason = plistPath + ": \"UIAppFonts\" is no list of names; it was left as it is";
                break;
            case Result::edited: break;
        }
        if (!reason.empty()) {
            plat::log("Info.plist not written: " + reason);
            return reason;
        }
        if (plat::fs::saveUserFile(plistPath, edit.bytes, plat::fs::modeAfterUmask(0666), &*read)) {
            plat::log("Write to plist: " + plistPath);
            if (edit.dropped.empty()) return std::nullopt;
            const std::string lost = plistPath + " was written without its " + edit.dropped;
            plat::log(lost);
            return lost;
        }
        const int error = errno;
        if (error != plat::fs::kChangedSinceRead || attempt == kMaxReapplied) {
            plat::log("Info.plist not written: " + plistPath + ": " + std::strerror(error));
            throw fileError(kFileWriteUnknownError, "Cannot write", plistPath, error);
        }
        plat::log(plistPath + " changed since it was read: adding the fonts to it as it is now");
    }
}

}  // namespace mirelo
