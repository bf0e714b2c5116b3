/*
 * Exercises the project summary, which shows a project's colours and fonts in two tables, with
 * brand-book items first. Each test gets a new controller from the nib, gives it a project through
 * update, and reads the result back from the table cells, headings and import buttons. The
 * project's lists must be set before update, since that call sorts them, writes the headings and
 * decides which buttons are shown. The last tests press the import buttons, which open modal
 * windows, so whatever closes a window is queued before the click.
 */
#include <gtest/gtest.h>

#include "assets/fonts/FontsViewController.h"
#include "assets/library/ProjectSummaryViewController.h"
#include "assets/library/tests/FontListFixtures.h"
#include "assets/library/tests/LibraryRender.h"
#include "browser/ProjectSummaryPalette.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "model/RGBAColorModel.h"
#include "runtime/Runtime.h"
#include "snippets/ColorExtensionViewController.h"
#include "testing/TestSupport.h"
#include "ui/Application.h"
#include "ui/Window.h"

using namespace mirelo;
using namespace fontlisttest;

namespace {

// The type decides how colours are written, so each test passes its own. Colours and fonts are
// left unset, which the summary treats as having none.
MireloProjectItemPtr summaryProject(std::optional<std::string> type) {
    return std::make_shared<MireloProjectItem>("P1", std::nullopt, "Project", std::move(type), std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt);
}

// Red, green and blue run from 0 to 255 and alpha from 0 to 1. Without channels the colour model
// stays null, which stands for a colour with no value to show.
ColorItemPtr summaryColor(std::optional<std::string> name, std::optional<std::array<double, 4>> rgba,
                          bool brand = false) {
    auto color = std::make_shared<ColorItem>();
    color->name = std::move(name);
    if (rgba) color->rgbColor = RGBAColorModel::make((*rgba)[0], (*rgba)[1], (*rgba)[2], (*rgba)[3]);
    color->isBrandbook = brand;
    return color;
}

// Hands out the same window on each call and keeps it alive, so a test can look at what the
// summary put into it after it has closed.
struct SummaryFontsWindowOwner : ProjectSummaryDelegate {
    std::shared_ptr<FontsViewController> window = std::make_shared<FontsViewController>();
    std::shared_ptr<plat::ViewController> fontsViewController() override { return window; }
};

class ProjectSummaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        summary = ProjectSummaryViewController::make();
        ASSERT_TRUE(summary) << "the nib made without an owner gives the controller";
        // The view is asked for before the outlets are used, since the tables belong to it and are
        // held weakly by the controller.
        summary->view();
        colorsTable = summary->projectColorsTableView.lock();
        fontsTable = summary->projectFontsTableView.lock();
        ASSERT_TRUE(colorsTable && fontsTable);
    }
    // The last argument has the table make the cell if it does not exist yet. The result is null
    // when the row has no cell of this kind.
    std::shared_ptr<LibraryColorCell> colorCell(long row) {
        return std::dynamic_pointer_cast<LibraryColorCell>(colorsTable->viewAt(0, row, true));
    }
    // A missing cell turns into a text, so the comparison fails with a readable message where a
    // null pointer would crash the test.
    std::string colorText(long row) {
        auto cell = colorCell(row);
        return cell ? cell->rgbaLabel.lock()->stringValue() : "no cell";
    }

    std::shared_ptr<ProjectSummaryViewController> summary;
    std::shared_ptr<plat::TableView> colorsTable, fontsTable;
};

// The plain items are put in first and the brand-book ones second, so the expected order can only
// come from sorting. The second half swaps the situation, with fonts set and colours removed, and
// checks that headings and buttons follow on the same project.
TEST_F(ProjectSummaryTest, BrandBookItemsComeFirstAndEmptyListsSayNone) {
    EXPECT_EQ(summary->view()->layer()->backgroundColor, plat::Color::white());
    EXPECT_EQ(colorsTable->rowHeight(), 55.0);
    EXPECT_EQ(fontsTable->rowHeight(), 55.0);

    auto project = summaryProject("ios");
    auto a = summaryColor("A", std::array<double, 4>{1, 2, 3, 1});
    auto b = summaryColor("B", std::array<double, 4>{4, 5, 6, 1}, true);
    project->colors.set(std::vector<ColorItemPtr>{a, b});
    summary->update(project);
    EXPECT_EQ(summary->projectColors, (std::vector<ColorItemPtr>{b, a}));
    EXPECT_EQ(project->colors.get(), (std::vector<ColorItemPtr>{a, b}))
        << "the project's own list keeps its order";
    ASSERT_EQ(colorsTable->numberOfRows(), 2);
    EXPECT_EQ(colorCell(0)->colorNameLabel.lock()->stringValue(), "B");
    EXPECT_FALSE(colorCell(0)->brandView.lock()->isHidden());
    EXPECT_TRUE(colorCell(1)->brandView.lock()->isHidden());
    EXPECT_TRUE(colorCell(1)->copyButton.lock()->isHidden()) << "the summary copies nothing";
    EXPECT_EQ(summary->colorsLabel.lock()->stringValue(), "Colors");
    EXPECT_EQ(summary->fontsLabel.lock()->stringValue(), "No fonts");
    EXPECT_TRUE(summary->fontsImportButton.lock()->isHidden());
    EXPECT_EQ(fontsTable->numberOfRows(), 0);

    auto plain = makeFont(std::nullopt, "Inter", "Regular");
    auto brand = makeFont(std::nullopt, "Roboto Bold", "Bold");
    brand->isBrandbook = true;
    project->fonts.set(std::vector<FontItemPtr>{plain, brand});
    // The colours had a list before, so the heading has to change back and the button has to be
    // hidden again.
    project->colors.set(std::nullopt);
    summary->update(project);
    EXPECT_EQ(summary->projectFonts, (std::vector<FontItemPtr>{brand, plain}));
    EXPECT_EQ(summary->colorsLabel.lock()->stringValue(), "No color");
    EXPECT_TRUE(summary->colorsImportButton.lock()->isHidden());
    EXPECT_EQ(summary->fontsLabel.lock()->stringValue(), "Fonts");
    EXPECT_FALSE(summary->fontsImportButton.lock()->isHidden());
    auto first = std::dynamic_pointer_cast<LibraryFontCell>(fontsTable->viewAt(0, 0, true));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fontLabel.lock()->stringValue(), "Roboto Bold");
    EXPECT_FALSE(first->brandView.lock()->isHidden());
}

// Draws the summary to a picture and counts pixels, to show that a swatch is really painted and in
// the right row. Orange is given last but belongs to the brand book, so it must be in row 0.
TEST_F(ProjectSummaryTest, TheRenderedSummaryShowsEachSwatchInItsColourBrandBookFirst) {
    // Has to be made before the home folder is asked for below, so that the picture is written to
    // the temporary home.
    orvtest::TempHome home;
    auto project = summaryProject("ios");
    project->colors.set(std::vector<ColorItemPtr>{summaryColor("Sky", std::array<double, 4>{0, 128, 255, 1}),
                                                  summaryColor("Orange", std::array<double, 4>{255, 128, 0, 1}, true)});
    summary->update(project);
    auto view = summary->view();
    // Frames are final only after layout, and both the picture and the sample points depend on
    // them.
    view->layoutSubtreeIfNeeded();
    auto orange = colorCell(0), sky = colorCell(1);
    ASSERT_TRUE(orange && sky);
    const std::string file = plat::fs::homeFolder() + "/summary.png";
    ASSERT_TRUE(view->renderImage().writePNG(file));
    struct Swatch {
        std::shared_ptr<LibraryColorCell> cell;
        std::string rgb;
    };
    for (const auto& [cell, rgb] : {Swatch{orange, "255,128,0"}, Swatch{sky, "0,128,255"}}) {
        const plat::Rect frame = librarytest::renderedFrame(*cell->colorView.lock(), *view);
        EXPECT_EQ(orvtest::pngPixel(file, int(frame.midX()), int(frame.midY())), rgb + ",255");
        const long inside = librarytest::renderedPixelsOf(file, frame, rgb);
        // Rounded corners and the border keep some pixels from having the exact colour, so more
        // than half the area is asked for: over 800 pixels for a swatch of 40 by 40.
        EXPECT_GT(inside, long(frame.width() * frame.height() / 2)) << rgb;
        // The same count over the whole picture means that no pixel of this colour lies outside
        // the swatch.
        EXPECT_EQ(librarytest::renderedPixelsOf(file, librarytest::renderedWhole(*view), rgb), inside)
            << rgb << " only in its own swatch";
    }
    std::remove(file.c_str());
}

// The row text is the name followed by the style, leaving out words that are already there: "Open
// Sans Open" with "Sans" gives "Open Sans". A missing name still leaves the space before the
// style, yet with both missing the text is empty.
TEST_F(ProjectSummaryTest, FontRowsNameEachWordOnce) {
    struct Case {
        std::optional<std::string> name, style;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{{"Roboto Bold", "Bold", "Roboto Bold"},
                                           {"Roboto", "Bold", "Roboto Bold"},
                                           {"Roboto", "bold", "Roboto bold"},
                                           {"Open Sans Open", "Sans", "Open Sans"},
                                           {std::nullopt, std::nullopt, ""},
                                           {std::nullopt, "Italic", " Italic"}}) {
        EXPECT_EQ(ProjectSummaryViewController::fontRowText(*makeFont(std::nullopt, c.name, c.style)), c.text)
            << c.name.value_or("-") << "/" << c.style.value_or("-");
    }
}

// The same two colours are shown in three ways. Android gives hex without alpha, so 255, 128, 0
// becomes ff, 80, 00 and 12.7 rounds to 13, which is 0d. iOS gives rgba with the alpha, and once
// the project is gone a plainer rgba form is used.
TEST_F(ProjectSummaryTest, ColourTextsFollowTheProjectAndItsLifetime) {
    // Fixes the number format, since a locale with a decimal comma could change texts such as
    // "0.5".
    LocaleScope english("en_US");
    const std::vector<ColorItemPtr> colors{summaryColor("Orange", std::array<double, 4>{255, 128, 0, 0.5}),
                                           summaryColor("Dark", std::array<double, 4>{12.7, 0, 0, 1})};
    auto android = summaryProject("android");
    android->colors.set(colors);
    summary->update(android);
    EXPECT_EQ(colorText(0), "#ff8000");
    EXPECT_EQ(colorText(1), "#0d0000");

    auto ios = summaryProject("ios");
    ios->colors.set(colors);
    summary->update(ios);
    EXPECT_EQ(colorText(0), "rgba(255, 128, 0, 0.5)");
    EXPECT_EQ(colorText(1), "rgba(13, 0, 0, 1.0)") << "rounded";

    // This drops the last strong reference to the project, while the colours live on in the test's
    // own list.
    ios.reset();
    ASSERT_FALSE(summary->currentProject.lock()) << "the summary holds its project weakly";
    // A reload makes the cells again from the colours the summary still has; update would need a
    // project and so could not show this case.
    colorsTable->reloadData();
    EXPECT_EQ(colorText(0), "rgba(255, 128, 0, 1)");
    EXPECT_EQ(colorText(1), "rgba(12, 0, 0, 1)") << "cut toward zero, alpha always 1";
}

// Table cells are used again for other rows, so each part must be set even when the new colour has
// no value for it.
TEST_F(ProjectSummaryTest, AReusedColourRowKeepsNothingOfTheColourBefore) {
    auto project = summaryProject("ios");
    auto full = summaryColor("Orange", std::array<double, 4>{255, 128, 0, 1});
    auto bare = summaryColor(std::nullopt, std::nullopt);
    project->colors.set(std::vector<ColorItemPtr>{full, bare});
    summary->update(project);
    auto cell = colorCell(0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->rgbaLabel.lock()->stringValue(), "rgba(255, 128, 0, 1.0)");
    EXPECT_EQ(cell->colorView.lock()->layer()->backgroundColor, full->rgbColor->nsColor());
    // Filling the used cell directly makes the reuse certain, without relying on when the table
    // recycles a row.
    summary->configureColorCell(*cell, *bare);
    EXPECT_EQ(cell->rgbaLabel.lock()->stringValue(), "");
    EXPECT_EQ(cell->colorNameLabel.lock()->stringValue(), "");
    auto swatch = cell->colorView.lock()->layer();
    // Only the fill goes away; the rounded outline stays, so a colour without a value appears as
    // an empty swatch.
    EXPECT_FALSE(swatch->backgroundColor);
    EXPECT_EQ(swatch->cornerRadius, 4.0);
    EXPECT_EQ(swatch->borderWidth, 0.5);
    EXPECT_EQ(swatch->borderColor, plat::Color::calibratedWhite(0, 0.2));
}

// The button is shown only if the controller answers the import action, which is looked up at run
// time and can be installed later.
TEST_F(ProjectSummaryTest, TheColourButtonOpensTheColourPaletteWindowWhenInstalled) {
    auto project = summaryProject("web");
    auto color = summaryColor("A", std::array<double, 4>{1, 2, 3, 1});
    project->colors.set(std::vector<ColorItemPtr>{color});
    // The answer is asked for and not assumed, so the test holds whether or not the palette was
    // installed earlier in the same process.
    const bool answered =
        plat::runtime::respondsToSelector(*summary, ProjectSummaryViewController::kActionImportColors);
    summary->update(project);
    EXPECT_EQ(summary->colorsImportButton.lock()->isHidden(), !answered)
        << "hidden while nothing answers the action";

    installSummaryColorPalette();
    // Installing alone does not bring the button out; its visibility is decided during update.
    summary->update(project);
    ASSERT_FALSE(summary->colorsImportButton.lock()->isHidden());
    std::string title;
    // The click blocks in the modal window, so this must be queued first and runs while the window
    // is open. The title is captured by reference, which works because the variable outlives the
    // click.
    plat::DispatchQueue::main()->async([&title] {
        if (auto window = plat::Application::shared().modalWindow()) {
            title = window->title();
            window->performClose();
        }
    });
    summary->colorsImportButton.lock()->performClick();
    EXPECT_EQ(title, "Color pallete");
    auto palette = std::dynamic_pointer_cast<ColorExtensionViewController>(
        plat::runtime::perform(*summary, kColorExtensionViewController).object());
    EXPECT_FALSE(palette) << "the summary keeps the browser's palette, not the window";
    auto kept =
        plat::runtime::perform(*summary, kColorExtensionViewController).objectAs<BrowserColorPalette>();
    EXPECT_TRUE(kept);
}

// Without a delegate there is no import window to open and the click only logs an error. With one,
// the window receives the project's fonts and brand book before it is run.
TEST_F(ProjectSummaryTest, TheFontsButtonOpensTheWindowsFontImportWindowWithTheBrandBook) {
    auto project = summaryProject("ios");
    auto book = std::make_shared<MireloProjectBrandbook>();
    project->projectBrandbook.set(book);
    auto font = makeFont("Inter-Regular", "Inter", "Regular");
    project->fonts.set(std::vector<FontItemPtr>{font});
    summary->update(project);

    {
        // The capture ends with this block, so the single expected message belongs to the first
        // click only.
        plat::LogCapture log;
        summary->fontsImportButton.lock()->performClick();
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_NE(log.messages()[0].find("ERROR: FontsViewController is nil"), std::string::npos);
    }

    auto owner = std::make_shared<SummaryFontsWindowOwner>();
    summary->delegate = owner;
    // Queued before the click for the same reason as above: the cancel must reach the window while
    // it is running. The window is captured by shared pointer and stays valid until then.
    plat::DispatchQueue::main()->async([window = owner->window] { window->actionCancel(nullptr); });
    summary->fontsImportButton.lock()->performClick();
    EXPECT_EQ(owner->window->dataSource, std::vector<FontItemPtr>{font});
    EXPECT_EQ(owner->window->brandbook, book);
    EXPECT_TRUE(owner->window->forceImportFonts.empty());
}

}  // namespace
