#include "cache/OrveltDatabaseService.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <functional>
#include <limits>
#include <mutex>
#include <set>

#include "dispatch/Waits.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "graphics/PictureDecoder.h"
#include "service/MireloBundlesService.h"
#include "utilities/AppIdentity.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

using plat::Dictionary;
using plat::Value;

constexpr const char* kNotAvailable = "N/A";

// Held from an operation's read to its write: the lock orders this process's threads, the flock
// the running copies. Without the cache folder there is no file whose change could be lost, so
// only the lock is taken then; a lock file that is there but cannot be taken (not a regular
// file, a link) leaves the database unusable for the operation, so it is not written. A worker
// waits for both as long as their holders keep them; the main thread never waits for them (another
// running copy may hold the file's lock for as long as it likes): it takes them only when both are
// free at once, else the operation runs later on the database's queue.
class DatabaseLock {
public:
    enum class Wait { holder, none };
    explicit DatabaseLock(Wait wait = Wait::holder) : lock_(mutex(), std::defer_lock) {
        if (wait == Wait::none) {
            if (!lock_.try_lock()) {
                taken_ = false;
                return;
            }
        } else {
            lock_.lock();
        }
        fd_ = plat::fs::openLockFile(OrveltDatabaseService::lockPath());
        if (fd_ < 0) {
            usable_ = errno == ENOENT;
            return;
        }
        if (!plat::fs::lockExclusively(fd_, OrveltDatabaseService::lockPath(),
                                       wait == Wait::none ? plat::fs::LockWait::none : plat::fs::LockWait::holder)) {
            const int error = errno;
            ::close(fd_);
            fd_ = -1;
            if (wait == Wait::none && error == EWOULDBLOCK) {
                lock_.unlock();
                taken_ = false;
                return;
            }
            usable_ = false;
            return;
        }
        // What a copy killed in the middle of a write left behind goes on first use.
        static auto* cleaned = new std::set<std::string>;
        if (cleaned->insert(OrveltDatabaseService::databasePath()).second)
            plat::fs::removeStaleTemporaries(OrveltDatabaseService::databasePath());
    }
    ~DatabaseLock() {
        if (fd_ >= 0) ::close(fd_);  // closing lets the flock go
    }
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;
    // False only when not waiting and another holds it.
    bool taken() const { return taken_; }
    bool usable() const { return usable_; }

private:
    static plat::WorkLock& mutex() {
        static auto* m = new plat::WorkLock("local database");
        return *m;
    }
    std::unique_lock<plat::WorkLock> lock_;
    int fd_ = -1;
    bool taken_ = true;
    bool usable_ = true;
};

// Operations the main thread handed to the database's queue and that have not run yet: until they
// have, the main thread's later ones go there too, so that they keep their order.
std::atomic<int> gDeferred{0};

// Runs the operation under the lock. On the main thread it runs now only when nothing it handed on
// is still waiting and the lock is free at once; otherwise it runs later, on the database's queue,
// `handedOn` after it on the main queue, and false is returned.
bool runLocked(const std::string& what, std::function<void(const DatabaseLock&)> operation,
               std::function<void()> handedOn = {}) {
    if (plat::isMainThread() && gDeferred.load() == 0) {
        DatabaseLock lock(DatabaseLock::Wait::none);
        if (lock.taken()) {
            operation(lock);
            return true;
        }
    }
    if (!plat::isMainThread()) {
        DatabaseLock lock;
        operation(lock);
        return true;
    }
    plat::log("Local database busy: " + what + " runs once it is free");
    ++gDeferred;
    OrveltDatabaseService::refreshBundleQueue()->async(
        [operation = std::move(operation), handedOn = std::move(handedOn)] {
            {
                struct Done {
                    ~Done() { --gDeferred; }
                } done;
                DatabaseLock lock;
                operation(lock);
            }
            if (handedOn) plat::DispatchQueue::main()->async(handedOn);
        });
    return false;
}

// The database as stored. One that is there but cannot be read as a dictionary is never written
// over; that is said once, until it reads again.
plat::plist::StoredDictionary readDatabase(const DatabaseLock& lock) {
    using plat::plist::FileState;
    static bool reported = false;  // guarded by the lock's mutex
    plat::plist::StoredDictionary stored;
    if (lock.usable()) {
        stored = plat::plist::readDictionaryFile(OrveltDatabaseService::databasePath());
    } else {
        stored.state = FileState::unreadable;
    }
    bool readable = stored.state == FileState::dictionary || stored.state == FileState::missing;
    if (!readable && !reported) {
        plat::log("Local database left as it is: " +
                  (lock.usable() ? plat::plist::describe(stored.state, OrveltDatabaseService::databasePath())
                                 : OrveltDatabaseService::lockPath() + " cannot be taken"));
    }
    reported = !readable;
    return stored;
}

// The root dictionary, or nothing when the file is missing or cannot be read as one.
std::optional<Dictionary> loadFile(const DatabaseLock& lock) {
    auto stored = readDatabase(lock);
    if (stored.state != plat::plist::FileState::dictionary) return std::nullopt;
    return std::move(stored.dictionary);
}

// Logs a failed save by the error's text and carries on.
void saveLogging(const Dictionary& root) {
    try {
        OrveltDatabaseService::save(root);
    } catch (const PlistErrorException& e) {
        plat::log(e.error().localizedDescription());
    }
}

// A read that never adds the key (operator[] of the map would).
const Value& member(const Dictionary& record, const std::string& key) {
    static const Value nothing;
    auto it = record.find(key);
    return it == record.end() ? nothing : it->second;
}

Dictionary* dictionaryAt(Dictionary& parent, const std::string& key) {
    auto it = parent.find(key);
    return it == parent.end() ? nullptr : it->second.dictionary();
}

Dictionary* bundlesOf(Dictionary& root, const std::string& projectId) {
    auto* project = dictionaryAt(root, projectId);
    return project ? dictionaryAt(*project, "bundles") : nullptr;
}

Dictionary* bundleRecord(Dictionary& root, const std::string& projectId, const std::string& bundleId) {
    auto* bundles = bundlesOf(root, projectId);
    return bundles ? dictionaryAt(*bundles, bundleId) : nullptr;
}

Dictionary* spotsOf(Dictionary& root, const std::string& projectId, const std::string& bundleId) {
    auto* record = bundleRecord(root, projectId, bundleId);
    return record ? dictionaryAt(*record, "spots") : nullptr;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// The integer counts of a "spots" dictionary; other values count nothing.
std::int64_t sumOfSpots(const Dictionary& spots) {
    std::int64_t sum = 0;
    for (const auto& [spot, count] : spots) {
        if (auto* n = count.integer()) sum = saturatingAdd(sum, *n);
    }
    return sum;
}

// A decimal integer with an optional sign and nothing else, in 64 bits.
std::optional<std::int64_t> decimalInteger(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+') return std::nullopt;
    std::int64_t out = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (digits.front() == '-' && digits.size() == 1) return std::nullopt;
    return out;
}

void setVersionNameDate(Dictionary& record, const MireloBundleItem& item) {
    auto version = item.version.get();
    auto number = version ? decimalInteger(*version) : std::optional<std::int64_t>(1);
    if (number) {
        record["version"] = Value(*number);
    } else {
        record.erase("version");
    }
    record["name"] = Value(item.name.get().value_or(kNotAvailable));
    record["date"] = Value(item.originalDate.get().value_or(kNotAvailable));
}

Dictionary projectRecord(const MireloProjectItem& project, const std::vector<std::string>& syncIds) {
    Dictionary record;
    bool synced = std::find(syncIds.begin(), syncIds.end(), project.id) != syncIds.end();
    record["autosync"] = Value(synced);
    record["name"] = Value(project.name.get().value_or(kNotAvailable));
    record["date"] = Value(project.originalDate.get().value_or(kNotAvailable));
    record["bundles"] = Value(Dictionary{});
    return record;
}

// The item takes its unread count and up-to-date flag from its record; a missing record is made.
void refreshBundleRecord(MireloBundleItem& item, Dictionary& bundles) {
    auto id = item.id.get();
    if (!id) return;
    if (auto* record = dictionaryAt(bundles, *id)) {
        auto originalDate = item.originalDate.get();
        auto* storedDate = member(*record, "date").string();
        if (storedDate && originalDate) {
            if (*storedDate != *originalDate) (*record)["new"] = Value(true);
            if (auto* isNew = member(*record, "new").boolValue()) item.isUpToDate = !*isNew;
        }
        if (auto* spots = dictionaryAt(*record, "spots")) item.messagesCount = sumOfSpots(*spots);
        return;
    }
    Dictionary fresh;
    setVersionNameDate(fresh, item);
    bundles[*id] = Value(std::move(fresh));
}

void refreshProjectRecord(MireloProjectItem& project, Dictionary& root,
                          const std::vector<std::string>& syncIds) {
    auto* record = dictionaryAt(root, project.id);
    if (!record) {
        root[project.id] = Value(projectRecord(project, syncIds));
        return;
    }
    if (auto* date = member(*record, "date").string()) {
        project.isUpToDate = *date == project.originalDate.get().value_or(kNotAvailable);
    }
    auto* bundles = dictionaryAt(*record, "bundles");
    if (!bundles) return;
    if (bundles->empty()) {
        project.messagesCount = 0;
        return;
    }
    std::int64_t messages = 0;
    bool anyNew = false;
    for (auto& [bundleId, value] : *bundles) {
        auto* bundle = value.dictionary();
        if (!bundle) continue;
        if (auto* spots = dictionaryAt(*bundle, "spots"))
            messages = saturatingAdd(messages, sumOfSpots(*spots));
        if (auto* isNew = member(*bundle, "new").boolValue(); isNew && *isNew) anyNew = true;
    }
    project.messagesCount = messages;
    if (anyNew) project.isUpToDate = false;
}

// Deletes each version's cached folder, archive and previews. An id that is not one safe path
// component deletes nothing (the bundle service refuses it).
void removeCachedDesigns(const std::vector<std::string>& bundleIds) {
    for (const auto& id : bundleIds) {
        plat::log("Remove bundle:" + id);
        removeLocalBundle(id, true);
    }
}

// Steps shared by removeStaleProjects and removeStaleBundles, under the lock.
void reconcileProjects(const DatabaseLock& lock, const MireloProjectsCollectionPtr& projects) {
    auto stored = readDatabase(lock);
    if (stored.state != plat::plist::FileState::dictionary && stored.state != plat::plist::FileState::missing)
        return;
    Dictionary& root = stored.dictionary;
    if (!projects) return;
    auto syncIds = MireloProjectItem::syncProjectIds();
    projects->forEachProject([&root, &syncIds](const MireloProjectItemPtr& project) {
        refreshProjectRecord(*project, root, syncIds);
    });
    // A synchronous read on the collection's queue: every refresh above has run once it returns.
    auto listed = projects->array();
    std::set<std::string> listedIds;
    for (const auto& project : listed) listedIds.insert(project->id);

    std::vector<std::string> staleProjects;
    std::vector<std::string> staleBundles;
    for (auto& [projectId, value] : root) {
        auto* record = value.dictionary();
        if (listedIds.count(projectId) || !record) continue;
        staleProjects.push_back(projectId);
        if (auto* bundles = dictionaryAt(*record, "bundles")) {
            for (const auto& [bundleId, bundle] : *bundles) staleBundles.push_back(bundleId);
        }
    }
    removeCachedDesigns(staleBundles);
    for (const auto& id : staleProjects) root.erase(id);
    for (const auto& project : listed) {
        if (!root.count(project->id)) root[project->id] = Value(Dictionary{{"bundles", Value(Dictionary{})}});
    }
    saveLogging(root);
}

}  // namespace

std::string rawValue(PlistError error) {
    switch (error) {
        case PlistError::fileNotWritten:
            return "fileNotWritten";
        case PlistError::fileDoesNotExist:
            return "fileDoesNotExist";
    }
    return {};
}

PlistErrorException::PlistErrorException(PlistError kind)
    : plat::Exception(plat::Error{"PlistError", static_cast<std::int64_t>(kind), rawValue(kind), {}}),
      kind_(kind) {}

std::string OrveltDatabaseService::databasePath() {
    return appendingPathComponent(designCacheFolder(), std::string(kReverseDomainPrefix) + ".db.plist");
}

std::string OrveltDatabaseService::lockPath() { return databasePath() + ".lock"; }

const std::shared_ptr<plat::DispatchQueue>& OrveltDatabaseService::refreshBundleQueue() {
    static auto* queue =
        new std::shared_ptr<plat::DispatchQueue>(plat::DispatchQueue::serial("refreshBundleQueue"));
    return *queue;
}

std::optional<Dictionary> OrveltDatabaseService::load() {
    if (!plat::isMainThread()) {
        DatabaseLock lock;
        return loadFile(lock);
    }
    // A read cannot be handed on: while the lock is not free at once, the database reads as missing.
    DatabaseLock lock(DatabaseLock::Wait::none);
    if (!lock.taken()) {
        plat::log("Local database busy: not read");
        return std::nullopt;
    }
    return loadFile(lock);
}

void OrveltDatabaseService::save(const Dictionary& root) {
    FilesystemUtils::ensureHomeFolder(".orvelt");
    FilesystemUtils::ensureHomeFolder(".orvelt/xbundles");
    auto text = plat::plist::xml(Value(root));
    if (!text || !plat::fs::writeAtomically(databasePath(), *text, 0600)) {
        plat::log("File not written successfully at path: " + databasePath());
        throw PlistErrorException(PlistError::fileNotWritten);
    }
}

void OrveltDatabaseService::addProject(const std::vector<MireloProjectItemPtr>& projects) {
    runLocked("adding projects", [projects](const DatabaseLock& lock) {
        auto root = loadFile(lock);
        if (!root) return;
        auto syncIds = MireloProjectItem::syncProjectIds();
        for (const auto& project : projects) {
            if (project) (*root)[project->id] = Value(projectRecord(*project, syncIds));
        }
        saveLogging(*root);
    });
}

void OrveltDatabaseService::updateBundles(const MireloBundleItemPtr& item, bool isNew) {
    if (!item) return;
    auto projectId = item->projectId.get();
    auto id = item->id.get();
    if (!projectId || !id) return;
    runLocked("recording design " + *id, [item, isNew, projectId = *projectId, id = *id](const DatabaseLock& lock) {
        auto root = loadFile(lock);
        if (!root) return;
        auto* bundles = bundlesOf(*root, projectId);
        if (!bundles) return;
        auto* record = dictionaryAt(*bundles, id);
        if (!record) {
            (*bundles)[id] = Value(Dictionary{});
            record = (*bundles)[id].dictionary();
        }
        setVersionNameDate(*record, *item);
        (*record)["new"] = Value(isNew);
        saveLogging(*root);
    });
}

void OrveltDatabaseService::cleanBundles(const std::string& projectId,
                                         const MireloBundleCollectionPtr& bundles,
                                         const std::function<void()>& completion) {
    auto clean = [projectId, bundles](const DatabaseLock& lock) {
        auto root = loadFile(lock);
        Dictionary* records = root ? bundlesOf(*root, projectId) : nullptr;
        if (!records || !bundles) return;
        bundles->forEachItem([records](const MireloBundleItemPtr& item) { refreshBundleRecord(*item, *records); });
        if (auto listed = bundles->array()) {
            std::set<std::string> listedIds;
            for (const auto& item : *listed) listedIds.insert(item->id.get().value_or(""));
            std::vector<std::string> gone;
            for (const auto& [bundleId, record] : *records) {
                if (!listedIds.count(bundleId)) gone.push_back(bundleId);
            }
            removeCachedDesigns(gone);
            for (const auto& id : gone) records->erase(id);
            saveLogging(*root);
        }
    };
    // Handed on, the completion still runs on the main thread, after the clean-up.
    const bool ran = runLocked("refreshing the designs of project " + projectId, clean, completion);
    if (ran && completion) completion();
}

namespace {

// The list controller, kept for an operation handed on: the interface is one of an object's.
std::function<ProjectsListControllerInterface*()> keepList(ProjectsListControllerInterface& list) {
    auto* object = dynamic_cast<plat::Object*>(&list);
    if (!object) return [&list] { return &list; };
    std::weak_ptr<plat::Object> weak = object->weak_from_this();
    if (weak.expired()) return [&list] { return &list; };
    return [weak, keep = std::shared_ptr<plat::Object>()]() mutable -> ProjectsListControllerInterface* {
        keep = weak.lock();
        return keep ? dynamic_cast<ProjectsListControllerInterface*>(keep.get()) : nullptr;
    };
}

}  // namespace

void OrveltDatabaseService::removeStaleProjects(const MireloProjectsCollectionPtr& projects,
                                                ProjectsListControllerInterface& listController) {
    auto list = keepList(listController);
    runLocked("bringing the projects up to date", [projects, list](const DatabaseLock& lock) mutable {
        reconcileProjects(lock, projects);
        if (auto* controller = list()) controller->reloadTable();
    });
}

void OrveltDatabaseService::removeStaleBundles(const MireloProjectsCollectionPtr& projects,
                                               ProjectsListControllerInterface& listController,
                                               const MireloProjectsCollectionPtr& reloadProjects) {
    auto list = keepList(listController);
    runLocked("bringing the projects up to date", [projects, list, reloadProjects](const DatabaseLock& lock) mutable {
        reconcileProjects(lock, projects);
        if (auto* controller = list()) controller->reloadProjects(reloadProjects);
    });
}

bool OrveltDatabaseService::markSpotRead(const std::string& projectId, const std::string& bundleId,
                                         const std::string& spotId) {
    // Handed on, its answer comes too late for the caller: false then, as for a missing record.
    auto allRead = std::make_shared<bool>(false);
    const bool ran = runLocked("marking spot " + spotId + " read", [allRead, projectId, bundleId, spotId](const DatabaseLock& lock) {
        auto root = loadFile(lock);
        if (!root) return;
        auto* spots = spotsOf(*root, projectId, bundleId);
        if (!spots) return;
        (*spots)[spotId] = Value(0);
        *allRead = sumOfSpots(*spots) == 0;
        saveLogging(*root);
    });
    return ran && *allRead;
}

void OrveltDatabaseService::addUnreadMessage(const std::string& projectId, const std::string& bundleId,
                                             const std::string& spotId) {
    runLocked("counting a message of spot " + spotId, [projectId, bundleId, spotId](const DatabaseLock& lock) {
        auto root = loadFile(lock);
        if (!root) return;
        auto* record = bundleRecord(*root, projectId, bundleId);
        if (!record) return;
        if (auto* spots = dictionaryAt(*record, "spots")) {
            auto* count = member(*spots, spotId).integer();
            (*spots)[spotId] = Value(count ? saturatingAdd(*count, 1) : 1);
        } else {
            (*record)["spots"] = Value(Dictionary{{spotId, Value(1)}});
        }
        saveLogging(*root);
    });
}

bool OrveltDatabaseService::removeUnreadMessage(const std::string& projectId, const std::string& bundleId,
                                                const std::string& spotId, bool* noneLeft) {
    struct Outcome {
        bool lowered = false, none = false;
    };
    auto outcome = std::make_shared<Outcome>();
    const bool ran = runLocked("uncounting a message of spot " + spotId, [outcome, projectId, bundleId, spotId](const DatabaseLock& lock) {
        auto root = loadFile(lock);
        if (!root) return;
        auto* spots = spotsOf(*root, projectId, bundleId);
        if (!spots) return;
        auto it = spots->find(spotId);
        if (it == spots->end()) return;
        auto* count = it->second.integer();
        if (!count || *count <= 0) return;
        it->second = Value(*count - 1);
        const bool left = sumOfSpots(*spots) == 0;
        try {
            save(*root);
        } catch (const PlistErrorException&) {
        }
        outcome->lowered = true;
        outcome->none = left;
    });
    if (!ran) return false;
    if (outcome->lowered && noneLeft) *noneLeft = outcome->none;
    return outcome->lowered;
}

void OrveltDatabaseService::syncSpots(const std::string& projectId, const std::string& bundleId,
                                      const std::vector<std::string>& spotIds) {
    runLocked("keeping the spots of design " + bundleId, [projectId, bundleId, spotIds](const DatabaseLock& lock) {
        auto root = loadFile(lock);
        if (!root) return;
        auto* spots = spotsOf(*root, projectId, bundleId);
        if (!spots) return;
        std::set<std::string> keep(spotIds.begin(), spotIds.end());
        std::erase_if(*spots, [&keep](const auto& entry) { return !keep.count(entry.first); });
        saveLogging(*root);
    });
}

CacheSaveOperation::CacheSaveOperation(plat::Data data, std::string url)
    : data(std::move(data)), url(std::move(url)) {}

void CacheSaveOperation::main() {
    if (isCancelled()) return;
    plat::fs::writeAtomically(url, data, 0600);
}

CacheLoadOperation::CacheLoadOperation(std::string path) : path(std::move(path)) {}

void CacheLoadOperation::main() {
    if (isCancelled()) return;
    auto loaded = plat::decodePNGFile(path, plat::PictureKind::preview).image;
    std::lock_guard lock(mutex_);
    image_ = std::move(loaded);
}

plat::Image CacheLoadOperation::image() const {
    std::lock_guard lock(mutex_);
    return image_;
}

}  // namespace mirelo
