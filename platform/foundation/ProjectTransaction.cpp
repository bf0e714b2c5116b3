/*
 * Carries out a list of file and folder changes as one whole: queueing a step touches nothing on
 * disk, and commit does the work. It checks all steps, builds replacement folders in hidden
 * folders beside the old ones, then writes the steps in the order they were queued. When a write
 * fails, undo goes back over the finished steps from last to first and notes in leftBehind_ what
 * it could not restore. Each step carries what the phases hand on to one another: the state read
 * beforehand, what was placed, and the hidden folder in use.
 */
#include "foundation/ProjectTransaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "foundation/Log.h"
#include "foundation/PathText.h"

namespace plat::fs {

namespace {

// "a/b" gives "a", "/a" gives "/", and a bare "a" gives ".". A path ending in a slash would give
// the same folder again ("a/b/" gives "a/b"), so folder paths are stripped of such slashes when
// queued.
std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The nearest folder above (or at) `path` that exists: where a new entry or folder chain begins.
std::string firstExisting(std::string path) {
    // Ends without a look at the disk on "/", "." or an empty path. lstat makes a dangling link
    // count as existing, so the search stops at it and the callers' isFolder test then refuses it.
    for (int level = 0; level < 4096 && !path.empty() && path != "/" && path != "."; ++level) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) return path;
        path = parentFolder(path);
    }
    return path;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// 0 stands for nothing there, so a vanished entry compares as different from one that was placed.
// A link gives its own inode, not that of its target.
std::uint64_t inodeAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_ino) : 0;
}

// Puts an entry of the old folder into the new one as it is: a file as a second name of the same
// file (a copy where the file system has no such names), a link as a link, a folder copied whole.
bool keepEntry(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        // Both names share one inode, so neither contents nor permissions need copying, and the
        // old folder's entry stays as it is.
        if (::link(from.c_str(), to.c_str()) == 0) return true;
        return copyItem(from, to) && ::chmod(to.c_str(), st.st_mode & 07777) == 0;
    }
    if (S_ISLNK(st.st_mode)) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(from, error);
        // The link's own text is carried over. A relative link may lead nowhere while the new
        // folder is still in its hidden place, and resolves as before once the folder stands at
        // the old path.
        return !error && ::symlink(target.c_str(), to.c_str()) == 0;
    }
    if (S_ISDIR(st.st_mode)) {
        std::error_code error;
        std::filesystem::copy(from, to,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                              error);
        return !error;
    }
    errno = EINVAL;
    return false;  // a pipe or device is nothing to keep, nor anything to copy
}

}  // namespace

// One queued change; the fields of all five kinds lie side by side, and a kind leaves those of the
// others at their defaults. The upper part is filled on queueing, the lower part by commit, and
// undo needs both.
struct ProjectTransaction::Step {
    enum class Kind { makeFolder, copyFile, replaceFile, replaceFolder, removeFolder } kind;
    std::string path;
    std::string source;                                      // copyFile
    UserFileRead read;                                       // replaceFile
    std::string bytes;                                       // replaceFile
    mode_t newFileMode = 0644;                               // replaceFile
    FolderRead folder;                                       // replaceFolder, removeFolder
    std::vector<std::string> changed;                        // replaceFolder: entries replaced
    std::vector<FolderEntry> entries;                        // replaceFolder
    // While committing.
    std::vector<std::string> made;  // makeFolder: the levels made, top first
    // Whatever this names is deleted at the end of commit or undo, or by the destructor. Clearing
    // it is therefore how a folder set aside is kept.
    std::string holder;             // replaceFolder, removeFolder: the hidden folder beside
    // Set for copyFile and replaceFolder; undo compares it with the inode at the path before it
    // takes anything away.
    std::uint64_t placed = 0;       // the inode of what the write put in place
    UserFileRead written;           // replaceFile: the file the write left
};

ProjectTransaction::ProjectTransaction() = default;

ProjectTransaction::~ProjectTransaction() {
    // A plan never committed, or stopped before its writes: built folders beside the user's go.
    for (const auto& step : steps_)
        if (!step->holder.empty()) removeItem(step->holder);
}

void ProjectTransaction::makeFolder(const std::string& path) {
    auto step = std::make_unique<Step>();
    step->kind = Step::Kind::makeFolder;
    step->path = withoutTrailingSlashes(path);
    steps_.push_back(std::move(step));
}

void ProjectTransaction::copyFile(const std::string& source, const std::string& destination) {
    auto step = std::make_unique<Step>();
    step->kind = Step::Kind::copyFile;
    step->source = source;
    step->path = destination;
    steps_.push_back(std::move(step));
}

// The state in read is the baseline: the step is refused when the file no longer matches it, and
// undo writes its bytes back.
void ProjectTransaction::replaceFile(const std::string& path, const UserFileRead& read, std::string bytes,
                                     mode_t newFileMode) {
    auto step = std::make_unique<Step>();
    step->kind = Step::Kind::replaceFile;
    step->path = path;
    step->read = read;
    step->bytes = std::move(bytes);
    step->newFileMode = newFileMode;
    steps_.push_back(std::move(step));
}

// The new folder is made from entries alone, so an old entry that is not listed is gone
// afterwards. With a and b in the old folder, and a kept, b given as bytes and c copied in,
// changed holds just b.
void ProjectTransaction::replaceFolder(const FolderRead& read, std::vector<FolderEntry> entries) {
    auto step = std::make_unique<Step>();
    step->kind = Step::Kind::replaceFolder;
    step->path = withoutTrailingSlashes(read.path);
    step->folder = read;
    for (const auto& entry : entries)
        if (entry.kind != FolderEntry::Kind::keep && read.entry(entry.name)) step->changed.push_back(entry.name);
    // Moved only now, since the loop above still reads the names.
    step->entries = std::move(entries);
    steps_.push_back(std::move(step));
}

void ProjectTransaction::removeFolder(const FolderRead& read) {
    auto step = std::make_unique<Step>();
    step->kind = Step::Kind::removeFolder;
    step->path = withoutTrailingSlashes(read.path);
    step->folder = read;
    steps_.push_back(std::move(step));
}

bool ProjectTransaction::empty() const { return steps_.empty(); }

// True when the commit stopped because of another program's change and undo left nothing of the
// import's own half done. Files that other programs changed or added may still have been left.
bool ProjectTransaction::refusedForAChange() const {
    return failure_ && failure_->error == kChangedSinceRead && leftByOthersOnly_;
}

// The folder flag matters for EACCES and EPERM alone, where the lock is on the folder around the
// path. kChangedSinceRead shares the switch with the errno values, so it has to differ from each
// one listed.
std::string ProjectTransaction::reasonFor(int error, bool folder) {
    switch (error) {
        case EACCES:
        case EPERM:
            return folder ? "its folder is locked (no permission to write in it)" : "it is locked (no permission to write it)";
        case EROFS: return "it is on a disk that cannot be written";
        case kChangedSinceRead: return "another program changed it while the import was being written";
        case ENOENT: return "it is no longer there";
        case EEXIST: return "another file of that name is there now";
        case ENOTDIR: return "it is no folder";
        case EISDIR: return "a folder is there";
        case EINVAL: return "it is no regular file";
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return "the disk is full";
        default: return std::strerror(error);
    }
}

// The slash added to the base keeps /a/proj from matching /a/project/x. The base itself comes back
// whole, and so does any path when the base is "/", because the prefix is then "//".
std::string ProjectTransaction::relativePath(const std::string& path, const std::string& base) {
    const std::string prefix = withoutTrailingSlashes(base) + "/";
    return !base.empty() && path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

std::string ProjectTransaction::describe(const Failure& failure, const std::string& base) {
    return relativePath(failure.path, base) + ": " + failure.reason;
}

// Returns false so that a caller can record the failure and set its own result in one expression.
// A later call replaces the failure noted before.
bool ProjectTransaction::fail(const std::string& path, int error, bool folder) {
    failure_ = Failure{path, reasonFor(error, folder), error};
    return false;
}

namespace {

// The refusal of a step before anything is written: (path, errno, of its folder), or nothing.
struct Refusal {
    std::string path;
    int error = 0;
    bool folder = false;
};

// lstat also finds a dangling link, which occupies the name just as well. The checks run before
// any step writes, so a parent that an earlier makeFolder step will create may still be missing;
// the nearest existing folder is judged in its place.
std::optional<Refusal> newEntryRefused(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return Refusal{path, EEXIST};
    const std::string base = firstExisting(parentFolder(path));
    if (!isFolder(base)) return Refusal{base, ENOTDIR};
    if (!isWritable(base)) return Refusal{path, EACCES, true};
    return std::nullopt;
}

std::optional<Refusal> folderRefused(const FolderRead& read, const std::vector<std::string>& changed) {
    auto now = readFolder(read.path, read.entries.size() + 4096);
    // ENOTDIR keeps its own reason; any other failure to read the folder again counts as a change
    // by another program.
    if (!now) return Refusal{read.path, errno == ENOTDIR ? ENOTDIR : kChangedSinceRead};
    if (*now != read) return Refusal{read.path, kChangedSinceRead};
    // The folder was absent at reading and still is, so the rules for a new entry apply.
    if (!read.existed) return newEntryRefused(read.path);
    if (!isWritable(read.path)) return Refusal{read.path, EACCES};
    for (const auto& name : changed)
        if (read.entry(name) && !isWritable(read.path + "/" + name)) return Refusal{read.path + "/" + name, EACCES};
    // The hidden folder is made in the parent, and the folder is moved in and out there, so write
    // permission on the folder alone is not enough.
    if (!isWritable(parentFolder(read.path))) return Refusal{read.path, EACCES, true};
    return std::nullopt;
}

// Looks without writing and gives the first reason against the step. Passing is no guarantee for
// later: commit reads folders again right before it moves them.
std::optional<Refusal> checkStep(const ProjectTransaction::Step& step) {
    using Kind = ProjectTransaction::Step::Kind;
    switch (step.kind) {
        case Kind::makeFolder: {
            struct stat st {};
            if (::stat(step.path.c_str(), &st) == 0) {
                if (S_ISDIR(st.st_mode)) return std::nullopt;
                return Refusal{step.path, ENOTDIR};
            }
            const std::string base = firstExisting(step.path);
            if (!isFolder(base)) return Refusal{base, ENOTDIR};
            if (!isWritable(base)) return Refusal{step.path, EACCES, true};
            return std::nullopt;
        }
        case Kind::copyFile: {
            // Opening the source shows that it can be read, which stat alone would not. Without
            // O_NONBLOCK, opening a pipe that has no writer would hang here; with it the open
            // returns and the test for a regular file refuses the pipe.
            const int fd = ::open(step.source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return Refusal{step.source, errno};
            struct stat st {};
            const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
            ::close(fd);
            if (!regular) return Refusal{step.source, EINVAL};
            return newEntryRefused(step.path);
        }
        case Kind::replaceFile: {
            const auto target = saveTarget(step.path);
            if (!target) return Refusal{step.path, ENOENT};
            // Tested ahead of file kind and permissions, so that another program's change is
            // reported as a change and not as a locked or unsuitable file.
            if (*target != step.read.target || !isUnchangedSince(step.read)) return Refusal{step.path, kChangedSinceRead};
            if (!step.read.existed) return newEntryRefused(*target);
            struct stat st {};
            // A file that was read without its bytes is refused too, because undo could not put it
            // back.
            if (::stat(target->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !step.read.bytes)
                return Refusal{step.path, EINVAL};
            if (!isWritable(*target)) return Refusal{step.path, EACCES};
            if (!isWritable(parentFolder(*target))) return Refusal{step.path, EACCES, true};
            return std::nullopt;
        }
        case Kind::replaceFolder: return folderRefused(step.folder, step.changed);
        // No changed names are passed, so the write permission of single entries does not count
        // for a removal.
        case Kind::removeFolder: return folderRefused(step.folder, {});
    }
    return std::nullopt;
}

}  // namespace

// Gives true when all steps were written. A further call returns the first outcome and does
// nothing, also after a failure, since the steps then still hold the state of the first run.
bool ProjectTransaction::commit() {
    if (committed_) return !failure_;
    committed_ = true;
    // Every step, before the first write.
    for (const auto& step : steps_)
        if (auto refusal = checkStep(*step)) {
            fail(refusal->path, refusal->error, refusal->folder);
            log("Import not made: " + failure_->path + ": " + failure_->reason + "; nothing was written");
            return false;
        }
    // New folders are built whole beside the ones they replace, outside the user's view.
    for (const auto& step : steps_) {
        if (step->kind != Step::Kind::replaceFolder) continue;
        const std::string name = lastPathComponent(step->path);
        // For /p/Assets this is /p/.Assets.new. and six characters that mkdtemp fills in within
        // the string. Being beside the old folder, it can take its place by a rename, without
        // copying.
        std::string holder = parentFolder(step->path) + "/." + name + ".new.XXXXXX";
        if (!::mkdtemp(holder.data())) return fail(step->path, errno, true);
        // Noted as soon as it exists, so that the destructor removes it if the build fails further
        // on.
        step->holder = holder;
        const std::string fresh = holder + "/" + name;
        // A failure that sets no errno is then reported as EIO and not with a value from before
        // the build.
        errno = 0;
        // Open to its owner while it is filled; the final permissions may forbid writing and
        // therefore come last.
        bool built = ::mkdir(fresh.c_str(), 0700) == 0;
        for (const auto& entry : step->entries) {
            if (!built) break;
            const std::string to = fresh + "/" + entry.name;
            const auto* old = step->folder.entry(entry.name);
            // The entry's own mode comes first, then the permissions of the entry it replaces,
            // then the default for new files. An old file with 0600 stays 0600; a new one under
            // umask 022 gets 0644. Kept entries do not use this.
            const mode_t mode = entry.mode ? *entry.mode : old ? old->mode & 07777 : modeAfterUmask(0666);
            switch (entry.kind) {
                case FolderEntry::Kind::keep: built = keepEntry(step->path + "/" + entry.name, to); break;
                case FolderEntry::Kind::copy: built = copyItem(entry.source, to) && ::chmod(to.c_str(), mode) == 0; break;
                case FolderEntry::Kind::bytes: built = writeAtomically(to, entry.bytes, mode); break;
            }
        }
        // The old folder's permissions (a new one's the umask's), once nothing more goes in.
        built = built && ::chmod(fresh.c_str(), step->folder.existed ? step->folder.mode : modeAfterUmask(0777)) == 0;
        if (!built) {
            fail(step->path, errno ? errno : EIO);
            log("Import not made: " + step->path + " could not be built: " + failure_->reason);
            return false;
        }
        step->placed = inodeAt(fresh);
    }
    // Counts the finished steps. If the step at index 2 fails, it stays 2 and undo puts back steps
    // 1 and 0.
    std::size_t written = 0;
    for (; written < steps_.size(); ++written) {
        Step& step = *steps_[written];
        bool ok = true;
        switch (step.kind) {
            case Step::Kind::makeFolder: {
                // Gathered from the bottom up but inserted at the front, so that parents are made
                // first: with only /p there, /p/a/b gives /p/a, then /p/a/b.
                std::vector<std::string> missing;
                for (std::string level = step.path; !level.empty() && level != "/" && !exists(level);
                     level = parentFolder(level))
                    missing.insert(missing.begin(), level);
                for (const auto& level : missing) {
                    if (::mkdir(level.c_str(), modeAfterUmask(0777)) != 0) {
                        ok = fail(step.path, errno, true);
                        break;
                    }
                    // Folders that were there already are not listed, so undo leaves them alone.
                    step.made.push_back(level);
                    log("File catalog created: " + level);
                }
                break;
            }
            case Step::Kind::copyFile: {
                bool atSource = false;
                if (copyItem(step.source, step.path, &atSource)) {
                    step.placed = inodeAt(step.path);
                    log("File copied to " + step.path);
                } else {
                    // The failure names the file on the side where the copy broke off, the source
                    // or the destination.
                    ok = fail(atSource ? step.source : step.path, errno);
                }
                break;
            }
            case Step::Kind::replaceFile: {
                if (saveUserFile(step.path, step.bytes, step.newFileMode, &step.read)) {
                    // This becomes the baseline for undo, which overwrites or deletes the file
                    // only while it still matches what was written here.
                    step.written = stampUserFile(step.path);
                    step.written.bytes = Data(step.bytes.begin(), step.bytes.end());
                } else {
                    ok = fail(step.path, errno);
                }
                break;
            }
            case Step::Kind::replaceFolder: {
                const std::string fresh = step.holder + "/" + lastPathComponent(step.path);
                runBeforeUserFileCheck(step.path);
                // Read once more, because building the new folders and writing earlier steps took
                // time in which another program may have changed this one.
                auto now = readFolder(step.path, step.folder.entries.size() + 4096);
                if (!now || *now != step.folder) {
                    ok = fail(step.path, kChangedSinceRead);
                    break;
                }
                std::string leftAside;
                // On success an old folder now lies in the holder under the same name, where undo
                // finds it.
                if (!exchangeFolder(fresh, step.path, &leftAside)) {
                    ok = fail(step.path, errno);
                    if (!leftAside.empty()) {
                        leftBehind_.push_back(step.path + " lies at " + leftAside + ", whole: it could not be put back");
                        leftByOthersOnly_ = false;
                    }
                }
                break;
            }
            case Step::Kind::removeFolder: {
                runBeforeUserFileCheck(step.path);
                auto now = readFolder(step.path, step.folder.entries.size() + 4096);
                if (!now || *now != step.folder) {
                    ok = fail(step.path, kChangedSinceRead);
                    break;
                }
                // The folder is moved into a hidden one instead of being deleted, so undo needs
                // just a rename to bring it back whole.
                std::string holder = parentFolder(step.path) + "/." + lastPathComponent(step.path) + ".removed.XXXXXX";
                if (!::mkdtemp(holder.data())) {
                    ok = fail(step.path, errno, true);
                    break;
                }
                if (::rename(step.path.c_str(), (holder + "/" + lastPathComponent(step.path)).c_str()) != 0) {
                    // Saved first, because rmdir may overwrite errno.
                    const int error = errno;
                    ::rmdir(holder.c_str());
                    ok = fail(step.path, error);
                    break;
                }
                // Set only after the move; on the failures above the holder was not made or is
                // removed on the spot.
                step.holder = holder;
                break;
            }
        }
        if (!ok) break;
    }
    if (written < steps_.size()) {
        // Each way out of the loop with ok false goes through fail, so failure_ is set here.
        log("Import not made: " + failure_->path + ": " + failure_->reason + "; what was written is put back");
        undo(written);
        for (const auto& left : leftBehind_) log("Not put back: " + left);
        return false;
    }
    // Whole: the old folders and those removed go.
    for (const auto& step : steps_)
        if (!step->holder.empty()) {
            // Deleting waits until the last step has succeeded, since undo needs these folders up
            // to then.
            removeItem(step->holder);
            step->holder.clear();
        }
    return true;
}

// Going backwards empties a folder before it is removed: after makeFolder /p/a and copyFile
// /p/a/x, x is unlinked first and rmdir then finds /p/a empty.
void ProjectTransaction::undo(std::size_t written) {
    // Whatever is left behind but another writer's file (which that writer read with this
    // import's change, and owns now) leaves the project half done.
    const auto ownLeft = [this](std::string text) {
        leftBehind_.push_back(std::move(text));
        leftByOthersOnly_ = false;
    };
    // leftByOthersOnly_ is not touched, so refusedForAChange can still give true.
    const auto othersLeft = [this](std::string text) { leftBehind_.push_back(std::move(text)); };
    for (std::size_t i = written; i-- > 0;) {
        Step& step = *steps_[i];
        switch (step.kind) {
            case Step::Kind::makeFolder:
                // Deepest level first. rmdir takes only empty folders, so files put there by
                // another program survive.
                for (auto level = step.made.rbegin(); level != step.made.rend(); ++level)
                    if (::rmdir(level->c_str()) != 0) {
                        if (errno == ENOTEMPTY || errno == EEXIST) othersLeft(*level + " is left: another program put files in it");
                        else ownLeft(*level + " is left: " + std::strerror(errno));
                    }
                break;
            case Step::Kind::copyFile:
                // A copy that has vanished gives inode 0 and is reported in the same way.
                if (inodeAt(step.path) != step.placed)
                    othersLeft(step.path + " is left as another program changed it");
                else if (::unlink(step.path.c_str()) != 0)
                    ownLeft(step.path + " is left, copied: " + std::strerror(errno));
                else
                    log("File removed again: " + step.path);
                break;
            case Step::Kind::replaceFile: {
                // The file was not there before, so undoing means deleting it. The target is
                // unlinked and not step.path, because unlink on a link would remove the link
                // itself.
                if (!step.read.existed) {
                    if (!isUnchangedSince(step.written))
                        othersLeft(step.path + " is left as another program changed it");
                    else if (::unlink(step.written.target.c_str()) != 0)
                        ownLeft(step.path + " is left as the import wrote it: " + std::strerror(errno));
                    break;
                }
                // Back to the bytes read, over the file this import wrote (and only that file), then
                // read again to see that it is what was read.
                const Data& old = *step.read.bytes;
                if (!saveUserFile(step.path, old, step.newFileMode, &step.written)) {
                    // Kept at once, because building the messages may change errno.
                    const int error = errno;
                    if (error == kChangedSinceRead) othersLeft(step.path + " is left as another program changed it");
                    else ownLeft(step.path + " is left as the import wrote it: " + reasonFor(error));
                    break;
                }
                const auto back = readRegularFile(step.written.target, old.size());
                if (!back || *back != old) ownLeft(step.path + " is left changed: it does not read back as before");
                else log("Put back as it was: " + step.path);
                break;
            }
            case Step::Kind::replaceFolder: {
                const std::string aside = step.holder + "/" + lastPathComponent(step.path);
                // Something other than the folder built by commit stands at the path, so it is not
                // touched. This counts as the import's own leftover, since the old folder does not
                // return to its place.
                if (inodeAt(step.path) != step.placed) {
                    ownLeft(step.path + " is left as another program changed it; the old one is at " + aside);
                    step.holder.clear();  // keeps the user's old folder
                    break;
                }
                bool back;
                std::string leftAside;
                // An old folder is swapped back, which leaves the import's folder in the holder
                // for the cleanup below. Where there was none, the import's folder is moved into
                // the holder and the path is free again.
                if (step.folder.existed) {
                    back = exchangeFolder(aside, step.path, &leftAside);
                } else {
                    back = ::renameat2(AT_FDCWD, step.path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0;
                }
                if (!back) {
                    ownLeft(step.path + " is left as the import wrote it" +
                                          (step.folder.existed ? "; the old one is at " + (leftAside.empty() ? aside : leftAside)
                                                               : std::string()));
                    // Whatever the hidden folder still holds must outlive the cleanup, as the
                    // message has just named where the old folder lies.
                    step.holder.clear();
                    break;
                }
                auto now = readFolder(step.path, step.folder.entries.size() + 4096);
                if (step.folder.existed && (!now || now->entries != step.folder.entries))
                    ownLeft(step.path + " is left changed: it does not read back as before");
                else
                    log("Put back as it was: " + step.path);
                break;
            }
            case Step::Kind::removeFolder: {
                const std::string aside = step.holder + "/" + lastPathComponent(step.path);
                // RENAME_NOREPLACE makes the move fail if something has appeared at the path
                // meanwhile; a plain rename would replace an empty folder there. The removed
                // folder then stays in the hidden one, which is kept.
                if (::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, step.path.c_str(), RENAME_NOREPLACE) != 0) {
                    ownLeft(step.path + " is left removed: it lies at " + aside);
                    step.holder.clear();
                } else {
                    ::rmdir(step.holder.c_str());
                    step.holder.clear();
                }
                break;
            }
        }
    }
    // What was built for the steps not written, and the import's own folders put aside.
    for (const auto& step : steps_)
        if (!step->holder.empty()) {
            // Holders cleared above may contain the user's old folders and are passed over here.
            removeItem(step->holder);
            step->holder.clear();
        }
}

}  // namespace plat::fs
