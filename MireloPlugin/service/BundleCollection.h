#pragma once
// Thread-safe lists of one listing's bundle items and of one bundle's tags, and the tag record of
// the service's realtime tag events. Reads run synchronously on a list's concurrent queue; every
// write is an asynchronous barrier block on it, applied in the order queued.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/Object.h"
#include "service/BundleItem.h"

namespace mirelo {

class BundleTagCollection : public plat::Object {
public:
    explicit BundleTagCollection(std::optional<std::vector<std::string>> tags);
    std::string className() const override { return "BundleTagCollection"; }
    std::optional<std::vector<std::string>> array() const;

private:
    std::shared_ptr<plat::DispatchQueue> queue_;
    std::optional<std::vector<std::string>> array_;
};

using BundleTagCollectionPtr = std::shared_ptr<BundleTagCollection>;

class MireloTagItem : public plat::Object {
public:
    MireloTagItem(std::string bundleId, std::string projectId, std::vector<std::string> tags)
        : bundleId(std::move(bundleId)), projectId(std::move(projectId)), tags(std::move(tags)) {}
    std::string className() const override { return "MireloTagItem"; }
    const std::string bundleId;
    const std::string projectId;
    const std::vector<std::string> tags;
};

class MireloBundleCollection : public plat::Object {
public:
    // No list yet: the maker sets one at once.
    MireloBundleCollection();
    explicit MireloBundleCollection(std::vector<MireloBundleItemPtr> items);
    std::string className() const override { return "MireloBundleCollection"; }

    const std::shared_ptr<plat::DispatchQueue>& concurrentQueue() const { return queue_; }

    // Sets the list (barrier write), for the collection's maker.
    void setArray(std::optional<std::vector<MireloBundleItemPtr>> items);
    std::optional<std::vector<MireloBundleItemPtr>> array() const;
    // Nothing while the collection has no list.
    void append(MireloBundleItemPtr item);
    // Runs on the collection's queue, inside the barrier: the closure must not use this collection.
    void forEachItem(std::function<void(const MireloBundleItemPtr&)> body);
    // The first item with the same id (two absent ids match) takes the new item's place, and the
    // new item takes over its tags; nothing when none matches.
    void replace(MireloBundleItemPtr item);
    // replace when an item has the same id, else append (nothing while the collection has no
    // list): a design announced twice keeps one row.
    void appendOrReplace(MireloBundleItemPtr item);
    void remove(const MireloBundleItemPtr& item);
    // Every tag of any item, once, in ascending code point order.
    std::vector<std::string> allTags() const;
    // Occurrences of each tag over all items.
    std::map<std::string, std::int64_t> tagsCount() const;

private:
    using List = std::optional<std::vector<MireloBundleItemPtr>>;
    void write(std::function<void(List&)> change);

    std::shared_ptr<plat::DispatchQueue> queue_;
    std::shared_ptr<List> list_;
};

using MireloBundleCollectionPtr = std::shared_ptr<MireloBundleCollection>;

}  // namespace mirelo
