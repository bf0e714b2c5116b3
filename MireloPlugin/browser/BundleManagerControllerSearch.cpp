// The design list's search bar: filtering while typed into, completions of design names, the
// recent searches, and the sort chooser's choice.
#include "browser/BundleManagerController.h"

#include <algorithm>

#include "foundation/Text.h"
#include "ui/Window.h"

namespace mirelo {

namespace {

using Case = BrowserUIState::Case;

}  // namespace

// ---- search -----------------------------------------------------------------------------------

void BundleManagerController::showSearch(bool opened, const std::string& text) {
    searchOpened = opened;
    searchViewHeight = opened ? kSearchBarHeight : 0.0;
    if (searchBarHeightConstraint) searchBarHeightConstraint->constant = searchViewHeight;
    if (auto bar = searchField->superview()) bar->setHidden(!opened);
    if (auto panel = controlPanel(); panel && host.imageNamed)
        if (auto button = panel->searchButton())
            if (auto image = host.imageNamed(opened ? "search-icon-active" : "search-icon")) button->setImage(*image);
    searchField->setStringValue(text);
    if (opened && !text.empty())
        applySearch(text);
    else
        clearSearch();
    if (auto window = view()->window()) {
        window->makeFirstResponder(opened ? plat::ViewPtr(searchField) : nullptr);
        // Typing goes on after the text.
        if (auto editor = window->fieldEditor(false, searchField))
            editor->setSelectedRange(plat::Range{plat::AttributedString(text).length(), 0});
    }
}

void BundleManagerController::onDoneAction() {
    searchField->setStringValue("");
    showSearch(false, "");
}

void BundleManagerController::clearSearch() {
    searchField->count = 0;
    searchField->setNeedsDisplay(true);
    searchString.reset();
    if (uiState_ && uiState_->is(Case::noDesignsWithTags)) return;
    setUIState(BrowserUIState::of(Case::browser));
    bundlesTable_->reloadData();
}

void BundleManagerController::applySearch(const std::string& text) {
    searchString = text;
    updateSearchArray(searchString, sortBundlesBy, sortDirectionAscending);
    long count = mireloBundlesSearchArray ? long(mireloBundlesSearchArray->size()) : 0;
    searchField->count = count;
    searchField->setNeedsDisplay(true);
    if (count == 0) return setUIState(BrowserUIState::of(Case::searchIsEmpty));
    setUIState(BrowserUIState::of(Case::browser));
    bundlesTable_->reloadData();
}

void BundleManagerController::controlTextDidChange(plat::TextField& field) {
    if (&field != searchField.get()) return;
    offerSearchCompletions(view()->window(), searchField, completePosting, commandHandling);
    if (!field.stringValue().empty())
        applySearch(field.stringValue());
    else
        clearSearch();
}

std::vector<std::string> BundleManagerController::completions(plat::TextField&, plat::TextView& editor,
                                                             plat::Range range) {
    auto designs = mireloBundlesList ? mireloBundlesList->array() : std::nullopt;
    if (!designs) return {};
    std::u16string text = plat::text::toUTF16(editor.string());
    std::size_t start = std::min(range.location, text.size());
    std::string partial = plat::text::fromUTF16(text.substr(start, std::min(range.length, text.size() - start)));
    std::vector<std::string> names;
    for (const auto& design : *designs) {
        // A design without a name offers nothing to complete.
        auto name = design ? design->name.get() : std::nullopt;
        if (name && plat::text::lowercased(*name).rfind(plat::text::lowercased(partial), 0) == 0) names.push_back(*name);
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return plat::text::localizedStandardCompare(a, b) < 0;
    });
    return names;
}

bool BundleManagerController::doCommandBySelector(plat::TextField&, plat::TextView& editor,
                                                  const std::string& selector) {
    return performSearchCommand(editor, selector, commandHandling);
}

void BundleManagerController::controlTextDidEndEditing(plat::TextField& field) {
    if (&field != searchField.get() || field.stringValue().empty()) return;
    searchField->addRecent(field.stringValue());
}

void BundleManagerController::didToggleSortingType(SortBy sortBy, bool ascending) {
    sortBundlesBy = sortBy == SortBy::Name      ? BundlesSortType::Name
                    : sortBy == SortBy::Natural ? BundlesSortType::Natural
                                                : BundlesSortType::Date;
    sortDirectionAscending = ascending;
    if (bundlesTable_) bundlesTable_->reloadData();
}

}  // namespace mirelo
