#pragma once
// One import into the user's project, whole or not at all. An import plans every file and folder
// it will write (project.pbxproj, Info.plist files, an image set, a copied font, a new folder)
// from what it read; commit() then checks every step against the disk before the first write
// (there as expected, writable, the same as read), writes them in order, and should one write be
// refused puts back everything already written as it was read (checked against what was read) and
// removes what it made, so the project is as before. Where putting something back itself fails,
// leftBehind() says which file is left in which state.
//
// Every writer of the user's project writes through one of these; a one-file edit (a XIB) too.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Files.h"

namespace plat::fs {

class ProjectTransaction {
public:
    // Why the import was not made: the file or folder, and the reason as the window says it.
    struct Failure {
        std::string path;
        std::string reason;
        int error = 0;  // errno: kChangedSinceRead when another writer changed a file meanwhile
    };

    ProjectTransaction();
    ~ProjectTransaction();
    ProjectTransaction(const ProjectTransaction&) = delete;
    ProjectTransaction& operator=(const ProjectTransaction&) = delete;

    // ---- The plan, in the order the steps are written ----
    // A new folder (and the missing ones above it) with the umask's permissions; one there already
    // counts as made.
    void makeFolder(const std::string& path);
    // A new file copied from `source`: nothing may be at `destination`.
    void copyFile(const std::string& source, const std::string& destination);
    // The user's file at `path` (through links) gets `bytes`; `read` is what the edit was made from
    // (with its bytes, which are what a failure puts back). A file read as missing is made, with
    // `newFileMode`; an existing one keeps its permissions.
    void replaceFile(const std::string& path, const UserFileRead& read, std::string bytes, mode_t newFileMode);
    // One entry of a folder that takes the place of another.
    struct FolderEntry {
        enum class Kind { keep, copy, bytes } kind = Kind::keep;
        std::string name;
        std::string source;           // copy: the file copied (never re-encoded)
        std::string bytes;            // bytes: the contents
        std::optional<mode_t> mode;   // copy, bytes: else the replaced entry's, else the umask's
    };
    // The folder `read.path` (as read; a missing one is made) is built anew beside it from
    // `entries` and takes its place in one step: `keep` puts the old folder's entry in as it is (a
    // file as a second name of the same file), `copy` and `bytes` write a file, keeping the mode of
    // the entry it replaces. Each entry replaced must be writable, as the folder itself. The new
    // folder gets the old one's permissions.
    void replaceFolder(const FolderRead& read, std::vector<FolderEntry> entries);
    // The folder goes, once every other step is written (it waits aside until then).
    void removeFolder(const FolderRead& read);
    bool empty() const;

    // Checks, writes and, on a refusal, puts back. True when every step was written. Once only.
    bool commit();
    const std::optional<Failure>& failure() const { return failure_; }
    // Another writer changed a file between the plan and the write, and everything written was put
    // back, or left as another writer changed it since (who read it with what was written): a plan
    // made afresh from the project as it is now may be tried.
    bool refusedForAChange() const;
    // What could not be put back, each "<path> <state>".
    const std::vector<std::string>& leftBehind() const { return leftBehind_; }

    // The window's text of a failure: the path relative to `base` when inside it, and the reason.
    static std::string describe(const Failure& failure, const std::string& base);
    // `path` from `base` when it lies inside it, else as it is.
    static std::string relativePath(const std::string& path, const std::string& base);
    // "it is locked (...)" and the like, for an errno.
    static std::string reasonFor(int error, bool folder = false);

    struct Step;

private:
    bool fail(const std::string& path, int error, bool folder = false);
    void undo(std::size_t written);

    std::vector<std::unique_ptr<Step>> steps_;
    std::optional<Failure> failure_;
    std::vector<std::string> leftBehind_;
    bool leftByOthersOnly_ = true;  // every entry of leftBehind_ is another writer's file
    bool committed_ = false;
};

}  // namespace plat::fs
