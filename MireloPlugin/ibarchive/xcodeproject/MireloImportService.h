#pragma once
// Puts files into the user's Xcode project: copies them into a group's folder, references them in
// the group and in targets, saves the project, and registers fonts in the targets' Info.plist
// files ("UIAppFonts"). All of it synchronous, on the main thread.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/Error.h"
#include "ibarchive/xcodeproject/XcodeProjectExtensions.h"
#include "model/FontItem.h"

namespace mirelo {

class MireloImportServiceError : public plat::Exception {
public:
    enum class Case { fileNotFound = 0, projectNotSet = 1 };
    static constexpr const char* kDomain = "OrveltXcode8.MireloImportServiceError";
    static MireloImportServiceError fileNotFound(std::string path);
    static MireloImportServiceError projectNotSet();
    Case errorCase() const { return case_; }
    // The missing source file of fileNotFound.
    const std::optional<std::string>& path() const { return path_; }

private:
    MireloImportServiceError(Case c, std::optional<std::string> path);
    Case case_;
    std::optional<std::string> path_;
};

struct GroupEntry {
    XCProjectPtr project;
    std::string projectName;
    XCGroupPtr group;
};

struct FilePair {
    std::string sourcePath;
    std::string fileName;
};

class MireloImportService {
public:
    MireloImportService() = delete;
    // Groups that may receive files, in project order and the order of each project's groups.
    static std::vector<GroupEntry> groups(const std::vector<XCProjectPtr>& projects);
    // Copies, references, adds to the targets (every target of the project when none are given)
    // and saves. A file whose name is taken in the folder by a different file is neither copied
    // nor referenced: the user's file stays. Returns for each file whether it was added.
    // Throws MireloImportServiceError or the platform's error (plat::Exception).
    static std::vector<bool> addFiles(const std::vector<FilePair>& files, std::optional<int> fileType, const XCGroup& group,
                         const std::optional<std::vector<XCTargetPtr>>& targets);
    // addFiles for the fonts' files (no file type), then the names of those added into the
    // targets' Info.plist, once each. Returns the fonts not added (another file of the name kept).
    // `skipped` gets, for the window and the log, each Info.plist not written and why (missing,
    // unreadable, a "UIAppFonts" that is no list, written without what its form could not keep).
    static std::vector<FontItemPtr> importFonts(const std::vector<FontItemPtr>& fonts, const XCGroup& group,
                            const std::optional<std::vector<XCTargetPtr>>& targets,
                            std::vector<std::string>* skipped = nullptr);

    static void createFolder(const std::string& path);
    // Whether each destination holds its source's bytes now: copied, or the same file already there.
    // `copied` gets the files this call made (and that a failure later removes again).
    static std::vector<bool> copyFiles(const std::vector<std::string>& sources,
                                       const std::vector<std::string>& destinations,
                                       std::vector<std::string>* copied = nullptr);
    static void addReferences(const std::vector<std::string>& paths, std::optional<int> fileType, const XCGroup& group,
                              const std::vector<XCTargetPtr>& targets);
    static void registerFonts(const std::vector<std::string>& names, const std::vector<XCTargetPtr>& targets,
                              std::vector<std::string>* skipped = nullptr);
    // Adds the names to the Info.plist's "UIAppFonts" in the file's own form (binary, XML with its
    // encoding, comments and line ends). Nothing when written or when nothing was missing; else
    // why the file was not written (missing, unreadable, "UIAppFonts" no list: left as it is).
    // A file changed by another writer meanwhile gets the names added to what it holds then.
    // Throws the platform's error for a write that fails (a locked file: "Cannot write").
    static std::optional<std::string> writeFontNames(const std::string& plistPath, const std::vector<std::string>& names);
    // Saves the project; should project.pbxproj have changed since it was read, the references
    // are added again to a fresh read of it (a few times at most). Throws the platform's error.
    static void saveProject(XCProjectPtr project, const XCGroup& group, const std::vector<XCTargetPtr>& targets,
                            const std::vector<std::string>& added, std::optional<int> fileType);
};

}  // namespace mirelo
