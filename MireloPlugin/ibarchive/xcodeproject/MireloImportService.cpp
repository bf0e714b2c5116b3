#include "ibarchive/xcodeproject/MireloImportService.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/PathText.h"
#include "foundation/PropertyList.h"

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
        destinations.push_back(folder + "/" + pair.fileName);
    }
    createFolder(folder);
    const auto present = copyFiles(sources, destinations);
    std::vector<std::string> added;
    for (std::size_t i = 0; i < destinations.size(); ++i)
        if (present[i]) added.push_back(destinations[i]);
    addReferences(added, fileType, group, targets ? *targets : project->targets());
    try {
        project->save();
    } catch (const PbxError& e) {
        throw plat::Exception(plat::Error{"NSCocoaErrorDomain", kFileWriteUnknownError, e.what(), {}});
    }
    return present;
}

void MireloImportService::createFolder(const std::string& path) {
    if (plat::fs::exists(path)) return;
    if (!plat::fs::createDirectory(path, true, plat::fs::modeAfterUmask(0777)))
        throw fileError(kFileWriteUnknownError, "Cannot create the folder", path, errno);
    plat::log("File catalog created: " + path);
}

std::vector<bool> MireloImportService::copyFiles(const std::vector<std::string>& sources,
                                                 const std::vector<std::string>& destinations) {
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
        if (std::find(referenced.begin(), referenced.end(), name) == referenced.end()) {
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
        auto member = group.memberWithDisplayName(name);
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
                                                          const std::optional<std::vector<XCTargetPtr>>& targets) {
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
    std::vector<std::string> names;
    std::vector<FontItemPtr> notAdded;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!added[i]) notAdded.push_back(withFiles[i]);
        else names.push_back(pairs[i].fileName);
    }
    registerFonts(names, targets ? *targets : project->targets());
    return notAdded;
}

void MireloImportService::registerFonts(const std::vector<std::string>& names, const std::vector<XCTargetPtr>& targets) {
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
            writeFontNames(*plist, names);
        } catch (const plat::Exception& e) {
            if (!first) first = e;
        }
    }
    if (first) throw *first;
}

void MireloImportService::writeFontNames(const std::string& plistPath, const std::vector<std::string>& names) {
    auto stored = plat::plist::readDictionaryFile(plistPath);
    if (stored.state != plat::plist::FileState::dictionary) return;
    plat::Dictionary dictionary = std::move(stored.dictionary);
    bool changed = false;
    auto& fonts = dictionary["UIAppFonts"];
    if (auto* list = fonts.array()) {
        for (const auto& name : names) {
            if (std::find(list->begin(), list->end(), plat::Value(name)) != list->end()) continue;
            list->push_back(plat::Value(name));
            changed = true;
        }
    } else {
        plat::Array fresh;
        for (const auto& name : names)
            if (std::find(fresh.begin(), fresh.end(), plat::Value(name)) == fresh.end()) fresh.push_back(plat::Value(name));
        fonts = plat::Value(std::move(fresh));
        changed = true;
    }
    // Names all there already: the file stays as it is.
    if (!changed) return;
    auto xml = plat::plist::xml(plat::Value(std::move(dictionary)));
    if (!xml || !plat::fs::saveUserFile(plistPath, *xml, plat::fs::modeAfterUmask(0666)))
        throw fileError(kFileWriteUnknownError, "Cannot write", plistPath, errno);
    plat::log("Write to plist: " + plistPath);
}

}  // namespace mirelo
