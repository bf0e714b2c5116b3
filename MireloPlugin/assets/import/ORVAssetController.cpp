/*
 * Pairs the assets of a design with the image sets of an Xcode asset catalog, shows the pairs as
 * table rows and writes the ticked ones into the catalog. Opening goes through show, which clears
 * the former state, loads the design's assets, then loads catalogs, settings and rows in that
 * order before the window runs. refresh rebuilds the rows from localAssets, remoteAssets, format
 * and destination, so the actions that change one of these end in it. The tick of a row lives in
 * its local asset, where the cells, the "Select all" box and the import meet. The outcome goes to
 * closeCallback as imported, skipped or cancelled.
 */
#include "assets/import/ORVAssetController.h"

#include <algorithm>

#include "Marionet/ActionBudget.h"
#include "assets/import/AssetMatching.h"
#include "assets/import/AssetLoading.h"
#include "assets/import/ImportWindowRunner.h"
#include "common/ORVAlertService.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "inspector/InspectorFonts.h"
#include "realtime/tracking/TrackerService.h"
#include "reporting/Reporting.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "utilities/AppIdentity.h"

namespace mirelo {

namespace {

constexpr double kAssetWindowWidth = 640, kAssetWindowHeight = 560;
constexpr const char* kMergedAssetsUsageEvent = "merged-assets-xc";
constexpr const char* kMergeAssetsAnalyticsEvent = "MergeAssets";
constexpr const char* kImportAssetsTitle = "Import assets";

// The project id -> catalog path memory of the window, for the life of the process.
std::map<std::string, std::string>& catalogMemory() {
    // A static inside the function is built at the first call, so the map is ready whatever the
    // order in which other globals are set up. refresh writes it, and rememberedCatalog reads it
    // when a window opens again for the same project.
    static std::map<std::string, std::string> memory;
    return memory;
}

// Gives the last part of a path as a catalog's display name. "/a/Media.xcassets/" first loses its
// closing slash, then the text after the last slash, "Media.xcassets", is returned. A path without
// a slash comes back whole.
std::string catalogFolderName(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool assetPathEndsWith(const std::string& text, const std::string& suffix) {
    // The length test has to come first: with a text shorter than the suffix the unsigned
    // subtraction would wrap round to a huge position. The comparison is case-sensitive.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void alertOK(const std::optional<std::string>& title, const std::string& text, plat::AlertStyle style, bool asSheet,
             std::function<void(long)> completion = {}) {
    ORVAlertService::showAlert(title, text, nullptr, style, {"OK"}, asSheet, std::move(completion));
}

std::shared_ptr<plat::Button> assetSwitch(const std::string& title, plat::Rect frame) {
    auto box = std::make_shared<plat::Button>(frame, title);
    box->setButtonType(plat::ButtonType::Switch);
    return box;
}

// The comma expression runs the registration while the globals are being set up and leaves true as
// the value. The constructor mentions the constant so that it counts as used.
const bool gAssetSceneRegistered = (ORVAssetController::registerInStoryboard(), true);

}  // namespace

// Maps the segment's index to a format, so the order here must match the labels set in loadView: 0
// is PNG, 1 is PDF. Other values, such as the -1 that changeFormatAction passes when the control
// is gone, give nothing, and the current format stays.
std::optional<AssetFormat> assetFormatFromRaw(long raw) {
    if (raw == 0) return AssetFormat::png;
    if (raw == 1) return AssetFormat::pdf;
    return std::nullopt;
}

std::optional<AssetDestination> assetDestinationFromRaw(long raw) {
    if (raw == 0) return AssetDestination::local;
    if (raw == 1) return AssetDestination::all;
    return std::nullopt;
}

void ORVAssetController::registerInStoryboard() {
    plat::Storyboard::registerController(kAssetStoryboard, kAssetIdentifier,
                                         [] { return std::make_shared<ORVAssetController>(); });
}

// The default usage reporter goes to the shared tracker. It is held as a replaceable function;
// finishImport tests it before the call, so an empty one turns this report off.
ORVAssetController::ORVAssetController()
    : trackUsage([](const std::string& event, const std::optional<std::string>& bundleId) {
          TrackerService::shared().track(event, std::nullopt, bundleId);
      }) {
    (void)gAssetSceneRegistered;
}

ORVAssetController::~ORVAssetController() { removeWindowObserver(); }

std::shared_ptr<ORVAssetController> ORVAssetController::self() {
    return std::static_pointer_cast<ORVAssetController>(plat::ViewController::self());
}

std::optional<std::string> ORVAssetController::rememberedCatalog(const std::string& projectId) {
    auto it = catalogMemory().find(projectId);
    if (it == catalogMemory().end()) return std::nullopt;
    return it->second;
}

std::string ORVAssetController::bundleId() const {
    return bundleItem ? bundleItem->id.get().value_or("") : std::string();
}

// ---- the window's view -------------------------------------------------------------------------

void ORVAssetController::loadView() {
    const double w = kAssetWindowWidth, h = kAssetWindowHeight, m = kImportWindowMargin;
    auto me = self();
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, w, h));
    root->setFlipped(true);

    // The rows of choices keep their frames: 20 points from the edges, controls at the sizes their
    // titles ask for.
    auto catalogLabel = plat::TextField::label("Asset catalog:", plat::Rect(m, 22, 0, 18));
    catalogLabel->setFrameSize(catalogLabel->fittingSize());
    auto choose = std::make_shared<plat::Button>(plat::Rect(0, 18, 0, 26), "Choose...");
    // The button is placed from its right edge, so its width must be known first. With a margin of
    // 20 and a fitting width of 90, x becomes 640 - 20 - 90 = 530.
    choose->setFrame(plat::Rect(w - m - choose->fittingSize().width, 18, choose->fittingSize().width, 26));
    choose->setTargetAction(me, &ORVAssetController::actionChoose);
    const double popUpX = catalogLabel->frame().maxX() + 8;
    // The pop-up takes the room left between its neighbours, 8 points after the label and 12
    // before the button. With the label ending at 110 and the button starting at 530, it starts at
    // 118 and is 530 - 12 - 118 = 400 wide.
    auto popUp = std::make_shared<plat::PopUpButton>(plat::Rect(popUpX, 18, choose->frame().minX() - 12 - popUpX, 26));
    popUp->setTargetAction(me, &ORVAssetController::comboBoxSelectionDidChange);

    const double secondRow = 56;
    auto segments = std::make_shared<plat::SegmentedControl>(plat::Rect(m, secondRow, 120, 24));
    segments->setSegmentCount(2);
    segments->setLabel("PNG", 0);
    segments->setLabel("PDF", 1);
    segments->setSelectedSegment(0);
    segments->setTargetAction(me, &ORVAssetController::changeFormatAction);
    auto sizes = std::make_shared<plat::View>(plat::Rect(m + 136, secondRow, 240, 24));
    sizes->setFlipped(true);
    auto sizesText = plat::TextField::label("Sizes:", plat::Rect(0, 3, 0, 18));
    sizesText->setFrameSize(sizesText->fittingSize());
    sizes->addSubview(sizesText);
    std::shared_ptr<plat::Button> scaleBoxes[3];
    double x = sizesText->frame().maxX() + 12;
    for (int i = 0; i < 3; ++i) {
        // Index i makes the box titled i + 1, so scaleBoxes[0] is "1x"; the assignments at the end
        // of this method rely on that. Each box is sized to its title before the next one's x is
        // worked out, 16 points after its right edge.
        scaleBoxes[i] = assetSwitch(std::to_string(i + 1) + "x", plat::Rect(x, 1, 0, 22));
        scaleBoxes[i]->setFrameSize(scaleBoxes[i]->fittingSize());
        x = scaleBoxes[i]->frame().maxX() + 16;
        scaleBoxes[i]->setTargetAction(me, &ORVAssetController::sizeAction);
        sizes->addSubview(scaleBoxes[i]);
    }
    auto showAll = assetSwitch("Show all catalog assets", plat::Rect(0, secondRow + 1, 0, 22));
    showAll->setFrame(plat::Rect(w - m - showAll->fittingSize().width, secondRow + 1, showAll->fittingSize().width, 22));
    showAll->setTargetAction(me, &ORVAssetController::showAllAction);
    auto importAll = assetSwitch("Select all", plat::Rect(m, 92, 0, 22));
    importAll->setFrameSize(importAll->fittingSize());
    // updateImportState shows the mixed state when a part of the rows is ticked.
    importAll->setAllowsMixedState(true);
    importAll->setTargetAction(me, &ORVAssetController::selectAllAction);

    const double tableTop = 122;
    auto scroll = std::make_shared<plat::ScrollView>(plat::Rect(m, tableTop, w - 2 * m, h - tableTop - 60));
    auto table = std::make_shared<plat::TableView>(plat::Rect(0, 0, w - 2 * m, 0));
    auto projectColumn = std::make_shared<plat::TableColumn>(kProjectColumn);
    projectColumn->setTitle("Project");
    // Two equal columns share the table's width less 6 points: with a margin of 20 that is (640 -
    // 40 - 6) / 2 = 297 each. The cells are built to the same width further down, so the two
    // formulas must change together.
    projectColumn->setWidth((w - 2 * m - 6) / 2);
    auto designColumn = std::make_shared<plat::TableColumn>(kDesignColumn);
    designColumn->setTitle("Design");
    designColumn->setWidth((w - 2 * m - 6) / 2);
    table->addTableColumn(projectColumn);
    table->addTableColumn(designColumn);
    const double cellWidth = (w - 2 * m - 6) / 2;
    // The width is captured by value because the factory runs later, when viewFor asks for a cell,
    // and by then this method's locals are gone.
    table->registerViewFactory(ORVAssetDesignCellView::kIdentifier, [cellWidth] {
        return std::make_shared<ORVAssetDesignCellView>(plat::Rect(0, 0, cellWidth, kRowHeight));
    });
    table->registerViewFactory(ORVAssetProjectCellView::kIdentifier, [cellWidth] {
        return std::make_shared<ORVAssetProjectCellView>(plat::Rect(0, 0, cellWidth, kRowHeight));
    });
    table->setDataSource(me);
    table->setDelegate(me);
    scroll->setDocumentView(table);

    // The warning panel with its text over it, in the room the table's bottom indent leaves.
    const double warningHeight = kWarningTableIndent - 2 * kTableIndent;
    // The panel's height is the wide indent less two narrow ones, so with the wide indent in force
    // one kTableIndent stays free between table and panel and another between panel and buttons.
    // It starts hidden, like its text.
    auto warning = std::make_shared<ORVAssetWarningView>(plat::Rect(m, 0, w - 2 * m, warningHeight));
    warning->setHidden(true);
    auto warningText = plat::TextField::label(
        "Some image sets of the catalog differ from the design's assets of the same name: importing replaces them.",
        plat::Rect(12, (warningHeight - 34) / 2, w - 2 * m - 24, 34));
    warningText->setLineBreakMode(plat::LineBreakMode::WordWrapping);
    warningText->setDrawsBackground(false);
    warningText->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
    warningText->setHidden(true);
    warning->addSubview(warningText);

    for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{catalogLabel, popUp, choose, segments, sizes, showAll,
                                                             importAll, scroll, warning})
        root->addSubview(v);
    auto importButton = std::make_shared<plat::Button>(plat::Rect(), "Import");
    // Return triggers Import, and the escape character below triggers Cancel.
    importButton->setKeyEquivalent("\r");
    importButton->setTargetAction(me, &ORVAssetController::importAction);
    auto cancel = std::make_shared<plat::Button>(plat::Rect(), "Cancel");
    cancel->setKeyEquivalent("\x1b");
    cancel->setTargetAction(me, &ORVAssetController::cancelAction);
    auto skip = std::make_shared<plat::Button>(plat::Rect(), "Skip");
    skip->setTargetAction(me, &ORVAssetController::skipAction);
    auto cancelConstraint = layOutImportButtons(*root, skip, cancel, importButton);

    // The table spans the window above the buttons, the indent under it; the warning panel lies
    // just over the buttons.
    using A = plat::LayoutAttribute;
    constexpr auto eq = plat::LayoutRelation::Equal;
    // Kept in a variable of its own because its constant is the one part of this layout that
    // changes later: setTableBottomIndent widens it to make room for the warning panel and narrows
    // it again.
    auto bottomIndent = plat::LayoutConstraint::make(importButton, A::Top, eq, scroll, A::Bottom, 1, kTableIndent);
    for (const plat::ViewPtr& v : {plat::ViewPtr(scroll), plat::ViewPtr(warning)}) {
        // Without this, the constraints derived from the view's initial frame would compete with
        // the ones added here. The controls above the table keep their frames and do not need it.
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addConstraints({plat::LayoutConstraint::make(v, A::Leading, eq, root, A::Leading, 1, m),
                              plat::LayoutConstraint::make(root, A::Trailing, eq, v, A::Trailing, 1, m)});
    }
    root->addConstraints({
        plat::LayoutConstraint::make(scroll, A::Top, eq, root, A::Top, 1, tableTop),
        bottomIndent,
        plat::LayoutConstraint::make(importButton, A::Top, eq, warning, A::Bottom, 1, kTableIndent),
        plat::LayoutConstraint::make(warning, A::Height, eq, nullptr, A::NotAnAttribute, 1, warningHeight),
    });
    setView(root);

    // The root view now owns the controls, and the members that the other methods read through
    // lock() do not keep them alive. That is why those methods test each control before using it.
    assetCatalogLabel = catalogLabel;
    catalogsButton = popUp;
    chooseCatalogButton = choose;
    chooseButton = choose;
    formatControl = segments;
    sizeView = sizes;
    sizesLabel = sizesText;
    size1xButton = scaleBoxes[0];
    size2xButton = scaleBoxes[1];
    size3xButton = scaleBoxes[2];
    showAllButton = showAll;
    importAllButton = importAll;
    assetScrollView = scroll;
    assetTableView = table;
    assetProjectColumn = projectColumn;
    assetDesignColumn = designColumn;
    warningView = warning;
    warningLabel = warningText;
    this->importButton = importButton;
    cancelButton = cancel;
    skipButton = skip;
    cancelButtonConstraint = cancelConstraint;
    tableBottomIndent = bottomIndent;
}

void ORVAssetController::viewDidLoad() {
    plat::ViewController::viewDidLoad();
    // The table's header cells have no font of their own here: the columns keep only titles.
    const auto font = inspectorMediumFont();
    if (auto label = warningLabel.lock()) label->setFont(font);
    if (auto control = formatControl.lock()) control->setFont(font);
}

void ORVAssetController::viewWillDisappear() {
    plat::ViewController::viewWillDisappear();
    // The callback is taken out and the member cleared before the call, so it cannot run a second
    // time if it closes or reopens the window itself. The explicit nullptr is needed because a
    // moved-from std::function is not guaranteed to be empty. A view that disappears with the
    // callback still set counts as cancelled.
    auto callback = std::move(closeCallback);
    closeCallback = nullptr;
    if (callback) callback({AssetsImportResult::Cancelled{}});
}

// ---- catalogs ----------------------------------------------------------------------------------

void ORVAssetController::setCatalogs(std::vector<ORVXCAssetCatalogPtr> list) {
    // The pop-up's items are rebuilt in the order of catalogs_, and comboBoxSelectionDidChange
    // uses the item's index directly as an index into that list. Changing one without the other
    // would load the wrong catalog.
    catalogs_ = std::move(list);
    if (auto button = catalogsButton.lock()) {
        button->removeAllItems();
        for (const auto& catalog : catalogs_) button->addItem(catalog->name);
    }
}

void ORVAssetController::appendCatalog(const ORVXCAssetCatalogPtr& catalog) {
    // Works on a copy and hands it to setCatalogs, so that list and pop-up are rebuilt together.
    // The rebuild empties the menu first, so the callers select a catalog afterwards.
    auto list = catalogs_;
    list.push_back(catalog);
    setCatalogs(std::move(list));
}

// Takes over the catalog's image sets and path even when there is no pop-up to update. The entry
// is found with isEqual and not by pointer, as actionChoose passes a newly made object that may
// equal a listed one. The rows are not rebuilt here; that is left to the refresh that follows.
void ORVAssetController::selectCatalog(const ORVXCAssetCatalogPtr& catalog) {
    remoteAssets = catalog->assets;
    assetCatalogPath = catalog->path;
    auto button = catalogsButton.lock();
    if (!button) return;
    for (std::size_t i = 0; i < catalogs_.size(); ++i)
        if (catalogs_[i]->isEqual(*catalog)) return button->selectItemAt(long(i));
}

void ORVAssetController::loadCatalogs() {
    remoteAssets.clear();
    std::vector<std::string> projectPaths;
    if (ideService) {
        // Opening the window is one user action: an Xcode that does not answer costs it one
        // time-out, and the window opens without the workspace's catalogs.
        Marionet::ActionBudget action;
        projectPaths = ideService->projectPaths();
        unansweredNote_.reset();
        if (auto pid = Marionet::ActionBudget::refusedBy()) {
            Marionet::ActionBudget::sayRefusal();
            // The note is stored, not shown at once, because refresh hides the warning panel and
            // then brings the note back from here. It thus outlives a change of format or catalog,
            // and importAction shows the same text when no catalog is chosen.
            unansweredNote_ = Marionet::ActionBudget::applicationTitle(pid) +
                              " did not answer: the workspace's asset catalogs are not listed, and nothing was "
                              "imported. Choose a catalog to import into.";
        }
    }
    setCatalogs(ORVXCAssetsService::catalogs(projectPaths));
    if (auto button = chooseCatalogButton.lock()) button->setHidden(false);
    ORVXCAssetCatalogPtr chosen;
    const auto projectId = bundleItem ? bundleItem->projectId.get() : std::nullopt;
    const auto remembered = projectId ? rememberedCatalog(*projectId) : std::nullopt;
    if (remembered) {
        for (const auto& catalog : catalogs_)
            if (catalog->path == *remembered) chosen = catalog;
        if (!chosen) {
            // The remembered catalog may lie outside the workspace, for example one picked by
            // hand. If "/a/Media.xcassets" is remembered and the workspace lists just
            // "/b/Assets.xcassets", the first is read from its path and added, so the pop-up has
            // two items with the second selected.
            chosen = std::make_shared<ORVXCAssetCatalog>(catalogFolderName(*remembered), *remembered,
                                                         ORVXCAssetsService::imagesets(*remembered));
            appendCatalog(chosen);
        }
    } else if (!catalogs_.empty()) {
        chosen = catalogs_.front();
    }
    // With nothing chosen, assetCatalogPath stays unset as show left it. The import then asks for
    // a catalog, and refresh drops the project's entry from the memory.
    if (chosen) selectCatalog(chosen);
}

void ORVAssetController::comboBoxSelectionDidChange(const plat::ObjectPtr&) {
    auto button = catalogsButton.lock();
    const long index = button ? button->indexOfSelectedItem() : -1;
    // The negative test precedes the cast, since -1 as an unsigned number would be huge. It covers
    // both a missing pop-up and a pop-up without a selection.
    if (index < 0 || std::size_t(index) >= catalogs_.size()) return;
    remoteAssets = catalogs_[std::size_t(index)]->assets;
    assetCatalogPath = catalogs_[std::size_t(index)]->path;
    refresh();
}

void ORVAssetController::actionChoose(const plat::ObjectPtr&) {
    auto panel = std::make_shared<plat::OpenPanel>();
    panel->canChooseDirectories = true;
    panel->canChooseFiles = false;
    panel->canCreateDirectories = false;
    panel->allowsMultipleSelection = false;
    // The answer to a sheet may come after the controller has gone, so the handler holds it weakly
    // and does nothing then. The panel is captured strongly, as the handler reads the chosen path
    // from it.
    std::weak_ptr<ORVAssetController> weak = self();
    auto chosen = [weak, panel](long response) {
        auto me = weak.lock();
        if (!me || response != plat::ModalResponse::OK || panel->urls().empty()) return;
        const std::string path = panel->urls().front();
        // The panel accepts folders of any kind, so the extension is checked once one has been
        // picked.
        if (!assetPathEndsWith(path, ".xcassets")) {
            alertOK(std::nullopt, "Unsupported file type. Please choose asset catalog.",
                    plat::AlertStyle::Informational, false);
            return;
        }
        me->assetCatalogPath = path;
        auto catalog =
            std::make_shared<ORVXCAssetCatalog>(catalogFolderName(path), path, ORVXCAssetsService::imagesets(path));
        const bool listed = std::any_of(me->catalogs_.begin(), me->catalogs_.end(),
                                        [&](const ORVXCAssetCatalogPtr& c) { return c->isEqual(*catalog); });
        // An equal catalog is not listed twice. The image sets used are the ones just read from
        // disk in either case, because selectCatalog takes them from the new object.
        if (!listed) me->appendCatalog(catalog);
        me->selectCatalog(catalog);
        me->refresh();
    };
    auto& app = plat::Application::shared();
    auto host = app.mainWindow();
    // Inside Xcode the sheet belongs on the workspace window, recognised by its class name;
    // elsewhere it goes on this controller's own window. The isViewLoaded test keeps the lookup
    // from loading the view. If there is no host, or it already carries a sheet, the panel runs
    // modally and its response goes through the same handler.
    if (!host || host->className() != "IDEWorkspaceWindow") host = isViewLoaded() ? view()->window() : nullptr;
    if (host && !host->attachedSheet())
        panel->beginSheetModal(host, chosen);
    else
        chosen(panel->runModal());
}

// ---- rows --------------------------------------------------------------------------------------

bool ORVAssetController::isForced(const ORVAssetLocal& asset) const {
    return std::any_of(forceImportAssets.begin(), forceImportAssets.end(),
                       [&](const ORVAssetLocalPtr& forced) { return forced && forced->isEqual(asset); });
}

// Returns the proposed name unless a different asset of the design already has it: "icon" becomes
// "icon-1" if another asset is called "icon". The asset itself is left out of the comparison, so
// keeping its present name is no clash.
std::string ORVAssetController::uniqueAssetName(const ORVAssetLocal& asset, const std::string& proposed) const {
    for (const auto& other : localAssets)
        if (other && !other->isEqual(asset) && other->name == proposed) return proposed + "-1";
    return proposed;
}

void ORVAssetController::reloadAssets() {
    // One name whatever its Unicode form, paired through a table (thousands of assets each side).
    auto rows = pairAssets(localAssets, remoteAssets);
    // The full pairing is kept before rows are dropped. With design assets a and b and catalog
    // sets b and c, the pairs are a, b and c; the local destination then removes c, which has no
    // design asset.
    assetItems = rows;
    if (destination == AssetDestination::local)
        std::erase_if(rows, [](const ORVAssetItemPtr& row) { return !row->localAsset; });
    assets = ORVAssetFilterService::filter(rows, format == AssetFormat::pdf, destination == AssetDestination::all);
    updateImportState();
    for (const auto& row : assets) {
        if (!row->localAsset) continue;
        // With no forced assets each design row starts ticked; with some, just those do, so
        // forcing a out of a and b leaves b unticked. The ticks change after updateImportState has
        // run above, which is why refresh calls it once more.
        row->localAsset->selected = forceImportAssets.empty() || isForced(*row->localAsset);
    }
}

void ORVAssetController::setTableBottomIndent(double indent) {
    // Changing the constant of the existing constraint moves the table's lower edge without
    // rebuilding the layout. The view is touched only if it is loaded, so that a call here does
    // not load it.
    if (auto constraint = tableBottomIndent.lock()) constraint->constant = indent;
    if (isViewLoaded()) view()->setNeedsLayout(true);
}

void ORVAssetController::refresh() {
    reloadAssets();
    // The panel is put away first and the note shown after; the other way round the note would be
    // hidden at once. The table is reloaded last because viewFor reads the assets list by row
    // number, and that list was replaced by reloadAssets.
    setTableBottomIndent(kTableIndent);
    if (auto warning = warningView.lock()) warning->setHidden(true);
    if (auto label = warningLabel.lock()) label->setHidden(true);
    showUnansweredNote();
    if (auto table = assetTableView.lock()) table->reloadData();
    if (auto scroll = assetScrollView.lock()) scroll->setHidden(assets.empty());
    updateImportState();
    const auto projectId = bundleItem ? bundleItem->projectId.get() : std::nullopt;
    if (!projectId) return;
    // What is remembered follows the current choice: a path is stored under the project, and no
    // path removes the entry. A design without a project id has returned above and leaves the
    // memory alone.
    if (assetCatalogPath)
        catalogMemory()[*projectId] = *assetCatalogPath;
    else
        catalogMemory().erase(*projectId);
}

void ORVAssetController::showUnansweredNote() {
    if (!unansweredNote_) return;
    // The wider indent goes with the visible panel, which would otherwise lie over the table's
    // lowest rows.
    setTableBottomIndent(kWarningTableIndent);
    if (auto warning = warningView.lock()) warning->setHidden(false);
    if (auto label = warningLabel.lock()) {
        label->setStringValue(*unansweredNote_);
        label->setHidden(false);
    }
}

void ORVAssetController::showWarning() {
    std::weak_ptr<ORVAssetController> weak = self();
    // Queued so that a call made while refresh is running takes effect after it; done at once, it
    // could be undone when refresh hides the panel. The controller is held weakly because the
    // window may be gone by then.
    plat::DispatchQueue::main()->async([weak] {
        auto me = weak.lock();
        if (!me) return;
        me->setTableBottomIndent(kWarningTableIndent);
        if (auto warning = me->warningView.lock()) warning->setHidden(false);
        if (auto label = me->warningLabel.lock()) label->setHidden(false);
    });
}

// Derives the "Select all" box and the Import button from the ticks. With one row ticked and
// another neither ticked nor forced, all is false and any is true: the box is mixed and the button
// enabled. Forced rows do not hold the box back from On. With no design rows the box is On and the
// button disabled.
void ORVAssetController::updateImportState() {
    bool all = true, any = false;
    for (const auto& row : assets) {
        if (!row || !row->localAsset) continue;
        const bool ticked = row->localAsset->selected;
        all = all && (ticked || isForced(*row->localAsset));
        any = any || ticked;
    }
    if (auto box = importAllButton.lock())
        box->setState(all ? plat::ControlState::On : any ? plat::ControlState::Mixed : plat::ControlState::Off);
    if (auto button = importButton.lock()) button->setEnabled(any);
}

plat::ViewPtr ORVAssetController::viewFor(plat::TableView& table, const plat::TableColumnPtr& column, long row) {
    if (row < 0 || std::size_t(row) >= assets.size() || !column) return nullptr;
    const auto& item = assets[std::size_t(row)];
    if (column->identifier() == kDesignColumn) {
        auto cell = std::dynamic_pointer_cast<ORVAssetDesignCellView>(
            table.makeView(ORVAssetDesignCellView::kIdentifier, shared_from_this()));
        // The cell is filled on each request, so one handed out again shows the right row. A row
        // found only in the catalog has no local asset, hence the test before isForced.
        if (cell) cell->show(item, self(), item->localAsset && isForced(*item->localAsset));
        return cell;
    }
    if (column->identifier() == kProjectColumn) {
        auto cell = std::dynamic_pointer_cast<ORVAssetProjectCellView>(
            table.makeView(ORVAssetProjectCellView::kIdentifier, shared_from_this()));
        if (cell) cell->show(item, self());
        return cell;
    }
    return nullptr;
}

// ---- settings ----------------------------------------------------------------------------------

void ORVAssetController::loadSettings(const std::string& id) {
    // The stored switches must be in place before refresh, which filters by format and
    // destination. The design's assets must already be loaded, as the scales on offer are worked
    // out from their files.
    assetConfigurator->load();
    const auto& config = *assetConfigurator;
    format = config.isPng ? AssetFormat::png : AssetFormat::pdf;
    if (auto sizes = sizeView.lock()) sizes->setHidden(format == AssetFormat::pdf);
    destination = config.showAll ? AssetDestination::all : AssetDestination::local;
    auto state = [](bool on) { return on ? plat::ControlState::On : plat::ControlState::Off; };
    if (auto control = formatControl.lock()) control->setSelectedSegment(config.isPng ? 0 : 1);
    if (auto box = showAllButton.lock()) box->setState(state(config.showAll));
    if (auto box = importAllButton.lock()) box->setState(state(config.importAll));
    // A scale no design asset has a file of is not offered: its box shows off and cannot be
    // ticked, and the stored switch stays as the user left it. A scale some assets lack stays on
    // offer; those assets are reported not imported.
    const std::pair<std::weak_ptr<plat::Button>, std::pair<ORVAssetScaleFormat, bool>> scales[] = {
        {size1xButton, {ORVAssetScaleFormat::png1x, config.is1x}},
        {size2xButton, {ORVAssetScaleFormat::png2x, config.is2x}},
        {size3xButton, {ORVAssetScaleFormat::png3x, config.is3x}}};
    for (const auto& [button, scale] : scales) {
        auto box = button.lock();
        if (!box) continue;
        // The captured name format is the scale of the box at hand and hides the controller's
        // member of the same name inside the lambda.
        const bool offered = std::any_of(localAssets.begin(), localAssets.end(), [&, format = scale.first](const auto& asset) {
            return asset && asset->paths.count(format);
        });
        box->setEnabled(offered);
        box->setState(state(offered && scale.second));
    }
    // Names given earlier are put back before refresh pairs the two sides. Without this, a renamed
    // asset would be looked for in the catalog under its design name.
    localAssets = ORVAssetNameConfiguration::applyNames(localAssets, id);
}

void ORVAssetController::saveSettings(const std::string& id) {
    auto notOff = [](const std::weak_ptr<plat::Button>& button) {
        auto b = button.lock();
        return b && b->state() != plat::ControlState::Off;
    };
    auto& config = *assetConfigurator;
    config.isPng = format == AssetFormat::png;
    config.showAll = notOff(showAllButton);
    auto all = importAllButton.lock();
    // A mixed box is stored as off, unlike the other switches, because it means that a part of the
    // rows is unticked.
    config.importAll = all && all->state() == plat::ControlState::On;
    // A box not on offer keeps the switch stored.
    auto chosen = [&](const std::weak_ptr<plat::Button>& button, bool stored) {
        auto b = button.lock();
        // If no asset has a 3x file, that box is disabled and shows off, yet a stored true is
        // written back as true. An enabled box stores what it shows, and a missing one counts as
        // off.
        return b && !b->isEnabled() ? stored : notOff(button);
    };
    config.is1x = chosen(size1xButton, config.is1x);
    config.is2x = chosen(size2xButton, config.is2x);
    config.is3x = chosen(size3xButton, config.is3x);
    config.save();
    ORVAssetNameConfiguration::saveNames(localAssets, id);
}

// ---- actions -----------------------------------------------------------------------------------

void ORVAssetController::changeFormatAction(const plat::ObjectPtr&) {
    auto control = formatControl.lock();
    const auto chosen = assetFormatFromRaw(control ? control->selectedSegment() : -1);
    if (!chosen) return;
    format = *chosen;
    if (auto sizes = sizeView.lock()) sizes->setHidden(format == AssetFormat::pdf);
    refresh();
}

void ORVAssetController::showAllAction(const plat::ObjectPtr&) {
    auto box = showAllButton.lock();
    if (!box || box->state() == plat::ControlState::Mixed) return;
    destination = box->state() == plat::ControlState::On ? AssetDestination::all : AssetDestination::local;
    refresh();
}

// A click needs no work here: the rows do not depend on the sizes, and importAction and
// saveSettings read the boxes when they run.
void ORVAssetController::sizeAction(const plat::ObjectPtr&) {}

void ORVAssetController::selectAllAction(const plat::ObjectPtr&) {
    auto box = importAllButton.lock();
    if (!box) return;
    // A mixed box counts as a request to tick. Forced rows are passed over and keep their state,
    // and the following update sets the box from the actual ticks.
    const bool tick = box->state() != plat::ControlState::Off;
    for (const auto& row : assets)
        if (row->localAsset && !isForced(*row->localAsset)) row->localAsset->selected = tick;
    updateImportState();
    if (auto table = assetTableView.lock()) table->reloadData();
}

void ORVAssetController::cellSelectedStateDidChange(ORVAssetDesignCellView&) { updateImportState(); }

// Cancelling discards the import, not the choices: the switches and the names given in the rows
// are still stored for the next time.
void ORVAssetController::cancelAction(const plat::ObjectPtr&) {
    close({AssetsImportResult::Cancelled{}});
    saveSettings(bundleId());
}

void ORVAssetController::skipAction(const plat::ObjectPtr&) {
    close({AssetsImportResult::Skipped{}});
    saveSettings(bundleId());
}

void ORVAssetController::importAction(const plat::ObjectPtr&) {
    if (!assetCatalogPath) {
        // Without Xcode's answer there was no catalog to choose from: the window's note says why.
        alertOK(std::nullopt, unansweredNote_.value_or("Please choose assets catalog."), plat::AlertStyle::Informational,
                true);
        return;
    }
    auto ticked = [](const std::weak_ptr<plat::Button>& button) {
        auto b = button.lock();
        return b && b->state() != plat::ControlState::Off;
    };
    std::vector<std::string> problems;
    const auto written = ORVAssetImportService::importAssets(assets, *assetCatalogPath, format, ticked(size1xButton),
                                                             ticked(size2xButton), ticked(size3xButton), &problems);
    // The library and the coordinator look the written sets up under the names given here.
    ORVAssetNameConfiguration::saveNames(localAssets, bundleId());
    // Each written name answers for one row: a second asset of a name already written was skipped.
    std::string notWritten;
    // A copy is used up so that duplicates show. With two ticked rows named "icon" and one "icon"
    // written, the first row consumes the entry and the second is reported as not imported. The
    // untouched list is what the result carries.
    auto unanswered = written;
    for (const auto& row : assets) {
        if (!row->localAsset || !row->localAsset->selected) continue;
        auto at = std::find(unanswered.begin(), unanswered.end(), row->localAsset->name);
        if (at != unanswered.end()) unanswered.erase(at);
        else notWritten += (notWritten.empty() ? "" : ", ") + row->localAsset->name;
    }
    std::weak_ptr<ORVAssetController> weak = self();
    // The alert may be answered after this method has returned, so the handler keeps its own copy
    // of the names and a weak hold on the controller. It also follows the error alert: a partly
    // failed import is still reported as imported, with the names that were written.
    auto finish = [weak, written](long) {
        if (auto me = weak.lock()) me->finishImport(written);
    };
    if (!notWritten.empty() || !problems.empty()) {
        std::string text = "Import error!";
        if (!notWritten.empty()) text += "\nNot imported: " + notWritten;
        for (const auto& problem : problems) text += "\n" + problem;
        alertOK(kImportAssetsTitle, text, plat::AlertStyle::Critical, true, finish);
        return;
    }
    // An opener waiting for the result gets it straight away, without the "Done!" alert in
    // between.
    if (closeCallback) return finishImport(written);
    alertOK(kImportAssetsTitle, "Done!", plat::AlertStyle::Informational, true, finish);
}

void ORVAssetController::finishImport(const std::vector<std::string>& written) {
    close({AssetsImportResult::Imported{written, assetCatalogPath.value_or(""), format}});
    if (trackUsage) trackUsage(kMergedAssetsUsageEvent, bundleItem ? bundleItem->id.get() : std::nullopt);
    plat::reporting::AnalyticsClient::shared().track(kMergeAssetsAnalyticsEvent);
}

// ---- showing and closing -----------------------------------------------------------------------

void ORVAssetController::show(const MireloBundleItemPtr& design, const std::vector<LayerPtr>& layers) {
    std::vector<ORVAssetLocalPtr> forced;
    // A record needs the design, so without one the list stays empty and the overload below shows
    // the alert. Null layers are skipped.
    if (design)
        for (const auto& layer : layers)
            if (layer) forced.push_back(std::make_shared<ORVAssetLocal>(layer, *design));
    show(design, forced);
}

void ORVAssetController::show(const MireloBundleItemPtr& design, const std::vector<ORVAssetLocalPtr>& forced) {
    // The view comes first because the steps below reach the controls through weak members, which
    // are empty until loadView has set them.
    loadViewIfNeeded();
    if (window_ && window_->isVisible()) close({AssetsImportResult::Cancelled{}});
    assetCatalogPath.reset();
    setCatalogs({});
    localAssets.clear();
    remoteAssets.clear();
    assets.clear();
    updateImportState();
    // Tested after the reset, so a refused opening leaves no rows or catalogs of the former design
    // behind and Import is disabled.
    if (!design) {
        alertOK(std::nullopt, "Please open a design to import assets.", plat::AlertStyle::Informational, true);
        return;
    }
    bundleItem = design;
    if (rootLayer) localAssets = ORVAssetLoaderService::loadAssets(rootLayer, *bundleItem);
    if (localAssets.empty()) {
        alertOK(std::nullopt, "There are no assets in this design", plat::AlertStyle::Informational, true);
        return;
    }
    forceImportAssets = forced;
    // The rows hold the opener's own records of the forced assets, so that a name given here is
    // the name the opener reads when the window has imported.
    // Each takes the place of one row's record (layers without an identifier count as equal).
    auto isForcedRecord = [&](const ORVAssetLocalPtr& local) {
        // std::find compares the pointers here, so this asks whether the row already holds one of
        // the opener's own records, not merely an equal one.
        return std::find(forced.begin(), forced.end(), local) != forced.end();
    };
    for (const auto& asset : forced) {
        if (!asset) continue;
        // Take two forced records without identifiers and two rows equal to both. The first record
        // replaces row one; for the second, row one is passed over as already taken, and row two
        // is replaced. A forced record with no equal row is not added.
        auto match = std::find_if(localAssets.begin(), localAssets.end(), [&](const ORVAssetLocalPtr& local) {
            return local && !isForcedRecord(local) && local->isEqual(*asset);
        });
        if (match != localAssets.end()) *match = asset;
    }
    if (auto skip = skipButton.lock()) skip->setHidden(!closeCallback);
    // The Skip button appears when an opener waits for the result, so closeCallback must be set
    // before show. The constant then grows from 12 to 102, giving 90 points of room for Skip.
    if (auto constraint = cancelButtonConstraint.lock()) constraint->constant = closeCallback ? 102.0 : 12.0;
    // loadCatalogs needs bundleItem for the project id, and refresh needs the catalog and the
    // settings, so these calls keep their order. The window comes last, with its rows ready.
    loadCatalogs();
    loadSettings(bundleId());
    refresh();
    presentWindow();
}

void ORVAssetController::presentWindow() {
    auto frame = view()->frame();
    window_ = std::make_shared<plat::Window>(plat::Rect(0, 0, frame.width(), frame.height()),
                                             plat::WindowStyle::Titled | plat::WindowStyle::Closable);
    window_->setContentViewController(self());
    window_->setIdentifier(std::string(kReverseDomainPrefix) + ".AssetController");
    window_->setTitle(kWindowTitle);
    std::weak_ptr<ORVAssetController> weak = self();
    // The handler holds the controller weakly because the destructor removes this observer; a
    // strong hold could keep the destructor from running.
    runImportWindow(window_, windowObserver, [weak] {
        if (auto me = weak.lock()) me->removeWindowObserver();
    });
    // The window holds this controller as its content: kept once closed, each would keep the
    // other, and every window the coordinator makes would stay in memory with its rows.
    window_.reset();
}

void ORVAssetController::removeWindowObserver() { forgetImportWindowObserver(windowObserver); }

// Cancel, Skip, a finished import and a repeated show come through here, so the window, its
// observer and the opener's callback are dealt with in one place.
void ORVAssetController::close(const AssetsImportResult& result) {
    closeImportWindow(*this, windowObserver, closeCallback, result);
}

}  // namespace mirelo
