// The demo design as the trial opens it, checked from the pictures: the canvas shows the whole
// design (each layer from its own picture) in both library modes, the distance tags and the result bubble
// read whole where they belong, the inspector's lines can be scrolled to and follow the colour
// notation, the library lists the design's font, and a shape offers its export and code and its
// fill's Copy.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "assets/export/LayerExportViewController.h"
#include "assets/library/ORVLibraryController.h"
#include "assets/library/ORVLibrarySwitchViewController.h"
#include "dispatch/Dispatch.h"
#include "inspector/MeasurmentBubble.h"
#include "inspector/ORVFillViewController.h"
#include "inspector/ORVBubbleView.h"
#include "inspector/ORVDisclosureViewController.h"
#include "inspector/ORVSizeViewController.h"
#include "snippets/ShapeViewController.h"
#include "testing/screens/DesignPage.h"
#include "testing/screens/ScreenPicture.h"
#include "ui/Containers.h"
#include "ui/Pasteboard.h"

using namespace mirelo;
using orvtest::DesignPage;
using orvtest::describe;
using orvtest::reads;
using orvtest::ScreenPicture;

namespace {

// Whether two colours are within a few steps of each other in every channel.
bool near(plat::RGBA8 a, int r, int g, int b) {
    return std::abs(int(a.r) - r) <= 6 && std::abs(int(a.g) - g) <= 6 && std::abs(int(a.b) - b) <= 6;
}

// A region of the design (design pixels) as the picture shows it.
plat::Rect onCanvas(const DesignPage& page, const ScreenPicture& picture, const plat::Rect& design) {
    const plat::Rect image = picture.rectOf(*page.image);
    const double s = page.image->scaleFactor;
    return plat::Rect(image.minX() + design.minX() * s, image.minY() + design.minY() * s, design.width() * s,
                      design.height() * s);
}

// The first panel of the chosen layer's sections that is a `Panel`.
template <class Panel>
std::shared_ptr<Panel> sectionPanel(const DesignPage& page) {
    for (const auto& controller : page.panel->inspectorViewControllers)
        if (auto section = std::dynamic_pointer_cast<Inspectable>(controller))
            for (const auto& panel : section->viewControllers())
                if (auto found = std::dynamic_pointer_cast<Panel>(panel)) return found;
    return nullptr;
}

// The View section's panel of the chosen layer.
std::shared_ptr<ORVSizeViewController> viewPanel(const DesignPage& page) { return sectionPanel<ORVSizeViewController>(page); }

// What the canvas shows of the design: the badge's sea green and the text's words.
void expectTheWholeDesign(const DesignPage& page, const std::string& name) {
    SCOPED_TRACE(name);
    ScreenPicture picture(*page.window, name);
    ASSERT_TRUE(picture.ok());
    const plat::Rect badge = onCanvas(page, picture, plat::Rect(20, 150, 160, 40));
    EXPECT_TRUE(near(picture.colourAt({badge.midX(), badge.midY()}), 46, 139, 87)) << describe(badge);
    const plat::Rect red = onCanvas(page, picture, plat::Rect(20, 20, 60, 60));
    EXPECT_TRUE(near(picture.colourAt({red.midX(), red.midY()}), 255, 0, 0)) << describe(red);
    auto text = picture.text(onCanvas(page, picture, plat::Rect(0, 100, 200, 50)));
    ASSERT_TRUE(text) << "tesseract did not run";
    EXPECT_TRUE(reads(text, "Welcome")) << *text;
}

}  // namespace

TEST(DemoDesignScreen, TheCanvasShowsTheWholeDesignInBothLibraryModes) {
    DesignPage page(DesignPage::demoDesign(), true);
    ASSERT_TRUE(page.ready()) << page.session->failure();
    // The assets' mode: every layer from its own picture.
    expectTheWholeDesign(page, "demo-design-assets");
    // The layers' mode: the same layers.
    ASSERT_TRUE(page.showLayersTab());
    page.session->pump();
    expectTheWholeDesign(page, "demo-design-layers");
}

TEST(DemoDesignScreen, TheChosenLayersTagsReadWholeAtTheOpeningZoom) {
    DesignPage page(DesignPage::demoDesign(), true);
    ASSERT_TRUE(page.ready()) << page.session->failure();
    // The design fills the canvas's width: the red square's left edge lies 20 pixels in.
    ASSERT_GT(page.image->scaleFactor, 1.0);
    page.click({50, 50});
    ScreenPicture picture(*page.window, "design-opening-zoom");
    ASSERT_TRUE(picture.ok());
    auto scroll = page.content->projection->scrollView.lock();
    ASSERT_TRUE(scroll);
    const plat::Rect shown = picture.rectOf(*scroll);
    const plat::Rect square = onCanvas(page, picture, plat::Rect(20, 20, 60, 60));
    // Left of the square, as far as the canvas shows: the whole tag of the 20 pixels.
    const plat::Rect left(shown.minX(), square.minY(), square.minX() - shown.minX() + 8, square.height());
    auto tag = picture.textOnRed(left);
    ASSERT_TRUE(tag) << "tesseract did not run";
    EXPECT_TRUE(reads(tag, "20pt")) << *tag;
    // Right of it, between the squares: the 120 pixels to the design's right edge.
    auto across = picture.textOnRed(plat::Rect(square.maxX(), square.minY(), shown.maxX() - square.maxX(), square.height()));
    ASSERT_TRUE(across) << "tesseract did not run";
    EXPECT_TRUE(reads(across, "120pt")) << *across;
}

TEST(DemoDesignScreen, PleaseSelectViewsStandsRightOfTheSizesValuesBesideItsApply) {
    DesignPage page(DesignPage::demoDesign(), true);
    ASSERT_TRUE(page.ready()) << page.session->failure();
    page.click({50, 50});
    auto panel = viewPanel(page);
    ASSERT_TRUE(panel);
    auto apply = panel->applySizeButton.lock();
    auto height = panel->heightLabel.lock();
    ASSERT_TRUE(apply && height);
    // Nothing is chosen in Interface Builder: the press, on the page as shown, answers "Please
    // select views".
    apply->setHidden(false);
    page.window->contentView()->layoutSubtreeIfNeeded();
    apply->performClick();
    page.session->pump();
    std::shared_ptr<ORVBubbleView> bubble;
    apply->superview()->forEachDescendant([&](plat::View& v) {
        if (auto b = dynamic_cast<ORVBubbleView*>(&v)) bubble = std::static_pointer_cast<ORVBubbleView>(b->shared_from_this());
    });
    ASSERT_TRUE(bubble);
    ASSERT_EQ(bubble->state(), BubbleState::Failed);
    ScreenPicture picture(*page.window, "design-select-views");
    ASSERT_TRUE(picture.ok());
    const plat::Rect at = picture.rectOf(*bubble), button = picture.rectOf(*apply), value = picture.rectOf(*height);
    const double pill = bubblePillWidth(BubbleState::Failed);
    // On the button's row, after the height's text, the pill clear of the button.
    EXPECT_GT(at.maxY(), button.minY()) << describe(at) << " beside " << describe(button);
    EXPECT_LT(at.minY(), button.maxY()) << describe(at) << " beside " << describe(button);
    EXPECT_GE(at.minX(), value.minX() + height->fittingSize().width) << describe(at) << " after " << describe(value);
    EXPECT_LE(at.minX() + pill, button.minX()) << describe(at) << " before " << describe(button);
    auto text = picture.textOnRed(plat::Rect(at.minX(), at.minY() - 2, pill, at.height() + 4));
    ASSERT_TRUE(text) << "tesseract did not run";
    EXPECT_TRUE(reads(text, "Please select views")) << *text;
}

TEST(DemoDesignScreen, TheTextPanelsColourReadsWholeScrolledToAndInTheNotationChosen) {
    DesignPage page(DesignPage::demoDesign(), true);
    ASSERT_TRUE(page.ready()) << page.session->failure();
    page.click({100, 125});
    auto details = page.panel->detailsPaneScrollView.lock();
    auto segments = page.panel->colorModeSegmentedControl.lock();
    ASSERT_TRUE(details && segments);
    // A click on "HEX", as the user makes it.
    const plat::Point hex = segments->convertPointToWindow({segments->bounds().width() * 0.75, segments->bounds().midY()});
    for (auto type : {plat::EventType::LeftMouseDown, plat::EventType::LeftMouseUp})
        plat::Application::shared().sendEvent(plat::Event::mouse(type, hex, page.window));
    page.session->pump();
    EXPECT_EQ(segments->selectedSegment(), 1);
    // Scrolled to the end of the sections, the colour's line shows whole.
    page.window->contentView()->layoutSubtreeIfNeeded();
    auto document = details->documentView();
    ASSERT_TRUE(document);
    const double end = document->frame().height() - details->contentView()->bounds().height();
    ASSERT_GT(end, 0) << "the sections fit: nothing to scroll to";
    details->contentView()->scrollToPoint({0, end});
    ScreenPicture picture(*page.window, "design-text-hex");
    ASSERT_TRUE(picture.ok());
    auto text = picture.text(picture.rectOf(*details));
    ASSERT_TRUE(text) << "tesseract did not run";
    EXPECT_TRUE(reads(text, "#222222")) << *text;
    EXPECT_FALSE(reads(text, "rgba(")) << *text;
}

TEST(DemoDesignScreen, TheFontsTabListsTheDesignsFont) {
    DesignPage page(DesignPage::demoDesign(), true);
    ASSERT_TRUE(page.ready()) << page.session->failure();
    auto library = std::dynamic_pointer_cast<ORVLibraryController>(page.content->libraryController());
    ASSERT_TRUE(library && library->librarySwitchViewController);
    auto tabs = library->librarySwitchViewController;
    tabs->fontsAction(tabs->fontsButton.lock());
    page.session->advance(0.5);
    auto pane = page.panel->splitBottomView.lock();
    ASSERT_TRUE(pane);
    ScreenPicture picture(*page.window, "library-fonts");
    ASSERT_TRUE(picture.ok());
    auto text = picture.text(picture.rectOf(*pane));
    ASSERT_TRUE(text) << "tesseract did not run";
    EXPECT_TRUE(reads(text, "DejaVu Sans")) << *text;
}

TEST(DemoDesignScreen, TheBadgesViewPanelOffersItsExportAndCode) {
    DesignPage page(DesignPage::demoDesign(), true);
    ASSERT_TRUE(page.ready()) << page.session->failure();
    page.click({100, 170});
    auto panel = viewPanel(page);
    ASSERT_TRUE(panel);
    auto exportButton = panel->exportButton.lock();
    auto code = panel->snippetButton.lock();
    ASSERT_TRUE(exportButton && code);
    EXPECT_FALSE(exportButton->isHiddenOrHasHiddenAncestor());
    EXPECT_FALSE(code->isHiddenOrHasHiddenAncestor());
    ScreenPicture picture(*page.window, "design-badge");
    ASSERT_TRUE(picture.ok());
    const plat::Rect pane = picture.rectOf(*page.panel->detailsPaneScrollView.lock());
    const std::pair<plat::ViewPtr, const char*> buttons[] = {{exportButton, "Export"}, {code, "Code"}};
    for (const auto& [button, title] : buttons) {
        const plat::Rect r = picture.rectOf(*button);
        EXPECT_TRUE(pane.contains(r)) << describe(r) << " in " << describe(pane);
        // The title alone, inside the button's outline.
        auto text = picture.text(r.insetBy(8, 3));
        ASSERT_TRUE(text) << "tesseract did not run";
        EXPECT_TRUE(reads(text, title)) << title << " not read in: " << *text;
    }
}

// The badge's fill offers its Copy while the pointer is over the colour, as the picture shows; a
// press copies the colour.
TEST(DemoDesignScreen, TheFillsCopyShowsUnderThePointerAndCopiesTheColour) {
    DesignPage page(DesignPage::demoDesign(), true);
    ASSERT_TRUE(page.ready()) << page.session->failure();
    page.click({100, 170});
    auto fill = sectionPanel<ORVFillViewController>(page);
    ASSERT_TRUE(fill);
    auto hover = fill->copyView.lock();
    auto copy = fill->copyButton.lock();
    ASSERT_TRUE(hover && copy);
    EXPECT_TRUE(copy->isHidden());
    // Scrolled to the fill, the pointer moved over its colour.
    auto details = page.panel->detailsPaneScrollView.lock();
    ASSERT_TRUE(details);
    page.window->contentView()->layoutSubtreeIfNeeded();
    fill->view()->scrollRectToVisible(fill->view()->bounds());
    const plat::Point over = hover->convertPointToWindow({hover->bounds().midX(), hover->bounds().midY()});
    plat::Application::shared().sendEvent(plat::Event::mouse(plat::EventType::MouseMoved, over, page.window));
    page.session->pump();
    ASSERT_FALSE(copy->isHiddenOrHasHiddenAncestor());
    ScreenPicture picture(*page.window, "design-fill-copy");
    ASSERT_TRUE(picture.ok());
    const plat::Rect r = picture.rectOf(*copy);
    EXPECT_TRUE(picture.rectOf(*details).contains(r)) << describe(r);
    auto text = picture.text(r.insetBy(4, 4), true);  // inside its outline
    ASSERT_TRUE(text) << "tesseract did not run";
    // Its thin light blue letters: the capital may read as a small one.
    std::string read = *text;
    for (char& c : read) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(reads(read, "copy")) << *text;
    plat::Pasteboard::general()->clearContents();
    const plat::Point at = copy->convertPointToWindow({copy->bounds().midX(), copy->bounds().midY()});
    for (auto type : {plat::EventType::LeftMouseDown, plat::EventType::LeftMouseUp})
        plat::Application::shared().sendEvent(plat::Event::mouse(type, at, page.window));
    page.session->pump();
    const std::string copied = plat::Pasteboard::general()->stringForType().value_or("");
    // In the notation chosen: the hex text, or the colour's code.
    auto segments = page.panel->colorModeSegmentedControl.lock();
    ASSERT_TRUE(segments);
    if (segments->selectedSegment() == 1)
        EXPECT_EQ(copied, "#2E8B57FF");
    else
        EXPECT_NE(copied.find("46/255.0"), std::string::npos) << copied;
}

// The badge as the service sends it, its fill with its class: Export previews the sea-green shape
// (not an empty checkerboard), and its drawing code fills the path with that colour.
TEST(DemoDesignScreen, TheBadgesExportPreviewsItsSeaGreenShapeAndItsCodeFillsIt) {
    DesignPage page(DesignPage::demoDesign(), true);
    ASSERT_TRUE(page.ready()) << page.session->failure();
    page.click({100, 170});
    auto panel = viewPanel(page);
    ASSERT_TRUE(panel && panel->layer);
    ASSERT_EQ(panel->layer->name.value_or(""), "Badge");
    auto exporting = LayerExportViewController::make({panel->layer}, panel->bundleId);
    ASSERT_TRUE(exporting);
    exporting->loadViewIfNeeded();
    ASSERT_TRUE(orvtest::pumpUntil([&] { return !exporting->isRendering(); }, 60));
    auto preview = exporting->previewImageView.lock();
    ASSERT_TRUE(preview && preview->image());
    const plat::Image image = preview->image();
    int seaGreen = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) seaGreen += near(image.pixel(x, y), 46, 139, 87);
    // Most of the preview's 160 × 40 shape, at whatever scale it is shown.
    EXPECT_GT(seaGreen, image.pixelWidth() * image.pixelHeight() / 10) << "the preview shows no sea-green shape";
    exporting->actionCancel(nullptr);

    auto code = ShapeViewController::make(panel->layer, panel->bundleId, 4.2, panel->layer->multiplier());
    ASSERT_TRUE(code);
    code->language = CodeNotation::swift;
    // The window runs modally: its code is read while it shows, then it closes.
    std::string source;
    plat::DispatchQueue::main()->async([&] {
        if (code->sourceTextView) source = code->sourceTextView->string();
        code->close();
    });
    code->showWindow();
    EXPECT_NE(source.find(".setFill()"), std::string::npos) << source;
    EXPECT_NE(source.find(".fill()"), std::string::npos) << source;
    EXPECT_NE(source.find("green: 0.545"), std::string::npos) << source;
}
