/*
 * Checks project items and the collection that holds them: the info line, reading and writing
 * fields by name, the sharing flag, the sync list kept in the user defaults, and the order of work
 * in a collection. Collection writes are queued, and array waits behind them, so tests call it
 * before they look at the result. The sync list is shared by the whole process, so each test that
 * uses it first sets the value it starts from.
 */
#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <memory>
#include <thread>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "runtime/KeyValue.h"
#include "runtime/Runtime.h"
#include "service/PrettyDate.h"
#include "service/ProjectItem.h"
#include "utilities/FilesystemUtils.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;

namespace {

// Pins the local time zone for the test's life.
class LocalZone {
public:
    // ICU's createDefault returns a copy that the caller owns, which is kept here until the
    // destructor.
    explicit LocalZone(const char* id) : previous_(icu::TimeZone::createDefault()) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(id));
    }
    // Passing the saved zone to adoptDefault gives up its ownership, so it must not be deleted
    // here as well.
    ~LocalZone() { icu::TimeZone::adoptDefault(previous_); }

private:
    icu::TimeZone* previous_;
};

// Each item made here has the id "p1". Two of them are therefore the same entry to a collection
// that matches by id.
MireloProjectItemPtr project(std::optional<std::string> type, std::optional<std::string> baseline,
                             std::optional<std::string> count, std::optional<std::string> userId = "owner") {
    return std::make_shared<MireloProjectItem>("p1", userId, "Shop", type, baseline, std::nullopt, count,
                                               std::nullopt, std::nullopt, std::nullopt);
}

// The sync list as python3's plistlib reads it from the defaults file.
std::string storedSyncList() {
    // The other process sees the file and not this process's memory, so pending changes are
    // written out first.
    OrveltUserDefaults::standard().synchronize();
    auto result = plat::runProcess("/usr/bin/python3", {"-c",
                                                        "import plistlib,sys\n"
                                                        "d=plistlib.load(open(sys.argv[1],'rb'))\n"
                                                        "print(repr(d.get('sync_project_ids')))",
                                                        OrveltUserDefaults::standard().path()});
    // On failure the returned text is no list, so the caller's comparison fails and prints the
    // reason.
    return result && result->exitStatus == 0 ? result->output
                                             : "python3 failed: " + (result ? result->errorOutput : "");
}

}  // namespace

TEST(ProjectItem, InfoLine) {
    LocalZone zone("America/New_York");
    // 02:00 on the 16th in UTC is still the 15th in New York.
    std::string date = prettyDate("2021-03-16T02:00:00.000Z", true, false);
    ASSERT_EQ(date, "03/15/21");

    // Known types get a display name and "desktop" gets none. A baseline without the sign gains
    // it, so xxhdpi becomes @xxhdpi, while a missing baseline, or "retina" without a type, gives
    // @1x. The count is compared as text: "1" alone is singular, "01" reads "01 designs", and a
    // missing count reads as 0. With no date set, the line shows N/A.
    struct Case {
        std::optional<std::string> type, baseline, count;
        bool shared;
        bool dated;
        std::string info;
    } cases[] = {
        {"ios", "@2x", "12", false, true, "iOS@2x \u2022 12 designs \u2022 03/15/21"},
        {"android", "xxhdpi", "1", false, true, "Android@xxhdpi \u2022 1 design \u2022 03/15/21"},
        {"web", "2x", "01", false, false, "Web@2x \u2022 01 designs \u2022 N/A"},
        {"ios", "@2x", "12", true, true, "iOS@2x \u2022 12 designs \u2022 03/15/21 \u2022 Shared with me"},
        {"desktop", "@3x", std::nullopt, false, false, "@3x \u2022 0 designs \u2022 N/A"},
        {std::nullopt, "retina", "2", false, false, "@1x \u2022 2 designs \u2022 N/A"},
        {"ios", std::nullopt, "2", false, false, "iOS@1x \u2022 2 designs \u2022 N/A"},
    };
    for (const auto& c : cases) {
        auto p = project(c.type, c.baseline, c.count);
        p->isSharedMe = c.shared;
        if (c.dated) p->prettyDate = date;
        EXPECT_EQ(p->info(), c.info);
        EXPECT_EQ(plat::runtime::valueForKey(*p, "info"), plat::Value(c.info)) << "by name too";
    }
}

TEST(ProjectItem, RolesAndSortTypesReadOnlyTheirExactTexts) {
    EXPECT_EQ(projectRoleFromRawValue("active"), MireloProjectRole::Active);
    EXPECT_EQ(projectRoleFromRawValue("archive"), MireloProjectRole::Archive);
    // The match is case-sensitive, and unknown texts give an empty result instead of a default
    // role.
    EXPECT_FALSE(projectRoleFromRawValue("Active"));
    EXPECT_FALSE(projectRoleFromRawValue("owner"));
    EXPECT_EQ(projectsSortTypeFromRawValue("name"), ProjectsSortType::Name);
    EXPECT_FALSE(projectsSortTypeFromRawValue("natural"));
    auto p = project("ios", "@2x", "1");
    EXPECT_EQ(p->loaderState.load(), ProjectLoaderState::unknown);
    // The projects list sets both by name.
    plat::runtime::setValueForKey(*p, plat::Value(int(ProjectLoaderState::synched)), "loaderState");
    // The state travels by name as its plain integer and is turned back into the enum on the way
    // in.
    EXPECT_EQ(p->loaderState.load(), ProjectLoaderState::synched);
    // Calls the setter through its selector name, so renaming it would break callers that compile
    // without complaint.
    plat::runtime::perform(*p, "setIsUpToDate:", plat::Value(false));
    EXPECT_FALSE(p->isUpToDate);
    p->role = MireloProjectRole::Demo;
    EXPECT_TRUE(p->isDemoProjectRole());
}

TEST(ProjectItem, SharedMeNeedsBothIds) {
    auto owned = project("ios", "@2x", "1", "me");
    auto foreign = project("ios", "@2x", "1", "someone");
    auto ownerless = project("ios", "@2x", "1", std::nullopt);
    // Set beforehand, so that finding it still true later shows the update left it alone.
    ownerless->isSharedMe = true;
    MireloProjectsCollection projects({owned, foreign, ownerless});

    projects.updateSharedMe(std::nullopt);
    // Shared means that the owner's id differs from the given one: "me" against "me" gives false,
    // "someone" against "me" gives true. If either id is missing, the flag keeps its value.
    projects.updateSharedMe("me");
    projects.array();  // queued after the writes
    EXPECT_FALSE(owned->isSharedMe);
    EXPECT_TRUE(foreign->isSharedMe);
    EXPECT_TRUE(ownerless->isSharedMe) << "a project without owner keeps its flag";

    foreign->setSharedMe(std::nullopt);
    EXPECT_TRUE(foreign->isSharedMe);
    foreign->setSharedMe("someone");
    EXPECT_FALSE(foreign->isSharedMe);
}

TEST(ProjectItem, SyncListAsStoredOnDisk) {
    FilesystemUtils::ensureHomeFolder(".orvelt");  // as at start
    auto& defaults = OrveltUserDefaults::standard();
    // A stored value of the wrong type counts as an empty list, so the next add writes a fresh
    // list over it.
    defaults.set(plat::Value("a"), kSyncProjectIdsKey);
    EXPECT_FALSE(MireloProjectItem::isSyncState("a")) << "a text is no list";
    MireloProjectItem::addSyncState("x");
    EXPECT_EQ(storedSyncList(), "['x']\n");

    MireloProjectItem::addSyncState("y");
    // The second add of the same id changes nothing; the list keeps one "y".
    MireloProjectItem::addSyncState("y");
    EXPECT_EQ(storedSyncList(), "['x', 'y']\n");

    // Adding does not create duplicates, so this list is planted directly. Removing "y" takes out
    // the first match only: y, x, y becomes x, y.
    defaults.set(plat::Value(plat::Array{"y", "x", "y"}), kSyncProjectIdsKey);
    MireloProjectItem::removeSyncState("y");
    EXPECT_EQ(storedSyncList(), "['x', 'y']\n");
    MireloProjectItem::removeSyncState("absent");
    EXPECT_EQ(storedSyncList(), "['x', 'y']\n");

    auto p = project("ios", "@2x", "1");
    // Its id is in the stored list and that of the other item is not, so only this one should come
    // out checked.
    auto synced = std::make_shared<MireloProjectItem>("x", std::nullopt, std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt);
    MireloProjectsCollection projects({p, synced});
    projects.updateSyncChecked();
    projects.setSyncEnabled(true);
    // Both updates above are queued; reading the array waits until they have been applied.
    projects.array();
    EXPECT_FALSE(p->isSyncChecked);
    EXPECT_TRUE(synced->isSyncChecked);
    EXPECT_TRUE(p->isSyncEnabled && synced->isSyncEnabled);
}

TEST(ProjectItem, ConcurrentSyncTogglesLoseNothing) {
    // An empty value clears what earlier tests stored, so the count below starts from nothing.
    OrveltUserDefaults::standard().set(plat::Value(), kSyncProjectIdsKey);
    // Adding and removing each read the whole list, change it and write it back. Two threads doing
    // this without a common lock would overwrite each other's entries.
    auto toggle = [](const std::string& prefix) {
        for (int i = 0; i < 100; ++i) {
            MireloProjectItem::addSyncState(prefix + std::to_string(i));
            if (i % 2) MireloProjectItem::removeSyncState(prefix + std::to_string(i));
        }
    };
    std::thread a(toggle, "a"), b(toggle, "b");
    a.join();
    b.join();
    auto ids = MireloProjectItem::syncProjectIds();
    // Each thread adds 100 ids and removes the 50 odd ones again, so 50 from each remain, 100
    // together.
    EXPECT_EQ(ids.size(), 100u);
    for (int i = 0; i < 100; i += 2) {
        EXPECT_TRUE(MireloProjectItem::isSyncState("a" + std::to_string(i)));
        EXPECT_TRUE(MireloProjectItem::isSyncState("b" + std::to_string(i)));
    }
}

TEST(ProjectsCollection, WritesApplyInOrderAndReadsSeeThem) {
    auto a = project("ios", "@2x", "1");
    auto b =
        std::make_shared<MireloProjectItem>("p2", std::nullopt, "B", std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    auto collection = std::make_shared<MireloProjectsCollection>(std::vector{a});
    EXPECT_EQ(collection->concurrentQueue()->label(), "io.orvelt.MireloProjectsCollection");

    collection->append(b);
    EXPECT_EQ(collection->array(), (std::vector{a, b}));

    auto stranger = std::make_shared<MireloProjectItem>("p9", std::nullopt, std::nullopt, std::nullopt,
                                                        std::nullopt, std::nullopt, std::nullopt,
                                                        std::nullopt, std::nullopt, std::nullopt);
    collection->replace(stranger);
    EXPECT_EQ(collection->array(), (std::vector{a, b})) << "an unknown id is not added";

    // Follow the ids, not the pointers. The new item has id "p1" and takes the place of the first,
    // giving newA, b. Appending makes it newA, b, a. Removing a drops the first entry with id
    // "p1", which is newA, and leaves b, a.
    auto newA = project("web", "@1x", "3");
    collection->replace(newA);
    collection->append(a);  // a second entry with the same id
    collection->remove(a);  // removes the first one only
    EXPECT_EQ(collection->array(), (std::vector{b, a}));

    auto copy = MireloProjectsCollection::copyOf(*collection);
    collection->remove(b);
    EXPECT_EQ(copy->array(), (std::vector{b, a}));
    // The copy has its own list and its own queue, so the removal from the original above did not
    // reach it.
    EXPECT_NE(copy->concurrentQueue(), collection->concurrentQueue());

    std::vector<std::string> seen;
    std::thread::id caller = std::this_thread::get_id(), ranOn;
    copy->forEachProject([&](const MireloProjectItemPtr& p) {
        seen.push_back(p->id);
        ranOn = std::this_thread::get_id();
    });
    // The visit runs on the collection's queue and writes to local variables here. Waiting behind
    // it makes them complete, and free to read, before the checks.
    copy->array();
    EXPECT_EQ(seen, (std::vector<std::string>{"p2", "p1"}));
    EXPECT_NE(ranOn, caller);
}
