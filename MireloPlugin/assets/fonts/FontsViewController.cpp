/*
 * Runs the window that imports brand fonts into an Xcode group. The window's views are built in
 * code; show() fills the group, target and font lists, and refreshStatuses gives each font a state
 * from the files on disk and in the targets, downloading those that are not there yet. Download
 * replies may come off the main queue, so activeUrls_ and passTargets_ are reached through the
 * serial queue and the fonts are changed on the main queue. A new group or target choice runs the
 * status pass again. The import's outcome leaves through closeCallback, whichever way the window
 * closes.
 */
#include "assets/fonts/FontsViewController.h"

#include <algorithm>

#include "Marionet/ActionBudget.h"
#include "assets/fonts/FontImporter.h"
#include "assets/import/ImportWindowRunner.h"
#include "common/ORVAlertService.h"
#include "foundation/Files.h"
#include "foundation/PathText.h"
#include "foundation/Log.h"
#include "foundation/Text.h"
#include "graphics/Font.h"
#include "ibarchive/xcodeproject/MireloImportService.h"
#include "net/PercentEncoding.h"
#include "realtime/tracking/TrackerService.h"
#include "reporting/Reporting.h"
#include "service/ServiceConfiguration.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/Window.h"
#include "utilities/AppIdentity.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

constexpr double kFontsWindowWidth = 640, kFontsWindowHeight = 420;
constexpr const char* kMergedFontsUsageEvent = "merged-fonts-xc";
constexpr const char* kMergeFontsAnalyticsEvent = "MergeFonts";

// Lowercased because compareGroups looks these names up in lowercased lists; a name in its own
// case would not be found there.
std::string lowercaseDisplayName(const XCProject& project) { return plat::text::lowercased(displayName(project)); }

// Position of the text in the list; nothing when absent.
std::optional<std::size_t> fontsIndexOf(const std::vector<std::string>& list, const std::string& text) {
    auto it = std::find(list.begin(), list.end(), text);
    if (it == list.end()) return std::nullopt;
    return std::size_t(it - list.begin());
}

bool groupHoldsFontFiles(const XCGroup& group) {
    return !XCStructureOutlineDataSource::children(group.children(), group, 0,
                                                   std::vector<std::string>{"ttf", "otf"})
                .empty();
}

// Two absent values do not match: otherwise a font without a name would pair with the first brand
// font that lacks one too.
bool equalIgnoringCase(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && plat::text::lowercased(*a) == plat::text::lowercased(*b);
}

// Two passes over the whole book, so that a PostScript name match further down wins over a family
// and style match higher up. The second pass needs both family and style to be present and equal.
std::shared_ptr<MireloProjectBrandFont> matchingBrandFont(const FontItem& font, const MireloProjectBrandbook& book) {
    for (const auto& brand : book.fonts)
        if (brand && equalIgnoringCase(font.postScriptName, brand->postScriptName)) return brand;
    for (const auto& brand : book.fonts)
        if (brand && equalIgnoringCase(font.family, brand->family) && equalIgnoringCase(font.fontStyle, brand->subfamily))
            return brand;
    return nullptr;
}

// The builder is registered once per process, but its body runs for each controller that loads the
// nib, with that controller as owner. Nothing made inside it may therefore be static or shared
// between windows.
void registerFontsNib() {
    static plat::OnceFlag flag;
    plat::once(flag, [] {
        plat::Nib::registerNib(FontsViewController::kNibName, [](const plat::ObjectPtr& owner) {
            auto controller = std::dynamic_pointer_cast<FontsViewController>(owner);
            if (!controller) return std::vector<plat::ObjectPtr>{};
            const double w = kFontsWindowWidth, h = kFontsWindowHeight;
            auto root = std::make_shared<plat::View>(plat::Rect(0, 0, w, h));
            // Flipped views count y from the top, which the positions below rely on.
            root->setFlipped(true);

            auto importView = std::make_shared<plat::View>(plat::Rect(0, 0, w, h));
            importView->setFlipped(true);
            // 20 points from the edges and 12 apart; the lists end 12 points over the buttons.
            const double m = kImportWindowMargin, listsBottom = h - m - 22 - 12, right = 384;
            // With the margin of 20, listsBottom is 420 - 20 - 22 - 12 = 366, so this list is 384
            // - 12 - 20 = 352 wide and 346 high. The right column is 640 - 20 - 384 = 236 wide.
            auto fontsScroll = std::make_shared<plat::ScrollView>(plat::Rect(m, m, right - 12 - m, listsBottom - m));
            auto fontsTable = std::make_shared<plat::TableView>(plat::Rect(0, 0, right - 12 - m, 0));
            fontsTable->addTableColumn(std::make_shared<plat::TableColumn>("FontColumn"));
            // The width is captured by value, since the factory runs long after this function has
            // returned. It makes a bare cell; viewFor adds the controls on first use.
            fontsTable->registerViewFactory(FontsViewController::kCellIdentifier,
                                            [w = right - 12 - m] { return std::make_shared<FontCell>(plat::Rect(0, 0, w, 50)); });
            fontsTable->setDataSource(controller);
            fontsTable->setDelegate(controller);
            fontsScroll->setDocumentView(fontsTable);

            auto outlineScroll = std::make_shared<plat::ScrollView>(plat::Rect(right, m, w - m - right, 212));
            auto outline = std::make_shared<plat::OutlineView>(plat::Rect(0, 0, w - m - right, 0));
            outline->addTableColumn(std::make_shared<plat::TableColumn>("GroupColumn"));
            for (const char* id : {XCStructureOutlineDataSource::kProjectCell, XCStructureOutlineDataSource::kGroupCell,
                                   XCStructureOutlineDataSource::kFontCell}) {
                outline->registerViewFactory(id, [] {
                    auto cell = std::make_shared<plat::TableCellView>(plat::Rect(0, 0, 240, 20));
                    cell->textField = plat::TextField::label("", plat::Rect(4, 2, 232, 16));
                    cell->addSubview(cell->textField);
                    return cell;
                });
            }
            // One object is both data source and delegate of the outline, and passes group choices
            // on to the controller, which answers in outlineSelectionDidChange. The targets list
            // below is wired in the same way.
            auto outlineSource = std::make_shared<XCStructureOutlineDataSource>();
            outlineSource->outlineView = outline;
            outlineSource->delegate = std::static_pointer_cast<XCStructureOutlineDelegate>(controller);
            outline->setDataSource(outlineSource);
            outline->setDelegate(outlineSource);
            outlineScroll->setDocumentView(outline);

            // The group list ends at 20 + 212 = 232; 12 points further is 244, which leaves this
            // list 366 - 244 = 122 high.
            auto targetsScroll = std::make_shared<plat::ScrollView>(plat::Rect(right, 244, w - m - right, listsBottom - 244));
            auto targets = std::make_shared<plat::TableView>(plat::Rect(0, 0, w - m - right, 0));
            targets->addTableColumn(std::make_shared<plat::TableColumn>("TargetColumn"));
            targets->registerViewFactory(XCTargetSelectorDataSource::kCell, [] {
                auto cell = std::make_shared<plat::TableCellView>(plat::Rect(0, 0, 240, 20));
                auto box = std::make_shared<plat::Button>(plat::Rect(4, 0, 232, 20));
                box->setButtonType(plat::ButtonType::Switch);
                box->setTag(XCTargetSelectorDataSource::kCheckboxTag);
                cell->addSubview(box);
                return cell;
            });
            auto targetsSource = std::make_shared<XCTargetSelectorDataSource>();
            targetsSource->tableView = targets;
            targetsSource->delegate = std::static_pointer_cast<XCTargetSelectorDelegate>(controller);
            targets->setDataSource(targetsSource);
            targets->setDelegate(targetsSource);
            targetsScroll->setDocumentView(targets);

            // Shown, with the group list made shorter, only when a project could not be opened.
            auto refusedLabel = plat::TextField::label("", plat::Rect(right, m + 212 - 44, w - m - right, 44));
            // The label's bottom edge is 20 + 212 = 232, the same as the group list's.
            // showRefusedProjects measures from that edge, so the two must be moved together.
            refusedLabel->setLineBreakMode(plat::LineBreakMode::WordWrapping);
            refusedLabel->setTextColor(plat::Color::rgb(0.75, 0.1, 0.1));
            refusedLabel->setHidden(true);
            importView->addSubview(refusedLabel);
            // The three buttons start with empty frames, because layOutImportButtons places them.
            // The constraint it returns is the one show() adjusts when Skip appears or goes.
            auto importButton = std::make_shared<plat::Button>(plat::Rect(), "Import");
            importButton->setTargetAction(controller, &FontsViewController::actionImport);
            auto cancelButton = std::make_shared<plat::Button>(plat::Rect(), "Cancel");
            cancelButton->setTargetAction(controller, &FontsViewController::actionCancel);
            cancelButton->setKeyEquivalent("\x1b");
            auto skipButton = std::make_shared<plat::Button>(plat::Rect(), "Skip");
            skipButton->setTargetAction(controller, &FontsViewController::actionSkip);
            for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{fontsScroll, outlineScroll, targetsScroll})
                importView->addSubview(v);
            auto constraint = layOutImportButtons(*importView, skipButton, cancelButton, importButton);

            auto loadingView = std::make_shared<plat::View>(plat::Rect(0, 0, w, h));
            loadingView->setFlipped(true);
            // Opaque, so the panel covers the table while fonts download.
            loadingView->setWantsLayer(true);
            loadingView->layer()->backgroundColor = plat::Color::rgb(0.92, 0.92, 0.92);
            auto spinner = std::make_shared<plat::ProgressIndicator>(plat::Rect(w / 2 - 16, h / 2 - 40, 32, 32));
            spinner->setStyle(plat::ProgressIndicator::Style::Spinning);
            auto loadingLabel = plat::TextField::label("Downloading brand fonts...", plat::Rect(w / 2 - 120, h / 2, 240, 20));
            loadingLabel->setAlignment(plat::TextAlignment::Center);
            auto cancelLoading = std::make_shared<plat::Button>(plat::Rect(w / 2 - 50, h / 2 + 32, 100, 28), "Cancel");
            cancelLoading->setTargetAction(controller, &FontsViewController::actionCancelLoading);
            cancelLoading->setKeyEquivalent("\x1b");
            loadingView->addSubview(spinner);
            loadingView->addSubview(loadingLabel);
            loadingView->addSubview(cancelLoading);

            root->addSubview(importView);
            // Added after the import view, and so drawn over it.
            root->addSubview(loadingView);
            controller->setView(root);
            // The methods below reach these views through lock(), so the view tree under root has
            // to keep them alive. Each use copes with a view that is gone.
            controller->importView = importView;
            controller->loadingView = loadingView;
            controller->importButton = importButton;
            controller->fontsTableView = fontsTable;
            controller->loadingIndicator = spinner;
            controller->outlineDataSource = outlineSource;
            controller->targetsDataSource = targetsSource;
            controller->skipButton = skipButton;
            controller->refusedProjectsLabel = refusedLabel;
            controller->groupsScrollView = outlineScroll;
            controller->cancelButtonConstraint = constraint;
            return std::vector<plat::ObjectPtr>{root};
        });
    });
}

}  // namespace

// --- cell ---------------------------------------------------------------------------------------

void FontCell::showFont(const FontItemPtr& font) {
    // Cells are reused for other rows. The old observations go first, or a change in the font
    // shown before would still write into this cell.
    observations_.clear();
    setObjectValue(plat::Value(font));
    if (!font) return;
    // Ties the box to the font's own isChecked, the value that updateImportButton and importFonts
    // read; neither asks the cells.
    if (checkbox) checkbox->bindValue(font, "isChecked");
    if (textField) textField->setStringValue(font->getFontWholeName());
    // The closure holds a bare pointer to the cell. The observations that call it are kept by the
    // cell itself, so they end with it.
    auto refresh = [this](plat::Object& object, const plat::runtime::KeyValueChange&) {
        auto& f = static_cast<FontItem&>(object);
        if (checkbox) checkbox->setEnabled(f.isEnabled);
        if (statusField) statusField->setStringValue(f.status());
    };
    plat::runtime::KeyValueChange none;
    // Run once by hand to fill the cell with the present values; the observations then cover later
    // changes.
    refresh(*font, none);
    for (const char* key : {"isEnabled", "status"})
        observations_.push_back(std::make_unique<plat::runtime::Observation>(font, key, 0, refresh));
}

// --- controller ---------------------------------------------------------------------------------

FontsViewController::FontsViewController()
    : plat::ViewController(kNibName),
      urlSession(plat::URLSession::make(plat::URLSessionConfiguration::defaultConfiguration())),
      queue(plat::DispatchQueue::serial(std::string(kReverseDomainPrefix) + ".FontsViewController", plat::QueueUse::lock)),
      trackUsage([](const std::string& event) { TrackerService::shared().track(event); }) {
    // Done here because show() loads the view by the nib's name, and the builder has to be
    // registered by then.
    registerFontsNib();
}

FontsViewController::~FontsViewController() { removeWindowObserver(); }

void FontsViewController::removeWindowObserver() { forgetImportWindowObserver(windowObserver); }

// True when a is to stand before b. Groups of the first project that hold font files lead, then
// the order of the projects decides, then the rank of the group's name among the preferred ones.
// It is no strict order, so it must not be handed to std::sort.
bool FontsViewController::compareGroups(const GroupEntry& a, const GroupEntry& b,
                                        const std::vector<std::string>& projectNames,
                                        const std::vector<std::string>& preferredNames) {
    auto projectIndex = [&](const GroupEntry& e) {
        // A group without a project, or with one not in the list, counts as belonging to the first
        // project.
        return e.project ? fontsIndexOf(projectNames, lowercaseDisplayName(*e.project)).value_or(0) : 0;
    };
    auto nameIndex = [&](const GroupEntry& e) -> std::optional<std::size_t> {
        auto name = e.group ? e.group->displayName() : std::nullopt;
        return name ? fontsIndexOf(preferredNames, plat::text::lowercased(*name)) : std::nullopt;
    };
    auto ia = projectIndex(a), ib = projectIndex(b);
    // Tested for a before b, so when both groups qualify the answer is true whichever way round
    // they are passed.
    if (ia == 0 && a.group && groupHoldsFontFiles(*a.group)) return true;
    if (ib == 0 && b.group && groupHoldsFontFiles(*b.group)) return false;
    if (ia != ib) return ia < ib;
    auto na = nameIndex(a);
    // "fonts" (0) goes before "resources" (1). A group b without a preferred name counts as 0, so
    // no name rank is below it and a does not pass it on this test.
    return na && *na < nameIndex(b).value_or(0);
}

// The order of steps matters: loading the view sets the fields used below, the group choice
// settles the targets, and the font statuses are worked out against those targets. The window is
// made last, around the filled view.
void FontsViewController::show(std::vector<FontItemPtr> fonts, std::shared_ptr<MireloProjectBrandbook> book,
                               std::vector<FontItemPtr> forced) {
    loadViewIfNeeded();
    if (auto spinner = loadingIndicator.lock()) spinner->stopAnimation();
    if (auto v = loadingView.lock()) v->setHidden(true);
    if (auto v = importView.lock()) v->setHidden(false);
    queue->sync([this] { activeUrls_.clear(); });

    std::vector<plat::xcode::XCProjectPtr> projects;
    std::vector<std::string> refused;
    std::optional<std::string> unanswered;
    {
        // Opening the window is one user action: an Xcode that does not answer costs it one
        // time-out, and the window opens without the workspace's groups.
        Marionet::ActionBudget action;
        // Asked inside the action's scope so that the budget covers it, while the results live
        // outside it for the rest of the method.
        projects = FontImporter::projects(ideService.get(), &refused);
        // Opened without Xcode's answer: the window says so where it lists what it could not open.
        if (auto pid = Marionet::ActionBudget::refusedBy()) {
            Marionet::ActionBudget::sayRefusal();
            unanswered = Marionet::ActionBudget::applicationTitle(pid) +
                         " did not answer: the workspace's projects are not listed, and nothing was imported.";
        }
    }
    // Called with nothing to report as well, which hides a note left by an earlier showing and
    // gives the group list its full height back.
    showRefusedProjects(refused, unanswered);
    std::vector<std::string> projectNames;
    for (const auto& p : projects) projectNames.push_back(lowercaseDisplayName(*p));
    auto candidates = MireloImportService::groups(projects);
    std::vector<std::string> preferred = {"fonts", "resources", "supporting files", "support files"};
    // Project names rank after the four fixed ones: with a single project "app", "fonts" is 0,
    // "support files" is 3 and a group called "app" is 4.
    preferred.insert(preferred.end(), projectNames.begin(), projectNames.end());
    // Insertion into the sorted prefix keeps equal groups in their order, whatever the rule's
    // answers for groups without a preferred name (a stable sort would need a strict order).
    std::vector<GroupEntry> sorted;
    for (auto& entry : candidates) {
        auto at = sorted.end();
        while (at != sorted.begin() && compareGroups(entry, *(at - 1), projectNames, preferred)) --at;
        sorted.insert(at, std::move(entry));
    }
    // Without any group this stays null: no project is set for the targets and the Import button
    // stays disabled.
    XCGroupPtr initial = sorted.empty() ? nullptr : sorted.front().group;

    if (outlineDataSource) {
        outlineDataSource->projects = projects;
        // The old choice may be a group of projects no longer listed, so it is dropped before the
        // reload. The new one is set after it, when its row can exist.
        outlineDataSource->selectedGroup = nullptr;
        outlineDataSource->selectGroup();
        if (auto outline = outlineDataSource->outlineView.lock()) outline->reloadData();
        outlineDataSource->selectedGroup = initial;
        outlineDataSource->selectGroup();
    }
    if (targetsDataSource) {
        targetsDataSource->project = initial ? owningProject(*initial) : nullptr;
        targetsDataSource->reloadTargets();
    }
    // Skip is offered only when a caller waits for the result. Cancel's constraint is 102 while
    // Skip is shown and 12 while it is hidden.
    if (auto skip = skipButton.lock()) skip->setHidden(!closeCallback);
    if (auto constraint = cancelButtonConstraint.lock()) constraint->constant = closeCallback ? 102.0 : 12.0;

    // All three are stored before refreshStatuses runs, as applyState reads forceImportFonts to
    // decide which boxes are checked and locked.
    dataSource = std::move(fonts);
    brandbook = std::move(book);
    forceImportFonts = std::move(forced);
    updateImportButton();
    refreshStatuses(dataSource, brandbook);
    if (auto table = fontsTableView.lock()) table->reloadData();

    auto frame = view()->frame();
    window_ = std::make_shared<plat::Window>(plat::Rect(0, 0, frame.width(), frame.height()),
                                             plat::WindowStyle::Titled | plat::WindowStyle::Closable);
    window_->setContentViewController(std::static_pointer_cast<plat::ViewController>(shared_from_this()));
    window_->setIdentifier(std::string(kReverseDomainPrefix) + ".FontsController");
    window_->setTitle(kWindowTitle);
    // Weak, so that the window's closing callback does not keep the controller alive.
    std::weak_ptr<FontsViewController> weak = std::static_pointer_cast<FontsViewController>(shared_from_this());
    runImportWindow(window_, windowObserver, [weak] {
        if (auto me = weak.lock()) me->removeWindowObserver();
    });
    // The window holds this controller as its content: kept once closed, each would keep the other.
    window_.reset();
}

// Joins the note and the refused projects into one text: with the note "N." and the lines a and b
// it reads "N. Not opened: a; b", and without a note it starts at "Not opened:". An empty text
// hides the label.
void FontsViewController::showRefusedProjects(const std::vector<std::string>& refused,
                                              const std::optional<std::string>& note) {
    auto label = refusedProjectsLabel.lock();
    auto scroll = groupsScrollView.lock();
    if (!label || !scroll) return;
    std::string text = note.value_or("");
    bool first = true;
    for (const auto& line : refused) {
        text += (first ? std::string(text.empty() ? "" : " ") + "Not opened: " : "; ") + line;
        first = false;
    }
    label->setStringValue(text);
    label->setHidden(text.empty());
    const bool shown = !text.empty();
    auto frame = scroll->frame();
    const plat::Rect at = label->frame();
    // Measured from the list's top to the label's bottom edge, 232 - 20 = 212 at first. Neither
    // edge moves below, so repeated calls start from the same height however short the list was
    // made before.
    const double full = at.maxY() - frame.minY();
    // The label is as tall as its wrapped lines (at least its own 44, at most half the column), so
    // that a longer note is read whole; the group list gives up the room.
    label->setPreferredMaxLayoutWidth(at.width() - 4);
    // With 212 in full, the height stays between 44 and 106. A note that needs 60 puts the label
    // at y = 172 and leaves the list 212 - 60 - 4 = 148.
    const double height = std::clamp(label->fittingSize().height, 44.0, full / 2);
    label->setFrame(plat::Rect(at.minX(), at.maxY() - height, at.width(), height));
    scroll->setFrame(plat::Rect(frame.minX(), frame.minY(), frame.width(), shown ? full - height - 4 : full));
}

void FontsViewController::updateImportButton() {
    auto button = importButton.lock();
    if (!button) return;
    // Any state other than 0 counts as chosen, the same test that importFonts makes when it
    // gathers the fonts.
    bool anyChecked = std::any_of(dataSource.begin(), dataSource.end(), [](const FontItemPtr& f) { return f && f->isChecked != 0; });
    // A group is required as well, since importFonts refuses to go on without one. Targets are
    // not: an import into no target is let through.
    button->setEnabled(anyChecked && outlineDataSource && outlineDataSource->selectedGroup);
}

plat::Value FontsViewController::objectValue(plat::TableView&, const plat::TableColumnPtr&, long row) {
    // A row outside the list gives an empty value instead of reading past the end of the vector.
    if (row < 0 || std::size_t(row) >= dataSource.size()) return {};
    return plat::Value(dataSource[std::size_t(row)]);
}

plat::ViewPtr FontsViewController::viewFor(plat::TableView& table, const plat::TableColumnPtr&, long row) {
    if (row < 0 || std::size_t(row) >= dataSource.size()) return nullptr;
    auto cell = std::dynamic_pointer_cast<FontCell>(table.makeView(kCellIdentifier, shared_from_this()));
    if (!cell) return nullptr;
    // A reused cell already has its controls, so they are built only once per cell; the font is
    // set on every call.
    if (!cell->checkbox) {
        double w = cell->frame().width();
        cell->setWantsLayer(true);
        cell->layer()->backgroundColor = plat::Color::rgb(1, 1, 1);
        cell->checkbox = std::make_shared<plat::Button>(plat::Rect(8, 15, 20, 20));
        cell->checkbox->setButtonType(plat::ButtonType::Switch);
        // A font held by some of the targets starts in the mixed state, which the box could not
        // show otherwise.
        cell->checkbox->setAllowsMixedState(true);
        cell->textField = plat::TextField::label("", plat::Rect(36, 15, w - 150, 20));
        cell->statusField = plat::TextField::label("", plat::Rect(w - 110, 15, 100, 20));
        cell->addSubview(cell->checkbox);
        cell->addSubview(cell->textField);
        cell->addSubview(cell->statusField);
    }
    cell->checkbox->setTargetAction(std::static_pointer_cast<FontsViewController>(shared_from_this()),
                                    &FontsViewController::checkboxValueChanged);
    cell->showFont(dataSource[std::size_t(row)]);
    return cell;
}

void FontsViewController::checkboxValueChanged(const plat::ObjectPtr& sender) {
    // Mixed is a state only the program sets. After the first click the box knows just on and off,
    // so further clicks do not lead back to mixed.
    if (auto box = std::dynamic_pointer_cast<plat::Button>(sender)) box->setAllowsMixedState(false);
    updateImportButton();
}

// Another group may belong to another project, whose targets may hold other fonts. The target list
// is therefore renewed before the statuses are worked out from it.
void FontsViewController::outlineSelectionDidChange(XCStructureOutlineDataSource& sender) {
    if (targetsDataSource) {
        targetsDataSource->project = sender.selectedGroup ? owningProject(*sender.selectedGroup) : nullptr;
        targetsDataSource->reloadTargets();
    }
    updateImportButton();
    refreshStatuses(dataSource, brandbook);
    if (auto table = fontsTableView.lock()) table->reloadData();
}

void FontsViewController::targetSelectionDidChange(XCTargetSelectorDataSource&) {
    updateImportButton();
    refreshStatuses(dataSource, brandbook);
    if (auto table = fontsTableView.lock()) table->reloadData();
}

// --- statuses -----------------------------------------------------------------------------------

std::vector<XCTargetPtr> FontsViewController::stateTargets() const {
    if (!targetsDataSource) return {};
    // Statuses are measured against all targets of the project, not just the ticked ones. The
    // ticked ones count only when there is no project or it lists no targets.
    if (targetsDataSource->project) {
        auto all = targetsDataSource->project->targets();
        if (!all.empty()) return all;
    }
    return {targetsDataSource->selectedTargets.begin(), targetsDataSource->selectedTargets.end()};
}

// The result is a checkbox state that says what is left to do, so it runs opposite to what is
// installed. Of three targets, none holding the file gives On, all three give Off, and one or two
// give Mixed. An empty target list gives On, because the first test comes before the comparison of
// counts.
int FontsViewController::stateAmong(const std::vector<XCTargetPtr>& targets, const std::string& fileName) {
    auto holding = installedTargets(targets, fileName).size();
    if (holding == 0) return plat::ControlState::On;
    return holding == targets.size() ? plat::ControlState::Off : plat::ControlState::Mixed;
}

int FontsViewController::fontState(const std::string& fileName) const { return stateAmong(stateTargets(), fileName); }

void FontsViewController::applyState(FontItem& font, int state) const {
    FontStatus status = state == plat::ControlState::On    ? FontStatus::downloaded
                        : state == plat::ControlState::Off ? FontStatus::imported
                                                           : FontStatus::partlyImported;
    // With a forced list, fonts outside it are switched off but can still be ticked, while those
    // in it take their state and have their box locked. With an empty list each font takes its
    // state and stays open to change. A forced font already held by all targets has state Off and
    // so is not imported again.
    bool forced = containsFont(forceImportFonts, font);
    font.setIsChecked(forceImportFonts.empty() || forced ? state : plat::ControlState::Off);
    font.setIsEnabled(!forced);
    font.setFontStatus(status);
}

void FontsViewController::setNoFile(FontItem& font) {
    font.setFontStatus(FontStatus::missing);
    font.setIsChecked(plat::ControlState::Off);
    font.setIsEnabled(false);
}

// The id becomes a folder name, so one that is more than a single path component is refused:
// "../x" would lead out of the brandbooks folder. No separator is put between the two last parts,
// so kBrandbooksFolder has to end with a slash.
std::optional<std::string> FontsViewController::brandbookFolder(const std::optional<std::string>& id) {
    if (!id || !plat::fs::isSafePathComponent(*id)) return std::nullopt;
    return plat::fs::homeFolder() + "/" + kBrandbooksFolder + *id;
}

// Gives each font its state in one pass. System fonts, fonts without a usable source and files
// already on disk are settled at once, the rest are collected and fetched together behind the
// loading panel. It needs the controller to be owned by a shared_ptr, as the downloads take a weak
// reference to it.
void FontsViewController::refreshStatuses(const std::vector<FontItemPtr>& fonts,
                                          const std::shared_ptr<MireloProjectBrandbook>& book) {
    auto targets = stateTargets();
    // The targets of this pass are kept for downloadFinished, which then compares with the same
    // targets and does not touch the target list from another queue. The queue is serial: a block
    // run on it must not call a method that syncs on it again.
    queue->sync([&] {
        activeUrls_.clear();
        passTargets_ = targets;
    });
    // An id that is no single safe path component names no folder: nothing is fetched or written.
    auto folder = book ? brandbookFolder(book->id) : std::nullopt;
    if (!folder) {
        for (const auto& font : fonts)
            if (font) setNoFile(*font);
        return;
    }
    FilesystemUtils::ensureHomeFolder(kBrandbooksFolder);
    // A folder was returned only for a book with an id, so both can be read here. The parent
    // folder is made first.
    FilesystemUtils::ensureHomeFolder(std::string(kBrandbooksFolder) + *book->id);

    std::vector<ActiveDownload> downloads;
    const auto& systemNames = iosSystemFontNames();
    for (const auto& font : fonts) {
        if (!font) continue;
        // Settled before the brand fonts are searched, so the match by family and style serves
        // only fonts that do have a PostScript name.
        if (!font->postScriptName) {
            setNoFile(*font);
            continue;
        }
        if (std::find(systemNames.begin(), systemNames.end(), *font->postScriptName) != systemNames.end()) {
            font->setFontStatus(FontStatus::system);
            font->setIsChecked(plat::ControlState::Off);
            font->setIsEnabled(false);
            continue;
        }
        auto brand = matchingBrandFont(*font, *book);
        // The file name is joined to the folder path below, hence the same single component rule
        // as for the id.
        if (!brand || !brand->url || !brand->fileName || !plat::fs::isSafePathComponent(*brand->fileName)) {
            setNoFile(*font);
            continue;
        }
        std::string local = *folder + "/" + *brand->fileName;
        // Set both for a file already there and for one about to be downloaded, so the font knows
        // its place before the reply comes.
        font->filePath = local;
        // A file from an earlier download is used as it is and not fetched again.
        if (plat::fs::exists(local)) {
            applyState(*font, stateAmong(targets, *brand->fileName));
            continue;
        }
        auto encoded = plat::addingPercentEncodingForURLQuery(*brand->url);
        auto url = encoded ? plat::URL::fromString(*encoded) : std::nullopt;
        // The font comes over the service's own scheme or not at all.
        if (!url || !ServiceAddress::admitsFetch(*encoded)) {
            setNoFile(*font);
            continue;
        }
        downloads.push_back({*url, font, local});
    }
    // The whole list is stored before the first task starts. If each entry were added with its own
    // task, a quick reply could empty the list and take the loading panel away while other fonts
    // were still to come.
    queue->sync([&] { activeUrls_ = downloads; });
    if (downloads.empty()) {
        updateImportButton();
        return;
    }
    if (auto spinner = loadingIndicator.lock()) spinner->startAnimation();
    if (auto v = loadingView.lock()) v->setHidden(false);
    if (auto v = importView.lock()) v->setHidden(true);
    // A weak reference lets the window go while downloads are running. A reply that comes later
    // still saves its file, so the next pass finds it on disk.
    std::weak_ptr<FontsViewController> weak = std::static_pointer_cast<FontsViewController>(shared_from_this());
    for (const auto& download : downloads) {
        auto task = urlSession->dataTask(
            download.url, [weak, download](std::optional<plat::Data> body, std::shared_ptr<plat::HTTPURLResponse> response,
                                           std::optional<plat::Error> error) {
                // The continuation may capture by reference, because saveDownloadedFont calls it
                // before returning and does not keep it.
                saveDownloadedFont(body, response, error, download.filePath, [&](bool success) {
                    downloadFinished(weak, success, download.font, download.filePath, download.url);
                });
            });
        task->resume();
    }
}

bool FontsViewController::isFontFile(const plat::Data& bytes) {
    // A brand font's file is never larger than a font file we read; a bigger reply is no font we keep.
    return plat::Font::isFontData(bytes.data(), bytes.size());
}

// The continuation is called once whether the file was saved or not. downloadFinished depends on
// that: a reply that went unreported would leave its entry in activeUrls_ and the loading panel in
// place.
void FontsViewController::saveDownloadedFont(const std::optional<plat::Data>& body,
                                             const std::shared_ptr<plat::HTTPURLResponse>& response,
                                             const std::optional<plat::Error>& error, const std::string& filePath,
                                             const std::function<void(bool)>& continuation) {
    // Only the file itself counts: an error page (any other status, or a body that is no font)
    // never reaches the user's project.
    bool success = false;
    if (body && !error && response && response->statusCode() == 200 && isFontFile(*body)) {
        // Written as a whole or not at all, since refreshStatuses takes any file found at this
        // path as a finished download.
        success = plat::fs::writeAtomically(filePath, *body);
        plat::log(success ? "Font downloaded & saved:" + filePath : std::string("Font downloading error"));
    }
    continuation(success);
}

// Works out the font's state where the reply arrives and leaves changing the font to the main
// queue. An empty state stands for a failed download and becomes setNoFile there.
void FontsViewController::downloadFinished(const std::weak_ptr<FontsViewController>& window, bool success,
                                           const FontItemPtr& font, const std::string& filePath, const plat::URL& url) {
    auto self = window.lock();
    std::optional<int> state;
    if (success) {
        std::vector<XCTargetPtr> targets;
        if (self) self->queue->sync([&] { targets = self->passTargets_; });
        // The targets are searched by bare file name: "/a/b/Font.ttf" gives "Font.ttf", and a path
        // without a slash is taken whole.
        auto slash = filePath.find_last_of('/');
        state = self ? stateAmong(targets, filePath.substr(slash == std::string::npos ? 0 : slash + 1))
                     : int(plat::ControlState::Off);
    }
    // Cells observe the font: its fields change on the main queue only.
    plat::DispatchQueue::main()->async([self, font, state] {
        if (!font) return;
        if (!state) return setNoFile(*font);
        if (self) return self->applyState(*font, *state);
        font->setIsChecked(plat::ControlState::Off);
        font->setIsEnabled(false);
        font->setFontStatus(FontStatus::imported);
    });
    if (!self) return;
    // Comes after the font's update was queued. The main queue runs its blocks in order, so when
    // finishLoading's block reloads the table the font already has its new state.
    if (self->removeActiveDownload(url)) self->finishLoading();
    // The window's last reference may be this one: it goes on the main queue.
    plat::DispatchQueue::main()->async([keep = std::move(self)] {});
}

// Removes one entry per reply, so two fonts that share a URL keep the panel up until both have
// answered. Removal and the test for empty are one block on the queue; apart, two replies could
// both see the list run empty.
bool FontsViewController::removeActiveDownload(const plat::URL& url) {
    bool empty = false;
    queue->sync([&] {
        auto it = std::find_if(activeUrls_.begin(), activeUrls_.end(), [&](const ActiveDownload& d) { return d.url == url; });
        if (it != activeUrls_.end()) activeUrls_.erase(it);
        empty = activeUrls_.empty();
    });
    return empty;
}

// Returns a copy made on the queue, so the caller can go through it while replies go on removing
// entries.
std::vector<FontsViewController::ActiveDownload> FontsViewController::activeDownloads() const {
    std::vector<ActiveDownload> copy;
    queue->sync([&] { copy = activeUrls_; });
    return copy;
}

void FontsViewController::finishLoading() {
    std::weak_ptr<FontsViewController> weak = std::static_pointer_cast<FontsViewController>(shared_from_this());
    // The views may be touched only on the main queue, and by the time the block runs the window
    // may be gone, hence the weak reference.
    plat::DispatchQueue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto spinner = self->loadingIndicator.lock()) spinner->stopAnimation();
        if (auto v = self->importView.lock()) v->setHidden(false);
        if (auto v = self->loadingView.lock()) v->setHidden(true);
        if (auto table = self->fontsTableView.lock()) table->reloadData();
    });
}

// --- import and closing -------------------------------------------------------------------------

void FontsViewController::actionImport(const plat::ObjectPtr&) { importFonts(); }

// Imports the checked fonts into the chosen group and reports through an alert or the callback.
// Without fonts or without a group it returns before the service is called and leaves the window
// open for another choice.
void FontsViewController::importFonts() {
    std::vector<FontItemPtr> chosen;
    std::string names;
    for (const auto& font : dataSource) {
        if (!font || font->isChecked == 0) continue;
        chosen.push_back(font);
        names += (names.empty() ? "" : ", ") + font->getFontWholeName();
    }
    plat::log("selectedFonts:(" + names + ")");
    if (chosen.empty()) {
        ORVAlertService::showAlert(std::nullopt, "Please choose fonts.", nullptr, plat::AlertStyle::Informational,
                                   {"OK"}, true, {});
        return;
    }
    auto group = outlineDataSource ? outlineDataSource->selectedGroup : nullptr;
    if (!group) {
        ORVAlertService::showAlert("Import fonts", "Please select a group in the project tree", nullptr,
                                   plat::AlertStyle::Critical, {"OK"}, true, [](long) {});
        return;
    }
    std::vector<XCTargetPtr> targets;
    // Only the ticked targets receive the fonts, although the statuses are measured against all of
    // the project's targets.
    if (targetsDataSource) targets.assign(targetsDataSource->selectedTargets.begin(), targetsDataSource->selectedTargets.end());
    std::optional<plat::Error> failure;
    std::vector<FontItemPtr> notAdded;
    std::vector<std::string> skipped;
    // What the alert says under "Import error!": the file and the reason.
    std::string reason;
    // Errors become values here, so that a single alert below serves both kinds. With a path in
    // the error, the reason names the font file that is missing.
    try {
        notAdded = MireloImportService::importFonts(chosen, *group, targets, &skipped);
    } catch (const MireloImportServiceError& e) {
        failure = e.error();
        reason = e.path() ? *e.path() + ": the font's file is not there" : "The group's project is no longer open";
    } catch (const plat::Exception& e) {
        failure = e.error();
        reason = e.error().description;
    }
    std::weak_ptr<FontsViewController> weak = std::static_pointer_cast<FontsViewController>(shared_from_this());
    if (failure) {
        // The file and the reason (a refused import changed nothing), or the file left as it is.
        const std::string text = reason.empty() ? "Import error!" : "Import error!\n" + reason;
        ORVAlertService::showAlert("Import fonts", text, nullptr, plat::AlertStyle::Critical, {"OK"}, true,
                                   [weak, error = *failure](long) {
                                       auto self = weak.lock();
                                       if (!self) return;
                                       // The window closes only once the alert is answered. The
                                       // strong reference taken above keeps the controller alive
                                       // through close, as trackUsage is read after it.
                                       self->close({FontsImportResult::Failed{error}});
                                       if (self->trackUsage) self->trackUsage(kMergedFontsUsageEvent);
                                       plat::reporting::AnalyticsClient::shared().track(kMergeFontsAnalyticsEvent);
                                   });
        return;
    }
    // A partial import still ends as a success for the fonts that went in. A file reported in
    // skipped alone leaves the chosen fonts as they are.
    if (!notAdded.empty() || !skipped.empty()) {
        // The fonts whose file name was taken in the group's folder by another file are not
        // imported; a file written without what its form could not keep is said too.
        std::string names;
        for (const auto& font : notAdded) names += (names.empty() ? "" : ", ") + font->getFontWholeName();
        std::string text = "Import error!";
        if (!names.empty()) text += "\nNot imported: " + names;
        for (const auto& reason : skipped) text += "\n" + reason;
        // Compared by pointer: the service hands back the same font objects it was given. With all
        // fonts refused, the list ends up empty and the result names none.
        std::erase_if(chosen, [&](const FontItemPtr& font) {
            return std::find(notAdded.begin(), notAdded.end(), font) != notAdded.end();
        });
        ORVAlertService::showAlert("Import fonts", text, nullptr,
                                   plat::AlertStyle::Critical, {"OK"}, true, [weak, chosen](long) {
                                       if (auto self = weak.lock()) self->importSucceeded(chosen);
                                   });
        return;
    }
    // A waiting caller gets the result at once, without the "Done!" alert. The alerts hold a copy
    // of the chosen fonts, since this method has returned when they are answered.
    if (closeCallback) return importSucceeded(chosen);
    ORVAlertService::showAlert("Import fonts", "Done!", nullptr, plat::AlertStyle::Informational, {"OK"}, true,
                               [weak, chosen](long) {
                                   if (auto self = weak.lock()) self->importSucceeded(chosen);
                               });
}

void FontsViewController::importSucceeded(const std::vector<FontItemPtr>& chosen) {
    FontsImportResult::Imported imported;
    // The reported name is the PostScript name, else the original name, else "Unknown".
    for (const auto& font : chosen)
        imported.fonts.push_back(font->postScriptName.value_or(font->originalName.value_or("Unknown")));
    // Only a folder is a destination: a group whose path holds something else on disk has none.
    auto group = outlineDataSource ? outlineDataSource->selectedGroup : nullptr;
    // The destination is read before close, while the window's group choice is still in place. It
    // stays empty when there is no group, no path, or nothing on disk there.
    auto folder = group ? fullPath(*group) : std::nullopt;
    bool isFolder = false;
    imported.destination = folder && plat::fs::exists(*folder, &isFolder) && isFolder ? *folder : "";
    close({std::move(imported)});
    if (trackUsage) trackUsage(kMergedFontsUsageEvent);
    plat::reporting::AnalyticsClient::shared().track(kMergeFontsAnalyticsEvent);
}

void FontsViewController::close(const FontsImportResult& result) {
    closeImportWindow(*this, windowObserver, closeCallback, result);
}

// Cancels the data tasks, the only kind this controller starts, and closes without waiting for
// them. The closure captures nothing, so it may run after the controller is gone. A cancelled task
// still replies, with an error, and goes through downloadFinished as a failure.
void FontsViewController::cancelTasksAndClose(FontsImportResult result) {
    urlSession->getTasks([](std::vector<std::shared_ptr<plat::URLSessionDataTask>> data,
                            std::vector<std::shared_ptr<plat::URLSessionDownloadTask>>) {
        for (const auto& task : data) task->cancel();
    });
    close(result);
}

void FontsViewController::actionCancel(const plat::ObjectPtr&) { cancelTasksAndClose({FontsImportResult::Cancelled{}}); }
void FontsViewController::actionCancelLoading(const plat::ObjectPtr&) {
    cancelTasksAndClose({FontsImportResult::Cancelled{}});
}
// Differs from Cancel only in the result, so that the caller can tell a step passed over from one
// called off.
void FontsViewController::actionSkip(const plat::ObjectPtr&) { cancelTasksAndClose({FontsImportResult::Skipped{}}); }

void FontsViewController::viewWillDisappear() {
    plat::ViewController::viewWillDisappear();
    // Covers a window that goes away while the caller is still waiting, for instance by its title
    // bar's close button. The callback is taken out and cleared before it is called, so a second
    // closing set off from within it finds nothing left to call.
    auto callback = std::move(closeCallback);
    closeCallback = nullptr;
    if (callback) callback({FontsImportResult::Cancelled{}});
}

}  // namespace mirelo
