/*
 * Builds the widgets both lists place in their pages and runs the search bar from opening to
 * closing. Opening and closing go through showSearch, which sets the bar's height, icon, text and
 * focus and ends in the list's own applySearch or clearSearch; typing reaches the same two through
 * controlTextDidChange. The flags commandHandling and completePosting keep an editor change from
 * starting another completion. makeSearchBar must have run before any of the search methods, since
 * they use searchField unchecked.
 */
#include "browser/BrowserListController.h"

#include "graphics/AttributedString.h"
#include "ui/Window.h"

namespace mirelo {

// Null when the window's content is gone or has no panel, so callers test the result each time and
// don't keep it.
std::shared_ptr<BrowserControlPanel> BrowserListController::controlPanel() const {
    auto content = host.contentController.lock();
    return content ? content->controlPanel() : nullptr;
}

std::shared_ptr<plat::View> BrowserListController::makeSearchBar() {
    auto bar = std::make_shared<plat::View>(plat::Rect(0, 0, 600, kSearchBarHeight));
    searchField = std::make_shared<CountItemSearchField>(plat::Rect(8, 4, 584, 21));
    searchField->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
    bar->addSubview(searchField);
    return bar;
}

void BrowserListController::makeStatusArea(plat::Rect frame, plat::Rect textFrame) {
    loaderView = std::make_shared<plat::View>(frame);
    loadingLabel = plat::TextField::label("", textFrame);
    // In a 600-wide area with its text at y 280, the 16-point spinner lands at x 292 and y 256.
    loadingIndicator =
        std::make_shared<plat::ProgressIndicator>(plat::Rect(frame.width() / 2 - 8, textFrame.y() - 24, 16, 16));
    loadingIndicator->setStyle(plat::ProgressIndicator::Style::Spinning);
    namespace M = plat::AutoresizingMask;
    loadingLabel->setAutoresizingMask(M::WidthSizable | M::MinYMargin | M::MaxYMargin);
    loadingIndicator->setAutoresizingMask(M::MinXMargin | M::MaxXMargin | M::MinYMargin | M::MaxYMargin);
    loaderView->addSubview(loadingLabel);
    loaderView->addSubview(loadingIndicator);
}

BrowserListController::Grid BrowserListController::makeGrid(plat::Rect frame, double rowHeight,
                                                             const std::string& cellIdentifier,
                                                             std::function<plat::ViewPtr()> makeCell) {
    Grid grid{std::make_shared<BrowserTableView>(frame), std::make_shared<plat::ScrollView>(frame)};
    grid.table->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
    grid.table->setRowHeight(rowHeight);
    grid.table->registerViewFactory(cellIdentifier, std::move(makeCell));
    grid.scroll->setDocumentView(grid.table);
    grid.scroll->setHasVerticalScroller(true);
    return grid;
}

void BrowserListController::showMatchCount(long count) {
    searchField->count = count;
    searchField->setNeedsDisplay(true);
}

void BrowserListController::showSearch(bool opened, const std::string& text) {
    searchOpened = opened;
    searchViewHeight = opened ? kSearchBarHeight : 0.0;
    if (searchBarHeightConstraint) searchBarHeightConstraint->constant = searchViewHeight;
    // makeSearchBar put the field directly into the bar, so the field's superview is the bar
    // itself.
    if (auto bar = searchField->superview()) bar->setHidden(!opened);
    if (auto panel = controlPanel(); panel && host.imageNamed)
        if (auto button = panel->searchButton())
            if (auto image = host.imageNamed(opened ? "search-icon-active" : "search-icon")) button->setImage(*image);
    searchField->setStringValue(text);
    // The field already holds the new text here. Closing always clears the search, even when a
    // text was passed along.
    if (opened && !searchField->stringValue().empty())
        applySearch(searchField->stringValue());
    else
        clearSearch();
    // Without a window there is no focus or field editor to set. The caret position comes from the
    // attributed string's length, because text.size() would count bytes and go wrong after a
    // non-ASCII letter.
    if (auto window = view()->window()) {
        window->makeFirstResponder(opened ? plat::ViewPtr(searchField) : nullptr);
        // Typing goes on after the text.
        if (auto editor = window->fieldEditor(false, searchField))
            editor->setSelectedRange(plat::Range{plat::AttributedString(text).length(), 0});
        if (opened) searchBarDidOpen(window);
    }
}

void BrowserListController::onDoneAction() {
    searchField->setStringValue("");
    showSearch(false, "");
}

void BrowserListController::controlTextDidChange(plat::TextField& field) {
    if (&field != searchField.get()) return;
    auto window = view()->window();
    auto editor = window ? window->fieldEditor(false, searchField) : nullptr;
    if (editor && !completePosting && !commandHandling) {
        // complete() can change the text and so call this method again; the flag lets that inner
        // call update the search without asking for yet another completion.
        completePosting = true;
        editor->complete();
        completePosting = false;
    }
    // Read after the completion, so the search uses whatever text the completion left in the
    // field.
    if (!field.stringValue().empty())
        applySearch(field.stringValue());
    else
        clearSearch();
}

bool BrowserListController::doCommandBySelector(plat::TextField&, plat::TextView& editor,
                                                const std::string& selector) {
    if (!plat::TextView::respondsToCommand(selector)) return false;
    // The command may change the text before performCommand returns. With the flag up,
    // controlTextDidChange still updates the search but offers no completion, which would put back
    // what a delete just removed.
    commandHandling = true;
    editor.performCommand(selector);
    commandHandling = false;
    return true;
}

void BrowserListController::controlTextDidEndEditing(plat::TextField& field) {
    // Other fields and an emptied field leave the recent searches as they are.
    if (&field != searchField.get() || field.stringValue().empty()) return;
    searchField->addRecent(field.stringValue());
}

}  // namespace mirelo
