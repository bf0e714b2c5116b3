// The design page's right-hand pane as a user sees it at more than one width: the library below
// the preview panel (its chosen row's band, its search field) and the inspector's sections, each
// panel's lines and controls within the pane, checked from the pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/library/ORVLibraryAssetsViewController.h"
#include "assets/library/ORVLibraryController.h"
#include "assets/library/ORVLibraryLayersViewController.h"
#include "assets/library/ORVLibrarySearchViewController.h"
#include "assets/library/ORVLibrarySwitchViewController.h"
#include "assets/library/ORVLibraryViewController.h"
#include "inspector/CSSInspectorViewController.h"
#include "inspector/InspectorViews.h"
#include "testing/screens/DesignPage.h"
#include "testing/screens/ScreenPicture.h"

using namespace mirelo;
using orvtest::DesignPage;
using orvtest::describe;
using orvtest::ScreenPicture;

namespace {

// Gives the preview panel's pane this width and the canvas the rest, as a drag of the divider.
void widenPane(const DesignPage& page, double width) {
    auto split = page.content->splitView;
    split->setPosition(split->bounds().width() - width, 1);
}

// What the inspector shows, in a window tall enough for all of it: the pane 450 points wide, the
// library pushed down to its foot.
void showWholeInspector(const DesignPage& page) {
    page.window->setFrame(plat::Rect(0, 0, 900, 1700));
    widenPane(page, 450);
    if (auto split = page.panel->splitView.lock()) split->setPosition(1400, 0);
}

struct PanelCase {
    const char* name;
    std::vector<plat::Point> clicks;  // on the design, the later ones with Shift
    std::vector<std::string> words;   // read back from the inspector's part of the picture
    bool ruler = false;               // the canvas's ruler turned on after the clicks
};

// Each shown line, control and text of the inspector's sections lies in the pane; the sections'
// bottom lines reach its right side and the Apply buttons keep to it.
void expectPanelsSpanThePane(DesignPage& page, const PanelCase& c) {
    SCOPED_TRACE(c.name);
    page.panel->showLayers({});
    auto canvas = std::dynamic_pointer_cast<MireloCanvasController>(page.content->mireloCanvasController());
    auto rulerButton = canvas ? canvas->rulerButton.lock() : nullptr;
    ASSERT_TRUE(rulerButton);
    if (rulerButton->state() == plat::ControlState::On) rulerButton->performClick();
    bool first = true;
    for (auto at : c.clicks) {
        page.click(at, first ? 0 : plat::ModifierFlags::Shift);
        first = false;
    }
    if (c.ruler) {
        rulerButton->performClick();
        page.session->pump();
    }
    showWholeInspector(page);
    ScreenPicture picture(*page.window, std::string("inspector-") + c.name);
    ASSERT_TRUE(picture.ok());
    auto stack = page.panel->inspectorStackView.lock();
    ASSERT_TRUE(stack);
    auto details = page.panel->detailsPaneScrollView.lock();
    ASSERT_TRUE(details);
    const plat::Rect pane = picture.rectOf(*page.panel->view()), shown = picture.rectOf(*stack);
    // What the details pane shows of the sections (the rest is scrolled to).
    const plat::Rect seen = shown.intersection(picture.rectOf(*details));
    EXPECT_NEAR(shown.width(), pane.width(), 0.5);
    int lines = 0, applies = 0, lists = 0;
    std::vector<std::pair<std::string, plat::Rect>> controls;
    stack->forEachDescendant([&](plat::View& v) {
        if (v.isHiddenOrHasHiddenAncestor()) return;
        const plat::Rect r = picture.rectOf(v);
        const std::string what = v.className() + " " + describe(r);
        if (r.width() < 0.5 || r.height() < 0.5 || r.maxY() > seen.maxY()) return;
        EXPECT_TRUE(r.minX() >= pane.minX() - 0.5 && r.maxX() <= pane.maxX() + 0.5) << what << " beyond the pane";
        auto bordered = dynamic_cast<ORVBorderedView*>(&v);
        if (bordered && bordered->style != BorderedViewStyle::none) {
            ++lines;
            EXPECT_NEAR(r.maxX(), pane.maxX(), 0.5) << what << ": its line stops short";
            // The line drawn along its bottom at the pane's right side.
            EXPECT_FALSE(picture.oneColour(plat::Rect(r.maxX() - 10, r.maxY() - 1, 8, 1))) << what << ": no line";
        }
        // The panels' lists never scroll themselves: each shows all its rows.
        if (auto scroll = dynamic_cast<plat::ScrollView*>(&v); scroll && scroll->documentView()) {
            ++lists;
            EXPECT_LE(scroll->documentView()->frame().height(), r.height() + 0.5) << what << ": rows cut off";
        }
        if (auto button = dynamic_cast<plat::Button*>(&v)) {
            for (const auto& [other, at] : controls)
                EXPECT_TRUE(orvtest::apart(r, at)) << what << " over " << other;
            controls.emplace_back(what, r);
            if (button->title() == "Apply") {
                ++applies;
                EXPECT_LE(pane.maxX() - r.maxX(), 12.5) << what << " away from the pane's right side";
            }
        }
    });
    EXPECT_GT(lines + applies + lists, 0) << "nothing of the panels checked";
    auto text = picture.text(seen);
    ASSERT_TRUE(text) << "tesseract did not run";
    for (const auto& word : c.words) EXPECT_TRUE(orvtest::reads(text, word)) << word << " not read in: " << *text;
}

}  // namespace

// The Assets list with the red square chosen, the pane widened and narrowed again: the chosen
// row's band and the search field reach the pane's right side at each width.
TEST(LibraryScreen, TheChosenRowsBandAndTheSearchFieldFollowThePanesWidth) {
    DesignPage page;
    ASSERT_TRUE(page.ready()) << page.session->failure();
    page.click({50, 50});
    auto library = std::dynamic_pointer_cast<ORVLibraryController>(page.content->libraryController());
    ASSERT_TRUE(library && library->librarySearchViewController && library->libraryViewController);
    auto field = library->librarySearchViewController->librarySearchField.lock();
    auto assets = std::dynamic_pointer_cast<ORVLibraryAssetsViewController>(
        library->libraryViewController->assetsViewController);
    auto table = assets ? assets->assetsTableView.lock() : nullptr;
    ASSERT_TRUE(field && table);
    ASSERT_EQ(table->selectedRow(), 0);
    for (double width : {600.0, 450.0}) {
        SCOPED_TRACE("a pane " + std::to_string(int(width)) + " wide");
        widenPane(page, width);
        ScreenPicture picture(*page.window, "library-" + std::to_string(int(width)));
        ASSERT_TRUE(picture.ok());
        const plat::Rect pane = picture.rectOf(*page.panel->view());
        EXPECT_NEAR(pane.width(), width, 0.5);
        auto chosen = table->viewAt(0, 0, false), other = table->viewAt(0, 1, false);
        ASSERT_TRUE(chosen && other);
        const plat::Rect row = picture.rectOf(*chosen), next = picture.rectOf(*other);
        EXPECT_NEAR(row.maxX(), pane.maxX(), 0.5) << describe(row);
        // Along the row's top, above its picture and texts, the band is all one can see.
        const double y = row.minY() + 2;
        const auto band = picture.colourAt({row.minX() + 2, y});
        EXPECT_FALSE(band == picture.colourAt({next.minX() + 2, next.minY() + 2})) << "no band under the chosen row";
        for (double x : {row.minX() + 270, row.maxX() - 2})
            EXPECT_TRUE(picture.colourAt({x, y}) == band) << "the band stops before " << x - pane.minX();

        const plat::Rect bar = picture.rectOf(*field->superview()), box = picture.rectOf(*field);
        EXPECT_NEAR(bar.maxX(), pane.maxX(), 0.5) << describe(bar);
        EXPECT_TRUE(picture.inside(box)) << describe(box);
        EXPECT_NEAR(box.maxX(), pane.maxX() - 8, 0.5) << describe(box);
        // Its right end is drawn there: the field's border against the bar.
        EXPECT_FALSE(picture.oneColour(plat::Rect(box.maxX() - 3, box.minY() + 2, 6, box.height() - 4)));
        EXPECT_TRUE(orvtest::reads(picture.text(box), "Search"));
    }
}


// The Layers tab of a design with layers that are no assets, the pane widened and narrowed again:
// each row's name takes the row, its eye switch keeps to the pane's right side, and the chosen
// row's band spans it.
TEST(LibraryScreen, TheLayersTabsEyeSwitchesKeepToThePanesRight) {
    DesignPage page({"--text", "--styled"});
    ASSERT_TRUE(page.ready()) << page.session->failure();
    auto outline = page.showLayersTab();
    page.click({100, 160});
    page.session->advance(0.5);
    ASSERT_TRUE(outline && outline->numberOfRows() == 3);
    const long chosen = outline->selectedRow();
    ASSERT_GE(chosen, 0);
    for (double width : {600.0, 450.0}) {
        SCOPED_TRACE("a pane " + std::to_string(int(width)) + " wide");
        widenPane(page, width);
        ScreenPicture picture(*page.window, "library-layers-" + std::to_string(int(width)));
        ASSERT_TRUE(picture.ok());
        const plat::Rect pane = picture.rectOf(*page.panel->view());
        for (long row = 0; row < 3; ++row) {
            auto name = outline->viewAt(0, row, false);
            auto eye = std::dynamic_pointer_cast<ORVLibraryVisibleCellView>(outline->viewAt(1, row, false));
            ASSERT_TRUE(name && eye && eye->visibleButton.lock());
            const plat::Rect nameRect = picture.rectOf(*name), button = picture.rectOf(*eye->visibleButton.lock());
            // Top rows: the names start after the outline's place for a triangle.
            const double indent = outline->indentationPerLevel();
            EXPECT_NEAR(nameRect.minX(), pane.minX() + indent, 0.5) << describe(nameRect);
            EXPECT_GT(nameRect.width(), width - 40 - indent) << describe(nameRect);
            EXPECT_TRUE(picture.inside(button)) << describe(button);
            EXPECT_LE(pane.maxX() - button.maxX(), 25) << "the eye switch away from the right side: " << describe(button);
            EXPECT_FALSE(picture.oneColour(button)) << "no eye drawn at " << describe(button);
        }
        const plat::Rect band = picture.rectOf(*outline->viewAt(0, chosen, false));
        const auto grey = picture.colourAt({band.minX() + 2, band.minY() + 1});
        EXPECT_TRUE(picture.colourAt({pane.maxX() - 2, band.minY() + 1}) == grey) << "the band stops short";
        // The names are small and grey: tesseract reads the first row's surely.
        EXPECT_TRUE(orvtest::reads(picture.text(picture.rectOf(*outline)), "Welcome"));
    }
}

// A shape with a rounded corner, a white and a gradient fill, a border, a drop and an inner shadow,
// resizing and pinning; the text layers; the distance between two layers and the list of three.
TEST(InspectorScreen, EveryPanelSpansThePaneWithItsLinesAndApplyButtonsAtItsRight) {
    DesignPage page({"--text", "--styled"});
    ASSERT_TRUE(page.ready()) << page.session->failure();
    const PanelCase cases[] = {
        {"shape", {{100, 160}}, {"Resizing", "Corners", "Borders", "Inner", "100%", "Thickness", "Spread"}},
        {"text", {{100, 125}}, {"24pt", "Welcome"}},
        {"styles", {{100, 190}}, {"styles", "14pt", "runs"}},
        {"distance", {{50, 50}, {150, 50}}, {"Left", "40pt", "red", "blue"}},
        {"several", {{50, 50}, {150, 50}, {100, 125}}, {"Selected", "Welcome", "160"}},
        {"ruler", {{100, 160}}, {"Bottom", "Left"}, true},
    };
    for (const auto& c : cases) expectPanelsSpanThePane(page, c);
}

// The CSS of a web design's shape: every line of it, at the pane's width, and no blank band
// below its last line however wide the pane.
TEST(InspectorScreen, TheCSSPanelShowsAllItsCodeAcrossThePane) {
    DesignPage page({"--styled", "--web"});
    ASSERT_TRUE(page.ready()) << page.session->failure();
    expectPanelsSpanThePane(page, {"css", {{100, 160}}, {"position", "inset", "Options"}});
    auto stack = page.panel->inspectorStackView.lock();
    ASSERT_TRUE(stack);
    std::shared_ptr<CSSInspectorViewController> css;
    stack->forEachDescendant([&](plat::View& v) {
        if (auto view = dynamic_cast<CSSInspectorView*>(&v)) css = view->panel.lock();
    });
    ASSERT_TRUE(css && css->sourceTextView);
    for (double width : {300.0, 450.0, 600.0}) {
        SCOPED_TRACE("a pane " + std::to_string(int(width)) + " wide");
        widenPane(page, width);
        ScreenPicture picture(*page.window, "inspector-css-" + std::to_string(int(width)));
        ASSERT_TRUE(picture.ok());
        const plat::Rect code = picture.rectOf(*css->sourceTextView);
        ASSERT_GT(code.height(), 10) << describe(code);
        // The blank rows between the code's last line and its area's bottom: the empty line after
        // the code's final line break and the margin, no more.
        double blank = 0;
        while (blank < code.height() && picture.oneColour(plat::Rect(code.minX(), code.maxY() - blank - 1, code.width(), 1)))
            ++blank;
        EXPECT_LE(blank, 24) << "blank below the code in " << describe(code);
        EXPECT_LT(blank, code.height()) << "no code drawn in " << describe(code);
        auto text = picture.text(code);
        ASSERT_TRUE(text) << "tesseract did not run";
        EXPECT_TRUE(orvtest::reads(text, "inset")) << *text;
    }
}

// The canvas bar as the design page opens (the preview panel's pane 450 points wide, the canvas's
// 250) and at 450 points: the ruler switch stays in the bar, and the design's size takes the room
// left, whole when it fits and cut at its tail when not, over no control.
TEST(CanvasBarScreen, ANarrowBarKeepsTheRulerSwitchAndTheSizeShowsWholeOverTheCanvas) {
    DesignPage page;
    ASSERT_TRUE(page.ready()) << page.session->failure();
    page.click({50, 50});
    auto canvas = std::dynamic_pointer_cast<MireloCanvasController>(page.content->mireloCanvasController());
    auto ruler = canvas ? canvas->rulerButton.lock() : nullptr;
    auto info = canvas ? canvas->mainInfoLabel.lock() : nullptr;
    ASSERT_TRUE(ruler && info);
    for (double width : {250.0, 450.0}) {
        SCOPED_TRACE("a canvas bar " + std::to_string(int(width)) + " wide");
        page.window->setFrame(plat::Rect(0, 0, 200 + width + 450, page.window->frame().height()));
        widenPane(page, 450);
        page.content->splitView->setPosition(200, 0);
        ScreenPicture picture(*page.window, "canvas-bar-" + std::to_string(int(width)));
        ASSERT_TRUE(picture.ok());
        const plat::Rect bar = picture.rectOf(*canvas->canvasMenuView);
        EXPECT_NEAR(bar.width(), width, 1.5) << describe(bar);
        ASSERT_FALSE(ruler->isHiddenOrHasHiddenAncestor());
        const plat::Rect rulerRect = picture.rectOf(*ruler), infoRect = picture.rectOf(*info);
        EXPECT_GE(rulerRect.minX(), bar.minX() - 0.5) << describe(rulerRect);
        EXPECT_LE(rulerRect.maxX(), bar.maxX() + 0.5) << describe(rulerRect);
        EXPECT_GE(rulerRect.width(), ruler->fittingSize().width - 0.5) << describe(rulerRect);
        auto title = picture.text(rulerRect);
        ASSERT_TRUE(title) << "tesseract did not run";
        EXPECT_TRUE(orvtest::reads(title, "Ruler")) << *title;
        // The bar's shown controls over none of each other; the size below the bar, over the
        // canvas, read whole at either width.
        std::vector<plat::Rect> shown;
        canvas->canvasMenuView->forEachDescendant([&](plat::View& v) {
            if (!dynamic_cast<plat::Button*>(&v) || v.isHiddenOrHasHiddenAncestor() || v.frame().isEmpty()) return;
            const plat::Rect r = picture.rectOf(v);
            for (const auto& other : shown) EXPECT_TRUE(orvtest::apart(r, other)) << describe(r) << " over " << describe(other);
            shown.push_back(r);
        });
        EXPECT_GE(infoRect.minY(), bar.maxY() - 0.5) << describe(infoRect);
        EXPECT_GE(infoRect.minX(), bar.minX() - 0.5) << describe(infoRect);
        EXPECT_FALSE(picture.oneColour(infoRect)) << describe(infoRect);
        auto size = picture.text(infoRect);
        ASSERT_TRUE(size) << "tesseract did not run";
        EXPECT_TRUE(orvtest::reads(size, "200pt x 200pt")) << *size;
    }
}
