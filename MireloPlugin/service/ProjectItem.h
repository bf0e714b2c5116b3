#pragma once
// The user's projects as the service lists them, the thread-safe list of them, and the list of
// projects the user keeps synced ("sync_project_ids" in the application's defaults store).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "model/Brandbook.h"
#include "model/ColorItem.h"
#include "model/FontItem.h"
#include "service/Guarded.h"
#include "service/ProjectLoaderState.h"
#include "service/ProjectUser.h"

namespace mirelo {

inline constexpr const char* kSyncProjectIdsKey = "sync_project_ids";

enum class MireloProjectRole { Active, Archive, Demo };
// "active", "archive", "demo" exactly; nothing for any other text.
std::optional<MireloProjectRole> projectRoleFromRawValue(std::string_view raw);
std::string rawValue(MireloProjectRole role);

enum class ProjectsSortType { Date, Name };
// "date", "name" exactly; nothing for any other text.
std::optional<ProjectsSortType> projectsSortTypeFromRawValue(std::string_view raw);
std::string rawValue(ProjectsSortType type);

// Every field but `id` may be written on a collection's queue while the interface reads it on the
// main thread, so each is guarded (or atomic). Key-value access reaches them by name.
class MireloProjectItem : public plat::Object {
public:
    static constexpr const char* kClassName = "MireloProjectItem";

    MireloProjectItem(std::string id, std::optional<std::string> userId, std::optional<std::string> name,
                      std::optional<std::string> type, std::optional<std::string> baseline,
                      std::optional<std::vector<std::string>> bundles,
                      std::optional<std::string> bundlesCount, std::optional<std::string> originalDate,
                      std::optional<std::string> updatedAt, std::optional<std::string> bundlesUpdatedAt);
    std::string className() const override { return kClassName; }

    const std::string id;
    Guarded<std::shared_ptr<MireloProjectBrandbook>> projectBrandbook;
    Guarded<std::optional<std::string>> companyName;
    std::atomic<std::int64_t> messagesCount{0};
    std::atomic<bool> isBrandbook{false};
    Guarded<std::optional<std::string>> _brandbook;
    std::atomic<ProjectLoaderState> loaderState{ProjectLoaderState::unknown};
    Guarded<std::optional<std::string>> userId;
    Guarded<std::optional<std::string>> name;
    Guarded<std::optional<std::string>> type;
    Guarded<std::optional<std::string>> baseline;
    Guarded<std::optional<std::vector<std::string>>> bundles;
    Guarded<std::optional<std::string>> bundlesCount;
    Guarded<std::optional<std::string>> prettyDate;
    Guarded<std::optional<std::string>> originalDate;
    Guarded<std::optional<MireloProjectRole>> role;
    Guarded<std::optional<std::vector<ColorItemPtr>>> colors;
    Guarded<std::optional<std::vector<FontItemPtr>>> fonts;
    Guarded<std::optional<std::vector<ProjectUserPtr>>> users;
    Guarded<std::optional<std::string>> updatedAt;
    Guarded<std::optional<std::string>> bundlesUpdatedAt;
    std::atomic<bool> isUpToDate{true};
    std::atomic<bool> isSyncEnabled{false};
    std::atomic<bool> isSyncChecked{false};
    std::atomic<bool> isSharedMe{false};
    Guarded<std::optional<std::vector<std::string>>> flatArtboards;
    Guarded<std::optional<plat::Date>> bundlesUpdatedAtDate;

    bool isIOS() const;
    bool isDemoProjectRole() const;
    // "1x", "2x", "3x" or an Android density word; "1x" for any other or no baseline.
    std::string resolution() const;
    // "iOS", "Android", "Web" or nothing, then "@" and the resolution.
    std::string platformInfoString() const;
    // The line under the project's name: platform, design count, last change; " • Shared with me"
    // after it for a project another user owns.
    std::string info() const;

    // isSyncChecked = whether the id is in the sync list.
    void setSyncChecked();
    // Nothing when either id is absent; else shared exactly when the owner is someone else.
    void setSharedMe(const std::optional<std::string>& currentUserId);

    // The sync list. Each change (read, change, write) is one step under a process-wide lock.
    static bool isSyncState(const std::optional<std::string>& projectId);
    static void addSyncState(const std::string& projectId);
    static void removeSyncState(const std::string& projectId);
    // The stored list; a missing value or one that is not an array of texts is the empty list.
    static std::vector<std::string> syncProjectIds();
};

using MireloProjectItemPtr = std::shared_ptr<MireloProjectItem>;

// An ordered list of projects read synchronously on its concurrent queue and changed by
// asynchronous barrier blocks on it, applied in the order they were queued.
class MireloProjectsCollection : public plat::Object {
public:
    explicit MireloProjectsCollection(std::vector<MireloProjectItemPtr> projects = {});
    // A new collection with its own queue holding the source's projects, in order.
    static std::shared_ptr<MireloProjectsCollection> copyOf(const MireloProjectsCollection& source);
    std::string className() const override { return "MireloProjectsCollection"; }

    const std::shared_ptr<plat::DispatchQueue>& concurrentQueue() const { return queue_; }

    std::vector<MireloProjectItemPtr> array() const;
    void updateSharedMe(const std::optional<std::string>& currentUserId);
    void updateSyncChecked();
    void setSyncEnabled(bool enabled);
    // Runs on the collection's queue, inside the barrier: the closure must not use this collection.
    void forEachProject(std::function<void(const MireloProjectItemPtr&)> body);
    void append(MireloProjectItemPtr project);
    // The first project with the same id is replaced; without one the project is added at the
    // end. For events that may name a project already listed.
    void appendOrReplace(MireloProjectItemPtr project);
    // The first project with the same id is replaced; nothing when none has it.
    void replace(MireloProjectItemPtr project);
    // The first project with the same id is removed; nothing when none has it.
    void remove(const MireloProjectItemPtr& project);

private:
    using List = std::vector<MireloProjectItemPtr>;
    // Queued blocks hold the list, not the collection, so they may outlive it.
    void write(std::function<void(List&)> change);

    std::shared_ptr<plat::DispatchQueue> queue_;
    std::shared_ptr<List> list_;
};

using MireloProjectsCollectionPtr = std::shared_ptr<MireloProjectsCollection>;

}  // namespace mirelo
