// The main window's browser pages as a user sees them: the projects and a project's designs fill
// the window below its toolbar, their cells show, and tesseract reads the names from the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <boost/json.hpp>

#include "assets/library/ProjectSummaryViewController.h"
#include "browser/BundleManagerController.h"
#include "browser/BundleViews.h"
#include "browser/ProjectsListController.h"
#include "browser/SummaryChooser.h"
#include "browser/TagsViewController.h"
#include "browser/VersionViewController.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "model/ColorItem.h"
#include "model/FontItem.h"
#include "model/RGBAColorModel.h"
#include "overlays/AttachableWindow.h"
#include "overlays/XcodeOverlayWindowController.h"
#include "shell/ControlPanelController.h"
#include "shell/MireloPlugin.h"
#include "shell/tests/ContentFixture.h"
#include "testing/FileSizeLimit.h"
#include "testing/screens/ScreenPicture.h"
#include "testing/service/ArchiveRoutes.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/Event.h"
#include "ui/TableView.h"
#include "viewer/MireloCanvasController.h"
#include "viewer/PreviewPanelController.h"
#include "viewer/tests/ViewerFixtures.h"

using namespace mirelo;
using orvtest::DesktopSession;
using orvtest::ScreenPicture;
using orvtest::reads;
using orvtest::describe;

namespace {

// A signed-in window on the projects page; the service lists three projects, the first with two
// designs.
struct BrowserWindow {
    std::unique_ptr<DesktopSession> session;
    std::shared_ptr<OrveltViewController> content;
    std::shared_ptr<plat::Window> window;

    BrowserWindow() {
        session = std::make_unique<DesktopSession>(orvtest::onSystemClock());
        orvtest::useServiceAPIPath();
        if (!session->ready()) return;
        boost::json::array projects;
        const char* names[] = {"Harbour", "Lantern", "Meadow"};
        for (int i = 0; i < 3; ++i)
            projects.push_back(boost::json::object{{"id", "p" + std::to_string(i + 1)},
                                                   {"name", names[i]},
                                                   {"type", "ios"},
                                                   {"baseline", "@1x"},
                                                   {"bundlesCount", i == 0 ? 2 : 0},
                                                   {"updatedAt", "2026-01-0" + std::to_string(i + 1) + "T00:00:00.000Z"},
                                                   {"bundlesUpdatedAt", "2026-01-0" + std::to_string(i + 1) + "T00:00:00.000Z"}});
        session->projectRoutes()->setProjects(projects);
        boost::json::array designs;
        for (const char* name : {"Welcome", "Checkout"})
            designs.push_back(boost::json::object{{"id", std::string("d") + name}, {"bundle", std::string("d") + name},
                                                  {"status", "ready"}, {"name", name},
                                                  {"updatedAt", "2026-01-02T00:00:00.000Z"}});
        session->bundleRoutes()->setReply(
            "listing", "p1",
            {200, boost::json::serialize(boost::json::object{{"status", 200}, {"data", designs}})});
        session->bundleRoutes()->setReply(
            "members", "p1",
            {200, boost::json::serialize(boost::json::object{
                      {"status", 200},
                      {"data", boost::json::array{boost::json::object{{"email", DesktopSession::kUserEmail},
                                                                      {"profile", {{"name", "Demo"}}}}}}})});
        session->bundleRoutes()->setReply("metadata", "p1", {200, R"({"status":200,"data":{"metadata":{"bundles":[]}}})"});
        if (!session->signIn() || !session->openMainWindow(0)) return;
        content = orvtest::contentOf(session->plugins()[0]);
        window = content ? content->view()->window() : nullptr;
    }
    bool ready() const { return content && window; }

    bool projectsShown() {
        auto list = content->projectsListController();
        return session->pumpUntil([&] {
            return orvtest::pageOf(*content) == list && list->mireloProjectsSearchArray &&
                   list->mireloProjectsSearchArray->size() == 3 && list->uiState() &&
                   list->uiState()->is(BrowserUIState::Case::browser);
        });
    }

    // Opens the first project's designs.
    std::shared_ptr<BundleManagerController> designsShown() {
        auto list = content->projectsListController();
        list->openProject(list->mireloProjectsSearchArray->back());
        auto designs = content->bundleManagerController();
        bool shown = session->pumpUntil([&] {
            return orvtest::pageOf(*content) == designs && designs->mireloBundlesSearchArray &&
                   designs->mireloBundlesSearchArray->size() == 2 && designs->uiState() &&
                   designs->uiState()->is(BrowserUIState::Case::browser);
        });
        return shown ? designs : nullptr;
    }

    // The toolbar strip's bottom edge, in the picture's points from the top.
    double toolbarBottom(const ScreenPicture& picture) const {
        auto toolbar = content->toolbarView();
        return toolbar ? picture.rectOf(*toolbar).maxY() : 0;
    }

    // The window taken off Xcode (it follows Xcode's editor while attached) and sized 600 and
    // 1,400 points wide as a user sizes it; each picture (named `narrow` below the first width,
    // else `wide`) goes to `check`. The first frame comes back after.
    void atTwoWidths(const std::string& narrow, const std::string& wide,
                     const std::function<void(double width, const ScreenPicture&)>& check) {
        auto attachable = std::dynamic_pointer_cast<AttachableWindow>(session->plugins()[0]->existingWindowController());
        ASSERT_TRUE(attachable);
        attachable->setAttachState(AttachState::detached);
        session->pump();
        const plat::Rect first = window->frame();
        for (double width : {600.0, 1400.0}) {
            SCOPED_TRACE(width);
            window->setFrame(plat::Rect(20, first.y(), width, first.height()));
            session->pump();
            ASSERT_EQ(window->frame().width(), width) << describe(window->frame());
            ScreenPicture picture(*window, width < first.width() ? narrow : wide);
            ASSERT_TRUE(picture.ok());
            check(width, picture);
        }
        window->setFrame(first);
    }
};

// Whether the region shows more than one colour along its bottom right corner (2 points a side).
bool inkedAtBottomRight(const ScreenPicture& picture, const plat::Rect& r) {
    return !picture.oneColour(plat::Rect(r.maxX() - 3, r.maxY() - 3, 2, 2));
}

}  // namespace

TEST(ProjectsPageScreen, TheProjectsFillTheWindowBelowItsToolbarAndShowTheirNames) {
    BrowserWindow w;
    ASSERT_TRUE(w.ready()) << w.session->failure();
    ASSERT_TRUE(w.projectsShown());
    auto list = w.content->projectsListController();
    ScreenPicture picture(*w.window, "projects");
    ASSERT_TRUE(picture.ok());

    const plat::Rect page = picture.rectOf(*list->view());
    const plat::Rect grid = picture.rectOf(*list->projectsScrollView);
    const double below = w.toolbarBottom(picture);
    EXPECT_TRUE(picture.inside(grid)) << describe(grid);
    // The grid reaches the window's sides and bottom, and the page starts under the toolbar.
    EXPECT_NEAR(page.minY(), below, 0.5) << describe(page);
    EXPECT_NEAR(grid.minX(), 0, 0.5) << describe(grid);
    EXPECT_NEAR(grid.maxX(), w.window->frame().width(), 0.5) << describe(grid);
    EXPECT_NEAR(grid.maxY(), w.window->frame().height(), 0.5) << describe(grid);
    EXPECT_LT(grid.minY(), below + 40) << describe(grid);
    EXPECT_FALSE(picture.oneColour(grid));

    auto text = picture.text(grid);
    ASSERT_TRUE(text) << "tesseract did not run";
    for (const char* name : {"Harbour", "Lantern", "Meadow"}) EXPECT_TRUE(reads(text, name)) << *text;
}

TEST(DesignsPageScreen, TheDesignCardsShowWholeBelowTheChooserAndItsSortButtonsArrow) {
    BrowserWindow w;
    ASSERT_TRUE(w.ready()) << w.session->failure();
    ASSERT_TRUE(w.projectsShown());
    auto designs = w.designsShown();
    ASSERT_TRUE(designs);
    ScreenPicture picture(*w.window, "designs");
    ASSERT_TRUE(picture.ok());
    const plat::Rect grid = picture.rectOf(*designs->bundlesTableScrollView);
    const double below = w.toolbarBottom(picture);
    EXPECT_TRUE(picture.inside(grid)) << describe(grid);
    EXPECT_GE(grid.minY(), below - 0.5) << describe(grid);
    EXPECT_NEAR(grid.maxX(), w.window->frame().width(), 0.5) << describe(grid);
    EXPECT_NEAR(grid.maxY(), w.window->frame().height(), 0.5) << describe(grid);
    EXPECT_FALSE(picture.oneColour(grid));
    auto text = picture.text(grid);
    ASSERT_TRUE(text) << "tesseract did not run";
    for (const char* name : {"Welcome", "Checkout"}) EXPECT_TRUE(reads(text, name)) << *text;

    // The sort button drops a menu: the arrow at its right, after its title, which reads whole.
    auto sort = designs->summaryChooserController->sortingButton;
    ASSERT_TRUE(sort && !sort->isHiddenOrHasHiddenAncestor());
    const plat::Rect button = picture.rectOf(*sort);
    const plat::Rect arrow(button.maxX() - plat::PopUpButton::kArrowArea, button.minY() + 4,
                           plat::PopUpButton::kArrowArea - 3, button.height() - 8);
    EXPECT_FALSE(picture.oneColour(arrow)) << "no arrow in " << describe(arrow);
    auto title = picture.text(plat::Rect(button.minX(), button.minY(), button.width() - arrow.width(), button.height()));
    ASSERT_TRUE(title) << "tesseract did not run";
    EXPECT_TRUE(reads(title, "Sort by:")) << *title;
    EXPECT_TRUE(reads(title, "Date")) << *title;
}

// Each card shows its design's preview as the service renders it: upright and in proportion.
// The preview, twice as wide as high on a dark ground, marks its top left corner red and its
// bottom right blue: a flip puts the red at the bottom, a stretch leaves no card white above it.
TEST(DesignsPageScreen, ACardsPreviewIsUprightAndInProportion) {
    BrowserWindow w;
    ASSERT_TRUE(w.ready()) << w.session->failure();
    auto* archives = w.session->archiveRoutes();
    ASSERT_TRUE(archives);
    const std::string png = plat::fs::homeFolder() + "/marked.png";
    auto made = plat::runProcess("/usr/bin/convert", {"-size", "300x150", "xc:#404040", "-fill", "#ff0000", "-draw",
                                                       "rectangle 0,0 49,49", "-fill", "#0000ff", "-draw",
                                                       "rectangle 250,100 299,149", "PNG32:" + png});
    ASSERT_TRUE(made && made->exitStatus == 0);
    auto preview = plat::fs::readText(png);
    ASSERT_TRUE(preview);
    boost::json::array designs;
    for (const char* name : {"Welcome", "Checkout"}) {
        const std::string id = std::string("d") + name;
        archives->put(id + "/bundle/document.png", *preview, "image/png");
        designs.push_back(boost::json::object{{"id", id}, {"bundle", id}, {"status", "ready"}, {"name", name},
                                              {"updatedAt", "2026-01-02T00:00:00.000Z"},
                                              {"blobUrlPrefix", archives->prefix(id)}});
    }
    w.session->bundleRoutes()->setReply(
        "listing", "p1", {200, boost::json::serialize(boost::json::object{{"status", 200}, {"data", designs}})});
    ASSERT_TRUE(w.projectsShown());
    auto list = w.designsShown();
    ASSERT_TRUE(list);
    ASSERT_TRUE(w.session->pumpUntil([&] {
        const auto& shown = *list->mireloBundlesSearchArray;
        return std::all_of(shown.begin(), shown.end(), [](const MireloBundleItemPtr& d) {
            return d->thumbImage() && d->thumbImage().pixelWidth() == 150;
        });
    }));
    w.session->pump();
    auto& table = *list->bundlesTable();
    table.layout();
    auto card = std::dynamic_pointer_cast<BundleCellView>(table.viewAt(0, 0, true));
    ASSERT_TRUE(card);
    ScreenPicture picture(*w.window, "designs-preview");
    ASSERT_TRUE(picture.ok());
    // The picture's area of the card: 8 points in, 144 high; the preview as wide as the area and
    // half as high, in its middle.
    const plat::Rect at = picture.rectOf(*card);
    const plat::Rect area(at.minX() + 8, at.minY() + 8, at.width() - 16, 144);
    const double height = area.width() / 2;
    const plat::Rect drawn(area.minX(), area.midY() - height / 2, area.width(), height);
    auto colour = [&](double x, double y) { return picture.colourAt({drawn.minX() + x * drawn.width(), drawn.minY() + y * drawn.height()}); };
    const auto red = colour(0.05, 0.1), blue = colour(0.95, 0.9), ground = colour(0.5, 0.5), bottomLeft = colour(0.05, 0.9);
    EXPECT_TRUE(red.r > 200 && red.g < 60 && red.b < 60) << "top left " << int(red.r) << "," << int(red.g) << "," << int(red.b);
    EXPECT_TRUE(blue.b > 200 && blue.r < 60) << "bottom right " << int(blue.r) << "," << int(blue.g) << "," << int(blue.b);
    EXPECT_TRUE(ground.r < 90 && ground.g < 90 && ground.b < 90) << "middle " << int(ground.r);
    EXPECT_TRUE(bottomLeft.r < 90 && bottomLeft.b < 90) << "bottom left " << int(bottomLeft.r) << "," << int(bottomLeft.b);
    // Above and below the preview the card's own white.
    for (double y : {area.minY() + 2, area.maxY() - 2}) {
        const auto card = picture.colourAt({area.midX(), y});
        EXPECT_TRUE(card.r > 240 && card.g > 240 && card.b > 240) << "at " << y << ": " << int(card.r);
    }
}

// A click on a card selects its row of the grid, which stays selected when the user comes back
// from the design: the row shows no band across the grid behind its cards.
TEST(DesignsPageScreen, ASelectedRowShowsNoBandBehindItsCards) {
    BrowserWindow w;
    ASSERT_TRUE(w.ready()) << w.session->failure();
    ASSERT_TRUE(w.projectsShown());
    auto designs = w.designsShown();
    ASSERT_TRUE(designs);
    auto& table = *designs->bundlesTable();
    table.selectRowIndexes({0}, false);
    ASSERT_EQ(table.selectedRow(), 0);
    table.layout();
    auto second = table.viewAt(1, 0, true);
    ASSERT_TRUE(second);
    ScreenPicture picture(*w.window, "designs-selected-row");
    ASSERT_TRUE(picture.ok());
    // Right of the second card, along the first row: the grid's white.
    const plat::Rect card = picture.rectOf(*second), grid = picture.rectOf(*designs->bundlesTableScrollView);
    const plat::Rect rest(card.maxX() + 4, card.minY() + 4, grid.maxX() - card.maxX() - 8, card.height() - 8);
    EXPECT_TRUE(picture.oneColour(rest)) << describe(rest);
    const auto colour = picture.colourAt({rest.midX(), rest.midY()});
    EXPECT_TRUE(colour.r > 245 && colour.g > 245 && colour.b > 245) << int(colour.r);
}

// Reads each alert from its picture (the file-size limit lifted first: the picture is a file too),
// then answers it with its last button.
class DiskFullAlertReader : public plat::ModalPresenter {
public:
    plat::ModalAnswer present(const plat::PresentedModal& modal) override {
        full.reset();
        if (auto window = modal.window.lock()) {
            ScreenPicture picture(*window, "design-disk-full-" + std::to_string(texts.size()));
            texts.push_back(picture.ok() ? picture.text() : std::nullopt);
        }
        return {modal.buttons.empty() ? std::string() : modal.buttons.back(), {}, false};
    }
    std::optional<orvtest::FileSizeLimit> full;
    std::vector<std::optional<std::string>> texts;
};

// A design clicked on its card that cannot be saved for lack of room says so in the window's
// alert, not "Design is corrupted". Files of the process may not grow past 64 KiB meanwhile
// (RLIMIT_FSIZE: a write beyond fails as on a full disk); the archive's one file is 1 MiB.
TEST(DesignsPageScreen, ADesignThatCannotBeSavedForLackOfRoomSaysTheDiskIsFull) {
    BrowserWindow w;
    ASSERT_TRUE(w.ready()) << w.session->failure();
    ASSERT_TRUE(w.projectsShown());
    const std::string work = plat::fs::makeTemporaryDirectory("disk-full");
    auto packed = plat::runProcess("/usr/bin/python3", {"-c",
                                                        "import io, sys, tarfile\n"
                                                        "with tarfile.open(sys.argv[1], 'w:gz') as t:\n"
                                                        "    info = tarfile.TarInfo('bundle/big.bin'); info.size = 1 << 20\n"
                                                        "    t.addfile(info, io.BytesIO(b'0' * info.size))\n",
                                                        work + "/bundle.tar.gz"});
    ASSERT_TRUE(packed && packed->exitStatus == 0) << (packed ? packed->errorOutput : "python3 did not run");
    auto archives = w.session->archiveRoutes();
    archives->put("vWelcome/bundle.tar.gz", plat::fs::readText(work + "/bundle.tar.gz").value_or(""), "application/gzip");
    archives->put("vWelcome/bundle/data.json", R"({"name":"Welcome"})", "application/json");
    plat::fs::removeItem(work);
    boost::json::array designs;
    for (const char* name : {"Welcome", "Checkout"}) {
        boost::json::object design{{"id", std::string("v") + name}, {"bundle", std::string("d") + name},
                                   {"status", "ready"}, {"name", name}, {"updatedAt", "2026-01-02T00:00:00.000Z"}};
        design["blobUrlPrefix"] = archives->prefix(std::string("v") + name);
        designs.push_back(design);
    }
    w.session->bundleRoutes()->setReply(
        "listing", "p1", {200, boost::json::serialize(boost::json::object{{"status", 200}, {"data", designs}})});
    auto designsPage = w.designsShown();
    ASSERT_TRUE(designsPage);

    auto reader = std::make_shared<DiskFullAlertReader>();
    plat::ModalPresenter::setCurrent(reader);
    reader->full.emplace(64 << 10);
    auto& table = *designsPage->bundlesTable();
    table.layout();
    auto card = std::dynamic_pointer_cast<BundleCellView>(table.viewAt(0, 0, true));
    ASSERT_TRUE(card);
    const plat::Rect area = BundleCellView::pictureRect(card->bounds());
    plat::Application::shared().sendEvent(plat::Event::mouse(
        plat::EventType::LeftMouseDown, card->convertPointToWindow({area.midX(), area.midY()}), w.window));
    const bool shown = w.session->pumpUntil([&] { return !reader->texts.empty(); }, 30);
    reader->full.reset();
    plat::ModalPresenter::setCurrent(nullptr);
    ASSERT_TRUE(shown) << "no alert";
    ASSERT_EQ(reader->texts.size(), 1u);
    const auto& text = reader->texts[0];
    ASSERT_TRUE(text) << "tesseract did not run";
    for (const char* words : {"cannot be saved", "the disk is full."}) EXPECT_TRUE(reads(text, words)) << *text;
    EXPECT_FALSE(reads(text, "corrupted")) << *text;
}

TEST(MainToolbarScreen, TheBreadcrumbsChevronTheSearchMagnifierAndTheWindowsButtonsAtTheRightEdge) {
    BrowserWindow w;
    ASSERT_TRUE(w.ready()) << w.session->failure();
    ASSERT_TRUE(w.projectsShown());
    ASSERT_TRUE(w.designsShown());
    auto panel = w.content->controlPanelController();
    ASSERT_TRUE(panel && panel->attachButton && panel->closeButton && panel->navigationProjectButton &&
                panel->delimeterDesignView && panel->searchButton());
    w.atTwoWidths("toolbar-narrow", "toolbar-wide", [&](double width, const ScreenPicture& picture) {
        const plat::Rect strip = picture.rectOf(*w.content->toolbarView());
        // The breadcrumb from the left edge, the window's own buttons at the right one; the shown
        // controls of the strip inside the window and clear of each other.
        EXPECT_LT(picture.rectOf(*panel->navigationProjectButton).minX(), 20);
        EXPECT_GT(picture.rectOf(*panel->closeButton).maxX(), width - 20) << describe(picture.rectOf(*panel->closeButton));
        std::vector<plat::Rect> shown;
        panel->view()->forEachDescendant([&](plat::View& v) {
            if (!dynamic_cast<plat::Button*>(&v) || v.isHiddenOrHasHiddenAncestor() || v.frame().isEmpty()) return;
            const plat::Rect r = picture.rectOf(v);
            EXPECT_TRUE(picture.inside(r)) << describe(r);
            for (const auto& other : shown) EXPECT_TRUE(orvtest::apart(r, other)) << describe(r) << " over " << describe(other);
            shown.push_back(r);
        });
        // The breadcrumb's chevron between "Projects" and the project's name, none after the
        // name; the search button a magnifier at its own size.
        const plat::Rect projects = picture.rectOf(*panel->navigationProjectButton);
        const plat::Rect project = picture.rectOf(*panel->navigationDesignButton);
        const plat::Rect delimiter = picture.rectOf(*panel->delimeterDesignView);
        EXPECT_GE(delimiter.minX(), projects.maxX() - 0.5) << describe(delimiter) << " after " << describe(projects);
        EXPECT_LE(delimiter.maxX(), project.minX() + 0.5) << describe(delimiter) << " before " << describe(project);
        EXPECT_FALSE(picture.oneColour(delimiter)) << "no delimiter drawn at " << describe(delimiter);
        // Nothing drawn after the project's name up to the search button: no design, no delimiter.
        const plat::Rect search = picture.rectOf(*panel->searchButton());
        const plat::Rect after(project.maxX(), project.minY(), search.minX() - project.maxX(), project.height());
        EXPECT_TRUE(picture.oneColour(after)) << describe(after);
        // The magnifier at its own size: its handle reaches the bottom right corner, which a
        // round glyph leaves blank.
        EXPECT_LE(search.width(), 20) << describe(search);
        EXPECT_TRUE(inkedAtBottomRight(picture, search)) << "no magnifier's handle in " << describe(search);
        EXPECT_TRUE(picture.oneColour(plat::Rect(search.maxX() - 3, search.minY() + 1, 2, 2))) << describe(search);
        auto text = picture.text(strip);
        ASSERT_TRUE(text) << "tesseract did not run";
        for (const char* word : {"Projects", "Attach", "Close"}) EXPECT_TRUE(reads(text, word)) << *text;
    });
}

TEST(SummaryPageScreen, TheProjectsColoursAndFontsShowInTwoColumnsAcrossThePage) {
    BrowserWindow w;
    ASSERT_TRUE(w.ready()) << w.session->failure();
    ASSERT_TRUE(w.projectsShown());
    auto designs = w.designsShown();
    ASSERT_TRUE(designs);
    auto project = w.content->projectsListController()->mireloProjectsSearchArray->back();
    auto color = std::make_shared<ColorItem>();
    color->name = "Ocean";
    color->hex = "1E6FD9";
    // An alpha of two decimals: the longest text a colour row shows.
    color->rgbColor = std::make_shared<RGBAColorModel>(30, 111, 217, 0.55);
    color->isBrandbook = true;
    auto font = std::make_shared<FontItem>();
    font->originalName = "Inter";
    font->originalStyle = "Regular";
    project->colors = std::optional<std::vector<ColorItemPtr>>({color});
    project->fonts = std::optional<std::vector<FontItemPtr>>({font});
    w.content->updateProject(project);
    designs->summaryChooserController->summaryButton->performClick();
    w.session->pump();
    auto summary = std::dynamic_pointer_cast<ProjectSummaryViewController>(designs->projectSummaryViewController);
    ASSERT_TRUE(summary && !designs->summaryReplacementView->isHiddenOrHasHiddenAncestor());
    auto colorsLabel = summary->colorsLabel.lock();
    auto fontsLabel = summary->fontsLabel.lock();
    auto colorsButton = summary->colorsImportButton.lock();
    auto fontsButton = summary->fontsImportButton.lock();
    ASSERT_TRUE(colorsLabel && fontsLabel && colorsButton && fontsButton);

    // The page as narrow as the designs popover, and on a wide window.
    w.atTwoWidths("summary", "summary-wide", [&](double width, const ScreenPicture& picture) {
        const plat::Rect area = picture.rectOf(*summary->view());
        EXPECT_TRUE(picture.inside(area)) << describe(area);
        EXPECT_GE(area.minY(), w.toolbarBottom(picture) - 0.5) << describe(area);
        EXPECT_NEAR(area.maxX(), width, 0.5) << describe(area);
        EXPECT_NEAR(area.maxY(), w.window->frame().height(), 0.5) << describe(area);
        // The fonts' column lies in the page's right half; each import button under its column's
        // heading, at its left edge.
        EXPECT_GT(picture.rectOf(*fontsLabel).minX(), width / 2 - 20);
        for (const auto& [heading, button] : {std::pair{colorsLabel, colorsButton}, std::pair{fontsLabel, fontsButton}}) {
            const plat::Rect above = picture.rectOf(*heading), at = picture.rectOf(*button);
            EXPECT_NEAR(at.minX(), above.minX(), 0.5) << describe(at) << " under " << describe(above);
            EXPECT_TRUE(picture.inside(at)) << describe(at);
        }
        EXPECT_TRUE(orvtest::apart(picture.rectOf(*colorsButton), picture.rectOf(*fontsButton)));
        auto text = picture.text(area);
        ASSERT_TRUE(text) << "tesseract did not run";
        for (const char* word : {"Colors", "Fonts", "Ocean", "Inter"}) EXPECT_TRUE(reads(text, word)) << *text;
        // The colour's text whole, to its alpha and closing parenthesis, clear of the brand mark.
        auto row = summary->projectColorsTableView.lock()->viewAt(0, 0, true);
        ASSERT_TRUE(row);
        auto line = picture.text(picture.rectOf(*row));
        ASSERT_TRUE(line) << "tesseract did not run";
        EXPECT_TRUE(reads(line, "rgba(30, 111, 217, 0.55)")) << *line;
    });
}

TEST(VersionsScreen, TheVersionsPopoverListsEachVersionWhole) {
    MireloCanvasController::install();
    PreviewPanelController::install();
    BrowserWindow w;
    ASSERT_TRUE(w.ready()) << w.session->failure();
    ASSERT_TRUE(w.projectsShown());
    ASSERT_TRUE(viewertest::writeFixtureDesign("d1"));
    std::string records;
    for (const char* version : {"3", "2", "1"}) {
        if (!records.empty()) records += ",";
        records += std::string(R"({"id":"v)") + version + R"(","bundle":"d1","status":"ready","name":"Fixture","version":")" +
                   version + R"(","updatedAt":"2026-01-02T00:00:00.000Z"})";
    }
    w.session->bundleRoutes()->setReply("versions", "d1", {200, R"({"status":200,"data":[)" + records + "]}"});
    auto item = std::make_shared<MireloBundleItem>();
    item->id = std::optional<std::string>("d1");
    item->bundle = std::optional<std::string>("d1");
    item->projectId = std::optional<std::string>("p1");
    item->version = std::optional<std::string>("3");
    w.content->openBundle(item);
    w.session->pump();
    auto panel = w.content->controlPanelController();
    ASSERT_TRUE(panel && panel->versionButton);
    panel->onShowVersion(panel->versionButton);
    auto versions = std::dynamic_pointer_cast<VersionViewController>(w.content->versionViewController());
    ASSERT_TRUE(versions);
    ASSERT_TRUE(w.session->pumpUntil([&] { return versions->sourceData.size() == 3; }));
    w.session->pump();
    auto window = versions->view()->window();
    ASSERT_TRUE(window && window->isVisible());
    ScreenPicture picture(*window, "versions");
    ASSERT_TRUE(picture.ok());
    const plat::Rect list = picture.rectOf(*versions->versionScrollView);
    EXPECT_TRUE(picture.inside(list)) << describe(list);
    EXPECT_FALSE(picture.oneColour(list));
    auto text = picture.text(list);
    ASSERT_TRUE(text) << "tesseract did not run";
    for (const char* words : {"Version #3", "Version #2", "Version #1"}) EXPECT_TRUE(reads(text, words)) << *text;
    // Nothing downloads: no row shows a cancel button, its place is blank.
    for (long row = 0; row < 3; ++row) {
        auto cell = std::dynamic_pointer_cast<VersionCellView>(versions->versionTableView->viewAt(0, row, true));
        ASSERT_TRUE(cell);
        const plat::Rect place = picture.rectOf(*cell->cancelButton);
        EXPECT_TRUE(picture.oneColour(place)) << row << " " << describe(place);
    }
    // No preview yet: the popover is as wide as its list, no blank band beside it.
    EXPECT_NEAR(list.maxX(), window->frame().width(), 1) << describe(list) << " in " << describe(window->frame());
    EXPECT_LE(window->frame().width(), VersionViewController::kListWidth);

    // Two versions checked (the open one is already): the preview shows beside the list and the
    // popover widens for it.
    ASSERT_TRUE(versions->sourceData[0]->selected());
    std::dynamic_pointer_cast<VersionCellView>(versions->versionTableView->viewAt(0, 1, true))->checkBox->performClick();
    w.session->pump();
    window = versions->view()->window();
    ASSERT_TRUE(window && window->isVisible() && versions->previewViewController);
    ScreenPicture compared(*window, "versions-compare");
    ASSERT_TRUE(compared.ok());
    const plat::Rect preview = compared.rectOf(*versions->previewViewController->view());
    EXPECT_GE(window->frame().width(), VersionViewController::kWithPreviewWidth);
    EXPECT_TRUE(compared.inside(preview)) << describe(preview);
    EXPECT_GE(preview.minX(), compared.rectOf(*versions->versionScrollView).maxX() - 0.5) << describe(preview);
    EXPECT_FALSE(compared.oneColour(preview));
}

// The tags popover of an open design keeps its texts off its edges: the suggestion below the
// field, which wraps, and the note above it leave a blank margin along the popover's sides and
// foot.
TEST(TagsScreen, TheTagsPopoversTextsKeepOffItsEdges) {
    MireloCanvasController::install();
    PreviewPanelController::install();
    BrowserWindow w;
    ASSERT_TRUE(w.ready()) << w.session->failure();
    ASSERT_TRUE(w.projectsShown());
    ASSERT_TRUE(w.designsShown());
    ASSERT_TRUE(viewertest::writeFixtureDesign("dWelcome"));
    auto item = w.content->bundleManagerController()->mireloBundlesSearchArray->front();
    w.content->openBundle(item);
    w.session->pump();
    auto panel = w.content->controlPanelController();
    ASSERT_TRUE(panel && panel->tagsButton);
    panel->actionTags(panel->tagsButton);
    w.session->pump();
    auto tags = w.content->tagsViewController();
    ASSERT_TRUE(tags);
    auto window = tags->view()->window();
    ASSERT_TRUE(window && window->isVisible());
    ScreenPicture picture(*window, "tags");
    ASSERT_TRUE(picture.ok());
    const plat::Rect all = picture.rectOf(*tags->view());
    auto text = picture.text(all);
    ASSERT_TRUE(text) << "tesseract did not run";
    EXPECT_TRUE(reads(text, "no tags yet")) << *text;
    EXPECT_TRUE(reads(text, "create")) << *text;
    // From the note down (above it the chips' area ends in a line across the popover). The field,
    // 8 points in, has the keys: its focus ring lies in the inner 3 of them, the texts keep off the
    // sides' 5.
    constexpr double kMargin = 8, kSideMargin = 5;
    const double top = picture.rectOf(*tags->noTagsInDesignLabel).minY();
    for (const plat::Rect& band : {plat::Rect(all.minX(), top, kSideMargin, all.maxY() - top),
                                   plat::Rect(all.maxX() - kSideMargin, top, kSideMargin, all.maxY() - top),
                                   plat::Rect(all.minX(), all.maxY() - kMargin, all.width(), kMargin)})
        EXPECT_TRUE(picture.oneColour(band)) << "something drawn in the margin " << describe(band);
}
