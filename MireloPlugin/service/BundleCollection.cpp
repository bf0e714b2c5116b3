/*
 * Holds bundle items and tags behind concurrent queues, so that several threads can share one
 * list. Changes to the item list made after construction pass through write(), which queues a
 * barrier block, while array() takes a copy under sync and hands that out. The tag summaries work
 * on such a copy, so they hold up no writer while they count. The copy is of the pointers: the
 * items themselves are shared, and their own fields are guarded elsewhere.
 */
#include "service/BundleCollection.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <set>

#include "utilities/AppIdentity.h"

namespace mirelo {

// ---- BundleTagCollection ----

BundleTagCollection::BundleTagCollection(std::optional<std::vector<std::string>> tags)
    : queue_(plat::DispatchQueue::concurrent(std::string(kReverseDomainPrefix) + ".BundleTagCollection", plat::QueueUse::lock)),
      array_(std::move(tags)) {}

std::optional<std::vector<std::string>> BundleTagCollection::array() const {
    std::optional<std::vector<std::string>> copy;
    queue_->sync([&] { copy = array_; });
    return copy;
}

// ---- MireloBundleCollection ----

MireloBundleCollection::MireloBundleCollection()
    : queue_(plat::DispatchQueue::concurrent(std::string(kReverseDomainPrefix) + ".MireloBundleCollection", plat::QueueUse::lock)),
      list_(std::make_shared<List>()) {}

MireloBundleCollection::MireloBundleCollection(std::vector<MireloBundleItemPtr> items)
    : MireloBundleCollection() {
    *list_ = std::move(items);
}

void MireloBundleCollection::write(std::function<void(List&)> change) {
    // The block holds the list and not the collection, so a write still queued when the collection
    // is destroyed has a list to work on.
    queue_->asyncBarrier([list = list_, change = std::move(change)] { change(*list); });
}

void MireloBundleCollection::setArray(std::optional<std::vector<MireloBundleItemPtr>> items) {
    write([items = std::move(items)](List& list) { list = items; });
}

std::optional<std::vector<MireloBundleItemPtr>> MireloBundleCollection::array() const {
    List copy;
    // The barrier writes queued before this read have run when it copies, so append followed by
    // array() on one thread gives the new item.
    queue_->sync([&] { copy = *list_; });
    return copy;
}

void MireloBundleCollection::append(MireloBundleItemPtr item) {
    write([item = std::move(item)](List& list) {
        if (list) list->push_back(item);
    });
}

void MireloBundleCollection::forEachItem(std::function<void(const MireloBundleItemPtr&)> body) {
    write([body = std::move(body)](List& list) {
        if (!list) return;
        // The whole walk is one barrier block: reads and other writes wait until the last item is
        // done, so a slow body holds them all up.
        for (const auto& item : *list) body(item);
    });
}

namespace {
// Tags that are canonically equivalent are one tag; they are kept in composed form.
std::string canonical(const std::string& text) {
    // An "e" followed by U+0301 and the single letter U+00E9 both come out as U+00E9. When ICU
    // reports a failure the tag is used as it came, so it is still listed and counted.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString composed = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

// The first item whose id matches; two absent ids match.
std::vector<MireloBundleItemPtr>::iterator findById(std::vector<MireloBundleItemPtr>& items,
                                                    const std::optional<std::string>& id) {
    return std::find_if(items.begin(), items.end(),
                        [&](const MireloBundleItemPtr& item) { return item && item->id.get() == id; });
}

// The listed item of the same id gives its place and its tags to `item`; false when none has it.
bool replaceListed(std::vector<MireloBundleItemPtr>& items, const MireloBundleItemPtr& item) {
    auto it = findById(items, item->id.get());
    if (it == items.end()) return false;
    // The tags must be taken before the place is overwritten: afterwards the iterator leads to the
    // new item, and the old one may be gone.
    item->tags = (*it)->tags.get();
    *it = item;
    return true;
}
}  // namespace

void MireloBundleCollection::replace(MireloBundleItemPtr item) {
    if (!item) return;
    write([item = std::move(item)](List& list) {
        if (list) replaceListed(*list, item);
    });
}

void MireloBundleCollection::appendOrReplace(MireloBundleItemPtr item) {
    if (!item) return;
    write([item = std::move(item)](List& list) {
        if (list && !replaceListed(*list, item)) list->push_back(item);
    });
}

void MireloBundleCollection::remove(const MireloBundleItemPtr& item) {
    if (!item) return;
    // The id is read now, on the caller's thread, so a later change of the item's id does not
    // alter what is removed. The first listed item with that id goes, even if it is another
    // object.
    write([id = item->id.get()](List& list) {
        if (!list) return;
        auto it = findById(*list, id);
        if (it != list->end()) list->erase(it);
    });
}

std::vector<std::string> MireloBundleCollection::allTags() const {
    std::set<std::string> distinct;
    for (const auto& item : array().value_or(std::vector<MireloBundleItemPtr>{})) {
        auto tags = item ? item->tags.get() : nullptr;
        if (!tags) continue;
        for (const auto& tag : tags->array().value_or(std::vector<std::string>{}))
            distinct.insert(canonical(tag));
    }
    // UTF-8 byte order is code point order.
    return {distinct.begin(), distinct.end()};
}

std::map<std::string, std::int64_t> MireloBundleCollection::tagsCount() const {
    std::map<std::string, std::int64_t> counts;
    for (const auto& item : array().value_or(std::vector<MireloBundleItemPtr>{})) {
        auto tags = item ? item->tags.get() : nullptr;
        if (!tags) continue;
        // A tag counts as often as it occurs: one item with "a" twice and another with "a" once
        // give 3.
        for (const auto& tag : tags->array().value_or(std::vector<std::string>{})) ++counts[canonical(tag)];
    }
    return counts;
}

}  // namespace mirelo
