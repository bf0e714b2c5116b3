#pragma once
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "foundation/Value.h"

namespace plat::fs {

// $HOME, else the password database's home folder.
std::string homeFolder();
std::string temporaryFolder();
// One path component that cannot leave its folder: not empty, not "." or "..", no "/", no NUL.
bool isSafePathComponent(std::string_view component);

bool exists(const std::string& path, bool* isDirectory = nullptr);
// A regular file's contents (a link to one is followed): a named pipe, device or socket is refused
// without waiting on it, and so is a file of more than kMaxReadFileBytes.
inline constexpr std::size_t kMaxReadFileBytes = 1u << 30;
std::optional<Data> readFile(const std::string& path);
std::optional<std::string> readText(const std::string& path);
// At most `maxBytes` of a regular file (a named pipe or device is refused, never waited on).
std::optional<Data> readRegularFile(const std::string& path, std::size_t maxBytes);
// Writes to a temporary file ".<name>.XXXXXX" beside the target, then renames it over the target.
bool writeAtomically(const std::string& path, const Data& bytes, mode_t mode = 0600);
bool writeAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0600);
// Removes the temporary files a process killed in the middle of writeAtomically(path) left
// behind: only ours (this user's) and only those unchanged for longer than `minimumAge` seconds
// on the process clock, so a write still under way in another process is never disturbed.
void removeStaleTemporaries(const std::string& path, double minimumAge = 60);
// A descriptor of the lock file at `path`, made owner-only when missing. It is never truncated,
// a symbolic link is not followed and anything but a regular file is refused (EINVAL), so a
// planted link or named pipe neither changes another file nor blocks. -1 with errno on failure.
int openLockFile(const std::string& path);
// How long a lock is waited for.
enum class LockWait {
    // Never: taken only when free at once.
    none,
    // As long as its holder (another thread or running copy) keeps it, within `limit` when given.
    // A wait on work the caller does not own (dispatch/Waits.h): on the main thread bounded by its
    // action, a fault outside one.
    holder,
};
// Takes the exclusive flock of a descriptor (openLockFile's). False with errno: EWOULDBLOCK when
// another holder kept it past the wait allowed, or flock's own error.
bool lockExclusively(int fd, std::string_view what, LockWait wait = LockWait::holder,
                     std::optional<double> limit = std::nullopt);
// Without intermediates, the parent must exist.
bool createDirectory(const std::string& path, bool intermediates = false, mode_t mode = 0700);
bool removeItem(const std::string& path);  // file or whole folder
bool moveItem(const std::string& from, const std::string& to);
// Copies a regular file (a link to one is followed) to a new file: the platform refuses to copy
// over an existing item, and a link at the destination is never followed. A named pipe or device
// is refused (EINVAL), never waited on. The new file gets the permissions the umask leaves of 0666;
// a copy cut short is removed. False with errno on failure; `atSource` tells whether the source
// could not be read.
bool copyItem(const std::string& from, const std::string& to, bool* atSource = nullptr);
// Copies `from` to a temporary file ".<name>.XXXXXX" beside `to` and renames it over `to`, so
// that what was at `to` stays as it was until the copy is whole (a full disk leaves it intact).
// A folder at `to` is not replaced. False with errno on failure; the temporary file is removed.
bool copyItemReplacing(const std::string& from, const std::string& to, bool* atSource = nullptr);

// What the process's umask leaves of a requested mode: the permissions new files and folders in
// the user's project get (read without changing the umask, which other threads may rely on).
mode_t modeAfterUmask(mode_t requested);
// What a writer read of one of the user's files: whether it was there, its identity, size and
// modification time, and its bytes when they were read whole. Compared just before a save.
struct UserFileRead {
    std::string target;  // the save target the path led to when it was read
    bool existed = false;
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = -1, seconds = 0, nanoseconds = 0;
    std::optional<Data> bytes;
    bool operator==(const UserFileRead&) const = default;
};
// errno of a save refused because the file changed since it was read.
inline constexpr int kChangedSinceRead = ESTALE;
// The file's state now, without its bytes (a missing file is `existed` false).
UserFileRead stampUserFile(const std::string& path);
// The file's bytes (at most `maxBytes` of a regular file) with its state, taken from one open
// file so they belong together. Nothing when it cannot be read; `missing` tells a file that is
// not there (a save may then make it, and is refused should one appear meanwhile).
std::optional<UserFileRead> readUserFile(const std::string& path, std::size_t maxBytes, bool* missing = nullptr);
// Whether the file is still as `read` found it (bytes compared when they were kept).
bool isUnchangedSince(const UserFileRead& read);
// For tests: runs with the save target just before a user file's change check, so another
// writer can be made to write in exactly that gap. Empty to remove.
void setBeforeUserFileCheck(std::function<void(const std::string& target)> hook);
// Runs that hook (if any) with `target`: for a writer that replaces a whole folder.
void runBeforeUserFileCheck(const std::string& target);

// Where a save to the user's file at `path` lands: through symbolic links to the file they name,
// so the link stays a link and its target gets the change; the path itself when it is no link
// (or not there yet). Nothing for a link that leads nowhere or round in a loop.
std::optional<std::string> saveTarget(const std::string& path);
// Saves the user's file at `path` (a project file, a catalog's description, a storyboard, an
// Info.plist): at its save target, into a temporary file ".<name>.XXXXXX" beside it that gets the
// old file's permissions (`newFileMode` when there is none yet), is flushed to disk and then renamed
// over it, so the old file stays whole until the new one is. A link leading nowhere, and anything
// but a regular file at the target, is refused (EINVAL). False with errno on failure; nothing is
// left behind.
//
// Every writer of the user's project passes what it read (`read`): the file is compared with it
// just before the rename, and a file somebody else wrote meanwhile (Xcode saving, a second
// import) is not replaced: false with errno kChangedSinceRead. A file without write permission
// (locked) is refused like a read-only folder: false with errno EACCES.
bool saveUserFile(const std::string& path, std::string_view bytes, mode_t newFileMode,
                  const UserFileRead* read = nullptr);
bool saveUserFile(const std::string& path, const Data& bytes, mode_t newFileMode,
                  const UserFileRead* read = nullptr);

// Puts the folder `fresh` in the place of `folder`: in one step when the file system can exchange
// the two, else by moving the old one aside first and back on failure; a missing `folder` is
// simply made (never over one that appeared meanwhile). Afterwards `fresh` names the old folder,
// which is the caller's to remove. False with errno when nothing changed; `folder` is then as it was,
// unless even moving the old folder back failed: `leftAside` then names where it lies, whole.
bool exchangeFolder(const std::string& fresh, const std::string& folder, std::string* leftAside = nullptr);
std::vector<std::string> contentsOfDirectory(const std::string& path);
// One name whatever its Unicode form, for names the user's file system and the design share: a
// name is found in a folder in either form (composed "Café" finds the decomposed "Café" a tool
// wrote), so that no second folder or file of the same name is made beside it, and a file that
// takes the place of one of the user's keeps the user's spelling.
// The entry of `folder` that is `name` under canonical equivalence: the exact name first; nothing
// when there is none.
std::optional<std::string> entryNamed(const std::string& folder, std::string_view name);
// The name `name` has in `folder`: the existing entry's own name when there is one, else a new
// name in the form the folder's names are written in (decomposed when those that differ between
// the forms are all decomposed, as a tool that decomposes wrote them), else composed.
std::string entryName(const std::string& folder, std::string_view name);
// `path` as the disk spells it: each component that exists in the other Unicode form takes that
// form (a group's folder "Polices" written decomposed by a tool is that folder, not a second one);
// the first missing component is named as entryName names a new entry, the rest composed.
std::string pathInEitherForm(const std::string& path);
// A folder's names indexed once, for many look-ups in one folder (an import into a catalog of
// thousands of image sets): each look-up as entryNamed and entryName, without listing it again.
class FolderEntries {
public:
    FolderEntries() = default;
    explicit FolderEntries(const std::string& folder);
    FolderEntries(const std::string& folder, const std::vector<std::string>& names);
    std::optional<std::string> named(std::string_view name) const;
    std::string nameFor(std::string_view name) const;
    // A name planned for a new entry: later look-ups find it.
    void add(const std::string& name);
    // Counts a name's form as the folder's without listing it (a new folder's own name, for the
    // names put in it).
    void countForm(std::string_view name);
    bool decomposedForm() const { return decomposedNames_ > 0 && composedNames_ == 0; }

private:
    std::vector<std::pair<std::string, std::string>> byForm_;  // (decomposed, entry), sorted
    std::vector<std::string> exact_;                           // sorted
    std::size_t decomposedNames_ = 0, composedNames_ = 0;
};

// What a folder held, entry by entry, when a plan was made from it: compared again before the
// folder is replaced, so that a change made meanwhile (Xcode, another import) is seen. Not the
// change time: giving a kept file a second name changes that.
struct FolderRead {
    struct Entry {
        std::string name;
        std::uint64_t inode = 0;
        std::int64_t size = 0, seconds = 0, nanoseconds = 0;
        mode_t mode = 0;
        bool operator==(const Entry&) const = default;
    };
    std::string path;
    bool existed = false;
    std::uint64_t inode = 0;
    mode_t mode = 0;
    std::vector<Entry> entries;  // by name
    bool operator==(const FolderRead&) const = default;
    const Entry* entry(std::string_view name) const;
};
// The folder as it is now (a missing one: `existed` false); nothing when it is no folder (a link
// to one included), cannot be listed or holds more than `maxEntries`.
std::optional<FolderRead> readFolder(const std::string& path, std::size_t maxEntries);
// Whether a file or folder may be changed by this process: not locked (no write permission for
// anyone, or not for this user). A folder needs it to take a new entry or lose one.
bool isWritable(const std::string& path);

// A new empty folder in the temporary folder, owner-only.
std::string makeTemporaryDirectory(const std::string& prefix = "orvelt");

}  // namespace plat::fs
