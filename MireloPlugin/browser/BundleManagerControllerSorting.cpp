// The design list's filters (a name's part, the active tag chips) and its orders (date, name,
// the natural order of the project's artboards).
#include "browser/BundleManagerController.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "browser/ListOrder.h"
#include "utilities/DateUtils.h"

namespace mirelo {

namespace {

using Case = BrowserUIState::Case;

// The service writes "yyyy-MM-ddTHH:mm:ss.SSSZ"; such a text is read here directly, any other
// form by the formatter (a list of thousands of designs would otherwise wait on ICU).
std::optional<double> utcServerDate(std::string_view t) {
    // The length is tested first, so the fixed positions after it are within the text.
    // "2021-03-04T05:06:07.089Z" has exactly 24 characters with its separators at these places.
    if (t.size() != 24 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
        t[19] != '.' || t[23] != 'Z')
        return std::nullopt;
    auto number = [&](std::size_t at, std::size_t digits) -> int {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            // A character that is no digit makes the whole number -1, which the range checks below
            // refuse for every field.
            if (t[i] < '0' || t[i] > '9') return -1;
            value = value * 10 + (t[i] - '0');
        }
        return value;
    };
    int year = number(0, 4), month = number(5, 2), day = number(8, 2), hour = number(11, 2), minute = number(14, 2),
        second = number(17, 2), milli = number(20, 3);
    // A refused text is not lost: sortDate passes it to the slower formatter.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || milli < 0)
        return std::nullopt;
    // By the Gregorian rule 2000 is a leap year and 2100 is not, so a 29 February is accepted only
    // in the years that have one.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    // Days from 1970-01-01 of the civil date.
    int y = year - (month <= 2);
    int era = y / 400, yoe = y - era * 400, mp = (month + 9) % 12;
    // For 1970-01-01, y is 1969, era 4, yoe 369 and mp 10. That gives doy 306 and doe 134685 + 92
    // - 3 + 306 = 135080, and 4 * 146097 + 135080 - 719468 = 0 days.
    int doy = (153 * mp + 2) / 5 + day - 1, doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = long(era) * 146097 + doe - 719468;
    return double(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second + milli / 1000.0;
}

std::optional<std::string> nameKey(const MireloBundleItem& design) { return nameSortKey(design.name.get()); }

// Calls `use` with the key of the order chosen: a date in seconds, a lower-cased name, or the
// natural index.
template <class Use>
auto withSortKey(BundlesSortType sortBy, Use use) {
    // The key's type differs by order, a number or a text, so `use` has to be a generic callable,
    // and it must return the same type for each of them.
    switch (sortBy) {
        case BundlesSortType::Date:
            return use([](const MireloBundleItem& d) { return BundleManagerController::sortDate(d.date.get()); });
        case BundlesSortType::Name: return use(nameKey);
        case BundlesSortType::Natural:
            return use([](const MireloBundleItem& d) { return std::optional<double>(double(d.naturalIndex.load())); });
    }
    return use([](const MireloBundleItem&) { return std::optional<double>(); });
}

}  // namespace

void BundleManagerController::updateSearchArray(const std::optional<std::string>& search, BundlesSortType sortBy,
                                                bool ascending) {
    // Every cell lookup comes through here, so an unchanged request keeps the array. A changed
    // list or changed chips are not noticed by this test: the array has to be reset for them to
    // count. While isNewProjectAvailable is set, each call rebuilds it.
    if (search == currentSearchString_ && sortBy == currentSortBundlesBy_ &&
        ascending == currentSortDirectionAscending_ && mireloBundlesSearchArray && !isNewProjectAvailable)
        return;
    currentSearchString_ = search;
    currentSortBundlesBy_ = sortBy;
    currentSortDirectionAscending_ = ascending;
    auto snapshot = mireloBundlesList ? mireloBundlesList->array() : std::nullopt;
    if (!snapshot) return;
    auto designs = std::move(*snapshot);
    if (search && !search->empty()) keepNamesContaining(designs, *search);
    std::vector<TagViewPtr> active;
    for (const auto& chip : tags_)
        if (chip && chip->isActive) active.push_back(chip);
    if (active.empty()) {
        // With no chip active any more, the message that no design has the tags no longer applies;
        // other states are left alone.
        if (uiState_ && uiState_->is(Case::noDesignsWithTags)) setUIState(BrowserUIState::of(Case::browser));
    } else {
        designs = filterBundlesByTags(std::move(designs), active);
        // The name filter has already run, so an empty result can also come from the search text
        // and the tags together.
        if (!designs.empty()) {
            setUIState(BrowserUIState::of(Case::browser));
        } else {
            std::vector<std::string> texts;
            for (const auto& chip : active) texts.push_back(chip->tagText.value_or(""));
            setUIState(BrowserUIState::noDesignsWith(std::move(texts)));
        }
    }
    sortBundles(designs, sortBy, ascending);
    // Published only after filtering and sorting are done, so readers of the member find a
    // finished array.
    mireloBundlesSearchArray = std::move(designs);
}

std::vector<MireloBundleItemPtr> BundleManagerController::filterBundlesByTags(
    std::vector<MireloBundleItemPtr> designs, const std::vector<TagViewPtr>& activeChips) {
    // A design stays only if it carries the tag of every active chip: with chips A and B, one
    // tagged A, B and C stays and one tagged only A goes. Designs without tags go as well.
    std::erase_if(designs, [&](const MireloBundleItemPtr& design) {
        auto collection = design ? design->tags.get() : nullptr;
        auto texts = collection ? collection->array() : std::nullopt;
        if (!texts || texts->empty()) return true;
        return !std::all_of(activeChips.begin(), activeChips.end(), [&](const TagViewPtr& chip) {
            // Compares the chip's original text, exactly, and not the text it displays. A chip
            // without one matches no design and so empties the list.
            return chip->originalText && std::find(texts->begin(), texts->end(), *chip->originalText) != texts->end();
        });
    });
    return designs;
}

std::optional<double> BundleManagerController::sortDate(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    if (auto fast = utcServerDate(*text)) return fast;
    auto date = dateFromServerString(text);
    // A date that is no number sorts as none.
    if (date && std::isfinite(date->secondsSince1970)) return date->secondsSince1970;
    return std::nullopt;
}

bool BundleManagerController::areBundlesInOrder(const MireloBundleItem& a, const MireloBundleItem& b,
                                                BundlesSortType sortBy, bool ascending) {
    // Takes its keys from withSortKey just as sortBundles does, so comparing two designs and
    // sorting the list use the same values.
    return withSortKey(sortBy, [&](auto keyOf) { return keysInOrder(keyOf(a), keyOf(b), ascending); });
}

void BundleManagerController::sortBundles(std::vector<MireloBundleItemPtr>& designs, BundlesSortType sortBy,
                                          bool ascending) {
    withSortKey(sortBy, [&](auto keyOf) {
        sortByKey(designs, ascending, [&](const MireloBundleItemPtr& design) {
            // A null entry gets no key and is placed like a design whose date or name is missing.
            return design ? keyOf(*design) : std::nullopt;
        });
    });
}

}  // namespace mirelo
