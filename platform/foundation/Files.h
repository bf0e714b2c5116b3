#pragma once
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
bool saveUserFile(const std::string& path, std::string_view bytes, mode_t newFileMode);
bool saveUserFile(const std::string& path, const Data& bytes, mode_t newFileMode);
// Puts the folder `fresh` in the place of `folder`: in one step when the file system can exchange
// the two, else by moving the old one aside first and back on failure; a missing `folder` is
// simply made (never over one that appeared meanwhile). Afterwards `fresh` names the old folder,
// which is the caller's to remove. False with errno when nothing changed; `folder` is then as it was.
bool exchangeFolder(const std::string& fresh, const std::string& folder);
std::vector<std::string> contentsOfDirectory(const std::string& path);
// A new empty folder in the temporary folder, owner-only.
std::string makeTemporaryDirectory(const std::string& prefix = "orvelt");

}  // namespace plat::fs
