#pragma once
// The strip above a browser list with its sort button ("Sort by: ↓ Date") and the sort menu it
// drops. The design list adds its mode buttons; the projects list uses the sort menu only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/BaseControls.h"
#include "graphics/AttributedString.h"
#include "ui/Controls.h"
#include "ui/Menu.h"
#include "ui/ViewController.h"

namespace mirelo {

class BundleManagerController;

enum class SortBy { Date = 0, Name = 1, Natural = 2 };
std::optional<SortBy> sortByFromRawValue(long raw);

class ORVSummaryChooserControllerDelegate {
public:
    virtual ~ORVSummaryChooserControllerDelegate() = default;
    virtual void didToggleSortingType(SortBy sortBy, bool ascending) = 0;
    // Whether the delegate sorts designs by their place in the project too.
    virtual bool offersNaturalOrder() const { return false; }
};

// Hosts the chooser; drawn without a line and without its own background inside a popover.
class ORVSummaryChooserView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVSummaryChooserView"; }
    bool inPopover = false;
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

// Sends its action on mouse down, so the menu opens on press, and wears the platform's arrow of a
// button that drops a menu. Made with BaseButton::make, as a layout makes the application's buttons.
class ORVByMenuButton : public BaseButton {
public:
    explicit ORVByMenuButton(plat::Rect frame = {}, std::string title = {});
    std::string className() const override { return "ORVByMenuButton"; }
    void mouseDown(const plat::Event& event) override;
    // Pops the menu up 4 points below the button's origin.
    void showMenu(const std::shared_ptr<plat::Menu>& menu);
};

class ORVSummaryChooserController : public plat::ViewController {
public:
    static constexpr const char* kStoryboard = "ORVInspector";
    static constexpr const char* kIdentifier = "SummaryChooserController";
    // Registers the chooser under ("ORVInspector", "SummaryChooserController").
    static void registerInStoryboard();

    std::string className() const override { return "ORVSummaryChooserController"; }

    SortBy sortingType = SortBy::Date;
    bool ascending = false;
    std::shared_ptr<plat::Button> designsButton;
    std::shared_ptr<plat::Button> summaryButton;
    std::shared_ptr<ORVByMenuButton> sortingButton;
    std::weak_ptr<ORVSummaryChooserControllerDelegate> delegate;
    // The design list whose mode the two toggle buttons switch; none for the projects list.
    std::weak_ptr<BundleManagerController> controller;
    // Highlights the words in the title; the plain text when not set.
    std::function<plat::AttributedString(const std::string&, const std::vector<std::string>&)> render;

    void loadView() override;
    void sortingAction(const std::shared_ptr<ORVByMenuButton>& sender);
    // The design list shows its grid, or the project summary.
    void designsAction();
    void summaryAction();
    void actionSort(const plat::MenuItemPtr& item);
    std::shared_ptr<plat::Menu> makeSortMenu();
    void updateSortTitle();
    void updateButtons(bool summary);
};

}  // namespace mirelo
