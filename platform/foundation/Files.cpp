/*
 * Reads, replaces, copies, moves, locks and lists files and folders through POSIX calls. A
 * replacement is written to a temporary file in the target's own folder, synced, and renamed over
 * the target, so a reader finds the old content or the new, not a mixture. Saving a user's file
 * adds a stamp taken at reading time, a lock on the old file and a last check just before the
 * rename. Many callers tell failures apart by errno, which is why cleanup code keeps it across its
 * own calls. Folder lookups also find names stored in the other Unicode normal form.
 */
#include "foundation/Files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "clock/Clock.h"
#include "dispatch/Waits.h"
#include "foundation/PathText.h"
#include "foundation/Text.h"

namespace plat::fs {

namespace {

// Works on the text alone: "a" gives ".", "/a" gives "/" and "/a/b" gives "/a". Temporary names
// are built on the result, because rename cannot cross from one file system to another.
std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// write may take only part of the buffer, so the pointer and the size move on by what was
// accepted. A call interrupted by a signal is simply repeated.
bool writeAll(int fd, const std::uint8_t* p, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Only a regular file, opened without waiting (a named pipe or device planted under a file's name
// neither blocks nor reads without end), and at most kMaxReadFileBytes of it.
template <class Bytes>
std::optional<Bytes> readAll(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Bytes out;
    struct stat st {};
    // Tests the open descriptor rather than the path, so the file examined is the file that is
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > kMaxReadFileBytes) {
        ::close(fd);
        errno = EINVAL;
        return std::nullopt;
    }
    if (st.st_size > 0) out.reserve(size_t(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The cap is applied again to each block, because a file can grow after fstat and files
        // under /proc report size 0 while holding text. A negative n is caught first, before it is
        // converted to an unsigned size.
        if (n < 0 || out.size() + size_t(n) > kMaxReadFileBytes) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return out;
}

}  // namespace

std::string homeFolder() {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    struct passwd pw {};
    struct passwd* result = nullptr;
    std::vector<char> buffer(16384);
    // getpwuid_r returns 0 with a null result for a user without an entry, so both are tested.
    // pw_dir points into buffer and is copied into the returned string before the buffer goes.
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

std::string temporaryFolder() {
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) return withoutTrailingSlashes(tmp);
    return "/tmp";
}

// A zero byte is refused because C calls stop at it and would act on a shorter name than the one
// checked here.
bool isSafePathComponent(std::string_view component) {
    if (component.empty() || component == "." || component == "..") return false;
    return component.find('/') == std::string_view::npos && component.find('\0') == std::string_view::npos;
}

// stat follows links: a link to a folder counts as a folder, and a link to nothing as absent.
// Other failures, such as a parent folder that may not be searched, also read as absent.
bool exists(const std::string& path, bool* isDirectory) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (isDirectory) *isDirectory = false;
        return false;
    }
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

std::optional<Data> readFile(const std::string& path) { return readAll<Data>(path); }

std::optional<std::string> readText(const std::string& path) { return readAll<std::string>(path); }

// A file of exactly maxBytes is still accepted. An error part way discards what was gathered, so
// the caller does not get a fragment.
std::optional<Data> readRegularFile(const std::string& path, std::size_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<Data> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= maxBytes) {
        out.emplace();
        out->reserve(size_t(st.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // A file that grows past the cap while it is read counts as too large.
            if (n < 0 || out->size() + size_t(n) > maxBytes) {
                out.reset();
                break;
            }
            if (n == 0) break;
            out->insert(out->end(), buffer, buffer + n);
        }
    }
    ::close(fd);
    return out;
}

namespace {

// Writes beside `path` and renames over it; `beforeRename` (when given) may still refuse, with
// its errno, once the new file is whole, so that a check it makes is as late as it can be.
bool writeBeside(const std::string& path, const std::uint8_t* data, std::size_t size, mode_t mode,
                 const std::function<bool()>& beforeRename, bool noReplace = false) {
    // A path that ends in a slash names no file to rename onto.
    if (path.empty() || path.back() == '/') return false;
    // For "/d/a.txt" the template is "/d/.a.txt.XXXXXX". removeStaleTemporaries recognises
    // leftovers by this pattern, so the two must change together.
    std::string temp = parentOf(path) + "/." + lastPathComponent(path) + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp creates the file with mode 0600; fchmod sets the wanted mode without regard to the
    // umask. The fsync has to come before the rename, or a crash could leave the final name on a
    // file whose bytes had not reached the disk.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data, size) && ::fsync(fd) == 0;
    // close stands on the left so that it runs even when ok is already false.
    ok = (::close(fd) == 0) && ok;
    if (ok && beforeRename) ok = beforeRename();
    if (ok && noReplace) {
        // The kernel refuses in the same step as the rename if something has appeared at the path,
        // which leaves no gap between a test and the move.
        ok = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
        if (!ok && errno == EEXIST) errno = kChangedSinceRead;
    } else if (ok) {
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
        return false;
    }
    // Make the rename itself durable; a failure here leaves the new file in place, so it is not
    // reported.
    int dir = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

bool writeAtomically(const std::string& path, const Data& bytes, mode_t mode) {
    return writeBeside(path, bytes.data(), bytes.size(), mode, {});
}

bool writeAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    return writeBeside(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), mode, {});
}

// Removes temporaries left by a writer that ended before its rename. A name must have the prefix
// and then exactly six letters or digits: for a.txt, ".a.txt.Ab12Cd" qualifies and
// ".a.txt.Ab12Cd3" does not.
void removeStaleTemporaries(const std::string& path, double minimumAge) {
    std::string folder = parentOf(path);
    std::string prefix = "." + lastPathComponent(path) + ".";
    constexpr size_t kSuffix = 6;  // the XXXXXX of mkostemp
    double now = plat::clock().now();
    for (const auto& name : contentsOfDirectory(folder)) {
        if (name.size() != prefix.size() + kSuffix || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (!std::all_of(name.begin() + long(prefix.size()), name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            continue;
        std::string candidate = folder + "/" + name;
        struct stat st {};
        // lstat looks at a link itself, so links are passed over, as are files owned by another
        // user.
        if (::lstat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        double changed = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
        // A younger file may belong to a write still in progress, so minimumAge, in seconds, has
        // to be longer than a write can take.
        if (now - changed > minimumAge) ::unlink(candidate.c_str());
    }
}

// O_NOFOLLOW refuses a link in the last place of the path, and O_NONBLOCK keeps the open from
// waiting on a pipe; fstat then turns away whatever is no regular file. The caller owns the
// descriptor, and closing it releases a lock taken through it.
int openLockFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int error = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// One attempt without waiting comes first in every mode. After that an unlimited wait blocks
// inside flock, while a bounded one polls. The bound is the smaller of the caller's limit and the
// allowance of a watched wait: a limit of 3.0 and an allowance of 1.5 give 1.5 seconds.
bool lockExclusively(int fd, std::string_view what, LockWait wait, std::optional<double> limit) {
    auto attempt = [fd](int how) {
        int rc;
        do rc = ::flock(fd, how);
        while (rc != 0 && errno == EINTR);
        return rc == 0;
    };
    if (wait == LockWait::none) return attempt(LOCK_EX | LOCK_NB);
    if (attempt(LOCK_EX | LOCK_NB)) return true;
    // Waiting helps only when somebody else holds the lock; other errors are returned at once.
    if (errno != EWOULDBLOCK) return false;
    std::optional<double> bound = limit;
    std::optional<double> allowed;
    if (plat::isWaitWatched()) allowed = plat::waitAllowance("lock " + std::string(what));
    if (allowed) bound = bound ? std::min(*bound, *allowed) : *allowed;
    if (!bound) return attempt(LOCK_EX);
    // Asked again every 10 ms of real time: flock itself cannot wait for a while only.
    const auto start = std::chrono::steady_clock::now();
    auto waited = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    bool locked = false;
    for (;;) {
        if (attempt(LOCK_EX | LOCK_NB)) {
            locked = true;
            break;
        }
        // Tested after an attempt, so even a bound of zero gets one more try, and the wait can
        // overrun its bound by about one pause.
        if (errno != EWOULDBLOCK || waited() >= *bound) break;
        struct timespec pause {0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
    const int error = errno;
    // The time is charged whether or not the lock was obtained.
    if (allowed) plat::chargeWait(waited());
    // Leaves EWOULDBLOCK for a wait that ran out and the real error otherwise; saveUserFile
    // depends on the difference.
    errno = locked ? 0 : error;
    return locked;
}

bool createDirectory(const std::string& rawPath, bool intermediates, mode_t mode) {
    std::string path = withoutTrailingSlashes(rawPath);
    if (path.empty()) return false;
    if (!intermediates) {
        // Without intermediates an existing folder is a failure; with them, below, it counts as
        // success.
        if (::mkdir(path.c_str(), mode) != 0) return false;
        ::chmod(path.c_str(), mode);  // the umask must not narrow or widen what was asked
        return true;
    }
    bool isDir = false;
    if (exists(path, &isDir)) return isDir;
    // Create each missing level from the top down, each with the mode.
    std::vector<std::string> missing;
    std::string level = path;
    // Climbs until a level exists. For /a/b/c with only /a present, missing holds /a/b/c and then
    // /a/b, and the loop below goes through it backwards.
    while (!level.empty() && level != "/" && level != "." && !exists(level)) {
        missing.push_back(level);
        level = parentOf(level);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), mode) != 0) {
            // Another process may have made this level in the meantime. A folder is accepted as it
            // is, and its mode is left alone.
            if (errno == EEXIST && exists(*it, &isDir) && isDir) continue;
            return false;
        }
        ::chmod(it->c_str(), mode);
    }
    return exists(path, &isDir) && isDir;
}

bool removeItem(const std::string& path) {
    struct stat st {};
    // lstat also finds a link that points at nothing, so such a link can be removed. A path with
    // nothing at it is reported as a failure.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return false;
    std::error_code ec;
    // remove_all does not follow symbolic links: a link is removed, not what it points at.
    std::filesystem::remove_all(path, ec);
    return !ec;
}

bool moveItem(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return false;
    // The platform refuses to move over an existing item.
    if (::lstat(to.c_str(), &st) == 0) return false;
    // An item can appear after the lstat above, so the kernel is asked to refuse as well. EINVAL
    // or ENOSYS means the flag is not supported here, and plain rename takes over.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) {
        if (::rename(from.c_str(), to.c_str()) == 0) return true;
    }
    // EXDEV says the two paths lie on different file systems. The tree is then copied, with links
    // kept as links, and the source is removed only after the copy has succeeded.
    if (errno != EXDEV) return false;
    std::error_code ec;
    std::filesystem::copy(from, to,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                          ec);
    if (ec) {
        std::filesystem::remove_all(to, ec);
        return false;
    }
    std::filesystem::remove_all(from, ec);
    return true;
}

// Copies the content of one regular file to a name that must not exist yet. On failure atSource
// tells which side was at fault, so a caller can name the right file to the user.
bool copyItem(const std::string& from, const std::string& to, bool* atSource) {
    // A negative descriptor means "not open". out is passed only after this call has created the
    // file, so a file that already stood at the destination is not unlinked.
    auto fail = [&](bool source, int error, int in, int out) {
        if (in >= 0) ::close(in);
        if (out >= 0) {
            ::close(out);
            ::unlink(to.c_str());
        }
        if (atSource) *atSource = source;
        errno = error;
        return false;
    };
    int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return fail(true, errno, -1, -1);
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) return fail(true, S_ISREG(st.st_mode) ? errno : EINVAL, in, -1);
    // O_EXCL makes an existing name fail with EEXIST, which copyItemReplacing looks for. The new
    // file gets 0666 less the umask, not the mode of the source.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) return fail(false, errno, in, -1);
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(true, errno, in, out);
        }
        if (!writeAll(out, buffer.data(), std::size_t(n))) return fail(false, errno, in, out);
    }
    // On the disk before anything renames it into the place of an older file.
    if (::fsync(out) != 0) return fail(false, errno, in, out);
    ::close(in);
    // close may be the first call to report a failed write, on network file systems for instance.
    // The descriptor is gone even then, so fail is given -1 for both.
    if (::close(out) != 0) {
        int error = errno;
        ::unlink(to.c_str());
        return fail(false, error, -1, -1);
    }
    return true;
}

// Copies first and renames last, so an error in the copy leaves the old file at the destination
// untouched.
bool copyItemReplacing(const std::string& from, const std::string& to, bool* atSource) {
    if (to.empty() || to.back() == '/') {
        errno = EINVAL;
        return false;
    }
    // A unique name is taken with mkostemp, then freed for copyItem, which creates it exclusively;
    // another process taking the name in between only makes that try fail.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string temp = parentOf(to) + "/." + lastPathComponent(to) + ".XXXXXX";
        int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return false;
        ::close(fd);
        ::unlink(temp.c_str());
        if (!copyItem(from, temp, atSource)) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (::rename(temp.c_str(), to.c_str()) != 0) {
            int error = errno;
            ::unlink(temp.c_str());
            if (atSource) *atSource = false;
            errno = error;
            return false;
        }
        return true;
    }
    // Reached when the name was taken eight times in a row.
    errno = EEXIST;
    return false;
}

namespace {

// The process's umask, read from its status rather than set and restored, which would race with
// other threads making files.
mode_t umaskValue() {
    // Stays in force when the status file cannot be opened or has no such line.
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned value;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = mode_t(value);
                break;
            }
        }
        std::fclose(f);
    }
    return mask;
}

}  // namespace

// A request of 0666 under a umask of 022 gives 0644. The last mask drops bits that are not
// permissions, such as the file type.
mode_t modeAfterUmask(mode_t requested) { return requested & ~umaskValue() & 07777; }

// Resolves a link to the file behind it, so that a save replaces that file and leaves the link in
// place. A path that is no link, or does not exist yet, is returned as it stands; a link that
// cannot be resolved, such as one pointing at nothing, gives no target.
std::optional<std::string> saveTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string target = resolved;
    std::free(resolved);
    return target;
}

namespace {

std::mutex& userFileHookMutex() {
    static std::mutex m;
    return m;
}
std::function<void(const std::string&)>& userFileHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// Device and inode tell whether the same file is still there, since replacing by rename brings a
// new inode. Size and modification time show a write in place.
void fillStamp(UserFileRead& read, const struct stat& st) {
    read.existed = true;
    read.device = std::uint64_t(st.st_dev);
    read.inode = std::uint64_t(st.st_ino);
    read.size = std::int64_t(st.st_size);
    read.seconds = std::int64_t(st.st_mtim.tv_sec);
    read.nanoseconds = std::int64_t(st.st_mtim.tv_nsec);
}

// Locked: nobody may write it, or (for anyone but the super-user) not this process.
bool isWriteProtected(const std::string& target, const struct stat& st) {
    // Mode 0444 counts as locked even for the super-user, whom the kernel would let write.
    if ((st.st_mode & 0222) == 0) return true;
    // AT_EACCESS asks for the effective user, as a real write would be judged. Other errors, such
    // as a read-only file system, are left for the write itself to report.
    return ::geteuid() != 0 && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

}  // namespace

void setBeforeUserFileCheck(std::function<void(const std::string& target)> hook) {
    std::lock_guard lock(userFileHookMutex());
    userFileHook() = std::move(hook);
}

void runBeforeUserFileCheck(const std::string& target) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(userFileHookMutex());
        // Copied under the lock and called outside it, so a hook may install another one without a
        // deadlock.
        hook = userFileHook();
    }
    if (hook) hook(target);
}

// Records the stamp without reading the content, so a later isUnchangedSince has the stamp alone
// to compare.
UserFileRead stampUserFile(const std::string& path) {
    UserFileRead read;
    read.target = saveTarget(path).value_or(path);
    struct stat st {};
    if (::stat(read.target.c_str(), &st) == 0) fillStamp(read, st);
    return read;
}

// Has three outcomes: no value for a failure, a record with only its target filled in for a file
// that is not there, and a full record with stamp and bytes. A missing file is thus a valid
// starting point for a save that creates it.
std::optional<UserFileRead> readUserFile(const std::string& path, std::size_t maxBytes, bool* missing) {
    if (missing) *missing = false;
    UserFileRead read;
    auto target = saveTarget(path);
    if (!target) return std::nullopt;
    read.target = *target;
    int fd = ::open(read.target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (missing) *missing = errno == ENOENT;
        return errno == ENOENT ? std::optional<UserFileRead>(read) : std::nullopt;
    }
    struct stat st {};
    std::optional<UserFileRead> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= maxBytes) {
        fillStamp(read, st);
        Data bytes;
        bytes.reserve(std::size_t(st.st_size));
        char buffer[65536];
        bool ok = true;
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || bytes.size() + std::size_t(n) > maxBytes) {
                ok = false;
                break;
            }
            if (n == 0) break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        // A file written while it was read is read again by whoever asked, not half kept.
        struct stat after {};
        if (ok && ::fstat(fd, &after) == 0 && after.st_size == st.st_size && after.st_mtim.tv_sec == st.st_mtim.tv_sec &&
            after.st_mtim.tv_nsec == st.st_mtim.tv_nsec) {
            read.bytes = std::move(bytes);
            out = std::move(read);
        }
    }
    ::close(fd);
    return out;
}

bool isUnchangedSince(const UserFileRead& read) {
    struct stat st {};
    // A file that was absent at reading time is unchanged only while it is still absent. A failure
    // other than ENOENT counts as a change.
    if (::stat(read.target.c_str(), &st) != 0) return !read.existed && errno == ENOENT;
    if (!read.existed) return false;
    UserFileRead now;
    fillStamp(now, st);
    if (now.device != read.device || now.inode != read.inode || now.size != read.size || now.seconds != read.seconds ||
        now.nanoseconds != read.nanoseconds)
        return false;
    // The clock that stamps files may not tick between two writes of the same size.
    if (!read.bytes) return true;
    // The sizes already agree, so the old length is enough as a cap; a file that grows now is
    // refused by it.
    auto bytes = readRegularFile(read.target, read.bytes->size());
    return bytes && *bytes == *read.bytes;
}

// Resolves the target, refuses what may not be replaced, takes the lock, writes the temporary,
// checks and renames, in that order. Without read there is neither lock nor check, and the file is
// replaced whatever it holds by then. errno is kChangedSinceRead when the file is no longer the
// one that was read, so the caller can ask the user.
bool saveUserFile(const std::string& path, std::string_view bytes, mode_t newFileMode, const UserFileRead* read) {
    const auto target = saveTarget(path);
    if (!target) {
        errno = ENOENT;
        return false;
    }
    // What was read through the path is what the save must replace: a link turned elsewhere
    // meanwhile counts as a change.
    if (read && read->target != *target) {
        errno = kChangedSinceRead;
        return false;
    }
    struct stat st {};
    mode_t mode = newFileMode;
    if (::stat(target->c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return false;
        }
        // Renaming over a file needs only its folder's permission: a locked file is refused here.
        if (isWriteProtected(*target, st)) {
            errno = EACCES;
            return false;
        }
        // The replacement is a new file and would lose the old permissions unless they were
        // carried over; newFileMode applies only where no file exists yet.
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return false;
    }
    // Our other instances (a second import at the same time) wait here for each other: each holds
    // the file it is about to replace locked from its check to its rename, and whoever waited finds
    // a new file in the place of the one it read.
    // The wait is bounded (another instance holds the lock for one check and one rename): a lock
    // held for longer is a writer at work, and the save is refused as for a change.
    int lock = -1;
    if (read && read->existed) {
        // Opened only to carry the lock. If that fails, the descriptor stays negative and the save
        // goes on with the check alone.
        lock = ::open(target->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        bool locked = lock < 0 || lockExclusively(lock, *target, LockWait::holder, 3.0);
        // No locks here (a file system without them): the check alone.
        if (!locked && errno != EWOULDBLOCK) locked = true;
        if (!locked) {
            ::close(lock);
            errno = kChangedSinceRead;
            return false;
        }
    }
    std::function<bool()> check;
    if (read)
        check = [&] {
            runBeforeUserFileCheck(*target);
            if (isUnchangedSince(*read)) return true;
            errno = kChangedSinceRead;
            return false;
        };
    // A file that was absent at reading time offers nothing to lock, so the last argument asks for
    // a rename that refuses to replace one created since.
    const bool saved = writeBeside(*target, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), mode,
                                   check, read && !read->existed);
    // Closing the descriptor drops the lock, so this has to wait until the rename is done.
    if (lock >= 0) {
        const int error = errno;
        ::close(lock);
        errno = error;
    }
    return saved;
}

bool saveUserFile(const std::string& path, const Data& bytes, mode_t newFileMode, const UserFileRead* read) {
    return saveUserFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), newFileMode,
                        read);
}

// Puts the folder at fresh in the place of folder. If an old folder was there, it normally ends up
// under the path fresh, where the caller can keep or delete it. leftAside is filled only when the
// old folder could not be put back.
bool exchangeFolder(const std::string& fresh, const std::string& folder, std::string* leftAside) {
    if (leftAside) leftAside->clear();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
        // No such flag here: a folder that appeared meanwhile is still not replaced, as rename
        // would replace an empty one.
        if (::lstat(folder.c_str(), &st) == 0) {
            errno = EEXIST;
            return false;
        }
        return ::rename(fresh.c_str(), folder.c_str()) == 0;
    }
    // Swaps the two names in one step, so at no moment is the folder missing. The fallback below
    // has such a moment between its two renames.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    std::string aside = parentOf(folder) + "/." + lastPathComponent(folder) + ".old.XXXXXX";
    // mkdtemp reserves a unique name by making an empty folder, and rename may replace an empty
    // folder with another, so the old one can move straight onto it.
    if (!::mkdtemp(aside.data())) return false;
    if (::rename(folder.c_str(), aside.c_str()) != 0) {
        const int error = errno;
        ::rmdir(aside.c_str());
        errno = error;
        return false;
    }
    if (::rename(fresh.c_str(), folder.c_str()) != 0) {
        const int error = errno;
        // The old folder goes back; should even that fail, it stays whole where it lies, and the
        // caller says where.
        if (::rename(aside.c_str(), folder.c_str()) != 0 && leftAside) *leftAside = aside;
        errno = error;
        return false;
    }
    // The new folder is already in place, so failing to move the old one to fresh does not undo
    // the exchange; the old one is deleted instead.
    if (::rename(aside.c_str(), fresh.c_str()) != 0) removeItem(aside);
    return true;
}

// A folder that cannot be opened gives the same empty list as an empty folder; readFolder tells
// the two apart. The names are sorted because readdir promises no order.
std::vector<std::string> contentsOfDirectory(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return names;
    while (auto* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Plain ASCII is its own form either way: no conversion for the names most folders hold.
std::string decomposedName(std::string_view name) {
    return isASCII(name) ? std::string(name) : text::decomposed(name);
}

}  // namespace

FolderEntries::FolderEntries(const std::string& folder) : FolderEntries(folder, contentsOfDirectory(folder)) {}

// Keeps each name as stored and again beside its decomposed form, so "é" as one character and "e"
// with a combining accent meet under one key. Both lists must stay sorted, because named searches
// them by halves.
FolderEntries::FolderEntries(const std::string&, const std::vector<std::string>& names) {
    byForm_.reserve(names.size());
    for (const auto& name : names) {
        exact_.push_back(name);
        countForm(name);
        byForm_.emplace_back(decomposedName(name), name);
    }
    std::sort(exact_.begin(), exact_.end());
    std::sort(byForm_.begin(), byForm_.end());
}

// A name that decomposing alters, such as a one-character "é", counts as composed; otherwise one
// that composing alters counts as decomposed. ASCII names say nothing about the form a folder
// uses.
void FolderEntries::countForm(std::string_view name) {
    if (isASCII(name)) return;
    if (text::decomposed(name) != name) ++composedNames_;
    else if (text::composed(name) != name) ++decomposedNames_;
}

// An exact match wins even when another entry has the same decomposed form. Failing that, the
// first entry of equal form in sorted order is returned, spelled as it is on disk.
std::optional<std::string> FolderEntries::named(std::string_view name) const {
    if (std::binary_search(exact_.begin(), exact_.end(), name)) return std::string(name);
    const std::string form = decomposedName(name);
    auto at = std::lower_bound(byForm_.begin(), byForm_.end(), form,
                               [](const auto& entry, const std::string& key) { return entry.first < key; });
    if (at != byForm_.end() && at->first == form) return at->second;
    return std::nullopt;
}

// An existing entry keeps its spelling; for a new name decomposedForm() decides which form it
// gets.
std::string FolderEntries::nameFor(std::string_view name) const {
    if (auto existing = named(name)) return *existing;
    return decomposedForm() ? decomposedName(name) : (isASCII(name) ? std::string(name) : text::composed(name));
}

void FolderEntries::add(const std::string& name) {
    // Inserting at the sorted position keeps lookups working without listing the folder again.
    exact_.insert(std::upper_bound(exact_.begin(), exact_.end(), name), name);
    std::pair<std::string, std::string> entry{decomposedName(name), name};
    byForm_.insert(std::upper_bound(byForm_.begin(), byForm_.end(), entry), std::move(entry));
}

std::optional<std::string> entryNamed(const std::string& folder, std::string_view name) {
    struct stat st {};
    // One lstat settles the usual case; the whole folder is listed only when the name is not there
    // as written.
    if (::lstat((folder + "/" + std::string(name)).c_str(), &st) == 0) return std::string(name);
    return FolderEntries(folder).named(name);
}

// Unlike entryNamed this gives a name in every case, so it also serves for an entry about to be
// created.
std::string entryName(const std::string& folder, std::string_view name) {
    struct stat st {};
    if (::lstat((folder + "/" + std::string(name)).c_str(), &st) == 0) return std::string(name);
    return FolderEntries(folder).nameFor(name);
}

// Rebuilds the path one component at a time, taking for each the spelling found on disk. After the
// first component that does not exist nothing below it can exist either, so the rest is no longer
// looked up and is put in composed form.
std::string pathInEitherForm(const std::string& path) {
    if (path.empty()) return path;
    struct stat st {};
    // Whole as written: nothing to look for (the path of most projects).
    if (::lstat(path.c_str(), &st) == 0 || isASCII(path)) return path;
    std::string out = path.front() == '/' ? "/" : "";
    bool missing = false;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(at, end - at);
        at = end + 1;
        // Skips the piece before a leading slash and those between doubled slashes, so a rebuilt
        // "/é//b" comes out as "/é/b".
        if (component.empty()) continue;
        const std::string folder = out.empty() ? "." : out;
        std::string name = component;
        if (!missing && component != "." && component != "..") {
            if (::lstat((folder + "/" + component).c_str(), &st) != 0) {
                if (auto existing = entryNamed(folder, component)) {
                    name = *existing;
                } else {
                    name = entryName(folder, component);
                    missing = true;
                }
            }
        } else if (missing) {
            name = isASCII(component) ? component : text::composed(component);
        }
        out += (out.empty() || out.back() == '/' ? "" : "/") + name;
    }
    return out;
}

// Relies on entries being sorted by name, as readFolder leaves them. The pointer is good only
// while the list is unchanged.
const FolderRead::Entry* FolderRead::entry(std::string_view name) const {
    auto at = std::lower_bound(entries.begin(), entries.end(), name,
                               [](const Entry& e, std::string_view key) { return e.name < key; });
    return at != entries.end() && at->name == name ? &*at : nullptr;
}

// A missing folder gives a record not marked as existing, while a file or a link, even one to a
// folder, fails with ENOTDIR.
std::optional<FolderRead> readFolder(const std::string& path, std::size_t maxEntries) {
    FolderRead read;
    read.path = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return std::nullopt;
        return read;
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return std::nullopt;
    }
    read.existed = true;
    read.inode = std::uint64_t(st.st_ino);
    read.mode = st.st_mode & 07777;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return std::nullopt;
    bool ok = true;
    while (auto* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat item {};
        // Exceeding maxEntries, or an entry that vanishes before its lstat, fails the whole read,
        // so a partial list is not mistaken for a complete one. Exactly maxEntries is still
        // accepted.
        if (read.entries.size() >= maxEntries || ::lstat((path + "/" + std::string(name)).c_str(), &item) != 0) {
            ok = false;
            break;
        }
        read.entries.push_back({std::string(name), std::uint64_t(item.st_ino), std::int64_t(item.st_size),
                                std::int64_t(item.st_mtim.tv_sec), std::int64_t(item.st_mtim.tv_nsec),
                                item.st_mode & mode_t(S_IFMT | 07777)});
    }
    ::closedir(dir);
    if (!ok) return std::nullopt;
    std::sort(read.entries.begin(), read.entries.end(),
              [](const FolderRead::Entry& a, const FolderRead::Entry& b) { return a.name < b.name; });
    return read;
}

bool isWritable(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    // A link's own mode says nothing about writing, so the mode of its target is used; a link to
    // nothing is not writable.
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return false;
    return !isWriteProtected(path, st);
}

std::string makeTemporaryDirectory(const std::string& prefix) {
    // A prefix with a slash, for example, is replaced by a fixed name, so the new folder lies
    // directly in the temporary folder.
    std::string name = isSafePathComponent(prefix) ? prefix : "orvelt";
    std::string path = temporaryFolder() + "/" + name + ".XXXXXX";
    // mkdtemp fills in the X characters and creates the folder with mode 0700. An empty string
    // reports failure, and removing the folder is left to the caller.
    if (!::mkdtemp(path.data())) return {};
    return path;
}

}  // namespace plat::fs
