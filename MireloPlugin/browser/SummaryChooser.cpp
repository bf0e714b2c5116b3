/*
 * Draws and runs the strip above a list: two buttons that switch between designs and summary, and
 * a button whose menu picks the sort order. The controller keeps the chosen order and direction,
 * and the menu marks and button title are made from them. A click builds a fresh menu, the chosen
 * item returns its order as a number, and the delegate is told after the state and title have
 * changed. The mode buttons act on the list controller, which is held weakly, and do nothing once
 * it is gone.
 */
#include "browser/SummaryChooser.h"

#include "browser/BundleManagerController.h"

#include "graphics/GraphicsContext.h"
#include "ui/Event.h"
#include "ui/Window.h"

namespace mirelo {

namespace {

const std::string kUp = "\u2191";
const std::string kDown = "\u2193";
// The platform's small system font size.
constexpr double kSmallSystemFontSize = 11;

std::string name(SortBy sortBy) {
    switch (sortBy) {
        case SortBy::Date: return "Date";
        case SortBy::Name: return "Name";
        case SortBy::Natural: return "Natural";
    }
    // Reached only by a value outside the enumerators above.
    return "Date";
}

}  // namespace

std::optional<SortBy> sortByFromRawValue(long raw) {
    // The bounds follow the three orders, 0 to 2, so 3 or -1 gives nothing; a further order needs
    // the upper bound raised, or actionSort will ignore its menu item.
    if (raw < 0 || raw > 2) return std::nullopt;
    return SortBy(raw);
}

void ORVSummaryChooserView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    // White behind the strip unless inside a popover; painted here rather than set on the
    // layer, so that drawing changes no state and every pass looks the same.
    if (!inPopover) {
        // The saved state keeps the white fill colour from leaking into the drawing that follows,
        // and the fill comes first so that the rest lands on top of it.
        ctx.saveGState();
        ctx.setFillColor(plat::Color::white());
        ctx.fillRect(bounds());
        ctx.restoreGState();
    }
    plat::View::draw(ctx, dirty);
}

ORVByMenuButton::ORVByMenuButton(plat::Rect frame, std::string title) : BaseButton(frame, std::move(title)) {
    setShowsMenuArrow(true);
}

// The action is sent on the press, not on the release, so the menu opens at once.
void ORVByMenuButton::mouseDown(const plat::Event&) {
    if (isEnabled()) sendAction();
}

void ORVByMenuButton::showMenu(const std::shared_ptr<plat::Menu>& menu) {
    if (!menu || !window() || !superview()) return;
    // Below the button, 4 points down, in its own coordinates.
    const plat::Rect b = bounds();
    // The downward direction depends on the coordinates: with a height of 22 and an origin of 0
    // the menu starts at y = 26 in a flipped button and at y = -4 in one that is not.
    menu->popUp(nullptr, plat::Point{b.minX(), isFlipped() ? b.maxY() + 4.0 : b.minY() - 4.0}, self());
}

void ORVSummaryChooserController::registerInStoryboard() {
    plat::Storyboard::registerController(kStoryboard, kIdentifier,
                                         [] { return std::make_shared<ORVSummaryChooserController>(); });
}

void ORVSummaryChooserController::loadView() {
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, 600, 30));
    // Set before the titles are made, because updateSortTitle calls view(), which must find a view
    // already there while loadView is still running.
    setView(root);
    designsButton = std::make_shared<plat::Button>(plat::Rect(8, 4, 80, 22), "Designs");
    summaryButton = std::make_shared<plat::Button>(plat::Rect(92, 4, 80, 22), "Summary");
    // Ends at 440 + 152 = 592, 8 short of the strip's 600. With the flexible left margin a strip
    // 900 wide puts the button at 740, and the gap of 8 stays.
    sortingButton = BaseButton::make<ORVByMenuButton>(plat::Rect(440, 4, 152, 22), std::nullopt);
    // The sort menu keeps to the strip's right edge however wide the page is.
    sortingButton->setAutoresizingMask(plat::AutoresizingMask::MinXMargin);
    // The controller owns the buttons, so their actions hold it weakly to avoid a cycle.
    std::weak_ptr<plat::Object> weak = weak_from_this();
    sortingButton->setAction([weak](const plat::ObjectPtr& sender) {
        if (auto self = std::dynamic_pointer_cast<ORVSummaryChooserController>(weak.lock()))
            self->sortingAction(std::dynamic_pointer_cast<ORVByMenuButton>(sender));
    });
    designsButton->setAction([weak](const plat::ObjectPtr&) {
        if (auto self = std::dynamic_pointer_cast<ORVSummaryChooserController>(weak.lock())) self->designsAction();
    });
    summaryButton->setAction([weak](const plat::ObjectPtr&) {
        if (auto self = std::dynamic_pointer_cast<ORVSummaryChooserController>(weak.lock())) self->summaryAction();
    });
    for (const plat::ViewPtr& v : {plat::ViewPtr(designsButton), plat::ViewPtr(summaryButton), plat::ViewPtr(sortingButton)})
        root->addSubview(v);
    updateSortTitle();
    updateButtons(false);
}

void ORVSummaryChooserController::sortingAction(const std::shared_ptr<ORVByMenuButton>& sender) {
    // The menu is made anew for each click, so its arrow and the offer of the natural order match
    // the present state.
    if (sender) sender->showMenu(makeSortMenu());
}

namespace {

// Records the mode's usage events with the window's open project; the list then takes the mode.
std::shared_ptr<BundleManagerController> switchMode(ORVSummaryChooserController& chooser, const char* event,
                                                    const char* analyticsEvent, BundleManagerState state) {
    // Everything here depends on the list: once it is gone, no event is sent and null is returned.
    // A missing content controller or project only leaves the project id out of the usage event.
    auto list = chooser.controller.lock();
    auto content = list ? list->host.contentController.lock() : nullptr;
    auto project = content ? content->projectItem() : nullptr;
    if (list && list->host.tracker)
        list->host.tracker->track(event, project ? std::optional(project->id) : std::nullopt, std::nullopt);
    if (list && list->host.analytics) list->host.analytics->send(analyticsEvent);
    if (list) list->setState(state);
    return list;
}

}  // namespace

void ORVSummaryChooserController::designsAction() {
    switchMode(*this, "opened-design-view-xc", "OpenDesignView", BundleManagerState::designs);
}

void ORVSummaryChooserController::summaryAction() {
    // The mode is switched before the summary is filled. If the list's summary controller is of
    // another type, or no project is open, the switch stands and the update is left out.
    auto list = switchMode(*this, "opened-summary-view-xc", "OpenSummaryView", BundleManagerState::summary);
    auto content = list ? list->host.contentController.lock() : nullptr;
    auto project = content ? content->projectItem() : nullptr;
    auto summary = list ? std::dynamic_pointer_cast<BrowserProjectSummary>(list->projectSummaryViewController) : nullptr;
    if (project && summary) summary->update(project);
}

std::shared_ptr<plat::Menu> ORVSummaryChooserController::makeSortMenu() {
    auto menu = std::make_shared<plat::Menu>();
    menu->setFont(plat::Font::systemFont(kSmallSystemFontSize));
    std::vector<SortBy> orders{SortBy::Date, SortBy::Name};
    if (auto d = delegate.lock(); d && d->offersNaturalOrder()) orders.push_back(SortBy::Natural);
    std::weak_ptr<plat::Object> weak = weak_from_this();
    for (auto order : orders) {
        // Only the current order carries an arrow; the others get three spaces in its place. With
        // Date descending the menu reads "↓ Date" and "   Name".
        std::string title = order == sortingType ? (ascending ? kUp : kDown) + " " + name(order) : "   " + name(order);
        auto item = menu->addItem(title, [weak](const plat::ObjectPtr& sender) {
            if (auto self = std::dynamic_pointer_cast<ORVSummaryChooserController>(weak.lock()))
                self->actionSort(std::dynamic_pointer_cast<plat::MenuItem>(sender));
        });
        // The order travels as its number, which actionSort reads back, so the titles can change
        // without affecting the choice.
        item->setRepresentedObject(plat::Value(std::int64_t(order)));
    }
    return menu;
}

void ORVSummaryChooserController::actionSort(const plat::MenuItemPtr& item) {
    auto raw = item ? item->representedObject().integerValue() : std::nullopt;
    auto order = raw ? sortByFromRawValue(long(*raw)) : std::nullopt;
    if (!order) return;
    // Compared before sortingType is overwritten, or each choice would look like a repeat. Picking
    // Date while Date is descending turns it ascending; picking Name instead starts Name
    // ascending.
    ascending = *order == sortingType ? !ascending : true;
    sortingType = *order;
    updateSortTitle();
    if (auto d = delegate.lock()) d->didToggleSortingType(sortingType, ascending);
}

void ORVSummaryChooserController::updateSortTitle() {
    // Called for its effect: it makes the view, and with it sortingButton, if that has not
    // happened yet.
    view();
    std::string text = "Sort by: " + (ascending ? kUp : kDown) + " " + name(sortingType);
    // A renderer, when set, styles the text and is given the two words of the label; otherwise the
    // title is plain, such as "Sort by: ↑ Name".
    sortingButton->setAttributedTitle(render ? render(text, {"Sort", "by:"}) : plat::AttributedString(text));
}

// Needs the buttons to exist already, since unlike updateSortTitle it does not ask for the view.
// The sort button is hidden in summary mode, where only the mode buttons remain.
void ORVSummaryChooserController::updateButtons(bool summary) {
    auto highlighted = plat::TextAttributes::withColor(plat::Color::selectedContentBackground());
    auto plain = plat::TextAttributes::withColor(plat::Color::text());
    designsButton->setAttributedTitle(plat::AttributedString("Designs", summary ? plain : highlighted));
    summaryButton->setAttributedTitle(plat::AttributedString("Summary", summary ? highlighted : plain));
    sortingButton->setHidden(summary);
}

}  // namespace mirelo
