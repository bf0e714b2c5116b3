#pragma once
// What both browser lists (the user's projects and a project's designs) share: the window they
// are shown in, reached through the browser's host, and the search bar above the list. Opening
// and closing the bar, searching as the text changes, the field editor's commands and the recent
// searches work alike in both; each list says what applying and clearing a search do to it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browser/BrowserHost.h"
#include "browser/BrowserTableView.h"
#include "browser/CountItemSearchField.h"
#include "ui/Containers.h"
#include "ui/ViewController.h"

namespace mirelo {

class BrowserListController : public plat::ViewController, public plat::TextFieldDelegate {
public:
    static constexpr double kSearchBarHeight = 29.0;

    // Set by the window before the list is used.
    BrowserHost host;

    bool searchOpened = false;
    // The applied search text.
    std::optional<std::string> searchString;
    double searchViewHeight = 0;
    // Holds the search bar at searchViewHeight in the page's layout.
    std::shared_ptr<plat::LayoutConstraint> searchBarHeightConstraint;
    std::shared_ptr<CountItemSearchField> searchField;
    // The status area shown in place of the grid: a text with a spinner above it.
    std::shared_ptr<plat::View> loaderView;
    std::shared_ptr<plat::TextField> loadingLabel;
    std::shared_ptr<plat::ProgressIndicator> loadingIndicator;
    // A command or a completion of the search field's editor is running.
    bool commandHandling = false;
    bool completePosting = false;

    // Opens or closes the bar with the text in its field: an open bar with a text applies it,
    // anything else clears the search; the field takes the focus while the bar is open.
    void showSearch(bool opened, const std::string& text);
    // Empties the search and closes the bar.
    void onDoneAction();
    virtual void applySearch(const std::string& text) = 0;
    virtual void clearSearch() = 0;

    // The search field's delegate: a text change offers completions (unless a completion or an
    // editing command is already running, so a deletion opens none) and applies or clears the
    // search; an editing command the editor answers is performed at once and counts as handled;
    // a non-empty text is a recent search when editing ends.
    void controlTextDidChange(plat::TextField& field) override;
    void controlTextDidEndEditing(plat::TextField& field) override;
    bool doCommandBySelector(plat::TextField& field, plat::TextView& editor, const std::string& selector) override;

protected:
    std::shared_ptr<BrowserControlPanel> controlPanel() const;
    // Makes searchField inside a bar of its own, for the list's view to place.
    std::shared_ptr<plat::View> makeSearchBar();
    // Makes the status area at `frame`, its text at `textFrame` and the spinner centred 24 points
    // above the text; both stay in the middle of the area as it is resized.
    void makeStatusArea(plat::Rect frame, plat::Rect textFrame);
    // A grid of one kind of cell: a table as wide as its scroll view, with rows of `rowHeight`,
    // inside a view that scrolls vertically.
    struct Grid {
        std::shared_ptr<BrowserTableView> table;
        std::shared_ptr<plat::ScrollView> scroll;
    };
    static Grid makeGrid(plat::Rect frame, double rowHeight, const std::string& cellIdentifier,
                         std::function<plat::ViewPtr()> makeCell);
    // The field draws this number of matches (none at 0).
    void showMatchCount(long count);
    // The bar has just opened in this window.
    virtual void searchBarDidOpen(const std::shared_ptr<plat::Window>&) {}
};

}  // namespace mirelo
