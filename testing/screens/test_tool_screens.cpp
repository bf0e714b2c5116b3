// The tool windows as a user sees them, checked from their pictures: the import windows (assets,
// fonts, the brand book's font download, the asset collision dialog), the code, shape and CSS
// windows and the layer export window. Each is shown as its opener shows it, drawn at 2 pixels a
// point; what must be seen lies inside the window and apart from the other controls, the regions
// that must show something are not one colour, and tesseract reads the texts back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "assets/export/LayerExportViewController.h"
#include "assets/fonts/FontsViewController.h"
#include "assets/fonts/tests/FontFixtures.h"
#include "assets/import/ORVAssetCollisionController.h"
#include "assets/import/tests/AssetWindowFixtures.h"
#include "assets/library/LibraryColorCell.h"
#include "assets/library/ORVLibraryColorsViewController.h"
#include "dispatch/Dispatch.h"
#include "foundation/Bundle.h"
#include "foundation/Files.h"
#include "graphics/BitmapContext.h"
#include "model/ColorItem.h"
#include "snippets/CSSConfigViewController.h"
#include "snippets/ColorExtensionViewController.h"
#include "snippets/ShapeViewController.h"
#include "snippets/tests/ShapeFixtures.h"
#include "testing/TestSupport.h"
#include "testing/screens/ScreenPicture.h"
#include "testing/service/FileRoutes.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/Popover.h"
#include "ui/Window.h"

using namespace mirelo;
using orvtest::ScreenPicture;

namespace toolscreens {

// The shown controls of the window's content: buttons, pop-ups, segments and text fields, which a
// user must see whole and each apart from the others.
std::vector<plat::View*> shownControls(plat::Window& window) {
    // The pointers are borrowed from the window's view tree, so the list is good as long as the
    // window keeps its content.
    std::vector<plat::View*> out;
    window.contentView()->forEachDescendant([&](plat::View& v) {
        // A visible view under a hidden ancestor is left out as well, since it is not drawn. Plain
        // containers and images fail the cast to Control, so they may overlap other views freely.
        if (v.isHiddenOrHasHiddenAncestor() || !dynamic_cast<plat::Control*>(&v)) return;
        // Cells of tables and outlines are the table's to place, within its scroll view.
        for (const plat::View* up = v.superview(); up; up = up->superview())
            if (dynamic_cast<const plat::TableView*>(up)) return;
        // A control nested in another control is listed beside its parent; expectControlsLaidOut
        // has to allow for such pairs.
        out.push_back(&v);
    });
    return out;
}

// Names a control for a failure message: its class, its title or text in quotes, then its place
// and size. The int casts cut fractions off, so a button titled Copy at 10.7,20 and 80.4 wide
// prints as 'Copy' at 10,20 80x.., while the checks themselves compare the exact values.
std::string describe(const plat::View& v, const plat::Rect& r) {
    std::string name = v.className();
    if (auto b = dynamic_cast<const plat::Button*>(&v)) name += " '" + b->title() + "'";
    if (auto t = dynamic_cast<const plat::TextField*>(&v)) name += " '" + t->stringValue() + "'";
    return name + " at " + std::to_string(int(r.x())) + "," + std::to_string(int(r.y())) + " " +
           std::to_string(int(r.width())) + "x" + std::to_string(int(r.height()));
}

// Every shown control lies inside the window, no two overlap, and a control with an intrinsic
// size is not cut below it (its text would be clipped).
void expectControlsLaidOut(const ScreenPicture& picture, plat::Window& window) {
    // The checks here are EXPECTs, so one run lists the misplaced controls together instead of
    // stopping at the first.
    auto controls = shownControls(window);
    std::vector<plat::Rect> rects;
    for (auto* v : controls) {
        const plat::Rect r = picture.rectOf(*v);
        // Pushed once per control and in the same order, so rects[i] is the rectangle of
        // controls[i] in the pair loop below.
        rects.push_back(r);
        EXPECT_TRUE(picture.inside(r)) << describe(*v, r) << " outside the window";
        const plat::Size wanted = v->intrinsicContentSize();
        // A width of zero or less is taken as no intrinsic width, and the check is skipped. The
        // half point allows for rounding: with 80 wanted, 79.6 passes (80.1 >= 80) and 79.4 fails
        // (79.9 < 80).
        if (wanted.width > 0) {
            EXPECT_GE(r.width() + 0.5, wanted.width) << describe(*v, r) << " narrower than its text";
        }
        // Height is judged apart from width, as a control may have an intrinsic size in one
        // direction and stretch in the other.
        if (wanted.height > 0) {
            EXPECT_GE(r.height() + 0.5, wanted.height) << describe(*v, r) << " lower than its text";
        }
    }
    // Starting j at i + 1 compares a pair once and spares a control from being compared with
    // itself: four controls give six comparisons, and an empty or single list gives none.
    for (std::size_t i = 0; i < rects.size(); ++i)
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            // A control inside another overlaps it by nature, so such pairs are skipped. Both
            // directions are asked, which keeps the check independent of the order in which the
            // views were walked.
            if (controls[j]->isDescendantOf(controls[i]) || controls[i]->isDescendantOf(controls[j])) continue;
            EXPECT_TRUE(rects[i].intersection(rects[j]).isNull())
                << describe(*controls[i], rects[i]) << " overlaps " << describe(*controls[j], rects[j]);
        }
}

// Looks for the words in what tesseract reads from the region, or from the picture as a whole when
// none is given. The match is a case-sensitive substring search, so "px" is also found within a
// longer word; pass a region when a word might appear elsewhere in the window.
void expectReads(const ScreenPicture& picture, const std::vector<std::string>& words,
                 std::optional<plat::Rect> region = std::nullopt) {
    auto text = picture.text(region);
    // This has to stop the function, because the loop dereferences the text. It returns from this
    // helper alone: the calling test records the failure and goes on.
    ASSERT_TRUE(text) << "tesseract did not run";
    for (const auto& word : words)
        EXPECT_NE(text->find(word), std::string::npos) << "\"" << word << "\" not read in: " << *text;
}

}  // namespace toolscreens

using namespace toolscreens;

// ---- the import windows ------------------------------------------------------------------------

using AssetWindowScreen = assetwindowtest::AssetWindowTest;

TEST_F(AssetWindowScreen, TheMergeWindowShowsItsControlsAndTheRowsOfBothSides) {
    using F = ORVAssetScaleFormat;
    // Two files share the name logo: 20 pixels at 1x and 40 at 2x are both 20 points, one asset at
    // two scales. badge has one scale.
    design.png("logo", F::png1x, 20, 20);
    design.png("logo", F::png2x, 40, 40);
    design.png("badge", F::png1x, 16, 16);
    designWith({"logo", "badge"});
    withCallback();
    show([&] {
        auto window = controller->view()->window();
        ASSERT_TRUE(window);
        ScreenPicture picture(*window, "merge-assets");
        ASSERT_TRUE(picture.ok());
        expectControlsLaidOut(picture, *window);
        // The scroll view bounds what a user can see of the rows, so it is measured instead of the
        // table within it.
        const plat::Rect table = picture.rectOf(*controller->assetScrollView.lock());
        EXPECT_TRUE(picture.inside(table));
        EXPECT_FALSE(picture.oneColour(table));
        expectReads(picture, {"Asset catalog", "Import", "Cancel", "Skip", "Show all catalog assets"});
        // Read from the table's region, so that the names must stand in the rows and not elsewhere
        // in the window.
        expectReads(picture, {"logo", "badge"}, table);
        controller->cancelAction(nullptr);
    });
    // A failed ASSERT in the lambda returns from it before cancelAction is reached, so the window
    // may still be open here.
    closeIfOpen();
}

namespace {

class FontsScreen : public ::testing::Test {
protected:
    // The controller is given its service before its view loads. The fixture and the controller
    // share that one service object, so the project path added last is still seen through the
    // controller's pointer.
    void SetUp() override {
        fonttest::makeDataFolder();
        controller = std::make_shared<FontsViewController>();
        controller->ideService = ide;
        controller->loadViewIfNeeded();
        project = fonttest::writeFixtureProject(folder.path(), "App", 2);
        ide->paths.push_back(project.xcodeproj);
    }
    std::shared_ptr<fonttest::FixtureIDEService> ide = std::make_shared<fonttest::FixtureIDEService>();
    std::shared_ptr<FontsViewController> controller;
    xcodetest::Folder folder;
    fonttest::FixtureProject project;
};

}  // namespace

TEST_F(FontsScreen, TheMergeFontsWindowShowsTheFontsGroupsAndTargets) {
    const std::vector<FontItemPtr> fonts = {
        FontItem::initWithJSON({{"name", "Roboto"}, {"style", "Bold"}}),
        FontItem::initWithJSON({{"name", "Lato"}, {"style", "Light"}}),
    };
    controller->closeCallback = [](const FontsImportResult&) {};
    // Queued before show() is called, so that the block runs while show() has the window up. It
    // uses the test's locals by reference and must therefore run before the test returns.
    plat::DispatchQueue::main()->async([&] {
        auto window = controller->view()->window();
        ASSERT_TRUE(window);
        ScreenPicture picture(*window, "merge-fonts");
        ASSERT_TRUE(picture.ok());
        expectControlsLaidOut(picture, *window);
        expectReads(picture, {"Roboto", "Lato", "Fonts", "T1", "Import", "Cancel", "Skip"});
        controller->actionCancel(nullptr);
    });
    controller->show(fonts, nullptr, {});
}

// A brand book's font not on disk yet: the window shows its download over the list.
TEST_F(FontsScreen, TheBrandBookFontsDownloadShowsItsPanel) {
    orvtest::StandInService service;
    // Started before baseURL() is used for the font's address below.
    ASSERT_TRUE(service.start());
    auto files = orvtest::FileRoutes::install(service);
    // This path and the one in the brand font's url must stay the same, or the download would ask
    // for a file the service does not have.
    files->setFile("/files/DejaVuSans.ttf", {200, "font/ttf", xcodetest::readAll(fonttest::kServedFontPath)});
    // Keeps the answer back, so the download is still going when the picture is taken. Without it
    // a quick local answer could take the panel away first.
    files->hold();
    auto book = std::make_shared<MireloProjectBrandbook>();
    book->id = "screens-book";
    book->fonts = {MireloProjectBrandFont::fromJSON({{"fileName", "DejaVuSans.ttf"},
                                                     {"url", service.baseURL() + "/files/DejaVuSans.ttf"},
                                                     {"postScriptName", fonttest::kServedPostScriptName}})};
    auto font = FontItem::initWithJSON({{"name", "DejaVu"}, {"info", {{"postScriptName", "DejaVuSans"}}}});
    plat::DispatchQueue::main()->async([&] {
        auto window = controller->view()->window();
        ASSERT_TRUE(window);
        auto loading = controller->loadingView.lock();
        // Checked before the picture, so that a missing panel is reported as such and not as text
        // that could not be read.
        ASSERT_TRUE(loading && !loading->isHidden());
        ScreenPicture picture(*window, "brand-fonts");
        ASSERT_TRUE(picture.ok());
        expectControlsLaidOut(picture, *window);
        expectReads(picture, {"Downloading brand fonts", "Cancel"});
        // The held answer is let go once the picture has been read and before the download is
        // cancelled, so no request is left waiting when the service goes away.
        files->release();
        controller->actionCancelLoading(nullptr);
        // Closing the window waits for a later turn of the main queue, after this block has
        // returned and after blocks that cancelling the download queued there. The controller is
        // the fixture's member, so the inner block does not depend on the outer one's lifetime.
        plat::DispatchQueue::main()->async([&] { controller->actionCancel(nullptr); });
    });
    controller->show({font}, book, {});
}

TEST(CollisionScreen, TheCollisionDialogShowsBothImagesTheNameAndItsButtons) {
    orvtest::TempHome home;
    auto dialog = std::make_shared<ORVAssetCollisionController>();
    // Must come before the lock() calls below: the image views and the name field are held weakly
    // and exist once the view is loaded.
    dialog->loadViewIfNeeded();
    plat::BitmapContext bitmap(40, 40);
    bitmap.context().setFillColor(plat::Color::rgb(0.9, 0.2, 0.2));
    bitmap.context().fillRect(plat::Rect(0, 0, 40, 40));
    const plat::Image image = bitmap.makeImage();
    dialog->sourceImageView.lock()->setImage(image);
    dialog->targetImageView.lock()->setImage(image);
    dialog->assetNameTextField.lock()->setStringValue("logo");
    // This dialog is put in a window by hand and filled directly, so the picture can be taken at
    // once, with no block on the main queue.
    auto window = std::make_shared<plat::Window>(dialog->view()->frame(),
                                                 plat::WindowStyle::Titled | plat::WindowStyle::Closable);
    window->setContentViewController(dialog);
    ScreenPicture picture(*window, "asset-collision");
    ASSERT_TRUE(picture.ok());
    expectControlsLaidOut(picture, *window);
    // Within this loop image is the view, hiding the drawn picture of the same name above.
    for (auto image : {dialog->sourceImageView.lock(), dialog->targetImageView.lock()}) {
        const plat::Rect r = picture.rectOf(*image);
        EXPECT_TRUE(picture.inside(r));
        // The drawn image is a single red, so this passes by the contrast between it and what
        // surrounds it inside the view's rectangle.
        EXPECT_FALSE(picture.oneColour(r));
    }
    expectReads(picture, {"Import", "Replace", "Cancel", "logo"});
}

// ---- the code, shape and CSS windows -----------------------------------------------------------

TEST(CodeScreen, TheColourPaletteWindowShowsTheCodeAndItsButtons) {
    orvtest::TempHome home;
    // The main bundle is set before make(), which is given a nib by name.
    plat::Bundle::setMain(plat::Bundle::open(orvtest::bundleDir()));
    auto red = std::make_shared<ColorItem>();
    red->name = std::string("brandRed");
    red->hex = std::string("#FF0000");
    auto controller = ColorExtensionViewController::make(ColorExtensionViewController::kNibName, {red});
    ASSERT_TRUE(controller);
    plat::DispatchQueue::main()->async([&] {
        auto window = controller->codeWindow();
        ASSERT_TRUE(window);
        ScreenPicture picture(*window, "code-palette");
        ASSERT_TRUE(picture.ok());
        expectControlsLaidOut(picture, *window);
        const plat::Rect code = picture.rectOf(*controller->extensionTextView->enclosingScrollView());
        EXPECT_FALSE(picture.oneColour(code));
        // The colour is named brandRed but the code is expected to spell it brandred, and the
        // search minds the case. The region keeps the words to the code itself.
        expectReads(picture, {"extension", "brandred", "alpha"}, code);
        expectReads(picture, {"Copy", "Close", "Language"});
        controller->close();
    });
    controller->showWindow();
}

TEST(ShapeScreen, TheShapeWindowShowsTheDrawingCodeAndItsChoices) {
    orvtest::TempHome home;
    // Written before the controller is made, so the layer's outline is on disk when it is wanted.
    fixtures::writeShapeSVG("star-1.svg", fixtures::starSVG());
    auto layer = fixtures::starLayer();
    auto controller = ShapeViewController::make(layer, fixtures::kStarBundleId, 4.2, layer->multiplier());
    ASSERT_TRUE(controller);
    // Chosen before the window shows, so that it opens with Swift code.
    controller->language = CodeNotation::swift;
    plat::DispatchQueue::main()->async([&] {
        auto window = controller->codeWindow();
        ASSERT_TRUE(window);
        ScreenPicture picture(*window, "shape-code");
        ASSERT_TRUE(picture.ok());
        expectControlsLaidOut(picture, *window);
        const plat::Rect code = picture.rectOf(*controller->sourceTextView->enclosingScrollView());
        EXPECT_FALSE(picture.oneColour(code));
        // The hyphen of star-1 cannot stand in a Swift identifier, so the name is looked for as
        // star_1.
        expectReads(picture, {"addLine", "star_1"}, code);
        expectReads(picture, {"Drawing code", "Playground", "Copy", "Close"});
        controller->close();
    });
    controller->showWindow();
}

TEST(CSSScreen, TheCSSOptionsPopoverShowsItsChoices) {
    orvtest::TempHome home;
    auto host = std::make_shared<plat::Window>(plat::Rect(100, 100, 400, 300));
    auto anchor = std::make_shared<plat::View>(plat::Rect(300, 100, 40, 20));
    host->contentView()->addSubview(anchor);
    // The popover is placed against a view in a window, so the host is shown with its anchor in it
    // before the popover is.
    host->orderFront();
    auto controller = CSSConfigViewController::make();
    controller->loadViewIfNeeded();
    // The 16 given here is the base size read back from the picture below.
    controller->configure({true, true, 16});
    auto popover = std::make_shared<plat::Popover>();
    popover->setContentViewController(controller);
    popover->show(anchor->bounds(), anchor, plat::RectEdge::MinX);
    // Asked for after show(), which puts the popover on screen. The test goes on at once, so no
    // block on the main queue is needed.
    auto window = popover->window();
    ASSERT_TRUE(window);
    ScreenPicture picture(*window, "css-options");
    ASSERT_TRUE(picture.ok());
    expectControlsLaidOut(picture, *window);
    expectReads(picture, {"Include position", "px", "em", "Base", "16", "Apply"});
    popover->close();
}

// ---- the layer export window -------------------------------------------------------------------

TEST(ExportScreen, TheExportWindowShowsThePreviewAndItsChoices) {
    orvtest::TempHome home;
    // The folder b1 must match the bundle id given to make(), and bar.svg the layer's identifier,
    // for the shape to be found.
    const std::string shapes = plat::fs::homeFolder() + "/.orvelt/xbundles/b1/bundle/shapes";
    ASSERT_TRUE(plat::fs::createDirectory(shapes, true));
    // The path is an L: a bar 40 wide and 10 high, with a leg 10 wide going down to 20. Its bounds
    // are 40 by 20, and the 30 by 10 corner at the lower right stays empty, so the preview has
    // more than one colour.
    ASSERT_TRUE(plat::fs::writeAtomically(
        shapes + "/bar.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0 H40 V10 H10 V20 H0 Z\"/></svg>"));
    auto layer = std::make_shared<Layer>();
    layer->type = "shapeLayer";
    layer->identifier = "bar";
    auto fill = std::make_shared<Fills>();
    fill->fillClass = "solidColor";
    fill->color = RGBAColorModel::make(255, 0, 0, 1);
    layer->extras().fills = {fill};
    layer->extras().shape = std::make_shared<Shape>();
    auto controller = LayerExportViewController::make({layer}, "b1");
    ASSERT_TRUE(controller);
    controller->loadViewIfNeeded();
    // The page is drawn off the main thread: the picture is taken once it shows.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return !controller->isRendering(); }, 60));
    // Queued after the wait, not before it: pumping the main queue would otherwise run the block
    // before show() has put the window up.
    plat::DispatchQueue::main()->async([&] {
        auto window = controller->view()->window();
        ASSERT_TRUE(window);
        ScreenPicture picture(*window, "layer-export");
        ASSERT_TRUE(picture.ok());
        expectControlsLaidOut(picture, *window);
        const plat::Rect preview = picture.rectOf(*controller->previewImageView.lock());
        EXPECT_TRUE(picture.inside(preview));
        EXPECT_FALSE(picture.oneColour(preview));
        // "40.0" is the width of the path written above, so reading it shows that the size fields
        // were filled from the shape.
        expectReads(picture, {"Background", "Width", "Height", "Keep aspect ratio", "Cancel", "Export", "40.0"});
        controller->actionCancel(nullptr);
    });
    controller->show();
}

// ---- the library's rows ------------------------------------------------------------------------

// The colours list in a pane wider than the library's scene: its rows span the pane, their Copy
// buttons at its right edge.
TEST(LibraryScreen, TheColourRowsSpanTheirPane) {
    orvtest::TempHome home;
    auto list = ORVLibraryColorsViewController::make();
    ASSERT_TRUE(list);
    std::vector<ColorItemPtr> colors;
    for (const char* name : {"Coral", "Navy"}) {
        auto item = std::make_shared<ColorItem>();
        item->name = std::string(name);
        // Both rows get the same colour, so they differ by name alone.
        item->rgbColor = RGBAColorModel::make(255, 128, 0, 1);
        colors.push_back(item);
    }
    list->reload(colors, nullptr, MireloColorMode::hex);
    const double paneWidth = 450;
    auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, paneWidth, 200));
    auto pane = list->view();
    // The pane takes the full 450 by 200 of the content view, and the mask below keeps it filling
    // the window if that is resized.
    pane->setFrame(window->contentView()->bounds());
    pane->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    window->contentView()->addSubview(pane);
    ScreenPicture picture(*window, "library-colours");
    ASSERT_TRUE(picture.ok());
    auto table = list->colorsTableView.lock();
    // The row count is checked before the loop, which asks for rows 0 and 1 and uses their cells.
    ASSERT_TRUE(table && table->numberOfRows() == 2);
    for (long row = 0; row < 2; ++row) {
        auto cell = std::dynamic_pointer_cast<LibraryColorCell>(table->viewAt(0, row, false));
        ASSERT_TRUE(cell);
        const plat::Rect rowRect = picture.rectOf(*cell);
        // Together with the next check this pins the row to the pane: from 0 to 450, half a point
        // either way. A row left at the width of the library's scene would fail the second one.
        EXPECT_NEAR(rowRect.minX(), 0, 0.5);
        EXPECT_NEAR(rowRect.maxX(), paneWidth, 0.5);
        const plat::Rect copy = picture.rectOf(*cell->copyButton.lock());
        EXPECT_TRUE(picture.inside(copy));
        EXPECT_GT(copy.minX(), paneWidth / 2) << "the Copy button at the pane's right";
        // The button ends 8 points short of the edge, at 442, so from 441.5 to 442.5 passes.
        EXPECT_NEAR(copy.maxX(), paneWidth - 8, 0.5);
    }
    // The right half of the rows shows the buttons; tesseract reads them there (their small
    // teal "y" reads as a "v").
    const plat::Rect rightHalf(paneWidth / 2, 0, paneWidth / 2, 2 * ORVLibraryColorsViewController::kRowHeight);
    EXPECT_FALSE(picture.oneColour(rightHalf));
    expectReads(picture, {"Cop"}, rightHalf);
    // The names are looked for in the whole picture, as they lie outside the right half.
    expectReads(picture, {"Coral", "Navy"});
}
