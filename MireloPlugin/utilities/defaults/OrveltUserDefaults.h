#pragma once
// The application's own preferences: one dictionary in ".orvelt/.defaults", shared by every running
// copy of the application through an exclusive lock on ".orvelt/.defaults.lock". Nothing waits for
// that lock: a write-back that finds it held tries again later, and a read reads the file as it is
// (it is only ever replaced whole).
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dispatch/Dispatch.h"
#include "foundation/PropertyList.h"
#include "foundation/Value.h"

namespace mirelo {

struct OrveltDefaultsError {
    enum class Kind { fileSystemError, unableToAquireLock };
    Kind kind;
    std::int32_t code;  // errno of the failed call
};

class OrveltUserDefaults : public plat::Object {
public:
    static OrveltUserDefaults& standard();
    // The platform's standard defaults the store is seeded from when its file does not exist yet.
    // Empty in the program; tests set it before the first use.
    static void setStandardDefaults(plat::Dictionary seed);

    // A store over <home>/.orvelt/.defaults. The program uses standard(); tests may make their own.
    explicit OrveltUserDefaults(const std::string& home);
    ~OrveltUserDefaults() override;

    std::string className() const override { return "OrveltUserDefaults"; }
    plat::Value valueForKey(const std::string& key) const override;
    plat::Value objectForKey(const std::string& key) const { return valueForKey(key); }
    // Stores the value, or removes the key when the value is nothing. A value a property list
    // cannot hold (a key with NUL, a date beyond the format's reach) is refused and logged.
    void set(const plat::Value& value, const std::string& key);
    // Writes pending changes now (used at start and at exit).
    void synchronize();

    const std::string& path() const { return path_; }
    const std::string& lockFile() const { return lockFile_; }
    // Tests: waits until blocks already queued on the store's queue have run; counts file writes.
    void waitForQueue() const;
    int fileWrites() const { return fileWrites_.load(); }

private:
    // The file's lock, taken only when free at once. Throws OrveltDefaultsError; with `held`, a lock
    // another holds gives its descriptor unlocked and sets *held.
    int takeLock(bool* held = nullptr) const;
    static void releaseLock(int fd);
    // With the lock held.
    plat::plist::StoredDictionary readFile() const;
    void loadCache() const;
    void writeFile();
    void scheduleSnapshotRelease() const;
    void scheduleWriteBackCheck();
    void writeBackCheck();

    std::shared_ptr<plat::DispatchQueue> queue_;
    mutable std::atomic<std::int32_t> waitsForSynchronize_{0};
    // Guarded by queue_: the file as last loaded plus the changes not yet written, and those
    // changes alone (nothing = removal), so a write-back merges them into the file as it is then.
    mutable std::optional<plat::Dictionary> cache_;
    std::map<std::string, plat::Value> pending_;
    std::string path_;
    std::string lockFile_;
    std::atomic<int> fileWrites_{0};
    bool reportedUnwritable_ = false;  // guarded by queue_
    std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace mirelo
