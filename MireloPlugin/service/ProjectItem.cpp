/*
 * Models a project, the stored list of project ids chosen for syncing, and a collection of
 * projects shared between threads. An item's fields are also registered under text keys, so they
 * can be reached by name at run time. The sync list lives in the user defaults, not in the items:
 * isSyncChecked is a copy that setSyncChecked refreshes. The collection changes its list in
 * barrier blocks on a concurrent queue and reads it synchronously, so a read waits for changes
 * queued before it.
 */
#include "service/ProjectItem.h"

#include <algorithm>
#include <mutex>

#include "utilities/AppIdentity.h"
#include "utilities/defaults/OrveltUserDefaults.h"

namespace mirelo {

namespace {

// The position is the enum's numeric value in both tables. A new name needs its place in the enum
// order and a higher bound in the lookup loop below.
const char* const kRoleNames[] = {"active", "archive", "demo"};
const char* const kProjectSortNames[] = {"date", "name"};

// Serialises the sync list's read-change-write within this process.
std::mutex& syncListMutex() {
    // Never deleted, so it stays usable for code that still runs while static objects are being
    // destroyed at exit.
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Call with the mutex held. A missing or non-array value reads as an empty list, and one element
// that is not text empties the whole result: ["a", 5] gives no ids, not just "a".
std::vector<std::string> readSyncList() {
    plat::Value stored = OrveltUserDefaults::standard().valueForKey(kSyncProjectIdsKey);
    std::vector<std::string> ids;
    const plat::Array* array = stored.array();
    if (!array) return ids;
    for (const auto& element : *array) {
        const std::string* text = element.string();
        if (!text) return {};
        ids.push_back(*text);
    }
    return ids;
}

// Replaces the stored list as a whole, so the ids passed in must come from a read made under the
// same lock.
void writeSyncList(const std::vector<std::string>& ids) {
    plat::Array array(ids.begin(), ids.end());
    OrveltUserDefaults::standard().set(plat::Value(std::move(array)), kSyncProjectIdsKey);
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void registerProjectItemProperties() {
    using C = MireloProjectItem;
    const std::string n = C::kClassName;
    plat::runtime::registerClass(n);
    // Registered with a getter and no setter, so the id cannot be changed through its key.
    plat::runtime::addProperty(n, "id", [](const plat::Object& o) { return plat::Value(kv::self<C>(o).id); });
    kv::guardedField(n, "projectBrandbook", &C::projectBrandbook);
    kv::guardedField(n, "companyName", &C::companyName);
    kv::atomicField(n, "messagesCount", &C::messagesCount);
    kv::atomicField(n, "isBrandbook", &C::isBrandbook);
    kv::guardedField(n, "_brandbook", &C::_brandbook);
    kv::guardedField(n, "userId", &C::userId);
    kv::guardedField(n, "name", &C::name);
    kv::guardedField(n, "type", &C::type);
    kv::guardedField(n, "baseline", &C::baseline);
    kv::guardedField(n, "bundlesCount", &C::bundlesCount);
    kv::guardedField(n, "prettyDate", &C::prettyDate);
    kv::guardedField(n, "originalDate", &C::originalDate);
    kv::guardedField(n, "updatedAt", &C::updatedAt);
    kv::guardedField(n, "bundlesUpdatedAt", &C::bundlesUpdatedAt);
    kv::atomicField(n, "isUpToDate", &C::isUpToDate);
    kv::atomicField(n, "isSyncEnabled", &C::isSyncEnabled);
    kv::atomicField(n, "isSyncChecked", &C::isSyncChecked);
    kv::atomicField(n, "isSharedMe", &C::isSharedMe);
    kv::reader<C>(n, "bundles", [](const C& c) { return c.bundles.get(); });
    kv::reader<C>(n, "flatArtboards", [](const C& c) { return c.flatArtboards.get(); });
    kv::reader<C>(n, "colors", [](const C& c) { return c.colors.get(); });
    kv::reader<C>(n, "fonts", [](const C& c) { return c.fonts.get(); });
    kv::reader<C>(n, "users", [](const C& c) { return c.users.get(); });
    kv::reader<C>(n, "bundlesUpdatedAtDate", [](const C& c) { return c.bundlesUpdatedAtDate.get(); });
    // Handed out as its raw text, such as "demo", or as no value when the role is unset.
    kv::reader<C>(n, "role", [](const C& c) {
        auto role = c.role.get();
        return role ? std::optional<std::string>(rawValue(*role)) : std::nullopt;
    });
    plat::runtime::addProperty(
        n, "loaderState",
        [](const plat::Object& o) { return plat::Value(int(kv::self<C>(o).loaderState.load())); },
        [](plat::Object& o, const plat::Value& v) {
            // Values that are not integers, or lie outside 0 to `unknown`, are ignored and the old
            // state stays. The check also keeps the cast from making a state the enum does not
            // have.
            auto number = v.integer();
            if (number && *number >= 0 && *number <= int(ProjectLoaderState::unknown))
                static_cast<C&>(o).loaderState = ProjectLoaderState(*number);
        });
    plat::runtime::addMethod(
        n, "setIsUpToDate:", [](plat::Object& o, const plat::runtime::Arguments& arguments) {
            // A missing or non-numeric argument counts as false; any number other than 0 counts as
            // true.
            auto flag = arguments.empty() ? std::nullopt : arguments[0].number();
            static_cast<C&>(o).isUpToDate = flag && *flag != 0;
            return plat::Value();
        });
    kv::reader<C>(n, "isIOS", [](const C& c) { return c.isIOS(); });
    kv::reader<C>(n, "isDemoProjectRole", [](const C& c) { return c.isDemoProjectRole(); });
    kv::reader<C>(n, "resolution", [](const C& c) { return c.resolution(); });
    kv::reader<C>(n, "platformInfoString", [](const C& c) { return c.platformInfoString(); });
    kv::reader<C>(n, "info", [](const C& c) { return c.info(); });
    plat::runtime::addMethod(n, "setSyncChecked", [](plat::Object& o, const plat::runtime::Arguments&) {
        static_cast<C&>(o).setSyncChecked();
        return plat::Value();
    });
    plat::runtime::addMethod(
        n, "setSharedMe:", [](plat::Object& o, const plat::runtime::Arguments& arguments) {
            // A call without arguments passes no user id, which leaves the flag as it was.
            static_cast<C&>(o).setSharedMe(arguments.empty() ? std::nullopt : arguments[0].stringValue());
            return plat::Value();
        });
}

}  // namespace

// The match is exact and case-sensitive: "demo" is found at index 2 and becomes the role with that
// value, while "Demo" gives nothing.
std::optional<MireloProjectRole> projectRoleFromRawValue(std::string_view raw) {
    for (int i = 0; i < 3; ++i)
        if (raw == kRoleNames[i]) return static_cast<MireloProjectRole>(i);
    return std::nullopt;
}

std::string rawValue(MireloProjectRole role) { return kRoleNames[static_cast<int>(role)]; }

std::optional<ProjectsSortType> projectsSortTypeFromRawValue(std::string_view raw) {
    for (int i = 0; i < 2; ++i)
        if (raw == kProjectSortNames[i]) return static_cast<ProjectsSortType>(i);
    return std::nullopt;
}

std::string rawValue(ProjectsSortType type) { return kProjectSortNames[static_cast<int>(type)]; }

// ---- MireloProjectItem ----

MireloProjectItem::MireloProjectItem(std::string id, std::optional<std::string> userId,
                                     std::optional<std::string> name, std::optional<std::string> type,
                                     std::optional<std::string> baseline,
                                     std::optional<std::vector<std::string>> bundles,
                                     std::optional<std::string> bundlesCount,
                                     std::optional<std::string> originalDate,
                                     std::optional<std::string> updatedAt,
                                     std::optional<std::string> bundlesUpdatedAt)
    : id(std::move(id)),
      userId(std::move(userId)),
      name(std::move(name)),
      type(std::move(type)),
      baseline(std::move(baseline)),
      bundles(std::move(bundles)),
      bundlesCount(std::move(bundlesCount)),
      originalDate(std::move(originalDate)),
      updatedAt(std::move(updatedAt)),
      bundlesUpdatedAt(std::move(bundlesUpdatedAt)) {
    // The static makes registration run once, on the first construction, even if several threads
    // create items together. Until then the keys are not registered.
    static const bool registered = (registerProjectItemProperties(), true);
    (void)registered;
}

bool MireloProjectItem::isIOS() const { return type.get() == "ios"; }

bool MireloProjectItem::isDemoProjectRole() const { return role.get() == MireloProjectRole::Demo; }

// Reduces the spellings of a scale to one form: "@2x" and "2x" both give "2x". Android density
// names pass unchanged, and an absent or unknown baseline, "XHDPI" included, falls back to "1x".
std::string MireloProjectItem::resolution() const {
    auto value = baseline.get();
    if (!value) return "1x";
    const std::string& b = *value;
    if (b == "@2x" || b == "2x") return "2x";
    if (b == "@3x" || b == "3x") return "3x";
    for (const char* density : {"ldpi", "mdpi", "hdpi", "xhdpi", "xxhdpi", "xxxhdpi"})
        if (b == density) return b;
    return "1x";
}

// An "android" project with baseline "xhdpi" reads "Android@xhdpi". An unknown or absent type
// leaves the word empty, so the text then starts with the at sign, as in "@1x".
std::string MireloProjectItem::platformInfoString() const {
    auto platform = type.get();
    std::string word;
    if (platform == "ios")
        word = "iOS";
    else if (platform == "android")
        word = "Android";
    else if (platform == "web")
        word = "Web";
    return word + "@" + resolution();
}

std::string MireloProjectItem::info() const {
    static const std::string separator = " \u2022 ";
    // The count is text and is compared as text, so exactly "1" takes the singular. An iOS project
    // at "@2x" with one design and no date gives "iOS@2x • 1 design • N/A".
    std::string count = bundlesCount.get().value_or("0");
    std::string countText = count + (count == "1" ? " design" : " designs");
    std::string line =
        platformInfoString() + separator + countText + separator + prettyDate.get().value_or("N/A");
    if (isSharedMe) line += " \u2022 Shared with me";
    return line;
}

// Takes a snapshot of the stored list. Adding or removing a sync id does not touch existing items,
// so this has to be called again afterwards.
void MireloProjectItem::setSyncChecked() { isSyncChecked = isSyncState(id); }

void MireloProjectItem::setSharedMe(const std::optional<std::string>& currentUserId) {
    auto owner = userId.get();
    // With either id unknown the owner cannot be compared, so the flag keeps its earlier value
    // instead of being cleared.
    if (!currentUserId || !owner) return;
    isSharedMe = *owner != *currentUserId;
}

// Takes the list's mutex, which is not recursive, so it must not be called by code that already
// holds it.
bool MireloProjectItem::isSyncState(const std::optional<std::string>& projectId) {
    if (!projectId) return false;
    std::lock_guard lock(syncListMutex());
    return contains(readSyncList(), *projectId);
}

void MireloProjectItem::addSyncState(const std::string& projectId) {
    // Held across both the read and the write: otherwise two threads adding different ids could
    // start from the same list, and the later write would lose the other's id.
    std::lock_guard lock(syncListMutex());
    auto ids = readSyncList();
    if (!contains(ids, projectId)) ids.push_back(projectId);
    writeSyncList(ids);
}

void MireloProjectItem::removeSyncState(const std::string& projectId) {
    std::lock_guard lock(syncListMutex());
    auto ids = readSyncList();
    // Erases the first match. An id that is not in the list changes nothing, and the same list is
    // written back.
    if (auto it = std::find(ids.begin(), ids.end(), projectId); it != ids.end()) ids.erase(it);
    writeSyncList(ids);
}

std::vector<std::string> MireloProjectItem::syncProjectIds() {
    std::lock_guard lock(syncListMutex());
    return readSyncList();
}

// ---- MireloProjectsCollection ----

MireloProjectsCollection::MireloProjectsCollection(std::vector<MireloProjectItemPtr> projects)
    : queue_(
          plat::DispatchQueue::concurrent(std::string(kReverseDomainPrefix) + ".MireloProjectsCollection", plat::QueueUse::lock)),
      list_(std::make_shared<List>(std::move(projects))) {}

// The copy has its own list and queue but shares the project objects, so a flag changed through
// one collection shows in the other.
std::shared_ptr<MireloProjectsCollection> MireloProjectsCollection::copyOf(
    const MireloProjectsCollection& source) {
    return std::make_shared<MireloProjectsCollection>(source.array());
}

std::vector<MireloProjectItemPtr> MireloProjectsCollection::array() const {
    List copy;
    // Copies the pointers while no barrier block runs. The caller can then walk the result without
    // the queue, but the projects themselves are shared.
    queue_->sync([&] { copy = *list_; });
    return copy;
}

// Returns before the change is made. The block owns the list through its shared pointer and does
// not refer to the collection, so a queued change can still run after the collection is destroyed.
void MireloProjectsCollection::write(std::function<void(List&)> change) {
    queue_->asyncBarrier([list = list_, change = std::move(change)] { change(*list); });
}

void MireloProjectsCollection::updateSharedMe(const std::optional<std::string>& currentUserId) {
    if (!currentUserId) return;
    write([currentUserId](List& list) {
        for (const auto& project : list) project->setSharedMe(currentUserId);
    });
}

// Each project looks itself up separately, so the stored list is read once per project, under the
// mutex, on the collection's queue.
void MireloProjectsCollection::updateSyncChecked() {
    write([](List& list) {
        for (const auto& project : list) project->setSyncChecked();
    });
}

// Sets the flag on the items; the stored list of sync ids is not changed.
void MireloProjectsCollection::setSyncEnabled(bool enabled) {
    write([enabled](List& list) {
        for (const auto& project : list) project->isSyncEnabled = enabled;
    });
}

// The body runs later, on the queue and as a barrier, so whatever it captures must live until
// then, and a slow body holds up other reads and changes.
void MireloProjectsCollection::forEachProject(std::function<void(const MireloProjectItemPtr&)> body) {
    write([body = std::move(body)](List& list) {
        for (const auto& project : list) body(project);
    });
}

// Does not look for an equal id, so a project appended twice appears twice; appendOrReplace avoids
// that.
void MireloProjectsCollection::append(MireloProjectItemPtr project) {
    write([project = std::move(project)](List& list) { list.push_back(project); });
}

void MireloProjectsCollection::appendOrReplace(MireloProjectItemPtr project) {
    if (!project) return;
    write([project = std::move(project)](List& list) {
        auto it =
            std::find_if(list.begin(), list.end(), [&](const auto& p) { return p && p->id == project->id; });
        // A match keeps its position: with ids a, b, a new b takes the second place, while c is
        // added at the end.
        if (it != list.end()) *it = project;
        else list.push_back(project);
    });
}

// Unlike appendOrReplace, a project whose id is not in the list is dropped, so an update that
// arrives after a removal does not bring it back.
void MireloProjectsCollection::replace(MireloProjectItemPtr project) {
    if (!project) return;
    write([project = std::move(project)](List& list) {
        auto it =
            std::find_if(list.begin(), list.end(), [&](const auto& p) { return p && p->id == project->id; });
        if (it != list.end()) *it = project;
    });
}

void MireloProjectsCollection::remove(const MireloProjectItemPtr& project) {
    if (!project) return;
    // Matching goes by id, so a different object for the same project can be passed in. The id is
    // copied, so the block does not keep that object alive.
    write([id = project->id](List& list) {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p && p->id == id; });
        if (it != list.end()) list.erase(it);
    });
}

}  // namespace mirelo
