#pragma once
// The library panel's search bar: one field filtering the tab shown, and beside it the import
// button of the Assets and Fonts tabs. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "assets/library/LibraryViews.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

class ORVLibraryViewController;

class ORVLibrarySearchViewController : public plat::ViewController, public plat::TextFieldDelegate {
public:
    std::string className() const override { return "ORVLibrarySearchViewController"; }
    std::shared_ptr<ORVLibrarySearchViewController> selfPtr() {
        return std::static_pointer_cast<ORVLibrarySearchViewController>(shared_from_this());
    }

    std::weak_ptr<plat::SearchField> librarySearchField;
    std::weak_ptr<plat::Button> libraryImportButton;
    std::weak_ptr<plat::LayoutConstraint> leftSearchConstraint;
    std::weak_ptr<plat::LayoutConstraint> rightSearchConstraint;
    std::optional<LibraryState> libraryState;
    std::weak_ptr<ORVLibraryViewController> libraryViewController;

    // Empties the field and shows the import button in the Assets and Fonts tabs, the field
    // starting right of it; the other tabs hide it and give the field equal margins.
    void applyState();
    void searchTextChanged();
    void importAction(const plat::ObjectPtr& sender);

    void controlTextDidChange(plat::TextField& field) override;
    void loadView() override;

private:
    // Lays the bar out at once, its field between the margins the tab set.
    void layoutField();
};

}  // namespace mirelo
