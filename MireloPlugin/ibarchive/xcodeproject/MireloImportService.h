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

// An import into the user's project is whole or not at all: each call plans every file it will
// write (the copies, the group's folder, project.pbxproj, the targets' Info.plist files) from the
// project as it is on disk now, and writes them as one plat::fs::ProjectTransaction. The plan must
// agree with what the caller was shown (`group` and `targets` come from the project as the window
// read it): a group whose folder moved meanwhile, or a target whose Info.plist did, refuses the
// import. A file another writer changed between the plan and the write gets a new plan from the
// project as it is then, a few times at most. Any refusal leaves the project as it was, and the
// exception's description names the file and the reason (paths from the project's folder), and
// any file that could not be put back, in which state.
class MireloImportService {
public:
    MireloImportService() = delete;
    // Groups that may receive files, in project order and the order of each project's groups.
    static std::vector<GroupEntry> groups(const std::vector<XCProjectPtr>& projects);
    // Copies into the group's folder (made when missing), references in the group and in the
    // targets (every target of the project when none are given) and saves. A file whose name is
    // taken in the folder by a different file is neither copied nor referenced: the user's file
    // stays. Returns for each file whether it was added. Throws MireloImportServiceError or the
    // platform's error (plat::Exception) and then changed nothing.
    static std::vector<bool> addFiles(const std::vector<FilePair>& files, std::optional<int> fileType, const XCGroup& group,
                         const std::optional<std::vector<XCTargetPtr>>& targets);
    // addFiles for the fonts' files (no file type), with the names of those added listed in the
    // targets' Info.plist ("UIAppFonts", once each), all in one transaction. An Info.plist that is
    // missing, unreadable, no dictionary or whose "UIAppFonts" is no list refuses the import.
    // Returns the fonts not added (another file of the name kept). `notices` gets, for the window
    // and the log, each file written without what its form could not keep (comments, layout).
    static std::vector<FontItemPtr> importFonts(const std::vector<FontItemPtr>& fonts, const XCGroup& group,
                            const std::optional<std::vector<XCTargetPtr>>& targets,
                            std::vector<std::string>* notices = nullptr);

    // Adds references to the files (paths in the group's folder) to the group, once per name in
    // either Unicode form, and to the targets' resources; in the project in memory only.
    static void addReferences(const std::vector<std::string>& paths, std::optional<int> fileType, const XCGroup& group,
                              const std::vector<XCTargetPtr>& targets);
};

}  // namespace mirelo
