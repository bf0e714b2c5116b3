// What a search does to the design list (the bar itself is the browser lists' shared one):
// filtering the grid, completions of design names, and the sort chooser's choice.
#include "browser/BundleManagerController.h"

#include <algorithm>

#include "foundation/Text.h"

namespace mirelo {

namespace {

using Case = BrowserUIState::Case;

}  // namespace

// ---- search -----------------------------------------------------------------------------------

void BundleManagerController::clearSearch() {
    showMatchCount(0);
    searchString.reset();
    // While no design carries the active tags, that message stays up and nothing is reloaded;
    // updateSearchArray replaces the state when it next filters.
    if (uiState_ && uiState_->is(Case::noDesignsWithTags)) return;
    setUIState(BrowserUIState::of(Case::browser));
    bundlesTable_->reloadData();
}

void BundleManagerController::applySearch(const std::string& text) {
    searchString = text;
    updateSearchArray(searchString, sortBundlesBy, sortDirectionAscending);
    long count = mireloBundlesSearchArray ? long(mireloBundlesSearchArray->size()) : 0;
    showMatchCount(count);
    // Set after the filtering, so this state replaces the one updateSearchArray may have chosen
    // for the tags.
    if (count == 0) return setUIState(BrowserUIState::of(Case::searchIsEmpty));
    setUIState(BrowserUIState::of(Case::browser));
    bundlesTable_->reloadData();
}

std::vector<std::string> BundleManagerController::completions(plat::TextField&, plat::TextView& editor,
                                                             plat::Range range) {
    auto designs = mireloBundlesList ? mireloBundlesList->array() : std::nullopt;
    if (!designs) return {};
    std::u16string text = plat::text::toUTF16(editor.string());
    // The range counts UTF-16 units, hence the conversion, and is clamped to the text: location 3
    // and length 10 in a text of 5 units take the last 2.
    std::size_t start = std::min(range.location, text.size());
    std::string partial = plat::text::fromUTF16(text.substr(start, std::min(range.length, text.size() - start)));
    std::vector<std::string> names;
    for (const auto& design : *designs) {
        // A design without a name offers nothing to complete.
        auto name = design ? design->name.get() : std::nullopt;
        // rfind from position 0 can match only at the start, so this is a prefix test that ignores
        // case. An empty partial text offers every design that has a name.
        if (name && plat::text::lowercased(*name).rfind(plat::text::lowercased(partial), 0) == 0) names.push_back(*name);
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return plat::text::localizedStandardCompare(a, b) < 0;
    });
    return names;
}

void BundleManagerController::didToggleSortingType(SortBy sortBy, bool ascending) {
    // Any choice other than name or natural order means date. Nothing is sorted here: the reload
    // asks for the rows, and updateSearchArray then sees the changed order.
    sortBundlesBy = sortBy == SortBy::Name      ? BundlesSortType::Name
                    : sortBy == SortBy::Natural ? BundlesSortType::Natural
                                                : BundlesSortType::Date;
    sortDirectionAscending = ascending;
    if (bundlesTable_) bundlesTable_->reloadData();
}

}  // namespace mirelo
