/*
 * Builds the search bar and hands what is typed to the library view controller, which filters the
 * list of the tab shown. The owner sets libraryState and then calls applyState, which empties the
 * field and shifts its left margin when the tab has an import button. Edits arrive through
 * controlTextDidChange, and empty text resets the list instead of filtering it. A press on the
 * import button climbs from the library view controller to its container's delegate, and does
 * nothing when a link on that way is gone.
 */
#include "assets/library/ORVLibrarySearchViewController.h"

#include <algorithm>

#include "assets/library/ORVLibraryController.h"
#include "assets/library/ORVLibraryViewController.h"

namespace mirelo {

namespace {
constexpr double kLibrarySearchBarWidth = 280, kLibrarySearchBarHeight = 40, kLibrarySearchMargin = 8,
                 kLibrarySearchFieldHeight = 24;
}

void ORVLibrarySearchViewController::loadView() {
    auto bar =
        std::make_shared<plat::View>(plat::Rect(0, 0, kLibrarySearchBarWidth, kLibrarySearchBarHeight));
    auto button = std::make_shared<plat::Button>(plat::Rect(kLibrarySearchMargin, 8, 24, 24));
    button->setToolTip("Import");
    button->setBordered(false);
    button->setTargetAction(selfPtr(), &ORVLibrarySearchViewController::importAction);
    auto field = std::make_shared<plat::SearchField>(
        plat::Rect(kLibrarySearchMargin, 8, kLibrarySearchBarWidth - 2 * kLibrarySearchMargin, kLibrarySearchFieldHeight));
    field->setPlaceholderString("Search");
    field->setDelegate(std::static_pointer_cast<plat::TextFieldDelegate>(selfPtr()));
    bar->addSubview(button);
    bar->addSubview(field);
    // The field follows its bar as the pane widens: its margins, its height and its middle are
    // constraints the layout pass solves at every width, the margins' constants set by the tab.
    field->setTranslatesAutoresizingMaskIntoConstraints(false);
    using A = plat::LayoutAttribute;
    using R = plat::LayoutRelation;
    // Both margins are written so that a positive constant is an inset: the field starts 8 after
    // the bar's start, and the bar ends 8 after the field's end. That lets applyState copy one
    // constant to the other.
    auto left = plat::LayoutConstraint::make(field, A::Leading, R::Equal, bar, A::Leading, 1, kLibrarySearchMargin);
    auto right = plat::LayoutConstraint::make(bar, A::Trailing, R::Equal, field, A::Trailing, 1, kLibrarySearchMargin);
    bar->addConstraints({left, right,
                         plat::LayoutConstraint::make(field, A::CenterY, R::Equal, bar, A::CenterY, 1, 0),
                         plat::LayoutConstraint::make(field, A::Height, R::Equal, nullptr, A::NotAnAttribute, 1,
                                                      kLibrarySearchFieldHeight)});
    librarySearchField = field;
    libraryImportButton = button;
    leftSearchConstraint = left;
    rightSearchConstraint = right;
    setView(bar);
}

void ORVLibrarySearchViewController::layoutField() {
    auto field = librarySearchField.lock();
    auto bar = field ? field->superviewPtr() : nullptr;
    if (!bar) return;
    // applyState has just changed a constraint's constant, so the bar is marked by hand before the
    // pass that lays out only what needs it.
    bar->setNeedsLayout(true);
    bar->layoutSubtreeIfNeeded();
}

void ORVLibrarySearchViewController::applyState() {
    if (!libraryState) return;
    // Not an edit: the tab change or reload behind the new state resets the lists itself.
    if (auto field = librarySearchField.lock()) field->setStringValue("");
    auto button = libraryImportButton.lock();
    auto left = leftSearchConstraint.lock();
    auto right = rightSearchConstraint.lock();
    const bool imports = *libraryState == LibraryState::assets || *libraryState == LibraryState::fonts;
    if (button) button->setHidden(!imports);
    if (left && right) {
        // Starting again from the right margin keeps repeated calls from adding up. With the
        // button at x 8 and 24 wide, its right edge is 32, so the left margin becomes 8 + 32 = 40;
        // without it the margin is 8.
        left->constant = right->constant;
        if (imports && button) left->constant += button->frame().maxX();
    }
    layoutField();
}

void ORVLibrarySearchViewController::controlTextDidChange(plat::TextField&) { searchTextChanged(); }

void ORVLibrarySearchViewController::searchTextChanged() {
    auto field = librarySearchField.lock();
    const std::string text = field ? field->stringValue() : std::string();
    auto library = libraryViewController.lock();
    if (!library) return;
    // The text goes on as typed; lowering it for the comparison is left to the library's search.
    if (text.empty())
        library->resetSearch();
    else
        library->search(text);
}

void ORVLibrarySearchViewController::importAction(const plat::ObjectPtr&) {
    auto library = libraryViewController.lock();
    auto container = library ? library->libraryController.lock() : nullptr;
    auto content = container ? container->delegate.lock() : nullptr;
    if (!content || !libraryState) return;
    if (*libraryState == LibraryState::assets)
        content->importAssets();
    else if (*libraryState == LibraryState::fonts)
        content->importFonts();
}

}  // namespace mirelo
