/*
 * Builds the summary page in code, fills it from a project and passes on its button presses. One
 * loader is registered under the nib's name and serves two calls: without an owner it makes the
 * controller, and with the controller as owner it builds the view and sets the controller's weak
 * outlets. update() replaces the two item vectors and reloads the tables, which read those vectors
 * row by row. Headings and button visibility are set in update(), so it has to run once the view
 * is loaded for them to show.
 */
#include "assets/library/ProjectSummaryViewController.h"

#include "assets/fonts/FontsViewController.h"
#include "browser/ProjectSummaryPalette.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "model/ModelRuntime.h"
#include "model/RGBAColorModel.h"
#include "runtime/Runtime.h"
#include "snippets/ColorExtensionViewController.h"
#include "ui/Containers.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

// With these sizes a column is (600 - 3 * 16) / 2 = 276 wide and 570 - 2 * 16 = 538 high. The left
// one starts at x 16 and the right one at 2 * 16 + 276 = 308, which leaves 16 points free at both
// sides and between them.
constexpr double kSummaryWidth = 600, kSummaryHeight = 570;
constexpr double kSummaryHeadingHeight = 24, kSummaryButtonHeight = 28, kSummaryMargin = 16;

// The first view among a nib's top objects.
plat::ViewPtr summaryCellFromNib(const char* nib) {
    auto objects = plat::Nib::instantiate(nib, nullptr);
    if (!objects) return nullptr;
    for (const auto& object : *objects)
        if (auto view = std::dynamic_pointer_cast<plat::View>(object)) return view;
    return nullptr;
}

// One column of the summary: heading, list and import button, from the top of `frame`.
struct SummaryColumn {
    std::shared_ptr<plat::TextField> heading;
    std::shared_ptr<plat::TableView> table;
    std::shared_ptr<plat::Button> button;
};

// `sides`: the column's flexible margin (the left column's right one, the right column's left
// one), so that both columns share a wider page. Heading, list and button lie in a view of the
// column's own, so the button keeps to the column's left edge wherever the column moves.
SummaryColumn summaryColumn(plat::View& root, const plat::Rect& frame, const std::string& identifier,
                            const std::string& buttonTitle, unsigned sides) {
    namespace M = plat::AutoresizingMask;
    SummaryColumn column;
    auto area = std::make_shared<plat::View>(frame);
    area->setFlipped(true);
    area->setAutoresizingMask(M::WidthSizable | M::HeightSizable | sides);
    const double width = frame.width();
    column.heading = plat::TextField::label("", plat::Rect(0, 0, width, kSummaryHeadingHeight));
    column.heading->setFont(plat::Font::boldSystemFont(15));
    column.heading->setAutoresizingMask(M::WidthSizable);
    const double listTop = kSummaryHeadingHeight + 8;
    // The 24 leaves 8 points above the list, 8 between list and button and 8 below the button. In
    // a column 538 high the list starts at 32 and is 538 - 24 - 28 - 24 = 462 high, and the button
    // covers 502 to 530.
    const double listHeight = frame.height() - kSummaryHeadingHeight - kSummaryButtonHeight - 24;
    auto scroll = std::make_shared<plat::ScrollView>(plat::Rect(0, listTop, width, listHeight));
    scroll->setHasVerticalScroller(true);
    scroll->setAutoresizingMask(M::HeightSizable | M::WidthSizable);
    column.table = std::make_shared<plat::TableView>(plat::Rect(0, 0, width, 0));
    column.table->setAutoresizingMask(M::WidthSizable);
    auto tableColumn = std::make_shared<plat::TableColumn>(identifier);
    tableColumn->setWidth(width);
    column.table->addTableColumn(tableColumn);
    scroll->setDocumentView(column.table);
    column.button = std::make_shared<plat::Button>(
        plat::Rect(0, listTop + listHeight + 8, 140, kSummaryButtonHeight), buttonTitle);
    // The column is flipped: its top margin gives, so the button stays at the bottom.
    column.button->setAutoresizingMask(M::MinYMargin | M::MaxXMargin);
    for (const plat::ViewPtr& view :
         {plat::ViewPtr(column.heading), plat::ViewPtr(scroll), plat::ViewPtr(column.button)})
        area->addSubview(view);
    root.addSubview(area);
    return column;
}

// A colour row of the summary: the library's colour cell without its copy button (the summary
// copies nothing), so its texts reach the brand mark at the row's right edge.
plat::ViewPtr summaryColorCell() {
    auto view = summaryCellFromNib(LibraryColorCell::kNibName);
    auto cell = std::dynamic_pointer_cast<LibraryColorCell>(view);
    auto brand = cell ? cell->brandView.lock() : nullptr;
    // Without a brand mark there is nothing to measure against, so the view goes back as the nib
    // gave it, copy button included; configureColorCell hides that button when the row is filled.
    if (!brand) return view;
    if (auto copy = cell->copyButton.lock()) copy->setHidden(true);
    const double width = cell->bounds().width();
    plat::Rect mark = brand->frame();
    mark.origin.x = width - mark.width() - 8;
    brand->setFrame(mark);
    for (const auto& weak : {cell->rgbaLabel, cell->colorNameLabel})
        if (auto label = weak.lock()) {
            plat::Rect at = label->frame();
            // The label keeps its left edge and ends 6 points before the mark. In a cell 276 wide
            // with a mark 20 wide the mark moves to x 248, and a label at x 60 becomes 248 - 6 -
            // 60 = 182 wide. The limit of 0 prevents a negative width when a label starts beyond
            // the mark.
            at.size.width = std::max(0.0, mark.minX() - 6 - at.minX());
            label->setFrame(at);
        }
    return view;
}

std::vector<plat::ObjectPtr> loadProjectSummary(const plat::ObjectPtr& owner) {
    auto controller = std::dynamic_pointer_cast<ProjectSummaryViewController>(owner);
    // Made without an owner, the nib's top object is the controller itself.
    if (!owner) return {std::make_shared<ProjectSummaryViewController>()};
    // The cast gives null for a missing owner as well as for one of another class, so the missing
    // owner has to be handled before this test. An owner of another class has no outlets to fill
    // and gets no objects.
    if (!controller) return {};
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, kSummaryWidth, kSummaryHeight));
    root->setFlipped(true);
    const double half = (kSummaryWidth - 3 * kSummaryMargin) / 2;
    const double height = kSummaryHeight - 2 * kSummaryMargin;
    auto colors = summaryColumn(*root, plat::Rect(kSummaryMargin, kSummaryMargin, half, height),
                                "ColorColumn", "Import Colors", plat::AutoresizingMask::MaxXMargin);
    auto fonts = summaryColumn(*root, plat::Rect(2 * kSummaryMargin + half, kSummaryMargin, half, height),
                               "FontColumn", "Import Fonts", plat::AutoresizingMask::MinXMargin);
    for (const auto& table : {colors.table, fonts.table}) {
        table->setDataSource(std::static_pointer_cast<plat::TableViewDataSource>(controller));
        table->setDelegate(std::static_pointer_cast<plat::TableViewDelegate>(controller));
    }
    colors.button->setTargetAction(controller, &ProjectSummaryViewController::colorsButtonPressed);
    fonts.button->setTargetAction(controller, &ProjectSummaryViewController::actionImportFonts);
    controller->setView(root);
    // The outlets are weak, so the view tree under root, which the controller now holds, is what
    // keeps these views alive once the two column structs are gone.
    controller->colorsLabel = colors.heading;
    controller->projectColorsTableView = colors.table;
    controller->colorsImportButton = colors.button;
    controller->fontsLabel = fonts.heading;
    controller->projectFontsTableView = fonts.table;
    controller->fontsImportButton = fonts.button;
    return {root};
}

// The palette window as the browser's palette methods hold it.
class SummaryColorPalette final : public BrowserColorPalette {
public:
    explicit SummaryColorPalette(std::shared_ptr<ColorExtensionViewController> window)
        : window_(std::move(window)) {}
    void showWindow() override {
        window_->view();
        window_->showWindow();
    }

private:
    std::shared_ptr<ColorExtensionViewController> window_;
};

const bool gProjectSummaryNibRegistered = (ProjectSummaryViewController::registerNib(), true);

}  // namespace

void ProjectSummaryViewController::registerNib() {
    // make() and loadView() call this too, so the nib name is known even if they run before the
    // constant above is initialised. The flag keeps repeated calls from registering the loader
    // again.
    static plat::OnceFlag flag;
    plat::once(flag, [] { plat::Nib::registerNib(kNibName, loadProjectSummary); });
}

std::shared_ptr<ProjectSummaryViewController> ProjectSummaryViewController::make() {
    registerNib();
    auto objects = plat::Nib::instantiate(kNibName, nullptr);
    if (!objects || objects->empty()) return nullptr;
    return std::dynamic_pointer_cast<ProjectSummaryViewController>(objects->front());
}

void ProjectSummaryViewController::loadView() {
    registerNib();
    // Loads the nib with this controller as owner and thereby sets the table outlets that the rest
    // of the method locks. If it came later, the tables would be left without row height and cell
    // factories.
    plat::ViewController::loadView();
    auto root = view();
    root->setWantsLayer(false);
    root->setWantsLayer(true);
    root->layer()->backgroundColor = plat::Color::white();
    // The cell factories below instantiate these nibs by name when a row needs a new view, so the
    // names are registered before that.
    registerLibraryColorCellNib();
    registerLibraryFontCellNib();
    if (auto table = projectColorsTableView.lock()) {
        table->setRowHeight(kRowHeight);
        table->registerViewFactory(kColorCellIdentifier,
                                   [] { return summaryColorCell(); });
    }
    if (auto table = projectFontsTableView.lock()) {
        table->setRowHeight(kRowHeight);
        table->registerViewFactory(kFontCellIdentifier,
                                   [] { return summaryCellFromNib(LibraryFontCell::kNibName); });
    }
}

void ProjectSummaryViewController::setDelegate(const std::weak_ptr<BrowserContentController>& content) {
    // A side cast: the content controller becomes the delegate if it also implements
    // ProjectSummaryDelegate. If it does not, or is already gone, the delegate is empty and the
    // fonts button just logs.
    delegate = std::dynamic_pointer_cast<ProjectSummaryDelegate>(content.lock());
}

void ProjectSummaryViewController::update(const MireloProjectItemPtr& project) {
    // The project is held weakly but its items strongly, so the rows outlive a project that goes
    // away; configureColorCell then writes its text without one.
    currentProject = project;
    projectColors =
        project ? project->colors.get().value_or(std::vector<ColorItemPtr>{}) : std::vector<ColorItemPtr>{};
    // Ordered before the tables reload, because row numbers index these vectors directly.
    brandbookFirst(projectColors);
    projectFonts =
        project ? project->fonts.get().value_or(std::vector<FontItemPtr>{}) : std::vector<FontItemPtr>{};
    brandbookFirst(projectFonts);
    if (auto table = projectColorsTableView.lock()) table->reloadData();
    if (auto table = projectFontsTableView.lock()) table->reloadData();
    if (auto label = colorsLabel.lock()) label->setStringValue(projectColors.empty() ? "No color" : "Colors");
    if (auto label = fontsLabel.lock()) label->setStringValue(projectFonts.empty() ? "No fonts" : "Fonts");
    // The button needs both colours to import and a method that answers the selector. The selector
    // is looked up here, so a palette installed later gets its button shown at the next update.
    if (auto button = colorsImportButton.lock())
        button->setHidden(projectColors.empty() ||
                          !plat::runtime::respondsToSelector(*this, kActionImportColors));
    if (auto button = fontsImportButton.lock()) button->setHidden(projectFonts.empty());
}

long ProjectSummaryViewController::numberOfRows(plat::TableView& table) {
    if (&table == projectColorsTableView.lock().get()) return long(projectColors.size());
    if (&table == projectFontsTableView.lock().get()) return long(projectFonts.size());
    return 0;
}

plat::ViewPtr ProjectSummaryViewController::viewFor(plat::TableView& table, const plat::TableColumnPtr&,
                                                    long row) {
    // Checked before the cast, because a negative row turned into size_t would become a huge
    // index. A row past the end fails the size tests below and gives null as well.
    if (row < 0) return nullptr;
    const auto index = std::size_t(row);
    if (&table == projectColorsTableView.lock().get() && index < projectColors.size()) {
        auto view = table.makeView(kColorCellIdentifier, self());
        if (auto cell = std::dynamic_pointer_cast<LibraryColorCell>(view); cell && projectColors[index])
            configureColorCell(*cell, *projectColors[index]);
        return view;
    }
    if (&table == projectFontsTableView.lock().get() && index < projectFonts.size()) {
        auto view = table.makeView(kFontCellIdentifier, self());
        if (auto cell = std::dynamic_pointer_cast<LibraryFontCell>(view); cell && projectFonts[index])
            configureFontCell(*cell, *projectFonts[index]);
        return view;
    }
    return nullptr;
}

void ProjectSummaryViewController::configureColorCell(LibraryColorCell& cell, const ColorItem& item) {
    // A reused cell shows nothing of the colour it showed before: a text the item lacks is empty.
    std::string text;
    if (const auto& rgb = item.rgbColor) {
        if (auto project = currentProject.lock()) {
            text = project->type.get() == std::optional<std::string>("android") ? rgb->hexCode()
                                                                                : rgb->rgbaString();
        } else {
            text = "rgba(" + std::to_string(truncatedInteger(rgb->red)) + ", " +
                   std::to_string(truncatedInteger(rgb->green)) + ", " +
                   std::to_string(truncatedInteger(rgb->blue)) + ", 1)";
        }
    }
    cell.presentColor(item, text);
    if (auto copy = cell.copyButton.lock()) copy->setHidden(true);
}

// Example: the name "Open Sans" with the style "Sans Bold" gives the words Open, Sans, Sans, Bold
// and, once repeats are dropped, "Open Sans Bold". With neither name nor style the text is a lone
// space, which splits into two empty words; one is kept, so the row is empty.
std::string ProjectSummaryViewController::fontRowText(const FontItem& font) {
    const std::string text = font.originalName.value_or("") + " " + font.originalStyle.value_or("");
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t space = text.find(' '); space != std::string::npos; space = text.find(' ', start)) {
        words.push_back(text.substr(start, space - start));
        start = space + 1;
    }
    // No space follows the last word, so the loop leaves it over; without this line the end of the
    // style would be lost.
    words.push_back(text.substr(start));
    std::string joined;
    const auto kept = removingDuplicates(words);
    for (std::size_t i = 0; i < kept.size(); ++i) joined += (i ? " " : "") + kept[i];
    return joined;
}

void ProjectSummaryViewController::configureFontCell(LibraryFontCell& cell, const FontItem& font) {
    if (auto label = cell.fontLabel.lock()) label->setStringValue(fontRowText(font));
    if (auto brand = cell.brandView.lock()) brand->setHidden(!font.isBrandbook);
}

void ProjectSummaryViewController::actionImportFonts(const plat::ObjectPtr&) {
    auto owner = delegate.lock();
    // The window is null, and logged below, in three cases: no delegate, a delegate that returns
    // no window, and a window of another class.
    auto window =
        owner ? std::dynamic_pointer_cast<FontsViewController>(owner->fontsViewController()) : nullptr;
    if (!window) return plat::log(kNoFontsWindowMessage);
    auto project = currentProject.lock();
    window->show(projectFonts, project ? project->projectBrandbook.get() : nullptr, {});
}

void ProjectSummaryViewController::colorsButtonPressed(const plat::ObjectPtr& sender) {
    // The selector is added at run time, so it is looked up again before it is performed; with
    // nothing to answer it a press does nothing.
    if (plat::runtime::respondsToSelector(*this, kActionImportColors))
        plat::runtime::perform(*this, kActionImportColors, plat::Value(sender));
}

plat::Value ProjectSummaryViewController::valueForKey(const std::string& key) const {
    // The browser's palette reads the colours by name.
    if (key == "projectColors") return kv::toValue(projectColors);
    if (key == "projectFonts") return kv::toValue(projectFonts);
    return plat::ViewController::valueForKey(key);
}

void installSummaryColorPalette() {
    installProjectSummaryPalette(
        [](const std::string& nibName, const plat::Value& colors) -> std::shared_ptr<BrowserColorPalette> {
            std::vector<ColorItemPtr> items;
            // A value that is not an array leaves the list empty, and entries that are not colours
            // are skipped, so the palette may open with fewer colours than it was given, or with
            // none.
            if (const auto* list = colors.array())
                for (const auto& value : *list)
                    if (auto color = value.objectAs<ColorItem>()) items.push_back(color);
            auto window = ColorExtensionViewController::make(nibName, std::move(items));
            return window ? std::make_shared<SummaryColorPalette>(std::move(window)) : nullptr;
        });
}

}  // namespace mirelo
