/*
 * Exercises a collection of bundle items whose changes run on its own concurrent queue: replacing
 * and removing by id, appending, visiting each item and summing up tags. The tests lean on one
 * ordering rule, that a read such as array() or tagsCount() issued after a write sees the result
 * of that write. They also keep an absent list apart from an empty one.
 */
#include <gtest/gtest.h>

#include <thread>

#include "service/BundleCollection.h"

using namespace mirelo;

namespace {

MireloBundleItemPtr collectionItem(std::optional<std::string> id,
                         std::optional<std::vector<std::string>> tags = std::nullopt) {
    auto made = std::make_shared<MireloBundleItem>();
    made->id = id;
    // Without tags the item has no tag collection at all, which is different from holding an empty
    // one.
    if (tags) made->tags = std::make_shared<BundleTagCollection>(tags);
    return made;
}

using Items = std::optional<std::vector<MireloBundleItemPtr>>;

}  // namespace

TEST(BundleCollection, ReplaceHandsOverTheOldTags) {
    auto a = collectionItem("a", std::vector<std::string>{"old"});
    auto b = collectionItem("b");
    MireloBundleCollection collection({a, b});
    EXPECT_EQ(collection.concurrentQueue()->label(), "io.orvelt.MireloBundleCollection");

    collection.replace(collectionItem("zzz", std::vector<std::string>{"x"}));
    EXPECT_EQ(collection.array(), (Items{{a, b}})) << "an unknown id changes nothing";

    auto newA = collectionItem("a", std::vector<std::string>{"own"});
    collection.replace(newA);
    // The new item takes the old one's position, so the order of the list is kept.
    EXPECT_EQ(collection.array(), (Items{{newA, b}}));
    // Pointers are compared: newA's own {"own"} is dropped and it now shares the collection object
    // that a holds, so a later change to it would show through both items.
    EXPECT_EQ(newA->tags.get(), a->tags.get()) << "the same tag collection";

    auto newB = collectionItem("b", std::vector<std::string>{"own"});
    collection.replace(newB);
    // The result is not needed. The read waits for the replacement to finish, and only then is it
    // sound to look at newB's tags.
    collection.array();
    EXPECT_FALSE(newB->tags.get()) << "the old item had none";
}

TEST(BundleCollection, AbsentIdsMatchEachOther) {
    auto first = collectionItem(std::nullopt), second = collectionItem(std::nullopt), named = collectionItem("n");
    MireloBundleCollection collection({named, first, second});
    // An absent id equals another absent id, and one call removes only the first match: first
    // goes, second stays.
    collection.remove(collectionItem(std::nullopt));
    EXPECT_EQ(collection.array(), (Items{{named, second}}));
    collection.remove(collectionItem("other"));
    EXPECT_EQ(collection.array(), (Items{{named, second}}));
}

TEST(BundleCollection, TagsInUse) {
    MireloBundleCollection collection({collectionItem("1", std::vector<std::string>{"b", "a"}),
                                       collectionItem("2", std::vector<std::string>{"a", "C"}), collectionItem("3"),
                                       collectionItem("4", std::nullopt)});
    // Each tag is listed once, in plain character order, so the capital "C" comes before "a".
    // Items 3 and 4 have no tags and add nothing.
    EXPECT_EQ(collection.allTags(), (std::vector<std::string>{"C", "a", "b"}));
    EXPECT_EQ(collection.tagsCount(), (std::map<std::string, std::int64_t>{{"a", 2}, {"b", 1}, {"C", 1}}));

    // "é" composed and decomposed are one tag.
    MireloBundleCollection accents(
        {collectionItem("1", std::vector<std::string>{"\u00e9"}), collectionItem("2", std::vector<std::string>{"e\u0301"})});
    // The strings are compared byte by byte here, so the merged tag has to come back in its
    // composed form.
    EXPECT_EQ(accents.allTags(), (std::vector<std::string>{"\u00e9"}));
    EXPECT_EQ(accents.tagsCount(), (std::map<std::string, std::int64_t>{{"\u00e9", 2}}));

    MireloBundleCollection empty;
    // A collection built without a list reports no list rather than an empty one, yet its tags can
    // still be asked for.
    EXPECT_EQ(empty.array(), std::nullopt);
    EXPECT_TRUE(empty.allTags().empty());
}

TEST(BundleCollection, AppendAndForEachAreBarrierWrites) {
    MireloBundleCollection absent;
    absent.append(collectionItem("x"));
    EXPECT_EQ(absent.array(), std::nullopt) << "no list, nothing appended";
    // An empty list is enough to make appending work from here on.
    absent.setArray(std::vector<MireloBundleItemPtr>{});

    auto x = collectionItem("x");
    absent.append(x);
    EXPECT_EQ(absent.array(), (Items{{x}})) << "a read after a write sees it";

    std::vector<std::string> ids;
    auto caller = std::this_thread::get_id();
    bool offCaller = false;
    absent.append(collectionItem("y"));
    // The callback writes to ids and offCaller from another thread without a lock. They may be
    // read only after a later read of the collection has returned, and they must outlive the
    // callback.
    absent.forEachItem([&](const MireloBundleItemPtr& i) {
        ids.push_back(i->id.get().value_or("-"));
        offCaller = std::this_thread::get_id() != caller;
        i->tags = std::make_shared<BundleTagCollection>(std::vector<std::string>{"t"});
    });
    // Has to come before the two checks below, because this read is what waits for the visit to
    // end. Both items were given the tag "t" during it, hence the count of 2.
    EXPECT_EQ(absent.tagsCount(), (std::map<std::string, std::int64_t>{{"t", 2}}));
    EXPECT_EQ(ids, (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(offCaller);

    MireloTagItem tagItem("b", "p", {"t1", "t2"});
    EXPECT_EQ(tagItem.tags.size(), 2u);
}
