#pragma once
// The local database: an XML property list in the design cache that remembers, per project and
// per design version, what the user has seen (name, date, version number, a "new" mark) and the
// unread message count of each spot. Also the two operations that write and read cached previews.
//
// Every operation reads the whole file, changes its copy and writes it back atomically (0600).
// From its read to its write an operation holds a process-wide lock and an exclusive flock on
// "<database>.lock", so neither another thread nor another running copy can lose its change.
// The main thread never waits for them (another running copy may hold the file's lock as long as
// it likes): there an operation runs at once when both are free, else later on refreshBundleQueue,
// in the order the main thread asked ("Local database busy: <what> runs once it is free"); an
// answer it would have given then is the one for a missing record, and a read reads nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cache/ProjectsListControllerInterface.h"
#include "dispatch/Dispatch.h"
#include "dispatch/Operation.h"
#include "foundation/Error.h"
#include "foundation/Value.h"
#include "graphics/Image.h"
#include "service/BundleCollection.h"
#include "service/BundleItem.h"
#include "service/ProjectItem.h"

namespace mirelo {

enum class PlistError { fileNotWritten, fileDoesNotExist };
// The case's name.
std::string rawValue(PlistError error);

// Thrown by OrveltDatabaseService::save. Domain "PlistError", code = the case's index, the
// description is the case's name.
class PlistErrorException : public plat::Exception {
public:
    explicit PlistErrorException(PlistError kind);
    PlistError kind() const { return kind_; }

private:
    PlistError kind_;
};

class OrveltDatabaseService {
public:
    OrveltDatabaseService() = delete;

    // <home>/.orvelt/xbundles/io.orvelt.db.plist, and the lock file beside it.
    static std::string databasePath();
    static std::string lockPath();
    // Serial, made on first use; the designs list runs cleanBundles synchronously on it.
    static const std::shared_ptr<plat::DispatchQueue>& refreshBundleQueue();

    // The root dictionary, or nothing when the file is missing or is no dictionary property list.
    static std::optional<plat::Dictionary> load();
    // Makes ".orvelt" and ".orvelt/xbundles" when missing, then writes the file atomically.
    // Throws PlistErrorException(fileNotWritten) after logging the path.
    static void save(const plat::Dictionary& root);

    // Replaces the record of each project (its bundles and unread counts go). Nothing without a file.
    static void addProject(const std::vector<MireloProjectItemPtr>& projects);
    // The item's bundle record takes its version, name, date and the mark. Needs the item's
    // projectId and id, the file and the project's record.
    static void updateBundles(const MireloBundleItemPtr& item, bool isNew);
    // Refreshes the items from their records, drops the records (and cached designs) of versions no
    // longer listed, saves. The completion runs once, on the calling thread, after the lock is let go.
    static void cleanBundles(const std::string& projectId, const MireloBundleCollectionPtr& bundles,
                             const std::function<void()>& completion);
    // Brings the project records in line with the collection (null: none) and saves; in every case
    // then asks the list to reload its table.
    static void removeStaleProjects(const MireloProjectsCollectionPtr& projects,
                                    ProjectsListControllerInterface& listController);
    // The same, ending with the list's reloadProjects(reloadProjects).
    static void removeStaleBundles(const MireloProjectsCollectionPtr& projects,
                                   ProjectsListControllerInterface& listController,
                                   const MireloProjectsCollectionPtr& reloadProjects);
    // The spot's count becomes 0; true when no spot of the bundle has unread messages left. False
    // when the bundle's record or its "spots" is missing.
    static bool markSpotRead(const std::string& projectId, const std::string& bundleId,
                             const std::string& spotId);
    static void addUnreadMessage(const std::string& projectId, const std::string& bundleId,
                                 const std::string& spotId);
    // Lowers a count above 0 by one and answers true; otherwise false and the file is not written.
    // `noneLeft`, when given and the count was lowered, tells whether no spot of the bundle has
    // unread messages left.
    static bool removeUnreadMessage(const std::string& projectId, const std::string& bundleId,
                                    const std::string& spotId, bool* noneLeft = nullptr);
    // Keeps only the listed spots of the bundle's record.
    static void syncSpots(const std::string& projectId, const std::string& bundleId,
                          const std::vector<std::string>& spotIds);
};

// Writes a cached preview when run, unless cancelled; a failure is ignored.
class CacheSaveOperation : public plat::Operation {
public:
    CacheSaveOperation(plat::Data data, std::string url);
    std::string className() const override { return "CacheSaveOperation"; }
    void main() override;

    const plat::Data data;
    const std::string url;  // the file's path
};

// Reads a cached preview when run, unless cancelled.
class CacheLoadOperation : public plat::Operation {
public:
    explicit CacheLoadOperation(std::string path);
    std::string className() const override { return "CacheLoadOperation"; }
    void main() override;

    const std::string path;
    // Null until run, and when the file cannot be read as an image.
    plat::Image image() const;

private:
    mutable std::mutex mutex_;
    plat::Image image_;
};

}  // namespace mirelo
