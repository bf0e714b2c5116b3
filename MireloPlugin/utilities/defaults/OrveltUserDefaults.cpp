/*
 * A key-value store kept in one property list file that several running copies may share. The
 * serial queue guards the cache and the pending changes. A read fills the cache from the file and
 * drops it shortly afterwards, so changes by other copies are seen; a write changes the cache and
 * records a pending change, which is merged into the file once writes pause or synchronize is
 * called. A lock file keeps two copies from merging at once.
 */
#include "utilities/defaults/OrveltUserDefaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"

namespace mirelo {

namespace {
constexpr double kWriteBackDelay = 0.1;
constexpr double kSnapshotLifetime = 0.1;

// The key as a log line can show it: control characters escaped.
std::string printable(const std::string& key) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up do not count as negative and pass through unchanged.
    // Byte 0x1b is written as \x1b, its high and low four bits giving one digit each.
    for (unsigned char c : key) {
        if (c == 0) {
            out += "\\0";
        } else if (c < 0x20 || c == 0x7f) {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

std::mutex& seedMutex() {
    static std::mutex m;
    return m;
}
plat::Dictionary& seed() {
    static plat::Dictionary d;
    return d;
}
}  // namespace

// The instance is created on first use and never destroyed. It reads the seed while being built,
// so setStandardDefaults must come before the first call here.
OrveltUserDefaults& OrveltUserDefaults::standard() {
    static plat::OnceFlag flag;
    static OrveltUserDefaults* instance = nullptr;
    plat::once(flag, [] { instance = new OrveltUserDefaults(plat::fs::homeFolder()); });
    return *instance;
}

void OrveltUserDefaults::setStandardDefaults(plat::Dictionary d) {
    std::lock_guard<std::mutex> lock(seedMutex());
    seed() = std::move(d);
}

OrveltUserDefaults::OrveltUserDefaults(const std::string& home)
    : queue_(plat::DispatchQueue::serial("OrveltUserDefaults Queue", plat::QueueUse::lock)),
      path_(home + "/.orvelt/.defaults"),
      lockFile_(home + "/.orvelt/.defaults.lock"),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
    plat::fs::removeStaleTemporaries(path_);
    // The seed matters only while no file exists. It is recorded as pending changes and written at
    // once; if that fails, the usual retry takes over.
    if (!plat::fs::exists(path_)) {
        plat::Dictionary initial;
        {
            std::lock_guard<std::mutex> lock(seedMutex());
            initial = seed();
        }
        queue_->sync([&] {
            cache_ = initial;
            for (auto& [key, value] : initial) pending_[key] = value;
        });
        ++waitsForSynchronize_;
        synchronize();
    }
}

OrveltUserDefaults::~OrveltUserDefaults() {
    // Cleared before waiting: delayed blocks that start later see it and leave this object alone,
    // and the wait lets a block already running finish. Nothing is written here, so pending
    // changes need synchronize beforehand.
    alive_->store(false);
    waitForQueue();
}

// Returns an open descriptor that the caller must close. When another copy has the lock, a caller
// passing held gets the descriptor without the lock and may only read; a caller passing nothing
// gets an exception.
int OrveltUserDefaults::takeLock(bool* held) const {
    int fd = plat::fs::openLockFile(lockFile_);
    if (fd < 0) throw OrveltDefaultsError{OrveltDefaultsError::Kind::fileSystemError, errno};
    // Never waited for: the store's queue is the lock every thread, the main one too, takes to
    // read a value, and another running copy may hold the file's lock as long as it likes.
    if (!plat::fs::lockExclusively(fd, lockFile_, plat::fs::LockWait::none)) {
        // Saved first, as close may change errno.
        int err = errno;
        if (held && err == EWOULDBLOCK) {
            *held = true;
            return fd;
        }
        close(fd);
        throw OrveltDefaultsError{OrveltDefaultsError::Kind::unableToAquireLock, err};
    }
    return fd;
}

void OrveltUserDefaults::releaseLock(int fd) {
    close(fd);  // closing lets the flock go
}

plat::plist::StoredDictionary OrveltUserDefaults::readFile() const {
    return plat::plist::readDictionaryFile(path_);
}

void OrveltUserDefaults::loadCache() const {
    auto stored = readFile();
    if (stored.state == plat::plist::FileState::dictionary) {
        cache_ = std::move(stored.dictionary);
    } else {
        // With no cache, the next read tries the file again.
        cache_.reset();
    }
    scheduleSnapshotRelease();
}

plat::Value OrveltUserDefaults::valueForKey(const std::string& key) const {
    plat::Value result;
    queue_->sync([&] {
        if (!cache_) {
            // A file held by another copy is read as it is: it is only ever replaced whole.
            bool held = false;
            int fd;
            try {
                fd = takeLock(&held);
            } catch (const OrveltDefaultsError&) {
                // Leaves only the block, so a failed lock looks to the caller like a missing key.
                return;
            }
            loadCache();
            if (held) close(fd);
            else releaseLock(fd);
        }
        if (cache_) {
            auto it = cache_->find(key);
            if (it != cache_->end()) result = it->second;
        }
    });
    return result;
}

void OrveltUserDefaults::set(const plat::Value& value, const std::string& key) {
    // A value the file cannot hold would hold up every later write: it is refused here.
    if (!value.isNothing() && !plat::plist::binary(plat::Value(plat::Dictionary{{key, value}}))) {
        plat::log("OrveltUserDefaults: not stored, the value of \"" + printable(key) +
                  "\" cannot be written to a property list");
        return;
    }
    queue_->sync([&] {
        if (!cache_) {
            // A store we could not read starts empty in memory only: the write-back merges the
            // change into the file as it then is, so entries we could not see are never lost.
            try {
                bool held = false;
                int fd = takeLock(&held);
                auto stored = readFile();
                if (stored.state == plat::plist::FileState::dictionary) cache_ = std::move(stored.dictionary);
                if (held) close(fd);
                else releaseLock(fd);
            } catch (const OrveltDefaultsError&) {
            }
            if (!cache_) cache_ = plat::Dictionary{};
            scheduleSnapshotRelease();
        }
        // Counted before the check is scheduled; a non-zero count also keeps the snapshot from
        // being released.
        ++waitsForSynchronize_;
        if (value.isNothing()) {
            cache_->erase(key);
        } else {
            (*cache_)[key] = value;
        }
        // A removal is kept as a nothing value. Without it the merge could not tell a deleted key
        // from an untouched one, and the file's entry would survive.
        pending_[key] = value;
        scheduleWriteBackCheck();
    });
}

void OrveltUserDefaults::scheduleWriteBackCheck() {
    auto alive = alive_;
    queue_->after(kWriteBackDelay, [this, alive] {
        if (alive->load()) writeBackCheck();
    });
}

// Each set adds one to the count and schedules one check, so only the last check of a burst
// writes. Three quick sets give 3; the checks take it to 2, then 1, and the third finds 1 and
// writes. Checks left over after synchronize find 0 and return.
void OrveltUserDefaults::writeBackCheck() {
    if (waitsForSynchronize_.load() == 0) return;
    std::int32_t expected = 1;
    if (waitsForSynchronize_.compare_exchange_strong(expected, 0)) {
        writeFile();
    } else {
        --waitsForSynchronize_;
    }
}

void OrveltUserDefaults::writeFile() {
    if (!cache_) return;
    bool written = false;
    try {
        int fd = takeLock();
        // Read again under the lock, so keys changed by other copies survive. If the file now
        // holds a=1 and c=4 and the pending changes are b=3 and a removed, the result is b=3 and
        // c=4.
        auto stored = readFile();
        plat::Dictionary& merged = stored.dictionary;
        // An existing file we cannot read is never overwritten: the changes wait for a later try,
        // and the reason is said once until the file reads again.
        bool writable = stored.state == plat::plist::FileState::dictionary ||
                        stored.state == plat::plist::FileState::missing;
        if (!writable && !reportedUnwritable_) {
            reportedUnwritable_ = true;
            plat::log("OrveltUserDefaults: changes wait, " + plat::plist::describe(stored.state, path_));
        }
        if (writable) {
            reportedUnwritable_ = false;
            for (auto& [key, value] : pending_) {
                if (value.isNothing()) {
                    merged.erase(key);
                } else {
                    merged[key] = value;
                }
            }
            auto bytes = plat::plist::binary(plat::Value(merged));
            if (bytes && plat::fs::writeAtomically(path_, *bytes, 0600)) {
                written = true;
                // The cache takes the merged result, including other copies' entries. Pending
                // changes are dropped only here, after the write has succeeded.
                cache_ = std::move(merged);
                pending_.clear();
                ++fileWrites_;
            }
        }
        releaseLock(fd);
    } catch (const OrveltDefaultsError&) {
    }
    if (written) {
        scheduleSnapshotRelease();
    } else {
        // The count must be above zero, or the retry would return at once. Failures therefore
        // repeat after each delay until a write succeeds.
        ++waitsForSynchronize_;
        scheduleWriteBackCheck();
    }
}

void OrveltUserDefaults::scheduleSnapshotRelease() const {
    if (!cache_ || waitsForSynchronize_.load() != 0) return;
    auto queue = queue_;
    auto alive = alive_;
    // The block holds its own queue and alive flag because it may run after this object is gone.
    // The flag is tested again on the queue, where the destructor's wait cannot overtake the
    // block.
    plat::DispatchQueue::global()->after(kSnapshotLifetime, [this, queue, alive] {
        if (!alive->load()) return;
        queue->sync([this, alive] {
            if (!alive->load()) return;
            // Checked again because a set may have arrived during the delay; its change must stay
            // in the cache until written.
            if (cache_ && waitsForSynchronize_.load() == 0 && pending_.empty()) cache_.reset();
        });
    });
}

// Writes at once on the caller's behalf, or does nothing when no change waits. A return does not
// prove the file was written: after a failure the changes stay pending and are retried.
void OrveltUserDefaults::synchronize() {
    queue_->sync([this] {
        if (waitsForSynchronize_.load() == 0) return;
        waitsForSynchronize_.store(0);
        writeFile();
    });
}

void OrveltUserDefaults::waitForQueue() const {
    // On a serial queue an empty block runs only after the earlier ones have finished; delayed
    // blocks not yet due are not waited for.
    queue_->sync([] {});
}

}  // namespace mirelo
